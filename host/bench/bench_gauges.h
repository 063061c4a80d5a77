// The bench's gauges: each module in a child process of its own, loaded,
// probed, restarted and reloaded on a worker of its own, cycled together
// and drawn into the picture the pages hold.
//
// Everything slow that a child brings (loading, probing, restarting,
// ending it) goes on beside the bench's thread; the result comes back
// through the inbox, which the owner empties with take_results() when the
// inbox's wake says so. Their lives (loads, restarts, reloads) are in
// gauge_lifecycle.cpp, apart from cycling and drawing them (bench_gauges.cpp).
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

#include "damage.h"
#include "fonts.h"
#include "held_picture.h"
#include "loaded_gauge.h"
#include "outbox.h"
#include "render.h"
#include "worker.h"

namespace panel_host {

enum class GaugeStatus { starting, running, stopped };
const char* status_name(GaugeStatus status);

// What the pages are told of a gauge.
struct GaugeFacts {
  std::string name, file, tooltip;
  int width = 0, height = 0;
  GaugeStatus status = GaugeStatus::stopped;
  std::string error;
  int loads = 0;
  std::set<uint32_t> tokens;  // those it refreshes
};

// The topmost element at a pixel of a gauge, for the inspector.
struct InspectedElement {
  std::size_t index = 0;
  ElementState state;
  std::set<uint32_t> sources;  // the tokens that move it
};

struct BenchGauge {
  std::string path;
  std::string file;  // its name, for the page
  // Its gauge is null while its worker has it (being restarted) or before
  // its first load; the renderer stays meanwhile.
  LoadedGauge loaded;
  // Its bitmaps as loaded, for the displays' own renderer of it.
  std::shared_ptr<const ResourceSet> resources;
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
  // The last picture and the cycle it was drawn at; what changed in it
  // goes to the outbox.
  HeldPicture held;
  uint64_t drawn_cycle = 0;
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
  // What the pages are told of it.
  GaugeFacts facts() const;
  // What the pages are told changed when this does.
  std::string summary() const;
};

class BenchGauges {
 public:
  // `pictures_wanted` says whether anyone shows the gauges' pictures now:
  // while nobody does, a change only marks a picture stale.
  // Each picture's changed parts go to `outbox`.
  BenchGauges(FontBook& fonts, Outbox& outbox, std::function<bool()> pictures_wanted);
  ~BenchGauges();
  BenchGauges(const BenchGauges&) = delete;
  BenchGauges& operator=(const BenchGauges&) = delete;

  // Loads every module. Not `tolerant`, one that cannot load is refused
  // with LoadError; tolerant, it stays as a stopped gauge saying why.
  void load_all(const std::vector<std::string>& modules, bool tolerant);

  std::vector<BenchGauge>& all() { return gauges_; }
  const std::vector<BenchGauge>& all() const { return gauges_; }

  Inbox& inbox() { return *inbox_; }
  // Takes what the workers finished; true when any gauge changed.
  bool take_results() { return inbox_->take(); }

  // Update cycle `number` of every running gauge with `values`, then their
  // pictures; true when a picture changed. Whatever fails stops only the
  // gauge it came from.
  bool cycle(const std::map<uint32_t, double>& values, uint64_t number, double rate);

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

  // Draws the stale pictures again, for someone who now shows them.
  void refresh_pictures();
  // Counts changes to any gauge's picture.
  uint64_t picture_changes() const { return picture_changes_; }

  // Whether some gauge refreshes `token`, and every token they refresh.
  bool refreshes(uint32_t token) const;
  std::set<uint32_t> refreshed_tokens() const;

  // The topmost element drawn at a gauge's pixel, or -1.
  int element_at(std::size_t gauge, int x, int y);
  std::optional<InspectedElement> inspect(std::size_t gauge, int x, int y);

 private:
  struct Loaded;
  static std::shared_ptr<Loaded> load(const std::string& path);
  void install(BenchGauge& g, Loaded& loaded);
  void put_in_place(BenchGauge& g, Loaded& loaded);
  void start_reload(std::size_t i);
  void retire(BenchGauge& g, std::unique_ptr<RunningGauge> old);
  void stop(BenchGauge& g, const std::string& why);
  bool draw(BenchGauge& g);  // true when the picture changed
  bool paint(BenchGauge& g, GaugeChange change);
  // Runs a step of g's: whatever goes wrong in it stops g only.
  void guard(BenchGauge& g, const std::function<void()>& step);

  FontBook& fonts_;
  Outbox& outbox_;
  std::function<bool()> pictures_wanted_;
  std::vector<BenchGauge> gauges_;
  uint64_t cycle_ = 0;  // the update cycle last run
  uint64_t picture_changes_ = 0;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
};

}  // namespace panel_host
