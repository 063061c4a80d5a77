// panel-display: one window of a panel-host serve on this computer's
// screen, without a browser: for a small board behind a cockpit panel.
#include <utility>  // Boost 1.74's coroutine header uses std::exchange without including it

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <iostream>
#include <thread>

#include "discover.h"
#include "display_wire.h"
#include "link.h"
#include "sdl_screen.h"
#include "target_url.h"

namespace {

using namespace panel_display;
using namespace std::chrono_literals;

// Command-line values as parsed; run() turns them into screen and link settings.
struct Options {
  std::string url;
  int window = 0;
  // Set only by the --window callback, so a window named in the URL is used unless --window is
  // given, even as 0.
  bool window_given = false;
  int rotate = 0;
  double brightness = 1;
  std::string size;
  bool fullscreen = false;
  std::string server;
  std::string dump;
  bool log_frames = false;
};

// Parses WxH: "800x480" makes sscanf return 3 and gives {800, 480}. "800x480p" fills `extra` and
// returns 4, "800" returns 1, and both are refused, as is any side below 1 or past
// display_side_limit.
std::optional<std::pair<int, int>> parse_size(const std::string& text) {
  int w = 0, h = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 1 || h < 1 ||
      w > panel_host::display_side_limit || h > panel_host::display_side_limit)
    return std::nullopt;
  return std::pair{w, h};
}

// The one server on the network, or the one named: found, or nothing
// (and what to do said) when the choice is not this program's to make.
std::optional<std::string> choose_server(Discovery& d, const std::string& wanted) {
  // Waits up to 3 s for discovery to settle, so that several servers can answer before one is
  // taken as the only one.
  const auto start = std::chrono::steady_clock::now();
  while (!d.settled() && std::chrono::steady_clock::now() - start < 3s) std::this_thread::sleep_for(50ms);
  bool told = false;
  // Loops until it has an answer. With a name, it waits until that name appears, even among
  // others; without one, it waits until at least one server is seen.
  for (;;) {
    const auto found = d.servers();
    if (!wanted.empty()) {
      for (const FoundServer& f : found)
        if (f.name == wanted) return f.name;
    } else if (found.size() == 1) {
      return found[0].name;
    } else if (found.size() > 1) {
      // With several servers and no name, the choice is left to the user: each server is listed
      // and nothing is returned, so run() exits with 2.
      std::cerr << "panel-display: " << found.size() << " panel-host servers answer here; pick one with --server NAME:\n";
      for (const FoundServer& f : found)
        std::cerr << "  " << f.name << "  (http://" << (f.host.empty() ? f.address : f.host) << ":" << f.port << "/"
                  << (f.windows >= 0 ? ", " + std::to_string(f.windows) + " windows" : std::string()) << ")\n";
      return std::nullopt;
    }
    // The looking message is printed once, however long the wait.
    if (!told) {
      std::cerr << "panel-display: looking for " << (wanted.empty() ? "panel-host serve" : "'" + wanted + "'")
                << " on the network (mDNS); it is taken as soon as it answers" << std::endl;
      told = true;
    }
    std::this_thread::sleep_for(250ms);
  }
}

