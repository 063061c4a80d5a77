// serve's text messages to a display (protocol.md, Displays) and the one
// it sends: read into plain values, every field checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace panel_display {

// `display`: every field is optional but the type; a view shown carries
// the canvas's size.
struct DisplayMessage {
  std::optional<int> width, height;  // the canvas the frames fill
  std::optional<std::string> title;
  std::optional<std::string> feed;   // "none", "live" or "lost"
  std::optional<double> brightness;  // every display's, 0.05 to 1
};
struct Heartbeat {};
struct ErrorMessage {
  std::string message;
  std::string request;  // "view" when a view was refused
};
// A type this client does not know: a newer serve's, passed over.
struct OtherMessage {
  std::string type;
};

using ServerMessage = std::variant<DisplayMessage, Heartbeat, ErrorMessage, OtherMessage>;

// The message, or why it is not one serve sends (not JSON, no type, a
// field of the wrong kind or past its bounds).
std::variant<ServerMessage, std::string> read_message(std::string_view text);

// `{"type": "view", ...}`
std::string view_message(int window, int width, int height, int rotate);

}  // namespace panel_display
