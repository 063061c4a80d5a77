// Displays: however many pages show a window, each size of a gauge is
// drawn once per change of the gauge, each window once per screen size,
// and what a view holds is the window as `panel` draws it.
#include "displays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <array>
#include <map>
#include <random>

#include "catalogue.h"
#include "open_gauge.h"

namespace panel_host {
namespace {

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
  Displays::Source source(int) { return {&renderer, generation}; }

  FontBook fonts;
  HereGauge gauge;
  GaugeRenderer renderer;
  WindowLayout window;
  uint64_t generation = 1;
};

bool same_pixels(const HeldPicture& held, cairo_surface_t* picture) {
  HeldPicture other;
  Damage ignored;
  other.take(picture, ignored);
  return held.width() == other.width() && held.height() == other.height() &&
         held.rgba() == other.rgba();
}

TEST(Displays, EachSizeOfAGaugeIsDrawnOncePerChangeHoweverManyPagesShowIt) {
  StandbyWindow w;
  Displays d(w.fonts);
  d.set_windows({w.window});
  const auto source = [&w](int m) { return w.source(m); };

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

  ++w.generation;
  d.update(source, 4);
  EXPECT_EQ(d.gauge_draws(), 4u) << "a change draws each size once";

  // What a view holds is the window as `panel` draws it at that size.
  const Displays::View& v = *d.view(c);
  WindowBackdrop none(w.window);
  const SurfacePtr want = draw_window(
      w.window, none, v.width, v.height, v.fit,
      [&w](int, int width, int height) {
        static SurfacePtr keep;
        keep = w.renderer.render(width, height);
        return keep.get();
      },
      w.fonts);
  EXPECT_TRUE(same_pixels(v.held, want.get()));
  EXPECT_EQ(v.fit.scale, 3.0);

  d.close(a);
  ASSERT_NE(d.view(b), nullptr) << "the second page still shows it";
  d.close(b);
  EXPECT_EQ(d.view(a), nullptr);
}

TEST(Displays, AScreenOfAnySizeIsBroughtWithinTheBounds) {
  StandbyWindow w;
  Displays d(w.fonts);
  d.set_windows({w.window});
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

// A gauge (the EICAS, a full one, unless named) in a window of its own,
// its elements tracked from draw to draw as the bench tracks them; beside
// it its picture at scale 1 drawn again where it changed, as the bench
// page's is.
struct GaugeWindow {
  explicit GaugeWindow(const char* module = ZAZ_MODULE_DIR "/Zazader_EICAS.so")
      : gauge(module), renderer(gauge.elements(), gauge.resources(), fonts) {
    gauge.variables().assign({{0x301, 1.0}});
    gauge.cycle();
    gauge.cycle();
    window.number = 1;
    window.title = "EICAS";
    window.width = renderer.width();
    window.height = renderer.height();
    window.background = {40, 42, 46};
    window.gauges.push_back({.key = "gauge00", .label = "Zazader_EICAS!Zazader_EICAS", .w = double(renderer.width()),
                             .h = double(renderer.height()), .module = 0, .natural_w = renderer.width(),
                             .natural_h = renderer.height()});
    draw();
  }
  // One update cycle with these values, then what changed drawn again.
  void step(const std::map<uint32_t, double>& values) {
    gauge.variables().assign(values);
    gauge.cycle();
    draw();
  }
  void draw() {
    GaugeChange change = tracker.take(renderer, gauge.elements());
    if (change.none()) return;
    ++generation;
    if (change.all) {
      picture = renderer.render(renderer.width(), renderer.height(), cache);
    } else {
      renderer.redraw(picture.get(), pixel_rects(change.boxes, 1, 1, renderer.width(), renderer.height()), cache);
    }
    log.add(generation, std::move(change));
  }
  Displays::Source source(int) { return {&renderer, generation, &log}; }

  FontBook fonts;
  HereGauge gauge;
  GaugeRenderer renderer;
  ElementTracker tracker;
  ChangeLog log;
  uint64_t generation = 0;
  SurfacePtr picture;
  RedrawCache cache;
  WindowLayout window;
};

// Where a held picture and a picture differ, for the failure's message.
std::string differences(const HeldPicture& held, cairo_surface_t* picture) {
  HeldPicture other;
  Damage ignored;
  other.take(picture, ignored);
  const std::vector<uint32_t> a = held.rgba(), b = other.rgba();
  if (a.size() != b.size()) return "another size";
  uint32_t n = 0, x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0, most = 0;
  for (uint32_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const uint32_t x = i % held.width(), y = i / held.width();
    ++n;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    for (int c = 0; c < 24; c += 8)
      most = std::max(most, uint32_t(std::abs(int(a[i] >> c & 0xFF) - int(b[i] >> c & 0xFF))));
  }
  return std::to_string(n) + " pixels differ, by up to " + std::to_string(most) + ", within (" + std::to_string(x0) +
         ", " + std::to_string(y0) + ") - (" + std::to_string(x1) + ", " + std::to_string(y1) + ")";
}

bool same_surfaces(cairo_surface_t* a, cairo_surface_t* b) {
  HeldPicture fa, fb;
  Damage ignored;
  fa.take(a, ignored);
  fb.take(b, ignored);
  return fa.width() == fb.width() && fa.height() == fb.height() && fa.rgba() == fb.rgba();
}

// The window as `panel` draws it, every gauge drawn whole.
SurfacePtr whole_window(GaugeWindow& w, const Displays::View& v) {
  WindowBackdrop none(w.window);
  SurfacePtr keep;
  return draw_window(
      w.window, none, v.width, v.height, v.fit,
      [&](int, int width, int height) {
        keep = w.renderer.render(width, height);
        return keep.get();
      },
      w.fonts);
}

TEST(Displays, PicturesDrawnWhereElementsChangedAreTheWholeRedrawAfterAnySequenceOfChanges) {
  // The EICAS's variables, moved at random: a few at a time, all at once,
  // power off and on, values past their ranges and not numbers.
  std::vector<uint32_t> tokens;
  for (const Variable& v : catalogue())
    if (v.power || v.min != v.max) tokens.push_back(v.token);
  struct Case {
    const char* what;
    unsigned seed;
    int steps, moved;          // steps, variables moved a step
    bool wild;                 // past the ranges, NaN, power toggled
    std::vector<std::pair<int, int>> sizes;  // canvases the displays show
  };
  const std::vector<Case> cases = {
      {"one variable a step, at 1x and 1.5x", 1, 12, 1, false, {{660, 484}, {990, 726}}},
      {"several a step, at an odd scale", 2, 10, 4, false, {{1001, 777}}},
      {"everything at once", 3, 6, 200, false, {{660, 484}, {1320, 968}}},
      {"wild values and power", 4, 10, 6, true, {{733, 600}}},
      // Long enough for what stays unchanged to be drawn once and kept,
      // and for that to be undone when something below it changes.
      {"one variable a step, for long", 5, 60, 1, false, {{660, 484}, {1100, 807}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GaugeWindow w;
    Displays d(w.fonts);
    d.set_windows({w.window});
    const auto source = [&w](int m) { return w.source(m); };
    std::vector<int> views;
    for (auto [width, height] : c.sizes) views.push_back(d.open(1, width, height));
    d.update(source, 0);
    std::mt19937 rng(c.seed);
    std::map<uint32_t, double> values{{0x301, 1.0}};
    for (int step = 1; step <= c.steps; ++step) {
      for (int n = 0; n < c.moved; ++n) {
        const uint32_t t = tokens[rng() % tokens.size()];
        const Variable* v = find_variable(t);
        double value = v->min + (v->max - v->min) * std::uniform_real_distribution<double>(0, 1)(rng);
        if (c.wild && rng() % 3 == 0) value = std::array<double, 4>{NAN, -1e9, 1e9, INFINITY}[rng() % 4];
        if (v->power) value = c.wild ? double(rng() % 2) : 1.0;
        values[t] = value;
      }
      w.step(values);
      d.update(source, static_cast<uint64_t>(step));
      SCOPED_TRACE("step " + std::to_string(step));
      EXPECT_TRUE(same_surfaces(w.picture.get(), w.renderer.render(1.0).get())) << "the gauge's own picture";
      for (int id : views) {
        const Displays::View& v = *d.view(id);
        const SurfacePtr want = whole_window(w, v);
        EXPECT_TRUE(same_pixels(v.held, want.get())) << v.width << " x " << v.height << ": " << differences(v.held, want.get());
      }
    }
  }
}


TEST(Displays, TheTapeScrollingAtScreenScalesIsTheWholeRedraw) {
  // The airspeed tape moves under its window and the readout frame lies
  // over it, at scales whose pixels fall between the gauge's: the tape laid
  // on in steps of its own, the frame drawn again over it, clipped.
  GaugeWindow w(ZAZ_MODULE_DIR "/Zazader_Airspeed.so");
  Displays d(w.fonts);
  d.set_windows({w.window});
  const auto source = [&w](int m) { return w.source(m); };
  std::vector<int> views;
  for (double k : {1.5, 2.5, 3.55, 6.545})
    views.push_back(d.open(1, int(std::lround(w.renderer.width() * k)), int(std::lround(w.renderer.height() * k))));
  d.update(source, 0);
  for (int step = 1; step <= 16; ++step) {
    w.step({{0x301, 1.0}, {0x3D, 120.0 + step * 9.3}, {0x74, 250.0}, {0x73, 1.0}, {0x3F, 44800.0}});
    d.update(source, static_cast<uint64_t>(step));
    SCOPED_TRACE("step " + std::to_string(step));
    for (int id : views) {
      const Displays::View& v = *d.view(id);
      const SurfacePtr want = whole_window(w, v);
      EXPECT_TRUE(same_pixels(v.held, want.get())) << v.width << " x " << v.height << ": " << differences(v.held, want.get());
    }
  }
}

TEST(Displays, OneElementChangingRedrawsAndSendsOnlyItsArea) {
  GaugeWindow w;
  std::map<uint32_t, double> values{{0x301, 1.0}, {0x272, 50.0}, {0x285, 50.0}};
  w.step(values);
  Displays d(w.fonts);
  d.set_windows({w.window});
  const auto source = [&w](int m) { return w.source(m); };
  const int id = d.open(1, 1320, 968);
  d.update(source, 1);
  d.view(id)->damage.clear();
  const uint64_t composed = d.composed_pixels(), draws = d.gauge_draws();

  // Unchanged: nothing drawn, nothing composed.
  w.step(values);
  EXPECT_FALSE(d.update(source, 2));
  EXPECT_EQ(d.composed_pixels(), composed);
  EXPECT_EQ(d.gauge_draws(), draws);

  // The left N1 dial moves (its needle and its readout): a small part of
  // the gauge, and the right dial beside it is not part of it.
  values[0x272] = 55.0;
  w.step(values);
  ASSERT_TRUE(d.update(source, 3));
  const Displays::View& v = *d.view(id);
  uint64_t sent = 0;
  for (const Rect& r : v.damage.rects(v.held.width(), v.held.height())) sent += r.area();
  const uint64_t gauge = uint64_t(v.width) * v.height;
  EXPECT_GT(sent, 0u);
  EXPECT_LT(sent * 10, gauge) << "sent " << sent << " of " << gauge << " pixels";
  EXPECT_LT((d.composed_pixels() - composed) * 10, gauge);
  EXPECT_TRUE(same_pixels(v.held, whole_window(w, v).get()));
}

TEST(Displays, APixelBudgetDefersViewsToTheNextCycleAndTheyCatchUp) {
  GaugeWindow w;
  Displays d(w.fonts);
  d.set_windows({w.window});
  const auto source = [&w](int m) { return w.source(m); };
  const int a = d.open(1, 990, 726), b = d.open(1, 1320, 968);
  d.update(source, 0, 1);  // one band at least is taken
  EXPECT_FALSE(d.view(a)->held.empty());
  EXPECT_TRUE(d.view(b)->held.empty()) << "past the budget";
  w.step({{0x301, 1.0}, {0x272, 80.0}});
  d.update(source, 1, 1);
  EXPECT_FALSE(d.view(b)->held.empty()) << "its turn came first";
  EXPECT_FALSE(d.view(b)->pending.empty()) << "larger than a band: composed over two cycles";
  // The rest of b, then what changed in a meanwhile, a part a cycle.
  for (uint64_t cycle = 2; cycle < 12 && d.composing(); ++cycle) d.update(source, cycle, 1);
  for (int id : {a, b}) {
    EXPECT_TRUE(d.view(id)->pending.empty());
    EXPECT_TRUE(same_pixels(d.view(id)->held, whole_window(w, *d.view(id)).get()));
  }
}

// A view whose changes never fit in a cycle's budget does not keep the
// others from their turn.
TEST(Displays, EveryViewHasItsTurnWhileOneNeverCatchesUp) {
  GaugeWindow w;
  Displays d(w.fonts);
  d.set_windows({w.window});
  const auto source = [&w](int m) { return w.source(m); };
  const int busy = d.open(1, 2048, 2048), quiet = d.open(1, 660, 484);
  d.limit_time(std::chrono::nanoseconds(0), 1.0, std::chrono::hours(1));  // a band an update
  for (int cycle = 0; cycle < 8; ++cycle) {
    // Power off and on: all of the busy view changes, more than a band;
    // an engine's N1 moving as well.
    w.step({{0x301, double(cycle % 2)}, {0x272, 20.0 + 10 * cycle}});
    d.update(source, static_cast<uint64_t>(cycle));
  }
  EXPECT_FALSE(d.view(busy)->pending.empty());
  EXPECT_FALSE(d.view(quiet)->held.empty()) << "never composed";
  EXPECT_GE(d.view(quiet)->revision, 3u) << "composed " << d.view(quiet)->revision << " times in 8 cycles";
}

// Whatever watchers ask, the displays spend their share of the server's
// time and then wait.
TEST(Displays, PastTheirShareOfTimeTheDisplaysWait) {
  GaugeWindow w;
  Displays d(w.fonts);
  d.set_windows({w.window});
  const auto source = [&w](int m) { return w.source(m); };
  d.limit_time(std::chrono::steady_clock::duration::max(), display_time_share, display_time_credit);
  d.open(1, 990, 726);
  ASSERT_TRUE(d.update(source, 0));
  const uint64_t composed = d.composed_pixels();
  d.charge(std::chrono::hours(1));  // as if encoding had taken that long
  w.step({{0x301, 1.0}, {0x272, 80.0}});
  EXPECT_FALSE(d.update(source, 1));
  EXPECT_EQ(d.composed_pixels(), composed);
  EXPECT_TRUE(d.composing()) << "what changed waits";
}

// However large a view, a cycle spends about its time budget on it: the
// rest follows in the next cycles.
TEST(Displays, ALargeViewIsComposedInBandsWithinTheTimeBudget) {
  GaugeWindow w;
  Displays d(w.fonts);
  d.set_windows({w.window});
  const auto source = [&w](int m) { return w.source(m); };
  const int big = d.open(1, 4096, 4096);
  d.limit_time(std::chrono::nanoseconds(0), 1.0, std::chrono::hours(1));
  d.update(source, 0);
  EXPECT_EQ(d.composed_pixels(), display_band_pixels) << "one band, then the time was up";
  int cycles = 1;
  while (!d.view(big)->pending.empty() && cycles < 64) d.update(source, static_cast<uint64_t>(cycles++));
  EXPECT_EQ(cycles, 16);
  EXPECT_TRUE(same_pixels(d.view(big)->held, whole_window(w, *d.view(big)).get()));
}

// A picture turned clockwise by Cairo, nearest pixel: a quarter turn about
// whole pixels is exact, and it is another way than the views' own.
SurfacePtr turned_by_cairo(cairo_surface_t* picture, int turn) {
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  const bool quarter = turn % 180 != 0;
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, quarter ? h : w, quarter ? w : h));
  cairo_t* cr = cairo_create(out.get());
  if (turn == 90) cairo_translate(cr, h, 0);
  if (turn == 180) cairo_translate(cr, w, h);
  if (turn == 270) cairo_translate(cr, 0, w);
  cairo_rotate(cr, turn * M_PI / 180);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

TEST(Displays, ATurnedViewIsTheUnturnedPicturePixelForPixelTurnedAsItChanges) {
  std::vector<uint32_t> tokens;
  for (const Variable& v : catalogue())
    if (!v.power && v.min != v.max) tokens.push_back(v.token);
  for (const int turn : {90, 180, 270}) {
    SCOPED_TRACE("rotate " + std::to_string(turn));
    GaugeWindow w;
    Displays d(w.fonts);
    d.set_windows({w.window});
    const auto source = [&w](int m) { return w.source(m); };
    const int upright = d.open(1, 1920, 1080);
    const bool quarter = turn % 180 != 0;
    const int turned = d.open(1, quarter ? 1080 : 1920, quarter ? 1920 : 1080, turn);
    EXPECT_NE(turned, upright) << "a turn is a view of its own";
    EXPECT_EQ(d.open(1, quarter ? 1080 : 1920, quarter ? 1920 : 1080, turn), turned) << "shared with the same turn";
    std::mt19937 rng(turn);
    std::map<uint32_t, double> values{{0x301, 1.0}};
    // The first picture whole, then changes drawn in parts.
    for (int step = 0; step <= 6; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      for (int n = 0; step > 0 && n < 3; ++n) {
        const Variable* v = find_variable(tokens[rng() % tokens.size()]);
        values[v->token] = v->min + (v->max - v->min) * std::uniform_real_distribution<double>(0, 1)(rng);
      }
      w.step(values);
      d.update(source, static_cast<uint64_t>(step));
      const Displays::View& t = *d.view(turned);
      ASSERT_EQ(t.held.width(), quarter ? 1080u : 1920u);
      ASSERT_EQ(t.held.height(), quarter ? 1920u : 1080u);
      const SurfacePtr want = turned_by_cairo(d.view(upright)->held.surface().get(), turn);
      EXPECT_TRUE(same_pixels(t.held, want.get())) << differences(t.held, want.get());
      if (step > 0) {
        // Only the turned places of what changed were sent.
        uint64_t sent = 0;
        for (const Rect& r : t.damage.rects(t.held.width(), t.held.height())) sent += r.area();
        EXPECT_LT(sent * 4, uint64_t(t.width) * t.height);
      }
      d.view(turned)->damage.clear();
    }
  }
}

}  // namespace
}  // namespace panel_host
