#include "record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "catalogue.h"
#include "feed.h"
#include "files.h"
#include "text.h"

namespace panel_host {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Short enough to be kept in a string without allocating.
constexpr const char* out_of_memory = "out of memory";

// The feed counts as lost after this many seconds without a data set.
constexpr double silence = std::chrono::duration<double>(Feed::lost_after).count();

// Times in whole milliseconds: short to read, and exact in the file.
double millisecond(double t) { return std::round(t * 1000.0) / 1000.0; }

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

// The most a keyframe at a time of its own adds to the file, `token` in it
// or not: each of its lines holds the longest number there is.
std::size_t keyframe_bytes(std::optional<uint32_t> token) {
  Scenario s;
  s.timeline.push_back({std::numeric_limits<double>::max(), {}});
  if (token) s.timeline.back().values[*token] = -2.2250738585072014e-308;
  return write_scenario(s).size() - variables_head.size();
}

std::size_t line_bytes(uint32_t token) { return keyframe_bytes(token) - keyframe_bytes(std::nullopt); }

std::runtime_error system_error(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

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

// The file's own thread: takes keyframes, writes them, says how it went.
class FlightRecorder::Writer {
 public:
  Writer(std::string path, OpenFile fd, std::size_t size)
      : path_(std::move(path)), fd_(std::move(fd)), settled_end_(size), thread_([this] { run(); }) {}
  ~Writer() { last(std::nullopt); }

  // Settled keyframes follow those handed before; the tail replaces the
  // tail handed before.
  void hand(std::vector<Keyframe> settled, std::vector<Keyframe> tail) {
    const std::lock_guard lock(m_);
    settled_.insert(settled_.end(), std::make_move_iterator(settled.begin()), std::make_move_iterator(settled.end()));
    tail_ = std::move(tail);
    handed_ = work_ = true;
    wake_.notify_one();
  }

  // What is handed written, then `whole` as the file if given; then stops.
  void last(std::optional<Scenario> whole) {
    {
      const std::lock_guard lock(m_);
      if (whole) {
        whole_ = std::move(whole);
        work_ = true;
      }
      done_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

  void wait() {
    std::unique_lock lock(m_);
    idle_.wait(lock, [this] { return !work_ && !busy_; });
  }

  std::string error() const {
    const std::lock_guard lock(m_);
    return error_;
  }

 private:
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      wake_.wait(lock, [this] { return work_ || done_; });
      if (!work_) break;
      std::vector<Keyframe> settled = std::move(settled_), tail = std::move(tail_);
      settled_.clear();
      tail_.clear();
      std::optional<Scenario> whole = std::move(whole_);
      whole_.reset();
      const bool handed = std::exchange(handed_, false);
      work_ = false;
      busy_ = true;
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
      busy_ = false;
      error_ = std::move(problem);
      idle_.notify_all();
    }
  }

  // Each returns what went wrong, or nothing. Never throws: this is a
  // thread's whole life.
  std::string write(std::vector<Keyframe> settled, std::vector<Keyframe> tail) {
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
  std::string rewrite(const Scenario& whole) {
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
  void append(std::vector<Keyframe> settled, std::vector<Keyframe> tail) {
    unwritten_ += timeline_text(std::move(settled));
    const std::string ending = timeline_text(std::move(tail));
    if (tail_written_) {
      if (::ftruncate(fd_.get(), static_cast<off_t>(settled_end_)) != 0)
        throw system_error("cannot write " + path_, errno);
      tail_written_ = false;
    }
    const std::string text = unwritten_ + ending;
    const auto at = static_cast<off_t>(settled_end_);
    if (!write_at(fd_.get(), text, at)) {
      const int e = errno;
      // The file as it was: the old tail fitted there before.
      if (::ftruncate(fd_.get(), at) == 0 && write_at(fd_.get(), tail_text_, at)) tail_written_ = !tail_text_.empty();
      else (void)::ftruncate(fd_.get(), at);
      throw system_error("cannot write " + path_, e);
    }
    settled_end_ += unwritten_.size();
    tail_written_ = !ending.empty();
    tail_text_ = ending;
    unwritten_.clear();
    if (::fdatasync(fd_.get()) != 0) throw system_error("cannot write " + path_, errno);
  }

  const std::string path_;
  OpenFile fd_;
  std::size_t settled_end_;  // the header and the settled keyframes
  bool tail_written_ = false;
  std::string tail_text_;  // the latest values after them in the file
  std::string unwritten_;  // settled keyframes a failed write left over

  mutable std::mutex m_;
  std::condition_variable wake_, idle_;
  std::vector<Keyframe> settled_, tail_;
  std::optional<Scenario> whole_;
  bool work_ = false, handed_ = false, busy_ = false, done_ = false;
  std::string error_;
  std::thread thread_;  // last: it starts once the rest is ready
};

FlightRecorder::FlightRecorder(std::string path, std::string title, std::string description, std::size_t limit)
    : path_(std::move(path)), title_(std::move(title)), description_(std::move(description)), limit_(limit) {
  try {
    Scenario head;
    head.title = title_;
    head.description = description_;
    const std::string text = write_scenario(head);
    header_bytes_ = text.size();
    frame_bytes_ = keyframe_bytes(std::nullopt);
    if (header_bytes_ > limit_) {
      stop(("the recording's header alone is past its limit of " + size_text(limit_)).c_str());
      return;
    }
    writer_ = std::make_unique<Writer>(path_, replace_file(path_, text), text.size());
  } catch (const std::bad_alloc&) {
    stop(out_of_memory);
  } catch (const std::exception& e) {
    stop(e.what());
  }
}

FlightRecorder::~FlightRecorder() { finish(); }

void FlightRecorder::stop(const char* why) noexcept {
  // Past an allocation that failed, the short message needs none.
  if (stopped_reason_.empty()) {
    try {
      stopped_reason_ = why;
    } catch (const std::bad_alloc&) {
      stopped_reason_ = out_of_memory;
    }
  }
}

FlightRecorder::Line& FlightRecorder::line(uint32_t token, std::size_t hint) {
  if (hint < lines_.size() && lines_[hint].token == token) return lines_[hint];
  for (Line& l : lines_)
    if (l.token == token) return l;
  lines_.push_back({token, Track(keyframe_tolerance(token)), 0, line_bytes(token)});
  set_bytes_ += lines_.back().cost;
  return lines_.back();
}

// Whether the file can take this data set: each line may settle two
// keyframes, at two times, a data set (twice after a silence) and leave
// two more in the tail.
bool FlightRecorder::fits(const std::vector<std::pair<uint32_t, double>>& values) {
  std::size_t set = set_bytes_;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const uint32_t token = values[i].first;
    if (i < lines_.size() && lines_[i].token == token) continue;
    if (std::none_of(lines_.begin(), lines_.end(), [token](const Line& l) { return l.token == token; }))
      set += line_bytes(token);
  }
  return header_bytes_ + settled_bytes_ + 6 * (set + frame_bytes_) <= limit_;
}

bool FlightRecorder::add(double t, const std::vector<std::pair<uint32_t, double>>& values) {
  if (stopped()) return false;
  try {
    const double at = millisecond(t - (data_sets_ == 0 ? t : start_));
    if (!std::isfinite(at)) return false;
    if (!fits(values)) {
      char when[48];
      std::snprintf(when, sizeof when, " at t = %.3f s", pending_t_);
      stop(("the recording reached its limit of " + size_text(limit_) + when + ": it takes no more data sets").c_str());
      return false;
    }
    if (data_sets_ == 0) start_ = t;
    // After a silence the bench held the last values until this data set,
    // and so does the replay, instead of sliding across the gap.
    if (data_sets_ > 0 && at - pending_t_ > silence) {
      const auto held = pending_;
      place(at - 0.001, held);
    }
    place(at, values);
    ++data_sets_;
    return true;
  } catch (const std::bad_alloc&) {
    stop(out_of_memory);
    return false;
  } catch (const std::exception& e) {
    stop(e.what());
    return false;
  }
}

void FlightRecorder::place(double at, const std::vector<std::pair<uint32_t, double>>& values) {
  if (data_sets_ > 0 && at > pending_t_) {
    const auto take = [this](Line& l, double v) {
      const auto& keys = l.track.settled();
      std::size_t k = keys.size();
      l.track.add(pending_t_, v);
      for (; k < keys.size(); ++k) {
        settled_bytes_ += l.cost;
        // Keyframes settle at the latest two times only, never earlier: a
        // time other than those is a keyframe of its own in the file.
        if (keys[k].first != frame_times_[0] && keys[k].first != frame_times_[1]) {
          settled_bytes_ += frame_bytes_;
          frame_times_ = {frame_times_[1], keys[k].first};
        }
      }
    };
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      Line& l = line(pending_[i].first, i);
      if (l.track.settled().empty() || l.track.latest_t() < pending_t_) take(l, pending_[i].second);
    }
    // A variable the data set left out keeps its value, as on the bench.
    for (Line& l : lines_)
      if (l.track.latest_t() < pending_t_) take(l, l.track.latest_v());
  }
  if (data_sets_ == 0 || at > pending_t_) pending_t_ = at;
  pending_ = values;
}

std::vector<std::pair<double, double>> FlightRecorder::unsettled(const Line& l, std::size_t hint) const {
  Track tip = l.track.tip();
  if (pending_t_ > l.track.latest_t()) {
    double v = l.track.latest_v();
    if (hint < pending_.size() && pending_[hint].first == l.token) {
      v = pending_[hint].second;
    } else {
      const auto it = std::find_if(pending_.begin(), pending_.end(), [&l](const auto& p) { return p.first == l.token; });
      if (it != pending_.end()) v = it->second;
    }
    tip.add(pending_t_, v);
  }
  auto keys = tip.keyframes();
  keys.erase(keys.begin());  // the last settled one
  return keys;
}

std::vector<std::pair<uint32_t, double>> FlightRecorder::unplaced() const {
  std::vector<std::pair<uint32_t, double>> out;
  for (const auto& [token, value] : pending_)
    if (std::none_of(lines_.begin(), lines_.end(), [token](const Line& l) { return l.token == token; }) &&
        std::none_of(out.begin(), out.end(), [token](const auto& p) { return p.first == token; }))
      out.emplace_back(token, value);
  return out;
}

namespace {

using Point = std::tuple<double, uint32_t, double>;

std::vector<Keyframe> frames_of(std::vector<Point>& points) {
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& a, const Point& b) { return std::get<0>(a) < std::get<0>(b); });
  std::vector<Keyframe> frames;
  for (const auto& [t, token, v] : points) {
    if (frames.empty() || frames.back().t != t) frames.push_back({t, {}});
    frames.back().values[token] = v;
  }
  return frames;
}

}  // namespace

