// The binary frames of protocol.md: where each field lies, in bytes from
// the frame's start (a part's, from the part's), and the frames made of
// held pictures. The page is told the same numbers (page_constants.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "held_picture.h"

namespace panel_host {

enum FrameKind : uint8_t { gauge_frame = 1, clip_file = 2, encoded_frame = 3 };
namespace frame_field {
inline constexpr std::size_t kind = 0, gauge = 1, width = 4, height = 8, cycle = 12, part_count = 16, parts = 20;
inline constexpr std::size_t part_x = 0, part_y = 4, part_width = 8, part_height = 12, part_bytes = 16;
}  // namespace frame_field
constexpr std::size_t frame_header_size = 16;
constexpr std::size_t rect_header_size = 16;
constexpr std::size_t encoded_rect_header_size = 20;
constexpr std::size_t pixel_size = 4;  // R, G, B, A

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
