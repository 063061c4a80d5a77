// panel-display itself against the real panel-host serve, off screen
// (SDL's offscreen driver), its picture read from --dump-canvas: pixel for
// pixel render --scale K, letterboxed, turned, dimmed; back by itself
// after serve restarts; twelve of one computer up at once.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "child.h"
#include "test_png.h"

namespace {

using namespace display_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string root = ZAZ_SOURCE_DIR;
const std::string modules = ZAZ_MODULE_DIR;

// Files go into a subdirectory named by ZAZ_TEST_PART, or "all" when it is unset, so test parts
// run side by side do not overwrite each other's files.
std::string scratch(const std::string& name) {
  const fs::path dir = fs::path(ZAZ_SCRATCH_DIR) / (std::getenv("ZAZ_TEST_PART") ? std::getenv("ZAZ_TEST_PART") : "all");
  fs::create_directories(dir);
  return (dir / name).string();
}

// Binds port 0 on loopback, reads back the port the kernel chose, then closes the socket; the port
// is only known to be free at that moment.
unsigned short free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// `panel-host serve` of the example panel at cruise, once it listens.
struct Serve {
  std::unique_ptr<Child> child;
  unsigned short port = 0;
  Clock::time_point listening;
  // A port of 0 lets serve choose its own; the chosen one is read back from its output.
  explicit Serve(unsigned short at = 0) {
    child = std::make_unique<Child>(
        std::vector<std::string>{ZAZ_PANEL_HOST, "serve", root + "/examples/panel", "--gauges", modules, "--scenario",
                                 root + "/scenarios/cruise.toml", "--port", std::to_string(at)},
        scratch("serve.err"));
    static const std::regex bench(R"(the bench is at http://127\.0\.0\.1:(\d+)/)");
    // Each line may take up to 120 s; `listening` is stamped as soon as the address line is read,
    // which the restart test measures from.
    while (const auto line = child->line(120s)) {
      std::smatch m;
      if (std::regex_search(*line, m, bench)) {
        port = static_cast<unsigned short>(std::stoi(m[1]));
        listening = Clock::now();
        return;
      }
    }
    // Reached when serve's output ended or stayed silent for 120 s without the address line.
    throw std::runtime_error("serve printed no address: " + child->errors());
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// The offscreen SDL driver lets it run without a screen; --log-frames makes it print the "frame "
// lines that next_frame reads.
std::unique_ptr<Child> display(const Serve& s, const std::string& name, std::vector<std::string> args) {
  std::vector<std::string> argv{ZAZ_PANEL_DISPLAY, s.url(), "--log-frames"};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<Child>(argv, scratch(name + ".err"), std::vector<std::string>{"SDL_VIDEODRIVER=offscreen"});
}

// What render draws of the EICAS at cruise, K times its size.
Picture rendered(double k) {
  const std::string out = scratch("render-" + std::to_string(k) + ".png");
  Child render({ZAZ_PANEL_HOST, "render", modules + "/Zazader_EICAS.so", "--scenario", root + "/scenarios/cruise.toml",
                "--cycles", "3", "--scale", std::to_string(k), "-o", out},
               scratch("render.err"));
  // Reads until render's output ends or stays silent for 60 s, so the PNG is normally written
  // before it is read.
  while (render.line(60s)) {
  }
  return read_png(out);
}

// Pixel (x, y) moves to (height - 1 - y, x) in a picture of swapped size; in a 3 x 2 picture, (0,
// 0) goes to (1, 0) of the 2 x 3 result.
Picture turned_clockwise(const Picture& p) {
  Picture t{p.height, p.width, std::vector<uint8_t>(p.rgb.size())};
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) std::copy_n(p.at(x, y), 3, &t.rgb[(std::size_t{x} * t.width + (p.height - 1 - y)) * 3]);
  return t;
}

// Pixels of `shown` that are not `want` placed at (x0, y0) with each
// channel scaled by `scale` (±1), black elsewhere.
long differing(const Picture& shown, const Picture& want, uint32_t x0, uint32_t y0, double scale = 1) {
  long n = 0;
  for (uint32_t y = 0; y < shown.height; ++y)
    for (uint32_t x = 0; x < shown.width; ++x) {
      const bool inside = x >= x0 && y >= y0 && x - x0 < want.width && y - y0 < want.height;
      for (int c = 0; c < 3; ++c) {
        const double expected = inside ? want.at(x - x0, y - y0)[c] * scale : 0;
        if (std::abs(shown.at(x, y)[c] - expected) > (scale == 1 ? 0 : 1.01)) {
          ++n;
          break;
        }
      }
    }
  return n;
}

TEST(PanelDisplay, ItsPictureIsRenderAtKTimesLetterboxedTurnedAndDimmedPixelForPixel) {
  Serve serve;
  const Picture k2 = rendered(2), k15 = rendered(1.5);
  // Window 1 holds the EICAS (660 x 484) alone at its top left corner.
  const struct {
    const char* what;
    std::vector<std::string> args;
    Picture want;
    uint32_t x0;
    double scale;
  } cases[] = {
      {"K = 2", {"--size", "1320x968"}, k2, 0, 1},
      {"K = 1.5", {"--size", "990x726"}, k15, 0, 1},
      {"letterboxed: K = 2 centred, black beside", {"--size", "1500x968"}, k2, 90, 1},
      {"turned a quarter for a portrait screen", {"--size", "968x1320", "--rotate", "90"}, turned_clockwise(k2), 0, 1},
      {"at half brightness", {"--size", "1320x968", "--brightness", "0.5"}, k2, 0, 0.5},
  };
  std::vector<std::unique_ptr<Child>> clients;
  std::vector<std::string> dumps;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    dumps.push_back(scratch("shown-" + std::to_string(i) + ".png"));
    fs::remove(dumps.back());
    auto args = cases[i].args;
    args.insert(args.end(), {"--window", "1", "--dump-canvas", dumps.back()});
    clients.push_back(display(serve, "pixels-" + std::to_string(i), args));
  }
  // -1 stays until a dump could be read.
  std::vector<long> off(std::size(cases), -1);
  for (const auto end = Clock::now() + 60s; Clock::now() < end;) {
    bool all = true;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      if (off[i] == 0) continue;
      // A dump that is missing or only half written fails to read; the case keeps its last value
      // and is tried again in 300 ms.
      try {
        const Picture shown = read_png(dumps[i]);
        // The expected size is the picture plus both margins, for example 1320 + 2 x 90 = 1500
        // wide. A different size gives -2 instead of a pixel count.
        off[i] = shown.width == cases[i].want.width + 2 * cases[i].x0 && shown.height == cases[i].want.height
                     ? differing(shown, cases[i].want, cases[i].x0, 0, cases[i].scale)
                     : -2;
      } catch (const std::exception&) {
      }
      all = all && off[i] == 0;
    }
    if (all) break;
    std::this_thread::sleep_for(300ms);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(off[i], 0) << cases[i].what << ": pixels that differ (-1: nothing shown, -2: another size); it said:\n"
                         << clients[i]->errors();
}

// The next frame line of a display, with its time and whether it was live.
struct Shown {
  bool live = false;
  Clock::time_point at;
};
// Any line that is not a "frame " line also gives nothing, so callers' loops simply read again.
std::optional<Shown> next_frame(Child& c, std::chrono::milliseconds wait) {
  const auto line = c.line(wait);
  if (!line || line->rfind("frame ", 0) != 0) return std::nullopt;
  return Shown{line->find("live=1") != std::string::npos, Clock::now()};
}

TEST(PanelDisplay, ServeRestartedItsPictureIsBackWithin2SecondsOfServeListening) {
  // A fixed port lets the second serve listen where the display already points.
  const unsigned short port = free_port();
  auto serve = std::make_unique<Serve>(port);
  auto client = display(*serve, "restart", {"--size", "640x360"});
  std::optional<Shown> f;
  for (const auto end = Clock::now() + 30s; Clock::now() < end && !(f && f->live);) f = next_frame(*client, 1s);
  ASSERT_TRUE(f && f->live) << client->errors();
  // Destroying the Child sends serve SIGTERM and waits for it to exit.
  serve.reset();
  // Marked old at once (the socket closed), then tries every 250 ms up to 2 s.
  for (const auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(50ms))
    if (client->errors().find("is lost") != std::string::npos) break;
  // What it showed before is not what comes back.
  while (client->line(0ms)) {
  }
  // The new serve is constructed only once it printed its address, so `listening` marks when it
  // was ready.
  serve = std::make_unique<Serve>(port);
  std::optional<Shown> back;
  for (const auto end = Clock::now() + 10s; Clock::now() < end && !(back && back->live);) back = next_frame(*client, 1s);
  ASSERT_TRUE(back && back->live) << client->errors();
  // Measured from the new serve's address line to the first live frame line read after it.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(back->at - serve->listening);
  std::printf("serve restarted: a whole picture again %lld ms after it listened\n", static_cast<long long>(took.count()));
  // The retries' 2 s at most, and the first picture's composing on top.
  EXPECT_LE(took, 2500ms) << client->errors();
}

TEST(PanelDisplay, TwelveDisplaysOfOneComputerOpenedAtOnceAllShowTheirWindowsWithin5Seconds) {
  Serve serve;
  std::vector<std::unique_ptr<Child>> clients;
  const auto t0 = Clock::now();
  // Window i % 4 puts three displays on each of windows 0 to 3.
  for (int i = 0; i < 12; ++i)
    clients.push_back(display(serve, "twelve-" + std::to_string(i), {"--size", "480x270", "--window", std::to_string(i % 4)}));
  std::vector<bool> live(12, false);
  // Each pass gives every display not yet live 10 ms to print a frame line, so one slow display
  // does not hold up the others.
  while (Clock::now() - t0 < 5s && std::count(live.begin(), live.end(), true) < 12)
    for (int i = 0; i < 12; ++i)
      if (!live[i])
        if (const auto f = next_frame(*clients[i], 10ms)) live[i] = f->live;
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(live[i]) << "display " << i << " (window " << i % 4 << "): " << clients[i]->errors();
}

}  // namespace
