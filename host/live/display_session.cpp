#include "display_session.h"

#include "bounds.h"

namespace panel_host {

// Its frames come compressed already, once for all its displays.
DisplaySession::DisplaySession(boost::asio::ip::tcp::socket socket, Hub& hub)
    : WsSession(std::move(socket), hub,
                {.send_limit = display_send_limit,
                 .split_frames = true,
                 .deflate = false,
                 .send_buffer = display_socket_send_buffer}) {}

bool DisplaySession::may_change_view(Clock::time_point now) {
  if (now - views_since_ >= std::chrono::seconds(1)) {
    views_since_ = now;
    views_ = 0;
  }
  return ++views_ <= display_views_a_second;
}

void DisplaySession::set_view(int view) {
  view_ = view;
  // A frame of the old view still waiting is built from the new one.
  forget_frames(0);
}

bool DisplaySession::stalled(Clock::time_point now) const {
  if (!asked_view_ && now - opened() > display_view_wait) return true;
  return WsSession::stalled(now);
}

}  // namespace panel_host
