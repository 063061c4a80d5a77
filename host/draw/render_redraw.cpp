// Partial redraw: the rectangles that changed drawn again over a cached
// base of the elements below the lowest that changes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render.h"
#include "render_detail.h"

namespace panel_host {

using render_detail::base_review;

namespace {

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
  {
    CairoContext cr(base.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, static_cast<double>(w) / width_, static_cast<double>(h) / height_);
    for (std::size_t i = 0; i < prefix; ++i) draw_element(cr, i, elements_[i]);
  }
  cairo_surface_flush(base.get());
  cache.base = std::move(base);
  cache.prefix = prefix;
  cache.base_states.assign(cache.drawn.begin(), cache.drawn.begin() + static_cast<std::ptrdiff_t>(prefix));
}

std::size_t GaugeRenderer::refresh_base(int w, int h, RedrawCache& cache) {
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
  return cache.base ? cache.prefix : 0;
}

GaugeRenderer::Reaching GaugeRenderer::reaching(std::size_t first, const std::vector<Rect>& rects, int w, int h) {
  const double sx = static_cast<double>(w) / width_, sy = static_cast<double>(h) / height_;
  Reaching out;
  for (std::size_t i = first; i < elements_.size(); ++i) {
    const std::optional<Box> a = area(i);
    if (!a) {
      out.whole = true;
      return out;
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
    out.elements.push_back(i);
    out.cost += clipped ? covers
                        : std::max(0.0, std::min(x1, double(w)) - std::max(x0, 0.0)) *
                              std::max(0.0, std::min(y1, double(h)) - std::max(y0, 0.0));
  }
  return out;
}

void GaugeRenderer::redraw(cairo_surface_t* picture, const std::vector<Rect>& rects, RedrawCache& cache) {
  if (rects.empty()) return;
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  const std::size_t first = refresh_base(w, h, cache);

  // Cairo samples a filtered bitmap (a needle, turned), and lays out
  // glyphs, by what a drawing covers within the clip: clipped, a pixel can
  // come out otherwise than drawn whole. So those are not clipped: the
  // elements that reach the rectangles are drawn whole, in order, over the
  // base (or black), on a scratch picture of the same size, and the
  // rectangles are copied from it. Each pixel depends only on what lies
  // under it, so what the scratch holds elsewhere does not matter.
  const Reaching reach = reaching(first, rects, w, h);
  // Past the picture's own size, drawing it whole costs no more.
  if (reach.whole || reach.cost >= double(w) * h)
    redraw_whole(picture, cache, first);
  else
    redraw_reaching(picture, rects, cache, reach.elements);
}

void GaugeRenderer::redraw_whole(cairo_surface_t* picture, const RedrawCache& cache, std::size_t first) {
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  {
    CairoContext cr(picture);
    if (cache.base) {
      cairo_set_source_surface(cr, cache.base.get(), 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    } else {
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, static_cast<double>(w) / width_, static_cast<double>(h) / height_);
    for (std::size_t i = first; i < elements_.size(); ++i) draw_element(cr, i, elements_[i]);
  }
  cairo_surface_flush(picture);
}

void GaugeRenderer::redraw_reaching(cairo_surface_t* picture, const std::vector<Rect>& rects, RedrawCache& cache,
                                    const std::vector<std::size_t>& reaching) {
  const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
  const double sx = static_cast<double>(w) / width_, sy = static_cast<double>(h) / height_;
  if (!cache.scratch || cairo_image_surface_get_width(cache.scratch.get()) != w ||
      cairo_image_surface_get_height(cache.scratch.get()) != h)
    cache.scratch = new_picture(w, h);
  cairo_surface_t* scratch = cache.scratch.get();
  if (cache.base) copy_rects(cache.base.get(), scratch, rects);
  {
    CairoContext cr(scratch);
    if (!cache.base) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      for (const Rect& r : rects) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
      cairo_fill(cr);
    }
    cairo_scale(cr, sx, sy);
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
  }
  copy_rects(scratch, picture, rects);
}

}  // namespace panel_host
