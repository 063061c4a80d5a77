// The tape's fast path: a moving image under its window laid on in two
// plain steps, and the compositor (SSE2 where there is) that lays the
// second on as Cairo's OVER would.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "render.h"
#include "render_detail.h"
#include "zaz/convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace panel_host {

using render_detail::rows_of;

namespace {

// x * a / 255 for 8-bit x and a, rounded as the compositor rounds it.
inline uint32_t times(uint32_t x, uint32_t a) {
  const uint32_t t = x * a + 0x80;
  return ((t >> 8) + t) >> 8;
}

#if defined(__SSE2__)
// times() in each 16-bit lane.
inline __m128i times8(__m128i x, __m128i a) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(0x80));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Four premultiplied pixels p through mask bytes m4 over d, rounded as
// lay_over's pixel at a time (a clear or masked-out pixel leaves d, an
// opaque one inside the mask replaces it).
inline __m128i over4(__m128i p, __m128i d, uint32_t m4) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  __m128i a = _mm_cvtsi32_si128(static_cast<int>(m4));
  a = _mm_unpacklo_epi8(a, a);
  a = _mm_unpacklo_epi16(a, a);
  const __m128i kept_lo = times8(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(a, zero));
  const __m128i kept_hi = times8(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(a, zero));
  // 255 - each pixel's kept alpha, in all four of its lanes.
  const __m128i left_lo = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(kept_lo, 0xFF), 0xFF));
  const __m128i left_hi = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(kept_hi, 0xFF), 0xFF));
  const __m128i under_lo = times8(_mm_unpacklo_epi8(d, zero), left_lo);
  const __m128i under_hi = times8(_mm_unpackhi_epi8(d, zero), left_hi);
  return _mm_adds_epu8(_mm_packus_epi16(kept_lo, kept_hi), _mm_packus_epi16(under_lo, under_hi));
}
#endif

using ClipList = std::unique_ptr<cairo_rectangle_list_t, decltype(&cairo_rectangle_list_destroy)>;

// Whether the two steps give what the one does on this target under this
// transformation. Shrunk, they can differ from the one at the window's
// edge (some pixels at x0.75), so a picture smaller than the gauge takes
// the one step; enlarged (a display) they are the same.
bool tape_fits(cairo_surface_t* target, const cairo_matrix_t& m) {
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  return m.xy == 0 && m.yx == 0 && m.xx >= 1 && m.yy >= 1 && ox == 0 && oy == 0 &&
         cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
         (cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24 ||
          cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32);
}

// The clip, in the target's pixels; null where it cuts pixels or cannot
// be told.
ClipList whole_pixel_clip(cairo_t* cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  ClipList clip(cairo_copy_clip_rectangle_list(cr), cairo_rectangle_list_destroy);
  cairo_restore(cr);
  const auto whole = [](const cairo_rectangle_t& r) {
    return r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
           r.height == std::floor(r.height);
  };
  if (clip->status != CAIRO_STATUS_SUCCESS || !std::all_of(clip->rectangles, clip->rectangles + clip->num_rectangles, whole))
    clip.reset();
  return clip;
}

}  // namespace

// A moving image under its window, laid on in two plain steps instead of
// one that samples the image and the window both, scaled: the image copied
// at the target's scale, then laid on through the window as it falls on
// the target's pixels (kept from one drawing to the next). Each is sampled
// as the one step samples it (the same transformation, on a picture of the
// target's size), so every pixel comes out the same. False when the
// transformation turns or mirrors, or the clip cuts pixels; then the one
// step draws.
bool GaugeRenderer::lay_on_tape(cairo_t* cr, std::size_t index, cairo_surface_t* image, cairo_surface_t* window,
                                double x, double y, double ix, double iy) {
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (!tape_fits(target, m)) return false;
  const ClipList clip = whole_pixel_clip(cr);
  if (!clip) return false;

  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const int ww = cairo_image_surface_get_width(window), wh = cairo_image_surface_get_height(window);
  const double left = std::max(0.0, std::floor(x * m.xx + m.x0));
  const double right = std::min(double(tw), std::ceil((x + ww) * m.xx + m.x0));
  const double top = std::max(0.0, std::floor(y * m.yy + m.y0));
  const double bottom = std::min(double(th), std::ceil((y + wh) * m.yy + m.y0));
  if (!(left < right && top < bottom)) return true;
  Tape box{.x0 = frame::truncate_to_int32(left), .y0 = frame::truncate_to_int32(top), .x1 = frame::truncate_to_int32(right), .y1 = frame::truncate_to_int32(bottom)};
  const int bw = box.x1 - box.x0, bh = box.y1 - box.y0;

  thread_local std::vector<uint32_t> picture_rows;
  Tape& t = tapes_[index];
  if (t.mask.empty() || t.window != window || t.width != tw || t.height != th || t.x != x || t.y != y ||
      std::memcmp(&t.matrix, &m, sizeof m) != 0) {
    t = box;
    t.window = window;
    t.width = tw;
    t.height = th;
    t.x = x;
    t.y = y;
    t.matrix = m;
    mask_tape(t);
  }
  // The image at the target's scale (every pixel of the box written).
  SurfacePtr picture = rows_of(picture_rows, CAIRO_FORMAT_ARGB32, tw, th, t.x0, t.y0, t.x1, t.y1, false);
  {
    CairoContext c(picture.get());
    cairo_rectangle(c, t.x0, t.y0, bw, bh);
    cairo_clip(c);
    cairo_set_matrix(c, &m);
    cairo_set_source_surface(c, image, ix, iy);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
  }
  cairo_surface_flush(picture.get());

  cairo_surface_flush(target);
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const auto& r = clip->rectangles[i];
    lay_over(t, picture.get(), target, std::max(t.x0, frame::truncate_to_int32(r.x)), std::max(t.y0, frame::truncate_to_int32(r.y)),
             std::min(t.x1, frame::truncate_to_int32(r.x + r.width)), std::min(t.y1, frame::truncate_to_int32(r.y + r.height)));
  }
  cairo_surface_mark_dirty(target);
  return true;
}

