#include "record_writer.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace panel_host {

namespace {

// What write_scenario puts between the header and the timeline when there
// are no variables: the file is the header, then timeline text appended.
constexpr std::string_view variables_head = "\n[variables]\n";

std::string timeline_text(std::vector<Keyframe> frames) {
  if (frames.empty()) return {};
  Scenario s;
  s.timeline = std::move(frames);
  std::string text = write_scenario(s);
  if (!text.starts_with(variables_head)) throw std::logic_error("the scenario writer's layout changed");
  return text.erase(0, variables_head.size());
}

std::runtime_error system_error(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

}  // namespace

std::size_t keyframe_bytes(std::optional<uint32_t> token) {
  Scenario s;
  s.timeline.push_back({std::numeric_limits<double>::max(), {}});
  if (token) s.timeline.back().values[*token] = -2.2250738585072014e-308;
  return write_scenario(s).size() - variables_head.size();
}

RecordWriter::RecordWriter(std::string path, OpenFile fd, std::size_t size)
    : path_(std::move(path)), fd_(std::move(fd)), settled_end_(size) {}

RecordWriter::~RecordWriter() { last(std::nullopt); }

void RecordWriter::hand(std::vector<Keyframe> settled, std::vector<Keyframe> tail) {
  {
    const std::lock_guard lock(handed_mutex_);
    settled_.insert(settled_.end(), std::make_move_iterator(settled.begin()), std::make_move_iterator(settled.end()));
    tail_ = std::move(tail);
    handed_ = true;
    // A job not started yet takes these too.
    if (std::exchange(queued_, true)) return;
  }
  worker_.run([this] { drain(); });
}

void RecordWriter::last(std::optional<Scenario> whole) {
  if (whole) {
    bool queued = false;
    {
      const std::lock_guard lock(handed_mutex_);
      whole_ = std::move(whole);
      queued = std::exchange(queued_, true);
    }
    if (!queued) worker_.run([this] { drain(); });
  }
  worker_.wait();
}

void RecordWriter::wait() { worker_.wait(); }

std::string RecordWriter::error() const {
  const std::lock_guard lock(handed_mutex_);
  return error_;
}

void RecordWriter::drain() {
  std::unique_lock lock(handed_mutex_);
  std::vector<Keyframe> settled = std::move(settled_), tail = std::move(tail_);
  settled_.clear();
  tail_.clear();
  std::optional<Scenario> whole = std::move(whole_);
  whole_.reset();
  const bool handed = std::exchange(handed_, false);
  queued_ = false;
  lock.unlock();
  std::string problem;
  try {
    problem = handed ? write(std::move(settled), std::move(tail)) : "";
    if (whole) {
      // A final form written makes up for a failed append.
      std::string last = rewrite(*whole);
      if (last.empty() || problem.empty() || problem == last) problem = std::move(last);
      else problem += "; " + last;
    }
  } catch (const std::exception&) {
    problem = out_of_memory;
  }
  lock.lock();
  error_ = std::move(problem);
}

std::string RecordWriter::write(std::vector<Keyframe> settled, std::vector<Keyframe> tail) {
  try {
    append(std::move(settled), std::move(tail));
    return {};
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The file in its final form; while that fails, it stays as appended.
std::string RecordWriter::rewrite(const Scenario& whole) {
  try {
    const std::string text = write_scenario(whole);
    fd_ = replace_file(path_, text);
    settled_end_ = text.size();
    tail_written_ = false;
    tail_text_.clear();
    unwritten_.clear();
    return {};
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The old tail cut off, the settled keyframes and the new tail in one
// write after the settled part: between the two the file ends at the
// settled part, a complete scenario; a failed write is cut off again.
void RecordWriter::append(std::vector<Keyframe> settled, std::vector<Keyframe> tail) {
  unwritten_ += timeline_text(std::move(settled));
  const std::string ending = timeline_text(std::move(tail));
  if (tail_written_) {
    if (!truncate_file(fd_.get(), static_cast<off_t>(settled_end_)))
      throw system_error("cannot write " + path_, errno);
    tail_written_ = false;
  }
  const std::string text = unwritten_ + ending;
  const auto at = static_cast<off_t>(settled_end_);
  if (!write_at(fd_.get(), text, at)) {
    const int e = errno;
    // The file as it was: the old tail fitted there before.
    if (truncate_file(fd_.get(), at) && write_at(fd_.get(), tail_text_, at)) tail_written_ = !tail_text_.empty();
    else (void)truncate_file(fd_.get(), at);
    throw system_error("cannot write " + path_, e);
  }
  settled_end_ += unwritten_.size();
  tail_written_ = !ending.empty();
  tail_text_ = ending;
  unwritten_.clear();
  if (!sync_file_data(fd_.get())) throw system_error("cannot write " + path_, errno);
}

}  // namespace panel_host
