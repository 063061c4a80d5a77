/*
 * Constructs the server's parts in their member order and wires them together with callbacks.
 * start brings them up in sequence and arms the signal wait; stop takes them down in a fixed order
 * and then stops the io_context.
 */
#include "server.h"

#include "bench.h"
#include "live_feed.h"

namespace panel_host {

Server::Server(boost::asio::io_context& io, Bench& bench, const boost::asio::ip::tcp::endpoint& where, Access access,
               LiveFeed* feed, std::ostream& err)
    : io_(io),
      bench_(bench),
      feed_(feed),
      guard_(err),
      listener_(io, where, std::move(access), guard_),
      control_(bench, ControlHooks{.poke = [this] { clock_.poke(); },
                                   .step = [this] { clock_.cycle(); },
                                   .gauges_changed = [this] { hub_.publish_frames(); },
                                   .changed = [this] { clock_.state_changed(); },
                                   .dim_displays = [this](double b) { hub_.dim_displays(b); }}),
      hub_(bench, listener_, feed, control_, guard_),
      routes_(bench, listener_),
      clock_(io, bench, hub_, guard_),
      signals_(io, SIGINT, SIGTERM) {
  // A closed terminal stops serve as Ctrl-C does, gauges and all.
  signals_.add(SIGHUP);
}

void Server::start() {
  hub_.pages_changed();
  listener_.start(routes_, hub_);
  clock_.start();
  // Each update from the feed is passed through guard_ under the name "the feed"; the second
  // callback reports true once the bench is not running.
  if (feed_ != nullptr) feed_->start(
        bench_.variables().feed, [this] { guard_("the feed", [this] { clock_.state_changed(); }); },
        [this] { return !bench_.running(); });
  signals_.async_wait([this](const boost::system::error_code& ec, int) {
    // Cancelling the wait in stop delivers an error code, so stop is not entered a second time.
    if (!ec) stop();
  });
}

void Server::stop() {
  // The listener is stopped first so that no new connection arrives while the rest shut down;
  // io_.stop comes last and ends run.
  listener_.stop();
  clock_.stop();
  signals_.cancel();
  if (feed_ != nullptr) feed_->close();
  hub_.close_all();
  io_.stop();
}

}  // namespace panel_host
