#include "serve_config.h"

#include <boost/asio/ip/address.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <toml++/toml.h>

#include "files.h"
#include "text.h"
#include "toml_text.h"
#include "udp.h"
#include "update_rate.h"
#include "xplane.h"

namespace panel_host {

namespace {

namespace fs = std::filesystem;

// A FeedError says which option it came from ("--feed udp:70000: ..."); in
// the file the key says that.
std::string without_option(const std::string& message, const std::string& value) {
  const std::string lead = " " + value + ": ";
  if (message.starts_with("--") && message.find(lead) != std::string::npos)
    return message.substr(message.find(lead) + lead.size());
  return message;
}

class Reader {
 public:
  explicit Reader(std::string path)
      : path_(std::move(path)), folder_(fs::path(path_).parent_path()) {}

  ServeConfig read(const toml::table& root) {
    // Each key, and what it sets. Paths are checked to exist now: a
    // service that cannot start says why in the file's terms.
    using Setter = std::function<void(const toml::node&)>;
    ServeOptions& o = config_.options;
    const std::map<std::string, Setter, std::less<>> keys = {
        {"modules", [&](const toml::node& n) { o.modules = paths(n, &Reader::existing_file); }},
        {"panel", [&](const toml::node& n) { o.panel = existing_path(n, text(n)); }},
        {"gauges", [&](const toml::node& n) { o.gauge_folders = paths(n, &Reader::existing_folder); }},
        {"scenario", [&](const toml::node& n) { o.scenario = existing_file(n, text(n)); }},
        {"bind", [&](const toml::node& n) { o.bind = address(n); }},
        {"port", [&](const toml::node& n) { o.port = port(n); }},
        {"token_file", [&](const toml::node& n) { o.token_file = resolved(text(n)); }},
        {"rate", [&](const toml::node& n) { o.rate = rate(n); }},
        {"feed", [&](const toml::node& n) { o.feed = feed(n); }},
        {"feed_protocol", [&](const toml::node& n) { o.feed_protocol = existing_file(n, text(n)); }},
        {"feed_profile", [&](const toml::node& n) { o.feed_profile = existing_file(n, text(n)); }},
        {"feed_from", [&](const toml::node& n) { o.feed_from = sender(n); }},
        {"recordings", [&](const toml::node& n) { o.recordings = existing_folder(n, text(n)); }},
    };
    // toml++ keeps a table's keys sorted: taken in the file's order, the
    // first mistake told is the first in the file.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (const auto& [key, node] : root) entries.emplace_back(&key, &node);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first->source().begin.line < b.first->source().begin.line; });
    for (const auto& [key, node] : entries) {
      key_ = std::string(key->str());
      const auto it = keys.find(key_);
      if (it == keys.end()) fail(key->source(), unknown(keys));
      if ((key_ == "panel" && !o.modules.empty()) || (key_ == "modules" && o.panel))
        fail(key->source(), "give a panel or modules, not both: a panel names its own modules");
      it->second(*node);
      config_.keys.insert(key_);
    }
    return std::move(config_);
  }

 private:
  [[noreturn]] void fail(const toml::source_region& where, const std::string& why) const {
    std::string m = toml_place(path_, where);
    if (!key_.empty()) m += "key '" + key_ + "': ";
    throw ServeConfigError(m + why);
  }

  template <class Keys>
  std::string unknown(const Keys& keys) const {
    std::string best;
    std::size_t best_distance = 3;
    for (const auto& [k, setter] : keys)
      if (const std::size_t d = edit_distance(key_, k); d < best_distance) best = k, best_distance = d;
    if (!best.empty()) return "no such key; did you mean '" + best + "'?";
    std::string all;
    for (const auto& [k, setter] : keys) all += (all.empty() ? "" : ", ") + k;
    return "no such key; the keys are " + all;
  }

  std::string text(const toml::node& n) const {
    const auto* s = n.as_string();
    if (s == nullptr) fail(n.source(), std::string("must be a string, not ") + toml_type_text(n.type(), "a number with a fraction"));
    if (s->get().empty()) fail(n.source(), "must not be empty");
    return s->get();
  }

  std::string resolved(const std::string& p) const {
    return fs::path(p).is_absolute() || folder_.empty() ? p : (folder_ / p).string();
  }

  std::string existing_path(const toml::node& n, const std::string& p) const {
    const std::string r = resolved(p);
    std::error_code ec;
    if (!fs::exists(r, ec)) fail(n.source(), "no such file or folder: " + r);
    return r;
  }
  std::string existing_file(const toml::node& n, const std::string& p) const {
    const std::string r = existing_path(n, p);
    std::error_code ec;
    if (fs::is_directory(r, ec)) fail(n.source(), r + " is a folder, not a file");
    return r;
  }
  std::string existing_folder(const toml::node& n, const std::string& p) const {
    const std::string r = existing_path(n, p);
    std::error_code ec;
    if (!fs::is_directory(r, ec)) fail(n.source(), r + " is not a folder");
    return r;
  }

