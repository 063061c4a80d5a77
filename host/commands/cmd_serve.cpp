#include <utility>

#include <boost/asio.hpp>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "access.h"
#include "addresses.h"
#include "bench.h"
#include "live_feed.h"
#include "panel_config.h"
#include "publish.h"
#include "window_picture.h"
#include "xplane.h"
#include "render_command.h"
#include "self_directory.h"
#include "serve_command.h"
#include "server.h"
#include "shipped_files.h"
#include "token_file.h"

namespace panel_host {

namespace {

namespace asio = boost::asio;

// The options that cannot go together or cannot be used, refused before
// anything starts: the address to listen on, or nothing.
std::optional<asio::ip::address> checked_address(const ServeOptions& options, std::ostream& err) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(options.bind, ec);
  if (ec) {
    err << "panel-host: --bind " << options.bind << " is not an IP address\n";
    return std::nullopt;
  }
  // Checked here rather than by the command line's parser: a config file
  // may give the feed and the command line what goes with it.
  if (!options.feed) {
    const std::pair<const char*, bool> feed_only[] = {{"--record", options.record.has_value()},
                                                      {"--recordings", options.recordings.has_value()},
                                                      {"--feed-protocol", options.feed_protocol.has_value()},
                                                      {"--feed-profile", options.feed_profile.has_value()},
                                                      {"--feed-from", options.feed_from.has_value()}};
    for (const auto& [option, given] : feed_only)
      if (given) {
        err << "panel-host: " << option << " goes with the feed: give --feed too\n";
        return std::nullopt;
      }
  }
  if (options.token && !usable_token(*options.token)) {
    err << "panel-host: --token must be 16 to 256 letters, digits, '-' or '_'\n";
    return std::nullopt;
  }
  return address;
}

// The feed --feed asks for, or none.
std::unique_ptr<LiveFeed> open_feed(asio::io_context& io, const ServeOptions& options, std::ostream& err) {
  if (!options.feed) return nullptr;
  FeedOptions f{.address = *options.feed,
                .protocol = options.feed_protocol,
                .profile = options.feed_profile,
                .record = options.record,
                .recordings = options.record ? std::nullopt : options.recordings,
                .from = options.feed_from};
  auto feed = std::make_unique<LiveFeed>(io, f);
  // X-Plane's answers are taken from its address alone.
  if (!feed->peer() && !feed->where().address().is_loopback())
    err << "panel-host: warning: the feed listens on " << endpoint_text(feed->where())
        << ": anyone who can reach this address can drive the gauges\n";
  return feed;
}

// The gauges of a panel.cfg, with what could not be placed told; or the
// modules named.
std::unique_ptr<Bench> make_bench(const ServeOptions& options, std::ostream& err) {
  std::optional<std::string> panel_path = options.panel;
  if (!panel_path && options.modules.size() == 1 && names_panel(options.modules[0])) panel_path = options.modules[0];
  if (!panel_path)
    return std::make_unique<Bench>(options.modules.empty() ? default_panel_modules() : options.modules,
                                   shipped_directory("scenarios"));
  PanelConfig panel = read_panel(*panel_path);
  for (const std::string& problem : panel.problems) err << "panel-host: warning: " << problem << "\n";
  auto made = std::make_unique<Bench>(std::move(panel), options.gauge_folders, shipped_directory("scenarios"));
  for (const WindowLayout& w : made->displays().windows())
    for (const PlacedGauge& g : w.gauges)
      if (g.module < 0)
        err << "panel-host: warning: window " << w.number << ", " << g.key << " (" << g.label
            << ") is a placeholder: " << g.reason << "\n";
  for (const std::string& b : backdrop_warnings(*made->panel(), made->displays().windows()))
    err << "panel-host: warning: " << b << "\n";
  return made;
}

// Where the feed listens, and how to point the simulator at it.
void tell_feed(const LiveFeed& feed, std::ostream& out) {
  if (feed.peer()) {
    out << "panel-host: the feed listens on udp:" << endpoint_text(feed.where())
        << " for X-Plane's answers, asking X-Plane at " << endpoint_text(*feed.peer()) << " for "
        << feed.feed().decoder().requests(true).size() << " datarefs (" << feed.feed().decoder().name() << ", "
        << xplane_rate << " a second)" << std::endl;
  } else {
    const auto& w = feed.where();
    const std::string& name = feed.feed().decoder().name();
    out << "panel-host: the feed listens on udp:" << endpoint_text(w) << " for the generic protocol '" << name
        << "' (fgfs --generic=socket,out,20," << w.address().to_string() << "," << w.port() << ",udp," << name
        << ")" << std::endl;
  }
}

// Each origin with `path` after it, on one line.
std::string listed(const std::vector<std::string>& origins, const std::string& path) {
  std::string line;
  for (const std::string& o : origins) line += (line.empty() ? "" : "  ") + o + path;
  return line;
}

// Served beyond this machine: each display's address, and why other
// machines may not reach them yet.
void tell_displays_beyond(const Bench& bench, const asio::ip::address& address, const Reach& where,
                          std::ostream& out) {
  for (const WindowLayout& w : bench.displays().windows()) {
    std::string title = w.title;
    // A panel.cfg's title reaches a terminal: no control characters.
    for (char& c : title)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    out << "panel-host:   window " << w.number << " (" << title
        << "): " << listed(where.others.empty() ? std::vector{where.here} : where.others,
                           "/display/" + std::to_string(w.number))
        << std::endl;
  }
  if (address.is_unspecified() && where.others.empty())
    out << "panel-host: no network address is up yet: other machines reach the displays once one is "
           "(the list at /display/ follows)" << std::endl;
}

// Published for display computers (panel-display finds serve by itself),
// or one line saying why not: what a display computer needs instead.
std::unique_ptr<Publication> publish(asio::io_context& io, const Server& server, const Bench& bench,
                                     const asio::ip::address& address, std::ostream& out) {
  auto published = Publication::start(io, server.port(), bench.displays().windows().size(), address, out);
  if (published) return published;
  const Machine machine = this_machine();
  out << "panel-host: no mDNS responder runs here (avahi-daemon): display computers need serve's address ("
      << "panel-display " << server.reach().shown() << "/ --window N)";
  if (address.is_unspecified() && !machine.name.empty())
    out << ", and cannot open http://" << machine.name << ".local:" << server.port() << "/";
  out << std::endl;
  return nullptr;
}

// Where the bench and its displays are. A wildcard is no address to open:
// this machine's own is printed, and those other machines use (the
// displays' list shows them too).
void tell_addresses(const Server& server, const Bench& bench, const Access& access, const asio::ip::address& address,
                    std::ostream& out) {
  const Reach where = server.reach();
  const std::string query = access.token.empty() ? "" : "?token=" + access.token;
  if (!access.loopback)
    out << "panel-host: serving beyond this machine: pages without the address below may only watch" << std::endl;
  out << "panel-host: the bench is at " << where.here << "/" << query << " (" << bench.gauges().size()
      << " gauges; Ctrl-C stops)" << std::endl;
  if (!where.others.empty() && where.others != std::vector{where.here})
    out << "panel-host: from other machines: " << listed(where.others, "/" + query) << std::endl;
  out << "panel-host: displays at " << where.here << "/display/ (" << bench.displays().windows().size()
      << " windows" << (access.loopback ? "" : "; the list shows a QR code of each display's address") << ")"
      << std::endl;
  if (!access.loopback) tell_displays_beyond(bench, address, where, out);
}

// The recording closed and told; 1 when its file could not be written.
int finish_recording(LiveFeed& feed, std::ostream& out, std::ostream& err) {
  const std::string e = feed.finish_recording();
  const FlightRecorder& r = *feed.recorder();
  if (!e.empty() && !r.stopped()) {
    err << "panel-host: recording: " << e << "\n";
    return 1;
  }
  // A recording that reached its bound is kept whole up to there.
  if (r.stopped()) err << "panel-host: recording: " << r.stopped_reason() << "\n";
  out << "panel-host: recorded " << r.data_sets() << " data sets in " << r.path() << std::endl;
  return 0;
}

}  // namespace

