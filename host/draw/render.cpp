#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "text.h"
#include "zaz/convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace panel_host {

namespace {

// Far enough past any gauge to draw nothing, near enough for Cairo's fixed
// point coordinates.
constexpr double coordinate_limit = 1 << 20;

bool drawable(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && std::abs(x) < coordinate_limit && std::abs(y) < coordinate_limit;
}

double entry_angle(const host::NonLinearity& e, double x, double y) { return std::atan2(e.y - y, e.x - x); }

}  // namespace

double needle_angle(const host::NonLinearity* table, std::size_t entries, double x, double y, double value) {
  if (table == nullptr || entries == 0) return 0.0;
  if (std::isnan(value) || value <= table[0].value) return entry_angle(table[0], x, y);
  for (std::size_t i = 0; i + 1 < entries; ++i) {
    const double v0 = table[i].value, v1 = table[i + 1].value;
    if (!(value <= v1)) continue;
    const double a0 = entry_angle(table[i], x, y), a1 = entry_angle(table[i + 1], x, y);
    if (!(v1 > v0)) return a1;
    double sweep = std::fmod(a1 - a0, 2 * std::numbers::pi);
    if (sweep < 0) sweep += 2 * std::numbers::pi;
    return a0 + (value - v0) / (v1 - v0) * sweep;
  }
  return entry_angle(table[entries - 1], x, y);
}

double moving_image_offset(double value, double first, double second, int image_size, int window_size) {
  if (std::isnan(value) || !std::isfinite(first) || !std::isfinite(second) || first == second) return 0.0;
  const double t = std::clamp((value - first) / (second - first), 0.0, 1.0);
  return t * (image_size - window_size);
}

GaugeRenderer::GaugeRenderer(const std::vector<ElementState>& elements, ResourceSet resources, FontBook& fonts)
    : elements_(elements), bitmaps_(std::move(resources)), fonts_(fonts) {
  const host::ElementHeader& root = *elements_.at(0).record;
  const auto size = root.kind == host::ElementKind::string ? std::nullopt : bitmaps_.size(root.bitmap_id);
  if (!size)
    throw RenderError("the gauge has no size: its root element shows no bitmap the module carries (it names " +
                      resource_id_text(root.bitmap_id) + ")");
  width_ = size->first;
  height_ = size->second;
}

void GaugeRenderer::warn(std::size_t index, const std::string& what) {
  const std::string w = "element " + std::to_string(index) + " (" + kind_name(elements_[index].record->kind) +
                        "): " + what;
  if (warned_.insert(w).second) warnings_.push_back(w);
}

cairo_surface_t* GaugeRenderer::image_of(std::size_t index, uint32_t id, bool required) {
  const bool keyed = (elements_[index].record->image_flags & host::image_black_transparent) != 0;
  cairo_surface_t* s = bitmaps_.image(id, keyed);
  if (s == nullptr && required) warn(index, "the module carries no bitmap " + resource_id_text(id) + "; not drawn");
  return s;
}

