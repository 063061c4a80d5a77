/*
 * Builds the binary frames pages are sent. Each frame has a header of kind, gauge, width, height
 * and cycle, then a part count, then parts: a rectangle followed by raw R, G, B, A pixels (gauge
 * frames) or by a PNG file and its byte count (encoded frames). Field offsets come from
 * frame_field. Every 32-bit field is written as a native word, which the assert requires to be
 * little-endian. Each builder sums the frame's size and reserves it before appending parts.
 */
#include "page_messages.h"

#include <bit>
#include <cstring>

namespace panel_host {

static_assert(std::endian::native == std::endian::little, "frames are sent as little-endian words");

namespace {

// The string must already reach at + 4, so callers resize before writing a field.
void put32_at(std::string& out, std::size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

std::string header(FrameKind kind, uint8_t gauge, uint32_t width, uint32_t height, uint32_t cycle) {
  // Zero-filled, so any bytes no field sets go out as zeros.
  std::string h(frame_header_size, '\0');
  h[frame_field::kind] = static_cast<char>(kind);
  h[frame_field::gauge] = static_cast<char>(gauge);
  put32_at(h, frame_field::width, width);
  put32_at(h, frame_field::height, height);
  put32_at(h, frame_field::cycle, cycle);
  return h;
}

void put_rect(std::string& out, std::size_t at, const Rect& r) {
  put32_at(out, at + frame_field::part_x, r.x);
  put32_at(out, at + frame_field::part_y, r.y);
  put32_at(out, at + frame_field::part_width, r.w);
  put32_at(out, at + frame_field::part_height, r.h);
}

}  // namespace

std::string gauge_frame_message(const HeldPicture& picture, uint8_t gauge, uint32_t cycle, const Damage& parts) {
  // The rectangles are cut to the picture's size, so copy_rgba reads only inside it.
  const std::vector<Rect> rects = parts.rects(picture.width(), picture.height());
  std::size_t size = frame_field::parts;
  // Example: one 10 × 4 part adds part_header_size + 10 × 4 × pixel_size bytes.
  for (const Rect& r : rects) size += part_header_size + static_cast<std::size_t>(r.w) * r.h * pixel_size;
  std::string out = header(gauge_frame, gauge, picture.width(), picture.height(), cycle);
  out.reserve(size);
  out.resize(frame_field::parts);
  put32_at(out, frame_field::part_count, static_cast<uint32_t>(rects.size()));
  for (const Rect& r : rects) {
    const std::size_t at = out.size();
    // The part's room is made first and then filled in place: the rectangle, then its pixels.
    out.resize(at + part_header_size + static_cast<std::size_t>(r.w) * r.h * pixel_size);
    put_rect(out, at, r);
    picture.copy_rgba(r, out.data() + at + part_header_size);
  }
  return out;
}

std::string encoded_frame_message(uint32_t width, uint32_t height, uint32_t cycle, const std::vector<EncodedPart>& parts) {
  std::size_t size = frame_field::parts;
  for (const EncodedPart& p : parts) size += encoded_part_header_size + p.png.size();
  std::string out = header(encoded_frame, 0, width, height, cycle);
  out.reserve(size);
  out.resize(frame_field::parts);
  put32_at(out, frame_field::part_count, static_cast<uint32_t>(parts.size()));
  for (const EncodedPart& p : parts) {
    const std::size_t at = out.size();
    out.resize(at + encoded_part_header_size);
    put_rect(out, at, p.rect);
    // The PNG's length lets the page find where the next part starts.
    put32_at(out, at + frame_field::part_bytes, static_cast<uint32_t>(p.png.size()));
    out += p.png;
  }
  return out;
}

std::string encoded_frame_message(const HeldPicture& picture, uint32_t cycle, const Damage& parts) {
  return encoded_frame_message(picture.width(), picture.height(), cycle, picture.encode_parts(parts));
}

// A clip's header carries no gauge or size, so those fields are zero.
std::string clip_header(uint32_t cycle) { return header(clip_file, 0, 0, 0, cycle); }

}  // namespace panel_host
