// A scenario's timeline played on the bench: the shipped scenarios by
// name, or one the page sends; its time advances with the update cycles
// and gives the values of the scenario layer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scenario.h"

namespace panel_host {

struct Playback {
  std::string name;
  Scenario scenario;
  double t = 0;
  bool playing = false;
  bool loop = false;
};

class ScenarioPlayer {
 public:
  explicit ScenarioPlayer(std::string scenario_dir) : scenario_dir_(std::move(scenario_dir)) {}

  // The shipped ones by name (never a path), or a text. Each replaces the
  // one loaded; throws ScenarioError.
  std::vector<std::string> names() const;
  void load_named(const std::string& name);
  void load_text(const std::string& text, const std::string& name);
  void load_file(const std::string& path);
  void drop() { playback_.reset(); }
  // False when there is nothing to seek or `t` is no time.
  bool seek(double t);
  // One update cycle of `seconds` on, when playing: past the end it loops
  // or stops there.
  void advance(double seconds);

  // The scenario's values at its time; none without one.
  std::map<uint32_t, double> values() const;

  std::optional<Playback>& playback() { return playback_; }
  const std::optional<Playback>& playback() const { return playback_; }

 private:
  std::string scenario_dir_;
  std::optional<Playback> playback_;
};

}  // namespace panel_host
