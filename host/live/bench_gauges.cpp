#include "bench_gauges.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "open_gauge.h"
#include "probe.h"
#include "text.h"

namespace panel_host {

namespace fs = std::filesystem;


const char* status_name(GaugeStatus status) {
  switch (status) {
    case GaugeStatus::starting: return "starting";
    case GaugeStatus::running: return "running";
    case GaugeStatus::stopped: return "stopped";
  }
  return "stopped";
}

GaugeStatus BenchGauge::status() const {
  if (busy) return GaugeStatus::starting;
  if (!loaded.gauge) return stopped ? GaugeStatus::stopped : GaugeStatus::starting;  // never loaded
  return stopped ? GaugeStatus::stopped : GaugeStatus::running;
}

// What a worker made of a module file: the running gauge, its resources
// and its sources, or why it could not. Its renderer is made on the
// bench's thread.
struct BenchGauges::Loaded {
  std::unique_ptr<RunningGauge> gauge;
  ResourceSet resources;
  std::vector<std::set<uint32_t>> sources;
  std::string error;
  std::filesystem::file_time_type written{};
  std::uintmax_t size = 0;
};

std::shared_ptr<BenchGauges::Loaded> BenchGauges::load(const std::string& path) {
  auto out = std::make_shared<Loaded>();
  std::error_code ec;
  out->written = fs::last_write_time(path, ec);
  out->size = fs::file_size(path, ec);
  try {
    out->gauge = open_gauge(path, Placement::child);
    out->resources = out->gauge->resources();
    out->sources = probe_sources(path, *out->gauge);
  } catch (const std::exception& e) {
    out->gauge.reset();
    out->error = without_file_prefix(load_failure(path, e), path);
  }
  return out;
}

BenchGauges::BenchGauges(FontBook& fonts, std::function<bool()> pictures_wanted)
    : fonts_(fonts), pictures_wanted_(std::move(pictures_wanted)) {}

BenchGauges::~BenchGauges() {
  inbox_->set_wake(nullptr);
  // Each gauge ends on its own worker, side by side.
  for (BenchGauge& g : gauges_) {
    g.loaded.renderer.reset();
    if (g.loaded.gauge && g.worker)
      g.worker->run([old = std::shared_ptr<RunningGauge>(std::move(g.loaded.gauge))]() mutable { old.reset(); });
  }
  for (BenchGauge& g : gauges_) g.worker.reset();
}

void BenchGauges::load_all(const std::vector<std::string>& modules, bool tolerant) {
  gauges_.resize(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    BenchGauge& g = gauges_[i];
    g.path = modules[i];
    g.file = fs::path(modules[i]).filename().string();
    g.worker = std::make_unique<Worker>();
    auto loaded = load(g.path);
    install(g, *loaded);
    if (g.loaded.gauge) continue;
    // Before serving, a module that cannot load is the user's to fix:
    // serve stops and says why, as the other commands do. A panel's
    // module shows why where it is placed instead.
    if (!tolerant) throw LoadError(g.path + ": " + g.error);
    g.name = fs::path(modules[i]).stem().string();
    stop(g, g.error);
    g.written = loaded->written;
    g.size = loaded->size;
  }
}

// Puts what a worker loaded in place of g's gauge, or says why not: the
// gauge there stays when the new one cannot be drawn.
void BenchGauges::install(BenchGauge& g, Loaded& loaded) {
  if (!loaded.gauge) {
    g.error = loaded.error;
    // Tried again at the next change, not at every look.
    g.written = loaded.written;
    g.size = loaded.size;
    return;
  }
  try {
    put_in_place(g, loaded);
  } catch (const std::exception& e) {
    g.error = without_file_prefix(e.what(), g.path);
    if (loaded.gauge) retire(g, std::move(loaded.gauge));
  }
}

void BenchGauges::put_in_place(BenchGauge& g, Loaded& loaded) {
  auto resources = std::make_shared<const ResourceSet>(std::move(loaded.resources));
  auto renderer = gauge_renderer(g.path, *loaded.gauge, *resources, fonts_);
  g.loaded.renderer.reset();  // it reads the old gauge's elements
  if (g.loaded.gauge) retire(g, std::move(g.loaded.gauge));
  g.loaded.gauge = std::move(loaded.gauge);
  g.loaded.renderer = std::move(renderer);
  g.resources = std::move(resources);
  g.sources = std::move(loaded.sources);
  g.written = loaded.written;
  g.size = loaded.size;
  g.name = g.loaded.gauge->name();
  g.tooltip = g.loaded.gauge->tooltip();
  g.width = g.loaded.renderer->width();
  g.height = g.loaded.renderer->height();
  g.stopped = false;
  g.error.clear();
  ++g.loads;
  g.tracker.reset();
  g.changes.clear();
  g.frame_cycle = cycle_;
  ++g.generation;
  draw(g);
}

// An old gauge ends on the worker: a child may take a while to go.
void BenchGauges::retire(BenchGauge& g, std::unique_ptr<RunningGauge> old) {
  g.worker->run([old = std::shared_ptr<RunningGauge>(std::move(old))]() mutable { old.reset(); });
}

void BenchGauges::stop(BenchGauge& g, const std::string& why) {
  g.stopped = true;
  g.error = without_file_prefix(why, g.path);
}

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
  if (changed.empty()) return false;
  g.damage.add(changed);
  g.frame_cycle = cycle_;
  ++picture_changes_;
  return true;
}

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
    if (!live(g) || g.loaded.gauge->cycling()) continue;
    guarded(g, [&] {
      g.loaded.gauge->variables().assign(values);
      g.loaded.gauge->start_cycle();
    });
  }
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
          changed = draw(g) || changed;
        } else {
          waiting = true;
        }
      });
    }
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

