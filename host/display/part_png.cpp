// A held picture's changed parts as PNG files, the bytes a display's frame
// carries: packed to R, G, B rows (four pixels a byte shuffle where the
// processor has it) and deflated fast by libdeflate.
#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "held_picture.h"

namespace panel_host {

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

// A PNG file (8-bit RGB, rows unfiltered: the flat colour of a panel packs
// smaller so than by its left neighbours) of rectangle r of the picture.
void append_png(std::string& out, const std::vector<uint32_t>& pixels, uint32_t width, const Rect& r) {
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

}  // namespace

std::vector<EncodedPart> HeldPicture::encode_parts(const Damage& parts) const {
  std::vector<EncodedPart> out;
  for (const Rect& r : parts.rects(width_, height_)) {
    out.push_back({r, {}});
    append_png(out.back().png, pixels_, width_, r);
  }
  return out;
}

}  // namespace panel_host
