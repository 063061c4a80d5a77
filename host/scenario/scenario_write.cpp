// Scenarios written back as files: what "save as scenario" and recordings
// produce, so every value must read back bit for bit.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "catalogue.h"
#include "scenario.h"
#include "text.h"

namespace panel_host {

namespace {

// The shortest decimal that reads back as exactly this double, always in
// the form of a TOML float: 250 is written 250.0, never the integer 250,
// which could be out of an integer's range.
std::string number(double v) {
  if (std::isnan(v)) return "nan";  // TOML's NaN has no sign or payload to keep
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  std::string s(text, end);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string& s, const char* what) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decode_utf8(s, i).length;
    if (n == 0) throw ScenarioError(std::string("cannot write the scenario: its ") + what + " is not UTF-8 text");
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += s[i];
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", c);
      out += esc;
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out + "\"";
}

// One NAME = VALUE line; a comment says what it is and in which unit.
void variable_line(std::ostringstream& out, uint32_t token, double value) {
  const Variable* v = find_variable(token);
  std::string line;
  line = v != nullptr ? std::string(v->key) : token_text(token);
  line += " = " + number(value);
  if (line.size() < 40) line.resize(40, ' ');
  else line += ' ';
  out << line << "# ";
  if (v == nullptr)
    out << "not read by these gauges";
  else
    out << v->name << (v->unit.empty() ? "" : ", ") << v->unit;
  out << "\n";
}

// The catalogue's order, then tokens it does not know, ascending.
void variable_lines(std::ostringstream& out, const std::map<uint32_t, double>& values) {
  for (const Variable& v : catalogue())
    if (const auto it = values.find(v.token); it != values.end()) variable_line(out, it->first, it->second);
  for (const auto& [token, value] : values)
    if (find_variable(token) == nullptr) variable_line(out, token, value);
}

}  // namespace

std::string write_scenario(const Scenario& scenario) {
  for (std::size_t i = 0; i < scenario.timeline.size(); ++i) {
    const double t = scenario.timeline[i].t;
    std::ostringstream m;
    m << "cannot write the scenario: keyframe " << i + 1 << " at t = " << t;
    if (!std::isfinite(t) || t < 0) throw ScenarioError(m.str() + " is not a time in seconds, 0 or more");
    if (i > 0 && !(t > scenario.timeline[i - 1].t))
      throw ScenarioError(m.str() + " does not come after the one before it");
  }

  std::ostringstream out;
  if (!scenario.title.empty()) out << "title = " << quoted(scenario.title, "title") << "\n";
  if (!scenario.description.empty())
    out << "description = " << quoted(scenario.description, "description") << "\n";
  out << "\n[variables]\n";
  variable_lines(out, scenario.variables);
  for (const Keyframe& k : scenario.timeline) {
    out << "\n[[timeline]]\nt = " << number(k.t) << "\n";
    variable_lines(out, k.values);
  }
  return out.str();
}

}  // namespace panel_host
