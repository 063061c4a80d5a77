// The live bench: the gauges a user serves, each running in a child
// process of its own, the variables they read, the clock of update cycles,
// a scenario's timeline, and the pictures the page shows. The server turns
// page messages into calls here and sends out what changed; nothing here
// knows about the network.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "animation.h"
#include "fonts.h"
#include "frame.h"
#include "render.h"
#include "running_gauge.h"
#include "scenario.h"

namespace panel_host {

// Values a variable reads, highest layer first: what the page holds by
// hand, then the feed, then the scenario at its time, then 0.
struct VariableLayers {
  std::map<uint32_t, double> held;
  std::map<uint32_t, double> feed;
  std::map<uint32_t, double> scenario;

  double value(uint32_t token) const;
  std::map<uint32_t, double> all() const;  // every token any layer gives
};

struct BenchGauge {
  std::string path;
  std::string file;  // its name, for the page
  std::unique_ptr<RunningGauge> gauge;
  std::unique_ptr<GaugeRenderer> renderer;
  bool stopped = false;
  std::string error;  // why it stopped, or why its last reload failed
  int loads = 0;
  // The file as last loaded, to notice a rebuild.
  std::filesystem::file_time_type written{};
  std::uintmax_t size = 0;
  // Which tokens move each element (found by probing a copy of the gauge).
  std::vector<std::set<uint32_t>> feeds;
  // The last picture, the cycle it shows, and what changed in it since
  // the pages were last sent it.
  Frame frame;
  uint64_t frame_cycle = 0;
  Damage damage;
  std::string signature;  // of the element states the frame was drawn from
};

struct Playback {
  std::string name;
  Scenario scenario;
  double t = 0;
  bool playing = false;
  bool loop = false;
};

class Bench {
 public:
  // Loads every module (each in a child); a module that cannot load is
  // refused with LoadError, as the other commands do.
  Bench(const std::vector<std::string>& modules, std::string scenario_dir);
  ~Bench();

  // One update cycle of every running gauge, then their pictures: what
  // changed is added to each one's damage. The timeline advances first.
  void cycle();
  uint64_t cycles() const { return cycles_; }
  double rate() const { return rate_; }
  void set_rate(double hz);  // 1..120
  bool running() const { return running_; }
  void set_running(bool on) { running_ = on; }

  VariableLayers& variables() { return layers_; }
  // Every token some gauge refreshed, with the value it reads now.
  std::map<uint32_t, double> refreshed_values() const;

  std::vector<BenchGauge>& gauges() { return gauges_; }
  void restart(std::size_t gauge);
  // Loads the module afresh; on failure keeps the running one (or the
  // stopped one) and says why in its error. True when it loaded.
  bool reload(std::size_t gauge);
  // Reloads every module whose file changed on disk since it was loaded.
  // Returns the gauges it tried.
  std::vector<std::size_t> reload_changed();

  // Scenarios: the shipped ones by name (never a path), or a text.
  std::vector<std::string> scenario_names() const;
  void load_scenario_named(const std::string& name);  // throws ScenarioError
  void load_scenario_text(const std::string& text, const std::string& name);
  void load_scenario_file(const std::string& path);
  void drop_scenario();
  std::optional<Playback>& playback() { return playback_; }
  void seek(double t);

  // A scenario file that draws the current picture again.
  std::string save_scenario() const;

  // The topmost element drawn at a gauge's pixel, or -1.
  int element_at(std::size_t gauge, int x, int y);

  // The panel now: the gauges side by side, each named under it.
  SurfacePtr panel_picture();
  std::string panel_png();

  // Recording the panel as an animated WebP, frame by frame as drawn.
  bool recording() const { return clip_ != nullptr; }
  void start_recording();
  std::string stop_recording();  // the WebP file's bytes

 private:
  void open(BenchGauge& g);
  void probe(BenchGauge& g);
  bool draw(BenchGauge& g);  // true when the picture changed
  void apply_scenario();

  std::vector<BenchGauge> gauges_;
  std::string scenario_dir_;
  FontBook fonts_;
  VariableLayers layers_;
  std::optional<Playback> playback_;
  uint64_t cycles_ = 0;
  double rate_ = 18;
  bool running_ = true;
  std::unique_ptr<WebPAnimation> clip_;
  uint64_t clip_start_ = 0;
};

// The module files panel-host serves when none is named.
std::vector<std::string> default_bench_modules();

}  // namespace panel_host
