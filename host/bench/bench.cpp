/*
 * Implements the bench by wiring together its gauges, scenario player, variable layers, displays
 * and clip recorder. Both constructors load the modules and then call relayout, which maps the
 * panel's modules onto the bench's gauge indexes before handing the windows to the displays. Each
 * cycle advances the scenario clock by one period, refreshes the scenario layer, merges all layers
 * and runs the gauges. It then adds a clip frame if anything changed and updates the displays.
 * take_news compares gauge summaries and the layout generation against what was last told, so the
 * server sends only changes.
 */
#include "bench.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "catalogue.h"
#include "page_messages.h"
#include "text.h"

namespace panel_host {

namespace fs = std::filesystem;

// The first layer holding the token wins, in the order held, feed, scenario. For example, held 3
// and scenario 5 gives 3, and a token in no layer gives 0.
double VariableLayers::value(uint32_t token) const {
  for (const auto* layer : {&held, &feed, &scenario}) {
    const auto it = layer->find(token);
    if (it != layer->end()) return it->second;
  }
  return 0.0;
}

// Each later layer overwrites an earlier one, which keeps value's precedence. A token that no
// layer holds is left out rather than set to 0.
std::map<uint32_t, double> VariableLayers::all() const {
  std::map<uint32_t, double> out = scenario;
  for (const auto& [t, v] : feed) out[t] = v;
  for (const auto& [t, v] : held) out[t] = v;
  return out;
}

Bench::Bench(const std::vector<std::string>& modules, std::string scenario_dir) : player_(std::move(scenario_dir)) {
  gauges_.load_all(modules, false);
  relayout();
}

Bench::Bench(PanelConfig panel, std::vector<std::string> gauge_folders, std::string scenario_dir)
    : player_(std::move(scenario_dir)), gauge_folders_(std::move(gauge_folders)) {
  // The search runs before `panel` is moved into panel_config_.
  const PanelModules found = find_panel_modules(panel, gauge_folders_);
  panel_config_ = std::move(panel);
  gauges_.load_all(found.paths, true);
  relayout();
}

Bench::~Bench() = default;

// Places the windows' gauges anew: after a load (a gauge's name or size
// may have changed) or a new panel.cfg.
void Bench::relayout() {
  // Kept parallel to gauges() by index. A gauge without a renderer counts as not loaded, and an
  // empty error gets a generic reason.
  std::vector<LoadedModule> loaded;
  for (const BenchGauge& g : gauges())
    loaded.push_back({.ok = g.loaded.renderer != nullptr, .name = g.name, .width = g.width, .height = g.height,
                      .error = g.error.empty() ? "it did not load" : g.error});
  std::vector<WindowLayout> windows;
  if (panel_config_) {
    const PanelModules found = find_panel_modules(*panel_config_, gauge_folders_, Naming::panel_only);
    // The panel's modules as this bench runs them (it loads them once, at start).
    std::vector<int> bench_index(found.paths.size(), -1);
    std::vector<LoadedModule> as_found(found.paths.size());
    for (std::size_t m = 0; m < found.paths.size(); ++m) {
      for (std::size_t i = 0; i < gauges().size(); ++i)
        if (gauges()[i].path == found.paths[m]) bench_index[m] = static_cast<int>(i);
      if (bench_index[m] >= 0) {
        as_found[m] = loaded[static_cast<std::size_t>(bench_index[m])];
      } else {
        as_found[m].error = "named after serve started: start serve again to load it";
      }
    }
    windows = lay_out(*panel_config_, found, as_found);
    // lay_out numbers modules by their position in `found`, so each is renumbered to its gauge
    // index. A negative module is left as is.
    for (WindowLayout& w : windows)
      for (PlacedGauge& p : w.gauges)
        if (p.module >= 0) p.module = bench_index[static_cast<std::size_t>(p.module)];
  } else {
    std::vector<std::string> paths;
    for (const BenchGauge& g : gauges()) paths.push_back(g.path);
    windows = default_layout(paths, loaded);
  }
  displays_.lay_out(std::move(windows));
}

void Bench::save_layout(const std::vector<GaugeMove>& moves) {
  if (!panel_config_) throw PanelError("serve was started without a panel.cfg: there is no layout to save");
  // The page knows the file by its name alone; where it lies on the
  // server is not the page's to learn.
  const std::string path = panel_config_->path, name = std::filesystem::path(path).filename().string();
  try {
    save_gauge_lines(path, moves, name);
    // Reads the file again, so the new layout comes from what was actually written.
    panel_config_ = read_panel(path);
  } catch (const PanelError& e) {
    throw PanelError(replaced_all(e.what(), path, name));
  }
  relayout();
  update_displays();
}

BenchNews Bench::take_news() {
  BenchNews news{.parts = outbox_.take_parts()};
  // A gauge that stopped, is loading, or whose variables became known
  // after a (re)load, changes what the page shows about it.
  news.layout = told_layout_ != displays_.layout_generation();
  told_layout_ = displays_.layout_generation();
  // A size change or a new layout forces news. Otherwise the loop stops at the first summary that
  // differs.
  news.gauges = told_.size() != gauges().size() || news.layout;
  for (std::size_t i = 0; i < gauges().size() && !news.gauges; ++i) news.gauges = told_[i] != gauges()[i].summary();
  if (news.gauges) {
    // told_ is rewritten only when there is news, so an unchanged summary never triggers a resend.
    told_.resize(gauges().size());
    for (std::size_t i = 0; i < gauges().size(); ++i) told_[i] = gauges()[i].summary();
  }
  return news;
}

std::string Bench::gauge_frame(std::size_t i, const Damage& parts) const {
  const BenchGauge& g = gauges().at(i);
  // The gauge index is narrowed to 8 bits and the drawn cycle to 32 bits for the message.
  return gauge_frame_message(g.held, static_cast<uint8_t>(i), static_cast<uint32_t>(g.drawn_cycle), parts);
}

Damage Bench::gauge_whole(std::size_t i) const {
  const HeldPicture& held = gauges().at(i).held;
  Damage all;
  // Before the first picture the damage stays empty.
  if (!held.empty()) all.add_all(held.width(), held.height());
  return all;
}

bool Bench::take_results() {
  if (!gauges_.take_results()) return false;
  // A gauge loaded again may have another name or size.
  relayout();
  update_displays();
  return true;
}

void Bench::want_pictures(bool wanted) {
  pictures_wanted_ = wanted;
  if (wanted) gauges_.refresh_pictures();
}

void Bench::set_rate(double hz) { rate_ = std::clamp(hz, min_update_rate, max_update_rate); }

void Bench::apply_scenario() { layers_.scenario = player_.values(); }

void Bench::cycle() {
  // Advances by one period, so at 20 Hz the clock moves 0.05 s.
  player_.advance(1.0 / rate_);
  apply_scenario();
  const auto values = layers_.all();
  ++cycles_;
  const bool changed = gauges_.cycle(values, cycles_, rate_);
  // The lambda builds the panel picture only when a frame is actually added.
  if (clip_.recording() && changed) clip_.add([this] { return panel_picture(); }, cycles_);
  update_displays();
}

std::map<uint32_t, double> Bench::refreshed_values() const {
  std::map<uint32_t, double> out;
  // Each refreshed token is read through the layers, so one that no layer sets reads 0.
  for (uint32_t t : gauges_.refreshed_tokens()) out[t] = layers_.value(t);
  return out;
}

bool Bench::settable(uint32_t token) const { return find_variable(token) != nullptr || gauges_.refreshes(token); }

void Bench::load_scenario_named(const std::string& name) {
  player_.load_named(name);
  apply_scenario();
}

void Bench::load_scenario_text(const std::string& text, const std::string& name) {
  player_.load_text(text, name);
  apply_scenario();
}

void Bench::load_scenario_file(const std::string& path) {
  player_.load_file(path);
  apply_scenario();
}

void Bench::drop_scenario() {
  player_.drop();
  apply_scenario();
}

void Bench::seek(double t) {
  // The scenario layer is reapplied only when the player reports that the seek took effect.
  if (player_.seek(t)) apply_scenario();
}

std::string Bench::save_scenario() const {
  const auto& playback = player_.playback();
  Scenario s;
  s.title = "Saved from the live bench";
  // The description stays empty when nothing is playing.
  s.description = playback ? "From " + playback->name + " at t = " + std::to_string(playback->t) + " s" : "";
  s.variables = refreshed_values();
  return write_scenario(s);
}

void Bench::start_recording() {
  // The panel as it is now becomes the clip's first picture.
  const SurfacePtr panel = panel_picture();
  clip_.start(panel.get(), cycles_, rate_);
}

std::string Bench::stop_recording() { return clip_.stop(cycles_); }

}  // namespace panel_host
