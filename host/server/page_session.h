// The bench page's socket: it hears the bench at once (hello, the state,
// every gauge's picture) and drives it when it carries the token, or only
// watches.
#pragma once

#include "ws_session.h"

namespace panel_host {

class PageSession : public WsSession {
 public:
  PageSession(boost::asio::ip::tcp::socket socket, Hub& hub, bool may_drive, bool holds_token);
  bool display() const override { return false; }
  bool may_drive() const override { return may_drive_; }
  // Carried the token when there is one (its room is kept for it).
  bool holds_token() const { return holds_token_; }

 private:
  void joined() override;

  bool may_drive_;
  bool holds_token_;
};

}  // namespace panel_host
