/*
 * Holds a picture as RGBA words and turns its changes into wire messages. take compares a new
 * cairo RGB24 surface pixel by pixel and records each row's changed columns in a Damage, which
 * folds rows into 16-row bands. rects turns those bands into rectangles, and message packs them
 * after a fixed header as raw RGBA rows; surface converts the held pixels back for cairo.
 */
#include "frame.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace panel_host {

// Words are copied into messages as they lie in memory, so the bytes on the wire come out
// little-endian only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "frames are sent as little-endian words");

namespace {

void put32_at(std::string& out, std::size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

std::string header(FrameKind kind, uint8_t gauge, uint32_t width, uint32_t height, uint32_t cycle) {
  std::string h(frame_header_size, '\0');
  h[frame_field::kind] = static_cast<char>(kind);
  h[frame_field::gauge] = static_cast<char>(gauge);
  put32_at(h, frame_field::width, width);
  put32_at(h, frame_field::height, height);
  put32_at(h, frame_field::cycle, cycle);
  return h;
}

}  // namespace

void Damage::add_span(uint32_t row, uint32_t begin, uint32_t end) {
  if (begin >= end) return;
  const std::size_t band = row / band_rows;
  // Bands grow on demand, new ones filled with empty spans (begin == end) that mean unchanged.
  if (spans_.size() <= band) spans_.resize(band + 1, {0, 0});
  auto& [b, e] = spans_[band];
  // An empty span takes the new one as it is; otherwise it widens to cover both, e.g. [4,10) plus
  // [20,25) gives [4,25).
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
  // A band's index times band_rows is its first row, which add_span maps back to the same band.
  for (std::size_t band = 0; band < other.spans_.size(); ++band)
    add_span(static_cast<uint32_t>(band * band_rows), other.spans_[band].first, other.spans_[band].second);
}

std::vector<Rect> Damage::rects(uint32_t width, uint32_t height) const {
  std::vector<Rect> out;
  for (std::size_t band = 0; band < spans_.size(); ++band) {
    const uint32_t y = static_cast<uint32_t>(band * band_rows);
    // Spans are cut at the width, and bands past the height or left empty are skipped.
    const uint32_t begin = spans_[band].first, end = std::min(spans_[band].second, width);
    if (y >= height || begin >= end) continue;
    const uint32_t h = std::min(band_rows, height - y);
    if (!out.empty()) {
      Rect& last = out.back();
      // A band with the previous rectangle's columns that starts where it ends extends it down
      // instead of adding another.
      if (last.x == begin && last.w == end - begin && last.y + last.h == y) {
        last.h += h;
        continue;
      }
    }
    out.push_back({begin, y, end - begin, h});
  }
  return out;
}

void Frame::take(cairo_surface_t* picture, Damage& changed) {
  cairo_surface_flush(picture);
  const auto w = static_cast<uint32_t>(cairo_image_surface_get_width(picture));
  const auto h = static_cast<uint32_t>(cairo_image_surface_get_height(picture));
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  if (w != width_ || h != height_ || pixels_.empty()) {
    width_ = w;
    height_ = h;
    pixels_.assign(static_cast<std::size_t>(w) * h, 0);  // alpha 0: no word matches, so all is taken below
    changed.add_all(w, h);
  }
  for (uint32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    uint32_t* held = pixels_.data() + static_cast<std::size_t>(y) * w;
    uint32_t begin = w, end = 0;
    for (uint32_t x = 0; x < w; ++x) {
      // 0x00RRGGBB to bytes R, G, B, 255.
      const uint32_t p = row[x];
      // E.g. 0x00112233 becomes 0xFF332211, which in little-endian memory is the bytes 11, 22, 33,
      // FF.
      const uint32_t q = 0xFF000000u | ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
      if (q != held[x]) {
        held[x] = q;
        begin = std::min(begin, x);
        end = x + 1;
      }
    }
    // An unchanged row leaves begin at w and end at 0, so add_span ignores it.
    changed.add_span(y, begin, end);
  }
}

SurfacePtr Frame::surface() const {
  // Sides are kept at least 1 so cairo is never asked for a zero-sized surface.
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::max(width_, 1u)),
                                            static_cast<int>(std::max(height_, 1u))));
  if (pixels_.empty()) return out;
  cairo_surface_flush(out.get());
  unsigned char* data = cairo_image_surface_get_data(out.get());
  const int stride = cairo_image_surface_get_stride(out.get());
  for (uint32_t y = 0; y < height_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const uint32_t* held = pixels_.data() + static_cast<std::size_t>(y) * width_;
    for (uint32_t x = 0; x < width_; ++x) {
      const uint32_t q = held[x];
      row[x] = ((q & 0xFFu) << 16) | (q & 0xFF00u) | ((q >> 16) & 0xFFu);
    }
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

std::string Frame::message(uint8_t gauge, uint32_t cycle, const Damage& parts) const {
  const std::vector<Rect> rects = parts.rects(width_, height_);
  // The final size is summed first so the string is reserved once: each part adds a 16-byte header
  // plus w × h × 4 bytes, e.g. 216 for a 10×5 part.
  std::size_t size = frame_field::parts;
  for (const Rect& r : rects) size += rect_header_size + static_cast<std::size_t>(r.w) * r.h * pixel_size;
  std::string out = header(gauge_frame, gauge, width_, height_, cycle);
  out.reserve(size);
  out.resize(frame_field::parts);
  put32_at(out, frame_field::part_count, static_cast<uint32_t>(rects.size()));
  for (const Rect& r : rects) {
    const std::size_t at = out.size();
    out.resize(at + rect_header_size);
    put32_at(out, at + frame_field::part_x, r.x);
    put32_at(out, at + frame_field::part_y, r.y);
    put32_at(out, at + frame_field::part_width, r.w);
    put32_at(out, at + frame_field::part_height, r.h);
    // Each row of a part is appended straight from the held words, already in R, G, B, A byte
    // order.
    for (uint32_t y = r.y; y < r.y + r.h; ++y)
      out.append(reinterpret_cast<const char*>(pixels_.data() + static_cast<std::size_t>(y) * width_ + r.x),
                 static_cast<std::size_t>(r.w) * pixel_size);
  }
  return out;
}

std::string clip_header(uint32_t cycle) { return header(clip_file, 0, 0, 0, cycle); }

}  // namespace panel_host