void BenchGauges::restart(std::size_t i) {
  BenchGauge& g = gauges_.at(i);
  if (g.stopped || !g.loaded.gauge) {
    reload(i);
    return;
  }
  if (g.busy) return;  // the job under way brings it back anyway
  g.busy = true;
  // The gauge is the worker's until it comes back: nothing here cycles or
  // draws it meanwhile (the renderer reads its elements, left as they are).
  auto held = std::make_shared<std::unique_ptr<RunningGauge>>(std::move(g.loaded.gauge));
  auto inbox = inbox_;
  g.worker->run([this, i, held, inbox] {
    std::string error;
    try {
      (*held)->destroy();
      (*held)->create();
    } catch (const std::exception& e) {
      error = e.what();
    }
    inbox->put([this, i, held, error] {
      BenchGauge& g = gauges_[i];
      g.busy = false;
      g.loaded.gauge = std::move(*held);
      if (!error.empty()) stop(g, error);
      if (g.reload_waiting) start_reload(i);
    });
  });
}

void BenchGauges::reload(std::size_t i) {
  BenchGauge& g = gauges_.at(i);
  if (g.busy) {
    g.reload_waiting = true;
    return;
  }
  start_reload(i);
}

void BenchGauges::start_reload(std::size_t i) {
  BenchGauge& g = gauges_[i];
  g.busy = true;
  g.reload_waiting = false;
  auto inbox = inbox_;
  g.worker->run([this, i, path = g.path, inbox] {
    auto loaded = load(path);
    inbox->put([this, i, loaded] {
      BenchGauge& g = gauges_[i];
      g.busy = false;
      install(g, *loaded);
      if (g.reload_waiting) start_reload(i);
    });
  });
}

std::vector<std::size_t> BenchGauges::reload_changed() {
  std::vector<std::size_t> tried;
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    std::error_code ec;
    const auto written = fs::last_write_time(gauges_[i].path, ec);
    if (ec) continue;  // gone for a moment, as a build replaces it
    const auto size = fs::file_size(gauges_[i].path, ec);
    if (ec || (written == gauges_[i].written && size == gauges_[i].size)) continue;
    if (gauges_[i].busy && !gauges_[i].reload_waiting) {
      gauges_[i].reload_waiting = true;
      tried.push_back(i);
    } else if (!gauges_[i].busy) {
      // Looked at again only when the file changes again.
      gauges_[i].written = written;
      gauges_[i].size = size;
      tried.push_back(i);
      reload(i);
    }
  }
  return tried;
}

int BenchGauges::element_at(std::size_t i, int x, int y) {
  BenchGauge& g = gauges_.at(i);
  if (!g.loaded.gauge || !g.loaded.renderer) return -1;
  for (std::size_t e = g.loaded.gauge->elements().size(); e-- > 0;)
    if (g.loaded.renderer->covers(e, x, y)) return static_cast<int>(e);
  return -1;
}

}  // namespace panel_host
