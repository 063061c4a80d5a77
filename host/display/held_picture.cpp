#include "held_picture.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace panel_host {

static_assert(std::endian::native == std::endian::little, "R, G, B, A bytes are written as little-endian words");

void Damage::add_span(uint32_t row, uint32_t begin, uint32_t end) {
  if (begin >= end) return;
  const std::size_t band = row / band_rows;
  if (spans_.size() <= band) spans_.resize(band + 1, {0, 0});
  auto& [b, e] = spans_[band];
  if (b == e) {
    b = begin;
    e = end;
  } else {
    b = std::min(b, begin);
    e = std::max(e, end);
  }
}

void Damage::add_all(uint32_t width, uint32_t height) {
  for (uint32_t row = 0; row < height; row += band_rows) add_span(row, 0, width);
}

void Damage::add(const Damage& other) {
  for (std::size_t band = 0; band < other.spans_.size(); ++band)
    add_span(static_cast<uint32_t>(band * band_rows), other.spans_[band].first, other.spans_[band].second);
  for (const Rect& r : other.rects_) add_rect(r);
}

std::vector<Rect> Damage::rects(uint32_t width, uint32_t height) const {
  std::vector<Rect> out;
  for (std::size_t band = 0; band < spans_.size(); ++band) {
    const uint32_t y = static_cast<uint32_t>(band * band_rows);
    const uint32_t begin = spans_[band].first, end = std::min(spans_[band].second, width);
    if (y >= height || begin >= end) continue;
    const uint32_t h = std::min(band_rows, height - y);
    if (!out.empty()) {
      Rect& last = out.back();
      if (last.x == begin && last.w == end - begin && last.y + last.h == y) {
        last.h += h;
        continue;
      }
    }
    out.push_back({begin, y, end - begin, h});
  }
  for (const Rect& r : rects_) {
    if (r.x >= width || r.y >= height) continue;
    out.push_back({r.x, r.y, std::min(r.w, width - r.x), std::min(r.h, height - r.y)});
  }
  return out;
}

namespace {

// 0x00RRGGBB to bytes R, G, B, 255.
uint32_t to_rgba(uint32_t p) { return 0xFF000000u | ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16); }

// Takes row [x0, x1) of the picture into `held`, adding the columns that
// changed.
void take_row(const uint32_t* row, uint32_t* held, uint32_t y, uint32_t x0, uint32_t x1, Damage& changed) {
  const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
  if (std::memcmp(row + x0, held + x0, bytes) == 0) return;
  uint32_t begin = x0, end = x1;
  while (row[begin] == held[begin]) ++begin;
  while (row[end - 1] == held[end - 1]) --end;
  std::memcpy(held + begin, row + begin, static_cast<std::size_t>(end - begin) * 4);
  changed.add_span(y, begin, end);
}

}  // namespace

void HeldPicture::take(cairo_surface_t* picture, Damage& changed) {
  cairo_surface_flush(picture);
  const auto w = static_cast<uint32_t>(cairo_image_surface_get_width(picture));
  const auto h = static_cast<uint32_t>(cairo_image_surface_get_height(picture));
  if (w != width_ || h != height_ || pixels_.empty()) {
    resize(w, h);
    changed.add_all(w, h);
  }
  take_within(picture, {0, 0, w, h}, changed);
}

void HeldPicture::resize(uint32_t width, uint32_t height) {
  if (width == width_ && height == height_ && !pixels_.empty()) return;
  width_ = width;
  height_ = height;
  // Cairo leaves the top byte of RGB24 alone; this one no word matches.
  pixels_.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
}

void HeldPicture::take_within(cairo_surface_t* picture, Rect where, Damage& changed) {
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  if (static_cast<uint32_t>(cairo_image_surface_get_width(picture)) != width_ ||
      static_cast<uint32_t>(cairo_image_surface_get_height(picture)) != height_) {
    take(picture, changed);
    return;
  }
  const uint32_t x1 = std::min(width_, where.x + where.w), y1 = std::min(height_, where.y + where.h);
  if (where.x >= x1) return;
  for (uint32_t y = where.y; y < y1; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    take_row(row, pixels_.data() + static_cast<std::size_t>(y) * width_, y, where.x, x1, changed);
  }
}

