// Device-independent bitmaps (BITMAP resources: a .bmp file without its
// 14-byte file header), read from untrusted bytes: the one header reader
// that both `resources` and the renderer use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bytes.h"

namespace panel_host {

struct DibHeader {
  uint32_t size = 0;  // 12: a core header; 40 and up: an info header
  int64_t width = 0;
  int64_t height = 0;  // negative when the top row comes first
  uint32_t planes = 0, bits = 0, compression = 0, image_size = 0, colours_used = 0;
  uint32_t palette_entry = 4;  // bytes a colour; a core header's are 3
  uint32_t masks = 0;          // colour mask bytes a plain info header keeps after itself

  bool top_down() const { return height < 0; }
  uint64_t rows() const { return static_cast<uint64_t>(top_down() ? -height : height); }
  bool drawn_depth() const { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }
  // Palette entries: as many as the header says, or, when it says 0, all
  // that an indexed depth can reach.
  uint64_t colours() const { return colours_used == 0 && bits <= 8 ? uint64_t{1} << bits : colours_used; }
  uint64_t stride() const { return (static_cast<uint64_t>(width) * bits + 31) / 32 * 4; }
  uint64_t palette_offset() const { return uint64_t{size} + masks; }
  uint64_t pixel_offset() const { return palette_offset() + colours() * palette_entry; }
};

// The header's fields. Throws FormatError when the bytes are too few for
// any bitmap, the header size is unknown or the header runs past them;
// whether the rest makes sense is the caller's to judge.
DibHeader read_dib_header(std::span<const uint8_t> dib);

struct BitmapInfo {
  int width = 0;
  int height = 0;  // rows, whether stored bottom-up or top-down
  int bits = 0;    // bits per pixel
};

// The size and depth of a bitmap, or nothing when the header is unreadable
// or its pixels don't fit.
std::optional<BitmapInfo> bitmap_info(std::span<const uint8_t> dib);

// A whole .bmp file for a BITMAP resource: the 14-byte file header, then
// the resource bytes. Throws FormatError when bitmap_info rejects them.
std::vector<uint8_t> bmp_file_bytes(std::span<const uint8_t> dib);

}  // namespace panel_host
