// `serve --config FILE`: serve's options in a TOML file, one key an
// option, for a bench that runs as a service. Each value is checked as the
// file is read, and a mistake names the file, the line and the key
// (`serve.toml:7: key 'port': must be 1..65535`), as panel.cfg's do.
#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "serve_command.h"

namespace panel_host {

class ServeConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a config file sets: its options, and the keys it gave them by.
// Relative paths are taken from the file's folder, as a panel.cfg's are.
struct ServeConfig {
  ServeOptions options;
  std::set<std::string> keys;
};

// The keys a config file may hold, each the option of the same meaning:
// modules, panel, gauges, scenario, bind, port, token_file, rate, feed,
// feed_protocol, feed_profile, feed_from, recordings.
ServeConfig parse_serve_config(std::string_view text, const std::string& path);
// Throws ServeConfigError, also when the file cannot be read.
ServeConfig read_serve_config(const std::string& path);

// The command line wins: each option the file sets goes into `options`
// unless `given` (the command line's options, by their keys in the file)
// holds it, or an option that stands for it (a token for token_file, a
// recording for the folder of recordings, a module or panel for both).
// Without a feed from either, the file's feed settings are left unused.
void apply_serve_config(const ServeConfig& file, const std::set<std::string>& given, ServeOptions& options);

}  // namespace panel_host
