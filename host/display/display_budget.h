// What the displays may spend composing: in one update, so many window
// pixels and so much time (the first band whatever they cost); over time,
// a share of the time that passes, at most a credit ahead. An update that
// finds the credit spent does nothing and waits.
#pragma once

#include <chrono>
#include <cstdint>

namespace panel_host {

class DisplayBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // Off until set: each update then takes its pixels alone.
  void limit_time(Clock::duration per_update, double share, Clock::duration credit);
  // An update starts with `pixels` to spend; false when the displays have
  // spent ahead (waited() then says so).
  bool begin(uint64_t pixels);
  // Whether `cost` more pixels pass what this update may spend (never for
  // its first).
  bool over(uint64_t cost) const {
    return spent_ > 0 && (spent_ + cost > pixels_ || Clock::now() - start_ > time_);
  }
  void spend(uint64_t cost) { spent_ += cost; }
  // The update's time, charged against the credit.
  void end() { charge(Clock::now() - start_); }
  // Time spent otherwise (encoding what was composed) is charged too.
  void charge(Clock::duration spent) {
    if (share_ > 0) credit_ -= spent;
  }
  bool waited() const { return waited_; }

 private:
  Clock::duration per_update_ = Clock::duration::max();
  double share_ = 0;
  Clock::duration credit_most_{}, credit_{};
  Clock::time_point credited_{};
  bool waited_ = false;
  // This update's.
  Clock::time_point start_{};
  Clock::duration time_{};
  uint64_t pixels_ = 0, spent_ = 0;
};

}  // namespace panel_host
