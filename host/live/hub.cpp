#include "hub.h"

#include <algorithm>
#include <set>
#include <utility>

#include "bench.h"
#include "bounds.h"
#include "control.h"
#include "guard.h"
#include "listener.h"
#include "live_feed.h"
#include "display_session.h"
#include "page_messages.h"
#include "page_session.h"

namespace panel_host {

// What the bench page hears of the gauges and windows, and where its
// displays are opened from other machines.
json Hub::bench_news(const char* type, bool may_drive) const {
  json m = bench_message(type, bench_, may_drive);
  m["displays_at"] = listener_.reach().shown();
  return m;
}

// Displays count apart from pages; a page with the token has room kept
// for it that pages without may not take. Displays are shared fairly by
// address: one address holds at most displays_per_address, and when all
// are taken a newcomer from an address holding fewer takes the place of
// the newest display (one not shown a view first) of the address holding
// the most, so that another computer always gets in.
bool Hub::make_room(bool display, bool holds_token, const boost::asio::ip::address& from) {
  std::size_t open = 0;
  std::map<boost::asio::ip::address, std::vector<std::shared_ptr<WsSession>>> by_address;
  for (const auto& w : sessions_)
    if (auto s = w.lock(); s && s->display() == display) {
      ++open;
      if (display) by_address[s->address()].push_back(std::move(s));
    }
  if (!display) return open < page_limit + (holds_token ? token_page_room : 0);
  const std::size_t own = by_address[from].size();
  if (own >= displays_per_address) return false;
  if (open < display_limit) return true;
  const auto most = std::max_element(by_address.begin(), by_address.end(),
                                     [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  if (most->second.size() <= own + 1) return false;
  const auto& theirs = most->second;
  const auto unshown = std::find_if(theirs.rbegin(), theirs.rend(), [](const auto& s) { return s->view() < 0; });
  const std::shared_ptr<WsSession> give_way = unshown != theirs.rend() ? *unshown : theirs.back();
  give_way->drop();
  return true;
}

// Counted from the upgrade on, so that many opening at once stay bounded.
void Hub::admit(const std::shared_ptr<WsSession>& s) {
  std::erase_if(sessions_, [](const std::weak_ptr<WsSession>& w) { return w.expired(); });
  sessions_.push_back(s);
}

// The bench draws its own pictures only while a page shows them.
void Hub::pages_changed() {
  bool any = false;
  for (const auto& w : sessions_)
    if (const auto p = w.lock(); p && !p->display()) any = true;
  bench_.want_pictures(any);
}

void Hub::join(const std::shared_ptr<PageSession>& s) {
  pages_changed();
  s->send(bench_news("hello", s->may_drive()));
  s->send_text(std::make_shared<const std::string>(text_of(state_message(bench_, feed_))), WsSession::Kind::state);
  for (std::size_t i = 0; i < bench_.gauges().size(); ++i) {
    const HeldPicture& f = bench_.gauges()[i].held;
    Damage all;
    all.add_all(f.width(), f.height());
    if (!f.empty()) s->send_frame(i, all);
  }
}

void Hub::leave(const WsSession* s) {
  if (s->view() >= 0) {
    if (bench_.displays_busy()) closes_.push_back(s->view());
    else bench_.displays().close(s->view());
  }
  std::erase_if(waiting_, [s](const std::weak_ptr<WsSession>& w) {
    const auto p = w.lock();
    return !p || p.get() == s;
  });
  std::erase_if(asks_, [s](const auto& a) {
    const auto p = a.first.lock();
    return !p || p.get() == s;
  });
  std::erase_if(sessions_, [s](const std::weak_ptr<WsSession>& w) {
    const auto p = w.lock();
    return !p || p.get() == s;
  });
  if (!s->display()) pages_changed();
}

void Hub::handle(WsSession& from, std::string_view text) {
  if (from.display()) return guard_("a display's message", [&] { control_.handle(text, Sender::display, from); });
  guard_("a page's message", [&] { control_.handle(text, from.may_drive(), from); });
}

// The display a `view` came from: the control table knows only where its
// answers go.
DisplaySession* Hub::display_of(const Reply& reply) const {
  for (const auto& weak : sessions_)
    if (auto s = weak.lock(); s && s->display() && static_cast<const Reply*>(s.get()) == &reply)
      return static_cast<DisplaySession*>(s.get());
  return nullptr;
}

// A display asks for one thing only: its window at its screen's size. It
// waits its turn, its newest ask replacing one still waiting.
void Hub::view(Reply& from, const ViewAsk& ask) {
  DisplaySession* d = display_of(from);
  if (d == nullptr) return;
  if (!d->waiting()) waiting_.push_back(d->shared_from_this());
  d->ask(ask);
  take_asks(Clock::now());
}

// The asks whose display and address allow them now, in the order asked.
void Hub::take_asks(Clock::time_point now) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const auto s = it->lock();
    auto* d = static_cast<DisplaySession*>(s.get());
    if (d == nullptr || !d->waiting()) {
      it = waiting_.erase(it);
      continue;
    }
    Allowance& address = address_views_.try_emplace(d->address(), address_views_a_second).first->second;
    if (!d->may_ask(now) || !address.take(now)) {
      ++it;
      continue;
    }
    const ViewAsk ask = d->take_ask(now);
    it = waiting_.erase(it);
    show(*d, ask);
  }
}

void Hub::show(DisplaySession& from, const ViewAsk& ask) {
  if (!bench_.displays_busy()) {
    show_now(from, ask);
    return bench_.next_displays();
  }
  // Opened once the displays' job is done, in turn: the bounds above keep
  // the line short.
  asks_.emplace_back(from.shared_from_this(), ask);
}

void Hub::show_now(DisplaySession& from, const ViewAsk& ask) {
  const auto refuse = [&](const std::string& why) { from.send(error_message(why, "view")); };
  Displays& displays = bench_.displays();
  // The views this address holds besides this display's own.
  std::set<int> held;
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s.get() != &from && s->display() && s->view() >= 0 && s->address() == from.address())
      held.insert(s->view());
  if (displays.window(ask.window) == nullptr) return refuse("there is no window " + std::to_string(ask.window));
  // A size some display shows already costs nothing: it is always let in.
  const bool shared = displays.shown(ask.window, ask.width, ask.height, ask.turn) >= 0;
  if (!shared && address_pixels(from) + Displays::pixels_for(ask.width, ask.height, ask.turn) >
                     display_address_pixel_limit)
    return refuse("the displays of one address may hold at most " + std::to_string(display_address_pixel_limit >> 20) +
                  " Mi pixels of views: close one");
  int view = displays.open(ask.window, ask.width, ask.height, ask.turn);
  if (view == Displays::too_many_pixels && from.view() >= 0) {
    // What it showed is given up first: its pixels may make the room.
    displays.close(from.view());
    from.set_view(-1);
    view = displays.open(ask.window, ask.width, ask.height, ask.turn);
  }
  if (view == Displays::no_window) return refuse("there is no window " + std::to_string(ask.window));
  if (view < 0)
    return refuse("the displays already show so many sizes that this one would pass " +
                  std::to_string(display_total_pixel_limit >> 20) + " Mi pixels in all: close one");
  if (!shared && !held.contains(view) && held.size() >= display_sizes_per_address) {
    displays.close(view);
    return refuse("the displays of one address may show at most " + std::to_string(display_sizes_per_address) +
                  " sizes at once: close one");
  }
  // The view it leaves is given up at once: nothing composes it any more.
  if (from.view() >= 0) displays.close(from.view());
  from.set_view(view);
  from.send(display_message(from));
  // A view others show already comes whole, once the displays' thread has
  // encoded it; a new one comes a band at a time as it is composed.
  if (!displays.view(view)->held.empty()) {
    wholes_.emplace_back(from.shared_from_this(), view);
    bench_.want_whole(view);
  }
  bench_.want_displays();
}