// Returns 2 for a bad argument, a failed discovery, a failed screen, or a choice left to the user.
// It returns 0 once io runs out of work after end().
int run(const Options& o) {
  ScreenOptions so;
  if (!o.size.empty()) {
    so.size = parse_size(o.size);
    if (!so.size) {
      std::cerr << "panel-display: --size " << o.size << " is not WxH (1 to " << panel_host::display_side_limit
                << " a side)\n";
      return 2;
    }
  }
  so.fullscreen = o.fullscreen;
  so.brightness = o.brightness;
  so.dump = o.dump;
  so.log_frames = o.log_frames;

  int window = o.window;
  Link::Where where;
  std::unique_ptr<Discovery> discovery;
  if (!o.url.empty()) {
    std::string why;
    const auto address = parse_serve_address(o.url, why);
    if (!address) {
      std::cerr << "panel-display: " << why << "\n";
      return 2;
    }
    // An explicit --window wins over a window in the URL.
    if (!o.window_given && address->window) window = *address->window;
    where = [t = address->target] { return std::optional<Target>(t); };
  } else {
    std::string why;
    discovery = Discovery::start(why);
    if (!discovery) {
      std::cerr << "panel-display: no address given, and " << why
                << ": give serve's address, as serve prints it (panel-display http://HOST:PORT/ --window N)\n";
      return 2;
    }
    const auto name = choose_server(*discovery, o.server);
    if (!name) return 2;
    std::cerr << "panel-display: found '" << *name << "' on the network" << std::endl;
    where = [d = discovery.get(), name = *name]() -> std::optional<Target> {
      for (const FoundServer& f : d->servers())
        if (f.name == name) return Target{f.address, std::to_string(f.port)};
      return std::nullopt;
    };
  }

  std::string why;
  const auto screen = SdlScreen::open(so, why);
  if (!screen) {
    std::cerr << "panel-display: " << why << "\n";
    return 2;
  }
  boost::asio::io_context io;
  // The screen receives the link's events.
  Link link(io, where, {.window = window, .rotate = o.rotate}, *screen, std::cerr);
  const auto [w, h] = screen->size();
  // The size is given before start, so the first connection's opened() can ask for a view at once.
  link.set_screen(w, h);
  link.start();

  // SDL's events, looked at ten times a second: resizes and a window
  // closed. Frames wake nothing else.
  boost::asio::steady_timer pump(io);
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  // Stops everything that keeps io busy: the link with its socket and timers, the SDL poll and the
  // signal wait. io.run() then returns.
  const auto end = [&] {
    link.stop();
    pump.cancel();
    signals.cancel();
  };
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) end();
  });
  // Polls SDL every 100 ms on the io thread. A std::function lets the lambda rearm itself by
  // calling `look` again.
  std::function<void()> look = [&] {
    bool resized = false;
    // A false return means the window was closed.
    if (!screen->pump(resized)) return end();
    if (resized) {
      const auto [nw, nh] = screen->size();
      link.set_screen(nw, nh);
    }
    pump.expires_after(100ms);
    pump.async_wait([&](const boost::system::error_code& ec) {
      if (!ec) look();
    });
  };
  look();
  // Both the link and SDL polling run on this one thread until end().
  io.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"panel-display: one window of a panel-host serve on this computer's screen, without a browser"};
  app.set_version_flag("--version", std::string("panel-display ") + ZAZ_VERSION);
  // Parse errors are printed with the program's prefix.
  app.failure_message([](const CLI::App*, const CLI::Error& e) { return "panel-display: " + std::string(e.what()) + "\n"; });
  Options o;
  app.add_option("URL", o.url,
                 "serve's address, as serve prints it: http://HOST:PORT/ or HOST:PORT (a display's address, "
                 ".../display/N, names the window too); without it, the panel-host serve found on the network (mDNS)");
  // A callback rather than a plain option, so that giving --window is recorded.
  app.add_option_function<int>(
         "--window", [&o](int w) { o.window = w, o.window_given = true; }, "the panel's window to show (default 0)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--rotate", o.rotate,
                 "degrees clockwise, for a screen mounted on its side: 0, 90, 180 or 270 (serve draws it turned)")
      ->check(CLI::IsMember({0, 90, 180, 270}));
  app.add_option("--brightness", o.brightness,
                 "dim the picture: 0.05 to 1 (default 1), times the brightness the bench sets for every display")
      ->check(CLI::Range(0.05, 1.0));
  app.add_option("--size", o.size,
                 "a window of WxH device pixels instead of the whole screen (with --fullscreen, the screen switched "
                 "to that mode)");
  app.add_flag("--fullscreen", o.fullscreen, "full screen (the default without --size)");
  app.add_option("--server", o.server,
                 "without URL, and with several panel-host servers on the network: the one of this name (listed "
                 "when there are several)");
  app.add_option("--dump-canvas", o.dump,
                 "testing aid: after every picture presented, write it to FILE.png (what the screen shows)")
      ->group("Testing");
  app.add_flag("--log-frames", o.log_frames,
               "testing aid: a line on standard output for every frame shown (its cycle, when it came and when it "
               "was shown, live or not)")
      ->group("Testing");
  // Help and version exit through CLI11's own code. Any other parse error is printed and returns
  // 2, like run()'s other failures.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  return run(o);
}
