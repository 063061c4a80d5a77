// Recording a feed as a scenario: each variable keeps a keyframe only where
// its values stop moving along a straight line, so that replaying the
// timeline gives back every data set within a tolerance, and the file of an
// hour's flight stays short enough to read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scenario.h"

namespace panel_host {

// How far a replayed value may stray from what was recorded: a thousandth
// of the variable's range in the catalogue; exact for a token it lacks.
double keyframe_tolerance(uint32_t token);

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
  std::vector<std::pair<double, double>> keyframes() const;

 private:
  void archive(double t, double v);

  double tolerance_;
  std::vector<std::pair<double, double>> keys_;
  double latest_t_ = 0, latest_v_ = 0;
  bool latest_is_key_ = true;
  // The slopes from the last keyframe that pass within the tolerance of
  // every sample between it and the latest one.
  double low_ = 0, high_ = 0;
};

class FlightRecorder {
 public:
  // `path` is where write() puts the file; title and description go in it.
  FlightRecorder(std::string path, std::string title, std::string description);

  // One data set at `t` seconds (on any clock: the file starts at the
  // first). After a silence of more than two seconds the values before it
  // hold until this one.
  void add(double t, const std::vector<std::pair<uint32_t, double>>& values);
  std::size_t data_sets() const { return data_sets_; }
  bool changed() const { return changed_; }

  // What has been recorded so far: variables that never moved under
  // [variables], the rest as a timeline from t = 0.
  Scenario scenario() const;

  // The whole file anew, through PATH.tmp and a rename, so that a reader
  // (or a stop at any moment) finds the old complete file or the new one.
  // Throws std::runtime_error with the reason.
  void write();
  const std::string& path() const { return path_; }

 private:
  void place(double at, const std::vector<std::pair<uint32_t, double>>& values);

  std::string path_, title_, description_;
  std::vector<std::pair<uint32_t, Track>> tracks_;
  // The newest data set waits here until one with a later millisecond comes:
  // data sets within one millisecond replace each other.
  double pending_t_ = 0;
  std::vector<std::pair<uint32_t, double>> pending_;
  double start_ = 0;
  std::size_t data_sets_ = 0;
  bool changed_ = false;
};

}  // namespace panel_host
