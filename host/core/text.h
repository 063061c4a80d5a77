// Small conversions the command line and its outputs share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace panel_host {

// ASCII letters in lower case, every other byte as it is: names matched
// in any letter case, as Windows matches files and keys.
std::string ascii_lower(std::string_view text);

// Code page 1252 bytes to UTF-8.
std::string cp1252_to_utf8(const std::string& text);

// One Unicode code point, up to U+10FFFF, as UTF-8.
void append_utf8(std::string& out, uint32_t code_point);

// Whether the two are the same but for the case of ASCII letters.
bool same_ignoring_case(std::string_view a, std::string_view b);

// One UTF-8 sequence decoded: its code point and its length in bytes, or
// a length of 0 where the bytes at `at` are not UTF-8 (cut short, overlong,
// a surrogate, past U+10FFFF).
struct Utf8Char {
  uint32_t code_point = 0;
  std::size_t length = 0;
};
Utf8Char decode_utf8(std::string_view text, std::size_t at);

// A resource's id (a bitmap's) as every output prints it: "0x" and at
// least four upper-case digits.
std::string resource_id_text(uint32_t id);

// A variable's token as messages and scenario files write it: 0x3D.
std::string token_text(uint32_t token);

// A window's number as panel.cfg writes it: at least two digits (05, 12).
std::string two_digits(int n);

// Design units as panel.cfg writes them: 12, 12.5, at most three
// decimals, never "-0".
std::string design_units(double v);

// A size as messages give it: "16 MiB" where it is whole mebibytes, else
// "1000 bytes".
std::string size_text(std::size_t bytes);

// `text` with every `from` in it made `to`.
std::string replaced_all(std::string text, std::string_view from, std::string_view to);

// The message without a leading "PATH: ", for where the file is already
// named beside it.
std::string without_file_prefix(const std::string& message, const std::string& path);

// Edits that turn one word into the other (insert, delete, replace): how
// near a mistyped name is to a known one.
std::size_t edit_distance(std::string_view a, std::string_view b);

// How escaped() writes the bytes it escapes.
struct Escaping {
  bool past_ascii = false;                // bytes 0x80 and up as \xHH too
  bool letters = false;                   // \n, \t and \r by their letters
  bool upper_hex = false;                 // \x1B rather than \x1b
  std::size_t limit = std::string::npos;  // once this many characters are out, "..." ends it
};
// Text from a file or the network made safe for a terminal or a log:
// control bytes and DEL (and what `how` adds) as backslash escapes.
std::string escaped(std::string_view text, const Escaping& how = {});

// "TOKEN=VALUE": TOKEN hexadecimal (0x3D) or decimal, VALUE any double
// including nan, inf and -inf. Empty on a malformed assignment.
std::optional<std::pair<uint32_t, double>> parse_assignment(const std::string& text);
std::optional<uint32_t> parse_token(const std::string& text);
std::optional<double> parse_double(const std::string& text);

}  // namespace panel_host
