// Display frames built by hand, as serve lays them out (display_wire.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display_wire.h"

namespace display_test {

struct TestPart {
  uint32_t x, y, w, h;
  std::string png;
};

// Little-endian: 0x01020304 appends the bytes 04 03 02 01.
inline void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The header is 20 bytes: the kind, three zero bytes, then width, height, cycle and part count, so
// the count sits at offset 16. Each part follows as five 32-bit words, the last being its PNG's
// length, and then the PNG bytes.
inline std::string frame(uint32_t width, uint32_t height, uint32_t cycle, const std::vector<TestPart>& parts,
                         uint8_t kind = panel_host::encoded_frame) {
  std::string out(1, static_cast<char>(kind));
  out.append(3, '\0');
  put32(out, width);
  put32(out, height);
  put32(out, cycle);
  put32(out, static_cast<uint32_t>(parts.size()));
  for (const TestPart& p : parts) {
    for (uint32_t v : {p.x, p.y, p.w, p.h, static_cast<uint32_t>(p.png.size())}) put32(out, v);
    out += p.png;
  }
  return out;
}

}  // namespace display_test
