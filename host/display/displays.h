// The panel's windows as the display pages show them: one picture per
// window and screen size, in that screen's device pixels, made from each
// gauge drawn at the size it lands at. However many pages show the same
// thing, each size of a gauge is drawn once per change, and each window
// at a size is composed once.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "fonts.h"
#include "frame.h"
#include "panel_layout.h"
#include "render.h"
#include "window_picture.h"

namespace panel_host {

// A screen's canvas is at most this many device pixels a side, and this
// many in all: past them a page is drawn at the bound.
inline constexpr int display_side_limit = 8192;
inline constexpr long display_pixel_limit = 16L << 20;
// Every view together: a distinct size costs its pixels twice over (the
// picture composed and the frame kept), so sizes past this are refused.
inline constexpr long display_total_pixel_limit = 96L << 20;

class Displays {
 public:
  explicit Displays(FontBook& fonts) : fonts_(fonts) {}

  // A new layout: every open view is composed again at the next update.
  void set_windows(std::vector<WindowLayout> windows);
  const std::vector<WindowLayout>& windows() const { return windows_; }
  const WindowLayout* window(int number) const;

  // A view of window `number` on a canvas of width × height device pixels
  // (brought within the bounds), shared by every page that asks for the
  // same; -1 for a window that is not there, -2 when a new size would
  // pass display_total_pixel_limit. Close what you open.
  int open(int number, int width, int height);
  void close(int view);

  // What a module's gauge looks like now: its renderer (null while it
  // cannot be drawn: loading, restarting) and a count that changes
  // whenever its elements do.
  struct Source {
    GaugeRenderer* renderer = nullptr;
    uint64_t generation = 0;
  };
  // Draws what changed into every open view's frame and damage; true when
  // any view changed.
  bool update(const std::function<Source(int module)>& source, uint64_t cycle);

  struct View {
    int window = 0;
    int width = 0, height = 0;  // the canvas
    Fit fit;
    Frame frame;
    Damage damage;  // not yet handed to the pages
    uint64_t cycle = 0;  // when its picture last changed
    int users = 0;
    bool stale = true;
    std::vector<uint64_t> drawn;  // each gauge's generation it was composed with
    std::vector<std::tuple<int, int, int>> pictures;  // the gauge pictures it is made of
    SurfacePtr canvas;  // as last composed: a change is composed again where it lies only
  };
  View* view(int id);
  std::map<int, View>& views() { return views_; }
  const std::map<int, View>& views() const { return views_; }

  // How many gauge pictures were drawn, for figures.
  uint64_t gauge_draws() const { return gauge_draws_; }

 private:
  struct Picture {
    uint64_t generation = 0;
    bool used = false;
    SurfacePtr surface;
  };
  using PictureKey = std::tuple<int, int, int>;  // module, width, height
  cairo_surface_t* picture(int module, int width, int height, const std::function<Source(int)>& source);

  FontBook& fonts_;
  std::vector<WindowLayout> windows_;
  std::vector<std::unique_ptr<WindowBackdrop>> backdrops_;
  std::map<int, View> views_;
  int next_view_ = 1;
  std::map<PictureKey, Picture> pictures_;
  uint64_t updates_ = 0;
  uint64_t gauge_draws_ = 0;
};

}  // namespace panel_host
