// A display's socket: it only watches. It says which window it shows and
// at what size (a `view`), and is sent that picture alone; it is bounded
// apart from the pages, in what it queues and how often it asks.
#pragma once

#include <optional>

#include "allowance.h"
#include "bounds.h"
#include "ws_session.h"

namespace panel_host {

class DisplaySession : public WsSession {
 public:
  DisplaySession(boost::asio::ip::tcp::socket socket, Hub& hub);
  bool display() const override { return true; }
  int view() const override { return view_; }
  std::shared_ptr<DisplaySession> self() { return std::static_pointer_cast<DisplaySession>(shared_from_this()); }
  // Its `view`, read by the control table, goes to the hub as its own.
  void ask_view(const ViewAsk& ask) override;
  // The newest view it asked for, waiting its turn: an older one still
  // waiting is replaced, so however fast it asks, one waits.
  void ask(const ViewAsk& ask) { asked_ = ask; }
  bool waiting() const { return asked_.has_value(); }
  // Whether its own allowance lets its waiting ask go now (the hub checks
  // its address's), and taking it.
  bool may_ask(Clock::time_point now) { return asked_ && views_.available(now); }
  ViewAsk take_ask(Clock::time_point now);
  // Its new view: what was waiting of the old one is not sent.
  void set_view(int view);
  // A display never shown a view (whatever it asked) is no display either.
  bool stalled(Clock::time_point now) const override;

 private:
  // Gone, its view is let go once (a dropped display goes again when its read fails).
  void left() override { view_ = -1; }

  int view_ = -1;
  bool shown_ = false;
  std::optional<ViewAsk> asked_;
  Allowance views_{display_views_a_second};
};

}  // namespace panel_host
