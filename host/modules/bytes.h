// Reading untrusted bytes: little-endian fields, ranges that cannot wrap,
// UTF-16 text. Every module file reader builds on these; what it finds
// malformed is a FormatError.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace panel_host {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace untrusted {

using Bytes = std::span<const uint8_t>;

[[noreturn]] inline void fail(const std::string& message) { throw FormatError(message); }

// "0x" and lower-case hexadecimal digits, for offsets in messages.
std::string hex(uint64_t value);

// Whether [offset, offset + length) lies inside `size` bytes; written so
// that no sum can wrap.
inline bool fits(uint64_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

inline uint64_t align4(uint64_t offset) { return (offset + 3) & ~uint64_t{3}; }

// Unchecked little-endian loads: callers check the range first.
inline uint16_t le16(Bytes b, uint64_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
inline uint32_t le32(Bytes b, uint64_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// Checked loads: FormatError(`what`) when the field is not all there.
inline uint16_t get16(Bytes b, uint64_t at, const std::string& what) {
  if (!fits(b.size(), at, 2)) fail(what);
  return le16(b, at);
}
inline uint32_t get32(Bytes b, uint64_t at, const std::string& what) {
  if (!fits(b.size(), at, 4)) fail(what);
  return le32(b, at);
}

// `count` UTF-16 units at `at` (already range-checked) as UTF-8; a lone
// surrogate becomes U+FFFD rather than an error, since names and strings
// are only shown.
std::string utf8_of_utf16(Bytes b, uint64_t at, uint64_t count);

// A NUL-terminated UTF-16 string starting at `at` and ending before
// `limit`. Returns the text; `after` is set past the NUL.
std::optional<std::string> utf16z(Bytes b, uint64_t at, uint64_t limit, uint64_t& after);

}  // namespace untrusted

}  // namespace panel_host