// The window's pixels and its edges as they fall on the target, into the
// tape's mask (its box, window, place and matrix set).
void GaugeRenderer::mask_tape(Tape& t) {
  thread_local std::vector<unsigned char> mask_rows;
  const int bw = t.x1 - t.x0, bh = t.y1 - t.y0;
  const int ww = cairo_image_surface_get_width(t.window), wh = cairo_image_surface_get_height(t.window);
  SurfacePtr rows = rows_of(mask_rows, CAIRO_FORMAT_A8, t.width, t.height, t.x0, t.y0, t.x1, t.y1, true);
  {
    CairoContext c(rows.get());
    cairo_rectangle(c, t.x0, t.y0, bw, bh);
    cairo_clip(c);
    cairo_set_matrix(c, &t.matrix);
    cairo_rectangle(c, t.x, t.y, ww, wh);
    cairo_clip(c);
    mask_by_window(c, t.window, t.x, t.y);
  }
  cairo_surface_flush(rows.get());
  const int stride = cairo_image_surface_get_stride(rows.get());
  t.mask.resize(std::size_t(bw) * bh);
  for (int row = 0; row < bh; ++row)
    std::memcpy(t.mask.data() + std::size_t(row) * bw, mask_rows.data() + std::ptrdiff_t(row) * stride + t.x0, bw);
}

// The picture over the target through the tape's mask, within x0..x1 by
// y0..y1: what the compositor's OVER gives pixel for pixel, without its
// cost per call and per pixel.
void GaugeRenderer::lay_over(const Tape& t, cairo_surface_t* picture, cairo_surface_t* target, int x0, int y0, int x1,
                             int y1) {
  const int ts = cairo_image_surface_get_stride(target), ps = cairo_image_surface_get_stride(picture);
  unsigned char* td = cairo_image_surface_get_data(target);
  const unsigned char* pd = cairo_image_surface_get_data(picture);
  const int bw = t.x1 - t.x0;
  const auto one = [](uint32_t& d, uint32_t a, uint32_t p) {
    if (a == 0 || p == 0) return;
    if (a == 255 && (p >> 24) == 255) {
      d = p;
      return;
    }
    uint32_t kept = 0;
    for (int shift = 0; shift < 32; shift += 8) kept |= times((p >> shift) & 0xFF, a) << shift;
    const uint32_t left = 255 - (kept >> 24), under = d;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
      out |= std::min<uint32_t>(255, ((kept >> shift) & 0xFF) + times((under >> shift) & 0xFF, left)) << shift;
    d = out;
  };
  for (int y = y0; y < y1; ++y) {
    auto* d = reinterpret_cast<uint32_t*>(td + std::ptrdiff_t(y) * ts);
    const auto* s = reinterpret_cast<const uint32_t*>(pd + std::ptrdiff_t(y) * ps);
    const unsigned char* m = t.mask.data() + std::size_t(y - t.y0) * bw;  // from column t.x0
    int x = x0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 4 <= x1; x += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
      uint32_t m4;
      std::memcpy(&m4, m + (x - t.x0), 4);
      // Much of a tape is clear, or opaque and wholly inside its window.
      if (m4 == 0 || _mm_movemask_epi8(_mm_cmpeq_epi32(p, zero)) == 0xFFFF) continue;
      auto* to = reinterpret_cast<__m128i*>(d + x);
      if (m4 == 0xFFFFFFFFu && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, opaque), opaque)) == 0xFFFF)
        _mm_storeu_si128(to, p);
      else
        _mm_storeu_si128(to, over4(p, _mm_loadu_si128(to), m4));
    }
#endif
    for (; x < x1; ++x) one(d[x], m[x - t.x0], s[x]);
  }
}

}  // namespace panel_host
