#include "version_record.h"

#include <algorithm>

namespace panel_host {

using namespace untrusted;

namespace {

// One node of a version record: wLength, wValueLength, wType, the key, then
// the value and children, each on a 4-byte boundary of the record.
struct VersionBlock {
  uint64_t begin = 0, end = 0;
  uint16_t value_length = 0;
  uint16_t type = 0;
  std::string key;
  uint64_t value = 0;  // where the value starts (at most `end`)
};

VersionBlock version_block(Bytes b, uint64_t at, uint64_t limit, const std::string& what) {
  if (!fits(limit, at, 6)) fail("version record: " + what + " is truncated at offset " + hex(at));
  VersionBlock block;
  block.begin = at;
  const uint16_t length = le16(b, at);
  block.value_length = le16(b, at + 2);
  block.type = le16(b, at + 4);
  if (length < 6 || !fits(limit, at, length))
    fail("version record: " + what + " at offset " + hex(at) + " has length " +
         std::to_string(length) + ", which does not fit its parent");
  block.end = at + length;
  uint64_t after = 0;
  auto key = utf16z(b, at + 6, block.end, after);
  if (!key) fail("version record: " + what + " at offset " + hex(at) + " has an unterminated key");
  block.key = std::move(*key);
  block.value = std::min(align4(after), block.end);
  return block;
}

// Calls `visit` for each child block in [from, end).
template <class Visit>
void version_children(Bytes b, uint64_t from, uint64_t end, const std::string& what, Visit visit) {
  uint64_t at = align4(from);
  // Fewer bytes than a block header are padding before the parent's end.
  while (at < end && end - at >= 6) {
    const VersionBlock child = version_block(b, at, end, what);
    visit(child);
    at = align4(child.end);
  }
}

std::string text_value(Bytes b, const VersionBlock& block) {
  const uint64_t room = block.end - block.value;
  // Writers disagree on whether a text value's length counts characters or
  // bytes; either way it must fit the block, and the text runs to its NUL.
  if (block.value_length > room)
    fail("version record: the value of \"" + block.key + "\" runs past its block");
  uint64_t count = 0;
  while (count < room / 2 && le16(b, block.value + 2 * count) != 0) ++count;
  return utf8_of_utf16(b, block.value, count);
}

}  // namespace

VersionInfo parse_version(Bytes bytes) {
  const VersionBlock root = version_block(bytes, 0, bytes.size(), "the root block");
  if (root.key != "VS_VERSION_INFO") fail("not a version record: its root key is not VS_VERSION_INFO");

  VersionInfo info;
  if (root.value_length != 0) {
    if (root.value_length != 52)
      fail("version record: the fixed part is " + std::to_string(root.value_length) + " bytes, not 52");
    if (!fits(root.end, root.value, 52)) fail("version record: the fixed part runs past the record");
    const uint64_t f = root.value;
    if (le32(bytes, f) != 0xFEEF04BDu) fail("version record: the fixed part has the wrong signature");
    info.has_fixed_part = true;
    info.file_version_ms = le32(bytes, f + 8);
    info.file_version_ls = le32(bytes, f + 12);
    info.product_version_ms = le32(bytes, f + 16);
    info.product_version_ls = le32(bytes, f + 20);
    info.flags_mask = le32(bytes, f + 24);
    info.flags = le32(bytes, f + 28);
    info.os = le32(bytes, f + 32);
    info.file_type = le32(bytes, f + 36);
    info.file_subtype = le32(bytes, f + 40);
  }

  bool have_table = false;
  version_children(bytes, root.value + root.value_length, root.end, "a child of the root", [&](const VersionBlock& child) {
    if (child.key == "StringFileInfo") {
      version_children(bytes, child.value, child.end, "a string table", [&](const VersionBlock& table) {
        std::vector<std::pair<std::string, std::string>> strings;
        version_children(bytes, table.value, table.end, "a string", [&](const VersionBlock& string) {
          strings.emplace_back(string.key, text_value(bytes, string));
        });
        if (!have_table) {
          have_table = true;
          info.string_table = table.key;
          info.strings = std::move(strings);
        }
      });
    } else if (child.key == "VarFileInfo") {
      version_children(bytes, child.value, child.end, "a variable", [&](const VersionBlock& var) {
        if (var.key != "Translation") return;
        if (!fits(var.end, var.value, var.value_length) || var.value_length % 4 != 0)
          fail("version record: the translation value is not whole language and code page pairs");
        for (uint64_t at = var.value; at < var.value + var.value_length; at += 4)
          info.translations.emplace_back(le16(bytes, at), le16(bytes, at + 2));
      });
    }
  });
  return info;
}

}  // namespace panel_host
