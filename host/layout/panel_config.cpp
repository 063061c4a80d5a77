/*
 * Reads a panel configuration in INI form, [sections] and key=value lines, into a PanelConfig of
 * windows with their gauge lines, sizes, colours and kept keys. Reader goes line by line: read()
 * cuts and trims each line, take() tells a section header from an entry, and section() sets the
 * kind of section that entry() and window_entry() then act on. Most faults are not fatal: each
 * becomes "file:line: why" in problems and the line or section is skipped; only a text with no
 * window section throws. Titles are attached and windows ordered once every line is read.
 */
#include "panel_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include "panel_text.h"
#include "text.h"

namespace panel_host {

namespace fs = std::filesystem;
using namespace panel_text;

namespace {

// Past these a line is no panel's: what the page is told of a panel
// stays a small part of what one message may carry.
constexpr std::size_t line_limit = 4096;
constexpr std::size_t name_limit = 256;  // a module's, a gauge's, a window's title
constexpr std::size_t key_limit = 64;    // gauge00: as long as a saved layout may name
// Counted over the whole panel, and only for gauge lines that are kept.
constexpr std::size_t gauge_line_limit = 1024;
// Distinct window numbers; a section bringing a new number past this is skipped whole.
constexpr std::size_t window_limit = 256;
// UTF-8 byte order mark, removed only from the first line.
constexpr std::string_view bom = "\xEF\xBB\xBF";


// "07" after a prefix such as "window": its value, when it is all digits.
std::optional<int> numbered(std::string_view lower_name, std::string_view prefix, bool* too_large = nullptr) {
  // The prefix must match exactly, so callers pass lower-case names: ("window07", "window") gives
  // 7, while "window" alone or "window7a" gives nullopt.
  if (!lower_name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = lower_name.substr(prefix.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // With only digits left, only int overflow can fail here, as for "window99999999999"; too_large
  // lets the caller tell that from a name that is no number.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    if (too_large != nullptr) *too_large = true;
    return std::nullopt;
  }
  return v;
}

std::string file_name(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  // A path with no file name part, such as one ending in a separator, is used whole.
  return name.empty() ? path : name;
}

enum class SectionKind { none, titles, window, skipped, other };

constexpr const char* key_value_expected = "neither key=value nor a [section]";

class Reader {
 public:
  explicit Reader(const std::string& path) : name_(file_name(path)) {
    panel_.path = path;
    const fs::path folder = fs::path(path).parent_path();
    // A bare file name gives the folder ".".
    panel_.folder = folder.empty() ? "." : folder.string();
  }

  PanelConfig read(std::string_view text) {
    const auto lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view raw = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
      if (i == 0 && raw.starts_with(bom)) raw.remove_prefix(bom.size());
      line_ = static_cast<int>(i + 1);
      // An overlong line is reported and not read; line_limit / 1024 gives the 4 of "4 KiB".
      if (raw.size() > line_limit) {
        problem("a line longer than " + std::to_string(line_limit / 1024) + " KiB");
        // Whatever section it opened, its lines belong to none we know.
        if (trim(raw).starts_with('[')) kind_ = SectionKind::skipped;
        continue;
      }
      // Text from comment_start on is dropped and the rest trimmed before take sees it.
      take(trim(raw.substr(0, comment_start(raw))));
    }
    // Only this fault throws; every other one was already collected in problems.
    if (panel_.windows.empty()) throw PanelError(panel_.path + ": not a panel: no [WindowNN] section");
    for (PanelWindow& w : panel_.windows) {
      const auto t = titles_.find(w.number);
      // A window with no title from [Window Titles] gets "Window " followed by its number through
      // two_digits.
      w.title = t != titles_.end() ? t->second : "Window " + two_digits(w.number);
    }
    order_windows();
    return std::move(panel_);
  }

 private:
  // name_ is the file name alone, not the whole path.
  void problem(const std::string& why) { panel_.problems.push_back(name_ + ":" + std::to_string(line_) + ": " + why); }

  void take(std::string_view content) {
    if (content.empty()) return;
    if (content.front() == '[') {
      if (content.back() != ']') {
        problem(key_value_expected);
        // What follows belongs to no section we could name.
        kind_ = SectionKind::skipped;
        return;
      }
      section(trim(content.substr(1, content.size() - 2)));
      return;
    }
    const auto eq = content.find('=');
    // A line with no '=' gets an empty key and is reported, so eq + 1 is reached only when '=' was
    // found.
    const std::string_view key = eq == std::string_view::npos ? std::string_view() : trim(content.substr(0, eq));
    if (key.empty()) {
      problem(key_value_expected);
      return;
    }
    entry(key, trim(content.substr(eq + 1)));
  }

  void section(std::string_view name) {
    // Section names match case-insensitively; each section starts with no keys seen and as no
    // virtual cockpit.
    const std::string l = ascii_lower(name);
    keys_.clear();
    vcockpit_ = false;
    bool too_large = false;
    if (l == "window titles") {
      kind_ = SectionKind::titles;
    } else if (const auto n = numbered(l, "window", &too_large)) {
      // Only new numbers are refused at the limit; a repeat of a seen number goes on to the
      // duplicate check.
      if (panel_.windows.size() >= window_limit && !seen_windows_.contains(*n)) {
        problem("[" + std::string(name) + "]: more than " + std::to_string(window_limit) +
                " windows; the section is skipped");
        kind_ = SectionKind::skipped;
        return;
      }
      if (!seen_windows_.insert(*n).second) {
        // As Windows' own profile reader does: the first section of a name counts.
        problem("[" + std::string(name) + "] again: the first one is used, this one is skipped");
        kind_ = SectionKind::skipped;
        return;
      }
      kind_ = SectionKind::window;
      panel_.windows.emplace_back();
      panel_.windows.back().number = *n;
    } else if (too_large) {
      problem("[" + std::string(name) + "]: the window number is too large; the section is skipped");
      kind_ = SectionKind::skipped;
    } else if (numbered(l, "vcockpit")) {
      // Kept by the name as written; its keys are read as those of an other section.
      panel_.virtual_cockpits.emplace_back(name);
      kind_ = SectionKind::other;
      vcockpit_ = true;
    } else {
      // Any other section's keys are ignored, except that a gauge key is reported.
      kind_ = SectionKind::other;
    }
  }

  void entry(std::string_view key, std::string_view value) {
    const std::string k = ascii_lower(key);
    // Whether the key is gaugeNN in lower case, worked out once for every kind of section.
    const bool gauge = numbered(k, "gauge").has_value();
    switch (kind_) {
      case SectionKind::titles:
        if (const auto n = numbered(k, "window")) {
          if (value.size() > name_limit)
            problem(std::string(key) + ": a title longer than " + std::to_string(name_limit) + " characters");
          else
            titles_.emplace(*n, std::string(value));
        }
        if (gauge) problem(std::string(key) + " is outside a [WindowNN] section");
        return;
      case SectionKind::window: window_entry(key, k, value, gauge); return;
      case SectionKind::skipped: return;
      case SectionKind::none:
      case SectionKind::other:
        // A virtual cockpit places gauges on its textures; it is listed, not laid out.
        if (gauge && !vcockpit_) problem(std::string(key) + " is outside a [WindowNN] section");
        return;
    }
  }

  void window_entry(std::string_view key, const std::string& k, std::string_view value, bool gauge) {
    // A window section always pushed its window first, so back() is the one being read.
    PanelWindow& w = panel_.windows.back();
    // The first of a key counts, as for sections.
    if (!keys_.insert(k).second) {
      if (gauge) problem(std::string(key) + " again in this window: the first one is used");
      return;
    }
    if (gauge) {
      if (key.size() > key_limit) {
        // Erasing the key on failure lets a later good line of that key count.
        keys_.erase(k);
        return problem("a gauge key longer than " + std::to_string(key_limit) + " characters");
      }
      gauge_line(w, key, value);
    } else if (k == "size_mm") {
      const auto f = split(value, ',');
      const auto width = f.size() == 2 ? number(f[0]) : std::nullopt;
      const auto height = f.size() == 2 ? number(f[1]) : std::nullopt;
      // Written as !(x > 0) so that a NaN, for which every comparison is false, fails too; "210,
      // 297" passes.
      if (!width || !height || !(*width > 0) || !(*height > 0) || *width > unit_limit || *height > unit_limit) {
        problem("size_mm must be W,H: two numbers more than 0 and at most 1000000");
        keys_.erase(k);
        return;
      }
      w.size_mm = std::pair(*width, *height);
    } else if (k == "background_color") {
      const auto f = split(value, ',');
      std::array<uint8_t, 3> rgb{};
      bool good = f.size() == 3;
      for (std::size_t i = 0; good && i < 3; ++i) {
        const auto v = number(f[i]);
        // Whole numbers only: "255, 128, 0" passes, "255, 127.5, 0" fails.
        good = v && *v >= 0 && *v <= 255 && *v == std::floor(*v);
        if (good) rgb[i] = static_cast<uint8_t>(*v);
      }
      if (!good) {
        problem("background_color must be R,G,B: three whole numbers from 0 to 255");
        keys_.erase(k);
        return;
      }
      w.background = rgb;
    } else if (k == "file") {
      w.file = value;
    } else if (k == "visible" || k == "ident" || k == "position" || k == "window_pos" || k == "window_size") {
      // Kept as raw text under the lower-case key; any other key is ignored.
      w.kept.emplace(k, std::string(value));
    }
  }

  void gauge_line(PanelWindow& w, std::string_view key, std::string_view value) {
    const auto fields = split(value, ',');
    const std::string_view name = trim(fields[0]);
    // Split at the first '!': "gauge00=Cessna!Airspeed, 10, 20, 100" gives module "Cessna", gauge
    // "Airspeed", X 10, Y 20, W 100 and no H.
    const auto bang = name.find('!');
    const auto fail = [&](const std::string& why) {
      problem(std::string(key) + ": " + why);
      // A line skipped leaves its key free for a later line of that name.
      keys_.erase(ascii_lower(key));
    };
    if (bang == std::string_view::npos)
      return fail("expected MODULE!GAUGE, X, Y[, W[, H]]: no '!' in '" + std::string(name) + "'");
    GaugeLine g;
    g.key = key;
    g.line = line_;
    g.module = trim(name.substr(0, bang));
    g.gauge = trim(name.substr(bang + 1));
    if (g.module.empty() || g.gauge.empty())
      return fail("expected MODULE!GAUGE: a name is empty in '" + std::string(name) + "'");
    if (g.module.size() > name_limit || g.gauge.size() > name_limit)
      return fail("a module or gauge name longer than " + std::to_string(name_limit) + " characters");
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::any_of(g.module.begin(), g.module.end(), control) || std::any_of(g.gauge.begin(), g.gauge.end(), control))
      return fail("a module or gauge name with a control character");
    // Checked after the name checks and counting kept lines only, so the limit refuses the first
    // good line past 1024.
    if (gauge_lines_ >= gauge_line_limit)
      return fail("more than " + std::to_string(gauge_line_limit) + " gauge lines in the panel");
    const auto x = fields.size() > 1 ? number(fields[1]) : std::nullopt;
    const auto y = fields.size() > 2 ? number(fields[2]) : std::nullopt;
    if (!x || !y) return fail("X and Y must be numbers");
    if (std::abs(*x) > unit_limit || std::abs(*y) > unit_limit) return fail("X and Y must be within 1000000 of 0");
    g.x = *x;
    g.y = *y;
    const auto size = [&](std::size_t i, const char* what, std::optional<double>& out) {
      // A missing W or H stays empty; one that is present must be valid or the whole line is
      // skipped.
      if (fields.size() <= i) return true;
      out = number(fields[i]);
      if (out && *out > 0 && *out <= unit_limit) return true;
      fail(std::string(what) + " must be a number more than 0 and at most 1000000, not '" +
           std::string(trim(fields[i])) + "'");
      return false;
    };
    if (!size(3, "W", g.w) || !size(4, "H", g.h)) return;
    w.gauges.push_back(std::move(g));
    ++gauge_lines_;
  }