void FlightRecorder::poll() {
  if (!writer_) return;
  try {
    if (data_sets_ == handed_sets_ && writer_->error().empty()) return;  // nothing new, nothing to try again
    // Every line has taken a sample at the latest placed time; keyframes
    // before it can no longer change, nor can any line settle one there.
    double frontier = inf;
    for (const Line& l : lines_) frontier = std::min(frontier, l.track.latest_t());
    std::vector<Point> settled, tail;
    std::vector<std::size_t> written(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      const auto& keys = l.track.settled();
      std::size_t k = l.written;
      for (; k < keys.size() && keys[k].first < frontier; ++k) settled.emplace_back(keys[k].first, l.token, keys[k].second);
      written[i] = k;
      for (; k < keys.size(); ++k) tail.emplace_back(keys[k].first, l.token, keys[k].second);
      for (const auto& [t, v] : unsettled(l, i)) tail.emplace_back(t, l.token, v);
    }
    for (const auto& [token, v] : unplaced()) tail.emplace_back(pending_t_, token, v);
    writer_->hand(frames_of(settled), frames_of(tail));
    for (std::size_t i = 0; i < lines_.size(); ++i) lines_[i].written = written[i];
    handed_sets_ = data_sets_;
  } catch (const std::bad_alloc&) {
    stop(out_of_memory);
  } catch (const std::exception& e) {
    stop(e.what());
  }
}

