// What reading and rewriting a panel.cfg share: its lines, comments,
// fields and numbers, and finding and reading the file within a limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panel_host::panel_text {

// Design units beyond this are no panel; keeping them out keeps every
// pixel computation later well inside an int.
constexpr double unit_limit = 1e6;

std::string_view trim(std::string_view s);
// Where a comment starts (// or ;), or the line's length.
std::size_t comment_start(std::string_view s);
std::vector<std::string_view> split(std::string_view s, char by);
// A number as panel.cfg files write them: 12, -3.5, +4; not hexadecimal,
// not inf or nan, whatever the locale.
std::optional<double> number(std::string_view s);

// One line of the text: [begin, end) without its ending, next where the
// following line starts. Lines end at \n; a \r before it is the ending's.
struct Line {
  std::size_t begin = 0, end = 0, next = 0;
};

std::vector<Line> lines_of(std::string_view text);

// The panel.cfg a path names: the file itself, or the one in a folder.
// Throws PanelError.
std::string panel_file(const std::string& file_or_folder);
// The file's text, refused past a size no panel.cfg has. Throws PanelError.
std::string read_bounded(const std::string& path);

}  // namespace panel_host::panel_text
