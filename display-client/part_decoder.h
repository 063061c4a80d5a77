// A part's PNG file decoded straight into the canvas: rows of 8-bit RGBA
// (alpha 255) written where the part falls, `pitch` bytes apart. Only the
// PNG serve sends will do: exactly the part's size, 8-bit RGB, not
// interlaced; anything else is refused with why, before a row is written
// where it is refused early, and never past the part's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame_reader.h"

namespace panel_display {

// Why the part would not decode, or nothing. `rows` points at the part's
// top left pixel in the canvas; `bgr`: the canvas holds B, G, R, A in
// memory (a software screen's own order, so that showing it is a copy).
std::string decode_part(const FramePart& part, uint8_t* rows, std::size_t pitch, bool bgr = false);

}  // namespace panel_display
