#include "bench_displays.h"

#include <algorithm>
#include <utility>

#include "display_wire.h"
#include "page_messages.h"

namespace panel_host {

namespace {

// As many of `pending` parts as `bytes` holds (a band of rows at least),
// taken out of it.
Damage take_within(Damage& pending, uint32_t width, uint32_t height, std::size_t bytes) {
  Damage taken, rest;
  std::size_t used = frame_header_size + 4;
  for (const Rect& r : pending.rects(width, height))
    for (uint32_t y = r.y; y < r.y + r.h; y += band_rows) {
      const uint32_t rows = std::min(band_rows, r.y + r.h - y);
      const std::size_t cost = part_header_size + std::size_t{r.w} * rows * pixel_size;
      const bool fits = rest.empty() && (taken.empty() || used + cost <= bytes);
      (fits ? taken : rest).add_span(y, r.x, r.x + r.w);
      if (fits) used += cost;
    }
  pending = std::move(rest);
  return taken;
}

}  // namespace

void BenchDisplays::lay_out(std::vector<WindowLayout> windows) {
  waiting_windows_ = std::move(windows);
  if (!composer_.busy()) apply_windows();
}

void BenchDisplays::apply_windows() {
  if (!waiting_windows_) return;
  all().set_windows(std::move(*waiting_windows_));
  waiting_windows_.reset();
  ++layout_generation_;
}

std::optional<ViewShape> BenchDisplays::shape(int view) const {
  const Displays& displays = composer_.displays();
  const auto it = displays.views().find(view);
  if (it == displays.views().end()) return std::nullopt;
  const Displays::View& v = it->second;
  const WindowLayout* w = displays.window(v.window);
  return ViewShape{.window = v.window,
                   .title = w != nullptr ? w->title : std::string(),
                   .width = v.width,
                   .height = v.height,
                   .turn = v.turn,
                   .fit = v.fit};
}

bool BenchDisplays::drawn(int view) const {
  const auto it = composer_.displays().views().find(view);
  return it != composer_.displays().views().end() && !it->second.held.empty();
}

std::string BenchDisplays::frame(int view, Damage& pending, std::size_t limit) const {
  static const HeldPicture nothing;
  const auto it = composer_.displays().views().find(view);
  const Displays::View* v = it != composer_.displays().views().end() ? &it->second : nullptr;
  const HeldPicture& picture = v != nullptr ? v->held : nothing;
  Damage parts;
  if (picture.empty()) pending.clear();
  else parts = take_within(pending, picture.width(), picture.height(), limit);
  return encoded_frame_message(picture, static_cast<uint32_t>(v != nullptr ? v->cycle : 0), parts);
}

void BenchDisplays::update() {
  if (composer_.busy()) {
    again_ = true;
    return;
  }
  again_ = false;
  // Nobody watches: nothing to copy or compose (a view opened later copies
  // the gauges as they are then).
  if (all().views().empty()) return;
  composer_.start(gauges_.all(), cycles_, std::exchange(wholes_, {}));
}

std::optional<DisplaysDone> BenchDisplays::finish() {
  auto done = composer_.finish();
  if (done) apply_windows();
  return done;
}

void BenchDisplays::settle() {
  // Bounded: each job takes its budget of what is pending.
  for (int i = 0; i < 256 && composer_.busy(); ++i) {
    if (auto done = composer_.wait()) {
      apply_windows();
      if (done->error) std::rethrow_exception(done->error);
    }
    next();
  }
}

void BenchDisplays::next() {
  // What the budget left waits no longer than the last job took, unless
  // the displays have spent ahead: then the next cycle comes first.
  if (again_ || !wholes_.empty() || (all().composing() && !all().waited())) update();
}

bool BenchDisplays::shows(int module, uint64_t drawn) const {
  const auto& gauges = gauges_.all();
  return module >= 0 && static_cast<std::size_t>(module) < gauges.size() &&
         composer_.shows(module, drawn, gauges[static_cast<std::size_t>(module)].generation);
}

}  // namespace panel_host
