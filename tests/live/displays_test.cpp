// Displays: however many pages show a window, each size of a gauge is
// drawn once per change of the gauge, each window once per screen size,
// and what a view holds is the window as `panel` draws it.
#include "displays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "open_gauge.h"

namespace panel_host {
namespace {

// A real gauge run for two cycles with set variables. Its window is 20 units wider than the gauge,
// with the gauge at x = 20, so a strip of background shows at the left.
struct StandbyWindow {
  StandbyWindow()
      : gauge(ZAZ_MODULE_DIR "/Zazader_BckupAirspeed.so"),
        renderer(gauge.elements(), gauge.resources(), fonts) {
    gauge.variables().assign({{0x301, 1.0}, {0x3D, 250.0}});
    gauge.cycle();
    gauge.cycle();
    window.number = 3;
    window.title = "Standby";
    window.width = renderer.width() + 20;
    window.height = renderer.height();
    window.background = {40, 42, 46};
    window.gauges.push_back({.key = "gauge00", .label = "Zazader_BckupAirspeed!Zazader_BckupAirspeed", .x = 20,
                             .w = double(renderer.width()), .h = double(renderer.height()), .module = 0,
                             .natural_w = renderer.width(), .natural_h = renderer.height()});
  }
  // Displays compares the generation to decide whether this module's pictures must be redrawn; the
  // test bumps it to force a change.
  Displays::Source source(int) { return {&renderer, generation}; }

  FontBook fonts;
  HereGauge gauge;
  GaugeRenderer renderer;
  WindowLayout window;
  uint64_t generation = 1;
};

// Passes the expected picture through a fresh Frame so both sides are compared in the Frame's own
// pixel form.
bool same_pixels(const Frame& frame, cairo_surface_t* picture) {
  Frame other;
  Damage ignored;
  other.take(picture, ignored);
  return frame.width() == other.width() && frame.height() == other.height() &&
         frame.rgba() == other.rgba();
}

TEST(Displays, EachSizeOfAGaugeIsDrawnOncePerChangeHoweverManyPagesShowIt) {
  StandbyWindow w;
  Displays d(w.fonts);
  d.set_windows({w.window});
  const auto source = [&w](int m) { return w.source(m); };

  // Two opens of one window at one size return the same view id.
  const int a = d.open(3, 724, 345), b = d.open(3, 724, 345);
  EXPECT_EQ(a, b) << "two pages at one size share a view";
  EXPECT_EQ(d.open(7, 100, 100), -1) << "no such window";
  d.update(source, 1);
  EXPECT_EQ(d.gauge_draws(), 1u);
  const int c = d.open(3, 362 * 3, 345 * 3);
  d.update(source, 2);
  EXPECT_EQ(d.gauge_draws(), 2u) << "a new size is drawn once";
  d.update(source, 3);
  EXPECT_EQ(d.gauge_draws(), 2u) << "nothing changed: nothing drawn";
  EXPECT_TRUE(d.view(a)->damage.empty() == false && d.view(c)->damage.empty() == false);

  // With two views at two sizes, one change adds exactly two draws (2 to 4).
  ++w.generation;
  d.update(source, 4);
  EXPECT_EQ(d.gauge_draws(), 4u) << "a change draws each size once";

  // What a view holds is the window as `panel` draws it at that size.
  const Displays::View& v = *d.view(c);
  WindowBackdrop none(w.window);
  const SurfacePtr want = draw_window(
      w.window, none, v.width, v.height, v.fit,
      [&w](int, int width, int height) {
        // The callback returns a raw pointer, so the surface is kept in a static to outlive the
        // call.
        static SurfacePtr keep;
        keep = w.renderer.render(width, height);
        return keep.get();
      },
      w.fonts);
  EXPECT_TRUE(same_pixels(v.frame, want.get()));
  EXPECT_EQ(v.fit.scale, 3.0);

  // Views count their openers: closing one of two leaves the view until the second close.
  d.close(a);
  ASSERT_NE(d.view(b), nullptr) << "the second page still shows it";
  d.close(b);
  EXPECT_EQ(d.view(a), nullptr);
}

TEST(Displays, AScreenOfAnySizeIsBroughtWithinTheBounds) {
  StandbyWindow w;
  Displays d(w.fonts);
  d.set_windows({w.window});
  // Negative, zero, huge and over-wide sizes must all be clamped into the side and pixel limits.
  for (auto [width, height] : {std::pair{-5, 0}, {100000, 100000}, {display_side_limit * 2, 10}}) {
    const int id = d.open(3, width, height);
    ASSERT_GE(id, 0);
    const Displays::View& v = *d.view(id);
    EXPECT_GE(v.width, 1);
    EXPECT_GE(v.height, 1);
    EXPECT_LE(v.width, display_side_limit);
    EXPECT_LE(v.height, display_side_limit);
    EXPECT_LE(long{v.width} * v.height, display_pixel_limit);
  }
}

}  // namespace
}  // namespace panel_host
