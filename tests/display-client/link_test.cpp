// The display's link against a stand-in for serve: bad input of every
// kind said in a line and answered with a new connection, a silent link
// given up while heartbeats keep one open, a refused view asked again
// until shown.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fake_serve.h"
#include "frames.h"
#include "link.h"
#include "painter.h"
#include "target_url.h"
#include "test_png.h"

namespace {

using namespace display_test;
using namespace panel_display;
using namespace std::chrono_literals;
using json = nlohmann::json;

// The screen without a screen: frames drawn into memory, what it was told counted.
struct MemoryScreen : LinkEvents {
  MemoryCanvas canvas;
  Painter painter{canvas};
  int opened_count = 0, closed_count = 0, frames = 0;
  bool live = false;
  std::vector<std::pair<std::string, bool>> refusals;
  std::vector<DisplayMessage> displays;
  // Each new connection starts the painter afresh, so its first complete picture counts as whole
  // again.
  void opened() override { ++opened_count, painter.fresh(); }
  void closed() override { ++closed_count, live = false; }
  void display(const DisplayMessage& m) override { displays.push_back(m); }
  void refused(const std::string& why, bool view) override { refusals.emplace_back(why, view); }
  std::string frame(std::span<const uint8_t> message) override {
    Painted p;
    std::string why = painter.paint(message, p);
    // `live` turns true on the first whole picture and stays so until closed() clears it.
    if (why.empty() && p.drawn) ++frames, live = live || p.whole;
    return why;
  }
};

struct Client {
  asio::io_context io;
  MemoryScreen screen;
  std::ostringstream log;
  Link link;
  explicit Client(unsigned short port, LinkOptions options = {})
      : link(io, [port] { return std::optional<Target>(Target{"127.0.0.1", std::to_string(port)}); }, options, screen,
             log) {
    // The screen size is set before start; it is sent in the view request, which the refusal test
    // expects to say 64 x 48.
    link.set_screen(64, 48);
    link.start();
  }
  // Runs the link until `done` or the time is up; whether it was done.
  template <class Done>
  bool run_until(Done done, std::chrono::milliseconds most) {
    // io runs in 20 ms slices so `done` is checked between them.
    const auto end = std::chrono::steady_clock::now() + most;
    while (!done() && std::chrono::steady_clock::now() < end) io.run_for(20ms);
    return done();
  }
  ~Client() {
    link.stop();
    // Running io briefly after stop gives the link's pending handlers time to finish before it is
    // destroyed.
    io.run_for(200ms);
  }
};

const std::string shown_view = json{{"type", "display"}, {"window", 0}, {"title", "Main"}, {"width", 64},
                                    {"height", 48}, {"fit", {0, 0, 64, 48}}, {"feed", "none"}, {"brightness", 1}}
                                   .dump();

TEST(DisplayLink, BadInputIsSaidInALineAndAnsweredWithANewConnection) {
  const std::string whole = frame(64, 48, 1, {{0, 0, 64, 48, solid_png(64, 48, 10, 20, 30)}});
  const struct {
    const char* what;
    std::string message;
    bool binary;
    const char* said;
  } cases[] = {
      {"a message past 4 MiB", std::string((4u << 20) + 1, '\3'), true, "a message past 4 MiB"},
      {"a part outside the canvas", frame(64, 48, 2, {{60, 0, 8, 8, solid_png(8, 8, 1, 1, 1)}}), true,
       "does not lie inside the canvas of 64 x 48"},
      {"a PNG not the part's size", frame(64, 48, 2, {{0, 0, 8, 8, solid_png(4, 4, 1, 1, 1)}}), true,
       "a PNG of 4 x 4 for a part of 8 x 8"},
      {"a truncated frame", whole.substr(0, whole.size() / 2), true, "past the frame's end"},
      {"a garbled frame", std::string(12, '\xff'), true, "shorter than its header"},
      {"a PNG not 8-bit RGB",
       frame(64, 48, 2, {{0, 0, 2, 2, encode_png(2, 2, std::vector<uint8_t>(16, 1), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)}}),
       true, "(parts are 8-bit RGB)"},
      {"text that is not JSON", "{\"type\": \"display\", ", false, "not JSON"},
      {"a canvas past the bounds", json{{"type", "display"}, {"width", 100000}, {"height", 10}}.dump(), false,
       "'width' is not a canvas side"},
  };
  for (const auto& c : cases) {
    // Every connection is answered with the view and a whole picture; only the first also gets the
    // bad message. Seeing a second connection live shows the link dropped the first and recovered.
    FakeServe serve([&](Peer& p, int n) {
      p.read();  // the view
      p.text(shown_view);
      p.binary(whole);
      if (n == 1) c.binary ? p.binary(c.message) : p.text(c.message);
    });
    Client client(serve.port());
    // A second connection counts only once its whole picture has set `live` again after closed()
    // cleared it.
    const bool again = client.run_until([&] { return serve.connections() >= 2 && client.screen.live; }, 5000ms);
    EXPECT_TRUE(again) << c.what << ": no new connection showing a whole picture; it said:\n" << client.log.str();
    const std::string said = client.log.str();
    EXPECT_NE(said.find("bad input from serve at 127.0.0.1:" + std::to_string(serve.port()) + ": "), std::string::npos)
        << c.what << ": " << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    EXPECT_GE(client.screen.closed_count, 1) << c.what << ": the old picture was not marked";
  }
}

TEST(DisplayLink, SilenceOf2Point5SecondsIsALostLinkAndHeartbeatsKeepItOpen) {
  // With beats, 16 heartbeats 250 ms apart cover about 4 s, longer than the 3.5 s run; without
  // them the 2.5 s silence must end the link.
  for (const bool beats : {false, true}) {
    FakeServe serve([&](Peer& p, int) {
      p.read();
      p.text(shown_view);
      if (beats)
        for (int i = 0; i < 16; ++i) {
          std::this_thread::sleep_for(250ms);
          p.text(R"({"type": "heartbeat"})");
        }
    });
    Client client(serve.port());
    // The condition is never met, so the link runs the full 3.5 s.
    client.run_until([] { return false; }, 3500ms);
    if (beats) {
      EXPECT_EQ(serve.connections(), 1) << client.log.str();
      EXPECT_EQ(client.screen.closed_count, 0);
    } else {
      EXPECT_GE(serve.connections(), 2) << client.log.str();
      EXPECT_NE(client.log.str().find("nothing heard for 2.5 s"), std::string::npos) << client.log.str();
    }
  }
}

TEST(DisplayLink, ARefusedViewIsSaidAndAskedAgainAfterOneSecondThenTwoUntilShown) {
  std::vector<json> views;
  std::atomic<int> asked{0};
  FakeServe serve([&](Peer& p, int) {
    // The next view, with a heartbeat every 250 ms of waiting for it, as serve sends.
    const auto next_view = [&p] {
      // Polls the socket for waiting bytes rather than blocking in read, so heartbeats keep going
      // out while the client waits 1, 2 and 4 s between asks.
      while (p.ws().next_layer().available() == 0) {
        std::this_thread::sleep_for(250ms);
        p.text(R"({"type": "heartbeat"})");
      }
      return json::parse(p.read());
    };
    for (int i = 0; i < 3; ++i) {
      views.push_back(next_view());
      ++asked;
      p.text(json{{"type", "error"}, {"message", "at most 4 sizes from one computer"}, {"request", "view"}}.dump());
    }
    views.push_back(next_view());
    ++asked;
    p.text(shown_view);
  });
  // Window 3 and rotate 90 must appear in the view request checked below.
  Client client(serve.port(), {.window = 3, .rotate = 90});
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.run_until([&] { return asked >= 4 && !client.screen.displays.empty(); }, 12000ms)) << client.log.str();
  // Asked at once, then 1, 2 and 4 s later: at least 7 s in all.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 6900ms);
  // One refusal per error reply; the fourth view was shown instead.
  ASSERT_EQ(client.screen.refusals.size(), 3u);
  EXPECT_EQ(client.screen.refusals[0], (std::pair<std::string, bool>{"at most 4 sizes from one computer", true}));
  EXPECT_EQ(views[0], (json{{"type", "view"}, {"window", 3}, {"width", 64}, {"height", 48}, {"rotate", 90}}));
  EXPECT_EQ(views[3], views[0]);
  EXPECT_EQ(serve.connections(), 1) << "a refusal is no reason to reconnect";
}

