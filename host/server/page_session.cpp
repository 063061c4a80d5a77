/*
 * Opens a page's WebSocket session with compressed, unsplit sends limited by page_send_limit, and
 * registers it with the hub once it has joined.
 */
#include "page_session.h"

#include "bounds.h"
#include "hub.h"

namespace panel_host {

PageSession::PageSession(boost::asio::ip::tcp::socket socket, Hub& hub, bool may_drive, bool holds_token)
    : WsSession(std::move(socket), hub,
                {.send_limit = page_send_limit, .split_frames = false, .deflate = true, .send_buffer = 0}),
      may_drive_(may_drive),
      holds_token_(holds_token) {}

void PageSession::joined() { hub_.join(std::static_pointer_cast<PageSession>(shared_from_this())); }

}  // namespace panel_host
