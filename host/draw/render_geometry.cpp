/*
 * Computes where needles point, how far moving images slide, and which target rectangle each
 * element can touch, following the placement rules the drawing code uses. needle_angle and
 * moving_image_offset turn an element's value into an angle or a pixel offset. area dispatches on
 * element kind. It returns a default Box when nothing would be drawn, and nothing when the extent
 * cannot be told.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render.h"
#include "render_detail.h"

namespace panel_host {

using render_detail::drawable;

namespace {

// The angle runs from the pivot (x, y) toward the entry's point, as atan2 gives it, over −π to π.
double entry_angle(const host::NonLinearity& e, double x, double y) { return std::atan2(e.y - y, e.x - x); }

}  // namespace

double needle_angle(const host::NonLinearity* table, std::size_t entries, double x, double y, double value) {
  if (table == nullptr || entries == 0) return 0.0;
  // NaN and values at or below the first entry point at the first entry; values past the last
  // entry fall through to it at the end.
  if (std::isnan(value) || value <= table[0].value) return entry_angle(table[0], x, y);
  for (std::size_t i = 0; i + 1 < entries; ++i) {
    const double v0 = table[i].value, v1 = table[i + 1].value;
    if (!(value <= v1)) continue;
    const double a0 = entry_angle(table[i], x, y), a1 = entry_angle(table[i + 1], x, y);
    // A step whose value does not rise jumps straight to its second angle.
    if (!(v1 > v0)) return a1;
    // The sweep always runs toward increasing angle, within 0 to 2π: from 3 to −3 radians it is −6
    // + 2π ≈ 0.28, crossing ±π instead of turning almost a full circle back.
    double sweep = std::fmod(a1 - a0, 2 * std::numbers::pi);
    if (sweep < 0) sweep += 2 * std::numbers::pi;
    return a0 + (value - v0) / (v1 - v0) * sweep;
  }
  return entry_angle(table[entries - 1], x, y);
}

double moving_image_offset(double value, double first, double second, int image_size, int window_size) {
  if (std::isnan(value) || !std::isfinite(first) || !std::isfinite(second) || first == second) return 0.0;
  // The clamped fraction along the range is multiplied by the slack: a range of 0 to 100, a value
  // of 25, an image of 400 and a window of 100 give an offset of 75.
  const double t = std::clamp((value - first) / (second - first), 0.0, 1.0);
  return t * (image_size - window_size);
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
    return Box{x, y, x + size->width, y + size->height};
  };
  switch (e.kind) {
    case host::ElementKind::static_image: return image_box(e.bitmap_id, e.x, e.y);
    case host::ElementKind::icon: {
      const double v = std::trunc(state.value);
      // This is the same test draw_element makes, so bitmap_id plus the value cannot wrap past
      // 0xFFFFFFFF.
      if (!(v >= 0) || v > static_cast<double>(0xFFFFFFFFu - e.bitmap_id)) return Box{};
      return image_box(e.bitmap_id + static_cast<uint32_t>(v), e.x, e.y);
    }
    case host::ElementKind::slider: {
      const auto& s = reinterpret_cast<const host::SliderElement&>(e);
      return image_box(e.bitmap_id, e.x + state.value_x * s.scale_x, e.y + state.value_y * s.scale_y);
    }
    case host::ElementKind::needle: return needle_area(state);
    case host::ElementKind::moving_image: {
      const auto window = bitmaps_.size(e.bitmap_id + 1);
      if (!window || !bitmaps_.size(e.bitmap_id) || !drawable(e.x, e.y)) return Box{};
      // The area is the window's rectangle at the element's position, wherever the image has slid.
      return Box{double(e.x), double(e.y), double(e.x) + window->width, double(e.y) + window->height};
    }
    case host::ElementKind::string: return string_area(state);
  }
  return std::nullopt;
}

std::optional<Box> GaugeRenderer::needle_area(const ElementState& state) {
  const auto& n = reinterpret_cast<const host::NeedleElement&>(*state.record);
  const host::ElementHeader& e = n.header;
  const auto size = bitmaps_.size(e.bitmap_id);
  if (!size || !drawable(e.x, e.y)) return Box{};
  const std::size_t entries = n.table != nullptr ? n.table_entries : 0;
  // A table past the limit makes draw_needle throw, so no box can be given.
  if (entries > needle_table_limit) return std::nullopt;
  // The turned bitmap's corners, as draw_needle places them.
  const double angle = needle_angle(n.table, entries, e.x, e.y, state.value);
  const double c = std::cos(angle), s = std::sin(angle);
  Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const double cx : {0.0, double(size->width)})
    for (const double cy : {0.0, double(size->height)}) {
      const double u = cx - e.offset_x - 0.5, v = cy - e.offset_y - 0.5;
      // Each corner is shifted by the offset and half a pixel, turned, then moved to the centre of
      // the pixel at (x, y), matching draw_needle's transformation.
      const double x = e.x + 0.5 + u * c - v * s, y = e.y + 0.5 + u * s + v * c;
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
  // The sum is non-finite when any side is.
  if (!std::isfinite(b.x0 + b.y0 + b.x1 + b.y1)) return std::nullopt;
  // Bilinear filtering reaches half a pixel past the corners.
  return Box{b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1};
}

std::optional<Box> GaugeRenderer::string_area(const ElementState& state) {
  const auto& s = reinterpret_cast<const host::StringElement&>(*state.record);
  const host::ElementHeader& e = s.header;
  if (state.text == nullptr || s.box_width == 0 || s.box_height == 0 || !drawable(e.x, e.y)) return Box{};
  const double w = std::min<uint32_t>(s.box_width, 1 << 16), h = std::min<uint32_t>(s.box_height, 1 << 16);
  const std::size_t length = strnlen(state.text, host::text_buffer_capacity);
  if (length == 0) return Box{};
  // The text's ink, with room for glyphs reaching past their advance
  // and the font's extents, within draw_string's clip.
  const TextFace& face = face_of(s);
  // room is half the face size plus 2 pixels: 12 for a 20-pixel face.
  const double room = face.size() / 2 + 2, baseline = e.y + face.ascent();
  const double x1 = std::min(e.x + w, e.x + face.advance(state.text, length) + room);
  const double y0 = std::max(e.y - h, baseline - face.ascent() - room);
  // Each side is also kept within draw_string's clip of x to x + w and y − h to y + 2h.
  const double y1 = std::min(e.y + 2 * h, baseline + std::abs(face.descent()) + room);
  return Box{std::max(double(e.x), e.x - room), y0, x1, y1};
}

}  // namespace panel_host
