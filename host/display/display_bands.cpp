// The band scheduler: what changed composed into each view a band at a
// time, within the pixel and time budgets, each view taking its turn.
#include "displays.h"

#include <algorithm>
#include <cstring>

namespace panel_host {

namespace {

// The first rows of `r` that make at most `pixels` (a row at least).
Rect first_band(Rect r, uint64_t pixels) {
  const uint64_t rows = std::max<uint64_t>(1, pixels / std::max<uint32_t>(r.w, 1));
  r.h = static_cast<uint32_t>(std::min<uint64_t>(r.h, rows));
  return r;
}

// The gauge picture that alone makes band `d` of a window: the topmost
// gauge there, if it covers all of the band inside the window. Pictures
// are opaque and lie at whole pixels, so such a band is the picture's own
// pixels, copied without composing the window. Null where it takes more.
struct SoleGauge {
  cairo_surface_t* picture = nullptr;
  PixelRect at;
};
SoleGauge sole_gauge(const WindowLayout& w, const Fit& fit, Rect d, const GaugePicture& gauge_picture) {
  const PixelRect& win = fit.window;
  const int x0 = static_cast<int>(d.x), y0 = static_cast<int>(d.y);
  const int x1 = x0 + static_cast<int>(d.w), y1 = y0 + static_cast<int>(d.h);
  if (x0 < win.x || y0 < win.y || x1 > win.x + win.w || y1 > win.y + win.h) return {};
  for (auto g = w.gauges.rbegin(); g != w.gauges.rend(); ++g) {
    const PixelRect p = place_gauge(*g, fit.scale, win.x, win.y);
    if (p.x >= x1 || p.y >= y1 || p.x + p.w <= x0 || p.y + p.h <= y0) continue;
    if (g->module < 0 || x0 < p.x || y0 < p.y || x1 > p.x + p.w || y1 > p.y + p.h) return {};
    return {gauge_picture(g->module, p.w, p.h), p};
  }
  return {};
}

// Rectangle r (pixels of the canvas), cut to `within`, added to `pending`.
void add_within(std::vector<Rect>& pending, const PixelRect& r, const PixelRect& within) {
  const int x0 = std::max(r.x, within.x), y0 = std::max(r.y, within.y);
  const int x1 = std::min(r.x + r.w, within.x + within.w), y1 = std::min(r.y + r.h, within.y + within.h);
  if (x0 < x1 && y0 < y1)
    add_rect(pending, {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1 - x0),
                       static_cast<uint32_t>(y1 - y0)});
}

void copy_band(cairo_surface_t* from, const PixelRect& at, cairo_surface_t* to, Rect d) {
  cairo_surface_flush(from);
  cairo_surface_flush(to);
  const int from_stride = cairo_image_surface_get_stride(from), to_stride = cairo_image_surface_get_stride(to);
  const unsigned char* src = cairo_image_surface_get_data(from);
  unsigned char* dst = cairo_image_surface_get_data(to);
  for (uint32_t y = d.y; y < d.y + d.h; ++y)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * to_stride + std::ptrdiff_t{d.x} * 4,
                src + static_cast<std::ptrdiff_t>(static_cast<int>(y) - at.y) * from_stride +
                    static_cast<std::ptrdiff_t>(static_cast<int>(d.x) - at.x) * 4,
                std::size_t{d.w} * 4);
  cairo_surface_mark_dirty_rectangle(to, static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.w),
                                     static_cast<int>(d.h));
}

}  // namespace

std::vector<int> Displays::views_in_turn() {
  std::vector<int> order;
  for (auto& [id, v] : views_)
    if (id >= first_next_) order.push_back(id);
  for (auto& [id, v] : views_)
    if (id < first_next_) order.push_back(id);
  return order;
}

