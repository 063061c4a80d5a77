// One variable's recorded samples reduced to keyframes: a keyframe only
// where its values stop moving along a straight line.
#pragma once

#include <cstdint>
#include <vector>

namespace panel_host {

// How far a replayed value may stray from what was recorded: a thousandth
// of the variable's range in the catalogue; exact for a token it lacks.
double keyframe_tolerance(uint32_t token);

// A sample kept as a keyframe: the variable's value from time t on.
struct TrackKey {
  double t = 0;
  double value = 0;
};

// One variable's samples reduced to keyframes as they come: every sample
// lies within the tolerance of the straight line between the keyframes
// around it (a value that is not finite holds, as timelines step to and
// from such values at the later keyframe). Keyframes are recorded samples.
class Track {
 public:
  explicit Track(double tolerance) : tolerance_(tolerance) {}
  // Times must grow.
  void add(double t, double v);
  // The keyframes that replay every sample so far.
  std::vector<TrackKey> keyframes() const;

  // The keyframes no later sample can change: keyframes() without the
  // latest sample when that may still fall on a longer line.
  const std::vector<TrackKey>& settled() const { return keys_; }
  double latest_t() const { return latest_t_; }
  double latest_v() const { return latest_v_; }
  // This track from its last settled keyframe on, to try a sample on
  // without keeping it (and without copying every keyframe).
  Track tip() const;

 private:
  void archive(double t, double v);

  double tolerance_;
  std::vector<TrackKey> keys_;
  double latest_t_ = 0, latest_v_ = 0;
  bool latest_is_key_ = true;
  // The slopes from the last keyframe that pass within the tolerance of
  // every sample between it and the latest one.
  double low_ = 0, high_ = 0;
};

// Equal, or both not a number: a value that holds.
bool same_value(double a, double b);

}  // namespace panel_host
