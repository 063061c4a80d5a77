#include "scenario.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <toml++/toml.h>

#include "catalogue.h"
#include "files.h"
#include "toml_text.h"

namespace panel_host {

namespace {

class Reader {
 public:
  explicit Reader(std::string name) : name_(std::move(name)) {}

  [[noreturn]] void fail(const toml::source_region& where, const std::string& problem) const {
    throw ScenarioError(toml_place(name_, where) + problem);
  }

  double number(const toml::key& key, const toml::node& node) const {
    if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
    if (const auto* f = node.as_floating_point()) return f->get();
    fail(node.source(), "'" + std::string(key.str()) + "' must be a number (nan and inf are fine), not " +
                            toml_type_text(node.type()));
  }

  std::string text(const toml::key& key, const toml::node& node) const {
    if (const auto* s = node.as_string()) return s->get();
    fail(node.source(), "'" + std::string(key.str()) + "' must be a string, not " + toml_type_text(node.type()));
  }

  // A catalogue key ("indicated_airspeed"), or a token: "0x3D" or "61".
  // The same variable twice under two names is a mistake.
  uint32_t token(const toml::key& key, std::map<uint32_t, uint32_t>& lines_seen) const {
    const std::string k(key.str());
    std::string hint;
    const std::optional<uint32_t> t = variable_token(k, hint);
    if (!t)
      fail(key.source(), "unknown key '" + k +
                             "': variables are named by key, like indicated_airspeed, or by token, hexadecimal like "
                             "0x3D or decimal like 61" + hint);
    const auto [it, fresh] = lines_seen.emplace(*t, key.source().begin.line);
    if (!fresh) {
      std::ostringstream m;
      m << "'" << k << "' is token 0x" << std::uppercase << std::hex << *t << std::dec << ", already given on line "
        << it->second;
      fail(key.source(), m.str());
    }
    return *t;
  }

  Scenario read(const toml::table& root) const {
    Scenario s;
    for (const auto& [key, node] : root) {
      const std::string k(key.str());
      if (k == "title") {
        s.title = text(key, node);
      } else if (k == "description") {
        s.description = text(key, node);
      } else if (k == "variables") {
        const auto* table = node.as_table();
        if (table == nullptr) fail(node.source(), "'variables' must be a table of NAME = VALUE");
        std::map<uint32_t, uint32_t> seen;
        for (const auto& [vk, vn] : *table) s.variables[token(vk, seen)] = number(vk, vn);
      } else if (k == "timeline") {
        const auto* frames = node.as_array();
        if (frames == nullptr) fail(node.source(), "'timeline' must be an array of keyframes: [[timeline]] sections");
        for (const auto& frame : *frames) s.timeline.push_back(keyframe(frame, s.timeline));
      } else {
        fail(key.source(), "unknown key '" + k + "': a scenario has title, description, [variables] and [[timeline]]");
      }
    }
    return s;
  }

 private:
  Keyframe keyframe(const toml::node& node, const std::vector<Keyframe>& before) const {
    const auto* table = node.as_table();
    if (table == nullptr) fail(node.source(), "each keyframe of 'timeline' must be a table, not " +
                                                  std::string(toml_type_text(node.type())));
    Keyframe k;
    bool has_t = false;
    std::map<uint32_t, uint32_t> seen;
    for (const auto& [key, value] : *table) {
      if (key.str() == "t") {
        k.t = number(key, value);
        has_t = true;
        if (!std::isfinite(k.t) || k.t < 0) fail(value.source(), "'t' must be a finite time in seconds, 0 or more");
        if (!before.empty() && k.t <= before.back().t) {
          std::ostringstream m;
          m << "keyframe at t = " << k.t << " does not come after the one before it (t = " << before.back().t << ")";
          fail(value.source(), m.str());
        }
      } else {
        k.values[token(key, seen)] = number(key, value);
      }
    }
    if (!has_t) fail(table->source(), "keyframe without 't', its time in seconds");
    return k;
  }

  std::string name_;
};

}  // namespace

std::map<uint32_t, double> Scenario::values_at(double t) const {
  std::map<uint32_t, double> out = variables;
  // For each token: the keyframes that give it, in time order.
  std::map<uint32_t, std::vector<std::pair<double, double>>> tracks;
  for (const Keyframe& k : timeline)
    for (const auto& [token, v] : k.values) tracks[token].emplace_back(k.t, v);
  for (const auto& [token, track] : tracks) {
    if (t < track.front().first) {
      if (!out.contains(token)) out[token] = track.front().second;
      continue;
    }
    double v = track.back().second;
    for (std::size_t i = 0; i + 1 < track.size(); ++i) {
      const auto [t0, v0] = track[i];
      const auto [t1, v1] = track[i + 1];
      if (t < t0 || t >= t1) continue;
      if (std::isfinite(v0) && std::isfinite(v1))
        v = v0 + (v1 - v0) * ((t - t0) / (t1 - t0));
      else
        v = v0;
      break;
    }
    out[token] = v;
  }
  return out;
}

Scenario parse_scenario(const std::string& text, const std::string& name) {
  return Reader(name).read(parse_toml<ScenarioError>(text, name));
}

Scenario load_scenario(const std::string& path) {
  // Four times the longest recording the bench makes.
  constexpr std::size_t limit = 64u << 20;
  std::string text;
  try {
    text = read_file(path, limit, "the scenario file");
  } catch (const FileError& e) {
    if (e.kind() == FileError::Kind::missing) throw ScenarioError(path + ": no such scenario file");
    if (e.kind() == FileError::Kind::not_a_file) throw ScenarioError(path + ": not a file");
    throw ScenarioError(e.what());
  }
  return parse_scenario(text, path);
}

}  // namespace panel_host