void HeldPicture::take_rect(cairo_surface_t* picture, Rect where, Damage& changed) {
  cairo_surface_flush(picture);
  if (static_cast<uint32_t>(cairo_image_surface_get_width(picture)) != width_ ||
      static_cast<uint32_t>(cairo_image_surface_get_height(picture)) != height_) {
    take(picture, changed);
    return;
  }
  take_rect_at(picture, 0, 0, where, changed);
}

void HeldPicture::take_rect_at(cairo_surface_t* picture, int at_x, int at_y, Rect where, Damage& changed) {
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  // Cut to this picture and to the one taken from.
  const auto x0 = static_cast<uint32_t>(std::max<int64_t>({where.x, at_x, 0}));
  const auto y0 = static_cast<uint32_t>(std::max<int64_t>({where.y, at_y, 0}));
  const auto x1 = static_cast<uint32_t>(std::min<int64_t>(
      {int64_t{where.x} + where.w, int64_t{width_}, int64_t{at_x} + cairo_image_surface_get_width(picture)}));
  const auto y1 = static_cast<uint32_t>(std::min<int64_t>(
      {int64_t{where.y} + where.h, int64_t{height_}, int64_t{at_y} + cairo_image_surface_get_height(picture)}));
  if (x0 >= x1 || y0 >= y1) return;
  uint32_t bx0 = x1, bx1 = x0, by0 = y1, by1 = y0;
  const uint32_t n = x1 - x0;
  for (uint32_t y = y0; y < y1; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(int64_t{y} - at_y) * stride) +
                      (int64_t{x0} - at_x);
    uint32_t* held = pixels_.data() + static_cast<std::size_t>(y) * width_ + x0;
    if (std::memcmp(row, held, std::size_t{n} * 4) == 0) continue;
    uint32_t begin = 0, end = n;
    while (row[begin] == held[begin]) ++begin;
    while (row[end - 1] == held[end - 1]) --end;
    std::memcpy(held + begin, row + begin, static_cast<std::size_t>(end - begin) * 4);
    bx0 = std::min(bx0, x0 + begin);
    bx1 = std::max(bx1, x0 + end);
    by0 = std::min(by0, y);
    by1 = y + 1;
  }
  if (bx0 < bx1) changed.add_rect({bx0, by0, bx1 - bx0, by1 - by0});
}

std::vector<uint32_t> HeldPicture::rgba() const {
  std::vector<uint32_t> out(pixels_.size());
  std::transform(pixels_.begin(), pixels_.end(), out.begin(), to_rgba);
  return out;
}

SurfacePtr HeldPicture::surface() const {
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::max(width_, 1u)),
                                            static_cast<int>(std::max(height_, 1u))));
  if (pixels_.empty()) return out;
  cairo_surface_flush(out.get());
  unsigned char* data = cairo_image_surface_get_data(out.get());
  const int stride = cairo_image_surface_get_stride(out.get());
  for (uint32_t y = 0; y < height_; ++y)
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride, pixels_.data() + static_cast<std::size_t>(y) * width_,
                static_cast<std::size_t>(width_) * 4);
  cairo_surface_mark_dirty(out.get());
  return out;
}

void HeldPicture::copy_rgba(const Rect& r, char* to) const {
  for (uint32_t y = r.y; y < r.y + r.h; ++y) {
    const uint32_t* from = pixels_.data() + static_cast<std::size_t>(y) * width_ + r.x;
    for (uint32_t x = 0; x < r.w; ++x, to += 4) {
      const uint32_t q = to_rgba(from[x]);
      std::memcpy(to, &q, 4);
    }
  }
}

