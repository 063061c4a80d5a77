#include "record.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>

#include "catalogue.h"
#include "feed.h"

namespace panel_host {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The feed counts as lost after this many seconds without a data set.
constexpr double silence = std::chrono::duration<double>(Feed::lost_after).count();

// Times in whole milliseconds: short to read, and exact in the file.
double millisecond(double t) { return std::round(t * 1000.0) / 1000.0; }

}  // namespace

double keyframe_tolerance(uint32_t token) {
  const Variable* v = find_variable(token);
  return v != nullptr ? (v->max - v->min) / 1000.0 : 0.0;
}

void Track::archive(double t, double v) {
  keys_.emplace_back(t, v);
  latest_t_ = t;
  latest_v_ = v;
  latest_is_key_ = true;
  low_ = -inf;
  high_ = inf;
}

void Track::add(double t, double v) {
  if (keys_.empty()) return archive(t, v);
  const auto [kt, kv] = keys_.back();
  if (!std::isfinite(kv)) {
    // A value that is not finite holds until the next keyframe.
    if (same(kv, v)) {
      latest_t_ = t;
      latest_v_ = v;
      latest_is_key_ = false;
    } else {
      archive(t, v);
    }
    return;
  }
  if (!std::isfinite(v)) {
    if (!latest_is_key_) archive(latest_t_, latest_v_);
    return archive(t, v);
  }
  if (!latest_is_key_) {
    const double dt = latest_t_ - kt;
    low_ = std::max(low_, (latest_v_ - tolerance_ - kv) / dt);
    high_ = std::min(high_, (latest_v_ + tolerance_ - kv) / dt);
  }
  const double slope = (v - kv) / (t - kt);
  if (slope < low_ || slope > high_) {
    // The line can no longer reach this sample: the latest one ends it.
    archive(latest_t_, latest_v_);
  }
  latest_t_ = t;
  latest_v_ = v;
  latest_is_key_ = false;
}

std::vector<std::pair<double, double>> Track::keyframes() const {
  auto out = keys_;
  if (!latest_is_key_) out.emplace_back(latest_t_, latest_v_);
  return out;
}

FlightRecorder::FlightRecorder(std::string path, std::string title, std::string description)
    : path_(std::move(path)), title_(std::move(title)), description_(std::move(description)) {}

void FlightRecorder::add(double t, const std::vector<std::pair<uint32_t, double>>& values) {
  if (data_sets_ == 0) start_ = t;
  const double at = millisecond(t - start_);
  // After a silence the bench held the last values until this data set,
  // and so does the replay, instead of sliding across the gap.
  if (data_sets_ > 0 && at - pending_t_ > silence) {
    const auto held = pending_;
    place(at - 0.001, held);
  }
  place(at, values);
  ++data_sets_;
  changed_ = true;
}

void FlightRecorder::place(double at, const std::vector<std::pair<uint32_t, double>>& values) {
  if (data_sets_ > 0 && at > pending_t_) {
    for (const auto& [token, value] : pending_) {
      auto it = std::find_if(tracks_.begin(), tracks_.end(), [token](const auto& e) { return e.first == token; });
      if (it == tracks_.end()) it = tracks_.insert(tracks_.end(), {token, Track(keyframe_tolerance(token))});
      it->second.add(pending_t_, value);
    }
  }
  if (data_sets_ == 0 || at > pending_t_) pending_t_ = at;
  pending_ = values;
}

Scenario FlightRecorder::scenario() const {
  Scenario s;
  s.title = title_;
  s.description = description_;
  std::map<double, Keyframe> frames;
  std::map<uint32_t, Track> tracks(tracks_.begin(), tracks_.end());
  for (const auto& [token, value] : pending_) {
    auto it = tracks.try_emplace(token, keyframe_tolerance(token)).first;
    it->second.add(pending_t_, value);
  }
  for (const auto& [token, track] : tracks) {
    const auto keys = track.keyframes();
    if (std::all_of(keys.begin(), keys.end(), [&](const auto& k) { return same(k.second, keys.front().second); })) {
      s.variables[token] = keys.front().second;
      continue;
    }
    for (const auto& [t, v] : keys) {
      Keyframe& k = frames[t];
      k.t = t;
      k.values[token] = v;
    }
  }
  for (auto& [t, k] : frames) s.timeline.push_back(std::move(k));
  return s;
}

void FlightRecorder::write() {
  const std::string text = write_scenario(scenario());
  const std::string temporary = path_ + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temporary);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path_, ec);
  if (ec) throw std::runtime_error("cannot rename " + temporary + " to " + path_ + ": " + ec.message());
  changed_ = false;
}

}  // namespace panel_host
