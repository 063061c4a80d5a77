#include "listener.h"

#include <algorithm>
#include <map>

#include "guard.h"
#include "bounds.h"
#include "http_session.h"

namespace panel_host {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
constexpr auto accept_delay_limit = std::chrono::milliseconds(1000);
}  // namespace

Listener::Listener(asio::io_context& io, const tcp::endpoint& where, Access access, Guard& guard)
    : access_(std::move(access)), guard_(guard), acceptor_(io), backoff_(io) {
  acceptor_.open(where.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(where);
  acceptor_.listen();
  access_.port = port();
}

unsigned short Listener::port() const { return acceptor_.local_endpoint().port(); }

Reach Listener::reach() const {
  const auto bound = acceptor_.local_endpoint().address();
  bool dual_stack = false;
  if (bound.is_v6()) {
    asio::ip::v6_only only;
    boost::system::error_code ec;
    acceptor_.get_option(only, ec);
    dual_stack = !ec && !only.value();
  }
  return panel_host::reach(bound, port(), this_machine(), dual_stack);
}

void Listener::start(const Routes& routes, Hub& hub) {
  routes_ = &routes;
  hub_ = &hub;
  accept();
}

void Listener::stop() {
  stopping_ = true;
  boost::system::error_code ec;
  acceptor_.close(ec);
  backoff_.cancel();
  for (auto& weak : pending_)
    if (auto s = weak.lock()) s->close();
}

void Listener::accept() {
  acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (stopping_) return;
    if (ec) {
      // Out of descriptors, say: trying again at once would only spin.
      accept_delay_ = std::min(accept_delay_limit, std::max(std::chrono::milliseconds(10), accept_delay_ * 2));
      backoff_.expires_after(accept_delay_);
      backoff_.async_wait([this](const boost::system::error_code& e) {
        if (!e && !stopping_) accept();
      });
      return;
    }
    accept_delay_ = std::chrono::milliseconds(0);
    boost::system::error_code ignored;
    // A frame often follows a small state message at once: without this
    // its last segment would wait for the page's delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ignored);
    guard_("a new connection", [&] {
      auto session = std::make_shared<HttpSession>(std::move(socket), access_, *routes_, *hub_);
      opened(session);
      session->start();
    });
    accept();
  });
}

void Listener::opened(const std::shared_ptr<HttpSession>& s) {
  pending_.remove_if([](const std::weak_ptr<HttpSession>& w) { return w.expired(); });
  // Connections that never finish a request give way to newer ones: the
  // oldest of the address holding the most, so that a flood from one
  // address never closes another's.
  while (pending_.size() >= pending_connection_limit) {
    std::map<boost::asio::ip::address, std::size_t> held;
    for (const auto& w : pending_)
      if (const auto p = w.lock()) ++held[p->address()];
    const auto most = std::max_element(held.begin(), held.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    auto oldest = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      const auto p = it->lock();
      if (!p || most == held.end() || p->address() == most->first) {
        oldest = it;
        break;
      }
    }
    if (auto p = oldest->lock()) p->close();
    pending_.erase(oldest);
  }
  pending_.push_back(s);
}

}  // namespace panel_host