namespace {

void put32_be(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  out.append(b, 4);
}

void chunk(std::string& out, const char* type, const char* data, std::size_t size) {
  put32_be(out, static_cast<uint32_t>(size));
  const std::size_t at = out.size();
  out.append(type, 4);
  out.append(data, size);
  put32_be(out, libdeflate_crc32(0, out.data() + at, size + 4));
}

// Fast more than small: most of a part is flat colour, which any level
// packs tightly. Debian's libdeflate packs a part faster and smaller at
// level 2 than at level 1, but readies more for each, which only the
// smallest parts (a few characters of a readout, under about 30 x 30
// pixels) do not repay.
constexpr int small_part_level = 1, large_part_level = 2;
constexpr std::size_t large_part_bytes = 8u << 10;

struct Compressor {
  explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {}
  ~Compressor() { libdeflate_free_compressor(c); }
  libdeflate_compressor* c;
};

// Pixels 0x00RRGGBB as the bytes R, G, B; writes up to 4 bytes past the
// last pixel's (the caller leaves room).
char* pack_rgb_plain(const uint32_t* from, uint32_t n, char* to) {
  uint32_t x = 0;
  // Four pixels make three words.
  for (; x + 4 <= n; x += 4, to += 12) {
    const uint32_t q0 = __builtin_bswap32(from[x]) >> 8, q1 = __builtin_bswap32(from[x + 1]) >> 8;
    const uint32_t q2 = __builtin_bswap32(from[x + 2]) >> 8, q3 = __builtin_bswap32(from[x + 3]) >> 8;
    const uint32_t words[3] = {q0 | q1 << 24, q1 >> 8 | q2 << 16, q2 >> 16 | q3 << 8};
    std::memcpy(to, words, 12);
  }
  for (; x < n; ++x, to += 3) {
    const uint32_t rgb = __builtin_bswap32(from[x]) >> 8;
    std::memcpy(to, &rgb, 4);
  }
  return to;
}

#if defined(__x86_64__) || defined(__i386__)
// The same, four pixels to one byte shuffle.
__attribute__((target("ssse3"))) char* pack_rgb_ssse3(const uint32_t* from, uint32_t n, char* to) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  uint32_t x = 0;
  for (; x + 4 <= n; x += 4, to += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)), order));
  return pack_rgb_plain(from + x, n - x, to);
}

// Chosen while statics are made, which may come before the compiler's
// own look at the processor: it is asked to look first.
const auto pack_rgb = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? pack_rgb_ssse3 : pack_rgb_plain;
}();
#else
const auto pack_rgb = pack_rgb_plain;
#endif

// Room pack_rgb writes past a row's bytes.
constexpr std::size_t pack_spare = 16;

}  // namespace

// A PNG file (8-bit RGB, rows unfiltered: the flat colour of a panel packs
// smaller so than by its left neighbours) of rectangle r of the picture.
static void append_png(std::string& out, const std::vector<uint32_t>& pixels, uint32_t width, const Rect& r) {
  thread_local Compressor small(small_part_level), large(large_part_level);
  thread_local std::unique_ptr<char[]> rows;
  thread_local std::size_t rows_size = 0;
  thread_local std::unique_ptr<char[]> packed;
  thread_local std::size_t packed_size = 0;
  const std::size_t row_bytes = 1 + static_cast<std::size_t>(r.w) * 3;
  const std::size_t size = row_bytes * r.h;
  libdeflate_compressor* compressor = (size >= large_part_bytes ? large : small).c;
  if (compressor == nullptr) throw std::bad_alloc();
  if (rows_size < size + pack_spare) {
    rows.reset(new char[size + pack_spare]);
    rows_size = size + pack_spare;
  }
  char* to = rows.get();
  for (uint32_t y = r.y; y < r.y + r.h; ++y) {
    *to++ = 0;  // no filter
    to = pack_rgb(pixels.data() + static_cast<std::size_t>(y) * width + r.x, r.w, to);
  }
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor, size);
  if (packed_size < bound) {
    packed.reset(new char[bound]);
    packed_size = bound;
  }
  const std::size_t n = libdeflate_zlib_compress(compressor, rows.get(), size, packed.get(), packed_size);
  if (n == 0) throw std::bad_alloc();  // the bound is never too small
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  out.reserve(out.size() + n + 64);  // the signature and three chunks' framing
  out.append(signature, 8);
  std::string ihdr;
  put32_be(ihdr, r.w);
  put32_be(ihdr, r.h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, not interlaced
  chunk(out, "IHDR", ihdr.data(), ihdr.size());
  chunk(out, "IDAT", packed.get(), n);
  chunk(out, "IEND", "", 0);
  // A whole large picture's scratch is not kept for the small parts after it.
  if (rows_size > (8u << 20)) rows.reset(), rows_size = 0, packed.reset(), packed_size = 0;
}

std::vector<EncodedPart> HeldPicture::encode_parts(const Damage& parts) const {
  std::vector<EncodedPart> out;
  for (const Rect& r : parts.rects(width_, height_)) {
    out.push_back({r, {}});
    append_png(out.back().png, pixels_, width_, r);
  }
  return out;
}

}  // namespace panel_host
