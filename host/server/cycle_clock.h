// The bench's time: an update cycle at the bench's rate (at once after a
// change from a page), the workers' results taken on the server's thread,
// module files watched for rebuilds, and pages that read nothing let go.
#pragma once

// Boost 1.74's coroutine header uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <chrono>
#include <memory>

namespace panel_host {

class Bench;
class Guard;
class Hub;

class CycleClock {
 public:
  using Clock = std::chrono::steady_clock;

  CycleClock(boost::asio::io_context& io, Bench& bench, Hub& hub, Guard& guard);
  ~CycleClock();
  void start();
  void stop();
  // A change from the page shows in the next update cycle at once.
  void poke();
  // One update cycle now.
  void cycle();
  // Something the state says changed: pages hear it now, or once
  // state_period has passed since they last did.
  void state_changed();

 private:
  void schedule(Clock::time_point at);
  void watch();
  void housekeeping();
  void displays_housekeeping();
  void results();

  boost::asio::io_context& io_;
  Bench& bench_;
  Hub& hub_;
  Guard& guard_;
  boost::asio::steady_timer tick_, watch_, house_, displays_, state_;
  bool state_due_ = false;
  Clock::time_point due_{};
  bool stopping_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace panel_host
