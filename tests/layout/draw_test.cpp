// A window's picture: its colour and bitmap inside the fit, each gauge
// pasted at the pixel size it lands at, placeholders; and a gauge drawn at
// any size by the one drawing code.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "little_endian.h"
#include "open_gauge.h"
#include "render.h"
#include "window_picture.h"

namespace {

namespace fs = std::filesystem;
using namespace panel_host;

uint32_t pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* d = cairo_image_surface_get_data(s);
  return *reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(s) + 4 * x) & 0xFFFFFF;
}

SurfacePtr solid(int w, int h, uint32_t rgb) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  cairo_t* cr = cairo_create(s.get());
  cairo_set_source_rgb(cr, (rgb >> 16) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

PlacedGauge gauge(double x, double y, double w, double h, int module, const std::string& reason = "") {
  PlacedGauge g;
  g.key = "gauge";
  g.label = "Mod!Gauge";
  g.x = x;
  g.y = y;
  g.w = w;
  g.h = h;
  g.module = module;
  g.reason = reason;
  return g;
}

TEST(DrawWindow, PastesEachGaugeAtItsPixelsInsideTheFit) {
  WindowLayout w;
  w.width = 100;
  w.height = 50;
  w.background = {10, 20, 30};
  w.gauges = {gauge(10, 5, 20, 10, 0), gauge(60, 20, 30, 20, -1, "no module file Mod.gau (or .so) in /x"),
              gauge(0, 30, 20, 20, 1), gauge(200, 0, 10, 10, 0)};
  // 300 x 100: bars of 50 left and right, 2 pixels a unit.
  const Fit fit = fit_window(w, 300, 100);
  std::vector<std::tuple<int, int, int>> asked;
  SurfacePtr red = solid(40, 20, 0xFF0000);
  const GaugePicture picture = [&](int module, int width, int height) -> cairo_surface_t* {
    asked.emplace_back(module, width, height);
    return module == 0 ? red.get() : nullptr;
  };
  FontBook fonts;
  SurfacePtr canvas = draw_window(w, WindowBackdrop(w), 300, 100, fit, picture, fonts);
  cairo_surface_t* c = canvas.get();

  // The gauge outside the window is never drawn.
  EXPECT_EQ(asked, (std::vector<std::tuple<int, int, int>>{{0, 40, 20}, {1, 40, 40}}));
  EXPECT_EQ(pixel(c, 49, 50), 0x000000u);
  EXPECT_EQ(pixel(c, 50, 50), 0x0A141Eu);
  EXPECT_EQ(pixel(c, 250, 50), 0x000000u);
  EXPECT_EQ(pixel(c, 70, 10), 0xFF0000u);
  EXPECT_EQ(pixel(c, 109, 29), 0xFF0000u);
  EXPECT_EQ(pixel(c, 110, 30), 0x0A141Eu);

  // Placeholders, for a missing module and for a picture not there:
  // outlined, dark inside, with text lighter than the fill.
  for (auto [x, y, wd, ht] : {std::tuple(170, 40, 60, 40), std::tuple(50, 60, 40, 40)}) {
    SCOPED_TRACE(x);
    const uint32_t fill = pixel(c, x + wd - 2, y + ht - 2), edge = pixel(c, x, y);
    EXPECT_EQ(fill, 0x383838u);
    EXPECT_GT(edge & 0xFF, fill & 0xFF);
    int text = 0;
    for (int yy = y + 2; yy < y + ht - 2; ++yy)
      for (int xx = x + 2; xx < x + wd - 2; ++xx) text += (pixel(c, xx, yy) & 0xFF) > 0x60;
    EXPECT_GT(text, 10);
  }
}

// A 24-bit BMP, its rows bottom up, the pixels `gap` bytes after the header.
std::string bmp(int w, int h, const std::vector<uint32_t>& top_down, int gap = 0) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::string s;
  const auto le = [&](uint32_t v, int bytes) { put_le(s, v, bytes); };
  s += "BM";
  le(14 + 40 + gap + stride * h, 4);
  le(0, 4);
  le(14 + 40 + gap, 4);
  le(40, 4), le(w, 4), le(h, 4), le(1, 2), le(24, 2), le(0, 4), le(stride * h, 4), le(2835, 4), le(2835, 4), le(0, 4),
      le(0, 4);
  s += std::string(gap, '\x55');
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) le(top_down[y * w + x], 3);
    s += std::string(stride - w * 3, '\0');
  }
  return s;
}

TEST(Backdrop, StretchedOverTheWindowOrLeftOut) {
  const fs::path dir = fs::path(testing::TempDir()) / "layout_backdrop";
  fs::create_directories(dir);
  const std::vector<uint32_t> quarters = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  const std::pair<std::string, std::string> files[] = {{"plain.bmp", bmp(2, 2, quarters)},
                                                       {"gap.bmp", bmp(2, 2, quarters, 6)}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::ofstream(dir / name, std::ios::binary) << bytes;
    WindowLayout w;
    w.width = 100;
    w.height = 50;
    w.background_file = (dir / name).string();
    const WindowBackdrop backdrop(w);
    ASSERT_NE(backdrop.bitmap(), nullptr);
    FontBook fonts;
    SurfacePtr c = draw_window(w, backdrop, 200, 140, fit_window(w, 200, 140), {}, fonts);
    // The window is 200 x 100 from y = 20.
    EXPECT_EQ(pixel(c.get(), 0, 20), 0xFF0000u);
    EXPECT_EQ(pixel(c.get(), 199, 20), 0x00FF00u);
    EXPECT_EQ(pixel(c.get(), 0, 119), 0x0000FFu);
    EXPECT_EQ(pixel(c.get(), 199, 119), 0xFFFFFFu);
    EXPECT_EQ(pixel(c.get(), 100, 19), 0x000000u);
  }

  std::ofstream(dir / "short.bmp", std::ios::binary) << bmp(2, 2, quarters).substr(0, 60);
  std::ofstream(dir / "text.bmp", std::ios::binary) << "not a bitmap at all";
  for (const char* name : {"short.bmp", "text.bmp", "missing.bmp"}) {
    WindowLayout w;
    w.background_file = (dir / name).string();
    EXPECT_EQ(WindowBackdrop(w).bitmap(), nullptr) << name;
  }
}

TEST(GaugeAtAnySize, IsTheOneDrawingStretched) {
  FontBook fonts;
  HereGauge g(std::string(ZAZ_MODULE_DIR) + "/Zazader_BckupAirspeed.so");
  g.variables().set(0x301, 1);
  g.variables().set(0x3D, 250);
  g.run(2);
  GaugeRenderer r(g.elements(), g.resources(), fonts);

  // Twice across and down is render(2), byte for byte.
  SurfacePtr a = r.render(2.0), b = r.render(2 * r.width(), 2 * r.height());
  ASSERT_EQ(cairo_image_surface_get_stride(a.get()), cairo_image_surface_get_stride(b.get()));
  const std::size_t bytes =
      std::size_t(cairo_image_surface_get_stride(a.get())) * cairo_image_surface_get_height(a.get());
  EXPECT_EQ(0, std::memcmp(cairo_image_surface_get_data(a.get()), cairo_image_surface_get_data(b.get()), bytes));

  // Any other size is exactly that size, the dial squeezed one way.
  SurfacePtr odd = r.render(101, 37);
  EXPECT_EQ(cairo_image_surface_get_width(odd.get()), 101);
  EXPECT_EQ(cairo_image_surface_get_height(odd.get()), 37);
  EXPECT_THROW(r.render(0, 5), RenderError);
}

}  // namespace