void GaugeRenderer::draw_image(cairo_t* cr, cairo_surface_t* image, double x, double y) {
  x = std::floor(x);
  y = std::floor(y);
  if (!drawable(x, y)) return;
  cairo_set_source_surface(cr, image, x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, x, y, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
  cairo_fill(cr);
}

namespace {

// Rows y0..y1 of a picture the target's size, the rest of it not backed:
// drawn with the target's own transformation, it is sampled as the target
// would be. The store is one per thread, kept for the next drawing.
// Columns x0..x1 of those rows start clear when asked.
template <typename T>
SurfacePtr rows_of(std::vector<T>& store, cairo_format_t format, int width, int height, int x0, int y0, int x1, int y1,
                   bool clear) {
  const int stride = cairo_format_stride_for_width(format, width);
  const std::size_t n = std::size_t(y1 - y0) * stride / sizeof(T);
  if (store.size() < n) store.resize(n);
  if (clear)
    for (int y = 0; y < y1 - y0; ++y) std::fill_n(store.begin() + std::ptrdiff_t(y) * stride / sizeof(T) + x0, x1 - x0, T{});
  SurfacePtr s(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(store.data()) - std::ptrdiff_t(y0) * stride, format, width, height, stride));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw RenderError("cannot make a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
  return s;
}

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

}  // namespace

void GaugeRenderer::draw_needle(cairo_t* cr, std::size_t index, const ElementState& state) {
  const auto& n = reinterpret_cast<const host::NeedleElement&>(*state.record);
  cairo_surface_t* image = image_of(index, n.header.bitmap_id, true);
  if (image == nullptr || !drawable(n.header.x, n.header.y)) return;
  const std::size_t entries = n.table != nullptr ? n.table_entries : 0;
  if (entries > needle_table_limit)
    throw RenderError("element " + std::to_string(index) + ": a needle table of " + std::to_string(entries) +
                      " entries (more than " + std::to_string(needle_table_limit) + ")");
  const double angle = needle_angle(n.table, entries, n.header.x, n.header.y, state.value);
  cairo_save(cr);
  // The pivot pixel's centre turns about the position pixel's centre.
  cairo_translate(cr, n.header.x + 0.5, n.header.y + 0.5);
  cairo_rotate(cr, angle);
  cairo_translate(cr, -n.header.offset_x - 0.5, -n.header.offset_y - 0.5);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
  if (!lay_on_turned(cr, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image))) cairo_fill(cr);
  cairo_restore(cr);
}

