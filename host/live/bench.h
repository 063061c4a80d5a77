// The live bench: the gauges a user serves, each running in a child
// process of its own, the variables they read, the clock of update cycles,
// a scenario's timeline, and the pictures the page shows. The server turns
// page messages into calls here and sends out what changed; nothing here
// knows about the network.
//
// Everything slow that a child brings (loading, probing, restarting,
// ending it) goes on beside the bench's thread on a worker of that gauge's
// own; the result comes back through the inbox, which the owner empties
// with take_results() when the inbox's wake says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "animation.h"
#include "displays.h"
#include "fonts.h"
#include "frame.h"
#include "panel_rewrite.h"
#include "panel_layout.h"
#include "render.h"
#include "running_gauge.h"
#include "scenario.h"
#include "update_rate.h"
#include "worker.h"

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

enum class GaugeStatus { starting, running, stopped };
const char* status_name(GaugeStatus status);

struct BenchGauge {
  std::string path;
  std::string file;  // its name, for the page
  // Null while its worker has it (being restarted) or before its first load.
  std::unique_ptr<RunningGauge> gauge;
  std::unique_ptr<GaugeRenderer> renderer;
  bool stopped = false;
  std::string error;  // why it stopped, or why its last reload failed
  int loads = 0;
  // The name, tooltip and size the page was told, kept while the gauge is away.
  std::string name, tooltip;
  int width = 0, height = 0;
  // The file as last loaded, to notice a rebuild.
  std::filesystem::file_time_type written{};
  std::uintmax_t size = 0;
  // Which tokens move each element (found by probing a copy of the gauge).
  std::vector<std::set<uint32_t>> sources;
  // The last picture, the cycle it shows, and what changed in it since
  // the pages were last sent it.
  Frame frame;
  uint64_t frame_cycle = 0;
  Damage damage;
  // Which elements changed since the last draw, and the picture drawn
  // again only where they lie.
  ElementTracker tracker;
  SurfacePtr picture;
  RedrawCache redraw_cache;
  bool picture_stale = false;  // its elements changed while nobody showed it
  uint64_t generation = 0;  // counts changes of the elements: displays draw again after one
  ChangeLog changes;        // what each of the last generations changed
  // Loading, restarting or ending it: one job at a time, and reloads asked
  // for meanwhile merge into one that follows.
  std::unique_ptr<Worker> worker;
  bool busy = false;
  bool reload_waiting = false;

  GaugeStatus status() const;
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
  // The modules an aircraft's panel.cfg names, found in its folder and
  // then in `gauge_folders`. A module that cannot load stays as a stopped
  // gauge, and the places that show it say why.
  Bench(PanelConfig panel, std::vector<std::string> gauge_folders, std::string scenario_dir);
  ~Bench();

  // The windows the display pages show: the panel's, or without one the
  // gauges side by side and one window each.
  Displays& displays() { return displays_; }
  const Displays& displays() const { return displays_; }
  const std::optional<PanelConfig>& panel() const { return panel_; }
  // Counts new layouts, so that pages hear of them.
  uint64_t layout_generation() const { return layout_generation_; }
  // Writes moved gauge lines into the panel.cfg (its old text kept as
  // panel.cfg.bak) and lays the panel out again from the file. Throws
  // PanelError.
  void save_layout(const std::vector<GaugeMove>& moves);
  // Draws what changed into the display pages' pictures.
  void update_displays();

  // Where workers hand their results; set its wake before serving.
  Inbox& inbox() { return *inbox_; }
  // Takes what the workers finished; true when any gauge changed.
  bool take_results();

  // One update cycle of every running gauge, then their pictures: what
  // changed is added to each one's damage. The timeline advances first.
  // A failure stops only what failed (a gauge, the clip): nothing throws.
  void cycle();
  uint64_t cycles() const { return cycles_; }
  double rate() const { return rate_; }
  void set_rate(double hz);  // clamped to the bounds
  bool running() const { return running_; }
  void set_running(bool on) { running_ = on; }

  VariableLayers& variables() { return layers_; }
  const VariableLayers& variables() const { return layers_; }
  // Every token some gauge refreshed, with the value it reads now.
  std::map<uint32_t, double> refreshed_values() const;
  // A token the page may hold: one in the catalogue or one a gauge refreshes.
  bool settable(uint32_t token) const;

  std::vector<BenchGauge>& gauges() { return gauges_; }
  const std::vector<BenchGauge>& gauges() const { return gauges_; }
  // Pre-kill, then pre-initialize, on the gauge's worker (a stopped gauge
  // is reloaded instead).
  void restart(std::size_t gauge);
  // Loads the module afresh on the gauge's worker; the running one goes on
  // until the new one is ready, and stays (with the error said) if it
  // fails.
  void reload(std::size_t gauge);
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
  const std::optional<Playback>& playback() const { return playback_; }
  void seek(double t);

  // A scenario file that draws the current picture again.
  std::string save_scenario() const;

  // The topmost element drawn at a gauge's pixel, or -1.
  int element_at(std::size_t gauge, int x, int y);

  // Whether anyone shows the bench's own gauge pictures (a page): while
  // nobody does, a change only marks a picture stale (the displays still
  // hear what changed), and it is drawn again when next wanted. On at first.
  void want_pictures(bool wanted);
  bool pictures_wanted() const { return pictures_wanted_; }

  // The panel now: the gauges' last pictures side by side, each named
  // under it. The PNG is made at most once per update cycle.
  SurfacePtr panel_picture();
  const std::string& panel_png();

  // Recording the panel as an animated WebP, frame by frame as drawn; its
  // clock counts update cycles at the rate it started with.
  bool recording() const { return clip_ != nullptr; }
  void start_recording();
  std::string stop_recording();  // the WebP file's bytes; throws RenderError
  // Why the last clip stopped by itself, or empty.
  const std::string& recording_error() const { return clip_error_; }

 private:
  struct Loaded;
  static std::shared_ptr<Loaded> load(const std::string& path);
  void install(BenchGauge& g, Loaded& loaded);
  void start_reload(std::size_t i);
  void retire(BenchGauge& g, std::unique_ptr<RunningGauge> old);
  void stop(BenchGauge& g, const std::string& why);
  bool draw(BenchGauge& g);  // true when the picture changed
  bool paint(BenchGauge& g, GaugeChange change);
  void refresh_pictures();
  // Runs a step of g's: whatever goes wrong in it stops g only.
  void guard(BenchGauge& g, const std::function<void()>& step);
  void apply_scenario();
  void add_clip_frame();
  void load_all(const std::vector<std::string>& modules, bool tolerant);
  void relayout();

  std::vector<BenchGauge> gauges_;
  std::string scenario_dir_;
  FontBook fonts_;
  VariableLayers layers_;
  std::optional<Playback> playback_;
  uint64_t cycles_ = 0;
  double rate_ = default_update_rate;
  bool running_ = true;
  std::unique_ptr<WebPAnimation> clip_;
  uint64_t clip_start_ = 0;
  double clip_rate_ = 0;
  std::string clip_error_;
  // Counts changes to any gauge's picture: the PNG is made again only after one.
  uint64_t picture_changes_ = 0;
  bool pictures_wanted_ = true;
  std::string panel_png_;
  std::optional<uint64_t> panel_png_of_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::optional<PanelConfig> panel_;
  std::vector<std::string> gauge_folders_;
  Displays displays_{fonts_};
  uint64_t layout_generation_ = 0;
};

}  // namespace panel_host
