/*
 * Maps a request target to a complete in-memory response by string comparison alone. Aliases are
 * rewritten first; then come the generated constants script, the embedded page files, the displays
 * list as JSON, per-window display pages and QR codes, and the panel picture; anything else gets a
 * 404.
 */
#include "routes.h"

#include "access.h"
#include "bench.h"
#include "listener.h"
#include "messages.h"
#include "page_constants.h"
#include "page_files.h"
#include "qr_code.h"

namespace panel_host {

Routes::Response Routes::respond(std::string_view target) const {
  std::string_view path = target_path(target);
  if (path == "/") path = "/index.html";
  // Both "/display" and "/display/" show the list of windows.
  if (path == "/display" || path == "/display/") path = "/display-list.html";
  if (path == "/constants.js") return {200, "text/javascript; charset=utf-8", page_constants_js()};
  for (const PageFile& file : page_files())
    if (file.path == path) return {200, std::string(file.type), std::string(file.bytes)};
  if (path == "/displays.json") return {200, "application/json", displays_json()};
  if (path.starts_with("/display/")) {
    // Drops the 9 characters of "/display/", leaving for example "3" or "3/qr.svg".
    std::string_view n = path.substr(9);
    // A display's address as a QR code, for the lists of windows.
    const bool qr = n.ends_with("/qr.svg");
    // Strips "/qr.svg", which is 7 characters.
    if (qr) n.remove_suffix(7);
    int number = -1;
    // At most nine digits keeps std::stoi inside int range. An empty or non-numeric rest stays -1,
    // so it falls through to the 404; leading zeros are accepted, so "007" means window 7.
    if (!n.empty() && n.size() <= 9 && n.find_first_not_of("0123456789") == std::string_view::npos)
      number = std::stoi(std::string(n));
    if (number >= 0 && bench_.displays().window(number) != nullptr && qr) {
      const std::string address = listener_.reach().shown() + "/display/" + std::to_string(number);
      // The address the QR code encodes also serves as its accessible label.
      return {200, "image/svg+xml", qr_svg(address, 3, address)};
    }
    if (number >= 0 && bench_.displays().window(number) != nullptr)
      for (const PageFile& file : page_files())
        if (file.path == "/display.html") return {200, std::string(file.type), std::string(file.bytes)};
    return {404, "text/plain; charset=utf-8", "no such window: /display/ lists them\n"};
  }
  if (path == "/panel.png") {
    try {
      // A failure to draw the panel becomes a 500 carrying the exception's text instead of ending
      // the request.
      return {200, "image/png", bench_.panel_png()};
    } catch (const std::exception& e) {
      return {500, "text/plain; charset=utf-8", std::string("the panel could not be drawn: ") + e.what() + "\n"};
    }
  }
  return {404, "text/plain; charset=utf-8", "not found\n"};
}

// The windows a display may show and the addresses serve answers at, the
// one it shows first leading: the displays' list page writes itself from it.
std::string Routes::displays_json() const {
  const Reach where = listener_.reach();
  // Duplicates are removed only against the shown address, which always comes first.
  std::vector<std::string> addresses{where.shown()};
  for (const std::string& o : where.others)
    if (o != where.shown()) addresses.push_back(o);
  return text_of(displays_list(addresses, bench_.displays().windows()));
}

}  // namespace panel_host