// The source (a turned bitmap) filling the rectangle 0, 0, w, h of user
// space, which is the current path, laid on in one composite instead of a
// row at a time: the rectangle's coverage drawn first, as the fill would
// find it, then the source through it over the same pixels (by whose
// centre Cairo places its samples). Every pixel comes out as the fill
// draws it. False (nothing drawn) where that cannot be told: then fill.
bool GaugeRenderer::lay_on_turned(cairo_t* cr, double w, double h) {
  cairo_surface_t* target = cairo_get_target(cr);
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  if (ox != 0 || oy != 0 || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  cairo_restore(cr);
  // Drawn unclipped only: a clip would also cut the coverage.
  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  if (cx0 != 0 || cy0 != 0 || cx1 != tw || cy1 != th) return false;
  // The outline's pixels, as the fill rounds them out.
  cairo_save(cr);
  cairo_clip_preserve(cr);
  cairo_identity_matrix(cr);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  cairo_restore(cr);
  if (!(x0 < x1 && y0 < y1)) {
    cairo_new_path(cr);
    return true;
  }
  thread_local std::vector<unsigned char> coverage_rows;
  SurfacePtr coverage = rows_of(coverage_rows, CAIRO_FORMAT_A8, tw, th, frame::truncate_to_int32(x0), frame::truncate_to_int32(y0),
                             frame::truncate_to_int32(x1), frame::truncate_to_int32(y1), true);
  cairo_t* c = cairo_create(coverage.get());
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_set_matrix(c, &m);
  cairo_rectangle(c, 0, 0, w, h);
  cairo_fill(c);
  cairo_destroy(c);
  cairo_surface_flush(coverage.get());
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_clip(cr);
  cairo_mask_surface(cr, coverage.get(), 0, 0);
  cairo_restore(cr);
  return true;
}

void GaugeRenderer::draw_moving_image(cairo_t* cr, std::size_t index, const ElementState& state) {
  const auto& m = reinterpret_cast<const host::MovingImageElement&>(*state.record);
  const uint32_t id = m.header.bitmap_id;
  cairo_surface_t* image = image_of(index, id, true);
  if (image == nullptr) return;
  cairo_surface_t* window = bitmaps_.window(id + 1);
  if (window == nullptr) {
    warn(index, "the module carries no window bitmap " + resource_id_text(id + 1) + "; not drawn");
    return;
  }
  const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
  const int ww = cairo_image_surface_get_width(window), wh = cairo_image_surface_get_height(window);
  const double x = m.header.x, y = m.header.y;
  const double ix = std::floor(x - moving_image_offset(state.value_x, m.range_x_first, m.range_x_second, iw, ww));
  const double iy = std::floor(y - moving_image_offset(state.value_y, m.range_y_first, m.range_y_second, ih, wh));
  if (!drawable(x, y) || !drawable(ix, iy)) return;
  if (lay_on_tape(cr, index, image, window, x, y, ix, iy)) return;

  cairo_save(cr);
  cairo_rectangle(cr, x, y, ww, wh);
  cairo_clip(cr);
  cairo_set_source_surface(cr, image, ix, iy);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  mask_by_window(cr, window, x, y);
  cairo_restore(cr);
}

// The source laid on through a moving image's window lying at (x, y).
void GaugeRenderer::mask_by_window(cairo_t* cr, cairo_surface_t* window, double x, double y) {
  cairo_pattern_t* mask = cairo_pattern_create_for_surface(window);
  cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
  cairo_matrix_t at;
  cairo_matrix_init_translate(&at, -x, -y);
  cairo_pattern_set_matrix(mask, &at);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
}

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
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  // Shrunk, the two steps can differ from the one at the window's edge
  // (some pixels at x0.75), so a picture smaller than the gauge takes the
  // one step; enlarged (a display) they are the same.
  if (m.xy != 0 || m.yx != 0 || !(m.xx >= 1) || !(m.yy >= 1) || ox != 0 || oy != 0 ||
      cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      (cairo_image_surface_get_format(target) != CAIRO_FORMAT_RGB24 &&
       cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32))
    return false;
  // The clip, in the target's pixels: whole ones only.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  const std::unique_ptr<cairo_rectangle_list_t, decltype(&cairo_rectangle_list_destroy)> clip(
      cairo_copy_clip_rectangle_list(cr), cairo_rectangle_list_destroy);
  cairo_restore(cr);
  const auto whole = [](const cairo_rectangle_t& r) {
    return r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
           r.height == std::floor(r.height);
  };
  if (clip->status != CAIRO_STATUS_SUCCESS || !std::all_of(clip->rectangles, clip->rectangles + clip->num_rectangles, whole))
    return false;

  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const int ww = cairo_image_surface_get_width(window), wh = cairo_image_surface_get_height(window);
  const double left = std::max(0.0, std::floor(x * m.xx + m.x0));
  const double right = std::min(double(tw), std::ceil((x + ww) * m.xx + m.x0));
  const double top = std::max(0.0, std::floor(y * m.yy + m.y0));
  const double bottom = std::min(double(th), std::ceil((y + wh) * m.yy + m.y0));
  if (!(left < right && top < bottom)) return true;
  Tape box{.x0 = frame::truncate_to_int32(left), .y0 = frame::truncate_to_int32(top), .x1 = frame::truncate_to_int32(right), .y1 = frame::truncate_to_int32(bottom)};
  const int bw = box.x1 - box.x0, bh = box.y1 - box.y0;

  thread_local std::vector<unsigned char> mask_rows;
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
    // The window's pixels and its edges, as they fall on the target.
    SurfacePtr rows = rows_of(mask_rows, CAIRO_FORMAT_A8, tw, th, t.x0, t.y0, t.x1, t.y1, true);
    cairo_t* c = cairo_create(rows.get());
    cairo_rectangle(c, t.x0, t.y0, bw, bh);
    cairo_clip(c);
    cairo_set_matrix(c, &m);
    cairo_rectangle(c, x, y, ww, wh);
    cairo_clip(c);
    mask_by_window(c, window, x, y);
    cairo_destroy(c);
    cairo_surface_flush(rows.get());
    const int stride = cairo_image_surface_get_stride(rows.get());
    t.mask.resize(std::size_t(bw) * bh);
    for (int row = 0; row < bh; ++row)
      std::memcpy(t.mask.data() + std::size_t(row) * bw, mask_rows.data() + std::ptrdiff_t(row) * stride + t.x0, bw);
  }
  // The image at the target's scale (every pixel of the box written).
  SurfacePtr picture = rows_of(picture_rows, CAIRO_FORMAT_ARGB32, tw, th, t.x0, t.y0, t.x1, t.y1, false);
  cairo_t* c = cairo_create(picture.get());
  cairo_rectangle(c, t.x0, t.y0, bw, bh);
  cairo_clip(c);
  cairo_set_matrix(c, &m);
  cairo_set_source_surface(c, image, ix, iy);
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_destroy(c);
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

