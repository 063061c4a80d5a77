// `panel-host serve`: the live bench over HTTP and a WebSocket, one
// thread, every page seeing the same bench. Messages are described in
// protocol.md beside this file.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace panel_host {

inline constexpr unsigned short default_serve_port = 8018;

struct ServeOptions {
  std::vector<std::string> modules;  // none: the three beside panel-host
  std::optional<std::string> scenario;
  std::string bind = "127.0.0.1";
  unsigned short port = default_serve_port;
  double rate = 18;
  // A simulator driving the variables: "udp:[ADDR:]PORT" taking FlightGear's
  // generic protocol, laid out by the protocol file (default: the shipped
  // feeds/flightgear/zazader.xml) and the feed profile (default: the
  // shipped profile.toml); what it delivers may be recorded as a scenario.
  std::optional<std::string> feed;
  std::optional<std::string> feed_protocol;
  std::optional<std::string> feed_profile;
  std::optional<std::string> record;
};

// Serves until SIGINT or SIGTERM; the exit status (2 when it cannot start).
int run_serve(const ServeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace panel_host