long Hub::address_pixels(const WsSession& from) const {
  std::set<int> views;
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s.get() != &from && s->display() && s->view() >= 0 && s->address() == from.address())
      views.insert(s->view());
  long pixels = 0;
  for (const int v : views) pixels += bench_.displays().pixels(v);
  return pixels;
}

bool Hub::displays_busy() const { return bench_.displays_busy(); }

void Hub::displays_done() {
  auto done = bench_.finish_displays();
  if (!done) return;
  for (const auto& f : done->frames)
    for (auto& weak : sessions_)
      if (auto s = weak.lock(); s && s->display() && s->view() == f.view) s->send_frame(0, f.parts, f.message);
  for (const auto& [weak, view] : std::exchange(wholes_, {}))
    if (auto s = weak.lock(); s && s->view() == view)
      for (const auto& w : done->wholes)
        if (w.view == view) {
          s->send_frame(0, w.parts, w.message);
          break;
        }
  for (const int view : std::exchange(closes_, {})) bench_.displays().close(view);
  // Frames that wait to be built for a display alone, before a view asked
  // for starts the next job.
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s->display()) s->resume();
  for (const auto& [weak, ask] : std::exchange(asks_, {}))
    if (auto s = weak.lock()) show_now(static_cast<DisplaySession&>(*s), ask);
  bench_.next_displays();
  if (done->error) std::rethrow_exception(done->error);
}