const TextFace& GaugeRenderer::face_of(const host::StringElement& s) {
  const std::string name(s.font_name, strnlen(s.font_name, sizeof s.font_name));
  const double box_height = std::min<uint32_t>(s.box_height, 4096);
  return fonts_.face(name, s.font_weight, font_size_for_box(name, box_height));
}

void GaugeRenderer::draw_string(cairo_t* cr, const ElementState& state) {
  const auto& s = reinterpret_cast<const host::StringElement&>(*state.record);
  if (state.text == nullptr || s.box_width == 0 || s.box_height == 0) return;
  const double x = s.header.x, y = s.header.y;
  if (!drawable(x, y)) return;
  const double w = std::min<uint32_t>(s.box_width, 1 << 16), h = std::min<uint32_t>(s.box_height, 1 << 16);
  const std::size_t length = strnlen(state.text, host::text_buffer_capacity);
  if (length == 0) return;
  const TextFace& face = face_of(s);
  const uint32_t c = s.text_colour;  // 0x00BBGGRR
  cairo_save(cr);
  // Clipped at the box's sides only: the box height sizes the text.
  cairo_rectangle(cr, x, y - h, w, 3 * h);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
  face.draw(cr, state.text, length, x, y + face.ascent(), x + w);
  cairo_restore(cr);
}

void GaugeRenderer::draw_element(cairo_t* cr, std::size_t index, const ElementState& state) {
  const host::ElementHeader& e = *state.record;
  if ((e.image_flags & host::image_hidden) != 0) return;
  switch (e.kind) {
    case host::ElementKind::static_image:
      if (auto* image = image_of(index, e.bitmap_id, true)) draw_image(cr, image, e.x, e.y);
      break;
    case host::ElementKind::icon: {
      const double v = std::trunc(state.value);
      if (!(v >= 0) || v > static_cast<double>(0xFFFFFFFFu - e.bitmap_id)) break;
      if (auto* image = image_of(index, e.bitmap_id + static_cast<uint32_t>(v), false)) draw_image(cr, image, e.x, e.y);
      break;
    }
    case host::ElementKind::slider: {
      const auto& s = reinterpret_cast<const host::SliderElement&>(e);
      if (auto* image = image_of(index, e.bitmap_id, true))
        draw_image(cr, image, e.x + state.value_x * s.scale_x, e.y + state.value_y * s.scale_y);
      break;
    }
    case host::ElementKind::needle: draw_needle(cr, index, state); break;
    case host::ElementKind::moving_image: draw_moving_image(cr, index, state); break;
    case host::ElementKind::string: draw_string(cr, state); break;
  }
}

void GaugeRenderer::draw(cairo_t* cr) {
  for (std::size_t i = 0; i < elements_.size(); ++i) draw_element(cr, i, elements_[i]);
}

