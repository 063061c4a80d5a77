// The live bench: the gauges a user serves, each running in a child
// process of its own, the variables they read, the clock of update cycles,
// a scenario's timeline, and the pictures the page shows. The server turns
// page messages into calls here and sends out what the bench hands it
// (outbox.h); this layer cannot include the server's headers.
//
// Each concern is a part of its own (the gauges, the scenario player, the
// clip, the panel picture); the bench wires them together and runs the
// cycle through them.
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

#include "bench_displays.h"
#include "bench_gauges.h"
#include "clip_recorder.h"
#include "outbox.h"
#include "fonts.h"
#include "panel_picture.h"
#include "panel_rewrite.h"
#include "panel_layout.h"
#include "scenario_player.h"
#include "update_rate.h"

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

  // The windows the display pages show (the panel's, or without one the
  // gauges side by side and one window each), their views and the jobs
  // that compose them.
  BenchDisplays& displays() { return displays_; }
  const BenchDisplays& displays() const { return displays_; }
  const std::optional<PanelConfig>& panel() const { return panel_config_; }
  // Writes moved gauge lines into the panel.cfg (its old text kept as
  // panel.cfg.bak) and lays the panel out again from the file. Throws
  // PanelError.
  void save_layout(const std::vector<GaugeMove>& moves);
  // Draws what changed into the display pages' pictures, on the displays'
  // own thread: at once, or when the job under way is done.
  void update_displays() { displays_.update(); }

  // What changed since the server last took it: each gauge's changed
  // parts, and whether the pages are to hear of the gauges or windows.
  BenchNews take_news();

  // Where workers hand their results; set its wake before serving.
  Inbox& inbox() { return gauges_.inbox(); }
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

  std::vector<BenchGauge>& gauges() { return gauges_.all(); }
  const std::vector<BenchGauge>& gauges() const { return gauges_.all(); }
  std::size_t gauge_count() const { return gauges_.all().size(); }
  GaugeFacts gauge_facts(std::size_t gauge) const { return gauges_.all().at(gauge).facts(); }
  // A frame of `parts` of a gauge's newest picture, and all the parts of it
  // (none before its first picture).
  std::string gauge_frame(std::size_t gauge, const Damage& parts) const;
  Damage gauge_whole(std::size_t gauge) const;
  // Pre-kill, then pre-initialize, on the gauge's worker (a stopped gauge
  // is reloaded instead).
  void restart(std::size_t gauge) { gauges_.restart(gauge); }
  // Loads the module afresh on the gauge's worker; the running one goes on
  // until the new one is ready, and stays (with the error said) if it
  // fails.
  void reload(std::size_t gauge) { gauges_.reload(gauge); }
  // Reloads every module whose file changed on disk since it was loaded.
  // Returns the gauges it tried.
  std::vector<std::size_t> reload_changed() { return gauges_.reload_changed(); }

  // Scenarios: the shipped ones by name (never a path), or a text.
  std::vector<std::string> scenario_names() const { return player_.names(); }
  void load_scenario_named(const std::string& name);  // throws ScenarioError
  void load_scenario_text(const std::string& text, const std::string& name);
  void load_scenario_file(const std::string& path);
  void drop_scenario();
  std::optional<Playback>& playback() { return player_.playback(); }
  const std::optional<Playback>& playback() const { return player_.playback(); }
  void seek(double t);

  // A scenario file that draws the current picture again.
  std::string save_scenario() const;

  // The topmost element drawn at a gauge's pixel, or -1; and what the
  // inspector shows of it.
  int element_at(std::size_t gauge, int x, int y) { return gauges_.element_at(gauge, x, y); }
  std::optional<InspectedElement> inspect(std::size_t gauge, int x, int y) { return gauges_.inspect(gauge, x, y); }

  // Whether anyone shows the bench's own gauge pictures (a page): while
  // nobody does, a change only marks a picture stale (the displays still
  // hear what changed), and it is drawn again when next wanted. On at first.
  void want_pictures(bool wanted);
  bool pictures_wanted() const { return pictures_wanted_; }

  // The panel now: the gauges' last pictures side by side, each named
  // under it. The PNG is made at most once per update cycle.
  SurfacePtr panel_picture() { return panel_.picture(); }
  const std::string& panel_png() { return panel_.png(); }

  // Recording the panel as an animated WebP, a picture each time it is drawn; its
  // clock counts update cycles at the rate it started with.
  bool recording() const { return clip_.recording(); }
  void start_recording();
  std::string stop_recording();  // the WebP file's bytes; throws RenderError
  // Why the last clip stopped by itself, or empty.
  const std::string& recording_error() const { return clip_.error(); }

 private:
  void apply_scenario();
  void relayout();

  // Declared first: the gauges' renderers and the displays draw with it.
  FontBook fonts_;
  VariableLayers layers_;
  uint64_t cycles_ = 0;
  double rate_ = default_update_rate;
  bool running_ = true;
  bool pictures_wanted_ = true;
  ClipRecorder clip_;
  Outbox outbox_;
  // A gauge's picture is drawn as it changes only while a page or the clip shows it.
  BenchGauges gauges_{fonts_, outbox_, [this] { return pictures_wanted_ || clip_.recording(); }};
  ScenarioPlayer player_;
  PanelPicture panel_{gauges_, fonts_};
  std::optional<PanelConfig> panel_config_;
  std::vector<std::string> gauge_folders_;
  BenchDisplays displays_{gauges_, cycles_};
  // What the pages were last told of each gauge, and of the layout.
  std::vector<std::string> told_;
  uint64_t told_layout_ = 0;
};

}  // namespace panel_host
