// Every open page and display, and what goes out to them: a page's
// messages to the control table and a display's view to the displays,
// each gauge's and view's changed parts, the state and the bench's news.
// A message built for many is built once.
#pragma once

// Boost 1.74's coroutine header uses std::exchange without including it.
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "allowance.h"
#include "control.h"
#include "messages.h"

namespace panel_host {

class Bench;
class Control;
class Damage;
class Guard;
class Listener;
class LiveFeed;
class DisplaySession;
class PageSession;
class WsSession;
struct ViewAsk;

class Hub {
 public:
  using Clock = std::chrono::steady_clock;

  Hub(Bench& bench, const Listener& listener, LiveFeed* feed, Control& control, Guard& guard)
      : bench_(bench), listener_(listener), feed_(feed), control_(control), guard_(guard) {}

  // Whether a page (or display) from `from` may open now, making room for
  // a display where that is fair; admit() counts it at once.
  bool make_room(bool display, bool holds_token, const boost::asio::ip::address& from);
  void admit(const std::shared_ptr<WsSession>& s);
  // Tells the bench whether any page shows its pictures.
  void pages_changed();
  // A page hears the bench at once; a display says first what it shows.
  void join(const std::shared_ptr<PageSession>& s);
  void leave(const WsSession* s);
  void handle(WsSession& from, std::string_view text);
  // A display's `view`, read by the control table: it waits its turn.
  void view(DisplaySession& from, const ViewAsk& ask);
  // The message carrying `pending` parts of a gauge's newest picture (for
  // a display, of its view's), taken out of `pending`: all of them, or for
  // a display as many as display_send_limit holds.
  std::shared_ptr<const std::string> frame_message(const WsSession& to, std::size_t gauge, Damage& pending);

  // Fan-out of what the bench's outbox holds: every gauge's changed
  // parts, a new layout to the displays, and the bench's news when a
  // gauge changed.
  void publish_frames();
  // The displays' job is done: its frames go out, and what waited for it
  // (views asked, views left, frames to build again) is done now.
  void displays_done();
  bool displays_busy() const;
  // The state to every page, and what displays hear of it (the feed, the
  // brightness); the clock coalesces calls to state_period.
  void broadcast_state();
  Clock::time_point last_state() const { return last_state_; }
  void tell_displays();
  // Every display's brightness: told with the next state.
  void dim_displays(double brightness);
  // Views that waited their turn are taken, and displays that heard
  // nothing for a while hear that the link is alive.
  void look_after_displays(Clock::time_point now);
  // Lets go of pages that read nothing and of old view counts.
  void look_after(Clock::time_point now);
  // Says goodbye to every page and display (serve stops).
  void close_all();

 private:
  // Calls `act` on every open session `pick` takes, each held for the
  // call: an act may drop a session, and with it change sessions_.
  template <class Pick, class Act>
  void each(Pick pick, Act act) const;
  template <class Act>
  void each_page(Act act) const;
  template <class Act>
  void each_display(Act act) const;
  void take_asks(Clock::time_point now);
  void tell_brightness();
  void show(DisplaySession& from, const ViewAsk& ask);
  // The views of `from`'s address, besides its own, and their pixels.
  std::set<int> address_views(const WsSession& from) const;
  long address_pixels(const WsSession& from) const;
  void show_now(DisplaySession& from, const ViewAsk& ask);
  json display_message(const WsSession& s) const;
  std::string feed_word() const;
  json bench_news(const char* type, bool may_drive) const;

  Bench& bench_;
  const Listener& listener_;
  LiveFeed* feed_;
  Control& control_;
  Guard& guard_;
  std::vector<std::weak_ptr<WsSession>> sessions_;
  std::map<boost::asio::ip::address, Allowance> address_views_;  // views each address may still ask
  std::deque<std::weak_ptr<DisplaySession>> waiting_;  // displays whose ask waits, in the order they asked
  // What waits while the displays are being composed: the views asked, the
  // views left, and the whole pictures the next job makes.
  struct HeldAsk {
    std::weak_ptr<DisplaySession> display;
    ViewAsk ask;
  };
  struct WantedWhole {
    std::weak_ptr<WsSession> display;
    int view = -1;
  };
  std::vector<HeldAsk> asks_;
  std::vector<int> closes_;
  std::vector<WantedWhole> wholes_;
  std::string told_feed_;  // what the displays were last told of the feed
  double told_brightness_ = 1.0;
  Clock::time_point last_state_{};
};

}  // namespace panel_host
