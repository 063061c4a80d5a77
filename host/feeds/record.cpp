#include "record.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "feed.h"
#include "files.h"
#include "record_writer.h"
#include "text.h"

namespace panel_host {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The feed counts as lost after this many seconds without a data set.
constexpr double silence = std::chrono::duration<double>(Feed::lost_after).count();

// Times in whole milliseconds: short to read, and exact in the file.
double millisecond(double t) { return std::round(t * 1000.0) / 1000.0; }

std::size_t line_bytes(uint32_t token) { return keyframe_bytes(token) - keyframe_bytes(std::nullopt); }

}  // namespace

FlightRecorder::FlightRecorder(std::string path, std::string title, std::string description, std::size_t limit)
    : path_(std::move(path)), title_(std::move(title)), description_(std::move(description)), limit_(limit) {
  try {
    Scenario head;
    head.title = title_;
    head.description = description_;
    const std::string text = write_scenario(head);
    header_bytes_ = text.size();
    keyframe_bytes_ = keyframe_bytes(std::nullopt);
    if (header_bytes_ > limit_) {
      stop(("the recording's header alone is past its limit of " + size_text(limit_)).c_str());
      return;
    }
    writer_ = std::make_unique<RecordWriter>(path_, replace_file(path_, text), text.size());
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
  return header_bytes_ + settled_bytes_ + 6 * (set + keyframe_bytes_) <= limit_;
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
        if (keys[k].t != keyframe_times_[0] && keys[k].t != keyframe_times_[1]) {
          settled_bytes_ += keyframe_bytes_;
          keyframe_times_ = {keyframe_times_[1], keys[k].t};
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

std::vector<TrackKey> FlightRecorder::unsettled(const Line& l, std::size_t hint) const {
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

std::vector<FlightRecorder::Unplaced> FlightRecorder::unplaced() const {
  std::vector<Unplaced> out;
  for (const auto& [token, value] : pending_)
    if (std::none_of(lines_.begin(), lines_.end(), [token](const Line& l) { return l.token == token; }) &&
        std::none_of(out.begin(), out.end(), [token](const Unplaced& p) { return p.token == token; }))
      out.push_back({token, value});
  return out;
}

namespace {

// One variable's keyframe, among every variable's.
struct Point {
  double t;
  uint32_t token;
  double value;
};

std::vector<Keyframe> keyframes_of(std::vector<Point>& points) {
  std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.t < b.t; });
  std::vector<Keyframe> keyframes;
  for (const auto& [t, token, v] : points) {
    if (keyframes.empty() || keyframes.back().t != t) keyframes.push_back({t, {}});
    keyframes.back().values[token] = v;
  }
  return keyframes;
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
      for (; k < keys.size() && keys[k].t < frontier; ++k) settled.push_back({keys[k].t, l.token, keys[k].value});
      written[i] = k;
      for (; k < keys.size(); ++k) tail.push_back({keys[k].t, l.token, keys[k].value});
      for (const auto& [t, v] : unsettled(l, i)) tail.push_back({t, l.token, v});
    }
    for (const auto& [token, v] : unplaced()) tail.push_back({pending_t_, token, v});
    writer_->hand(keyframes_of(settled), keyframes_of(tail));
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
  std::map<double, Keyframe> keyframes;
  const auto put = [&](uint32_t token, std::vector<TrackKey> keys) {
    if (std::all_of(keys.begin(), keys.end(), [&](const TrackKey& k) { return same_value(k.value, keys.front().value); })) {
      s.variables[token] = keys.front().value;
      return;
    }
    for (const auto& [t, v] : keys) {
      Keyframe& k = keyframes[t];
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
  for (auto& [t, k] : keyframes) s.timeline.push_back(std::move(k));
  return s;
}

}  // namespace panel_host
