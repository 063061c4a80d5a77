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

}  // namespace
