// A gauge's life on its worker: loaded (and probed), restarted, reloaded
// when asked or when its file changes, and ended.
#include <new>

#include "bench_gauges.h"
#include "open_gauge.h"
#include "probe.h"
#include "text.h"

namespace panel_host {

namespace fs = std::filesystem;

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
  g.drawn_cycle = cycle_;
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

}  // namespace panel_host
