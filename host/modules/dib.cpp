#include "dib.h"

#include "little_endian.h"

namespace panel_host {

using namespace untrusted;

namespace {

struct DibLayout {
  BitmapInfo info;
  uint64_t pixel_offset = 0;  // from the start of the DIB
};

std::optional<DibLayout> dib_layout(Bytes dib) {
  DibHeader h;
  try {
    h = read_dib_header(dib);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (h.planes != 1 || !h.drawn_depth()) return std::nullopt;
  const uint64_t rows = h.rows();
  if (h.width <= 0 || rows == 0 || rows > 0x7FFFFFFF) return std::nullopt;
  if (h.bits <= 8 && h.colours_used > (uint64_t{1} << h.bits)) return std::nullopt;
  if (h.colours() > dib.size()) return std::nullopt;

  uint64_t pixel_bytes = 0;
  const uint32_t c = h.compression;
  if (c == 0 || ((c == 3 || c == 6) && (h.bits == 16 || h.bits == 32))) {
    if (rows > dib.size() / h.stride()) return std::nullopt;
    pixel_bytes = h.stride() * rows;
  } else if ((c == 1 && h.bits == 8) || (c == 2 && h.bits == 4)) {
    // Run-length data has no fixed size; the header must give it.
    if (h.top_down() || h.image_size == 0) return std::nullopt;
    pixel_bytes = h.image_size;
  } else {
    return std::nullopt;
  }
  if (!fits(dib.size(), h.pixel_offset(), pixel_bytes)) return std::nullopt;

  return DibLayout{BitmapInfo{static_cast<int>(h.width), static_cast<int>(rows), static_cast<int>(h.bits)},
                   h.pixel_offset()};
}

}  // namespace

DibHeader read_dib_header(Bytes dib) {
  // No bitmap, even of one pixel, is shorter.
  if (dib.size() < 16) fail(std::to_string(dib.size()) + " bytes");
  DibHeader h;
  h.size = le32(dib, 0);
  if (h.size == 12) {  // BITMAPCOREHEADER
    h.width = le16(dib, 4);
    h.height = le16(dib, 6);
    h.planes = le16(dib, 8);
    h.bits = le16(dib, 10);
    h.palette_entry = 3;
  } else if (h.size == 40 || h.size == 52 || h.size == 56 || h.size == 108 || h.size == 124) {
    if (dib.size() < h.size) fail("its header runs past its bytes");
    h.width = static_cast<int32_t>(le32(dib, 4));
    h.height = static_cast<int32_t>(le32(dib, 8));
    h.planes = le16(dib, 12);
    h.bits = le16(dib, 14);
    h.compression = le32(dib, 16);
    h.image_size = le32(dib, 20);
    h.colours_used = le32(dib, 32);
    if (h.size == 40 && h.compression == 3) h.masks = 12;
    if (h.size == 40 && h.compression == 6) h.masks = 16;
  } else {
    fail("unknown header size " + std::to_string(h.size));
  }
  return h;
}

std::optional<BitmapInfo> bitmap_info(Bytes dib) {
  if (auto layout = dib_layout(dib)) return layout->info;
  return std::nullopt;
}

std::vector<uint8_t> bmp_file_bytes(Bytes dib) {
  const auto layout = dib_layout(dib);
  if (!layout) fail("not a bitmap: the header is unreadable or the pixels don't fit");
  constexpr uint64_t file_header = 14;
  if (dib.size() > 0xFFFFFFFFu - file_header) fail("bitmap too large for a .bmp file");
  const auto total = static_cast<uint32_t>(file_header + dib.size());
  const auto pixels = static_cast<uint32_t>(file_header + layout->pixel_offset);
  std::vector<uint8_t> out{'B', 'M'};
  for (uint32_t word : {total, 0u, pixels}) put32(out, word);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace panel_host