std::optional<Box> GaugeRenderer::area(std::size_t index) {
  const ElementState& state = elements_.at(index);
  const host::ElementHeader& e = *state.record;
  if ((e.image_flags & host::image_hidden) != 0) return Box{};
  const auto image_box = [&](uint32_t id, double x, double y) -> std::optional<Box> {
    const auto size = bitmaps_.size(id);
    x = std::floor(x);
    y = std::floor(y);
    if (!size || !drawable(x, y)) return Box{};
    return Box{x, y, x + size->first, y + size->second};
  };
  switch (e.kind) {
    case host::ElementKind::static_image: return image_box(e.bitmap_id, e.x, e.y);
    case host::ElementKind::icon: {
      const double v = std::trunc(state.value);
      if (!(v >= 0) || v > static_cast<double>(0xFFFFFFFFu - e.bitmap_id)) return Box{};
      return image_box(e.bitmap_id + static_cast<uint32_t>(v), e.x, e.y);
    }
    case host::ElementKind::slider: {
      const auto& s = reinterpret_cast<const host::SliderElement&>(e);
      return image_box(e.bitmap_id, e.x + state.value_x * s.scale_x, e.y + state.value_y * s.scale_y);
    }
    case host::ElementKind::needle: {
      const auto& n = reinterpret_cast<const host::NeedleElement&>(e);
      const auto size = bitmaps_.size(e.bitmap_id);
      if (!size || !drawable(e.x, e.y)) return Box{};
      const std::size_t entries = n.table != nullptr ? n.table_entries : 0;
      if (entries > needle_table_limit) return std::nullopt;
      // The turned bitmap's corners, as draw_needle places them.
      const double angle = needle_angle(n.table, entries, e.x, e.y, state.value);
      const double c = std::cos(angle), s = std::sin(angle);
      Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
      for (const double cx : {0.0, double(size->first)})
        for (const double cy : {0.0, double(size->second)}) {
          const double u = cx - e.offset_x - 0.5, v = cy - e.offset_y - 0.5;
          const double x = e.x + 0.5 + u * c - v * s, y = e.y + 0.5 + u * s + v * c;
          b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
        }
      if (!std::isfinite(b.x0 + b.y0 + b.x1 + b.y1)) return std::nullopt;
      // Bilinear filtering reaches half a pixel past the corners.
      return Box{b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1};
    }
    case host::ElementKind::moving_image: {
      const auto window = bitmaps_.size(e.bitmap_id + 1);
      if (!window || !bitmaps_.size(e.bitmap_id) || !drawable(e.x, e.y)) return Box{};
      return Box{double(e.x), double(e.y), double(e.x) + window->first, double(e.y) + window->second};
    }
    case host::ElementKind::string: {
      const auto& s = reinterpret_cast<const host::StringElement&>(e);
      if (state.text == nullptr || s.box_width == 0 || s.box_height == 0 || !drawable(e.x, e.y)) return Box{};
      const double w = std::min<uint32_t>(s.box_width, 1 << 16), h = std::min<uint32_t>(s.box_height, 1 << 16);
      const std::size_t length = strnlen(state.text, host::text_buffer_capacity);
      if (length == 0) return Box{};
      // The text's ink, with room for glyphs reaching past their advance
      // and the font's extents, within draw_string's clip.
      const TextFace& face = face_of(s);
      const double room = face.size() / 2 + 2, baseline = e.y + face.ascent();
      const double x1 = std::min(e.x + w, e.x + face.advance(state.text, length) + room);
      const double y0 = std::max(e.y - h, baseline - face.ascent() - room);
      const double y1 = std::min(e.y + 2 * h, baseline + std::abs(face.descent()) + room);
      return Box{std::max(double(e.x), e.x - room), y0, x1, y1};
    }
  }
  return std::nullopt;
}

namespace {

SurfacePtr new_picture(int w, int h) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw RenderError("cannot make a " + std::to_string(w) + " x " + std::to_string(h) + " picture");
  return surface;
}

void copy_rects(cairo_surface_t* from, cairo_surface_t* to, const std::vector<Rect>& rects) {
  cairo_surface_flush(from);
  cairo_surface_flush(to);
  const int w = cairo_image_surface_get_width(to), h = cairo_image_surface_get_height(to);
  const int stride = cairo_image_surface_get_stride(to);
  const unsigned char* src = cairo_image_surface_get_data(from);
  unsigned char* dst = cairo_image_surface_get_data(to);
  for (const Rect& r : rects)
    for (uint32_t y = r.y; y < r.y + r.h && y < uint32_t(h); ++y)
      if (r.x < uint32_t(w))
        std::memcpy(dst + std::ptrdiff_t(y) * stride + r.x * 4, src + std::ptrdiff_t(y) * stride + r.x * 4,
                    std::min<std::size_t>(r.w, std::size_t(w) - r.x) * 4);
  cairo_surface_mark_dirty(to);
}

// Images drawn unturned take each pixel from the one bitmap pixel it
// falls on (nearest), clipped or not, so they may be drawn clipped.
bool clipped_kind(host::ElementKind kind) {
  return kind == host::ElementKind::static_image || kind == host::ElementKind::icon ||
         kind == host::ElementKind::slider;
}

// A base is drawn again, higher up, once this many redraws found nothing
// changed below that height.
constexpr int base_review = 16;

}  // namespace

