#include "live_feed.h"

#include <iostream>

#include "xplane.h"

namespace panel_host {

namespace {
constexpr auto look_period = std::chrono::milliseconds(250);
constexpr auto record_period = std::chrono::seconds(1);

// X-Plane answers the address a request came from: one that reaches it.
boost::asio::ip::udp::endpoint asking_from(const boost::asio::ip::udp::endpoint& peer) {
  const auto& a = peer.address();
  if (a.is_v4()) return {a.is_loopback() ? boost::asio::ip::address_v4::loopback() : boost::asio::ip::address_v4::any(), 0};
  return {a.is_loopback() ? boost::asio::ip::address_v6::loopback() : boost::asio::ip::address_v6::any(), 0};
}

}  // namespace

LiveFeed::LiveFeed(boost::asio::io_context& io, const FeedOptions& options)
    : feed_(names_xplane(options.address) ? make_xplane_feed(options.profile)
                                          : make_feed(options.protocol, options.profile)),
      timer_(io) {
  if (names_xplane(options.address)) {
    if (options.protocol)
      throw FeedError("--feed-protocol is FlightGear's protocol file: X-Plane is asked for its datarefs by the "
                      "X-Plane profile (--feed-profile)");
    peer_ = parse_xplane_address(options.address);
    where_ = asking_from(*peer_);
  } else {
    where_ = parse_feed_address(options.address);
  }
  socket_ = std::make_unique<FeedSocket>(
      io, where_, [this](std::string_view d, const boost::asio::ip::udp::endpoint& from) { take(d, from); },
      [this](const std::string& why) { feed_.trouble(why); });
  where_ = socket_->local();
  // X-Plane's answers come from the address and port it was asked at,
  // unless told otherwise: another program on its machine is not X-Plane.
  if (peer_ && !options.from) feed_.set_sender_rule({.peer = endpoint_text(*peer_)});
  else feed_.set_sender_rule(sender_rule(where_, options.from));
  const std::string source = peer_ ? "X-Plane at " + endpoint_text(*peer_) : "udp:" + endpoint_text(where_);
  const std::string how = peer_ ? feed_.decoder().name() : "protocol " + feed_.decoder().name();
  const std::string description =
      "What " + source + " delivered (" + how + ", profile \"" + feed_.profile().title + "\")";
  if (options.record) {
    recorder_ = std::make_unique<FlightRecorder>(*options.record, "Recorded from the feed", description);
    if (const std::string e = recorder_->error(); !e.empty()) throw FeedError("--record: " + e);
  } else if (options.recordings) {
    flights_ = std::make_unique<FlightFolder>(*options.recordings, "Recorded from the feed", description);
  }
}

LiveFeed::~LiveFeed() { close(); }

void LiveFeed::start(std::map<uint32_t, double>& layer, std::function<void()> news, std::function<bool()> paused) {
  layer_ = &layer;
  news_ = std::move(news);
  paused_ = std::move(paused);
  socket_->start();
  last_record_ = Clock::now();
  ask(true);
  watch();
}

void LiveFeed::close() {
  if (closed_) return;
  ask(false);
  closed_ = true;
  timer_.cancel();
  socket_->close();
}

// A simulator that must be asked is asked for everything at once, and
// told to stop the same way: frequency 0 for each dataref.
void LiveFeed::ask(bool on) {
  if (!peer_ || (!on && !asked_)) return;
  asked_ = true;
  for (const std::string& request : feed_.decoder().requests(on)) socket_->send(request, *peer_);
  last_asked_ = Clock::now();
}

void LiveFeed::take(std::string_view datagram, const boost::asio::ip::udp::endpoint& from) {
  const auto now = Clock::now();
  try {
    if (layer_ != nullptr && feed_.take(datagram, now, *layer_, endpoint_text(from))) {
      if (flights_) next_flight(now);
      if (recorder_) recorder_->add(std::chrono::duration<double>(now.time_since_epoch()).count(), feed_.values());
    }
  } catch (const std::exception& e) {
    // Out of memory, say: that data set is lost, the feed goes on.
    feed_.trouble(std::string("a data set was lost: ") + e.what());
  }
  changed_ = true;
}

// The flight before is finished first: its file in its final form.
void LiveFeed::next_flight(Clock::time_point now) {
  if (!flights_->begins_flight(now)) return;
  if (recorder_) {
    if (const std::string e = recorder_->finish(); !e.empty()) std::cerr << "panel-host: recording: " << e << std::endl;
    std::cout << "panel-host: recorded " << recorder_->data_sets() << " data sets in " << recorder_->path() << std::endl;
  }
  recorder_ = flights_->open(std::chrono::system_clock::now());
  record_error_.clear();
  std::cout << "panel-host: recording the flight in " << recorder_->path() << std::endl;
}

void LiveFeed::write_recording(std::ostream& err) {
  if (!recorder_) return;
  recorder_->poll();
  const std::string e = recorder_->error();
  if (!e.empty() && e != record_error_) err << "panel-host: recording: " << e << std::endl;
  record_error_ = e;
}

std::string LiveFeed::finish_recording() {
  if (!recorder_) return {};
  record_error_ = recorder_->finish();
  return record_error_;
}

// The feed's status reaches the page when it changes even while the
// cycles stand still; the recording is written about once a second.
void LiveFeed::watch() {
  timer_.expires_after(look_period);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || closed_) return;
    const auto now = Clock::now();
    const bool connected = feed_.connected(now);
    if (connected != was_connected_ || (changed_ && paused_ && paused_())) {
      changed_ = false;
      if (news_) news_();
    }
    was_connected_ = connected;
    // Nothing for a while: X-Plane restarted, or started after us, or lost
    // our requests; asking again costs nothing if it was only quiet.
    if (!connected && now - last_asked_ >= Feed::lost_after) ask(true);
    if (now - last_record_ >= record_period) {
      last_record_ = now;
      write_recording(std::cerr);
    }
    watch();
  });
}

}  // namespace panel_host
