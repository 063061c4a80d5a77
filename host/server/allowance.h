// So many a second, taken as they come: a bucket that holds a second's
// worth and fills again at that rate, so a burst is let through at once
// and a steady stream at the rate.
#pragma once

#include <algorithm>
#include <chrono>

namespace panel_host {

class Allowance {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Allowance(int per_second) : rate_(per_second), left_(per_second) {}

  // Whether one may be taken now; takes it if so.
  bool take(Clock::time_point now) {
    fill(now);
    if (left_ < 1) return false;
    left_ -= 1;
    return true;
  }
  bool available(Clock::time_point now) {
    fill(now);
    return left_ >= 1;
  }
  // Full again: nothing taken for a second.
  bool full(Clock::time_point now) {
    fill(now);
    return left_ >= rate_;
  }

 private:
  void fill(Clock::time_point now) {
    if (now > at_) left_ = std::min<double>(rate_, left_ + std::chrono::duration<double>(now - at_).count() * rate_);
    at_ = now;
  }

  double rate_;
  double left_;
  Clock::time_point at_{};
};

}  // namespace panel_host
