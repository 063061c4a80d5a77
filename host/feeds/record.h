// Recording a feed as a scenario: each variable keeps a keyframe only where
// its values stop moving along a straight line, so that replaying the
// timeline gives back every data set within a tolerance, and the file of an
// hour's flight stays short enough to read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scenario.h"
#include "track.h"

namespace panel_host {

class RecordWriter;

// A flight recorded into a scenario file while it goes on. Once the file
// is made, the caller's thread only gathers keyframes in memory; a writer
// thread of the recorder's own does every file operation. The file is
// the header with every variable in the timeline, the settled keyframes
// appended as they settle, and the latest values after them (cut off and
// written anew each time): a complete scenario after every write, even if
// the process is killed. finish() rewrites it in its final form, variables
// that never moved under [variables]. Nothing here throws: what went wrong
// is error().
class FlightRecorder {
 public:
  // The file never grows past this: before it would, the recording stops
  // taking data sets, and the file keeps the flight up to there. A keyframe
  // value takes about 80 bytes: an hour at 55 a second, or two and a half
  // minutes of a value flipping every millisecond.
  static constexpr std::size_t max_file_bytes = std::size_t{16} << 20;

  // Writes the file's header at once, through PATH.tmp and a rename, on
  // the caller's thread: a path that cannot be written is error() as soon
  // as this returns, and the recording takes nothing.
  FlightRecorder(std::string path, std::string title, std::string description,
                 std::size_t limit = max_file_bytes);
  ~FlightRecorder();  // finish()
  FlightRecorder(const FlightRecorder&) = delete;
  FlightRecorder& operator=(const FlightRecorder&) = delete;

  // One data set at `t` seconds (on any clock: the file starts at the
  // first). After a silence of more than two seconds the values before it
  // hold until this one; a variable a data set leaves out holds too. No
  // file work, no waiting; false when the recording takes no more (see
  // stopped_reason()).
  bool add(double t, const std::vector<std::pair<uint32_t, double>>& values);
  std::size_t data_sets() const { return data_sets_; }

  // Hands what came since the last call to the writer and returns at once;
  // about once a second. A failed write is tried again at the next call.
  void poll();
  // poll(), then waits until the writer has written it all.
  void flush();
  // Everything written, the file rewritten in its final form, the writer
  // stopped; later calls do nothing. Returns error().
  std::string finish();

  // Why the last write failed, or else why the recording stopped; empty
  // while the file holds all it was given.
  std::string error() const;
  bool stopped() const { return !stopped_reason_.empty(); }
  const std::string& stopped_reason() const { return stopped_reason_; }

  // What has been recorded so far: variables that never moved under
  // [variables], the rest as a timeline from t = 0.
  Scenario scenario() const;
  const std::string& path() const { return path_; }

 private:
  struct Line {
    uint32_t token;
    Track track;
    std::size_t written = 0;  // settled keyframes handed to the writer
    std::size_t cost = 0;     // the most bytes a line of its keyframes takes in the file
  };

  Line& line(uint32_t token, std::size_t hint);
  void place(double at, const std::vector<std::pair<uint32_t, double>>& values);
  bool fits(const std::vector<std::pair<uint32_t, double>>& values);
  void stop(const char* why) noexcept;
  // A line's keyframes after its settled ones, the waiting data set taken
  // as if it were the last.
  std::vector<TrackKey> unsettled(const Line& l, std::size_t hint) const;
  // A variable's value in the waiting data set.
  struct Unplaced {
    uint32_t token;
    double value;
  };
  // The waiting data set's variables no line has yet.
  std::vector<Unplaced> unplaced() const;

  std::string path_, title_, description_;
  std::size_t limit_;
  std::vector<Line> lines_;
  // The newest data set waits here until one with a later millisecond comes:
  // data sets within one millisecond replace each other.
  double pending_t_ = 0;
  std::vector<std::pair<uint32_t, double>> pending_;
  double start_ = 0;
  std::size_t data_sets_ = 0, handed_sets_ = 0;
  // The file's size can only be bounded from above before it is written:
  // these add up what the keyframes can take.
  std::size_t header_bytes_ = 0, settled_bytes_ = 0, set_bytes_ = 0, keyframe_bytes_ = 0;
  std::array<double, 2> keyframe_times_{-1, -1};  // the latest times counted as keyframes of their own
  std::string stopped_reason_, finished_error_;
  std::unique_ptr<RecordWriter> writer_;
};

}  // namespace panel_host
