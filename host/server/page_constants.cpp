/*
 * Writes the JavaScript module the page imports: one `export const` line per value, each taken
 * from the server's own constants. Two local lambdas format quoted strings and numbers, and the
 * numbers cover retry and silence times, update-rate bounds, message limits and the byte layout of
 * binary frames and their parts.
 */
#include "page_constants.h"

#include <chrono>
#include <sstream>

#include "access.h"
#include "bench.h"
#include "bounds.h"
#include "control.h"
#include "page_messages.h"

namespace panel_host {

namespace {
// What the page gives a token the catalogue lacks.
constexpr double uncatalogued_min = -1e6, uncatalogued_max = 1e6;
// A page or display whose socket dropped tries again this often; a
// display's cursor hides after this long without moving.
constexpr std::chrono::milliseconds socket_retry{1000}, cursor_hide_after{2000};
}  // namespace

std::string page_constants_js() {
  std::ostringstream js;
  // A precision of 17 significant digits makes every double written round-trip exactly. Whole
  // values still print bare: 1e6 is written as 1000000.
  js.precision(17);
  js << "// Written by panel-host from its own constants (protocol.md).\n";
  // The value goes between single quotes unescaped, so the values passed here must contain no
  // quote or backslash.
  const auto text = [&js](const char* name, const char* value) { js << "export const " << name << " = '" << value << "';\n"; };
  const auto number = [&js](const char* name, double value) { js << "export const " << name << " = " << value << ";\n"; };
  text("SOCKET_PATH", std::string(socket_path).c_str());
  text("DISPLAY_SOCKET_PATH", std::string(display_socket_path).c_str());
  // Each chrono count is passed as a double; a count of 1000 ms is written as 1000.
  number("SOCKET_RETRY_MS", socket_retry.count());
  number("CURSOR_HIDE_MS", cursor_hide_after.count());
  number("LINK_SILENCE_MS", display_silence_limit.count());
  number("LINK_OPEN_MS", display_open_wait.count());
  number("DISPLAY_RETRY_MS", display_retry.count());
  number("DISPLAY_RETRY_MOST_MS", display_retry_most.count());
  number("VIEW_RETRY_MS", display_view_retry.count());
  number("VIEW_RETRY_MOST_MS", display_view_retry_most.count());
  text("PANEL_PICTURE_PATH", "/panel.png");
  // The size is converted to double because `number` takes one; any size up to 2^53 converts
  // exactly.
  number("MESSAGE_LIMIT", static_cast<double>(page_message_limit));
  number("RATE_MIN", min_update_rate);
  number("RATE_MAX", max_update_rate);
  number("RATE_DEFAULT", default_update_rate);
  number("UNCATALOGUED_MIN", uncatalogued_min);
  number("UNCATALOGUED_MAX", uncatalogued_max);
  number("FRAME_HEADER_SIZE", frame_header_size);
  // The frame kinds and the field offsets let the page read binary frames at the same byte
  // positions the server writes them.
  number("FRAME_KIND_GAUGE", gauge_frame);
  number("FRAME_KIND_CLIP", clip_file);
  number("FRAME_KIND_ENCODED", encoded_frame);
  number("FRAME_KIND_OFFSET", frame_field::kind);
  number("FRAME_GAUGE_OFFSET", frame_field::gauge);
  number("FRAME_WIDTH_OFFSET", frame_field::width);
  number("FRAME_HEIGHT_OFFSET", frame_field::height);
  number("FRAME_CYCLE_OFFSET", frame_field::cycle);
  number("FRAME_PART_COUNT_OFFSET", frame_field::part_count);
  number("FRAME_PARTS_OFFSET", frame_field::parts);
  number("PART_HEADER_SIZE", part_header_size);
  number("PART_X_OFFSET", frame_field::part_x);
  number("PART_Y_OFFSET", frame_field::part_y);
  number("PART_WIDTH_OFFSET", frame_field::part_width);
  number("PART_HEIGHT_OFFSET", frame_field::part_height);
  number("PART_PIXEL_SIZE", pixel_size);
  number("PART_BYTES_OFFSET", frame_field::part_bytes);
  number("ENCODED_PART_HEADER_SIZE", encoded_part_header_size);
  return js.str();
}

}  // namespace panel_host
