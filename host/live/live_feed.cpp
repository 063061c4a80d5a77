#include "live_feed.h"

#include <iostream>

namespace panel_host {

namespace {
constexpr auto look_period = std::chrono::milliseconds(250);
constexpr auto record_period = std::chrono::seconds(1);
}  // namespace

LiveFeed::LiveFeed(boost::asio::io_context& io, const FeedOptions& options)
    : feed_(make_feed(options.protocol, options.profile)),
      where_(parse_feed_address(options.address)),
      timer_(io) {
  socket_ = std::make_unique<FeedSocket>(
      io, where_, [this](std::string_view d, const boost::asio::ip::udp::endpoint& from) { take(d, from); },
      [this](const std::string& why) { feed_.trouble(why); });
  where_ = socket_->local();
  feed_.set_sender_rule(sender_rule(where_, options.from));
  if (options.record) {
    recorder_ = std::make_unique<FlightRecorder>(
        *options.record, "Recorded from the feed",
        "What udp:" + endpoint_text(where_) + " delivered (protocol " + feed_.protocol().name + ", profile \"" +
            feed_.profile().title + "\")");
    if (const std::string e = recorder_->error(); !e.empty()) throw FeedError("--record: " + e);
  }
}

LiveFeed::~LiveFeed() { close(); }

void LiveFeed::start(std::map<uint32_t, double>& layer, std::function<void()> news, std::function<bool()> paused) {
  layer_ = &layer;
  news_ = std::move(news);
  paused_ = std::move(paused);
  socket_->start();
  last_record_ = Clock::now();
  watch();
}

void LiveFeed::close() {
  if (closed_) return;
  closed_ = true;
  timer_.cancel();
  socket_->close();
}

void LiveFeed::take(std::string_view datagram, const boost::asio::ip::udp::endpoint& from) {
  const auto now = Clock::now();
  try {
    if (layer_ != nullptr && feed_.take(datagram, now, *layer_, endpoint_text(from)) && recorder_)
      recorder_->add(std::chrono::duration<double>(now.time_since_epoch()).count(), feed_.values());
  } catch (const std::exception& e) {
    // Out of memory, say: that data set is lost, the feed goes on.
    feed_.trouble(std::string("a data set was lost: ") + e.what());
  }
  changed_ = true;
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
    if (now - last_record_ >= record_period) {
      last_record_ = now;
      write_recording(std::cerr);
    }
    watch();
  });
}

}  // namespace panel_host
