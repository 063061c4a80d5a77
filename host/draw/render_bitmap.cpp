/*
 * Decodes an uncompressed DIB from the module's resources into 0x00RRGGBB pixels, top row first,
 * and caches that result and the Cairo surfaces built from it. decode_bitmap checks the header,
 * depth, size and byte length before it reads any pixel, and reports each refusal as a
 * RenderError. BitmapCache::pixels decodes each id once when decoding succeeds, and it also
 * remembers a missing resource as an empty entry. image and window build on pixels and keep one
 * surface per id and kind, and the cache owns the pointers they return.
 */
#include "render_bitmap.h"

#include "text.h"

namespace panel_host {

namespace {

using untrusted::le16;
using untrusted::le32;

[[noreturn]] void fail(const std::string& why) { throw RenderError(why); }

// Cairo's own limit on a surface side.
constexpr int64_t max_side = 32767;

}  // namespace

Pixels decode_bitmap(std::span<const uint8_t> dib) {
  DibHeader h;
  try {
    // A header the reader cannot parse becomes a RenderError, which pixels catches to add the
    // resource id.
    h = read_dib_header(dib);
  } catch (const FormatError& e) {
    fail(std::string("not a bitmap: ") + e.what());
  }
  const int64_t width = h.width;
  const uint32_t bits = h.bits, compression = h.compression;
  if (compression != 0) fail("compressed bitmap (compression " + std::to_string(compression) + "), which is not drawn");
  if (!h.drawn_depth())
    fail(std::to_string(bits) + " bits per pixel, which is not drawn");
  const bool top_down = h.top_down();
  const int64_t rows = static_cast<int64_t>(h.rows());
  if (width <= 0 || rows <= 0) fail("empty bitmap (" + std::to_string(width) + " x " + std::to_string(rows) + ")");
  if (width > max_side || rows > max_side)
    fail("bitmap too large to draw (" + std::to_string(width) + " x " + std::to_string(rows) + ")");

  // A declared palette larger than the pixel indices can reach is refused.
  if (bits <= 8 && h.colours_used > (uint64_t{1} << bits))
    fail("palette of " + std::to_string(h.colours_used) + " colours for " + std::to_string(bits) + " bits per pixel");
  const uint64_t colours = h.colours(), entry = h.palette_entry;
  const uint64_t palette_at = h.palette_offset();
  const uint64_t pixels_at = h.pixel_offset();
  const uint64_t stride = h.stride();
  // pixels_at plus stride times rows must not pass the end of dib, so each row read below stays
  // inside it.
  if (colours > dib.size() || pixels_at + stride * static_cast<uint64_t>(rows) > dib.size())
    fail("bitmap bytes end before its pixels do");

  std::vector<uint32_t> palette;
  if (bits <= 8) {
    palette.resize(uint64_t{1} << bits, 0);  // indices past the palette read black
    for (uint64_t i = 0; i < colours; ++i) {
      const std::size_t at = palette_at + i * entry;
      // Palette entries are stored blue, green, red, and are reassembled here as 0x00RRGGBB.
      palette[i] = (dib[at + 2] << 16) | (dib[at + 1] << 8) | dib[at];
    }
  }

  Pixels out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(rows);
  out.rgb.resize(static_cast<std::size_t>(width * rows));
  for (int64_t y = 0; y < rows; ++y) {
    // A bottom-up bitmap stores its last row first: with 3 rows, output row 0 reads stored row 2.
    const std::size_t row = pixels_at + stride * static_cast<uint64_t>(top_down ? y : rows - 1 - y);
    uint32_t* dst = out.rgb.data() + y * width;
    for (int64_t x = 0; x < width; ++x) {
      uint32_t c = 0;
      switch (bits) {
        // The leftmost pixel is the byte's high bit: x = 9 reads byte 1, shifted right by 6.
        case 1: c = palette[(dib[row + x / 8] >> (7 - x % 8)) & 1]; break;
        // The high nibble holds the even-numbered pixel.
        case 4: c = palette[(dib[row + x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
        case 8: c = palette[dib[row + x]]; break;
        case 16: {
          const uint32_t v = le16(dib, row + 2 * x);
          const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          // Each 5-bit channel widens to 8 bits by repeating its top bits: 31 becomes 248 | 7 =
          // 255, and 16 becomes 128 | 4 = 132.
          c = ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
          break;
        }
        case 24: {
          const std::size_t at = row + 3 * x;
          c = (dib[at + 2] << 16) | (dib[at + 1] << 8) | dib[at];
          break;
        }
        case 32: {
          const std::size_t at = row + 4 * x;
          // The fourth byte of each pixel is not read.
          c = (dib[at + 2] << 16) | (dib[at + 1] << 8) | dib[at];
          break;
        }
      }
      dst[x] = c;
    }
  }
  return out;
}

const Pixels* BitmapCache::pixels(uint32_t id) {
  auto it = decoded_.find(id);
  if (it == decoded_.end()) {
    const Resource* r = resources_.find(rt_bitmap, id);
    std::optional<Pixels> p;
    if (r != nullptr) {
      try {
        p = decode_bitmap(r->data);
      } catch (const RenderError& e) {
        throw RenderError("bitmap " + resource_id_text(id) + ": " + e.what());
      }
    }
    // A missing resource is stored as an empty entry, so it is looked up only once. A failed
    // decode throws before this line and is tried again on the next call. Map nodes do not move,
    // so returned pointers stay valid while the cache lives.
    it = decoded_.emplace(id, std::move(p)).first;
  }
  return it->second ? &*it->second : nullptr;
}

std::optional<BitmapSize> BitmapCache::size(uint32_t id) {
  const Pixels* p = pixels(id);
  if (p == nullptr) return std::nullopt;
  return BitmapSize{p->width, p->height};
}

cairo_surface_t* BitmapCache::image(uint32_t id, bool black_transparent) {
  // The opaque and keyed surfaces of one bitmap are cached separately.
  const auto key = std::pair{id, black_transparent ? SurfaceKind::keyed : SurfaceKind::opaque};
  if (auto it = surfaces_.find(key); it != surfaces_.end()) return it->second.get();
  const Pixels* p = pixels(id);
  if (p == nullptr) return nullptr;
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p->width, p->height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) throw RenderError("out of memory for a bitmap");
  // Cairo needs a flush before its pixel memory is written directly, and mark_dirty afterwards.
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < p->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < p->width; ++x) {
      const uint32_t c = p->rgb[static_cast<std::size_t>(y) * p->width + x];
      row[x] = c == 0 && black_transparent ? 0 : 0xFF000000u | c;  // premultiplied: clear is all zero
    }
  }
  cairo_surface_mark_dirty(s.get());
  return surfaces_.emplace(key, std::move(s)).first->second.get();
}

cairo_surface_t* BitmapCache::window(uint32_t id) {
  const auto key = std::pair{id, SurfaceKind::mask};
  if (auto it = surfaces_.find(key); it != surfaces_.end()) return it->second.get();
  const Pixels* p = pixels(id);
  if (p == nullptr) return nullptr;
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_A8, p->width, p->height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) throw RenderError("out of memory for a bitmap");
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  // Any non-black pixel shows fully. Rows are addressed by stride because A8 rows may be padded.
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x)
      data[static_cast<std::ptrdiff_t>(y) * stride + x] = p->rgb[static_cast<std::size_t>(y) * p->width + x] ? 0xFF : 0;
  cairo_surface_mark_dirty(s.get());
  return surfaces_.emplace(key, std::move(s)).first->second.get();
}

}  // namespace panel_host
