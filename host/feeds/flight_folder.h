// A folder of recorded flights: each flight the feed delivers goes to a
// file of its own, named by the local time it began
// (2026-12-14T10-12-36.toml), so that a bench left running for days keeps
// one short file a flight rather than one that holds them all.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace panel_host {

class FlightRecorder;

class FlightFolder {
 public:
  using Clock = std::chrono::steady_clock;
  // A simulator loading a new flight or restarting is silent for longer
  // than this; a stall or a paused network is not.
  static constexpr auto gap = std::chrono::seconds(30);

  // Throws FeedError when `dir` is no folder this process may write in.
  FlightFolder(std::string dir, std::string title, std::string description);

  // Whether a data set taken at `now` begins a flight: the first one, or
  // one after a silence of `gap` since the one before.
  bool begins_flight(Clock::time_point now);
  // A recorder for the flight that began at `start`, in a file no other
  // recording has; its error() says when that file cannot be written.
  std::unique_ptr<FlightRecorder> open(std::chrono::system_clock::time_point start) const;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, title_, description_;
  std::optional<Clock::time_point> last_;
};

// "2026-12-14T10-12-36": local time, no colons (they are not allowed in
// Windows file names, where recordings may be copied).
std::string flight_file_stem(std::chrono::system_clock::time_point start);

}  // namespace panel_host
