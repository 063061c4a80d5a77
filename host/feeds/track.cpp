/*
 * Reduces one variable's samples to keyframes by keeping, for the last keyframe, the range of
 * slopes whose line passes within the tolerance of every sample since. A sample whose slope leaves
 * that range makes the sample before it a keyframe. A change to or from a value that is not finite
 * is kept as a keyframe, and such a value holds.
 */
#include "track.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogue.h"

namespace panel_host {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

}  // namespace

bool same_value(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

double keyframe_tolerance(uint32_t token) {
  const Variable* v = find_variable(token);
  // A catalogue range of 0 to 100 gives 0.1; a token the catalogue lacks gets 0, so every change
  // becomes a keyframe.
  return v != nullptr ? (v->max - v->min) / 1000.0 : 0.0;
}

void Track::archive(double t, double v) {
  keys_.push_back({t, v});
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
    if (same_value(kv, v)) {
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
    // With tolerance 0.1, key (0, 0) and latest (1, 1), the slopes narrow to 0.9 through 1.1; a
    // sample at (2, 3) has slope 1.5, so (1, 1) becomes a keyframe.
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

std::vector<TrackKey> Track::keyframes() const {
  auto out = keys_;
  if (!latest_is_key_) out.push_back({latest_t_, latest_v_});
  return out;
}

Track Track::tip() const {
  Track t(tolerance_);
  if (!keys_.empty()) t.keys_.push_back(keys_.back());
  t.latest_t_ = latest_t_;
  t.latest_v_ = latest_v_;
  t.latest_is_key_ = latest_is_key_;
  t.low_ = low_;
  t.high_ = high_;
  return t;
}

}  // namespace panel_host
