#include "bench.h"

#include <filesystem>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "catalogue.h"
#include "open_gauge.h"
#include "self_directory.h"
#include "text.h"
#include "render_compose.h"
#include "resources.h"

namespace panel_host {

namespace fs = std::filesystem;

namespace {

// A clip longer than this many frames stops taking more.
constexpr int clip_frame_limit = 3600;

// An element's state as the page would see it drawn.
void append_signature(std::string& sig, const ElementState& s) {
  const uint32_t flags = s.record->image_flags;
  sig.append(reinterpret_cast<const char*>(&flags), sizeof flags);
  for (double v : {s.value, s.value_x, s.value_y}) sig.append(reinterpret_cast<const char*>(&v), sizeof v);
  if (s.text != nullptr) sig.append(s.text, strnlen(s.text, host::text_buffer_capacity) + 1);
}

std::string element_signature(const ElementState& s) {
  std::string sig;
  append_signature(sig, s);
  return sig;
}

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Values the probe holds every variable at: the middle of its range,
// power on.
double probe_base(uint32_t token) {
  if (const Variable* v = find_variable(token)) return v->power ? 1.0 : (v->min + v->max) / 2;
  return 0.0;
}

double probe_moved(uint32_t token) {
  if (const Variable* v = find_variable(token)) return v->power ? 0.0 : v->min + (v->max - v->min) * 0.8;
  return 1000.0;
}

// Which tokens move each element. The records name some; the callbacks
// read the gauge's variable table, which no record names: a copy of the
// gauge in a child of its own tells by moving one variable at a time and
// watching which elements change.
std::vector<std::set<uint32_t>> probe(const std::string& path, const RunningGauge& gauge) {
  std::vector<std::set<uint32_t>> sources(gauge.elements().size());
  for (std::size_t i = 0; i < gauge.elements().size(); ++i)
    for (uint32_t t : element_sources(gauge.elements()[i].record))
      if (t != 0) sources[i].insert(t);
  try {
    auto copy = open_gauge(path, Placement::child);
    std::map<uint32_t, double> base;
    for (const Variable& v : catalogue()) base[v.token] = probe_base(v.token);
    copy->variables().assign(base);
    copy->run(2);  // past the first draw
    for (uint32_t t : copy->refreshed_tokens())
      if (!base.contains(t)) base[t] = probe_base(t);
    copy->variables().assign(base);
    copy->cycle();
    std::vector<std::string> before;
    for (const ElementState& s : copy->elements()) before.push_back(element_signature(s));
    for (uint32_t t : copy->refreshed_tokens()) {
      auto moved = base;
      moved[t] = probe_moved(t);
      copy->variables().assign(moved);
      copy->cycle();
      const auto& elements = copy->elements();
      for (std::size_t i = 0; i < elements.size() && i < sources.size() && i < before.size(); ++i)
        if (element_signature(elements[i]) != before[i]) sources[i].insert(t);
    }
  } catch (const std::exception&) {
    // A gauge that cannot be probed still runs; its inspector names less.
  }
  return sources;
}

}  // namespace

double VariableLayers::value(uint32_t token) const {
  for (const auto* layer : {&held, &feed, &scenario}) {
    const auto it = layer->find(token);
    if (it != layer->end()) return it->second;
  }
  return 0.0;
}

std::map<uint32_t, double> VariableLayers::all() const {
  std::map<uint32_t, double> out = scenario;
  for (const auto& [t, v] : feed) out[t] = v;
  for (const auto& [t, v] : held) out[t] = v;
  return out;
}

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
  if (!gauge) return stopped ? GaugeStatus::stopped : GaugeStatus::starting;  // never loaded
  return stopped ? GaugeStatus::stopped : GaugeStatus::running;
}

// What a worker made of a module file: the gauge, its resources and its
// sources, or why it could not.
struct Bench::Loaded {
  std::unique_ptr<RunningGauge> gauge;
  ResourceSet resources;
  std::vector<std::set<uint32_t>> sources;
  std::string error;
  std::filesystem::file_time_type written{};
  std::uintmax_t size = 0;
};