void FlightRecorder::flush() {
  poll();
  try {
    if (writer_) writer_->wait();
  } catch (const std::system_error&) {
    // Only a broken mutex throws here: nothing to wait for then.
  }
}

std::string FlightRecorder::finish() {
  if (!writer_) return error();
  try {
    poll();
    std::optional<Scenario> whole;
    if (data_sets_ > 0) {
      try {
        whole = scenario();
      } catch (const std::bad_alloc&) {
        // The file as appended stands: complete, only not in its final form.
      }
    }
    writer_->last(std::move(whole));
    finished_error_ = writer_->error();
  } catch (const std::exception&) {
    finished_error_ = out_of_memory;  // or a thread that would not join: the file is as last written
  }
  writer_.reset();
  return error();
}

std::string FlightRecorder::error() const {
  try {
    std::string e = writer_ ? writer_->error() : finished_error_;
    return e.empty() ? stopped_reason_ : e;
  } catch (const std::exception&) {
    return out_of_memory;
  }
}

Scenario FlightRecorder::scenario() const {
  Scenario s;
  s.title = title_;
  s.description = description_;
  std::map<double, Keyframe> frames;
  const auto put = [&](uint32_t token, std::vector<std::pair<double, double>> keys) {
    if (std::all_of(keys.begin(), keys.end(), [&](const auto& k) { return same(k.second, keys.front().second); })) {
      s.variables[token] = keys.front().second;
      return;
    }
    for (const auto& [t, v] : keys) {
      Keyframe& k = frames[t];
      k.t = t;
      k.values[token] = v;
    }
  };
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    auto keys = lines_[i].track.settled();
    for (const auto& k : unsettled(lines_[i], i)) keys.push_back(k);
    put(lines_[i].token, std::move(keys));
  }
  for (const auto& [token, v] : unplaced()) put(token, {{pending_t_, v}});
  for (auto& [t, k] : frames) s.timeline.push_back(std::move(k));
  return s;
}

}  // namespace panel_host
