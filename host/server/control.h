// The page's and the displays' messages (protocol.md beside this file):
// one table from a message's type to what it does, with the readers of
// its fields. A message that does not hold is answered with an error and
// changes nothing; one that would change the bench is refused to a page
// that may only watch, and a display sends only its view.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "messages.h"

namespace panel_host {

class Bench;

// What a display asks to show: its window at its screen's size in device
// pixels, turned clockwise by `turn` degrees (0, 90, 180 or 270).
struct ViewAsk {
  int window = 0, width = 0, height = 0, turn = 0;
};

// Where the answers to one page's message go, and a display's view: the
// display itself takes it to the displays, as it alone sends one.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void send(const json& message) = 0;
  virtual void send_binary(std::shared_ptr<const std::string> message) = 0;
  virtual void ask_view(const ViewAsk&) {}
};

// Who sent a message.
enum class Sender { driver, watcher, display };

// What the server does around a change.
struct ControlHooks {
  std::function<void()> poke;            // show the change in the next update cycle at once
  std::function<void()> step;            // one update cycle now
  std::function<void()> gauges_changed;  // tell every page about the gauges
  std::function<void()> changed;         // tell every page the new state
  std::function<void(double)> dim_displays;  // every display's brightness, 0.05 to 1
};

// A page message may be at most this long.
inline constexpr std::size_t page_message_limit = 65536;

class Control {
 public:
  Control(Bench& bench, ControlHooks hooks) : bench_(bench), hooks_(std::move(hooks)) {}

  // One message's text from a page or a display. Nothing it holds can
  // make this throw.
  void handle(std::string_view text, Sender from, Reply& reply);
  void handle(std::string_view text, bool may_drive, Reply& reply) {
    handle(text, may_drive ? Sender::driver : Sender::watcher, reply);
  }

  // One entry of the table of messages.
  struct Handler;

 private:
  static const Handler* find(std::string_view type);

  Bench& bench_;
  ControlHooks hooks_;
};

}  // namespace panel_host