std::shared_ptr<Bench::Loaded> Bench::load(const std::string& path) {
  auto out = std::make_shared<Loaded>();
  std::error_code ec;
  out->written = fs::last_write_time(path, ec);
  out->size = fs::file_size(path, ec);
  try {
    out->gauge = open_gauge(path, Placement::child);
    out->resources = out->gauge->resources();
    out->sources = probe(path, *out->gauge);
  } catch (const std::bad_alloc&) {
    out->gauge.reset();
    out->error = "out of memory while loading it";
  } catch (const std::exception& e) {
    out->gauge.reset();
    out->error = without_file_prefix(e.what(), path);
  }
  return out;
}

Bench::Bench(const std::vector<std::string>& modules, std::string scenario_dir)
    : scenario_dir_(std::move(scenario_dir)) {
  load_all(modules, false);
  relayout();
}

Bench::Bench(PanelConfig panel, std::vector<std::string> gauge_folders, std::string scenario_dir)
    : scenario_dir_(std::move(scenario_dir)), gauge_folders_(std::move(gauge_folders)) {
  const PanelModules found = find_panel_modules(panel, gauge_folders_);
  panel_ = std::move(panel);
  load_all(found.paths, true);
  relayout();
}

void Bench::load_all(const std::vector<std::string>& modules, bool tolerant) {
  gauges_.resize(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    BenchGauge& g = gauges_[i];
    g.path = modules[i];
    g.file = fs::path(modules[i]).filename().string();
    g.worker = std::make_unique<Worker>();
    // Before serving, a module that cannot load is the user's to fix:
    // serve stops and says why, as the other commands do. A panel's
    // module shows why where it is placed instead.
    auto loaded = load(g.path);
    std::string error = loaded->error;
    if (loaded->gauge) {
      try {
        install(g, *loaded);
      } catch (const std::exception& e) {
        error = without_file_prefix(e.what(), g.path);
        if (loaded->gauge) retire(g, std::move(loaded->gauge));
      }
    }
    if (g.gauge) continue;
    if (!tolerant) throw LoadError(g.path + ": " + error);
    g.name = fs::path(modules[i]).stem().string();
    stop(g, error);
    g.written = loaded->written;
    g.size = loaded->size;
  }
}

// Places the windows' gauges anew: after a load (a gauge's name or size
// may have changed) or a new panel.cfg.
void Bench::relayout() {
  std::vector<LoadedModule> loaded;
  for (const BenchGauge& g : gauges_)
    loaded.push_back({.ok = g.renderer != nullptr, .name = g.name, .width = g.width, .height = g.height,
                      .error = g.error.empty() ? "it did not load" : g.error});
  std::vector<WindowLayout> windows;
  if (panel_) {
    const PanelModules found = find_panel_modules(*panel_, gauge_folders_);
    // The panel's modules as this bench runs them (it loads them once, at start).
    std::vector<int> bench_index(found.paths.size(), -1);
    std::vector<LoadedModule> as_found(found.paths.size());
    for (std::size_t m = 0; m < found.paths.size(); ++m) {
      for (std::size_t i = 0; i < gauges_.size(); ++i)
        if (gauges_[i].path == found.paths[m]) bench_index[m] = static_cast<int>(i);
      if (bench_index[m] >= 0) {
        as_found[m] = loaded[static_cast<std::size_t>(bench_index[m])];
      } else {
        as_found[m].error = "named after serve started: start serve again to load it";
      }
    }
    windows = lay_out(*panel_, found, as_found);
    for (WindowLayout& w : windows)
      for (PlacedGauge& p : w.gauges)
        if (p.module >= 0) p.module = bench_index[static_cast<std::size_t>(p.module)];
  } else {
    std::vector<std::string> paths;
    for (const BenchGauge& g : gauges_) paths.push_back(g.path);
    windows = default_layout(paths, loaded);
  }
  displays_.set_windows(std::move(windows));
  ++layout_generation_;
}

void Bench::save_layout(const std::vector<GaugeMove>& moves) {
  if (!panel_) throw PanelError("serve was started without a panel.cfg: there is no layout to save");
  // The page knows the file by its name alone; where it lies on the
  // server is not the page's to learn.
  const std::string path = panel_->path, name = std::filesystem::path(path).filename().string();
  try {
    save_gauge_lines(path, moves, name);
    panel_ = read_panel(path);
  } catch (const PanelError& e) {
    throw PanelError(replaced_all(e.what(), path, name));
  }
  relayout();
  update_displays();
}