  // By window_pos (its first number, then its second), windows without
  // one after those with, then by number.
  void order_windows() {
    // A window without window_pos, or whose first number does not parse, sorts as (infinity,
    // infinity) after all others; a missing second number counts as 0, so "window_pos=0.5" gives
    // (0.5, 0).
    const auto position = [](const PanelWindow& w) {
      constexpr double last = std::numeric_limits<double>::infinity();
      std::pair<double, double> p{last, last};
      const auto it = w.kept.find("window_pos");
      if (it == w.kept.end()) return p;
      const auto f = split(it->second, ',');
      const auto a = number(f[0]);
      const auto b = f.size() > 1 ? number(f[1]) : std::optional<double>(0);
      if (a && b) p = {*a, *b};
      return p;
    };
    // Window numbers are distinct, so ties on position are settled by number and the order is
    // total.
    std::stable_sort(panel_.windows.begin(), panel_.windows.end(), [&](const PanelWindow& a, const PanelWindow& b) {
      return std::pair(position(a), a.number) < std::pair(position(b), b.number);
    });
  }

  PanelConfig panel_;
  std::string name_;
  int line_ = 0;
  // Starts as none, so entries before any section are treated as those of an unknown one.
  SectionKind kind_ = SectionKind::none;
  bool vcockpit_ = false;
  // Numbers of window sections taken so far, so a repeat can be spotted and the limit applied to
  // new ones only.
  std::set<int> seen_windows_;
  std::size_t gauge_lines_ = 0;
  std::set<std::string> keys_;  // of the current window section, in lower case
  // From [Window Titles], by window number, applied only after every line is read.
  std::map<int, std::string> titles_;
};

}  // namespace

PanelConfig parse_panel(std::string_view text, const std::string& path) { return Reader(path).read(text); }

PanelConfig read_panel(const std::string& file_or_folder) {
  const std::string path = panel_file(file_or_folder);
  return parse_panel(read_bounded(path), path);
}

}  // namespace panel_host
