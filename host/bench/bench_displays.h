// The windows the display pages show, as the server sees them: the views
// it opens and closes for displays, what it may read of each, the frames
// it builds for one display, and the jobs that compose and encode them on
// the displays' own thread (display_composer.h), whose frames it hands on.
//
// While a job is out only what no job changes may be read: the windows,
// and each view's window, size and fit (shape()).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench_gauges.h"
#include "display_composer.h"
#include "displays.h"
#include "outbox.h"
#include "panel_layout.h"

namespace panel_host {

// What a display is told of the view it shows.
struct ViewShape {
  int window = 0;
  std::string title;  // its window's, or empty
  int width = 0, height = 0, turn = 0;
  Fit fit;
};

class BenchDisplays {
 public:
  // Composes `gauges` as they stand at update cycle `cycles`.
  BenchDisplays(const BenchGauges& gauges, const uint64_t& cycles) : gauges_(gauges), cycles_(cycles) {}

  // The windows. A new layout waits for the job under way, and counts.
  const std::vector<WindowLayout>& windows() const { return composer_.displays().windows(); }
  const WindowLayout* window(int number) const { return composer_.displays().window(number); }
  void lay_out(std::vector<WindowLayout> windows);
  uint64_t layout_generation() const { return layout_generation_; }

  // Views, as Displays opens, shares and closes them.
  int open(int window, int width, int height, int turn) { return all().open(window, width, height, turn); }
  void close(int view) { all().close(view); }
  int shown(int window, int width, int height, int turn) const {
    return composer_.displays().shown(window, width, height, turn);
  }
  long pixels(int view) const { return composer_.displays().pixels(view); }
  std::optional<ViewShape> shape(int view) const;
  // Whether the view holds a picture yet (not while busy()).
  bool drawn(int view) const;
  // A frame of as many of `pending` parts of a view's picture as `limit`
  // bytes hold (a band of rows at least), taken out of `pending`; built
  // for one display alone (not while busy()).
  std::string frame(int view, Damage& pending, std::size_t limit) const;
  double brightness() const { return composer_.displays().brightness(); }
  void set_brightness(double b) { all().set_brightness(b); }
  void limit_time(std::chrono::steady_clock::duration per_update, double share,
                  std::chrono::steady_clock::duration credit) {
    all().limit_time(per_update, share, credit);
  }

  // Draws what changed into the views, on the displays' own thread: at
  // once, or when the job under way is done.
  void update();
  // Asks the next job (next() starts it) to compose, and afterwards to
  // encode the whole picture of `view`.
  void want() { again_ = true; }
  void want_whole(int view) { wholes_.insert(view); }
  bool busy() const { return composer_.busy(); }
  // Stopped, whether the views still have parts to compose.
  bool composing() const { return !composer_.busy() && composer_.displays().composing(); }
  // Called on the displays' thread when a job is done: the owner then calls
  // finish() on its own, which hands out the job's frames and takes a
  // layout that waited, and then next(), which starts the job that waited.
  void set_wake(std::function<void()> wake) { composer_.set_wake(std::move(wake)); }
  std::optional<DisplaysDone> finish();
  void next();
  // For a caller that drives the bench by hand: the jobs run to the end
  // (their frames dropped), as the server's thread would take them.
  void settle();
  // Whether a view's gauge drawn at `drawn` shows gauge `module` as it is now.
  bool shows(int module, uint64_t drawn) const;

  // The displays themselves, for figures and checks (not while busy()).
  Displays& all() { return composer_.displays(); }
  const Displays& all() const { return composer_.displays(); }

 private:
  void apply_windows();

  const BenchGauges& gauges_;
  const uint64_t& cycles_;
  DisplayComposer composer_;
  std::optional<std::vector<WindowLayout>> waiting_windows_;  // a layout made while a job was out
  bool again_ = false;  // changes came while a job was out
  std::set<int> wholes_;
  uint64_t layout_generation_ = 0;
};

}  // namespace panel_host