bool Displays::update(const std::function<Source(int)>& source, uint64_t cycle, uint64_t budget) {
  if (!budget_.begin(budget)) return false;  // spent ahead: wait
  for (auto& [key, p] : pictures_) p.used = false;
  // A view left behind keeps its pictures.
  for (auto& [id, v] : views_)
    for (const auto& key : v.pictures)
      if (auto it = pictures_.find(key); it != pictures_.end()) it->second.used = true;
  const std::vector<int> order = views_in_turn();
  first_next_ = 0;
  // A view the budget cut short goes first next time, but not the one that
  // went first this time while another waits: each has its turn.
  const int first = order.empty() ? 0 : order.front();
  bool first_cut = false;
  const auto cut = [&](int id) {
    if (id == first) first_cut = true;
    else if (first_next_ == 0) first_next_ = id;
  };
  bool any = false;
  for (const int id : order) {
    View& v = views_.at(id);
    const WindowLayout* w = window(v.window);
    if (w == nullptr) continue;
    std::vector<uint64_t> generations;
    for (const PlacedGauge& g : w->gauges) generations.push_back(g.module >= 0 ? source(g.module).generation : 0);
    if (!v.stale && generations == v.drawn && v.pending.empty()) continue;
    if (!plan(v, *w, generations, source)) {
      cut(id);
      continue;
    }
    // Every change up to now is either composed already or pending.
    v.drawn = std::move(generations);
    const GaugePicture gauge_picture = [&](int module, int pw, int ph) { return picture(module, pw, ph, source); };
    Damage changed;
    const bool composed = compose_pending(v, *w, gauge_picture, changed);
    if (!v.pending.empty()) cut(id);
    if (!composed) continue;
    note_placeholders(v, *w);
    if (changed.empty()) continue;
    v.damage.add(changed);
    v.cycle = cycle;
    ++v.revision;
    any = true;
  }
  if (first_next_ == 0 && first_cut) first_next_ = first;
  // Sizes no view shows any more are let go.
  std::erase_if(pictures_, [](const auto& entry) { return !entry.second.used; });
  budget_.end();
  return any;
}

bool Displays::plan(View& v, const WindowLayout& w, const std::vector<uint64_t>& generations,
                    const std::function<Source(int)>& source) {
  const Rect canvas_rect{0, 0, static_cast<uint32_t>(v.composed_width()), static_cast<uint32_t>(v.composed_height())};
  const bool whole = v.stale || !v.canvas || v.placeholders.size() != w.gauges.size();
  if (whole) {
    // Composed anew, a band at a time: what is not composed yet waits in
    // `pending` and shows black until its turn.
    if (budget_.over(std::min<uint64_t>(canvas_rect.area(), display_band_pixels))) return false;
    // Both made before either is kept: a picture Cairo cannot make is an
    // error the bench reports, and the view stays as it was.
    SurfacePtr canvas = new_picture(v.composed_width(), v.composed_height());
    SurfacePtr turned = v.turn != 0 ? new_picture(v.width, v.height) : nullptr;
    v.canvas = std::move(canvas);
    v.turned = std::move(turned);
    v.held.resize(static_cast<uint32_t>(v.width), static_cast<uint32_t>(v.height));
    v.pending = {canvas_rect};
    v.placeholders.assign(w.gauges.size(), 0);
    v.pictures.clear();
    for (const PlacedGauge& g : w.gauges)
      if (g.module >= 0) {
        const PixelRect p = place_gauge(g, v.fit.scale, v.fit.window.x, v.fit.window.y);
        v.pictures.push_back({g.module, p.w, p.h});
        if (auto it = pictures_.find(v.pictures.back()); it != pictures_.end()) it->second.used = true;
      }
    v.stale = false;
    return true;
  }
  // Where the window changed: each changed gauge's changed areas, or all
  // of it where they are not known.
  const PixelRect& win = v.fit.window;
  for (std::size_t i = 0; i < w.gauges.size(); ++i) {
    if (i < v.drawn.size() && v.drawn[i] == generations[i]) continue;
    const PixelRect p = place_gauge(w.gauges[i], v.fit.scale, win.x, win.y);
    std::vector<Rect> parts{{0, 0, static_cast<uint32_t>(std::max(p.w, 0)), static_cast<uint32_t>(std::max(p.h, 0))}};
    const Source s = w.gauges[i].module >= 0 ? source(w.gauges[i].module) : Source{};
    if (s.renderer != nullptr && s.changes != nullptr && !v.placeholders[i] && i < v.drawn.size())
      if (const auto boxes = s.changes->since(v.drawn[i], generations[i]))
        parts = pixel_rects(*boxes, static_cast<double>(p.w) / s.renderer->width(),
                            static_cast<double>(p.h) / s.renderer->height(), p.w, p.h);
    for (const Rect& r : parts)
      add_within(v.pending,
                 {p.x + static_cast<int>(r.x), p.y + static_cast<int>(r.y), static_cast<int>(r.w), static_cast<int>(r.h)},
                 win);
  }
  return true;
}