void Bench::update_displays() {
  displays_.update(
      [this](int m) {
        Displays::Source s;
        if (m < 0 || static_cast<std::size_t>(m) >= gauges_.size()) return s;
        const BenchGauge& g = gauges_[static_cast<std::size_t>(m)];
        if (g.gauge && !g.busy) s.renderer = g.renderer.get();
        s.generation = g.generation;
        s.changes = &g.changes;
        return s;
      },
      cycles_);
}

Bench::~Bench() {
  inbox_->set_wake(nullptr);
  // Each gauge ends on its own worker, side by side.
  for (BenchGauge& g : gauges_) {
    g.renderer.reset();
    if (g.gauge && g.worker) g.worker->run([old = std::shared_ptr<RunningGauge>(std::move(g.gauge))]() mutable { old.reset(); });
  }
  for (BenchGauge& g : gauges_) g.worker.reset();
}

// Puts a loaded gauge in place of the one there; throws RenderError when
// it cannot be drawn (the one there stays).
void Bench::install(BenchGauge& g, Loaded& loaded) {
  auto renderer = std::make_unique<GaugeRenderer>(loaded.gauge->elements(), std::move(loaded.resources), fonts_);
  g.renderer.reset();  // it reads the old gauge's elements
  if (g.gauge) retire(g, std::move(g.gauge));
  g.gauge = std::move(loaded.gauge);
  g.renderer = std::move(renderer);
  g.sources = std::move(loaded.sources);
  g.written = loaded.written;
  g.size = loaded.size;
  g.name = g.gauge->name();
  g.tooltip = g.gauge->tooltip();
  g.width = g.renderer->width();
  g.height = g.renderer->height();
  g.stopped = false;
  g.error.clear();
  ++g.loads;
  g.tracker.reset();
  g.changes.clear();
  g.frame_cycle = cycles_;
  ++g.generation;
  draw(g);
}

// An old gauge ends on the worker: a child may take a while to go.
void Bench::retire(BenchGauge& g, std::unique_ptr<RunningGauge> old) {
  g.worker->run([old = std::shared_ptr<RunningGauge>(std::move(old))]() mutable { old.reset(); });
}

void Bench::stop(BenchGauge& g, const std::string& why) {
  g.stopped = true;
  g.error = without_file_prefix(why, g.path);
}

bool Bench::take_results() {
  if (!inbox_->take()) return false;
  // A gauge loaded again may have another name or size.
  relayout();
  update_displays();
  return true;
}

