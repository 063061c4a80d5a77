/*
 * Reads a feed profile from TOML text into a FeedProfile, failing with a FeedError that names the
 * file and position of the first bad entry. read_profile parses the text and walks the root table
 * once with ProfileReader; load_profile does the same for a file on disk. The shipped protocol and
 * profile are also reachable as bytes linked into the program, or as files under the shipped feeds
 * directory.
 */
#include "profile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <toml++/toml.h>

#include "catalogue.h"
#include "shipped_files.h"
#include "toml_text.h"

extern "C" {
// Each begin/end pair bounds embedded bytes, and the size is taken as their difference.
extern const char zaz_feed_protocol_begin[], zaz_feed_protocol_end[];
extern const char zaz_feed_profile_begin[], zaz_feed_profile_end[];
}

namespace panel_host {

namespace {

class ProfileReader {
 public:
  // Holds references to file and own, so a reader must not outlive the strings passed in;
  // read_profile uses it within one expression.
  ProfileReader(const std::string& file, const std::vector<std::string>& own) : file_(file), own_(own) {}

  [[noreturn]] void fail(const toml::source_region& where, const std::string& problem) const {
    throw FeedError(toml_place(file_, where) + problem);
  }

  // Integers are widened to double, so at_least = 20 and at_least = 20.0 read the same.
  double number(const toml::key& key, const toml::node& node) const {
    if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
    if (const auto* f = node.as_floating_point()) return f->get();
    fail(node.source(), "'" + std::string(key.str()) + "' must be a number");
  }

  const toml::table& table(const toml::key& key, const toml::node& node) const {
    const auto* t = node.as_table();
    if (t == nullptr) fail(node.source(), "'" + std::string(key.str()) + "' must be a table: [" + std::string(key.str()) + "]");
    return *t;
  }

  FeedProfile read(const toml::table& root) const {
    FeedProfile p;
    p.file = file_;
    for (const auto& [key, node] : root) {
      const std::string k(key.str());
      if (k == "title") {
        const auto* s = node.as_string();
        if (s == nullptr) fail(node.source(), "'title' must be a string");
        p.title = s->get();
      } else if (k == "power") {
        FeedProfile::Power power;
        // Both flags must end up true: a [power] lacking either key is refused after the loop
        // rather than left with an empty chunk or the default at_least of 0.
        bool has_from = false, has_at = false;
        for (const auto& [pk, pn] : table(key, node)) {
          if (pk.str() == "from") {
            const auto* s = pn.as_string();
            if (s == nullptr || s->get().empty()) fail(pn.source(), "'from' must name a chunk of the protocol file");
            power.from = s->get();
            has_from = true;
          } else if (pk.str() == "at_least") {
            power.at_least = number(pk, pn);
            if (!std::isfinite(power.at_least)) fail(pn.source(), "'at_least' must be finite");
            has_at = true;
          } else {
            fail(pk.source(), "unknown key '" + std::string(pk.str()) + "' in [power]: it has from and at_least");
          }
        }
        if (!has_from || !has_at) fail(node.source(), "[power] needs both 'from' (a chunk) and 'at_least'");
        p.power = power;
      } else if (k == "scale") {
        for (const auto& [sk, sn] : table(key, node)) {
          const double f = number(sk, sn);
          if (!std::isfinite(f)) fail(sn.source(), "the scale of '" + std::string(sk.str()) + "' must be finite");
          // Only finiteness is checked: a zero factor is accepted, and the names are not matched
          // against any protocol's chunks here.
          p.scale[std::string(sk.str())] = f;
        }
      } else if (k == "constants") {
        for (const auto& [ck, cn] : table(key, node)) {
          const std::string name(ck.str());
          std::string hint;
          // Names are resolved to tokens first, so two different names that resolve to the same
          // token collide and are refused as given twice.
          const std::optional<uint32_t> token = variable_token(name, hint);
          if (!token) fail(ck.source(), "unknown variable '" + name + "': name it by catalogue key or by token" + hint);
          if (p.constants.contains(*token)) fail(ck.source(), "'" + name + "' is given twice");
          p.constants[*token] = number(ck, cn);
        }
      } else if (std::find(own_.begin(), own_.end(), k) == own_.end()) {
        std::string tables;
        for (const std::string& t : own_) tables += "[" + t + "], ";
        fail(key.source(), "unknown key '" + k + "': a feed profile has title, " + tables + "[power], [scale] and [constants]");
      }
    }
    return p;
  }

 private:
  const std::string& file_;
  const std::vector<std::string>& own_;
};

}  // namespace

FeedProfile read_profile(const std::string& text, const std::string& file, const std::vector<std::string>& own) {
  return ProfileReader(file, own).read(parse_toml<FeedError>(text, file));
}

FeedProfile load_profile(const std::string& path) {
  return read_profile(read_feed_file(path, "the feed profile"), path);
}

std::string_view built_in_protocol() {
  return {zaz_feed_protocol_begin, static_cast<std::size_t>(zaz_feed_protocol_end - zaz_feed_protocol_begin)};
}

std::string_view built_in_profile() {
  return {zaz_feed_profile_begin, static_cast<std::size_t>(zaz_feed_profile_end - zaz_feed_profile_begin)};
}

std::string shipped_feed_file(const std::string& name) {
  // Empty rather than a throw when the file is missing, so callers can fall back to the built-in
  // text.
  const std::filesystem::path p = std::filesystem::path(shipped_directory("feeds")) / "flightgear" / name;
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) ? p.string() : std::string();
}

}  // namespace panel_host
