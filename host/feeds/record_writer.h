// A recording's file and the thread of its own that writes it: the
// caller only hands keyframes over and never waits on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "scenario.h"
#include "worker.h"

namespace panel_host {

// Short enough to be kept in a string without allocating.
inline constexpr const char* out_of_memory = "out of memory";

// The most a keyframe at a time of its own adds to the file, `token` in it
// or not: each of its lines holds the longest number there is.
std::size_t keyframe_bytes(std::optional<uint32_t> token);

// The file's own thread: takes keyframes, writes them, says how it went.
// The file is the header, the settled keyframes appended as they come,
// and the latest values after them, cut off and written anew each time.
class RecordWriter {
 public:
  // FD is PATH, written up to SIZE (its header).
  RecordWriter(std::string path, OpenFile fd, std::size_t size);
  ~RecordWriter();  // last(std::nullopt)
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Settled keyframes follow those handed before; the tail replaces the
  // tail handed before.
  void hand(std::vector<Keyframe> settled, std::vector<Keyframe> tail);
  // What is handed written, then `whole` as the file if given; then stops.
  void last(std::optional<Scenario> whole);
  // Until all that was handed is written.
  void wait();
  // What went wrong at the last write, or nothing.
  std::string error() const;

 private:
  // Writes what was handed since the last time (on the worker).
  void drain();
  // Each returns what went wrong, or nothing. Never throws: this is a
  // thread's whole life.
  std::string write(std::vector<Keyframe> settled, std::vector<Keyframe> tail);
  std::string rewrite(const Scenario& whole);
  void append(std::vector<Keyframe> settled, std::vector<Keyframe> tail);

  const std::string path_;
  OpenFile fd_;
  std::size_t settled_end_;  // the header and the settled keyframes
  bool tail_written_ = false;
  std::string tail_text_;  // the latest values after them in the file
  std::string unwritten_;  // settled keyframes a failed write left over

  // What the owner handed and the worker has not taken yet.
  mutable std::mutex handed_mutex_;
  std::vector<Keyframe> settled_, tail_;
  std::optional<Scenario> whole_;
  bool handed_ = false, queued_ = false;
  std::string error_;
  Worker worker_;  // last: it goes first, its jobs done
};

}  // namespace panel_host
