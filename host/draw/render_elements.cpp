#include <algorithm>
#include <cmath>
#include <cstring>

#include "render.h"
#include "render_detail.h"
#include "text.h"
#include "zaz/convert.h"

namespace panel_host {

using render_detail::drawable;
using render_detail::rows_of;

GaugeRenderer::GaugeRenderer(const std::vector<ElementState>& elements, ResourceSet resources, FontBook& fonts)
    : elements_(elements), bitmaps_(std::move(resources)), fonts_(fonts) {
  const host::ElementHeader& root = *elements_.at(0).record;
  const auto size = root.kind == host::ElementKind::string ? std::nullopt : bitmaps_.size(root.bitmap_id);
  if (!size)
    throw RenderError("the gauge has no size: its root element shows no bitmap the module carries (it names " +
                      resource_id_text(root.bitmap_id) + ")");
  width_ = size->width;
  height_ = size->height;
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
  {
    CairoContext c(coverage.get());
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_set_matrix(c, &m);
    cairo_rectangle(c, 0, 0, w, h);
    cairo_fill(c);
  }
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

}  // namespace panel_host
