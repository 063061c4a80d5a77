// The live bench's server: HTTP and a WebSocket on one thread, every page
// seeing the same bench. It owns the clock of update cycles and sends each
// page what changed. Messages are described in protocol.md beside this
// file; who may reach and drive it, in access.h.
//
// Held to a server's standards: every input is bounded, every wait is
// bounded, nothing waits on a gauge's child, and nothing a page or a
// datagram sends can stop it.
#pragma once

// Boost 1.74's coroutine header uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <chrono>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access.h"
#include "addresses.h"
#include "control.h"

namespace panel_host {

class Bench;
class LiveFeed;
class HttpSession;
class WsSession;
class Damage;

// Bounds on what pages may hold of the server.
inline constexpr std::size_t page_limit = 64;               // pages open at once, besides those below
inline constexpr std::size_t token_page_room = 8;           // more, kept for pages that carry the token
inline constexpr std::size_t pending_connection_limit = 256;  // connections that have not finished a request
inline constexpr std::size_t page_send_limit = 4u << 20;    // bytes a page's queue may hold
inline constexpr std::size_t write_slice_bytes = 64u << 10;  // a message goes out in slices of this
inline constexpr auto page_stall_limit = std::chrono::seconds(10);    // a page whose writes make no progress is closed
inline constexpr auto request_time_limit = std::chrono::seconds(10);  // to send a request's header

// Displays: bounded apart from the pages, so that watchers never take a
// page's room nor the bench's time.
inline constexpr std::size_t display_limit = 32;                 // display sockets open at once
inline constexpr auto display_view_wait = std::chrono::seconds(5);  // to ask for a view, or be closed
inline constexpr std::size_t display_send_limit = 4u << 20;      // bytes queued for a display, and in one frame message
// What the system holds for a display beyond our queue: a display behind
// gets newer frames from the queue, not seconds-old ones from the kernel,
// and one that stops reading stops our writes soon enough to be seen.
inline constexpr int display_socket_send_buffer = 256 << 10;
inline constexpr std::size_t display_sizes_per_address = 4;      // views one client address's displays hold
inline constexpr int display_views_a_second = 5;                 // a display resizing faster is refused
inline constexpr int address_views_a_second = 8;                 // and all of one address's displays together

class Server {
 public:
  using Clock = std::chrono::steady_clock;

  // Listens at once; throws boost::system::system_error when it cannot.
  Server(boost::asio::io_context& io, Bench& bench, const boost::asio::ip::tcp::endpoint& where, Access access,
         LiveFeed* feed, std::ostream& err);
  ~Server();

  unsigned short port() const;
  const Access& access() const { return access_; }
  // Where pages reach it now (a display computer's network may come up
  // after serve starts).
  Reach reach() const;
  void start();
  void stop();

  // HTTP: the page's files and the panel picture.
  struct Response {
    unsigned status;
    std::string type;
    std::string body;
  };
  Response respond(std::string_view target);

  // Connections: an HTTP one until it asks for the socket, then a page.
  void opened(const std::shared_ptr<HttpSession>& s);
  // Whether a page (or display) may open now; admit() counts it at once.
  bool room(bool display, bool holds_token) const;
  void admit(const std::shared_ptr<WsSession>& s);
  void join(const std::shared_ptr<WsSession>& s);
  void leave(const WsSession* s);
  void handle(WsSession& from, std::string_view text);
  // The message carrying `pending` parts of a gauge's newest picture (for
  // a display, of its view's), taken out of `pending`: all of them, or for
  // a display as many as display_send_limit holds.
  std::shared_ptr<const std::string> frame_message(const WsSession& to, std::size_t gauge, Damage& pending);

 private:
  void accept();
  void schedule(Clock::time_point at);
  void poke();
  void cycle();
  void publish_frames();
  void broadcast(const json& j);
  void broadcast_state();
  void handle_display(WsSession& from, std::string_view text);
  void tell_displays();
  void dim_displays(double brightness);
  json display_message(const WsSession& s) const;
  std::string feed_word() const;
  std::string display_list() const;
  json bench_news(const char* type, bool may_drive) const;
  void watch();
  void housekeeping();
  void results();
  template <class Step>
  void guarded(const char* what, Step&& step);
  void pages_changed();

  boost::asio::io_context& io_;
  Bench& bench_;
  Access access_;
  LiveFeed* feed_;
  std::ostream& err_;
  Control control_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer tick_, watch_, house_, backoff_;
  boost::asio::signal_set signals_;
  Clock::time_point due_{}, last_state_{};
  std::chrono::milliseconds accept_delay_{0};
  std::vector<std::weak_ptr<WsSession>> sessions_;
  struct Asked {
    Clock::time_point since{};
    int views = 0;
  };
  std::map<boost::asio::ip::address, Asked> asked_;  // views asked by each address this second
  std::list<std::weak_ptr<HttpSession>> pending_;
  std::vector<std::string> told_;  // what the last bench message said of each gauge
  uint64_t told_layout_ = 0;
  std::string told_feed_;  // what the displays were last told of the feed
  bool stopping_ = false;
  std::string last_trouble_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace panel_host
