// Frames onto a canvas without a screen: serve's frames drawn where their
// parts fall, and every kind of bad frame refused with why, writing
// nothing outside its part.
#include <gtest/gtest.h>

#include <span>

#include "frames.h"
#include "painter.h"
#include "test_png.h"

namespace {

using namespace display_test;
using panel_display::MemoryCanvas;
using panel_display::Painted;
using panel_display::Painter;

std::span<const uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

const uint8_t* pixel(const MemoryCanvas& c, uint32_t x, uint32_t y) { return &c.pixels()[(std::size_t{y} * c.width() + x) * 4]; }

std::string rgba_png(uint32_t w, uint32_t h) { return encode_png(w, h, std::vector<uint8_t>(w * h * 4, 200), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA); }
std::string deep_png(uint32_t w, uint32_t h) { return encode_png(w, h, std::vector<uint8_t>(w * h * 6, 7), SPNG_COLOR_TYPE_TRUECOLOR, 16); }
std::string grey_png(uint32_t w, uint32_t h) { return encode_png(w, h, std::vector<uint8_t>(w * h, 90), SPNG_COLOR_TYPE_GRAYSCALE); }

// A PNG whose image data is damaged: its checksum no longer holds.
std::string garbled(std::string png) {
  png[png.find("IDAT") + 6] ^= 0x5a;
  return png;
}

TEST(DisplayFrames, AWholeFrameIsDrawnWhereItsPartsFallAndCountsAsCovering) {
  MemoryCanvas canvas;
  Painter painter(canvas);
  painter.fresh();
  Painted painted;
  // The first picture in two bands, as a large one comes: whole only with the second.
  ASSERT_EQ(painter.paint(bytes(frame(32, 40, 7, {{0, 0, 32, 16, solid_png(32, 16, 255, 0, 0)}})), painted), "");
  EXPECT_TRUE(painted.drawn);
  EXPECT_FALSE(painted.whole);
  EXPECT_EQ(painted.cycle, 7u);
  ASSERT_EQ(painter.paint(bytes(frame(32, 40, 8, {{0, 16, 20, 24, solid_png(20, 24, 0, 255, 0)},
                                                  {20, 16, 12, 24, solid_png(12, 24, 0, 0, 255)}})),
                          painted),
            "");
  EXPECT_TRUE(painted.whole);
  ASSERT_EQ(canvas.width(), 32u);
  ASSERT_EQ(canvas.height(), 40u);
  for (auto [x, y, r, g, b] : {std::tuple{0, 0, 255, 0, 0}, {31, 15, 255, 0, 0}, {0, 16, 0, 255, 0},
                               {19, 39, 0, 255, 0}, {20, 16, 0, 0, 255}, {31, 39, 0, 0, 255}}) {
    const uint8_t* p = pixel(canvas, x, y);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{r, g, b, 255})) << x << ", " << y;
  }
  // Later changes are parts: never whole again until the next link.
  ASSERT_EQ(painter.paint(bytes(frame(32, 40, 9, {{0, 0, 32, 40, solid_png(32, 40, 1, 2, 3)}})), painted), "");
  EXPECT_FALSE(painted.whole);
  // A canvas in a software screen's own order gets the same picture, swapped.
  MemoryCanvas bgr(true);
  Painter on_bgr(bgr);
  ASSERT_EQ(on_bgr.paint(bytes(frame(4, 2, 1, {{0, 0, 4, 2, solid_png(4, 2, 10, 20, 30)}})), painted), "");
  EXPECT_EQ((std::vector<int>{pixel(bgr, 3, 1)[0], pixel(bgr, 3, 1)[1], pixel(bgr, 3, 1)[2]}), (std::vector<int>{30, 20, 10}));
  // serve's word that a view is gone: nothing drawn.
  ASSERT_EQ(painter.paint(bytes(frame(0, 0, 0, {})), painted), "");
  EXPECT_FALSE(painted.drawn);
  EXPECT_EQ(canvas.width(), 32u);
}

TEST(DisplayFrames, ABadFrameIsRefusedWithWhyAndWritesNothingOutsideItsPart) {
  const std::string part = solid_png(16, 20, 9, 9, 9);
  std::string cut_short = frame(32, 20, 1, {{0, 0, 16, 20, part}});
  cut_short.resize(cut_short.size() - 5);
  std::string missing_part = frame(32, 20, 1, {{0, 0, 16, 20, part}});
  missing_part[16] = 2;  // two parts said, one sent
  const struct {
    const char* what;
    std::string message;
    const char* said;
  } cases[] = {
      {"shorter than a header", std::string(10, '\3'), "shorter than its header"},
      {"a gauge's frame", frame(32, 20, 1, {}, panel_host::gauge_frame), "a frame of kind 1"},
      {"a canvas past the bounds", frame(9000, 20, 1, {}), "past a canvas's bounds"},
      {"a part past the right edge", frame(32, 20, 1, {{20, 0, 16, 20, part}}), "does not lie inside the canvas"},
      {"a part whose place wraps around", frame(32, 20, 1, {{0xfffffff8u, 0, 16, 20, part}}), "does not lie inside"},
      {"a part of no pixels", frame(32, 20, 1, {{0, 0, 0, 20, part}}), "does not lie inside"},
      {"PNG bytes past the end", cut_short, "past the frame's end"},
      {"a part said and not sent", missing_part, "ends inside its header"},
      {"bytes after the last part", frame(32, 20, 1, {{0, 0, 16, 20, part}}) + "xyz", "3 bytes after the last part"},
      {"a smaller PNG", frame(32, 20, 1, {{8, 0, 16, 20, solid_png(8, 8, 1, 1, 1)}}), "a PNG of 8 x 8 for a part of 16 x 20"},
      {"a larger PNG", frame(32, 20, 1, {{8, 0, 16, 20, solid_png(24, 20, 1, 1, 1)}}), "larger than its part"},
      {"RGBA", frame(32, 20, 1, {{8, 0, 16, 20, rgba_png(16, 20)}}), "(parts are 8-bit RGB)"},
      {"16-bit", frame(32, 20, 1, {{8, 0, 16, 20, deep_png(16, 20)}}), "(parts are 8-bit RGB)"},
      {"grey", frame(32, 20, 1, {{8, 0, 16, 20, grey_png(16, 20)}}), "(parts are 8-bit RGB)"},
      {"garbled image data", frame(32, 20, 1, {{8, 0, 16, 20, garbled(solid_png(16, 20, 1, 1, 1))}}), "part 1 of 1"},
      {"not a PNG", frame(32, 20, 1, {{8, 0, 16, 20, std::string(60, 'x')}}), "the PNG"},
  };
  for (const auto& c : cases) {
    MemoryCanvas canvas;
    Painter painter(canvas);
    Painted painted;
    ASSERT_EQ(painter.paint(bytes(frame(32, 20, 1, {{0, 0, 32, 20, solid_png(32, 20, 255, 255, 255)}})), painted), "");
    const std::string why = painter.paint(bytes(c.message), painted);
    EXPECT_NE(why.find(c.said), std::string::npos) << c.what << ": said '" << why << "'";
    // Whatever part was refused, the canvas beyond it is as it was.
    for (uint32_t y = 0; y < canvas.height(); ++y)
      for (uint32_t x = 0; x < canvas.width(); ++x)
        if (x < 8 || x >= 24) ASSERT_EQ(pixel(canvas, x, y)[0], 255) << c.what << " wrote at " << x << ", " << y;
  }
}

}  // namespace
