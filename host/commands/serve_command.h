// `panel-host serve`: the live bench, fed by the page, a scenario or a
// simulator.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "update_rate.h"

namespace panel_host {

inline constexpr unsigned short default_serve_port = 8018;

struct ServeOptions {
  std::vector<std::string> modules;  // none: the three beside panel-host
  // Or an aircraft's panel.cfg (or its folder), whose modules are looked
  // for beside it and then in these folders.
  std::optional<std::string> panel;
  std::vector<std::string> gauge_folders;
  std::optional<std::string> scenario;
  std::string bind = "127.0.0.1";
  unsigned short port = default_serve_port;
  double rate = default_update_rate;
  // Beyond loopback, what a page must carry to drive the bench (made up
  // when not given).
  std::optional<std::string> token;
  // Where the token is kept across starts: read from it, or made once and
  // written there. `token` wins when both are set.
  std::optional<std::string> token_file;
  // A simulator driving the variables: "udp:[ADDR:]PORT" taking FlightGear's
  // generic protocol, laid out by the protocol file (default: the shipped
  // feeds/flightgear/zazader.xml) and the feed profile (default: the
  // shipped profile.toml), or "xplane:[HOST:]PORT" asking X-Plane for the
  // datarefs its profile names (default: feeds/xplane/profile.toml); what
  // it delivers may be recorded as a scenario.
  std::optional<std::string> feed;
  std::optional<std::string> feed_protocol;
  std::optional<std::string> feed_profile;
  std::optional<std::string> record;
  // Or a folder where each flight is recorded to a file of its own.
  std::optional<std::string> recordings;
  // The one sender the feed takes data sets from (any port).
  std::optional<std::string> feed_from;
};

// Serves until SIGINT, SIGTERM or SIGHUP; the exit status (2 when it cannot start).
int run_serve(const ServeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace panel_host
