// The binary frames of protocol.md: where each field lies, in bytes from
// the frame's start (a part's, from the part's), and the frames made of
// held pictures. The layout itself is display_wire.h's, which the page is
// told too (page_constants.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display_wire.h"
#include "held_picture.h"

namespace panel_host {

// The frame that carries `parts` of a gauge's picture to a page.
std::string gauge_frame_message(const HeldPicture& picture, uint8_t gauge, uint32_t cycle, const Damage& parts);
// The same with each part a PNG file (kind encoded_frame), for displays:
// made once, sent to every page that shows the picture.
std::string encoded_frame_message(const HeldPicture& picture, uint32_t cycle, const Damage& parts);
// The same of parts encoded already.
std::string encoded_frame_message(uint32_t width, uint32_t height, uint32_t cycle, const std::vector<EncodedPart>& parts);

// The header of a recorded clip's frame; the WebP file follows it.
std::string clip_header(uint32_t cycle);

}  // namespace panel_host
