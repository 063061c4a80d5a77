// Accepts connections at one address: each becomes an HTTP session, and
// those that have not finished a request are bounded (the oldest gives
// way). Accepting after an error backs off instead of spinning.
#pragma once

// Boost 1.74's coroutine header uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <chrono>
#include <list>
#include <memory>

#include "access.h"
#include "addresses.h"

namespace panel_host {

class Guard;
class HttpSession;
class Hub;
class Routes;

class Listener {
 public:
  // Listens at once; throws boost::system::system_error when it cannot.
  Listener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& where, Access access, Guard& guard);

  unsigned short port() const;
  // Who may reach and drive the bench, with the port really got.
  const Access& access() const { return access_; }
  // Where pages reach it now (a display computer's network may come up
  // after serve starts).
  Reach reach() const;
  void start(const Routes& routes, Hub& hub);
  // Stops accepting and ends the connections still asking.
  void stop();

 private:
  void accept();
  void opened(const std::shared_ptr<HttpSession>& s);

  Access access_;
  Guard& guard_;
  const Routes* routes_ = nullptr;
  Hub* hub_ = nullptr;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer backoff_;
  std::chrono::milliseconds accept_delay_{0};
  std::list<std::weak_ptr<HttpSession>> pending_;
  bool stopping_ = false;
};

}  // namespace panel_host