std::vector<std::string> GaugeRenderer::states() const {
  std::vector<std::string> out;
  out.reserve(elements_.size());
  for (const ElementState& e : elements_) out.push_back(element_state(e));
  return out;
}

void GaugeRenderer::draw_base(int w, int h, RedrawCache& cache, std::size_t prefix) {
  cache.base.reset();
  cache.prefix = 0;
  cache.base_states.clear();
  cache.redraws = 0;
  cache.lowest = elements_.size();
  if (prefix == 0) return;
  SurfacePtr base = new_picture(w, h);
  cairo_t* cr = cairo_create(base.get());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_scale(cr, static_cast<double>(w) / width_, static_cast<double>(h) / height_);
  try {
    for (std::size_t i = 0; i < prefix; ++i) draw_element(cr, i, elements_[i]);
  } catch (...) {
    cairo_destroy(cr);
    throw;
  }
  cairo_destroy(cr);
  cairo_surface_flush(base.get());
  cache.base = std::move(base);
  cache.prefix = prefix;
  cache.base_states.assign(cache.drawn.begin(), cache.drawn.begin() + static_cast<std::ptrdiff_t>(prefix));
}

void GaugeRenderer::redraw(cairo_surface_t* picture, const std::vector<Rect>& rects, RedrawCache& cache) {
  if (rects.empty()) return;
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  const double sx = static_cast<double>(w) / width_, sy = static_cast<double>(h) / height_;
  const std::size_t n = elements_.size();
  std::vector<std::string> now = states();
  // The lowest element that changed since the picture was last drawn.
  std::size_t changed = 0;
  if (cache.drawn.size() == n)
    while (changed < n && cache.drawn[changed] == now[changed]) ++changed;
  cache.drawn = std::move(now);
  // The elements below the lowest that changes stand drawn in the base: a
  // change below it draws the base again, lower; once base_review redraws
  // have changed nothing below some height, it is drawn again, that high.
  cache.lowest = std::min(cache.lowest, changed);
  if (cache.redraws < base_review) ++cache.redraws;
  if (changed < cache.prefix)
    draw_base(w, h, cache, changed);
  else if (cache.redraws >= base_review && cache.lowest > cache.prefix)
    draw_base(w, h, cache, cache.lowest);
  const std::size_t first = cache.base ? cache.prefix : 0;

  // Cairo samples a filtered bitmap (a needle, turned), and lays out
  // glyphs, by what a drawing covers within the clip: clipped, a pixel can
  // come out otherwise than drawn whole. So those are not clipped: the
  // elements that reach the rectangles are drawn whole, in order, over the
  // base (or black), on a scratch picture of the same size, and the
  // rectangles are copied from it. Each pixel depends only on what lies
  // under it, so what the scratch holds elsewhere does not matter.
  std::vector<std::size_t> reaching;
  double cost = 0;
  bool whole = false;
  for (std::size_t i = first; i < n && !whole; ++i) {
    const std::optional<Box> a = area(i);
    if (!a) {
      whole = true;
      break;
    }
    if (a->empty()) continue;
    const double x0 = std::floor(a->x0 * sx) - 1, y0 = std::floor(a->y0 * sy) - 1;
    const double x1 = std::ceil(a->x1 * sx) + 1, y1 = std::ceil(a->y1 * sy) + 1;
    // What it costs: all of it, or for an image drawn clipped (below)
    // what it covers of the rectangles.
    const bool clipped = clipped_kind(elements_[i].record->kind);
    double covers = 0;
    for (const Rect& r : rects) {
      const double ox = std::min(x1, double(r.x + r.w)) - std::max(x0, double(r.x));
      const double oy = std::min(y1, double(r.y + r.h)) - std::max(y0, double(r.y));
      if (ox > 0 && oy > 0) covers += ox * oy;
    }
    if (covers <= 0) continue;
    reaching.push_back(i);
    cost += clipped ? covers
                    : std::max(0.0, std::min(x1, double(w)) - std::max(x0, 0.0)) *
                          std::max(0.0, std::min(y1, double(h)) - std::max(y0, 0.0));
  }
  // Past the picture's own size, drawing it whole costs no more.
  if (whole || cost >= double(w) * h) {
    cairo_t* cr = cairo_create(picture);
    if (cache.base) {
      cairo_set_source_surface(cr, cache.base.get(), 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    } else {
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, sx, sy);
    try {
      for (std::size_t i = first; i < n; ++i) draw_element(cr, i, elements_[i]);
    } catch (...) {
      cairo_destroy(cr);
      throw;
    }
    cairo_destroy(cr);
    cairo_surface_flush(picture);
    return;
  }
  if (!cache.scratch || cairo_image_surface_get_width(cache.scratch.get()) != w ||
      cairo_image_surface_get_height(cache.scratch.get()) != h)
    cache.scratch = new_picture(w, h);
  cairo_surface_t* scratch = cache.scratch.get();
  if (cache.base) {
    copy_rects(cache.base.get(), scratch, rects);
  }
  cairo_t* cr = cairo_create(scratch);
  if (!cache.base) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const Rect& r : rects) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_fill(cr);
  }
  cairo_scale(cr, sx, sy);
  try {
    for (std::size_t i : reaching) {
      // Clipped to the rectangles, a large face or glass costs only what
      // it covers of them.
      if (!clipped_kind(elements_[i].record->kind)) {
        draw_element(cr, i, elements_[i]);
        continue;
      }
      cairo_save(cr);
      cairo_identity_matrix(cr);
      for (const Rect& r : rects) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
      cairo_clip(cr);
      cairo_scale(cr, sx, sy);
      draw_element(cr, i, elements_[i]);
      cairo_restore(cr);
    }
  } catch (...) {
    cairo_destroy(cr);
    throw;
  }
  cairo_destroy(cr);
  copy_rects(scratch, picture, rects);
}

