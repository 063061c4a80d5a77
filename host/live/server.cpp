#include "server.h"

#include <ostream>

#include "bench.h"
#include "http_session.h"
#include "live_feed.h"
#include "ws_session.h"

#include "page_constants.h"
#include "page_files.h"

namespace panel_host {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
constexpr auto state_period = std::chrono::milliseconds(100);
constexpr auto watch_period = std::chrono::milliseconds(250);
constexpr auto house_period = std::chrono::seconds(1);
constexpr auto accept_delay_limit = std::chrono::milliseconds(1000);
}  // namespace

// Whatever fails in one of the server's own steps (out of memory, a file
// system that errs) is said once and the server goes on.
template <class Step>
void Server::guarded(const char* what, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    const std::string said = std::string(what) + ": " + e.what();
    if (said != last_trouble_) err_ << "panel-host: " << said << std::endl;
    last_trouble_ = said;
  }
}

Server::Server(asio::io_context& io, Bench& bench, const tcp::endpoint& where, Access access, LiveFeed* feed,
               std::ostream& err)
    : io_(io),
      bench_(bench),
      access_(std::move(access)),
      feed_(feed),
      err_(err),
      control_(bench, ControlHooks{.poke = [this] { poke(); },
                                   .step = [this] { cycle(); },
                                   .gauges_changed = [this] { publish_frames(); },
                                   .changed = [this] { broadcast_state(); }}),
      acceptor_(io),
      tick_(io),
      watch_(io),
      house_(io),
      backoff_(io),
      signals_(io, SIGINT, SIGTERM) {
  // A closed terminal stops serve as Ctrl-C does, gauges and all.
  signals_.add(SIGHUP);
  acceptor_.open(where.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(where);
  acceptor_.listen();
  access_.port = port();
  // Workers' results are taken on this thread.
  std::weak_ptr<bool> alive = alive_;
  bench_.inbox().set_wake([this, alive, &io] {
    asio::post(io, [this, alive] {
      if (alive.lock()) results();
    });
  });
}

Server::~Server() {
  *alive_ = false;
  bench_.inbox().set_wake(nullptr);
}

unsigned short Server::port() const { return acceptor_.local_endpoint().port(); }

void Server::start() {
  accept();
  schedule(Clock::now());
  watch();
  housekeeping();
  if (feed_ != nullptr) feed_->start(
        bench_.variables().feed, [this] { guarded("the feed", [this] { broadcast_state(); }); },
        [this] { return !bench_.running(); });
  signals_.async_wait([this](const boost::system::error_code& ec, int) {
    if (!ec) stop();
  });
}

void Server::stop() {
  stopping_ = true;
  boost::system::error_code ec;
  acceptor_.close(ec);
  for (auto* t : {&tick_, &watch_, &house_, &backoff_}) t->cancel();
  signals_.cancel();
  if (feed_ != nullptr) feed_->close();
  for (auto& weak : sessions_)
    if (auto s = weak.lock()) s->close();
  for (auto& weak : pending_)
    if (auto s = weak.lock()) s->close();
  io_.stop();
}

void Server::accept() {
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
    guarded("a new connection", [&] {
      auto session = std::make_shared<HttpSession>(std::move(socket), *this);
      opened(session);
      session->start();
    });
    accept();
  });
}

void Server::opened(const std::shared_ptr<HttpSession>& s) {
  pending_.remove_if([](const std::weak_ptr<HttpSession>& w) { return w.expired(); });
  // Connections that never finish a request give way to newer ones.
  while (pending_.size() >= pending_connection_limit) {
    if (auto oldest = pending_.front().lock()) oldest->close();
    pending_.pop_front();
  }
  pending_.push_back(s);
}

bool Server::page_room() const {
  std::size_t open = 0;
  for (const auto& w : sessions_) open += w.expired() ? 0 : 1;
  return open < page_limit;
}

void Server::join(const std::shared_ptr<WsSession>& s) {
  std::erase_if(sessions_, [](const std::weak_ptr<WsSession>& w) { return w.expired(); });
  sessions_.push_back(s);
  s->send(bench_message("hello", bench_, s->may_drive()));
  s->send_text(std::make_shared<const std::string>(text_of(state_message(bench_, feed_))), WsSession::Kind::state);
  for (std::size_t i = 0; i < bench_.gauges().size(); ++i) {
    const Frame& f = bench_.gauges()[i].frame;
    Damage all;
    all.add_all(f.width(), f.height());
    if (!f.empty()) s->send_frame(i, all);
  }
}

