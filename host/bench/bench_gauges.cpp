// The bench's gauges as they run: cycled together, drawn into the
// pictures the pages hold, and what the pages are told of them.
#include "bench_gauges.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "text.h"

namespace panel_host {

const char* status_name(GaugeStatus status) {
  switch (status) {
    case GaugeStatus::starting: return "starting";
    case GaugeStatus::running: return "running";
    case GaugeStatus::stopped: return "stopped";
  }
  // Reached only when status holds a value outside the three enumerators; such a value is named
  // "stopped".
  return "stopped";
}

GaugeStatus BenchGauge::status() const {
  if (busy) return GaugeStatus::starting;
  // A gauge that has no loaded gauge and was not stopped is still waiting for its first load, so
  // it counts as starting.
  if (!loaded.gauge) return stopped ? GaugeStatus::stopped : GaugeStatus::starting;  // never loaded
  return stopped ? GaugeStatus::stopped : GaugeStatus::running;
}

GaugeFacts BenchGauge::facts() const {
  return {.name = name,
          .file = file,
          .tooltip = tooltip,
          .width = width,
          .height = height,
          .status = status(),
          .error = error,
          .loads = loads,
          .tokens = loaded.gauge ? loaded.gauge->refreshed_tokens() : std::set<uint32_t>{}};
}

// For example, "running/2/5/" describes a running gauge that was loaded twice, refreshes 5 tokens
// and has no error.
std::string BenchGauge::summary() const {
  return std::string(status_name(status())) + "/" + std::to_string(loads) + "/" +
         std::to_string(loaded.gauge ? loaded.gauge->refreshed_tokens().size() : 0) + "/" + error;
}

BenchGauges::BenchGauges(FontBook& fonts, Outbox& outbox, std::function<bool()> pictures_wanted)
    : fonts_(fonts), outbox_(outbox), pictures_wanted_(std::move(pictures_wanted)) {}

// There are three paths. While nobody wants pictures, a change only bumps the generation, logs it
// and marks the picture stale, and the call returns true without painting. A stale picture is
// repainted whole. Otherwise nothing happens when there is no change and a picture is held; in
// every other case the change is logged and painted.
bool BenchGauges::draw(BenchGauge& g) {
  if (!g.loaded.gauge || !g.loaded.renderer) return false;
  GaugeChange change = g.tracker.take(*g.loaded.renderer, g.loaded.gauge->elements());
  if (!pictures_wanted_()) {
    if (change.none()) return false;
    ++g.generation;
    g.changes.add(g.generation, std::move(change));
    g.picture_stale = true;
    return true;
  }
  if (g.picture_stale) {
    if (!change.none()) {
      ++g.generation;
      g.changes.add(g.generation, change);
    }
    return paint(g, GaugeChange{.all = true});
  }
  if (change.none() && !g.held.empty() && g.picture) return false;
  ++g.generation;
  // Without a surface or a held picture, only a full draw can fill it.
  if (!g.picture || g.held.empty()) change = GaugeChange{.all = true};
  g.changes.add(g.generation, change);
  return paint(g, std::move(change));
}

// Draws the bench's picture of g again where `change` says, and what that
// changed into its held picture and damage.
bool BenchGauges::paint(BenchGauge& g, GaugeChange change) {
  Damage changed;
  GaugeRenderer& renderer = *g.loaded.renderer;
  try {
    if (change.all || !g.picture || g.held.empty()) {
      g.picture = renderer.render(renderer.width(), renderer.height(), g.redraw_cache);
      g.held.take(g.picture.get(), changed);
    } else {
      // The changed boxes become pixel rectangles at scale 1, and only those rectangles are
      // redrawn and copied into held.
      const auto rects = pixel_rects(change.boxes, 1.0, 1.0, renderer.width(), renderer.height());
      renderer.redraw(g.picture.get(), rects, g.redraw_cache);
      for (const Rect& r : rects) g.held.take_rect(g.picture.get(), r, changed);
    }
  } catch (...) {
    // Half drawn: the next draw starts afresh.
    g.picture.reset();
    g.tracker.reset();
    throw;
  }
  g.picture_stale = false;
  // When no pixel changed, nothing goes to the outbox, drawn_cycle keeps its old value and the
  // call returns false.
  if (changed.empty()) return false;
  // The gauge's index is taken from its address, so g must be an element of gauges_.
  outbox_.add_parts(static_cast<std::size_t>(&g - gauges_.data()), changed);
  g.drawn_cycle = cycle_;
  ++picture_changes_;
  return true;
}

// Out-of-memory errors get a message naming the cycle, other std::exceptions stop the gauge with
// their what(), and anything else propagates to the caller.
void BenchGauges::guard(BenchGauge& g, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    stop(g, "stopped: out of memory in update cycle " + std::to_string(cycle_));
  } catch (const std::exception& e) {
    stop(g, e.what());
  }
}

