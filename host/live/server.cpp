#include "server.h"

#include <cmath>
#include <ostream>
#include <set>

#include "bench.h"
#include "http_session.h"
#include "live_feed.h"
#include "ws_session.h"

#include "page_constants.h"
#include "page_files.h"
#include "qr_code.h"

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
                                   .changed = [this] { broadcast_state(); },
                                   .dim_displays = [this](double b) { dim_displays(b); }}),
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

Reach Server::reach() const {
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

// What the bench page hears of the gauges and windows, and where its
// displays are opened from other machines.
json Server::bench_news(const char* type, bool may_drive) const {
  json m = bench_message(type, bench_, may_drive);
  m["displays_at"] = reach().shown();
  return m;
}

void Server::start() {
  accept();
  // Whatever watchers ask, the bench keeps its rate.
  bench_.displays().limit_time(display_time_budget, display_time_share, display_time_credit);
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

// Displays count apart from pages; a page with the token has room kept
// for it that pages without may not take.
bool Server::room(bool display, bool holds_token) const {
  std::size_t open = 0;
  for (const auto& w : sessions_)
    if (const auto s = w.lock(); s && s->display() == display) ++open;
  if (display) return open < display_limit;
  return open < page_limit + (holds_token ? token_page_room : 0);
}

// Counted from the upgrade on, so that many opening at once stay bounded.
void Server::admit(const std::shared_ptr<WsSession>& s) {
  std::erase_if(sessions_, [](const std::weak_ptr<WsSession>& w) { return w.expired(); });
  sessions_.push_back(s);
}

void Server::join(const std::shared_ptr<WsSession>& s) {
  if (s->display()) return;  // it says first what it shows
  s->send(bench_news("hello", s->may_drive()));
  s->send_text(std::make_shared<const std::string>(text_of(state_message(bench_, feed_))), WsSession::Kind::state);
  for (std::size_t i = 0; i < bench_.gauges().size(); ++i) {
    const Frame& f = bench_.gauges()[i].frame;
    Damage all;
    all.add_all(f.width(), f.height());
    if (!f.empty()) s->send_frame(i, all);
  }
}

void Server::leave(const WsSession* s) {
  if (s->view() >= 0) bench_.displays().close(s->view());
  std::erase_if(sessions_, [s](const std::weak_ptr<WsSession>& w) {
    const auto p = w.lock();
    return !p || p.get() == s;
  });
}

void Server::handle(WsSession& from, std::string_view text) {
  if (from.display()) return guarded("a display's message", [&] { handle_display(from, text); });
  guarded("a page's message", [&] { control_.handle(text, from.may_drive(), from); });
}

// A display asks for one thing only: its window at its screen's size.
void Server::handle_display(WsSession& from, std::string_view text) {
  const auto refuse = [&](const std::string& why) { from.send(error_message(why, "")); };
  if (text.size() > page_message_limit) return refuse("a message may be at most 64 KiB");
  const json m = json::parse(text, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return refuse("not a JSON object");
  const auto type = m.find("type");
  if (type == m.end() || !type->is_string() || *type != "view")
    return refuse("a display only watches: it sends 'view' with its window, width and height");
  from.asked_view();
  const auto whole = [&](const char* key, long lo, long hi) -> std::optional<int> {
    const auto it = m.find(key);
    if (it == m.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v != std::floor(v) || v < lo || v > hi) return std::nullopt;
    return static_cast<int>(v);
  };
  const auto window = whole("window", 0, 1 << 30);
  const auto width = whole("width", 1, 1 << 20), height = whole("height", 1, 1 << 20);
  if (!window || !width || !height)
    return refuse("'window' must be a window's number, 'width' and 'height' whole device pixels (1 up)");
  const auto turn = m.contains("rotate") ? whole("rotate", 0, 270) : std::optional<int>(0);
  if (!turn || *turn % 90 != 0) return refuse("'rotate' must be 0, 90, 180 or 270 (degrees clockwise)");
  const auto now = Clock::now();
  if (!from.may_change_view(now))
    return refuse("a display may ask for a new view at most " + std::to_string(display_views_a_second) + " times a second");
  Asked& asked = asked_[from.address()];
  if (now - asked.since >= std::chrono::seconds(1)) asked = {now, 0};
  if (++asked.views > address_views_a_second)
    return refuse("the displays of one address may ask for new views at most " +
                  std::to_string(address_views_a_second) + " times a second together");
  Displays& displays = bench_.displays();
  // The views this address holds besides this display's own.
  std::set<int> held;
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s.get() != &from && s->display() && s->view() >= 0 && s->address() == from.address())
      held.insert(s->view());
  int view = displays.open(*window, *width, *height, *turn);
  if (view == Displays::too_many_pixels && from.view() >= 0) {
    // What it showed is given up first: its pixels may make the room.
    displays.close(from.view());
    from.set_view(-1);
    view = displays.open(*window, *width, *height, *turn);
  }
  if (view == Displays::no_window) return refuse("there is no window " + std::to_string(*window));
  if (view < 0)
    return refuse("the displays already show so many sizes that this one would pass " +
                  std::to_string(display_total_pixel_limit >> 20) + " Mi pixels in all: close one");
  if (!held.contains(view) && held.size() >= display_sizes_per_address) {
    displays.close(view);
    return refuse("the displays of one address may show at most " + std::to_string(display_sizes_per_address) +
                  " sizes at once: close one");
  }
  // The view it leaves is given up at once: nothing composes it any more.
  if (from.view() >= 0) displays.close(from.view());
  from.set_view(view);
  from.send(display_message(from));
  // Running, the next cycle draws it (a display resizing draws once a cycle).
  if (!bench_.running()) bench_.update_displays();
  const Displays::View& v = *displays.view(view);
  Damage all;
  all.add_all(v.frame.width(), v.frame.height());
  if (auto whole = displays.whole_message(view)) from.send_frame(0, all, std::move(whole));
}

std::string Server::feed_word() const {
  if (feed_ == nullptr) return "none";
  return feed_->feed().connected(std::chrono::steady_clock::now()) ? "live" : "lost";
}

json Server::display_message(const WsSession& s) const {
  const Displays& displays = bench_.displays();
  const auto it = displays.views().find(s.view());
  if (it == displays.views().end())
    return {{"type", "display"}, {"feed", feed_word()}, {"brightness", displays.brightness()}};
  const Displays::View& v = it->second;
  const WindowLayout* w = displays.window(v.window);
  return {{"type", "display"},
          {"window", v.window},
          {"title", w != nullptr ? w->title : std::string()},
          {"width", v.width},
          {"height", v.height},
          {"rotate", v.turn},
          {"fit", {v.fit.window.x, v.fit.window.y, v.fit.window.w, v.fit.window.h}},
          {"feed", feed_word()},
          {"brightness", displays.brightness()}};
}

namespace {

// As many of `pending` parts as `bytes` holds (a band of rows at least),
// taken out of it.
Damage take_within(Damage& pending, uint32_t width, uint32_t height, std::size_t bytes) {
  Damage taken, rest;
  std::size_t used = frame_header_size + 4;
  for (const Rect& r : pending.rects(width, height))
    for (uint32_t y = r.y; y < r.y + r.h; y += band_rows) {
      const uint32_t rows = std::min(band_rows, r.y + r.h - y);
      const std::size_t cost = rect_header_size + std::size_t{r.w} * rows * pixel_size;
      const bool fits = rest.empty() && (taken.empty() || used + cost <= bytes);
      (fits ? taken : rest).add_span(y, r.x, r.x + r.w);
      if (fits) used += cost;
    }
  pending = std::move(rest);
  return taken;
}

}  // namespace

std::shared_ptr<const std::string> Server::frame_message(const WsSession& to, std::size_t i, Damage& pending) {
  if (to.display()) {
    static const Frame nothing;
    const Displays::View* v = bench_.displays().view(to.view());
    const Frame& f = v != nullptr ? v->frame : nothing;
    Damage parts;
    if (f.empty()) pending.clear();
    else parts = take_within(pending, f.width(), f.height(), display_send_limit);
    return std::make_shared<const std::string>(f.encoded_message(static_cast<uint32_t>(v != nullptr ? v->cycle : 0), parts));
  }
  const BenchGauge& g = bench_.gauges().at(i);
  auto message = std::make_shared<const std::string>(
      g.frame.message(static_cast<uint8_t>(i), static_cast<uint32_t>(g.frame_cycle), pending));
  pending.clear();
  return message;
}

Server::Response Server::respond(std::string_view target) {
  std::string_view path = target_path(target);
  if (path == "/") path = "/index.html";
  if (path == "/constants.js") return {200, "text/javascript; charset=utf-8", page_constants_js()};
  for (const PageFile& file : page_files())
    if (file.path == path) return {200, std::string(file.type), std::string(file.bytes)};
  if (path == "/display" || path == "/display/") return {200, "text/html; charset=utf-8", display_list()};
  if (path.starts_with("/display/")) {
    std::string_view n = path.substr(9);
    // A display's address as a QR code, for the bench page's list.
    const bool qr = n.ends_with("/qr.svg");
    if (qr) n.remove_suffix(7);
    int number = -1;
    if (!n.empty() && n.size() <= 9 && n.find_first_not_of("0123456789") == std::string_view::npos)
      number = std::stoi(std::string(n));
    if (number >= 0 && bench_.displays().window(number) != nullptr && qr) {
      const std::string address = reach().shown() + "/display/" + std::to_string(number);
      return {200, "image/svg+xml", qr_svg(address, 3, address)};
    }
    if (number >= 0 && bench_.displays().window(number) != nullptr)
      for (const PageFile& file : page_files())
        if (file.path == "/display.html") return {200, std::string(file.type), std::string(file.bytes)};
    return {404, "text/plain; charset=utf-8", "no such window: /display/ lists them\n"};
  }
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
    // Stopped, the displays still finish what they were composing.
    else if (bench_.displays().composing())
      guarded("the displays", [this] {
        bench_.update_displays();
        publish_frames();
      });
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
  tell_displays();
}

void Server::publish_frames() {
  // Each view's changed parts are encoded once, for all its displays.
  for (auto& [id, v] : bench_.displays().views()) {
    if (v.damage.empty()) continue;
    std::shared_ptr<const std::string> built;
    for (auto& weak : sessions_)
      if (auto s = weak.lock(); s && s->display() && s->view() == id) {
        if (!built) {
          const auto start = Clock::now();
          built = std::make_shared<const std::string>(v.frame.encoded_message(static_cast<uint32_t>(v.cycle), v.damage));
          bench_.displays().charge(Clock::now() - start);
        }
        s->send_frame(0, v.damage, built);
      }
    v.damage.clear();
  }
  auto& gauges = bench_.gauges();
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    if (gauges[i].damage.empty()) continue;
    for (auto& weak : sessions_)
      if (auto s = weak.lock(); s && !s->display()) s->send_frame(i, gauges[i].damage);
    gauges[i].damage.clear();
  }
  // A gauge that stopped, is loading, or whose variables became known
  // after a (re)load, changes what the page shows about it.
  bool news = told_.size() != gauges.size() || told_layout_ != bench_.layout_generation();
  if (told_layout_ != bench_.layout_generation()) {
    // Displays hear of a new layout: their window may have another title.
    told_layout_ = bench_.layout_generation();
    for (auto& weak : sessions_)
      if (auto s = weak.lock(); s && s->display()) s->send(display_message(*s));
  }
  for (std::size_t i = 0; i < gauges.size() && !news; ++i) news = told_[i] != gauge_summary(bench_, i);
  if (!news) return;
  told_.resize(gauges.size());
  for (std::size_t i = 0; i < gauges.size(); ++i) told_[i] = gauge_summary(bench_, i);
  // Pages that may drive and those that may only watch are told so.
  std::shared_ptr<const std::string> texts[2];
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && !s->display()) {
      auto& text = texts[s->may_drive() ? 1 : 0];
      if (!text) text = std::make_shared<const std::string>(text_of(bench_news("bench", s->may_drive())));
      s->send_text(text);
    }
}

