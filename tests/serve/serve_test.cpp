// panel-host serve tried as an attacker and a careless user would: names
// it must not answer to, pages from elsewhere, watchers without the token,
// unknown tokens by the thousand, pages that read nothing, connections
// that never finish, a gauge that loads slowly or hangs, and a kill.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "live_support.h"
#include "processes.h"
#include "serve_clients.h"

namespace panel_host {
namespace {

namespace fs = std::filesystem;
using live::Clock;
using live::json;
using namespace std::chrono_literals;
using namespace serve_clients;

// Apart for each part of the program ctest runs at once.
fs::path scratch(const std::string& name) {
  const char* part = std::getenv("ZAZ_TEST_PART");
  const fs::path dir = fs::path(ZAZ_SCRATCH_DIR) / (part != nullptr ? part : "") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The longest any of `count` page requests waited, one every `gap`.
Clock::duration slowest_page(unsigned short port, int count, Clock::duration gap) {
  Clock::duration worst{};
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    EXPECT_EQ(status_of(get(port, "/", "127.0.0.1:" + std::to_string(port))), 200);
    worst = std::max(worst, Clock::now() - t0);
    std::this_thread::sleep_for(gap);
  }
  return worst;
}

using zaz_test::resident_kib;

bool port_free(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

class ServeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The sanitizer keeps freed memory aside for a while: a small
    // quarantine lets resident memory speak of what the server holds.
    ::setenv("ASAN_OPTIONS", "quarantine_size_mb=4:thread_local_quarantine_size_kb=64", 1);
    serve_ = new live::Serve({"--port", "0", "--token", token}, (scratch("serve") / "serve.err").string());
    ::unsetenv("ASAN_OPTIONS");
  }
  static void TearDownTestSuite() {
    delete serve_;
    serve_ = nullptr;
  }
  static unsigned short port() { return serve_->port(); }
  static std::string host() { return "127.0.0.1:" + std::to_string(port()); }
  static std::string driver() { return std::string("/ws?token=") + token; }

