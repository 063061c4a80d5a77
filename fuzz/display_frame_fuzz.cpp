// panel-display's frame reader and part decoder: whatever a network sends
// as a display frame is refused or drawn, never written outside the
// canvas (ASan guards the canvas's own memory) nor left half checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "painter.h"

namespace {

// Canvases up to a megapixel: larger ones only cost the fuzzer time.
class SmallCanvas : public panel_display::MemoryCanvas {
 public:
  bool resize(uint32_t width, uint32_t height) override {
    return uint64_t{width} * height <= (1u << 20) && MemoryCanvas::resize(width, height);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SmallCanvas canvas;
  static panel_display::Painter painter(canvas);
  painter.fresh();
  panel_display::Painted painted;
  const std::string why = painter.paint(std::span<const uint8_t>(data, size), painted);
  // A frame drawn leaves the canvas its size.
  if (why.empty() && painted.drawn && (canvas.width() != (data[4] | data[5] << 8 | data[6] << 16 | uint32_t{data[7]} << 24))) {
    std::fprintf(stderr, "display_frame: invariant broken: a frame drawn on a canvas of another width\n");
    std::abort();
  }
  return 0;
}
