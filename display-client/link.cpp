/*
 * Runs the display's single WebSocket to serve on an io_context. try_open resolves, connects and
 * handshakes under one deadline; opened asks for the view and starts the silence watch and the
 * read loop. Every failure goes through give_up, which drops the connection and schedules the next
 * try_open. Each try gets a fresh Conn, and every callback holds its Conn and returns once it is
 * no longer conn_, so late completions of an abandoned try do nothing. View requests go out
 * through send, one write at a time.
 */
#include "link.h"

#include <utility>  // Boost 1.74's coroutine header uses std::exchange without including it

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <ostream>

#include "display_wire.h"

namespace panel_display {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using panel_host::display_frame_message_limit;

std::string Target::text() const {
  // An address holding a colon is taken as IPv6 and bracketed: host "fe80::1" with port "8080"
  // gives "[fe80::1]:8080", while "panel.local" gives "panel.local:8080".
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

// Everything of one try, shared by its callbacks through shared_ptr and dropped from conn_ when
// the try is given up or stopped.
struct Link::Conn {
  explicit Conn(asio::io_context& io) : resolver(io), ws(io) {}
  tcp::resolver resolver;
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buffer;
  bool open = false;
  bool writing = false;
  bool view_due = false;  // a view to send once the write under way ends
  std::string out;
};

Link::Link(asio::io_context& io, Where where, LinkOptions options, LinkEvents& events, std::ostream& log)
    : io_(io),
      where_(std::move(where)),
      options_(options),
      events_(events),
      log_(log),
      retry_timer_(io),
      watch_timer_(io),
      view_timer_(io),
      resize_timer_(io),
      wait_(panel_host::display_retry),
      view_wait_(panel_host::display_view_retry) {}

Link::~Link() = default;

void Link::start() { try_open(); }

void Link::stop() {
  // Set first so that give_up, reached from a handler still pending, neither logs nor schedules a
  // retry.
  stopped_ = true;
  // Closing the socket and cancelling the resolver makes their pending handlers complete with
  // errors. With conn_ reset, each of them sees c != conn_ and returns.
  if (conn_) {
    beast::error_code ec;
    conn_->resolver.cancel();
    conn_->ws.next_layer().close(ec);
    conn_.reset();
  }
  for (auto* t : {&retry_timer_, &watch_timer_, &view_timer_, &resize_timer_}) t->cancel();
}

void Link::try_open() {
  if (stopped_) return;
  const std::optional<Target> target = where_();
  // A new Conn replaces conn_ even when no target is known, so the give_up below has one to close
  // before it schedules the next try.
  auto c = std::make_shared<Conn>(io_);
  conn_ = c;
  if (!target) {
    give_up("serve is not found on the network yet");
    return;
  }
  target_text_ = target->text();
  // The whole try, name to handshake, within its time.
  watch_timer_.expires_after(panel_host::display_open_wait);
  watch_timer_.async_wait([this, c](beast::error_code ec) {
    // Checks !c->open too, since opened() rearms this same timer for the silence watch.
    if (!ec && c == conn_ && !c->open) give_up("it did not answer within 3 s");
  });
  c->resolver.async_resolve(target->host, target->port, [this, c, host = target->text()](beast::error_code ec,
                                                                                         tcp::resolver::results_type r) {
    // Each stage checks that its Conn is still conn_, because a give_up or stop in between has
    // replaced or dropped it.
    if (c != conn_) return;
    if (ec) return give_up("its name does not resolve (" + ec.message() + ")");
    asio::async_connect(c->ws.next_layer(), r, [this, c, host](beast::error_code ec, const tcp::endpoint&) {
      if (c != conn_) return;
      if (ec) return give_up(ec.message());
      // Set before the handshake so that every later read refuses an oversized message with
      // message_too_big.
      c->ws.read_message_max(display_frame_message_limit);
      c->ws.async_handshake(host, std::string(panel_host::display_socket_path), [this, c](beast::error_code ec) {
        if (c != conn_) return;
        if (ec) return give_up("its display socket refused: " + ec.message());
        opened(c);
      });
    });
  });
}

void Link::opened(const std::shared_ptr<Conn>& c) {
  c->open = true;
  heard_ = Clock::now();
  told_unreachable_ = false;
  // Zeroed so that set_screen treats any size as not yet asked on this connection.
  asked_width_ = asked_height_ = 0;
  log_ << "panel-display: connected to serve at " << target_text_ << ", window " << options_.window << std::endl;
  events_.opened();
  ask_view();
  watch(c);
  read(c);
}

// Silence: the heartbeat comes every 250 ms of quiet, so 2.5 s of nothing
// is a link gone, whether or not the socket knows it.
void Link::watch(const std::shared_ptr<Conn>& c) {
  // Sleeps until the silence limit past the last message heard. Since read() moves heard_ on, the
  // check on waking usually finds time left and rearms instead of giving up.
  watch_timer_.expires_at(heard_ + panel_host::display_silence_limit);
  watch_timer_.async_wait([this, c](beast::error_code ec) {
    if (ec || c != conn_) return;
    if (Clock::now() - heard_ >= panel_host::display_silence_limit) return give_up("nothing heard for 2.5 s");
    watch(c);
  });
}

void Link::read(const std::shared_ptr<Conn>& c) {
  c->ws.async_read(c->buffer, [this, c](beast::error_code ec, std::size_t) {
    if (c != conn_) return;
    // An oversized message counts as bad input and is logged that way, not as a lost link.
    if (ec == websocket::error::message_too_big)
      return give_up("a message past " + std::to_string(display_frame_message_limit >> 20) +
                         " MiB, the most a display is sent",
                     true);
    if (ec == websocket::error::closed) return give_up("serve closed it");
    if (ec) return give_up(ec.message());
    // Any complete message, heartbeats included, counts as heard and resets the retry backoff to
    // its start.
    heard_ = Clock::now();
    wait_ = panel_host::display_retry;
    take(c, c->ws.got_binary());
    // take may have called give_up, which closed this stream; reading on would use it.
    if (c != conn_) return;
    // The buffer holds exactly one message, so it is emptied before the next read.
    c->buffer.consume(c->buffer.size());
    read(c);
  });
}

void Link::take(const std::shared_ptr<Conn>& c, bool binary) {
  const auto data = c->buffer.cdata();
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.data()), data.size());
  if (binary) {
    if (std::string why = events_.frame(bytes); !why.empty()) give_up(why, true);
    return;
  }
  auto read = read_message({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (auto* why = std::get_if<std::string>(&read)) return give_up(*why, true);
  // Heartbeat and OtherMessage need nothing here: read() has already noted them as heard.
  const ServerMessage& m = std::get<ServerMessage>(read);
  if (const auto* d = std::get_if<DisplayMessage>(&m)) {
    if (d->width) {
      // Shown: a refused view is asked no more.
      view_wait_ = panel_host::display_view_retry;
      view_timer_.cancel();
    }
    events_.display(*d);
  } else if (const auto* e = std::get_if<ErrorMessage>(&m)) {
    const bool view = e->request == "view";
    log_ << "panel-display: serve refused " << (view ? "the view" : "a message") << ": " << e->message << std::endl;
    events_.refused(e->message, view);
    if (view) {
      // The view is asked again after view_wait_, which then doubles up to
      // display_view_retry_most. A shown view resets it.
      view_timer_.expires_after(view_wait_);
      view_timer_.async_wait([this, c](beast::error_code ec) {
        if (!ec && c == conn_) ask_view();
      });
      view_wait_ = std::min<Clock::duration>(panel_host::display_view_retry_most, view_wait_ * 2);
    }
  }
}

void Link::give_up(const std::string& why, bool bad_input) {
  if (stopped_) return;
  // Only a link that had opened is logged as lost.
  const bool was_open = conn_ && conn_->open;
  if (conn_) {
    beast::error_code ec;
    conn_->resolver.cancel();
    conn_->ws.next_layer().close(ec);
    conn_.reset();
  }
  for (auto* t : {&watch_timer_, &view_timer_, &resize_timer_}) t->cancel();
  const std::string where = target_text_.empty() ? std::string("serve") : "serve at " + target_text_;
  if (bad_input) {
    log_ << "panel-display: bad input from " << where << ": " << why << "; connecting again" << std::endl;
  } else if (was_open) {
    log_ << "panel-display: the link to " << where << " is lost (" << why << "); connecting again" << std::endl;
  } else if (!told_unreachable_) {
    log_ << "panel-display: cannot reach " << where << " (" << why << "); trying again every "
         << std::chrono::duration_cast<std::chrono::milliseconds>(panel_host::display_retry).count() << " ms up to "
         << std::chrono::duration_cast<std::chrono::milliseconds>(panel_host::display_retry_most).count() << " ms"
         << std::endl;
    told_unreachable_ = true;
  }
  events_.closed();
  retry_timer_.expires_after(wait_);
  retry_timer_.async_wait([this](beast::error_code ec) {
    if (!ec) try_open();
  });
  // Doubles up to display_retry_most. Only a message read resets it, so a link that opens but
  // hears nothing keeps backing off.
  wait_ = std::min<Clock::duration>(panel_host::display_retry_most, wait_ * 2);
}

void Link::set_screen(int width, int height) {
  screen_width_ = width;
  screen_height_ = height;
  // The size is always stored, so a later opened() asks for it. While closed, or when the size
  // equals the one last asked, nothing is scheduled.
  if (!conn_ || !conn_->open || (width == asked_width_ && height == asked_height_)) return;
  // At most one ask per display_view_ask_every. Rearming the timer cancels the earlier wait, so a
  // burst of resizes yields a single ask with the latest size.
  const auto at = std::max(Clock::now(), last_ask_ + panel_host::display_view_ask_every);
  resize_timer_.expires_at(at);
  resize_timer_.async_wait([this, c = conn_](beast::error_code ec) {
    // Rechecked on waking, since the screen may be back at the size already asked.
    if (!ec && c == conn_ && (screen_width_ != asked_width_ || screen_height_ != asked_height_)) ask_view();
  });
}

void Link::ask_view() {
  // A zero or negative size, as before the screen reports one, asks nothing.
  if (!conn_ || !conn_->open || screen_width_ <= 0 || screen_height_ <= 0) return;
  asked_width_ = screen_width_;
  asked_height_ = screen_height_;
  last_ask_ = Clock::now();
  // view_due makes send write now, or when the write under way completes.
  conn_->view_due = true;
  send(conn_);
}

void Link::send(const std::shared_ptr<Conn>& c) {
  if (c->writing || !c->view_due) return;
  c->view_due = false;
  c->writing = true;
  // Built at send time from the last asked size, so several asks during one write send only the
  // latest. c->out holds the bytes while the write runs.
  c->out = view_message(options_.window, asked_width_, asked_height_, options_.rotate);
  c->ws.text(true);
  c->ws.async_write(asio::buffer(c->out), [this, c](beast::error_code ec, std::size_t) {
    c->writing = false;
    if (c != conn_) return;
    if (ec) return give_up(ec.message());
    // Sends any view marked due while this write was in flight.
    send(c);
  });
}

}  // namespace panel_display