void Server::leave(const WsSession* s) {
  std::erase_if(sessions_, [s](const std::weak_ptr<WsSession>& w) {
    const auto p = w.lock();
    return !p || p.get() == s;
  });
}

void Server::handle(WsSession& from, std::string_view text) {
  guarded("a page's message", [&] { control_.handle(text, from.may_drive(), from); });
}

std::shared_ptr<const std::string> Server::frame_message(std::size_t i, const Damage& parts) {
  const BenchGauge& g = bench_.gauges().at(i);
  return std::make_shared<const std::string>(
      g.frame.message(static_cast<uint8_t>(i), static_cast<uint32_t>(g.frame_cycle), parts));
}

Server::Response Server::respond(std::string_view target) {
  std::string_view path = target_path(target);
  if (path == "/") path = "/index.html";
  if (path == "/constants.js") return {200, "text/javascript; charset=utf-8", page_constants_js()};
  for (const PageFile& file : page_files())
    if (file.path == path) return {200, std::string(file.type), std::string(file.bytes)};
  if (path == "/panel.png") {
    try {
      return {200, "image/png", bench_.panel_png()};
    } catch (const std::exception& e) {
      return {500, "text/plain; charset=utf-8", std::string("the panel could not be drawn: ") + e.what() + "\n"};
    }
  }
  return {404, "text/plain; charset=utf-8", "not found\n"};
}

void Server::schedule(Clock::time_point at) {
  due_ = at;
  tick_.expires_at(at);
  tick_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping_) return;
    if (bench_.running()) guarded("an update cycle", [this] { cycle(); });
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / bench_.rate()));
    auto next = due_ + period;
    if (next < Clock::now()) next = Clock::now();  // fallen behind: don't race to catch up
    schedule(next);
  });
}

// A change from the page shows in the next frame at once, not a period later.
void Server::poke() {
  if (bench_.running() && !stopping_) schedule(Clock::now());
}

void Server::cycle() {
  bench_.cycle();
  publish_frames();
  if (Clock::now() - last_state_ >= state_period) broadcast_state();
}

void Server::publish_frames() {
  auto& gauges = bench_.gauges();
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    if (gauges[i].damage.empty()) continue;
    for (auto& weak : sessions_)
      if (auto s = weak.lock()) s->send_frame(i, gauges[i].damage);
    gauges[i].damage.clear();
  }
  // A gauge that stopped, is loading, or whose variables became known
  // after a (re)load, changes what the page shows about it.
  bool news = told_.size() != gauges.size();
  for (std::size_t i = 0; i < gauges.size() && !news; ++i) news = told_[i] != gauge_summary(bench_, i);
  if (!news) return;
  told_.resize(gauges.size());
  for (std::size_t i = 0; i < gauges.size(); ++i) told_[i] = gauge_summary(bench_, i);
  // Pages that may drive and those that may only watch are told so.
  std::shared_ptr<const std::string> texts[2];
  for (auto& weak : sessions_)
    if (auto s = weak.lock()) {
      auto& text = texts[s->may_drive() ? 1 : 0];
      if (!text) text = std::make_shared<const std::string>(text_of(bench_message("bench", bench_, s->may_drive())));
      s->send_text(text);
    }
}

void Server::broadcast_state() {
  last_state_ = Clock::now();
  const auto text = std::make_shared<const std::string>(text_of(state_message(bench_, feed_)));
  for (auto& weak : sessions_)
    if (auto s = weak.lock()) s->send_text(text, WsSession::Kind::state);
}

// What the workers finished: a gauge loaded, restarted or failed to.
void Server::results() {
  if (stopping_) return;
  guarded("a gauge's load", [this] {
    if (!bench_.take_results()) return;
    publish_frames();
    broadcast_state();
  });
}

// Module files rebuilt on disk are reloaded.
void Server::watch() {
  watch_.expires_after(watch_period);
  watch_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping_) return;
    guarded("watching the module files", [this] {
      if (!bench_.reload_changed().empty()) publish_frames();
    });
    watch();
  });
}

// Pages that read nothing are let go, and nothing is waited for.
void Server::housekeeping() {
  house_.expires_after(house_period);
  house_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping_) return;
    guarded("looking after the pages", [this] {
      const auto now = Clock::now();
      std::vector<std::shared_ptr<WsSession>> stalled;
      for (auto& weak : sessions_)
        if (auto s = weak.lock(); s && s->stalled(now)) stalled.push_back(s);
      for (auto& s : stalled) s->drop();
    });
    housekeeping();
  });
}

}  // namespace panel_host