void BenchGauges::refresh_pictures() {
  for (BenchGauge& g : gauges_)
    if (g.picture_stale && g.loaded.gauge && g.loaded.renderer) guard(g, [&] { paint(g, GaugeChange{.all = true}); });
}

bool BenchGauges::cycle(const std::map<uint32_t, double>& values, uint64_t number, double rate) {
  cycle_ = number;
  // Every gauge cycles at once in its own process; one that is slow to
  // answer is waited for only so long, then looked at again next time,
  // so that it holds up no other (its own bound stops it in the end).
  // Whatever goes wrong with one gauge stops that gauge only.
  const auto guarded = [this](BenchGauge& g, auto&& step) { guard(g, step); };
  const auto live = [](const BenchGauge& g) { return g.loaded.gauge && !g.stopped; };
  for (BenchGauge& g : gauges_) {
    // A gauge still cycling from an earlier call gets no new cycle on top of that one.
    if (!live(g) || g.loaded.gauge->cycling()) continue;
    guarded(g, [&] {
      g.loaded.gauge->variables().assign(values);
      g.loaded.gauge->start_cycle();
    });
  }
  // At rate 60 the wait is 0.8 / 60 ≈ 0.013 s; at rate 10 it would be 0.08 s, so it is capped at
  // 0.05 s.
  const auto patience = std::chrono::duration<double>(std::min(0.8 / rate, 0.05));
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(patience);
  bool changed = false;
  std::vector<bool> drawn(gauges_.size(), false);
  for (bool waiting = true; waiting;) {
    waiting = false;
    for (std::size_t i = 0; i < gauges_.size(); ++i) {
      BenchGauge& g = gauges_[i];
      if (!live(g) || !g.loaded.gauge->cycling()) continue;
      guarded(g, [&] {
        if (g.loaded.gauge->finish_cycle(std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) {
          drawn[i] = true;
          // draw() is called first so that it runs even when changed is already true.
          changed = draw(g) || changed;
        } else {
          waiting = true;
        }
      });
    }
    // The deadline is checked only after each pass, so at least one pass runs; a gauge still
    // cycling then is left undrawn and is polled again in a later call.
    if (std::chrono::steady_clock::now() >= until) break;
  }
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    // Those that finished at once (loaded here) have not been drawn yet.
    BenchGauge& g = gauges_[i];
    if (!drawn[i] && live(g) && !g.loaded.gauge->cycling()) guarded(g, [&] { changed = draw(g) || changed; });
  }
  return changed;
}

bool BenchGauges::refreshes(uint32_t token) const {
  for (const BenchGauge& g : gauges_)
    if (g.loaded.gauge && g.loaded.gauge->refreshed_tokens().contains(token)) return true;
  return false;
}

std::set<uint32_t> BenchGauges::refreshed_tokens() const {
  std::set<uint32_t> out;
  for (const BenchGauge& g : gauges_)
    if (g.loaded.gauge) out.merge(g.loaded.gauge->refreshed_tokens());
  return out;
}

int BenchGauges::element_at(std::size_t i, int x, int y) {
  // at() throws std::out_of_range for a gauge index past the end.
  BenchGauge& g = gauges_.at(i);
  if (!g.loaded.gauge || !g.loaded.renderer) return -1;
  // Elements are scanned from last to first, so the last one covering the pixel wins; with no
  // elements the loop does not run.
  for (std::size_t e = g.loaded.gauge->elements().size(); e-- > 0;)
    if (g.loaded.renderer->covers(e, x, y)) return static_cast<int>(e);
  return -1;
}

std::optional<InspectedElement> BenchGauges::inspect(std::size_t i, int x, int y) {
  const int index = element_at(i, x, y);
  if (index < 0) return std::nullopt;
  // element_at() already checked i with at() and returned a non-negative index, which means the
  // gauge and its renderer are present.
  const BenchGauge& g = gauges_[i];
  const auto at = static_cast<std::size_t>(index);
  InspectedElement out{.index = at, .state = g.loaded.gauge->elements()[at], .sources = {}};
  // Sources stay empty when probing recorded nothing for this element index.
  if (at < g.sources.size()) out.sources = g.sources[at];
  return out;
}

}  // namespace panel_host
