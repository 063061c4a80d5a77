// Frames onto a canvas: each part decoded straight into the canvas where
// it falls, the canvas sized as the frame says (black where it changed),
// and what a new link has covered counted, so that its picture counts as
// live only once it is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frame_reader.h"

namespace panel_display {

// Where frames go: the screen's texture, or memory in tests.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // Black, of that size; false when it cannot be had.
  virtual bool resize(uint32_t width, uint32_t height) = 0;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  // The area to write, RGBA rows `pitch` bytes apart from its top left
  // pixel; nothing when it cannot be had. Each lock is unlocked.
  virtual uint8_t* lock(const Area& area, std::size_t& pitch) = 0;
  virtual void unlock() = 0;
  // B, G, R, A in memory rather than R, G, B, A.
  virtual bool bgr() const { return false; }
};

class MemoryCanvas : public Canvas {
 public:
  explicit MemoryCanvas(bool bgr = false) : bgr_(bgr) {}
  bool resize(uint32_t width, uint32_t height) override;
  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  uint8_t* lock(const Area& area, std::size_t& pitch) override;
  void unlock() override {}
  bool bgr() const override { return bgr_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

 private:
  bool bgr_ = false;
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

// What a new link's frames have covered, in cells of 16 × 16 pixels (a
// cell counts once a part holds its top left pixel).
class Coverage {
 public:
  void start() { active_ = true, width_ = height_ = 0; }
  bool active() const { return active_; }
  // True once the parts since start() have covered the whole canvas.
  bool add(uint32_t width, uint32_t height, const Area& part);

 private:
  bool active_ = false;
  uint32_t width_ = 0, height_ = 0, left_ = 0;
  std::vector<uint8_t> cells_;
};

struct Painted {
  uint32_t cycle = 0;
  bool drawn = false;  // a frame with a canvas (not serve's empty one)
  bool whole = false;  // the frames since fresh() have now covered the canvas
};

class Painter {
 public:
  explicit Painter(Canvas& canvas) : canvas_(canvas) {}
  // A new link: its frames are to cover the canvas before it is live.
  void fresh() { coverage_.start(); }
  // Why the frame will not do (what it drew before that is unknown), or nothing.
  std::string paint(std::span<const uint8_t> message, Painted& painted);

 private:
  Canvas& canvas_;
  Coverage coverage_;
};

}  // namespace panel_display