std::string Hub::feed_word() const {
  if (feed_ == nullptr) return "none";
  return feed_->feed().connected(std::chrono::steady_clock::now()) ? "live" : "lost";
}

json Hub::display_message(const WsSession& s) const {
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

std::shared_ptr<const std::string> Hub::frame_message(const WsSession& to, std::size_t i, Damage& pending) {
  if (to.display()) {
    static const HeldPicture nothing;
    const Displays::View* v = bench_.displays().view(to.view());
    const HeldPicture& f = v != nullptr ? v->held : nothing;
    Damage parts;
    if (f.empty()) pending.clear();
    else parts = take_within(pending, f.width(), f.height(), display_send_limit);
    return std::make_shared<const std::string>(
        encoded_frame_message(f, static_cast<uint32_t>(v != nullptr ? v->cycle : 0), parts));
  }
  const BenchGauge& g = bench_.gauges().at(i);
  auto message = std::make_shared<const std::string>(
      gauge_frame_message(g.held, static_cast<uint8_t>(i), static_cast<uint32_t>(g.frame_cycle), pending));
  pending.clear();
  return message;
}

void Hub::publish_frames() {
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

void Hub::broadcast_state() {
  last_state_ = Clock::now();
  // Built only for a page to read: displays alone do not need it.
  std::shared_ptr<const std::string> text;
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && !s->display()) {
      if (!text) text = std::make_shared<const std::string>(text_of(state_message(bench_, feed_)));
      s->send_text(text, WsSession::Kind::state);
    }
  tell_displays();
  tell_brightness();
}

// Displays hear when the feed is lost or found, within the cycle.
void Hub::tell_displays() {
  const std::string feed = feed_word();
  if (feed == told_feed_) return;
  told_feed_ = feed;
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s->display() && s->view() >= 0) s->send({{"type", "display"}, {"feed", feed}});
}

// A new brightness goes with the state that says it, as coalesced.
void Hub::tell_brightness() {
  const double brightness = bench_.displays().brightness();
  if (brightness == told_brightness_) return;
  told_brightness_ = brightness;
  const auto text = std::make_shared<const std::string>(text_of({{"type", "display"}, {"brightness", brightness}}));
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s->display()) s->send_text(text);
}

// One that connects later hears it with its first display message.
void Hub::dim_displays(double brightness) { bench_.displays().set_brightness(brightness); }

void Hub::look_after_displays(Clock::time_point now) {
  take_asks(now);
  static const auto beat = std::make_shared<const std::string>(text_of({{"type", "heartbeat"}}));
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s->display() && now - s->last_queued() >= display_heartbeat_period) s->send_text(beat);
}

void Hub::look_after(Clock::time_point now) {
  std::vector<std::shared_ptr<WsSession>> stalled;
  for (auto& weak : sessions_)
    if (auto s = weak.lock(); s && s->stalled(now)) stalled.push_back(s);
  for (auto& s : stalled) s->drop();
  for (auto it = address_views_.begin(); it != address_views_.end();)
    it = it->second.full(now) ? address_views_.erase(it) : std::next(it);
}

void Hub::close_all() {
  for (auto& weak : sessions_)
    if (auto s = weak.lock()) s->close();
}

}  // namespace panel_host
