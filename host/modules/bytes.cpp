#include "bytes.h"

#include <algorithm>
#include <cstdio>

#include "text.h"

namespace panel_host::untrusted {

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string utf8_of_utf16(Bytes b, uint64_t at, uint64_t count) {
  std::string out;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t unit = le16(b, at + 2 * i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
      const uint32_t low = le16(b, at + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
    append_utf8(out, unit);
  }
  return out;
}

std::optional<std::string> utf16z(Bytes b, uint64_t at, uint64_t limit, uint64_t& after) {
  limit = std::min<uint64_t>(limit, b.size());
  uint64_t end = at;
  while (true) {
    if (!fits(limit, end, 2)) return std::nullopt;
    if (le16(b, end) == 0) break;
    end += 2;
  }
  after = end + 2;
  return utf8_of_utf16(b, at, (end - at) / 2);
}

}  // namespace panel_host::untrusted