  // An array of paths, each checked by `check`.
  std::vector<std::string> paths(const toml::node& n,
                                 std::string (Reader::*check)(const toml::node&, const std::string&) const) const {
    const auto* a = n.as_array();
    if (a == nullptr) fail(n.source(), std::string("must be an array of strings, not ") + toml_type_text(n.type(), "a number with a fraction"));
    std::vector<std::string> out;
    for (const toml::node& item : *a) out.push_back((this->*check)(item, text(item)));
    return out;
  }

  std::string address(const toml::node& n) const {
    const std::string a = text(n);
    boost::system::error_code ec;
    boost::asio::ip::make_address(a, ec);
    if (ec) fail(n.source(), "'" + a + "' is not an IP address");
    return a;
  }

  unsigned short port(const toml::node& n) const {
    // 0 (any free port) suits a try on the command line, not a service
    // that pages and displays must find again.
    const auto* i = n.as_integer();
    if (i == nullptr || i->get() < 1 || i->get() > 65535) fail(n.source(), "must be 1..65535");
    return static_cast<unsigned short>(i->get());
  }

  double rate(const toml::node& n) const {
    std::optional<double> v;
    if (const auto* i = n.as_integer()) v = static_cast<double>(i->get());
    if (const auto* f = n.as_floating_point()) v = f->get();
    if (!v || !std::isfinite(*v) || *v < min_update_rate || *v > max_update_rate) {
      const auto plain = [](double d) { return std::to_string(static_cast<int>(d)); };
      fail(n.source(), "must be a number of update cycles a second, " + plain(min_update_rate) + " to " +
                           plain(max_update_rate));
    }
    return *v;
  }

  std::string feed(const toml::node& n) const {
    const std::string f = text(n);
    try {
      if (names_xplane(f)) parse_xplane_address(f);
      else parse_feed_address(f);
    } catch (const FeedError& e) {
      fail(n.source(), without_option(e.what(), f));
    }
    return f;
  }

  std::string sender(const toml::node& n) const {
    const std::string f = text(n);
    try {
      parse_feed_sender(f);
    } catch (const FeedError& e) {
      fail(n.source(), without_option(e.what(), f));
    }
    return f;
  }

  std::string path_;
  fs::path folder_;
  std::string key_;
  ServeConfig config_;
};

}  // namespace

ServeConfig parse_serve_config(std::string_view text, const std::string& path) {
  return Reader(path).read(parse_toml<ServeConfigError>(text, path));
}

ServeConfig read_serve_config(const std::string& path) {
  std::string text;
  try {
    text = read_file(path, 1 << 20, "the config file");
  } catch (const FileError& e) {
    throw ServeConfigError(e.what());
  }
  return parse_serve_config(text, path);
}

void apply_serve_config(const ServeConfig& file, const std::set<std::string>& given, ServeOptions& options) {
  const auto take = [&](const char* key, auto& option, const auto& value, std::initializer_list<const char*> also = {}) {
    if (!file.keys.contains(key) || given.contains(key)) return;
    for (const char* a : also)
      if (given.contains(a)) return;
    option = value;
  };
  const ServeOptions& f = file.options;
  // A module or a panel on the command line stands for both.
  take("modules", options.modules, f.modules, {"panel"});
  take("panel", options.panel, f.panel, {"modules"});
  take("gauges", options.gauge_folders, f.gauge_folders);
  take("scenario", options.scenario, f.scenario);
  take("bind", options.bind, f.bind);
  take("port", options.port, f.port);
  take("token_file", options.token_file, f.token_file, {"token"});
  take("rate", options.rate, f.rate);
  take("feed", options.feed, f.feed);
  take("feed_protocol", options.feed_protocol, f.feed_protocol);
  take("feed_profile", options.feed_profile, f.feed_profile);
  take("feed_from", options.feed_from, f.feed_from);
  take("recordings", options.recordings, f.recordings, {"record"});
  // A file may hold the feed's settings with the feed itself left out (a
  // service's, until a simulator is set up): without a feed they wait,
  // where the same options on the command line are refused.
  if (!options.feed) {
    const auto unused = [&](const char* key, auto& option) {
      if (!given.contains(key)) option.reset();
    };
    unused("feed_protocol", options.feed_protocol);
    unused("feed_profile", options.feed_profile);
    unused("feed_from", options.feed_from);
    unused("recordings", options.recordings);
  }
}

}  // namespace panel_host
