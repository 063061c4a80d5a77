// Scenarios written back as files: what "save as scenario" and recordings
// produce, so every value must read back bit for bit.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "catalogue.h"
#include "scenario.h"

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

// Length of the UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_length(const std::string& s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string& s, const char* what) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_length(s, i);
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
  if (v != nullptr) {
    line = std::string(v->key);
  } else {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(token));
    line = hex;
  }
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
