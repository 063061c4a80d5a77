/*
 * Small text and file helpers for panel.cfg: trimming, finding comments, splitting on commas,
 * reading strict decimal numbers, and splitting text into lines with byte offsets. panel_file
 * finds the panel.cfg inside a folder, in any letter case, and read_bounded reads it under a size
 * limit. Each failure to find or read the file is raised as a PanelError.
 */
#include "panel_text.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "files.h"
#include "panel_config.h"
#include "text.h"

namespace panel_host::panel_text {

namespace fs = std::filesystem;

namespace {

// Far larger than any panel.cfg a simmer writes; refusing more keeps a
// wrong file (a disk image, /dev/zero) from filling memory.
constexpr std::size_t file_limit = 4u << 20;
}  // namespace

std::string_view trim(std::string_view s) {
  // '\n' is not trimmed, since lines from lines_of never hold one.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t comment_start(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The first ';' or "//" wins even inside a value, while a single '/' is kept: "a/b ;c" gives
    // 4.
    if (s[i] == ';') return i;
    if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') return i;
  }
  return s.size();
}

// Empty pieces are kept: "a,,b" gives three pieces, and "" gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char by) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(by);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::optional<double> number(std::string_view s) {
  s = trim(s);
  // from_chars refuses a leading '+', so one is dropped here. The fixed format refuses exponents
  // such as "1e3", and isfinite refuses "inf" and "nan".
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto nl = text.find('\n', at);
    Line l;
    l.begin = at;
    l.next = nl == std::string_view::npos ? text.size() : nl + 1;
    l.end = nl == std::string_view::npos ? text.size() : nl;
    // For CRLF text, `end` stops before the '\r' and `next` moves past the '\n'. Empty text gives
    // no lines, and a final newline adds no empty line.
    if (l.end > l.begin && text[l.end - 1] == '\r') --l.end;
    lines.push_back(l);
    at = l.next;
  }
  return lines;
}

std::string panel_file(const std::string& file_or_folder) {
  std::error_code ec;
  const fs::file_status st = fs::status(file_or_folder, ec);
  // A status error leaves the status as not found, so it reads as "no such file".
  if (!fs::exists(st)) throw PanelError(file_or_folder + ": no such file or folder");
  if (!fs::is_directory(st)) return file_or_folder;
  // The first entry in listing order whose lowered name is panel.cfg and is a regular file is
  // taken.
  for (const auto& e : fs::directory_iterator(file_or_folder, ec)) {
    if (ascii_lower(e.path().filename().string()) == "panel.cfg" && e.is_regular_file(ec))
      return (fs::path(file_or_folder) / e.path().filename()).string();
  }
  throw PanelError(file_or_folder + ": no panel.cfg in this folder");
}

std::string read_bounded(const std::string& path) {
  try {
    return read_file(path, file_limit, "the panel.cfg");
  } catch (const FileError& e) {
    // Only a file that is too large gets its own message naming the limit; other read errors keep
    // their text.
    if (e.kind() == FileError::Kind::too_large) throw PanelError(path + ": larger than " + size_text(file_limit) + ": not a panel.cfg");
    throw PanelError(e.what());
  }
}

}  // namespace panel_host::panel_text
