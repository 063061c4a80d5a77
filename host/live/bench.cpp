#include "bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "catalogue.h"
#include "open_gauge.h"
#include "render_command.h"
#include "render_compose.h"
#include "resources.h"

namespace panel_host {

namespace fs = std::filesystem;

namespace {

// A clip longer than this many frames stops taking more.
constexpr int clip_frame_limit = 3600;

// The state of every element as the page would see it drawn.
std::string signature_of(const RunningGauge& g) {
  std::string sig;
  for (const ElementState& s : g.elements()) {
    const uint32_t flags = s.record->image_flags;
    sig.append(reinterpret_cast<const char*>(&flags), sizeof flags);
    for (double v : {s.value, s.value_x, s.value_y}) sig.append(reinterpret_cast<const char*>(&v), sizeof v);
    if (s.text != nullptr) sig.append(s.text, strnlen(s.text, host::text_buffer_capacity) + 1);
  }
  return sig;
}

std::string without_prefix(const std::string& message, const std::string& path) {
  const std::string prefix = path + ": ";
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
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

std::vector<std::string> default_bench_modules() { return default_panel_modules(); }

Bench::Bench(const std::vector<std::string>& modules, std::string scenario_dir)
    : scenario_dir_(std::move(scenario_dir)) {
  gauges_.resize(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    gauges_[i].path = modules[i];
    gauges_[i].file = fs::path(modules[i]).filename().string();
    try {
      open(gauges_[i]);
    } catch (const RenderError& e) {
      throw LoadError(modules[i] + ": " + e.what());
    } catch (const FormatError& e) {
      throw LoadError(modules[i] + ": " + e.what());
    }
  }
}

Bench::~Bench() = default;

void Bench::open(BenchGauge& g) {
  std::error_code ec;
  g.written = fs::last_write_time(g.path, ec);
  g.size = fs::file_size(g.path, ec);
  auto gauge = open_gauge(g.path, Placement::child);
  auto renderer = std::make_unique<GaugeRenderer>(gauge->elements(), resources_of_module_file(g.path), fonts_);
  g.renderer.reset();  // it reads the old gauge's elements
  g.gauge = std::move(gauge);
  g.renderer = std::move(renderer);
  g.stopped = false;
  g.error.clear();
  ++g.loads;
  g.signature.clear();
  probe(g);
  draw(g);
}

void Bench::probe(BenchGauge& g) {
  g.feeds.assign(g.gauge->elements().size(), {});
  // Sources the records name themselves.
  for (std::size_t i = 0; i < g.gauge->elements().size(); ++i) {
    const ElementState& s = g.gauge->elements()[i];
    const auto* e = s.record;
    std::vector<uint32_t> tokens;
    switch (e->kind) {
      case host::ElementKind::needle: tokens = {reinterpret_cast<const host::NeedleElement*>(e)->source.token}; break;
      case host::ElementKind::icon: tokens = {reinterpret_cast<const host::IconElement*>(e)->source.token}; break;
      case host::ElementKind::slider: tokens = {reinterpret_cast<const host::SliderElement*>(e)->source_x.token}; break;
      case host::ElementKind::moving_image:
        tokens = {reinterpret_cast<const host::MovingImageElement*>(e)->source_x.token};
        break;
      case host::ElementKind::string: {
        const auto* t = reinterpret_cast<const host::StringElement*>(e);
        tokens = {t->sources[0].token, t->sources[1].token, t->sources[2].token};
        break;
      }
      case host::ElementKind::static_image: break;
    }
    for (uint32_t t : tokens)
      if (t != 0) g.feeds[i].insert(t);
  }
  // The callbacks read the gauge's variable table, which no record names:
  // a copy of the gauge in a child of its own tells by moving one variable
  // at a time and watching which elements change.
  try {
    auto copy = open_gauge(g.path, Placement::child);
    std::map<uint32_t, double> base;
    for (const Variable& v : catalogue()) base[v.token] = probe_base(v.token);
    copy->variables().assign(base);
    copy->run(2);  // past the first draw
    for (uint32_t t : copy->refreshed_tokens())
      if (!base.contains(t)) base[t] = probe_base(t);
    copy->variables().assign(base);
    copy->cycle();
    std::vector<std::string> before;
    for (const ElementState& s : copy->elements()) {
      std::string one;
      one.append(reinterpret_cast<const char*>(&s.record->image_flags), 4);
      for (double v : {s.value, s.value_x, s.value_y}) one.append(reinterpret_cast<const char*>(&v), 8);
      if (s.text != nullptr) one.append(s.text);
      before.push_back(one);
    }
    for (uint32_t t : copy->refreshed_tokens()) {
      auto moved = base;
      moved[t] = probe_moved(t);
      copy->variables().assign(moved);
      copy->cycle();
      const auto& elements = copy->elements();
      for (std::size_t i = 0; i < elements.size() && i < g.feeds.size(); ++i) {
        const ElementState& s = elements[i];
        std::string one;
        one.append(reinterpret_cast<const char*>(&s.record->image_flags), 4);
        for (double v : {s.value, s.value_x, s.value_y}) one.append(reinterpret_cast<const char*>(&v), 8);
        if (s.text != nullptr) one.append(s.text);
        if (one != before[i]) g.feeds[i].insert(t);
      }
    }
  } catch (const LoadError&) {
    // A gauge that cannot be probed still runs; its inspector names less.
  }
}

bool Bench::draw(BenchGauge& g) {
  std::string sig = signature_of(*g.gauge);
  if (sig == g.signature && !g.frame.empty()) return false;
  g.signature = std::move(sig);
  const SurfacePtr picture = g.renderer->render(1.0);
  Damage changed;
  g.frame.take(picture.get(), changed);
  if (changed.empty()) return false;
  g.damage.add(changed);
  g.frame_cycle = cycles_;
  return true;
}

void Bench::set_rate(double hz) { rate_ = std::clamp(hz, 1.0, 120.0); }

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
  const auto stop = [this](BenchGauge& g, const GaugeStopped& e) {
    g.stopped = true;
    g.error = without_prefix(e.what(), g.path);
  };
  for (BenchGauge& g : gauges_) {
    if (g.stopped || g.gauge->cycling()) continue;
    g.gauge->variables().assign(values);
    try {
      g.gauge->start_cycle();
    } catch (const GaugeStopped& e) {
      stop(g, e);
    }
  }
  const auto patience = std::chrono::duration<double>(std::min(0.8 / rate_, 0.05));
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(patience);
  bool changed = false;
  std::vector<bool> drawn(gauges_.size(), false);
  for (bool waiting = true; waiting;) {
    waiting = false;
    for (std::size_t i = 0; i < gauges_.size(); ++i) {
      BenchGauge& g = gauges_[i];
      if (g.stopped || !g.gauge->cycling()) continue;
      try {
        if (g.gauge->finish_cycle(std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) {
          changed = draw(g) || changed;
          drawn[i] = true;
        } else {
          waiting = true;
        }
      } catch (const GaugeStopped& e) {
        stop(g, e);
      }
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    // Those that finished at once (loaded here) have not been drawn yet.
    BenchGauge& g = gauges_[i];
    if (!drawn[i] && !g.stopped && !g.gauge->cycling()) changed = draw(g) || changed;
  }
  if (clip_ && changed && clip_->frames() < clip_frame_limit) {
    const SurfacePtr panel = panel_picture();
    clip_->add(panel.get(), static_cast<double>(cycles_ - clip_start_) / rate_);
  }
}

std::map<uint32_t, double> Bench::refreshed_values() const {
  std::map<uint32_t, double> out;
  for (const BenchGauge& g : gauges_)
    for (uint32_t t : g.gauge->refreshed_tokens()) out[t] = layers_.value(t);
  return out;
}

void Bench::restart(std::size_t i) {
  BenchGauge& g = gauges_.at(i);
  if (g.stopped) {
    reload(i);
    return;
  }
  try {
    g.gauge->destroy();
    g.gauge->create();
  } catch (const GaugeStopped& e) {
    g.stopped = true;
    g.error = without_prefix(e.what(), g.path);
  }
}

bool Bench::reload(std::size_t i) {
  BenchGauge& g = gauges_.at(i);
  BenchGauge fresh;
  fresh.path = g.path;
  fresh.file = g.file;
  fresh.loads = g.loads;
  try {
    open(fresh);
  } catch (const LoadError& e) {
    g.error = without_prefix(e.what(), g.path);
  } catch (const RenderError& e) {
    g.error = e.what();
  } catch (const FormatError& e) {
    g.error = without_prefix(e.what(), g.path);
  }
  if (!fresh.gauge) {
    // Try again at the next change, not at every look.
    std::error_code ec;
    g.written = fs::last_write_time(g.path, ec);
    g.size = fs::file_size(g.path, ec);
    return false;
  }
  fresh.frame_cycle = cycles_;
  g = std::move(fresh);
  return true;
}

std::vector<std::size_t> Bench::reload_changed() {
  std::vector<std::size_t> tried;
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    std::error_code ec;
    const auto written = fs::last_write_time(gauges_[i].path, ec);
    if (ec) continue;  // gone for a moment, as a build replaces it
    const auto size = fs::file_size(gauges_[i].path, ec);
    if (ec || (written == gauges_[i].written && size == gauges_[i].size)) continue;
    tried.push_back(i);
    reload(i);
  }
  return tried;
}

std::vector<std::string> Bench::scenario_names() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scenario_dir_, ec))
    if (entry.path().extension() == ".toml") names.push_back(entry.path().stem().string());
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
  for (std::size_t e = g.gauge->elements().size(); e-- > 0;)
    if (g.renderer->covers(e, x, y)) return static_cast<int>(e);
  return -1;
}

SurfacePtr Bench::panel_picture() {
  std::vector<SurfacePtr> pictures;
  std::vector<Tile> tiles;
  for (BenchGauge& g : gauges_) pictures.push_back(g.renderer->render(1.0));
  for (std::size_t i = 0; i < gauges_.size(); ++i) tiles.push_back({pictures[i].get(), gauges_[i].gauge->name()});
  return compose_grid(tiles, static_cast<int>(tiles.size()), 1.0, panel_ground, fonts_);
}

std::string Bench::panel_png() {
  const SurfacePtr panel = panel_picture();
  std::string png;
  cairo_surface_write_to_png_stream(panel.get(), append_png, &png);
  return png;
}

void Bench::start_recording() {
  clip_ = std::make_unique<WebPAnimation>();
  clip_start_ = cycles_;
  const SurfacePtr panel = panel_picture();
  clip_->add(panel.get(), 0.0);
}

std::string Bench::stop_recording() {
  if (!clip_) return {};
  auto clip = std::move(clip_);
  // The last frame shows for one cycle.
  return clip->finish(static_cast<double>(cycles_ - clip_start_ + 1) / rate_);
}

}  // namespace panel_host
