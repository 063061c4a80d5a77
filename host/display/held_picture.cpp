/*
 * Keeps the last picture sent to pages as 0x00RRGGBB words, and finds what a newly drawn Cairo
 * RGB24 picture changes in it. Each take method compares the new rows with the held rows, copies
 * only the run of words that differs into the held pixels, and records that run in a Damage. take
 * looks at the whole picture, take_within at a rectangle, and take_rect and take_rect_at add one
 * bounding rectangle. A new size goes through resize, which resets the held pixels, and marks
 * everything changed. rgba, surface and copy_rgba hand the held pixels back as R, G, B, A bytes or
 * as a new surface.
 */
#include "held_picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace panel_host {

static_assert(std::endian::native == std::endian::little, "R, G, B, A bytes are written as little-endian words");

namespace {

// 0x00RRGGBB to bytes R, G, B, 255.
uint32_t to_rgba(uint32_t p) { return 0xFF000000u | ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16); }

// Takes row [x0, x1) of the picture into `held`, adding the columns that
// changed.
void take_row(const uint32_t* row, uint32_t* held, uint32_t y, uint32_t x0, uint32_t x1, Damage& changed) {
  // Four bytes a pixel; the row's held and new words are first compared in one pass.
  const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
  if (std::memcmp(row + x0, held + x0, bytes) == 0) return;
  // Both scans stop inside [x0, x1), because memcmp found at least one differing word. Example:
  // held A B C D and new A X C Y give begin 1 and end 4, so words 1 to 3 are copied, C included.
  uint32_t begin = x0, end = x1;
  while (row[begin] == held[begin]) ++begin;
  while (row[end - 1] == held[end - 1]) --end;
  std::memcpy(held + begin, row + begin, static_cast<std::size_t>(end - begin) * 4);
  // The span also covers unchanged pixels lying between the first and last change in the row.
  changed.add_span(y, begin, end);
}

}  // namespace

// Flushing first makes any drawing Cairo still holds land in the memory that is read below.
void HeldPicture::take(cairo_surface_t* picture, Damage& changed) {
  cairo_surface_flush(picture);
  const auto w = static_cast<uint32_t>(cairo_image_surface_get_width(picture));
  const auto h = static_cast<uint32_t>(cairo_image_surface_get_height(picture));
  if (w != width_ || h != height_ || pixels_.empty()) {
    resize(w, h);
    // The held pixels were just reset to words no pixel matches, so the rows below are all copied
    // as well.
    changed.add_all(w, h);
  }
  // The size now matches, so take_within does not come back here.
  take_within(picture, {0, 0, w, h}, changed);
}

void HeldPicture::resize(uint32_t width, uint32_t height) {
  // At the same size the held pixels stay, so the next take reports only real differences.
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
  // A picture of another size goes through take, which resizes and marks it all changed.
  if (static_cast<uint32_t>(cairo_image_surface_get_width(picture)) != width_ ||
      static_cast<uint32_t>(cairo_image_surface_get_height(picture)) != height_) {
    take(picture, changed);
    return;
  }
  // The right and bottom edges are cut to the held size; a where.y past y1 just leaves the loop
  // empty.
  const uint32_t x1 = std::min(width_, where.x + where.w), y1 = std::min(height_, where.y + where.h);
  // Example: width 100 and where {120, 0, 10, 5} give x1 = 100, so nothing is read.
  if (where.x >= x1) return;
  for (uint32_t y = where.y; y < y1; ++y) {
    // Rows are found by Cairo's stride, which may be more than width × 4 bytes.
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
  // At offset (0, 0) the picture and the held one coincide, so the cut below reduces to `where`
  // and the held size.
  take_rect_at(picture, 0, 0, where, changed);
}

void HeldPicture::take_rect_at(cairo_surface_t* picture, int at_x, int at_y, Rect where, Damage& changed) {
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  // Cut to this picture and to the one taken from.
  const auto x0 = static_cast<uint32_t>(std::max<int64_t>({where.x, at_x, 0}));
  const auto y0 = static_cast<uint32_t>(std::max<int64_t>({where.y, at_y, 0}));
  // Example: at_x 20, a 50-pixel-wide picture, where.x 10, where.w 100 and width_ 200 give x0 = 20
  // and x1 = min(110, 200, 70) = 70.
  const auto x1 = static_cast<uint32_t>(std::min<int64_t>(
      {int64_t{where.x} + where.w, int64_t{width_}, int64_t{at_x} + cairo_image_surface_get_width(picture)}));
  const auto y1 = static_cast<uint32_t>(std::min<int64_t>(
      {int64_t{where.y} + where.h, int64_t{height_}, int64_t{at_y} + cairo_image_surface_get_height(picture)}));
  if (x0 >= x1 || y0 >= y1) return;
  // The bounds start inverted, so rows with no change leave bx0 >= bx1 and no rectangle is added.
  uint32_t bx0 = x1, bx1 = x0, by0 = y1, by1 = y0;
  const uint32_t n = x1 - x0;
  for (uint32_t y = y0; y < y1; ++y) {
    // Row y and column x0 of the held picture are row y - at_y and column x0 - at_x of the smaller
    // one.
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
    // Rows go top down, so the last changed row is the bottom.
    by1 = y + 1;
  }
  // The one rectangle covers every changed run, with the unchanged rows and columns between them.
  if (bx0 < bx1) changed.add_rect({bx0, by0, bx1 - bx0, by1 - by0});
}

std::vector<uint32_t> HeldPicture::rgba() const {
  std::vector<uint32_t> out(pixels_.size());
  // Each word goes through to_rgba; on a little-endian machine it lies in memory as R, G, B, A
  // bytes.
  std::transform(pixels_.begin(), pixels_.end(), out.begin(), to_rgba);
  return out;
}

SurfacePtr HeldPicture::surface() const {
  // At least 1 × 1, so an empty held picture still gives a surface.
  SurfacePtr out = new_picture(static_cast<int>(std::max(width_, 1u)), static_cast<int>(std::max(height_, 1u)));
  if (pixels_.empty()) return out;
  // Flush before writing into Cairo's memory directly, and mark it dirty afterwards so Cairo reads
  // the new pixels.
  cairo_surface_flush(out.get());
  unsigned char* data = cairo_image_surface_get_data(out.get());
  const int stride = cairo_image_surface_get_stride(out.get());
  // Copied row by row, because the surface's stride may be longer than a held row.
  for (uint32_t y = 0; y < height_; ++y)
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride, pixels_.data() + static_cast<std::size_t>(y) * width_,
                static_cast<std::size_t>(width_) * 4);
  cairo_surface_mark_dirty(out.get());
  return out;
}

// `to` must hold r.w × r.h × 4 bytes; words are written by memcpy, since `to` need not be aligned.
void HeldPicture::copy_rgba(const Rect& r, char* to) const {
  for (uint32_t y = r.y; y < r.y + r.h; ++y) {
    const uint32_t* from = pixels_.data() + static_cast<std::size_t>(y) * width_ + r.x;
    for (uint32_t x = 0; x < r.w; ++x, to += 4) {
      const uint32_t q = to_rgba(from[x]);
      std::memcpy(to, &q, 4);
    }
  }
}

}  // namespace panel_host