void Server::broadcast_state() {
  last_state_ = Clock::now();
  const auto text = std::make_shared<const std::string>(text_of(state_message(bench_, feed_)));
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && !s->display()) s->send_text(text, WsSession::Kind::state);
  tell_displays();
}

// Displays hear when the feed is lost or found, within the cycle.
void Server::tell_displays() {
  const std::string feed = feed_word();
  if (feed == told_feed_) return;
  told_feed_ = feed;
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s->display() && s->view() >= 0) s->send({{"type", "display"}, {"feed", feed}});
}

// Every display dims at once, within the cycle; one that connects later
// hears it with its first display message.
void Server::dim_displays(double brightness) {
  bench_.displays().set_brightness(brightness);
  const auto text = std::make_shared<const std::string>(text_of({{"type", "display"}, {"brightness", brightness}}));
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s->display()) s->send_text(text);
}

// The windows a display may show, each a link, its address and a QR code
// of it for a tablet's camera; the other addresses it answers at beside.
std::string Server::display_list() const {
  const auto escape = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
      }
    }
    return out;
  };
  const auto units = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  const Reach where = reach();
  std::vector<std::string> origins{where.shown()};
  for (const std::string& o : where.others)
    if (o != origins.front()) origins.push_back(o);
  std::string html =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Displays · panel-host</title><link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"/display.css\"></head>\n"
      "<body class=\"list\"><h1>Displays</h1>\n<p>Open a window on the screen that shows it, or point a tablet's "
      "camera at its code; a double click or tap makes it full screen.</p>\n<ul>\n";
  for (const WindowLayout& w : bench_.displays().windows()) {
    const std::string path = "/display/" + std::to_string(w.number);
    const std::string address = origins.front() + path;
    html += "<li data-testid=\"display-entry\" data-address=\"" + escape(address) + "\"><a href=\"" + path + "\">" +
            escape(w.title) + "</a> <span>window " + std::to_string(w.number) + " · " + units(w.width) + " × " +
            units(w.height) + "</span>\n<figure>" + qr_svg(address, 4, address) + "<figcaption><a href=\"" +
            escape(address) + "\">" + escape(address) + "</a>";
    for (std::size_t i = 1; i < origins.size(); ++i)
      html += "<br><a href=\"" + escape(origins[i] + path) + "\">" + escape(origins[i] + path) + "</a>";
    html += "</figcaption></figure></li>\n";
  }
  html += "</ul>\n<p><a href=\"/\">The bench</a></p>\n</body></html>\n";
  return html;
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
      std::erase_if(asked_, [&](const auto& a) { return now - a.second.since >= std::chrono::seconds(1); });
    });
    housekeeping();
  });
}

}  // namespace panel_host
