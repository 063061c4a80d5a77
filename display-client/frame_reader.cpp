#include "frame_reader.h"

#include "display_wire.h"

namespace panel_display {

using namespace panel_host;

namespace {

uint32_t word_at(std::span<const uint8_t> bytes, std::size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

FrameReader::FrameReader(std::span<const uint8_t> message) : message_(message) {
  if (message.size() < frame_field::parts) {
    error_ = "a frame of " + std::to_string(message.size()) + " bytes, shorter than its header";
    return;
  }
  if (message[frame_field::kind] != encoded_frame) {
    error_ = "a frame of kind " + std::to_string(message[frame_field::kind]) + " (a display is sent kind " +
             std::to_string(encoded_frame) + ")";
    return;
  }
  width_ = word_at(message, frame_field::width);
  height_ = word_at(message, frame_field::height);
  cycle_ = word_at(message, frame_field::cycle);
  count_ = word_at(message, frame_field::part_count);
  if (empty()) return;
  if (width_ == 0 || height_ == 0 || width_ > static_cast<uint32_t>(display_side_limit) ||
      height_ > static_cast<uint32_t>(display_side_limit) ||
      uint64_t{width_} * height_ > static_cast<uint64_t>(display_pixel_limit)) {
    error_ = "a frame of " + std::to_string(width_) + " x " + std::to_string(height_) + " pixels, past a canvas's bounds";
    return;
  }
  // Every part checked before any is drawn.
  std::size_t at = frame_field::parts;
  for (uint32_t i = 0; i < count_; ++i) {
    FramePart part;
    std::size_t end = 0;
    if (std::string why = part_at(at, part, end); !why.empty()) {
      error_ = "part " + std::to_string(i + 1) + " of " + std::to_string(count_) + ": " + why;
      return;
    }
    at = end;
  }
  if (at != message.size()) {
    error_ = std::to_string(message.size() - at) + " bytes after the last part";
    return;
  }
  at_ = frame_field::parts;
}

std::string FrameReader::part_at(std::size_t at, FramePart& part, std::size_t& end) const {
  if (message_.size() - at < encoded_part_header_size) return "the frame ends inside its header";
  const Area a{word_at(message_, at + frame_field::part_x), word_at(message_, at + frame_field::part_y),
               word_at(message_, at + frame_field::part_width), word_at(message_, at + frame_field::part_height)};
  const uint32_t bytes = word_at(message_, at + frame_field::part_bytes);
  if (a.w == 0 || a.h == 0 || uint64_t{a.x} + a.w > width_ || uint64_t{a.y} + a.h > height_) {
    return "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") " + std::to_string(a.w) + " x " +
           std::to_string(a.h) + " does not lie inside the canvas of " + std::to_string(width_) + " x " +
           std::to_string(height_);
  }
  const std::size_t body = at + encoded_part_header_size;
  if (bytes > message_.size() - body) return "its " + std::to_string(bytes) + " bytes of PNG go past the frame's end";
  part = {a, message_.subspan(body, bytes)};
  end = body + bytes;
  return {};
}

bool FrameReader::next(FramePart& part) {
  if (!ok() || read_ >= count_) return false;
  std::size_t end = 0;
  if (!part_at(at_, part, end).empty()) return false;
  at_ = end;
  ++read_;
  return true;
}

}  // namespace panel_display
