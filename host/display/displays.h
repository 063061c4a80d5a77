// The panel's windows as the display pages show them: one picture per
// window and screen size, in that screen's device pixels, made from each
// gauge drawn at the size it lands at. However many pages show the same
// thing, each size of a gauge is drawn once per change, and each window
// at a size is composed once.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "damage.h"
#include "display_budget.h"
#include "fonts.h"
#include "display_wire.h"
#include "held_picture.h"
#include "panel_layout.h"
#include "render.h"
#include "rotation.h"
#include "window_picture.h"

namespace panel_host {

// A screen's canvas is bounded a side and in all (display_side_limit,
// display_pixel_limit: display_wire.h): past them a page is drawn at the bound.
// Every view together: a distinct size costs its pixels twice over (the
// picture composed and the one held), a turned one three times (the
// picture turned too), so sizes past this are refused.
inline constexpr long display_total_pixel_limit = 96L << 20;
// What the displays cost an update cycle is bounded: at most this many
// window pixels, and this much time, are spent composing (drawing,
// comparing and then encoding) in one, past the first band. What is left
// waits, and its view is taken first in the next cycle, with all that
// changed meanwhile. A view is composed in bands of at most
// display_band_pixels, so however large it is, a cycle stays short.
inline constexpr uint64_t display_pixel_budget = 12u << 20;
inline constexpr std::chrono::steady_clock::duration display_time_budget = std::chrono::milliseconds(15);
inline constexpr uint64_t display_band_pixels = 1u << 20;
// Over time the displays spend at most this share of their thread's time
// composing and encoding, whatever watchers ask: past it they wait until
// the time passed makes up for it (at most display_time_credit ahead). The
// thread is theirs alone, so the bench's keeps its rate; the share leaves
// a core's slack for the rest of the machine.
inline constexpr double display_time_share = 0.85;
inline constexpr std::chrono::steady_clock::duration display_time_credit = std::chrono::milliseconds(50);
// A display dimmed as far as it goes still shows the panel.
inline constexpr double display_brightness_min = 0.05;

class Displays {
 public:
  explicit Displays(FontBook& fonts) : fonts_(fonts) {}

  // A new layout: every open view is composed again at the next update.
  void set_windows(std::vector<WindowLayout> windows);
  const std::vector<WindowLayout>& windows() const { return windows_; }
  const WindowLayout* window(int number) const;

  // A view of window `number` on a canvas of width × height device pixels
  // (brought within the bounds), turned `turn` degrees clockwise (0, 90,
  // 180 or 270: for a screen mounted on its side), shared by every page
  // that asks for the same; no_window for a window that is not there,
  // too_many_pixels when a new size would pass display_total_pixel_limit
  // (both below 0, as no view is). Close what you open.
  static constexpr int no_window = -1;
  static constexpr int too_many_pixels = -2;
  int open(int number, int width, int height, int turn = 0);
  void close(int view);
  // The view open() would share for that ask, or -1 when it would make one.
  int shown(int number, int width, int height, int turn = 0) const;
  // What a view holds of display_total_pixel_limit (0 for none), and what
  // a new one for that ask would.
  long pixels(int view) const;
  static long pixels_for(int width, int height, int turn);

  // What a module's gauge looks like now: its renderer (null while it
  // cannot be drawn: loading, restarting), a count that changes whenever
  // its elements do, and what changed with each (null: draw it whole).
  struct Source {
    GaugeRenderer* renderer = nullptr;
    uint64_t generation = 0;
    const ChangeLog* changes = nullptr;
  };
  // Draws what changed into every open view's held picture and damage, only where
  // it changed, within `budget` pixels and the time limit_time() allows
  // (one band at least); true when any view changed.
  bool update(const std::function<Source(int module)>& source, uint64_t cycle,
              uint64_t budget = display_pixel_budget);

  // Bounds what the displays spend: `per_update` composing in one update,
  // and over time a `share` of the time that passes, at most `credit`
  // ahead. Time spent encoding what update() composed is charged too. Off
  // until set: each update then takes its pixel budget alone.
  void limit_time(std::chrono::steady_clock::duration per_update, double share,
                  std::chrono::steady_clock::duration credit) {
    budget_.limit_time(per_update, share, credit);
  }
  void charge(std::chrono::steady_clock::duration spent) { budget_.charge(spent); }
  // Whether the last update did nothing, the displays having spent ahead.
  bool waited() const { return budget_.waited(); }
  // True while some view has changes not composed yet, or is to be composed anew.
  bool composing() const {
    if (budget_.waited()) return true;
    for (const auto& [id, v] : views_)
      if (v.stale || !v.pending.empty()) return true;
    return false;
  }