  static constexpr const char* token = "0123456789abcdef0123456789abcdef";
  static live::Serve* serve_;
};

live::Serve* ServeTest::serve_ = nullptr;

TEST_F(ServeTest, AnswersOnlyItsOwnNamesAndPages) {
  const std::string p = std::to_string(port());
  struct Case {
    const char* what;
    bool socket;
    std::string target, host, origin;
    int status;
  };
  const Case cases[] = {
      {"the page by address", false, "/", "127.0.0.1:" + p, "", 200},
      {"the page by name", false, "/?token=x", "localhost:" + p, "", 200},
      {"the page over IPv6's name", false, "/app.js", "[::1]:" + p, "", 200},
      {"a name that resolves here (DNS rebinding)", false, "/", "evil.example:" + p, "", 403},
      {"another port", false, "/", "127.0.0.1:1", "", 403},
      {"no Host at all", false, "/", "", "", 403},
      {"a file that is not there", false, "/etc/passwd", "127.0.0.1:" + p, "", 404},
      {"a path up and out", false, "/../../etc/passwd", "127.0.0.1:" + p, "", 404},
      {"the socket from the page", true, "/ws", "127.0.0.1:" + p, "http://127.0.0.1:" + p, 101},
      {"the socket from a script", true, "/ws", "localhost:" + p, "", 101},
      {"the socket by DNS rebinding", true, "/ws", "evil.example:" + p, "http://evil.example:" + p, 403},
      {"the socket from another site", true, "/ws", "127.0.0.1:" + p, "http://evil.example", 403},
      {"the socket from another port", true, "/ws", "127.0.0.1:" + p, "http://127.0.0.1:1", 403},
      {"a socket elsewhere", true, "/other", "127.0.0.1:" + p, "", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string r = c.socket ? upgrade(port(), c.target, c.host, c.origin) : get(port(), c.target, c.host);
    EXPECT_EQ(status_of(r), c.status) << r.substr(0, 300);
    if (c.status != 101) {
      // Nobody may frame any of its answers.
      EXPECT_NE(r.find("Content-Security-Policy: frame-ancestors 'none'"), std::string::npos);
      EXPECT_NE(r.find("X-Frame-Options: DENY"), std::string::npos);
    }
    if (c.status == 403 && !c.socket) EXPECT_NE(r.find("answers only to 127.0.0.1, localhost and [::1]"), std::string::npos);
  }
  Connection post(port());
  post.send("POST / HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(post.receive(false)), 405);
}

TEST_F(ServeTest, WithoutTheTokenAPageMayOnlyWatch) {
  struct Case {
    std::string target;
    bool drives;
  };
  const Case cases[] = {{"/ws", false}, {"/ws?token=wrong", false}, {"/ws?token=0123456789abcdef", false}, {driver(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Client page(port(), c.target);
    const auto hello = page.next("hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["may_drive"], c.drives);
    for (const json& change : {json{{"type", "set"}, {"token", 61}, {"value", 123}}, json{{"type", "pause"}},
                               json{{"type", "reload"}, {"gauge", 0}}, json{{"type", "record"}, {"on", false}},
                               json{{"type", "save_scenario"}}, json{{"type", "dim_displays"}, {"brightness", 0.5}}}) {
      page.send(change);
      if (c.drives) continue;
      const auto e = page.next("error");
      ASSERT_TRUE(e) << change;
      EXPECT_EQ((*e)["message"], "this page may only watch: open the address serve printed");
      EXPECT_EQ((*e)["request"], change["type"]);
    }
    page.send({{"type", "inspect"}, {"gauge", 0}, {"x", 10}, {"y", 10}});
    // The reload's state may come before the answer or after it.
    bool state = false;
    std::optional<json> m;
    while ((m = page.next_of({"inspected", "state"})) && (*m)["type"] == "state") state = true;
    EXPECT_TRUE(m) << "watching includes the inspector";
    if (c.drives) {
      ASSERT_TRUE(state || page.next("state"));
      page.send({{"type", "release_all"}});
      page.send({{"type", "run"}});
    }
  }
}

// The benchmarks time a change from the cycle `inspected` counts: the
// answer to an inspect sent just before a change counts the cycles run
// before it, so the next cycle is the first that reads the change.
TEST_F(ServeTest, AnInspectAnswerCountsTheCyclesRunBeforeTheNextMessage) {
  Client page(port(), driver());
  ASSERT_TRUE(page.next("hello"));
  page.send({{"type", "pause"}});
  std::optional<json> state;
  while ((state = page.next("state")) && (*state)["running"] != false) {
  }
  ASSERT_TRUE(state);
  page.send({{"type", "inspect"}, {"gauge", 0}, {"x", 10}, {"y", 10}});
  page.send({{"type", "set"}, {"token", 61}, {"value", 251}});
  page.send({{"type", "step"}});
  const auto answer = page.next("inspected");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["cycle"], (*state)["cycle"]) << "paused: no cycle ran in between";
  // The state of the set itself may come first, counting no new cycle.
  while ((state = page.next("state")) && (*state)["cycle"] == (*answer)["cycle"]) {
  }
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["cycle"], (*answer)["cycle"].get<uint64_t>() + 1) << *state;
  const json& held = (*state)["held"];
  EXPECT_NE(std::find(held.begin(), held.end(), json(61)), held.end()) << *state;
  page.send({{"type", "release_all"}});
  page.send({{"type", "run"}});
}

TEST_F(ServeTest, UnknownTokensAreRefusedAndTheStateStaysSmall) {
  Client page(port(), driver());
  constexpr int count = 10000;
  for (int i = 0; i < count; ++i) page.send({{"type", "set"}, {"token", 0x10000000 + i}, {"value", 1}});
  int errors = 0;
  std::optional<json> e;
  while (errors < count && (e = page.next("error", 10s))) {
    ++errors;
    if (errors == 1) EXPECT_NE((*e)["message"].get<std::string>().find("no gauge reads token"), std::string::npos);
  }
  EXPECT_EQ(errors, count);
  page.send({{"type", "set"}, {"token", 61}, {"value", 200}});
  // States sent before the set was read (behind the flood) come first.
  std::optional<json> s;
  const auto until = Clock::now() + 20s;
  while (Clock::now() < until && (s = page.next("state", until - Clock::now())) && (*s)["held"].empty()) {
  }
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)["held"], json::array({61}));
  EXPECT_LT(s->dump().size(), 64u * 1024);
  page.send({{"type", "release_all"}});
}

TEST_F(ServeTest, RaisingTheRateWhileRecordingKeepsTheClipAndTheBench) {
  Client page(port(), driver());
  page.send({{"type", "rate"}, {"hz", 1}});
  page.send({{"type", "record"}, {"on", true}});
  for (double v : {100.0, 150.0, 200.0}) {
    page.send({{"type", "set"}, {"token", 61}, {"value", v}});
    std::this_thread::sleep_for(700ms);
  }
  page.send({{"type", "rate"}, {"hz", 120}});
  for (double v : {220.0, 240.0, 260.0}) {
    page.send({{"type", "set"}, {"token", 61}, {"value", v}});
    std::this_thread::sleep_for(100ms);
  }
  page.send({{"type", "record"}, {"on", false}});
  std::optional<json> clip;
  while ((clip = page.next("binary", 30s)) && (*clip)["kind"] != 2) {
  }
  ASSERT_TRUE(clip) << "no clip came";
  ASSERT_GT(page.last_binary.size(), 16u + 12u);
  EXPECT_EQ(page.last_binary[0], 2);
  EXPECT_EQ(page.last_binary.substr(16, 4), "RIFF");
  EXPECT_EQ(page.last_binary.substr(24, 4), "WEBP");
  EXPECT_EQ(status_of(get(port(), "/", host())), 200);
  page.send({{"type", "rate"}, {"hz", 18}});
  page.send({{"type", "release_all"}});
}

TEST_F(ServeTest, PageMessagesThatDoNotHoldAreAnsweredAndNothingStops) {
  const std::string cases[] = {
      "not json",
      "[1, 2]",
      R"({"type": 5})",
      R"({"type": "nothing-like-it"})",
      R"({"type": "set", "token": -1, "value": 1})",
      R"({"type": "set", "token": 61, "value": "lots"})",
      R"({"type": "rate", "hz": 0})",
      R"({"type": "rate", "hz": 1e308})",
      R"({"type": "restart", "gauge": 99})",
      R"({"type": "scenario", "name": "../../etc/passwd"})",
      R"({"type": "open_scenario", "name": "x.toml", "text": "[timeline\n"})",
      R"({"type": "seek", "t": -1})",
      R"({"type": "inspect", "gauge": 0, "x": 1e300, "y": 0})",
      R"({"type": "record", "on": "yes"})",
      std::string(70000, ' '),
  };
  // Raw texts, one at a time: each is answered with an error.
  test_support::WebSocketClient ws(port(), driver());
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    ws.send_text(text);
    for (;;) {
      const auto got = ws.read(20s);
      ASSERT_TRUE(got) << "no answer";
      if (got->binary) continue;
      const json m = json::parse(got->data);
      if (m["type"] != "error") continue;
      EXPECT_FALSE(m["message"].get<std::string>().empty());
      break;
    }
  }
  EXPECT_EQ(status_of(get(port(), "/", host())), 200);
}

TEST_F(ServeTest, ManyUnfinishedRequestsAndTooManyPages) {
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Connection>(port()));
    idle.back()->send("GET / HTTP/1.1\r\nHost: " + host() + "\r\n");
  }
  EXPECT_LT(slowest_page(port(), 5, 50ms), 2s) << "a normal page still comes";
  std::vector<std::unique_ptr<Client>> pages;
  for (std::size_t i = 0; i < 64; ++i) pages.push_back(std::make_unique<Client>(port()));
  const std::string refused = upgrade(port(), "/ws", host(), "");
  EXPECT_EQ(status_of(refused), 503) << refused;
  EXPECT_NE(refused.find("too many pages are open (at most 64)"), std::string::npos);
  pages.pop_back();
  // The page that left makes room at once.
  for (int tries = 0; tries < 50; ++tries) {
    if (status_of(upgrade(port(), "/ws", host(), "")) == 101) break;
    std::this_thread::sleep_for(100ms);
    ASSERT_LT(tries, 49) << "no room after a page left";
  }
}

