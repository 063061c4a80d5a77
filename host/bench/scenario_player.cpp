/*
 * Holds at most one playback, loaded by shipped name, from text or from a file, and moves its time
 * with the update cycles. Each load replaces it with a new playback at time zero, paused and not
 * looping; seek, advance and values do nothing without one.
 */
#include "scenario_player.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace panel_host {

namespace fs = std::filesystem;

std::vector<std::string> ScenarioPlayer::names() const {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that errs halfway gives the names read so far.
  for (fs::directory_iterator it(scenario_dir_, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".toml") names.push_back(it->path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

void ScenarioPlayer::load_named(const std::string& name) {
  const auto shipped = names();
  // Only names listed from the folder are accepted, so only a .toml directly inside it is opened.
  if (std::find(shipped.begin(), shipped.end(), name) == shipped.end())
    throw ScenarioError("no shipped scenario is called '" + name + "'");
  // Built fully before assignment: a load that throws leaves the current playback in place.
  Playback p{.name = name, .scenario = load_scenario((fs::path(scenario_dir_) / (name + ".toml")).string())};
  playback_ = std::move(p);
}

void ScenarioPlayer::load_text(const std::string& text, const std::string& name) {
  Playback p{.name = name, .scenario = parse_scenario(text, name)};
  playback_ = std::move(p);
}

void ScenarioPlayer::load_file(const std::string& path) {
  Playback p{.name = fs::path(path).stem().string(), .scenario = load_scenario(path)};
  playback_ = std::move(p);
}

bool ScenarioPlayer::seek(double t) {
  if (!playback_ || !std::isfinite(t)) return false;
  // With a 60 s scenario, seek(-5) lands at 0 and seek(90) at 60.
  playback_->t = std::clamp(t, 0.0, playback_->scenario.duration());
  return true;
}

void ScenarioPlayer::advance(double seconds) {
  if (!playback_ || !playback_->playing) return;
  Playback& p = *playback_;
  p.t += seconds;
  if (p.t >= p.scenario.duration()) {
    if (p.loop && p.scenario.duration() > 0) {
      // A 60 s loop at 59.5 advanced by 1.5 reaches 61 and wraps to 1; a zero-length scenario
      // stops instead.
      p.t = std::fmod(p.t, p.scenario.duration());
    } else {
      p.t = p.scenario.duration();
      p.playing = false;
    }
  }
}

std::map<uint32_t, double> ScenarioPlayer::values() const {
  if (!playback_) return {};
  return playback_->scenario.values_at(playback_->t);
}

}  // namespace panel_host