bool Bench::draw(BenchGauge& g) {
  if (!g.gauge || !g.renderer) return false;
  GaugeChange change = g.tracker.take(*g.renderer, g.gauge->elements());
  if (!pictures_wanted_ && !clip_) {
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
  if (change.none() && !g.frame.empty() && g.picture) return false;
  ++g.generation;
  if (!g.picture || g.frame.empty()) change = GaugeChange{.all = true};
  g.changes.add(g.generation, change);
  return paint(g, std::move(change));
}

// Draws the bench's picture of g again where `change` says, and what that
// changed into its frame and damage.
bool Bench::paint(BenchGauge& g, GaugeChange change) {
  Damage changed;
  try {
    if (change.all || !g.picture || g.frame.empty()) {
      g.picture = g.renderer->render(g.renderer->width(), g.renderer->height(), g.redraw_cache);
      g.frame.take(g.picture.get(), changed);
    } else {
      const auto rects = pixel_rects(change.boxes, 1.0, 1.0, g.renderer->width(), g.renderer->height());
      g.renderer->redraw(g.picture.get(), rects, g.redraw_cache);
      for (const Rect& r : rects) g.frame.take_rect(g.picture.get(), r, changed);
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
  g.frame_cycle = cycles_;
  ++picture_changes_;
  return true;
}

void Bench::guard(BenchGauge& g, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    stop(g, "stopped: out of memory in update cycle " + std::to_string(cycles_));
  } catch (const std::exception& e) {
    stop(g, e.what());
  }
}

void Bench::want_pictures(bool wanted) {
  pictures_wanted_ = wanted;
  if (wanted) refresh_pictures();
}

void Bench::refresh_pictures() {
  for (BenchGauge& g : gauges_)
    if (g.picture_stale && g.gauge && g.renderer) guard(g, [&] { paint(g, GaugeChange{.all = true}); });
}

void Bench::set_rate(double hz) { rate_ = std::clamp(hz, min_update_rate, max_update_rate); }

void Bench::apply_scenario() {
  if (playback_) {
    layers_.scenario = playback_->scenario.values_at(playback_->t);
  } else {
    layers_.scenario.clear();
  }
}

void Bench::cycle() {
  if (playback_ && playback_->playing) {
    Playback& p = *playback_;
    p.t += 1.0 / rate_;
    if (p.t >= p.scenario.duration()) {
      if (p.loop && p.scenario.duration() > 0) {
        p.t = std::fmod(p.t, p.scenario.duration());
      } else {
        p.t = p.scenario.duration();
        p.playing = false;
      }
    }
  }
  apply_scenario();
  const auto values = layers_.all();
  ++cycles_;
  // Every gauge cycles at once in its own process; one that is slow to
  // answer is waited for only so long, then looked at again next time,
  // so that it holds up no other (its own bound stops it in the end).
  // Whatever goes wrong with one gauge stops that gauge only.
  const auto guarded = [this](BenchGauge& g, auto&& step) { guard(g, step); };
  const auto live = [](const BenchGauge& g) { return g.gauge && !g.stopped; };
  for (BenchGauge& g : gauges_) {
    if (!live(g) || g.gauge->cycling()) continue;
    guarded(g, [&] {
      g.gauge->variables().assign(values);
      g.gauge->start_cycle();
    });
  }
  const auto patience = std::chrono::duration<double>(std::min(0.8 / rate_, 0.05));
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(patience);
  bool changed = false;
  std::vector<bool> drawn(gauges_.size(), false);
  for (bool waiting = true; waiting;) {
    waiting = false;
    for (std::size_t i = 0; i < gauges_.size(); ++i) {
      BenchGauge& g = gauges_[i];
      if (!live(g) || !g.gauge->cycling()) continue;
      guarded(g, [&] {
        if (g.gauge->finish_cycle(std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) {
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
    if (!drawn[i] && live(g) && !g.gauge->cycling()) guarded(g, [&] { changed = draw(g) || changed; });
  }
  if (clip_ && changed) add_clip_frame();
  update_displays();
}

void Bench::add_clip_frame() {
  if (clip_->frames() >= clip_frame_limit) return;
  try {
    const SurfacePtr panel = panel_picture();
    clip_->add(panel.get(), static_cast<double>(cycles_ - clip_start_) / clip_rate_);
  } catch (const std::bad_alloc&) {
    clip_.reset();
    clip_error_ = "the clip stopped: out of memory";
  } catch (const std::exception& e) {
    clip_.reset();
    clip_error_ = std::string("the clip stopped: ") + e.what();
  }
}

std::map<uint32_t, double> Bench::refreshed_values() const {
  std::map<uint32_t, double> out;
  for (const BenchGauge& g : gauges_)
    if (g.gauge)
      for (uint32_t t : g.gauge->refreshed_tokens()) out[t] = layers_.value(t);
  return out;
}

bool Bench::settable(uint32_t token) const {
  if (find_variable(token) != nullptr) return true;
  for (const BenchGauge& g : gauges_)
    if (g.gauge && g.gauge->refreshed_tokens().contains(token)) return true;
  return false;
}

void Bench::restart(std::size_t i) {
  BenchGauge& g = gauges_.at(i);
  if (g.stopped || !g.gauge) {
    reload(i);
    return;
  }
  if (g.busy) return;  // the job under way brings it back anyway
  g.busy = true;
  // The gauge is the worker's until it comes back: nothing here cycles or
  // draws it meanwhile (the renderer reads its elements, left as they are).
  auto held = std::make_shared<std::unique_ptr<RunningGauge>>(std::move(g.gauge));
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
      g.gauge = std::move(*held);
      if (!error.empty()) stop(g, error);
      if (g.reload_waiting) start_reload(i);
    });
  });
}

void Bench::reload(std::size_t i) {
  BenchGauge& g = gauges_.at(i);
  if (g.busy) {
    g.reload_waiting = true;
    return;
  }
  start_reload(i);
}

void Bench::start_reload(std::size_t i) {
  BenchGauge& g = gauges_[i];
  g.busy = true;
  g.reload_waiting = false;
  auto inbox = inbox_;
  g.worker->run([this, i, path = g.path, inbox] {
    auto loaded = load(path);
    inbox->put([this, i, loaded] {
      BenchGauge& g = gauges_[i];
      g.busy = false;
      if (loaded->gauge) {
        try {
          install(g, *loaded);
        } catch (const std::exception& e) {
          g.error = without_file_prefix(e.what(), g.path);
          if (loaded->gauge) retire(g, std::move(loaded->gauge));
        }
      } else {
        g.error = loaded->error;
        // Try again at the next change, not at every look.
        g.written = loaded->written;
        g.size = loaded->size;
      }
      if (g.reload_waiting) start_reload(i);
    });
  });
}

std::vector<std::size_t> Bench::reload_changed() {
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

std::vector<std::string> Bench::scenario_names() const {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that errs halfway gives the names read so far.
  for (fs::directory_iterator it(scenario_dir_, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".toml") names.push_back(it->path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Bench::load_scenario_named(const std::string& name) {
  const auto names = scenario_names();
  if (std::find(names.begin(), names.end(), name) == names.end())
    throw ScenarioError("no shipped scenario is called '" + name + "'");
  Playback p{.name = name, .scenario = load_scenario((fs::path(scenario_dir_) / (name + ".toml")).string())};
  playback_ = std::move(p);
  apply_scenario();
}

void Bench::load_scenario_text(const std::string& text, const std::string& name) {
  Playback p{.name = name, .scenario = parse_scenario(text, name)};
  playback_ = std::move(p);
  apply_scenario();
}

void Bench::load_scenario_file(const std::string& path) {
  Playback p{.name = fs::path(path).stem().string(), .scenario = load_scenario(path)};
  playback_ = std::move(p);
  apply_scenario();
}

void Bench::drop_scenario() {
  playback_.reset();
  apply_scenario();
}

void Bench::seek(double t) {
  if (!playback_ || !std::isfinite(t)) return;
  playback_->t = std::clamp(t, 0.0, playback_->scenario.duration());
  apply_scenario();
}

std::string Bench::save_scenario() const {
  Scenario s;
  s.title = "Saved from the live bench";
  s.description = playback_ ? "From " + playback_->name + " at t = " + std::to_string(playback_->t) + " s" : "";
  s.variables = refreshed_values();
  return write_scenario(s);
}

int Bench::element_at(std::size_t i, int x, int y) {
  BenchGauge& g = gauges_.at(i);
  if (!g.gauge || !g.renderer) return -1;
  for (std::size_t e = g.gauge->elements().size(); e-- > 0;)
    if (g.renderer->covers(e, x, y)) return static_cast<int>(e);
  return -1;
}

SurfacePtr Bench::panel_picture() {
  refresh_pictures();
  std::vector<SurfacePtr> pictures;
  std::vector<Tile> tiles;
  for (const BenchGauge& g : gauges_) pictures.push_back(g.frame.surface());
  for (std::size_t i = 0; i < gauges_.size(); ++i) tiles.push_back({pictures[i].get(), gauges_[i].name});
  return compose_grid(tiles, static_cast<int>(tiles.size()), 1.0, panel_ground, fonts_);
}

const std::string& Bench::panel_png() {
  if (panel_png_of_ != picture_changes_) {
    const SurfacePtr panel = panel_picture();
    std::string png;
    cairo_surface_write_to_png_stream(panel.get(), append_png, &png);
    panel_png_ = std::move(png);
    panel_png_of_ = picture_changes_;
  }
  return panel_png_;
}

void Bench::start_recording() {
  auto clip = std::make_unique<WebPAnimation>();
  const SurfacePtr panel = panel_picture();
  clip->add(panel.get(), 0.0);
  clip_ = std::move(clip);
  clip_start_ = cycles_;
  clip_rate_ = rate_;
  clip_error_.clear();
}

std::string Bench::stop_recording() {
  if (!clip_) return {};
  auto clip = std::move(clip_);
  // The last frame shows for one cycle.
  return clip->finish(static_cast<double>(cycles_ - clip_start_ + 1) / clip_rate_);
}

}  // namespace panel_host