TEST_F(ServeTest, APageThatReadsNothingIsDroppedWithMemoryBounded) {
  {
    Client driving(port(), driver());
    driving.send({{"type", "scenario"}, {"name", "takeoff-roll"}});
    driving.send({{"type", "loop"}, {"on", true}});
    driving.send({{"type", "play"}});
    driving.send({{"type", "rate"}, {"hz", 120}});
    ASSERT_TRUE(driving.next("state"));
  }
  std::this_thread::sleep_for(3s);  // the bench at work before the page comes
  const long before = resident_kib(serve_->pid());
  // A page that opens its socket with a tiny window, then reads nothing.
  Connection lazy(port(), 2048);
  lazy.send("GET /ws HTTP/1.1\r\nHost: " + host() +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  bool dropped = false;
  long most = 0;
  for (int s = 0; s < 40 && !dropped; ++s) {
    std::this_thread::sleep_for(1s);
    // A masked, empty ping now and then: it keeps sending, never reading.
    const char ping[] = {'\x89', '\x80', 0, 0, 0, 0};
    dropped = !lazy.send(std::string(ping, sizeof ping));
    most = std::max(most, resident_kib(serve_->pid()) - before);
  }
  // What a page may hold (4 MiB), a frame being written and the socket's
  // compression; the rest is the allocator's slack.
  EXPECT_LT(most, 32 * 1024) << "KiB more than before the page came";
  // Closed by the server: reading now ends at once, at the end of what it sent.
  if (!dropped) {
    lazy.receive(false);
    dropped = lazy.closed_by_peer();
  }
  EXPECT_TRUE(dropped);
  Client driving(port(), driver());
  driving.send({{"type", "scenario"}, {"name", nullptr}});
  driving.send({{"type", "rate"}, {"hz", 18}});
  EXPECT_EQ(status_of(get(port(), "/", host())), 200);
}

// A raw request's answer, header only when `header_only`.
std::string raw(unsigned short port, const std::string& request, bool header_only = false) {
  Connection c(port);
  c.send(request);
  return c.receive(header_only);
}

TEST_F(ServeTest, HeadersPastTheirBoundsAndAPolicyOnEveryAnswer) {
  const std::string h = "Host: " + host() + "\r\n";
  const std::string socket = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"the page", "GET / HTTP/1.1\r\n" + h + "Connection: close\r\n\r\n", 200},
      {"two Host headers", "GET / HTTP/1.1\r\n" + h + h + "Connection: close\r\n\r\n", 400},
      {"two Host headers, the second another site's", "GET / HTTP/1.1\r\n" + h + "Host: evil.example\r\n\r\n", 400},
      {"a header over 16 KiB", "GET / HTTP/1.1\r\n" + h + "X-Big: " + std::string(17 << 10, 'a') + "\r\n\r\n", 431},
      {"a refused name", "GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n", 403},
      {"nothing there", "GET /nothing HTTP/1.1\r\n" + h + "Connection: close\r\n\r\n", 404},
      {"the socket", "GET " + driver() + " HTTP/1.1\r\n" + h + socket, 101},
      {"a display's socket", "GET /ws/display HTTP/1.1\r\n" + h + socket, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string r = raw(port(), c.request, c.status == 101);
    EXPECT_EQ(status_of(r), c.status) << r.substr(0, 300);
    // The page's address may carry the token: no answer hands it on.
    EXPECT_NE(r.find("Referrer-Policy: no-referrer\r\n"), std::string::npos) << r.substr(0, 300);
  }
}

