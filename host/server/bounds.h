// What pages and displays may hold of the server: every queue, count and
// wait the sessions, the listener and the hub keep to (protocol.md lists
// them for the pages' side).
#pragma once

#include <chrono>
#include <cstddef>

#include "display_wire.h"

namespace panel_host {

// Bounds on what pages may hold of the server.
inline constexpr std::size_t page_limit = 64;               // pages open at once, besides those below
inline constexpr std::size_t token_page_room = 8;           // more, kept for pages that carry the token
inline constexpr std::size_t pending_connection_limit = 256;  // connections that have not finished a request
inline constexpr std::size_t page_send_limit = 4u << 20;    // bytes a page's queue may hold
inline constexpr std::size_t write_slice_bytes = 64u << 10;  // a message goes out in slices of this
inline constexpr auto page_stall_limit = std::chrono::seconds(10);    // a page whose writes make no progress is closed
inline constexpr auto request_time_limit = std::chrono::seconds(10);  // to send a request's header

// Displays: bounded apart from the pages, so that watchers never take a
// page's room nor the bench's time.
inline constexpr std::size_t display_limit = 64;                 // display sockets open at once
// One computer with many screens gets in, and never all the room: full,
// a newcomer from an address holding fewer takes a socket from the one
// holding the most.
inline constexpr std::size_t displays_per_address = 16;
inline constexpr auto display_view_wait = std::chrono::seconds(5);  // to be shown a view, or be closed
inline constexpr std::size_t display_send_limit = display_frame_message_limit;  // bytes queued for a display, and in one frame message
// What the system holds for a display beyond our queue: a display behind
// gets newer frames from the queue, not seconds-old ones from the kernel,
// and one that stops reading stops our writes soon enough to be seen.
inline constexpr int display_socket_send_buffer = 256 << 10;
// A display's next frame starts only once the system holds at most this
// for it: on a slow link it gets the newest picture, not a backlog.
inline constexpr std::size_t display_in_flight_limit = 32u << 10;
inline constexpr std::size_t display_sizes_per_address = 4;      // views one client address's displays hold
// Pixels one address's views may hold (a size another address shows
// already costs nothing): two addresses never take all of
// display_total_pixel_limit, and four 4K screens still fit.
inline constexpr long display_address_pixel_limit = 40L << 20;
// Views asked faster than this wait their turn (a display keeps only its
// newest ask): a burst of screens, or all of them after serve restarts,
// is answered in turn rather than refused.
inline constexpr int display_views_a_second = 5;  // one display's
inline constexpr int address_views_a_second = 8;  // all of one address's displays together
// The waits a display keeps to, and the heartbeat that lets it: display_wire.h.
// What pages and displays hear of a change is coalesced to at most one
// message this often.
inline constexpr auto state_period = std::chrono::milliseconds(100);

}  // namespace panel_host