TEST(DisplayLink, ServesAddressIsTakenAsPeopleGiveItAndAnythingElseRefused) {
  const struct {
    const char* given;
    const char* host;  // nothing: refused
    const char* port;
    int window;  // -1: none named
  } cases[] = {
      {"http://sim.local:8018/", "sim.local", "8018", -1},
      {"sim.local:8018", "sim.local", "8018", -1},
      {"http://192.168.1.20:8018/display/3?rotate=90", "192.168.1.20", "8018", 3},
      {"http://[::1]:8018/display/0", "::1", "8018", 0},
      {"http://cockpit/", "cockpit", "80", -1},
      {"https://sim.local:8018/", nullptr, nullptr, -1},
      {"ftp://sim.local:8018/", nullptr, nullptr, -1},
      {"sim.local:99999", nullptr, nullptr, -1},
      {"sim.local:80x", nullptr, nullptr, -1},
      {"http://:8018/", nullptr, nullptr, -1},
      {"http://[::1:8018/", nullptr, nullptr, -1},
  };
  for (const auto& c : cases) {
    std::string why;
    // Gives nothing and fills `why` when the address is refused. An http address without a port
    // gets 80, and a /display/N path names window N.
    const auto a = parse_serve_address(c.given, why);
    if (c.host == nullptr) {
      EXPECT_FALSE(a) << c.given;
      EXPECT_FALSE(why.empty()) << c.given;
      continue;
    }
    ASSERT_TRUE(a) << c.given << ": " << why;
    EXPECT_EQ(a->target.host, c.host) << c.given;
    EXPECT_EQ(a->target.port, c.port) << c.given;
    EXPECT_EQ(a->window.value_or(-1), c.window) << c.given;
  }
}

}  // namespace