bool GaugeRenderer::covers(std::size_t index, int x, int y) {
  const ElementState& state = elements_.at(index);
  const host::ElementHeader& e = *state.record;
  if ((e.image_flags & host::image_hidden) != 0) return false;
  if (e.kind == host::ElementKind::string) {
    const auto& s = reinterpret_cast<const host::StringElement&>(e);
    const bool shows = state.text != nullptr && state.text[0] != '\0';
    return shows && x >= e.x && y >= e.y && x - e.x < static_cast<int64_t>(s.box_width) &&
           y - e.y < static_cast<int64_t>(s.box_height);
  }
  // The element drawn alone into the one pixel.
  SurfacePtr pixel(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  cairo_t* cr = cairo_create(pixel.get());
  cairo_translate(cr, -x, -y);
  draw_element(cr, index, state);
  cairo_destroy(cr);
  cairo_surface_flush(pixel.get());
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(pixel.get()));
  return (data[0] >> 24) != 0;
}

SurfacePtr GaugeRenderer::render(double scale) {
  const int w = frame::truncate_to_int32(std::ceil(width_ * scale)), h = frame::truncate_to_int32(std::ceil(height_ * scale));
  return render_at(w, h, scale, scale);
}

SurfacePtr GaugeRenderer::render(int width, int height, RedrawCache& cache) {
  SurfacePtr picture = render(width, height);
  cache.drawn = states();
  draw_base(width, height, cache, 0);
  cache.redraws = base_review;  // the first redraw may draw a base at once
  return picture;
}

SurfacePtr GaugeRenderer::render(int width, int height) {
  if (width < 1 || height < 1)
    throw RenderError("cannot draw the gauge at " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  return render_at(width, height, static_cast<double>(width) / width_, static_cast<double>(height) / height_);
}

SurfacePtr GaugeRenderer::render_at(int w, int h, double scale_x, double scale_y) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw RenderError("cannot make a " + std::to_string(w) + " x " + std::to_string(h) + " picture");
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_scale(cr, scale_x, scale_y);
  try {
    draw(cr);
  } catch (...) {
    cairo_destroy(cr);
    throw;
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  return surface;
}

void write_png(cairo_surface_t* surface, const std::string& path) {
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
    throw RenderError(path + ": cannot write the picture (" + cairo_status_to_string(status) + ")");
}

}  // namespace panel_host
