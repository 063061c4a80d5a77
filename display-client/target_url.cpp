/*
 * Splits serve's address into host, port and an optional display window, refusing https, other
 * schemes, an unclosed IPv6 bracket and any port outside 1 to 65535. The scheme is stripped, and
 * the authority is cut at the first '/', '?' or '#'.
 */
#include "target_url.h"

#include <charconv>

namespace panel_display {

std::optional<ServeAddress> parse_serve_address(const std::string& text, std::string& why) {
  std::string rest = text;
  if (rest.rfind("https://", 0) == 0) {
    why = "serve speaks plain http, not https";
    return std::nullopt;
  }
  if (rest.rfind("http://", 0) == 0) rest = rest.substr(7);
  else if (rest.find("://") != std::string::npos) {
    why = "'" + text + "' is not an http:// address";
    return std::nullopt;
  }
  const auto slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? "" : rest.substr(slash);
  ServeAddress out;
  std::string port = "80";
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) {
      why = "'" + text + "': an IPv6 address without its ']'";
      return std::nullopt;
    }
    out.target.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') {
        why = "'" + text + "' is not HOST:PORT";
        return std::nullopt;
      }
      port = authority.substr(close + 2);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
    // The last colon splits, so an unbracketed ::1 gives host ':' and port '1'.
    out.target.host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  } else {
    out.target.host = authority;
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (out.target.host.empty() || port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 ||
      value > 65535) {
    why = "'" + text + "' is not serve's address (http://HOST:PORT/)";
    return std::nullopt;
  }
  // Printed again from the number, so a port of 080 becomes 80.
  out.target.port = std::to_string(value);
  // A display's address names its window.
  constexpr std::string_view display = "/display/";
  if (path.rfind(display, 0) == 0) {
    // The number runs to the next '/', '?' or '#'; with none, npos minus the offset still takes
    // the rest, so /display/3 gives 3.
    const std::string n = path.substr(display.size(), path.find_first_of("/?#", display.size()) - display.size());
    int w = 0;
    const auto [e, c] = std::from_chars(n.data(), n.data() + n.size(), w);
    // An empty or partly numeric segment, such as 3a, leaves window unset.
    if (c == std::errc{} && e == n.data() + n.size() && !n.empty()) out.window = w;
  }
  return out;
}

}  // namespace panel_display
