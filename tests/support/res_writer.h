// A compiled resource (.res) file, written by panel-host's own writer, for
// test modules that carry bitmaps made on the spot.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "little_endian.h"
#include "res_file.h"

namespace res_writer {

// A .res file of bitmaps, each an id and its DIB, US English.
inline std::vector<uint8_t> bitmaps(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& dibs) {
  panel_host::ResourceSet set;
  for (const auto& [id, dib] : dibs)
    set.items.push_back({.type = panel_host::rt_bitmap, .id = id, .language = 1033, .data = dib});
  const std::string bytes = panel_host::res_file_bytes(set);
  return {bytes.begin(), bytes.end()};
}

// An 8-bit bitmap header for w x h with a two-colour palette: black, then
// `colour` (0xRRGGBB).
inline std::vector<uint8_t> bitmap_header(int32_t w, int32_t h, uint32_t colour) {
  using panel_host::put16;
  using panel_host::put32;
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
