// What serve and a display client must agree on byte for byte and bound
// for bound: the binary frames' layout, the display socket, and the waits
// a display keeps to. serve's pages hear the same numbers (constants.js);
// panel-display includes this header and nothing else of panel-host.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace panel_host {

// Binary frames: little-endian words, a 16-byte header, then parts.
enum FrameKind : uint8_t { gauge_frame = 1, clip_file = 2, encoded_frame = 3 };
namespace frame_field {
// From the frame's start; a part's fields from the part's start.
inline constexpr std::size_t kind = 0, gauge = 1, width = 4, height = 8, cycle = 12, part_count = 16, parts = 20;
inline constexpr std::size_t part_x = 0, part_y = 4, part_width = 8, part_height = 12, part_bytes = 16;
}  // namespace frame_field
constexpr std::size_t frame_header_size = 16;
constexpr std::size_t part_header_size = 16;          // a gauge frame's part: x, y, width, height
constexpr std::size_t encoded_part_header_size = 20;  // a display frame's part: the same and its PNG's length
constexpr std::size_t pixel_size = 4;                 // R, G, B, A

// A display's socket, and the version of what it speaks (told in the
// DNS-SD record serve publishes, `v=`).
inline constexpr std::string_view display_socket_path = "/ws/display";
inline constexpr int display_protocol_version = 1;
inline constexpr std::string_view display_service_type = "_panel-host._tcp";

// A frame message to a display carries at most this: a larger change
// comes in several.
inline constexpr std::size_t display_frame_message_limit = 4u << 20;
// A display's canvas is at most this many device pixels a side, and this
// many in all: past them a screen gets the picture at the bound.
inline constexpr int display_side_limit = 8192;
inline constexpr long display_pixel_limit = 16L << 20;

// A display hears something at least this often, so that a link gone
// silent shows as lost on its screen within seconds.
inline constexpr auto display_heartbeat_period = std::chrono::milliseconds(250);
// What a display does with that: having heard nothing for this long, its
// link counts as lost (NO LINK) and is opened anew; a stall of two
// seconds still passes unmarked. A try to open may take `display_open_wait`;
// tries follow each other after `display_retry`, doubling up to
// `display_retry_most` while they fail.
inline constexpr auto display_silence_limit = std::chrono::milliseconds(2500);
inline constexpr auto display_open_wait = std::chrono::milliseconds(3000);
inline constexpr auto display_retry = std::chrono::milliseconds(250);
inline constexpr auto display_retry_most = std::chrono::milliseconds(2000);
// A view refused by a bound is asked again after this, doubling up to the most.
inline constexpr auto display_view_retry = std::chrono::milliseconds(1000);
inline constexpr auto display_view_retry_most = std::chrono::milliseconds(5000);
// A screen resized without end asks a new view at most this often (serve
// takes five a second).
inline constexpr auto display_view_ask_every = std::chrono::milliseconds(250);

}  // namespace panel_host
