// The display's link to serve: one WebSocket at /ws/display, kept open for
// as long as the client runs. It asks for the screen's view, hands what
// serve sends to the screen, and never shows silence as live: a link that
// drops, is silent for 2.5 s or brings bad input is given up and opened
// anew, after 250 ms and then doubling up to 2 s while tries fail (a try
// that does not open within 3 s is given up). A refused view is asked
// again after 1 s, doubling up to 5 s, until one is shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "messages.h"

namespace panel_display {

// Where serve is: a host name or address, and its port.
struct Target {
  std::string host;
  std::string port;
  std::string text() const;  // HOST:PORT, an IPv6 address in brackets
};

// What the link tells the screen. All on the link's thread.
class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  // A new link: until its frames have covered the canvas it is not live.
  virtual void opened() = 0;
  // The link is gone (or a try failed): the picture is old.
  virtual void closed() = 0;
  virtual void display(const DisplayMessage& message) = 0;
  // serve refused something; `view` when it was the view asked.
  virtual void refused(const std::string& why, bool view) = 0;
  // A frame, to draw; why it will not do (the link is then opened anew), or nothing.
  virtual std::string frame(std::span<const uint8_t> message) = 0;
};

struct LinkOptions {
  int window = 0;
  int rotate = 0;
};

class Link {
 public:
  // `where` is asked before each try (a server found on the network may
  // move); nothing means it is not known yet, and the try fails.
  using Where = std::function<std::optional<Target>()>;
  Link(boost::asio::io_context& io, Where where, LinkOptions options, LinkEvents& events, std::ostream& log);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  void start();
  // Closes the link and every timer: the io_context then runs out of work.
  void stop();
  // The screen's size in device pixels: a view of it is asked when it
  // differs from the one asked, at most four times a second.
  void set_screen(int width, int height);

 private:
  struct Conn;
  using Clock = std::chrono::steady_clock;

  void try_open();
  void opened(const std::shared_ptr<Conn>& c);
  void read(const std::shared_ptr<Conn>& c);
  void take(const std::shared_ptr<Conn>& c, bool binary);
  void watch(const std::shared_ptr<Conn>& c);
  void give_up(const std::string& why, bool bad_input = false);
  void ask_view();
  void send(const std::shared_ptr<Conn>& c);

  boost::asio::io_context& io_;
  Where where_;
  LinkOptions options_;
  LinkEvents& events_;
  std::ostream& log_;

  std::shared_ptr<Conn> conn_;
  bool stopped_ = false;
  boost::asio::steady_timer retry_timer_, watch_timer_, view_timer_, resize_timer_;
  Clock::duration wait_;       // before the next try
  Clock::duration view_wait_;  // before a refused view is asked again
  Clock::time_point heard_{}, last_ask_{};
  int screen_width_ = 0, screen_height_ = 0;
  int asked_width_ = 0, asked_height_ = 0;
  bool told_unreachable_ = false;
  std::string target_text_;
};

}  // namespace panel_display
