#include "panel_rewrite.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

#include "files.h"
#include "panel_text.h"
#include "text.h"

namespace panel_host {

using namespace panel_text;

namespace {

// A gauge line's number to three decimals, as written.
double rounded(double v) {
  const double r = std::round(v * 1000) / 1000;
  return r == 0 ? 0.0 : r;  // never "-0"
}

// The gauge line rewritten at the move's place and size; the key's
// spelling, the spacing after commas, fields after H, the comment and
// whatever spaces stood before it stay as they were.
std::string rewritten(std::string_view raw, const GaugeMove& m) {
  const std::size_t c = comment_start(raw);
  const std::string_view code = raw.substr(0, c), comment = raw.substr(c);
  const std::size_t eq = code.find('=');
  std::size_t value_begin = eq + 1;
  while (value_begin < code.size() && (code[value_begin] == ' ' || code[value_begin] == '\t')) ++value_begin;
  std::size_t value_end = code.size();
  while (value_end > value_begin && std::isspace(static_cast<unsigned char>(code[value_end - 1]))) --value_end;
  const auto fields = split(code.substr(value_begin, value_end - value_begin), ',');
  // The spaces after the first comma, for every comma written.
  const std::string sep =
      "," + std::string(fields.size() > 1 ? fields[1].substr(0, fields[1].find_first_not_of(" \t")) : " ");
  std::string out(code.substr(0, value_begin));
  out += trim(fields[0]);
  for (double v : {m.x, m.y, m.w, m.h}) out += sep + design_units(v);
  for (std::size_t i = 5; i < fields.size(); ++i) out += "," + std::string(fields[i]);
  out += code.substr(value_end);
  out += comment;
  return out;
}

void check_move(const GaugeMove& m, const std::string& path) {
  const std::string where = path + ": " + m.key + " in [Window" + two_digits(m.window) + "]: ";
  for (double v : {m.x, m.y, m.w, m.h})
    if (!std::isfinite(v) || std::abs(v) > unit_limit)
      throw PanelError(where + "a place or size that is not a number within 1000000 of 0");
  // What is written must read back: the reader refuses a size of 0.
  if (!(rounded(m.w) > 0) || !(rounded(m.h) > 0)) throw PanelError(where + "W and H must be more than 0");
}

// `text` as the file at `path`, whole or not at all, told as `name`.
void replace(const std::string& path, const std::string& text, mode_t mode, const std::string& name) {
  try {
    replace_file(path, text, mode);
  } catch (const FileError& e) {
    throw PanelError(name + ": " + replaced_all(e.what(), path, name));
  }
}

}  // namespace

std::string rewrite_gauge_lines(std::string_view text, const std::vector<GaugeMove>& moves, const std::string& path) {
  const PanelConfig panel = parse_panel(text, path);
  std::map<int, const GaugeMove*> by_line;
  for (const GaugeMove& m : moves) {
    const GaugeLine* found = nullptr;
    for (const PanelWindow& w : panel.windows)
      if (w.number == m.window)
        for (const GaugeLine& g : w.gauges)
          if (same_ignoring_case(g.key, m.key)) found = &g;
    if (found == nullptr)
      throw PanelError(path + ": no gauge line " + m.key + " in [Window" + two_digits(m.window) + "]");
    check_move(m, path);
    // A key named twice: the first counts, as for lines in the file.
    by_line.emplace(found->line, &m);
  }
  const auto lines = lines_of(text);
  std::string out;
  out.reserve(text.size() + 64 * moves.size());
  std::size_t copied = 0;
  for (const auto& [number, move] : by_line) {
    const Line& l = lines[static_cast<std::size_t>(number - 1)];
    out += text.substr(copied, l.begin - copied);
    out += rewritten(text.substr(l.begin, l.end - l.begin), *move);
    copied = l.end;
  }
  out += text.substr(copied);
  return out;
}

void save_gauge_lines(const std::string& path, const std::vector<GaugeMove>& moves, const std::string& shown_as) {
  const std::string file = panel_file(path);
  const std::string name = shown_as.empty() ? file : shown_as;
  const PathStatus st = path_status(file);
  switch (st.kind) {
    case PathStatus::Kind::unreadable:
      throw PanelError(name + ": cannot read it (" + std::strerror(st.error) + ")");
    // Written through, a link could change a file anywhere; kept a link, the
    // panel would not read what was saved.
    case PathStatus::Kind::link:
      throw PanelError(name + ": a symbolic link: the layout is saved only into a panel.cfg that is a file itself");
    case PathStatus::Kind::not_a_file: throw PanelError(name + ": not a file");
    // Its owner made it read-only: replacing it would undo that.
    case PathStatus::Kind::read_only: throw PanelError(name + ": read-only: make it writable to save the layout");
    case PathStatus::Kind::writable_file: break;
  }
  const std::string before = read_bounded(file);
  const std::string after = rewrite_gauge_lines(before, moves, name);
  const mode_t mode = st.mode;
  // The backup is as private as the file.
  replace(file + ".bak", before, mode, name + ".bak");
  replace(file, after, mode, name);
}

}  // namespace panel_host
