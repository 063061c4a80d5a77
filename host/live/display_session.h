// A display's socket: it only watches. It says which window it shows and
// at what size (a `view`), and is sent that picture alone; it is bounded
// apart from the pages, in what it queues and how often it asks.
#pragma once

#include "ws_session.h"

namespace panel_host {

class DisplaySession : public WsSession {
 public:
  DisplaySession(boost::asio::ip::tcp::socket socket, Hub& hub);
  bool display() const override { return true; }
  int view() const override { return view_; }
  // It has said what it shows (whether or not it got it).
  void asked_view() { asked_view_ = true; }
  // Its new view: what was waiting of the old one is not sent.
  void set_view(int view);
  // Whether it may ask for another view now (a handful a second).
  bool may_change_view(Clock::time_point now);
  // A display that never said what it shows is no display either.
  bool stalled(Clock::time_point now) const override;

 private:
  // Gone, its view is let go once (a dropped display goes again when its read fails).
  void left() override { view_ = -1; }

  int view_ = -1;
  bool asked_view_ = false;
  Clock::time_point views_since_{};
  int views_ = 0;
};

}  // namespace panel_host
