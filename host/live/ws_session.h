// A page's WebSocket: its messages in, the bench's out. What waits to be
// sent is bounded in bytes: frames gather into one per gauge, built from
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
#include "frame.h"

namespace panel_host {

class Hub;

class WsSession : public std::enable_shared_from_this<WsSession>, public Reply {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind { other, state };

  // A display page only watches: it says which window it shows and at
  // what size, and is sent that picture alone.
  WsSession(boost::asio::ip::tcp::socket socket, Hub& hub, bool may_drive, bool display = false,
            bool holds_token = false);
  void start(boost::beast::http::request<boost::beast::http::string_body> request);
  bool may_drive() const { return may_drive_; }
  bool display() const { return display_; }
  // Carried the token when there is one (its room is kept for it).
  bool holds_token() const { return holds_token_; }
  // The client's address, as a display's sizes are counted by it.
  const boost::asio::ip::address& address() const { return address_; }
  int view() const { return view_; }
  // A display has said what it shows (whether or not it got it).
  void asked_view() { asked_view_ = true; }
  // A display's new view: what was waiting of the old one is not sent.
  void set_view(int view);
  // Whether it may ask for another view now (a handful a second).
  bool may_change_view(Clock::time_point now);

  void send_text(std::shared_ptr<const std::string> text, Kind kind = Kind::other);
  // Queues the changed parts of a gauge's picture; `built`, when given, is
  // their message made once for every page (used unless this page is
  // behind: then the parts gather into one frame built for it alone).
  void send_frame(std::size_t gauge, const Damage& parts, std::shared_ptr<const std::string> built = nullptr);
  // Reply: answers to this page's own messages.
  void send(const json& message) override;
  void send_binary(std::shared_ptr<const std::string> message) override;

  // Says goodbye (serve stops).
  void close();
  // Ends the connection now: the page is gone or too far behind.
  void drop();
  // A write that made no progress this long means the page reads nothing;
  // a display that never said what it shows is no display either.
  bool stalled(Clock::time_point now) const;

 private:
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
  void gone();
  void forget_queue();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  Hub& hub_;
  bool may_drive_;
  bool display_;
  bool holds_token_;
  boost::asio::ip::address address_;
  int view_ = -1;
  bool asked_view_ = false;
  Clock::time_point opened_ = Clock::now();
  Clock::time_point views_since_{};
  int views_ = 0;
  boost::beast::flat_buffer buffer_;
  std::deque<Out> queue_;
  std::size_t queued_bytes_ = 0;  // of the messages waiting, not the one being written
  std::vector<Damage> damage_;    // by gauge: parts not yet sent
  bool writing_ = false;
  std::size_t written_ = 0;      // of the front message
  Clock::time_point progress_{};  // when a write last moved
  bool open_ = false;
};

}  // namespace panel_host
