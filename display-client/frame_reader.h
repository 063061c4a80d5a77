// A display frame as serve sends it (kind 3, display_wire.h): its header,
// then each part's place and PNG bytes. Read without copying and checked
// whole before anything is drawn: a frame cut short, a part outside the
// canvas or a length past the message is refused with why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace panel_display {

struct Area {
  uint32_t x = 0, y = 0, w = 0, h = 0;
};

struct FramePart {
  Area area;
  std::span<const uint8_t> png;
};

class FrameReader {
 public:
  // Reads the header and checks every part; `ok()` false and `error()`
  // saying why when the frame will not do.
  explicit FrameReader(std::span<const uint8_t> message);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t cycle() const { return cycle_; }
  uint32_t part_count() const { return count_; }
  // A frame of no canvas and no parts: serve's word that a view is gone.
  bool empty() const { return width_ == 0 && height_ == 0 && count_ == 0; }

  // The parts in order, once each (only on a frame that is ok()).
  bool next(FramePart& part);

 private:
  // The part at `at` and where it ends; why it will not do, or nothing.
  std::string part_at(std::size_t at, FramePart& part, std::size_t& end) const;

  std::span<const uint8_t> message_;
  std::string error_;
  uint32_t width_ = 0, height_ = 0, cycle_ = 0, count_ = 0;
  std::size_t at_ = 0;
  uint32_t read_ = 0;
};

}  // namespace panel_display
