/*
 * Holds one update's pixel and time limits and a credit of time refilled as it passes; limit_time
 * arms the credit, and begin refills it and refuses the update once it is spent.
 */
#include "display_budget.h"

#include <algorithm>

namespace panel_host {

void DisplayBudget::limit_time(Clock::duration per_update, double share, Clock::duration credit) {
  per_update_ = per_update;
  share_ = share;
  credit_most_ = credit_ = credit;
  credited_ = Clock::now();
}

bool DisplayBudget::begin(uint64_t pixels) {
  start_ = Clock::now();
  time_ = per_update_;
  pixels_ = pixels;
  spent_ = 0;
  if (share_ > 0) {
    // The credit grows by share of the time since the last refill, capped at the limit: share 0.85
    // and 20 ms passed add 17 ms.
    credit_ = std::min(credit_most_, credit_ + std::chrono::duration_cast<Clock::duration>((start_ - credited_) * share_));
    credited_ = start_;
    waited_ = credit_ <= Clock::duration::zero();
    if (waited_) return false;
    time_ = std::min(time_, credit_);
  }
  return true;
}

}  // namespace panel_host