int run_serve(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  const auto address = checked_address(options, err);
  if (!address) return 2;
  Access access;
  access.loopback = is_loopback_address(*address);
  std::optional<std::string> token = options.token;
  if (!token && options.token_file) {
    try {
      token = lasting_token(*options.token_file, make_token);
    } catch (const TokenFileError& e) {
      err << "panel-host: " << e.what() << "\n";
      return 2;
    }
  }
  if (!access.loopback || token) access.token = token ? *token : make_token();
  try {
    // The feed is set up before the gauges start: a mistake in its files,
    // its address or the recording's path is told at once.
    asio::io_context io;
    std::unique_ptr<LiveFeed> feed = open_feed(io, options, err);  // after io: its socket goes first
    std::unique_ptr<Bench> made = make_bench(options, err);
    Bench& bench = *made;
    bench.set_rate(options.rate);
    if (options.scenario) bench.load_scenario_file(*options.scenario);
    std::unique_ptr<Server> server;
    try {
      server = std::make_unique<Server>(io, bench, asio::ip::tcp::endpoint(*address, options.port), access, feed.get(),
                                        err);
    } catch (const boost::system::system_error& e) {
      err << "panel-host: cannot listen on " << options.bind << ":" << options.port << ": " << e.code().message() << "\n";
      return 2;
    }
    if (feed) tell_feed(*feed, out);
    tell_addresses(*server, bench, access, *address, out);
    const auto published = publish(io, *server, bench, *address, out);
    server->start();
    io.run();
    const int status = feed && feed->recorder() ? finish_recording(*feed, out, err) : 0;
    out << "panel-host: stopped" << std::endl;
    return status;
  } catch (const PanelError& e) {
    err << "panel-host: " << e.what() << "\n";
    return 2;
  } catch (const FeedError& e) {
    err << "panel-host: " << e.what() << "\n";
    return 2;
  } catch (const std::exception&) {
    return refuse(err);
  }
}

}  // namespace panel_host
