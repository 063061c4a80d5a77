// The shapes of what the server sends a page or a display (protocol.md
// beside this file): the bench and its gauges, the state, the feed, a
// display's view, answers and errors. Every message is built here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panel_host {

class Bench;
class LiveFeed;
struct InspectedElement;
struct ViewShape;
struct WindowLayout;
using json = nlohmann::ordered_json;

// File names the user gave may not be UTF-8; a message still goes out.
std::string text_of(const json& j);

// `hello` (once, on connect) or `bench` (when the gauges change), and the
// same saying where displays are opened from other machines.
json bench_message(const char* type, const Bench& bench, bool may_drive);
json bench_news(const char* type, const Bench& bench, bool may_drive, const std::string& displays_at);
// `state`; `feed` may be null.
json state_message(const Bench& bench, const LiveFeed* feed);
json feed_status(const LiveFeed& feed);
json error_message(std::string_view message, std::string_view request);

// Answers to a page's own messages.
json scenario_file_message(const std::string& text);
json inspected_message(std::size_t gauge, int x, int y, const std::optional<InspectedElement>& element,
                       uint64_t cycle);
json layout_saved_message(int64_t window, std::size_t gauges);

// A display's `display`: the view it shows (none yet: only the feed and
// the brightness), or one of them that changed; and the heartbeat.
json display_message(const std::optional<ViewShape>& view, const std::string& feed, double brightness);
json display_feed_message(const std::string& feed);
json display_brightness_message(double brightness);
json heartbeat_message();

// /displays.json: the addresses serve answers at, and the windows.
json displays_list(const std::vector<std::string>& addresses, const std::vector<WindowLayout>& windows);

// A state past this many bytes means the bench holds far more than its
// gauges and catalogue can explain.
inline constexpr std::size_t state_message_limit = 256 * 1024;

}  // namespace panel_host
