/*
 * Turns serve's JSON text into the ServerMessage variant and builds the one view request the
 * display sends. read_message parses without exceptions, then the helpers read each field. They
 * treat null as absent and throw Bad for a value of the wrong kind or out of range. That throw is
 * caught once and becomes the returned error text.
 */
#include "messages.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "display_wire.h"

namespace panel_display {

using json = nlohmann::json;

namespace {

struct Bad {
  std::string why;
};

// A null field counts as absent, so "title": null reads as no title.
const json* field(const json& m, const char* name) {
  const auto it = m.find(name);
  return it == m.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> text_of(const json& m, const char* name) {
  const json* f = field(m, name);
  if (f == nullptr) return std::nullopt;
  if (!f->is_string()) throw Bad{std::string("'") + name + "' is not text"};
  return f->get<std::string>();
}

std::optional<int> side_of(const json& m, const char* name) {
  const json* f = field(m, name);
  if (f == nullptr) return std::nullopt;
  // Checked as int64 before narrowing to int, so a large integer is refused rather than wrapped.
  if (!f->is_number_integer() || f->get<int64_t>() < 1 || f->get<int64_t>() > panel_host::display_side_limit)
    throw Bad{std::string("'") + name + "' is not a canvas side (1 to " +
              std::to_string(panel_host::display_side_limit) + ")"};
  return static_cast<int>(f->get<int64_t>());
}

}  // namespace

std::variant<ServerMessage, std::string> read_message(std::string_view text) {
  // With exceptions off, bad JSON gives a discarded value rather than a throw.
  const json m = json::parse(text, nullptr, false);
  if (m.is_discarded()) return std::string("a text message that is not JSON");
  if (!m.is_object()) return std::string("a text message that is not a JSON object");
  try {
    const auto type = text_of(m, "type");
    if (!type) return std::string("a message without a type");
    if (*type == "heartbeat") return ServerMessage{Heartbeat{}};
    if (*type == "error")
      return ServerMessage{ErrorMessage{text_of(m, "message").value_or("serve refused something"),
                                        text_of(m, "request").value_or("")}};
    // An unknown type is returned rather than refused, so it does not drop the link.
    if (*type != "display") return ServerMessage{OtherMessage{*type}};
    DisplayMessage d;
    d.width = side_of(m, "width");
    d.height = side_of(m, "height");
    // Both sides are given or neither is.
    if (d.width.has_value() != d.height.has_value()) throw Bad{"a canvas with one side"};
    if (d.width && long{*d.width} * *d.height > panel_host::display_pixel_limit)
      throw Bad{"a canvas of " + std::to_string(*d.width) + " x " + std::to_string(*d.height) + ", past " +
                std::to_string(panel_host::display_pixel_limit) + " pixels"};
    d.title = text_of(m, "title");
    d.feed = text_of(m, "feed");
    if (const json* b = field(m, "brightness")) {
      // A non-number, NaN, infinity, or a value outside 0 to 1 inclusive is refused.
      if (!b->is_number() || !std::isfinite(b->get<double>()) || b->get<double>() < 0 || b->get<double>() > 1)
        throw Bad{"'brightness' is not from 0 to 1"};
      d.brightness = b->get<double>();
    }
    return ServerMessage{d};
  } catch (const Bad& bad) {
    // A Bad from any field, `type` included, gets this prefix.
    return "a display message: " + bad.why;
  }
}

std::string view_message(int window, int width, int height, int rotate) {
  return json{{"type", "view"}, {"window", window}, {"width", width}, {"height", height}, {"rotate", rotate}}.dump();
}

}  // namespace panel_display
