#include "cycle_clock.h"

#include "bench.h"
#include "bounds.h"
#include "guard.h"
#include "hub.h"

namespace panel_host {

namespace asio = boost::asio;

namespace {
// Views waiting their turn are looked at this often (an address's
// allowance lets one more through every 125 ms).
constexpr auto displays_period = std::chrono::milliseconds(125);
constexpr auto watch_period = std::chrono::milliseconds(250);
constexpr auto house_period = std::chrono::seconds(1);
// How many cycles behind the clock may make up.
constexpr int cycle_catch_up = 3;
}  // namespace

CycleClock::CycleClock(asio::io_context& io, Bench& bench, Hub& hub, Guard& guard)
    : io_(io), bench_(bench), hub_(hub), guard_(guard), tick_(io), watch_(io), house_(io), displays_(io), state_(io) {
  // Workers' results are taken on this thread.
  std::weak_ptr<bool> alive = alive_;
  // A worker may call it as the clock goes: it reaches the clock only
  // through `alive`, on this thread.
  bench_.inbox().set_wake([this, alive, &io = io_] {
    asio::post(io, [this, alive] {
      if (alive.lock()) results();
    });
  });
  // So are the displays' frames, once their thread has them.
  bench_.displays().set_wake([this, alive, &io = io_] {
    asio::post(io, [this, alive] {
      if (alive.lock() && !stopping_) guard_("the displays", [this] { hub_.displays_done(); });
    });
  });
}

CycleClock::~CycleClock() {
  *alive_ = false;
  bench_.inbox().set_wake(nullptr);
  bench_.displays().set_wake(nullptr);
}

void CycleClock::start() {
  // Whatever watchers ask, the bench keeps its rate.
  bench_.displays().limit_time(display_time_budget, display_time_share, display_time_credit);
  schedule(Clock::now());
  watch();
  housekeeping();
  displays_housekeeping();
}

void CycleClock::stop() {
  stopping_ = true;
  for (auto* t : {&tick_, &watch_, &house_, &displays_, &state_}) t->cancel();
}

void CycleClock::schedule(Clock::time_point at) {
  due_ = at;
  tick_.expires_at(at);
  tick_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping_) return;
    if (bench_.running()) guard_("an update cycle", [this] { cycle(); });
    // Stopped, the displays still finish what they were composing.
    else if (bench_.displays().composing())
      guard_("the displays", [this] { bench_.update_displays(); });
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / bench_.rate()));
    // Behind by a hiccup (a large first picture for a display, a gauge
    // slow to answer), the cycles missed follow back to back, so that the
    // rate holds over a second; further behind, it starts afresh from now
    // rather than race.
    auto next = due_ + period;
    const auto now = Clock::now();
    if (next < now - cycle_catch_up * period) next = now;
    schedule(next);
  });
}

// A change from the page shows in the next update cycle at once, not a period later.
void CycleClock::poke() {
  if (bench_.running() && !stopping_) schedule(Clock::now());
}

void CycleClock::cycle() {
  bench_.cycle();
  hub_.publish_frames();
  if (Clock::now() - hub_.last_state() >= state_period) {
    state_.cancel();
    state_due_ = false;
    hub_.broadcast_state();
  }
  hub_.tell_displays();
}

void CycleClock::state_changed() {
  if (stopping_ || state_due_) return;
  const auto due = hub_.last_state() + state_period;
  if (Clock::now() >= due) return hub_.broadcast_state();
  state_due_ = true;
  state_.expires_at(due);
  state_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping_ || !state_due_) return;
    state_due_ = false;
    guard_("the state", [this] { hub_.broadcast_state(); });
  });
}

// What the workers finished: a gauge loaded, restarted or failed to.
void CycleClock::results() {
  if (stopping_) return;
  guard_("a gauge's load", [this] {
    if (!bench_.take_results()) return;
    hub_.publish_frames();
    hub_.broadcast_state();
  });
}

// Module files rebuilt on disk are reloaded.
void CycleClock::watch() {
  watch_.expires_after(watch_period);
  watch_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping_) return;
    guard_("watching the module files", [this] {
      if (!bench_.reload_changed().empty()) hub_.publish_frames();
    });
    watch();
  });
}

// Pages that read nothing are let go, and nothing is waited for.
void CycleClock::housekeeping() {
  house_.expires_after(house_period);
  house_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping_) return;
    guard_("looking after the pages", [this] { hub_.look_after(Clock::now()); });
    housekeeping();
  });
}

// Views that waited their turn, and heartbeats to displays that heard nothing.
void CycleClock::displays_housekeeping() {
  displays_.expires_after(displays_period);
  displays_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping_) return;
    guard_("looking after the displays", [this] { hub_.look_after_displays(Clock::now()); });
    displays_housekeeping();
  });
}

}  // namespace panel_host