// Displays have room of their own, and a page with the token has room
// kept for it that neither watchers nor displays can take.
TEST_F(ServeTest, RoomIsKeptForTheTokenAndDisplaysCountApart) {
  // Four computers (127.0.0.N stand for other machines) fill the displays'
  // room, each up to its own share.
  std::vector<std::unique_ptr<Client>> displays;
  int refused = 0;
  for (const char* from : {"127.0.0.20", "127.0.0.21", "127.0.0.22", "127.0.0.23"})
    for (int i = 0; i < 18; ++i) {
      try {
        displays.push_back(std::make_unique<Client>(port(), "/ws/display", from));
      } catch (const std::exception&) {
        ++refused;
      }
    }
  EXPECT_EQ(displays.size(), 64u);
  EXPECT_EQ(refused, 8);
  const std::string no_room = upgrade(port(), "/ws/display", host(), "", "127.0.0.20");
  EXPECT_EQ(status_of(no_room), 503) << "all taken, and this address holds as many as any";
  EXPECT_NE(no_room.find("too many displays are open (at most 64, 16 from one address)"), std::string::npos) << no_room;
  EXPECT_EQ(status_of(upgrade(port(), "/ws/display", host(), "", "127.0.0.24")), 101)
      << "another computer takes the place of one of an address holding more";

  std::vector<std::unique_ptr<Client>> watchers;
  for (int i = 0; i < 64; ++i) watchers.push_back(std::make_unique<Client>(port()));
  EXPECT_EQ(status_of(upgrade(port(), "/ws", host(), "")), 503) << "a watcher past 64";
  for (int i = 0; i < 2; ++i) {
    Client driving(port(), driver());
    const auto hello = driving.next("hello", 5s);
    ASSERT_TRUE(hello) << "a page with the token is let in";
    EXPECT_TRUE((*hello)["may_drive"]);
  }
  watchers.clear();

  // Displays that never say what they show are closed within 5 s or so.
  std::this_thread::sleep_for(7s);
  int closed = 0;
  for (auto& d : displays) {
    try {
      d->next("nothing", 200ms);
    } catch (const std::exception&) {
      ++closed;
    }
  }
  EXPECT_EQ(closed, 64);
  Client display(port(), "/ws/display", "127.0.0.20");
  display.send({{"type", "view"}, {"window", 0}, {"width", 320}, {"height", 200}});
  EXPECT_TRUE(display.next("display", 5s)) << "room again";
}

