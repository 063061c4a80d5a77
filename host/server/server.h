// The live bench's server: HTTP and a WebSocket on one thread, every page
// seeing the same bench. It puts together the listener, the routes, the
// hub that knows the pages and displays, and the clock of update cycles.
// Messages are described in protocol.md beside this file; who may reach
// and drive it, in access.h; what pages may hold of it, in bounds.h.
//
// Held to a server's standards: every input is bounded, every wait is
// bounded, nothing waits on a gauge's child, and nothing a page or a
// datagram sends can stop it.
#pragma once

// Boost 1.74's coroutine header uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <iosfwd>

#include "bounds.h"
#include "control.h"
#include "cycle_clock.h"
#include "guard.h"
#include "hub.h"
#include "listener.h"
#include "routes.h"

namespace panel_host {

class Bench;
class LiveFeed;

class Server {
 public:
  // Listens at once; throws boost::system::system_error when it cannot.
  Server(boost::asio::io_context& io, Bench& bench, const boost::asio::ip::tcp::endpoint& where, Access access,
         LiveFeed* feed, std::ostream& err);

  unsigned short port() const { return listener_.port(); }
  const Access& access() const { return listener_.access(); }
  Reach reach() const { return listener_.reach(); }
  void start();
  void stop();

 private:
  boost::asio::io_context& io_;
  Bench& bench_;
  LiveFeed* feed_;
  Guard guard_;
  Listener listener_;
  Control control_;
  Hub hub_;
  Routes routes_;
  CycleClock clock_;
  boost::asio::signal_set signals_;
};

}  // namespace panel_host
