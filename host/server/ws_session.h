// A WebSocket to a page or a display, the transport both roles share
// (page_session.h, display_session.h): messages in to the hub, the bench's
// out. What waits to be sent is bounded in bytes: frames gather into one per gauge, built from
// the newest picture when their turn comes, and a state replaces an older
// one still waiting. Messages go out in slices, each one written counting
// as progress: a page that makes none for a while is closed, socket and
// all, however slowly it reads otherwise.
#pragma once

#include <utility>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "held_picture.h"

namespace panel_host {

class Hub;

class WsSession : public std::enable_shared_from_this<WsSession>, public Reply {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind { other, state };

  void start(boost::beast::http::request<boost::beast::http::string_body> request);
  // What the hub sends by: a display or a page, the view a display shows
  // (-1: none), whether a page may drive.
  virtual bool display() const = 0;
  virtual int view() const { return -1; }
  virtual bool may_drive() const { return false; }
  // The client's computer (client_of its address), as shares are counted.
  const boost::asio::ip::address& address() const { return address_; }

  void send_text(std::shared_ptr<const std::string> text, Kind kind = Kind::other);
  // Queues the changed parts of a gauge's picture; `built`, when given, is
  // their message made once for every page (used unless this page is
  // behind: then the parts gather into one frame built for it alone).
  void send_frame(std::size_t gauge, const Damage& parts, std::shared_ptr<const std::string> built = nullptr);
  // Reply: answers to this page's own messages.
  void send(const json& message) override;
  void send_binary(std::shared_ptr<const std::string> message) override;

  // Writes what waited for the displays' job to be done (a display's
  // frame built for it alone reads its view's picture).
  void resume();
  // Says goodbye (serve stops).
  void close();
  // Ends the connection now: the page is gone or too far behind.
  void drop();
  // A write that made no progress this long means the page reads nothing.
  virtual bool stalled(Clock::time_point now) const;
  // When a message was last queued for it.
  Clock::time_point last_queued() const { return queued_at_; }

 protected:
  struct Transport {
    std::size_t send_limit;  // bytes its queue may hold
    bool split_frames;       // and one frame message: larger goes in several, built for it alone
    bool deflate;            // offered permessage-deflate
    int send_buffer;         // the system's send buffer for it, or 0 for the system's own
    // Bytes the system may hold unsent or unacknowledged before the next
    // message starts (0: no bound): on a slow link what waits does so in
    // our queue, where newer frames replace older ones, not in the
    // system's, where they would go out seconds late.
    std::size_t in_flight = 0;
  };
  WsSession(boost::asio::ip::tcp::socket socket, Hub& hub, Transport transport);
  // Parts of `gauge` not yet sent are dropped; a frame of it still waiting
  // is built afresh when its turn comes.
  void forget_frames(std::size_t gauge);
  Clock::time_point opened() const { return opened_; }

  Hub& hub_;

 private:
  // Once the socket is open; once it is gone.
  virtual void joined() {}
  virtual void left() {}

  struct Out {
    std::shared_ptr<const std::string> data;  // null for a frame until it is written
    bool binary;
    int gauge;  // a frame's gauge, or -1
    Kind kind;
  };
  void read();
  void push(Out out);
  void write();
  void write_slice();
  // Whether the system holds more for the peer than transport_.in_flight.
  bool link_full();
  void gone();
  void forget_queue();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  Transport transport_;
  boost::asio::ip::address address_;
  Clock::time_point opened_ = Clock::now();
  Clock::time_point queued_at_ = opened_;
  boost::beast::flat_buffer buffer_;
  std::deque<Out> queue_;
  std::size_t queued_bytes_ = 0;  // of the messages waiting, not the one being written
  std::vector<Damage> damage_;    // by gauge: parts not yet sent
  bool writing_ = false;
  bool waiting_ = false;  // for the displays' job, to build its front frame
  bool held_ = false;     // until the system has sent what it holds (link_full)
  boost::asio::steady_timer hold_;
  std::size_t written_ = 0;      // of the front message
  Clock::time_point progress_{};  // when a write last moved
  bool open_ = false;
};

}  // namespace panel_host
