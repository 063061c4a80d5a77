#include "display_session.h"

#include "hub.h"

namespace panel_host {

// Its frames come compressed already, once for all its displays.
DisplaySession::DisplaySession(boost::asio::ip::tcp::socket socket, Hub& hub)
    : WsSession(std::move(socket), hub,
                {.send_limit = display_send_limit,
                 .split_frames = true,
                 .deflate = false,
                 .send_buffer = display_socket_send_buffer,
                 .in_flight = display_in_flight_limit}) {}

void DisplaySession::ask_view(const ViewAsk& ask) { hub_.view(*this, ask); }

ViewAsk DisplaySession::take_ask(Clock::time_point now) {
  views_.take(now);
  const ViewAsk ask = *asked_;
  asked_.reset();
  return ask;
}

void DisplaySession::set_view(int view) {
  view_ = view;
  if (view >= 0) shown_ = true;
  // A frame of the old view still waiting is built from the new one.
  forget_frames(0);
}

bool DisplaySession::stalled(Clock::time_point now) const {
  if (!shown_ && now - opened() > display_view_wait) return true;
  return WsSession::stalled(now);
}

}  // namespace panel_host
