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
#include "page_session.h"

namespace panel_host {

template <class Pick, class Act>
void Hub::each(Pick pick, Act act) const {
  std::vector<std::shared_ptr<WsSession>> picked;
  for (const auto& weak : sessions_)
    if (auto s = weak.lock(); s && pick(*s)) picked.push_back(std::move(s));
  for (const auto& s : picked) act(*s);
}

template <class Act>
void Hub::each_page(Act act) const {
  each([](const WsSession& s) { return !s.display(); }, act);
}

template <class Act>
void Hub::each_display(Act act) const {
  each([](const WsSession& s) { return s.display(); }, act);
}

// What the bench page hears of the gauges and windows, and where its
// displays are opened from other machines.
json Hub::bench_news(const char* type, bool may_drive) const {
  return panel_host::bench_news(type, bench_, may_drive, listener_.reach().shown());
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
  each([display](const WsSession& s) { return s.display() == display; },
       [&](WsSession& s) {
         ++open;
         if (display) by_address[s.address()].push_back(s.shared_from_this());
       });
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
  each_page([&](WsSession&) { any = true; });
  bench_.want_pictures(any);
}

void Hub::join(const std::shared_ptr<PageSession>& s) {
  pages_changed();
  s->send(bench_news("hello", s->may_drive()));
  s->send_text(std::make_shared<const std::string>(text_of(state_message(bench_, feed_))), WsSession::Kind::state);
  for (std::size_t i = 0; i < bench_.gauge_count(); ++i)
    if (const Damage all = bench_.gauge_whole(i); !all.empty()) s->send_frame(i, all);
}

void Hub::leave(const WsSession* s) {
  if (s->view() >= 0) {
    if (bench_.displays().busy()) closes_.push_back(s->view());
    else bench_.displays().close(s->view());
  }
  std::erase_if(waiting_, [s](const std::weak_ptr<DisplaySession>& w) {
    const auto p = w.lock();
    return !p || p.get() == s;
  });
  std::erase_if(asks_, [s](const HeldAsk& a) {
    const auto p = a.display.lock();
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

// A display asks for one thing only: its window at its screen's size. It
// waits its turn, its newest ask replacing one still waiting.
void Hub::view(DisplaySession& from, const ViewAsk& ask) {
  if (!from.waiting()) waiting_.push_back(from.self());
  from.ask(ask);
  take_asks(Clock::now());
}

// The asks whose display and address allow them now, in the order asked.
void Hub::take_asks(Clock::time_point now) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const auto d = it->lock();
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
  if (!bench_.displays().busy()) {
    show_now(from, ask);
    return bench_.displays().next();
  }
  // Opened once the displays' job is done, in turn: the bounds above keep
  // the line short.
  asks_.push_back({from.self(), ask});
}

void Hub::show_now(DisplaySession& from, const ViewAsk& ask) {
  const auto refuse = [&](const std::string& why) { from.send(error_message(why, "view")); };
  BenchDisplays& displays = bench_.displays();
  // The views this address holds besides this display's own.
  const std::set<int> held = address_views(from);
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
  if (displays.drawn(view)) {
    wholes_.push_back({from.shared_from_this(), view});
    displays.want_whole(view);
  }
  displays.want();
}

std::set<int> Hub::address_views(const WsSession& from) const {
  std::set<int> views;
  each([&from](const WsSession& s) { return &s != &from && s.display() && s.view() >= 0 && s.address() == from.address(); },
       [&views](WsSession& s) { views.insert(s.view()); });
  return views;
}

long Hub::address_pixels(const WsSession& from) const {
  long pixels = 0;
  for (const int v : address_views(from)) pixels += bench_.displays().pixels(v);
  return pixels;
}

bool Hub::displays_busy() const { return bench_.displays().busy(); }

void Hub::displays_done() {
  auto done = bench_.displays().finish();
  if (!done) return;
  for (const ViewParts& f : done->changed)
    each([&f](const WsSession& s) { return s.display() && s.view() == f.view; },
         [&f](WsSession& s) { s.send_frame(0, f.parts, f.message); });
  for (const WantedWhole& wanted : std::exchange(wholes_, {}))
    if (auto s = wanted.display.lock(); s && s->view() == wanted.view)
      for (const ViewParts& w : done->wholes)
        if (w.view == wanted.view) {
          s->send_frame(0, w.parts, w.message);
          break;
        }
  for (const int view : std::exchange(closes_, {})) bench_.displays().close(view);
  // Frames that wait to be built for a display alone, before a view asked
  // for starts the next job.
  each_display([](WsSession& s) { s.resume(); });
  for (const HeldAsk& held : std::exchange(asks_, {}))
    if (auto d = held.display.lock()) show_now(*d, held.ask);
  bench_.displays().next();
  if (done->error) std::rethrow_exception(done->error);
}

std::string Hub::feed_word() const {
  if (feed_ == nullptr) return "none";
  return feed_->feed().connected(std::chrono::steady_clock::now()) ? "live" : "lost";
}

json Hub::display_message(const WsSession& s) const {
  return panel_host::display_message(bench_.displays().shape(s.view()), feed_word(), bench_.displays().brightness());
}

std::shared_ptr<const std::string> Hub::frame_message(const WsSession& to, std::size_t i, Damage& pending) {
  if (to.display())
    return std::make_shared<const std::string>(bench_.displays().frame(to.view(), pending, display_send_limit));
  auto message = std::make_shared<const std::string>(bench_.gauge_frame(i, pending));
  pending.clear();
  return message;
}

void Hub::publish_frames() {
  BenchNews news = bench_.take_news();
  for (const GaugeParts& g : news.parts) each_page([&g](WsSession& s) { s.send_frame(g.gauge, g.parts); });
  // Displays hear of a new layout: their window may have another title.
  if (news.layout) each_display([this](WsSession& s) { s.send(display_message(s)); });
  if (!news.gauges) return;
  // Pages that may drive and those that may only watch are told so.
  std::shared_ptr<const std::string> texts[2];
  each_page([&](WsSession& s) {
    auto& text = texts[s.may_drive() ? 1 : 0];
    if (!text) text = std::make_shared<const std::string>(text_of(bench_news("bench", s.may_drive())));
    s.send_text(text);
  });
}

void Hub::broadcast_state() {
  last_state_ = Clock::now();
  // Built only for a page to read: displays alone do not need it.
  std::shared_ptr<const std::string> text;
  each_page([&](WsSession& s) {
    if (!text) text = std::make_shared<const std::string>(text_of(state_message(bench_, feed_)));
    s.send_text(text, WsSession::Kind::state);
  });
  tell_displays();
  tell_brightness();
}

// Displays hear when the feed is lost or found, within the cycle.
void Hub::tell_displays() {
  const std::string feed = feed_word();
  if (feed == told_feed_) return;
  told_feed_ = feed;
  each([](const WsSession& s) { return s.display() && s.view() >= 0; },
       [&feed](WsSession& s) { s.send(display_feed_message(feed)); });
}

// A new brightness goes with the state that says it, as coalesced.
void Hub::tell_brightness() {
  const double brightness = bench_.displays().brightness();
  if (brightness == told_brightness_) return;
  told_brightness_ = brightness;
  const auto text = std::make_shared<const std::string>(text_of(display_brightness_message(brightness)));
  each_display([&text](WsSession& s) { s.send_text(text); });
}

// One that connects later hears it with its first display message.
void Hub::dim_displays(double brightness) { bench_.displays().set_brightness(brightness); }

void Hub::look_after_displays(Clock::time_point now) {
  take_asks(now);
  static const auto beat = std::make_shared<const std::string>(text_of(heartbeat_message()));
  each([now](const WsSession& s) { return s.display() && now - s.last_queued() >= display_heartbeat_period; },
       [](WsSession& s) { s.send_text(beat); });
}

void Hub::look_after(Clock::time_point now) {
  each([now](const WsSession& s) { return s.stalled(now); }, [](WsSession& s) { s.drop(); });
  for (auto it = address_views_.begin(); it != address_views_.end();)
    it = it->second.full(now) ? address_views_.erase(it) : std::next(it);
}

void Hub::close_all() {
  each([](const WsSession&) { return true; }, [](WsSession& s) { s.close(); });
}

}  // namespace panel_host
