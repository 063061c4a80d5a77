// The shapes of what the server sends a page (protocol.md beside this
// file): the bench and its gauges, the state, the feed, answers and errors.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace panel_host {

class Bench;
class LiveFeed;
using json = nlohmann::ordered_json;

// File names the user gave may not be UTF-8; a message still goes out.
std::string text_of(const json& j);

// `hello` (once, on connect) or `bench` (when the gauges change).
json bench_message(const char* type, const Bench& bench, bool may_drive);
// `state`; `feed` may be null.
json state_message(const Bench& bench, const LiveFeed* feed);
json feed_status(const LiveFeed& feed);
json error_message(std::string_view message, std::string_view request);

// What a page is told of a gauge: when it changes, a `bench` goes out.
std::string gauge_summary(const Bench& bench, std::size_t gauge);

// A state past this many bytes means the bench holds far more than its
// gauges and catalogue can explain.
inline constexpr std::size_t state_message_limit = 256 * 1024;

}  // namespace panel_host
