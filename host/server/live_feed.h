// The simulator feed a bench serves with: its socket on the server's
// io_context, its numbers, and the recording of what it delivered. A data
// set sets the bench's feed layer, which the next cycle reads (the bench
// keeps its own clock). FlightGear sends unasked to the port we listen
// on; X-Plane is asked from ours, again while nothing comes, and told to
// stop when we do.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "feed.h"
#include "flight_folder.h"
#include "record.h"
#include "udp.h"

namespace panel_host {

struct FeedOptions {
  std::string address;  // "udp:[ADDR:]PORT" (FlightGear) or "xplane:[HOST:]PORT"
  std::optional<std::string> protocol, profile, record;
  std::optional<std::string> recordings;  // a folder: each flight a file of its own
  std::optional<std::string> from;  // the one sender taken
};

class LiveFeed {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the socket and the recording; throws FeedError with what is
  // wrong (the recording's path included), before any gauge starts.
  LiveFeed(boost::asio::io_context& io, const FeedOptions& options);
  ~LiveFeed();

  // Starts taking datagrams into `layer`; `news` is called when what the page shows of
  // the feed changed (it was lost or found, or its numbers moved while
  // the cycles stand still: `paused` says whether they do).
  void start(std::map<uint32_t, double>& layer, std::function<void()> news, std::function<bool()> paused);
  void close();

  // Hands the recording's new data sets to its writer; an error (or why it
  // stopped) is kept for the page and said once on `err`.
  void write_recording(std::ostream& err);
  // Writes everything and ends the recording; what went wrong, or empty.
  std::string finish_recording();

  const Feed& feed() const { return feed_; }
  const boost::asio::ip::udp::endpoint& where() const { return where_; }
  // Where the simulator is asked for data (X-Plane), or nothing.
  const std::optional<boost::asio::ip::udp::endpoint>& peer() const { return peer_; }
  const FlightRecorder* recorder() const { return recorder_.get(); }
  const std::string& record_error() const { return record_error_; }

 private:
  void take(std::string_view datagram, const boost::asio::ip::udp::endpoint& from);
  void watch();
  void ask(bool on);
  void next_flight(Clock::time_point now);

  Feed feed_;
  std::map<uint32_t, double>* layer_ = nullptr;
  boost::asio::ip::udp::endpoint where_;
  std::optional<boost::asio::ip::udp::endpoint> peer_;
  std::unique_ptr<FeedSocket> socket_;
  std::unique_ptr<FlightRecorder> recorder_;  // the flight recorded now
  std::unique_ptr<FlightFolder> flights_;
  std::string record_error_;
  boost::asio::steady_timer timer_;
  std::function<void()> news_;
  std::function<bool()> paused_;
  Clock::time_point last_record_{}, last_asked_{};
  bool changed_ = false, was_connected_ = false, closed_ = false, asked_ = false;
};

}  // namespace panel_host