bool Displays::compose_pending(View& v, const WindowLayout& w, const GaugePicture& gauge_picture, Damage& changed) {
  // Each band composed and taken before the next is weighed, so that the
  // time it took counts.
  const WindowBackdrop& backdrop = *backdrops_[static_cast<std::size_t>(&w - windows_.data())];
  bool composed = false;
  while (!v.pending.empty()) {
    const Rect band = first_band(v.pending.front(), display_band_pixels);
    if (budget_.over(band.area())) break;
    budget_.spend(band.area());
    composed_pixels_ += band.area();
    Rect& rest = v.pending.front();
    rest.y += band.h;
    rest.h -= band.h;
    if (rest.h == 0) v.pending.erase(v.pending.begin());
    composed = true;
    if (v.turn == 0)
      if (const SoleGauge sole = sole_gauge(w, v.fit, band, gauge_picture); sole.picture != nullptr) {
        // Its picture's own pixels, taken without composing them first:
        // the canvas is read only where it was just composed.
        v.held.take_rect_at(sole.picture, sole.at.x, sole.at.y, band, changed);
        continue;
      }
    try {
      compose_band(v, w, backdrop, band, gauge_picture);
    } catch (...) {
      v.stale = true;  // composed whole next time
      throw;
    }
    if (v.turn == 0) {
      v.held.take_rect(v.canvas.get(), band, changed);
      continue;
    }
    // Only what was composed again is turned, then compared there.
    turn_pixels(v.canvas.get(), v.turned.get(), band, v.turn);
    v.held.take_rect(v.turned.get(), turn_rect(band, v.composed_width(), v.composed_height(), v.turn), changed);
  }
  return composed;
}

void Displays::note_placeholders(View& v, const WindowLayout& w) {
  for (std::size_t i = 0; i < w.gauges.size(); ++i) {
    const PlacedGauge& g = w.gauges[i];
    if (g.module < 0) continue;
    const PixelRect p = place_gauge(g, v.fit.scale, v.fit.window.x, v.fit.window.y);
    const auto it = pictures_.find({g.module, p.w, p.h});
    const char now = it != pictures_.end() && !it->second.surface;
    if (now == v.placeholders[i]) continue;
    v.placeholders[i] = now;
    add_within(v.pending, p, v.fit.window);
  }
}

// Band d of view v's window composed again on its canvas.
void Displays::compose_band(View& v, const WindowLayout& w, const WindowBackdrop& backdrop, Rect d,
                            const GaugePicture& gauge_picture) {
  if (const SoleGauge sole = sole_gauge(w, v.fit, d, gauge_picture); sole.picture != nullptr) {
    copy_band(sole.picture, sole.at, v.canvas.get(), d);
    return;
  }
  CairoContext cr(v.canvas.get());
  cairo_rectangle(cr, d.x, d.y, d.w, d.h);
  cairo_clip(cr);
  paint_window(cr, w, backdrop, v.fit, gauge_picture, fonts_);
}


}  // namespace panel_host
