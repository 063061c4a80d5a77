/*
 * Paints frames into a Canvas. paint reads a message with FrameReader, resizes the canvas when the
 * frame's size differs, then locks each part's area, decodes its PNG into it and unlocks it.
 * Coverage runs alongside, from Painter::fresh until the frame that completes it, marking 16-pixel
 * cells and reporting once when none is left.
 */
#include "painter.h"

#include <algorithm>

#include "part_decoder.h"

namespace panel_display {

namespace {
constexpr uint32_t cell = 16;
// Rounds up: cells(1080) is 68, since 1080 / 16 is 67.5.
uint32_t cells(uint32_t pixels) { return (pixels + cell - 1) / cell; }
}  // namespace

bool MemoryCanvas::resize(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  // Every byte is zero: black with zero alpha.
  pixels_.assign(std::size_t{width} * height * 4, 0);
  return true;
}

uint8_t* MemoryCanvas::lock(const Area& area, std::size_t& pitch) {
  pitch = std::size_t{width_} * 4;
  // The pitch is the full canvas row, so the pointer steps in by the area's top and left; the
  // area's size is not used.
  return pixels_.data() + std::size_t{area.y} * pitch + std::size_t{area.x} * 4;
}

bool Coverage::add(uint32_t width, uint32_t height, const Area& part) {
  if (!active_) return false;
  const uint32_t cols = cells(width), rows = cells(height);
  // A canvas of a new size restarts the count, so cells covered at the old size are forgotten.
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    cells_.assign(std::size_t{cols} * rows, 0);
    left_ = cols * rows;
  }
  // The start rounds up and the end is capped. A part at x 8 with w 24 gives c0 1 and c1 2, so
  // only the cell from 16 to 31, whose top-left pixel it holds, is marked.
  const uint32_t c0 = cells(part.x), c1 = std::min(cols, cells(part.x + part.w));
  const uint32_t r0 = cells(part.y), r1 = std::min(rows, cells(part.y + part.h));
  for (uint32_t r = r0; r < r1; ++r)
    for (uint32_t c = c0; c < c1; ++c)
      if (uint8_t& seen = cells_[std::size_t{r} * cols + c]; !seen) {
        seen = 1;
        --left_;
      }
  if (left_ > 0) return false;
  // Goes inactive and frees the cells, so add returns true once per start().
  active_ = false;
  cells_ = {};
  return true;
}

std::string Painter::paint(std::span<const uint8_t> message, Painted& painted) {
  painted = {};
  FrameReader frame(message);
  if (!frame.ok()) return frame.error();
  painted.cycle = frame.cycle();
  // A view serve let go: nothing to draw.
  if (frame.empty()) return {};
  // Resized only on a change, so a frame covering part of a same-size canvas leaves the rest as it
  // was.
  if ((canvas_.width() != frame.width() || canvas_.height() != frame.height()) &&
      !canvas_.resize(frame.width(), frame.height()))
    return "no memory for a canvas of " + std::to_string(frame.width()) + " x " + std::to_string(frame.height());
  painted.drawn = true;
  // A frame of no parts covers nothing, but says the canvas's size.
  bool whole = false;
  FramePart part;
  for (uint32_t i = 0; frame.next(part); ++i) {
    std::size_t pitch = 0;
    uint8_t* rows = canvas_.lock(part.area, pitch);
    if (rows == nullptr) return "the canvas could not be written";
    std::string why = decode_part(part, rows, pitch, canvas_.bgr());
    // Unlocked before the error check, so a failed part still releases the canvas.
    canvas_.unlock();
    if (!why.empty()) return "part " + std::to_string(i + 1) + " of " + std::to_string(frame.part_count()) + ": " + why;
    // add is called for every part. Once it returns true, Coverage goes inactive, so `whole` is
    // true for at most one frame after fresh().
    whole = coverage_.add(frame.width(), frame.height(), part.area) || whole;
  }
  painted.whole = whole;
  return {};
}

}  // namespace panel_display
