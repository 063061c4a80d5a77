// Writers of a compiled resource (.res) file, for test modules that carry
// bitmaps made on the spot.
#pragma once

#include <cstdint>
#include <vector>

namespace res_writer {

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// One entry: numeric type and name, US English.
inline void entry(std::vector<uint8_t>& res, uint16_t type, uint16_t id, const std::vector<uint8_t>& data) {
  put32(res, static_cast<uint32_t>(data.size()));
  put32(res, 32);
  put16(res, 0xFFFF);
  put16(res, type);
  put16(res, 0xFFFF);
  put16(res, id);
  put32(res, 0);       // data version
  put16(res, 0x1030);  // memory flags
  put16(res, 1033);
  put32(res, 0);
  put32(res, 0);
  res.insert(res.end(), data.begin(), data.end());
  while (res.size() % 4) res.push_back(0);
}

// An 8-bit bitmap header for w x h with a two-colour palette: black, then
// `colour` (0xRRGGBB).
inline std::vector<uint8_t> bitmap_header(int32_t w, int32_t h, uint32_t colour) {
  std::vector<uint8_t> b;
  put32(b, 40);
  put32(b, static_cast<uint32_t>(w));
  put32(b, static_cast<uint32_t>(h));
  put16(b, 1);
  put16(b, 8);
  for (int i = 0; i < 4; ++i) put32(b, 0);
  put32(b, 2);  // colours used
  put32(b, 0);
  put32(b, 0x000000);
  put32(b, colour);
  return b;
}

}  // namespace res_writer