  // A gauge's picture at one size, drawn once for every view that shows it.
  struct PictureKey {
    int module = 0;
    int width = 0, height = 0;
    auto operator<=>(const PictureKey&) const = default;
  };

  struct View {
    int window = 0;
    int width = 0, height = 0;  // the canvas, as the screen shows it (turned)
    int turn = 0;               // degrees clockwise
    Fit fit;                    // in the picture composed before it is turned
    HeldPicture held;
    Damage damage;  // not yet handed to the pages
    std::vector<Rect> pending;  // changed, not yet composed again (the budget ran out)
    uint64_t cycle = 0;  // when its picture last changed
    int users = 0;
    bool stale = true;
    std::vector<uint64_t> drawn;  // each gauge's generation it was composed with
    std::vector<PictureKey> pictures;  // the gauge pictures it is made of
    std::vector<char> placeholders;  // by gauge: its picture failed, so a placeholder shows
    // Where a band takes more than one gauge's picture, it is composed here
    // first; read only where it was just composed.
    SurfacePtr canvas;
    SurfacePtr turned;  // the canvas turned, for a turned view: the held picture is taken from it
    // The size the window is composed at: the canvas's, its sides swapped
    // for a quarter turn.
    int composed_width() const { return turn % 180 != 0 ? height : width; }
    int composed_height() const { return turn % 180 != 0 ? width : height; }
    // The whole picture encoded for a display's first frame, once for all
    // that join at the same cycle.
    uint64_t revision = 0;  // counts changes of its picture
    std::shared_ptr<const EncodedPicture> whole;
    uint64_t whole_of = 0;  // the revision it shows
  };
  // The whole picture for a display joining view `id`, or null.
  std::shared_ptr<const EncodedPicture> whole_picture(int id);
  View* view(int id);
  std::map<int, View>& views() { return views_; }
  const std::map<int, View>& views() const { return views_; }

  // How many gauge pictures were drawn (whole or in part), and how many
  // window pixels were composed again, for figures and tests.
  uint64_t gauge_draws() const { return gauge_draws_; }
  // How bright every display shows its picture (0.05 to 1), set from the
  // bench page: the pages dim it, the frames stay as they are.
  double brightness() const { return brightness_; }
  void set_brightness(double b) { brightness_ = b; }
  uint64_t composed_pixels() const { return composed_pixels_; }

 private:
  struct Picture {
    uint64_t generation = 0;
    bool used = false;
    SurfacePtr surface;
    RedrawCache cache;
  };
  cairo_surface_t* picture(int module, int width, int height, const std::function<Source(int)>& source);
  // The views, from the one the last update could not finish.
  std::vector<int> views_in_turn();
  // What of view v is to be composed again for gauges at `generations`:
  // all of it (anew) or each changed gauge's changed areas, into
  // v.pending. False when a view to be made anew must wait its turn.
  bool plan(View& v, const WindowLayout& w, const std::vector<uint64_t>& generations,
            const std::function<Source(int)>& source);
  // As much of v.pending as the budget holds, a band at a time, into its
  // held picture; true when anything was composed.
  bool compose_pending(View& v, const WindowLayout& w, const GaugePicture& gauge_picture, Damage& changed);
  // A gauge that became a placeholder (its picture failed) or stopped
  // being one is composed again whole.
  void note_placeholders(View& v, const WindowLayout& w);
  void compose_band(View& v, const WindowLayout& w, const WindowBackdrop& backdrop, Rect d,
                    const GaugePicture& gauge_picture);

  FontBook& fonts_;
  std::vector<WindowLayout> windows_;
  std::vector<std::unique_ptr<WindowBackdrop>> backdrops_;
  std::map<int, View> views_;
  int next_view_ = 1;
  std::map<PictureKey, Picture> pictures_;
  uint64_t gauge_draws_ = 0;
  uint64_t composed_pixels_ = 0;
  int first_next_ = 0;  // the view the next update starts with
  DisplayBudget budget_;
  double brightness_ = 1.0;
};

}  // namespace panel_host
