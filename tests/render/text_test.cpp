// The small text helpers every command's output goes through.
#include <gtest/gtest.h>

#include <string>

#include "text.h"

namespace {

struct Utf8Case {
  uint32_t code_point;
  std::string bytes;
};

// Each length's last and first code point: an off-by-one in a bound
// writes a short or overlong sequence.
TEST(Text, CodePointsAsUtf8) {
  const Utf8Case cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Utf8Case& c : cases) {
    std::string out = "x";
    panel_host::append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.code_point;
  }
}

struct PrefixCase {
  const char* what;
  std::string message, path, expected;
};

TEST(Text, MessageWithoutTheFileItNames) {
  const PrefixCase cases[] = {
      {"named first", "a/EICAS.gau: not a PE file", "a/EICAS.gau", "not a PE file"},
      {"another file", "b/EICAS.gau: not a PE file", "a/EICAS.gau", "b/EICAS.gau: not a PE file"},
      {"a longer name", "a/EICAS.gau.old: not a PE file", "a/EICAS.gau", "a/EICAS.gau.old: not a PE file"},
      {"named later", "cannot read a/EICAS.gau: no such file", "a/EICAS.gau", "cannot read a/EICAS.gau: no such file"},
      {"no space after the colon", "a/EICAS.gau:1: bad", "a/EICAS.gau", "a/EICAS.gau:1: bad"},
      {"only once", "x.gau: x.gau: twice", "x.gau", "x.gau: twice"},
      {"nothing after", "x.gau: ", "x.gau", ""},
  };
  for (const PrefixCase& c : cases) EXPECT_EQ(panel_host::without_file_prefix(c.message, c.path), c.expected) << c.what;
}

struct DecodeCase {
  const char* what;
  std::string bytes;
  uint32_t code_point;
  std::size_t length;  // 0: not UTF-8
};

// Only the shortest form of a code point passes: an overlong one hides a
// byte ('/', NUL) from whoever checked the bytes.
TEST(Text, DecodesUtf8StrictlyOneSequenceAtATime) {
  const DecodeCase cases[] = {
      {"ASCII", "A", 0x41, 1},
      {"two bytes", "\xC3\xA9", 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"overlong '/'", "\xC0\xAF", 0, 0},
      {"overlong NUL in three bytes", "\xE0\x80\x80", 0, 0},
      {"a surrogate", "\xED\xA0\x80", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"cut short at the end", "\xE2\x82", 0, 0},
      {"a continuation byte first", "\x80", 0, 0},
      {"a lead byte followed by ASCII", "\xC3(", 0, 0},
  };
  for (const DecodeCase& c : cases) {
    const panel_host::Utf8Char d = panel_host::decode_utf8(c.bytes, 0);
    EXPECT_EQ(d.length, c.length) << c.what;
    if (c.length != 0) EXPECT_EQ(d.code_point, c.code_point) << c.what;
  }
  // Read where it starts, not from the front of the text.
  EXPECT_EQ(panel_host::decode_utf8("ab\xC3\xA9", 2).code_point, 0xE9u);
}

TEST(Text, ComparesAndReplaces) {
  EXPECT_TRUE(panel_host::same_ignoring_case("Gauge00", "GAUGE00"));
  EXPECT_FALSE(panel_host::same_ignoring_case("gauge0", "gauge00"));
  // Only ASCII letters fold: UTF-8 bytes compare as they are.
  EXPECT_FALSE(panel_host::same_ignoring_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(panel_host::same_ignoring_case("[", "{"));
  // The replacement holds what it replaces: each is replaced once.
  EXPECT_EQ(panel_host::replaced_all("cannot write /a/p.tmp: /a/p", "/a/p", "p/a/p"), "cannot write p/a/p.tmp: p/a/p");
  EXPECT_EQ(panel_host::replaced_all("text", "", "x"), "text");
}

}  // namespace