// 127.0.0.N other than 1 stand for other machines.
TEST_F(ServeTest, TheDisplaysOfOneAddressHoldSoManySizes) {
  const auto ask = [](Client& c, int width, int height) {
    c.send({{"type", "view"}, {"window", 0}, {"width", width}, {"height", height}});
    for (;;) {
      const auto m = c.next_of({"display", "error"}, 5s);
      if (!m) return std::string("nothing");
      if ((*m)["type"] == "error") return (*m)["message"].get<std::string>();
      if (m->contains("width")) return std::string("shown");
    }
  };
  std::vector<std::unique_ptr<Client>> from3;
  for (int i = 0; i < 5; ++i) from3.push_back(std::make_unique<Client>(port(), "/ws/display", "127.0.0.3"));
  struct Case {
    const char* what;
    Client& display;
    int width;
    std::string says;
  };
  Client from4(port(), "/ws/display", "127.0.0.4");
  const Case cases[] = {
      {"a first size", *from3[0], 301, "shown"},
      {"a second", *from3[1], 302, "shown"},
      {"a third", *from3[2], 303, "shown"},
      {"one already shown costs nothing", *from3[3], 301, "shown"},
      {"a fourth", *from3[3], 304, "shown"},
      {"a fifth", *from3[4], 305, "the displays of one address may show at most 4 sizes at once: close one"},
      {"another address", from4, 305, "shown"},
      {"a display leaving its size for a new one", *from3[3], 306, "shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ask(c.display, c.width, 200), c.says);
  }
  // Ten views asked at once by one address's displays: none is refused;
  // past the address's allowance they wait their turn, each display's
  // newest ask alone.
  std::vector<std::unique_ptr<Client>> from5;
  for (int i = 0; i < 5; ++i) from5.push_back(std::make_unique<Client>(port(), "/ws/display", "127.0.0.5"));
  for (int i = 0; i < 10; ++i)
    from5[i % 5]->send({{"type", "view"}, {"window", 0}, {"width", 100 + i / 5}, {"height", 100}});
  for (auto& d : from5) {
    int width = 0;
    while (const auto m = d->next_of({"display", "error"}, 2s)) {
      ASSERT_EQ((*m)["type"], "display") << (*m)["message"];
      if (m->contains("width")) width = (*m)["width"];
    }
    EXPECT_EQ(width, 101) << "shown its newest view";
  }
}

// The take-off played in a loop by a page, for as long as this lives:
// frames keep coming to the displays.
class PlayingTakeoff {
 public:
  explicit PlayingTakeoff(Client& page) : page_(page) {
    page_.send({{"type", "scenario"}, {"name", "takeoff-roll"}});
    page_.send({{"type", "loop"}, {"on", true}});
    page_.send({{"type", "play"}});
  }
  ~PlayingTakeoff() {
    try {
      page_.send({{"type", "stop"}});
    } catch (const std::exception&) {
    }
  }
  PlayingTakeoff(const PlayingTakeoff&) = delete;
  PlayingTakeoff& operator=(const PlayingTakeoff&) = delete;

 private:
  Client& page_;
};

// A display of a large screen while the take-off plays: its frames keep
// coming faster than a slow reader takes them, so its writes wait on it.
TEST_F(ServeTest, ADisplayReadingSlowlyStaysAndOneThatStopsIsClosed) {
  Client driving(port(), driver());
  const PlayingTakeoff takeoff(driving);
  // The driving page reads all along: only the display is slow.
  const auto drive_for = [&](Clock::duration d) {
    for (const auto until = Clock::now() + d; Clock::now() < until;) driving.next("nothing", 25ms);
  };
  Connection slow(port(), 16 << 10);
  slow.send("GET /ws/display HTTP/1.1\r\nHost: " + host() +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  ASSERT_EQ(status_of(slow.receive(true)), 101);
  const std::string view = json{{"type", "view"}, {"window", 0}, {"width", 3840}, {"height", 2160}}.dump();
  ASSERT_LT(view.size(), 126u);
  std::string frame = {'\x81', static_cast<char>(0x80 | view.size()), 0, 0, 0, 0};  // masked with zeros
  ASSERT_TRUE(slow.send(frame + view));
  // At most about 160 KB a second for 12 s, while the take-off keeps the
  // frames coming.
  std::size_t got = 0;
  const auto until = Clock::now() + 12s;
  while (Clock::now() < until) {
    const std::string part = slow.read_some(4096);
    ASSERT_FALSE(part.empty()) << "closed while reading, after " << got << " bytes";
    got += part.size();
    drive_for(25ms);
  }
  EXPECT_GT(got, 256u << 10) << "more than the socket buffers hold: the server waited for it";
  EXPECT_LT(got, 8u << 20) << "not a slow reader after all";
  // It asks for another size, whose first frame is more than the socket
  // buffers hold, and stops reading: closed once its writes have made no
  // progress for 10 s. Looked at without reading (a read is progress): the
  // server resets a socket it drops.
  const std::string resize = json{{"type", "view"}, {"window", 0}, {"width", 3840}, {"height", 2000}}.dump();
  ASSERT_TRUE(slow.send(std::string{'\x81', static_cast<char>(0x80 | resize.size()), 0, 0, 0, 0} + resize));
  bool closed = false;
  for (const auto end = Clock::now() + 60s; Clock::now() < end && !closed;) {
    drive_for(250ms);
    closed = slow.hung_up();
  }
  EXPECT_TRUE(closed) << "still open a minute after it stopped reading";
  EXPECT_EQ(status_of(get(port(), "/", host())), 200);
}

// A cockpit of four 4K screens, a window each, while the take-off plays:
// every screen gets its first picture and the frames that follow.
TEST_F(ServeTest, FourDisplaysAt4KOnFourWindowsEachShowFrames) {
  Client driving(port(), driver());
  const PlayingTakeoff takeoff(driving);
  constexpr int screens = 4;
  std::vector<std::unique_ptr<Client>> screen;
  for (int w = 0; w < screens; ++w) {
    const std::string from = "127.0.0." + std::to_string(30 + w);  // four machines
    screen.push_back(std::make_unique<Client>(port(), "/ws/display", from.c_str()));
    screen.back()->send({{"type", "view"}, {"window", w}, {"width", 3840}, {"height", 2160}});
  }
  std::vector<int> frames(screens, 0);
  const auto all_shown = [&] { return std::ranges::all_of(frames, [](int n) { return n >= 3; }); };
  for (const auto until = Clock::now() + 60s; Clock::now() < until && !all_shown();) {
    for (int w = 0; w < screens; ++w)
      if (const auto m = screen[static_cast<std::size_t>(w)]->next("binary", 20ms); m && (*m)["kind"] == 3)
        ++frames[static_cast<std::size_t>(w)];
    driving.next("nothing", 5ms);
  }
  for (int w = 0; w < screens; ++w) EXPECT_GE(frames[static_cast<std::size_t>(w)], 3) << "window " << w;
}

// The bench's update cycles a second, as its states say.
double bench_rate(Client& page, Clock::duration over) {
  const auto first = page.next("state", 5s);
  if (!first) return 0;
  const auto t0 = Clock::now();
  const auto c0 = (*first)["cycle"].get<double>();
  std::optional<json> last;
  while (Clock::now() - t0 < over)
    if (auto s = page.next("state", 1s)) last = s;
  if (!last) return 0;
  return ((*last)["cycle"].get<double>() - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// A watcher without the token asking new large sizes as fast as every
// bound lets it.
TEST_F(ServeTest, AWatcherChurningSizesLeavesTheBenchAtItsRate) {
  Client page(port(), driver());
  page.send({{"type", "rate"}, {"hz", 18}});
  page.send({{"type", "run"}});
  const double before = bench_rate(page, 4s);
  ASSERT_GT(before, 15);
  std::vector<std::unique_ptr<Client>> churn;
  for (int i = 0; i < 2; ++i) churn.push_back(std::make_unique<Client>(port(), "/ws/display", "127.0.0.6"));
  std::atomic<bool> done = false;
  std::thread watcher([&] {
    for (int n = 0; !done; ++n) {
      for (std::size_t i = 0; i < churn.size(); ++i)
        churn[i]->send({{"type", "view"}, {"window", 0}, {"width", 4000 + n % 64 + 64 * static_cast<int>(i)}, {"height", 4000}});
      const auto next = Clock::now() + 250ms;
      try {
        while (Clock::now() < next)
          for (auto& c : churn) c->next("nothing", 10ms);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "a churning display was closed: " << e.what();
        return;
      }
    }
  });
  const double during = bench_rate(page, 6s);
  done = true;
  watcher.join();
  EXPECT_GT(during, 0.8 * before) << "cycles a second, " << before << " before";
}

// Each of these runs a bench of its own.
TEST(ServeGauges, AnswersWhileAGaugeLoadsSlowlyAndWhileAHungOneRestarts) {
  const fs::path dir = scratch("slow");
  const fs::path flag = dir / "flag";
  ::setenv("ZAZ_SLOW_FLAG", flag.c_str(), 1);
  live::Serve serve({ZAZ_SLOW_MODULE, ZAZ_CRASHING_MODULE, "--port", "0"}, (dir / "serve.err").string());
  ::unsetenv("ZAZ_SLOW_FLAG");
  const unsigned short port = serve.port();
  Client page(port);
  ASSERT_TRUE(page.next("hello"));
  std::ofstream(flag) << 3;
  page.send({{"type", "reload"}, {"gauge", 0}});
  const auto loading = page.next("bench", 5s);
  ASSERT_TRUE(loading);
  EXPECT_EQ((*loading)["gauges"][0]["status"], "starting");
  EXPECT_LT(slowest_page(port, 20, 100ms), 1s) << "while the module loads";
  const auto loaded = page.next("bench", 30s);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["gauges"][0]["status"], "running");
  EXPECT_EQ((*loaded)["gauges"][0]["loads"], 2);

  page.send({{"type", "set"}, {"token", 0x0C0A}, {"value", 2}});  // its next cycle never returns
  std::this_thread::sleep_for(500ms);
  page.send({{"type", "restart"}, {"gauge", 1}});
  EXPECT_LT(slowest_page(port, 40, 250ms), 1s) << "while the hung gauge is restarted";
  page.send({{"type", "release_all"}});
}

TEST(ServeGauges, NoChildOutlivesAKilledServe) {
  const fs::path dir = scratch("kill");
  auto serve = std::make_unique<live::Serve>(std::vector<std::string>{ZAZ_CRASHING_MODULE, "--port", "0"},
                                             (dir / "serve.err").string());
  const unsigned short port = serve->port();
  {
    Client page(port);
    page.send({{"type", "set"}, {"token", 0x0C0A}, {"value", 2}});
    ASSERT_TRUE(page.next("state"));
  }
  std::this_thread::sleep_for(1s);  // hung in its update by now
  const pid_t pid = serve->pid();
  const auto children = zaz_test::child_processes(pid);
  ASSERT_FALSE(children.empty());
  ::kill(pid, SIGKILL);
  const auto until = Clock::now() + 2s;
  const auto all_gone = [&] {
    for (const zaz_test::ProcessStat& c : children)
      if (zaz_test::running(c.pid)) return false;
    return true;
  };
  while (Clock::now() < until && !(all_gone() && port_free(port))) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(all_gone()) << "a gauge's process outlived panel-host";
  EXPECT_TRUE(port_free(port)) << "the port is still held";
  serve->stop();
}

TEST(ServeLoopback, EveryLoopbackAddressIsLoopback) {
  const fs::path dir = scratch("loopback");
  live::Serve serve({"--bind", "127.0.0.2", "--port", "0"}, (dir / "serve.err").string());
  const std::string p = std::to_string(serve.port());
  EXPECT_NE(serve.output().find("the bench is at http://127.0.0.2:" + p + "/ ("), std::string::npos) << "no token made";
  EXPECT_EQ(serve.output().find("beyond this machine"), std::string::npos);
  Connection c(serve.port(), 0, "127.0.0.2");
  c.send("GET / HTTP/1.1\r\nHost: 127.0.0.2:" + p + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(c.receive(false)), 200) << "the address it printed";
  Client page(serve.port(), "/ws", nullptr, "127.0.0.2");
  const auto hello = page.next("hello");
  ASSERT_TRUE(hello);
  EXPECT_TRUE((*hello)["may_drive"]);
}

// A panel.cfg written to hurt: a 3 MiB gauge name, and every other bound
// filled to the brim with names that grow when written as JSON.
TEST(ServePanel, WhateverThePanelHoldsHelloStaysSmall) {
  const fs::path dir = scratch("huge-panel");
  std::ofstream cfg(dir / "panel.cfg", std::ios::binary);
  cfg << "[Window00]\nfile=missing.bmp\ngauge00=" << std::string(3 << 20, 'x') << "!G, 0, 0\n[Window01]\nfile=garbage.bmp\n";
  std::ofstream(dir / "garbage.bmp") << "not a bitmap";
  const std::string name(256, '"');
  cfg << "[Window Titles]\n";
  for (int w = 0; w < 300; ++w) cfg << "Window" << w << "=" << std::string(256, '\\') << "\n";
  for (int w = 2; w < 300; ++w) {
    cfg << "[Window" << w << "]\n";
    for (int g = 0; g < 5; ++g) cfg << "gauge" << std::string(58, '0') << g << "=" << name << "!" << name << ", 0, 0\n";
  }
  cfg.close();
  live::Serve serve({dir.string(), "--port", "0"}, (dir / "serve.err").string());
  Client page(serve.port());
  const auto hello = page.next("hello");
  ASSERT_TRUE(hello);
  // About 1.9 MiB here; the bound leaves room for longer folder names in
  // the placeholders' reasons.
  EXPECT_LT(hello->dump().size(), 3u << 20) << "bytes, of the 4 MiB a page's queue may hold";
  EXPECT_TRUE(page.next("state")) << "the page stays";
  std::ifstream in(dir / "serve.err");
  const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string& said : {std::string("panel-host: warning: panel.cfg:3: a line longer than 4 KiB\n"),
                                 "panel-host: warning: window 00: no background bitmap missing.bmp in " + dir.string(),
                                 std::string("panel-host: warning: window 01: the background bitmap garbage.bmp not a BMP file")})
    EXPECT_NE(err.find(said), std::string::npos) << said;
}

TEST(ServePanel, SavingALayoutTakesWholeUnitsAndNamesTheFileAsThePageKnowsIt) {
  const fs::path dir = scratch("save-layout");
  const fs::path file = dir / "panel.cfg";
  std::ofstream(file) << "[Window00]\ngauge00=A!B, 1, 1\ngauge01=A!C, 2, 2\n";
  live::Serve serve({dir.string(), "--port", "0"}, (dir / "serve.err").string());
  Client page(serve.port());
  ASSERT_TRUE(page.next("hello"));
  const auto gauge = [](const char* key, json x, json w) { return json{{"key", key}, {"x", x}, {"y", 0}, {"w", w}, {"h", 5}}; };
  struct Case {
    const char* what;
    json gauges;
    bool read_only;
    std::string says;  // the error, or the file after
  };
  const Case cases[] = {
      {"a fraction", json::array({gauge("gauge00", 1.5, 5)}), false,
       "a gauge's place and size must be whole design units, 0 up and under a million"},
      {"a negative place", json::array({gauge("gauge00", -1, 5)}), false,
       "a gauge's place and size must be whole design units, 0 up and under a million"},
      {"a key twice: the first counts", json::array({gauge("gauge00", 7, 7), gauge("GAUGE00", 9, 9)}), false,
       "[Window00]\ngauge00=A!B, 7, 0, 7, 5\ngauge01=A!C, 2, 2\n"},
      {"a read-only panel.cfg", json::array({gauge("gauge01", 3, 3)}), true, "panel.cfg: read-only: make it writable to save the layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.read_only) ::chmod(file.c_str(), 0444);
    page.send({{"type", "save_layout"}, {"window", 0}, {"gauges", c.gauges}});
    if (c.says.starts_with("[Window00]")) {
      ASSERT_TRUE(page.next("layout_saved"));
      std::ifstream in(file);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.says);
    } else {
      const auto e = page.next("error");
      ASSERT_TRUE(e);
      EXPECT_EQ((*e)["message"], c.says);
    }
  }
  ::chmod(file.c_str(), 0644);
}

}  // namespace
}  // namespace panel_host
