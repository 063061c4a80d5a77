#include "displays.h"

#include <algorithm>
#include <cmath>

namespace panel_host {

void Displays::set_windows(std::vector<WindowLayout> windows) {
  windows_ = std::move(windows);
  backdrops_.clear();
  for (const WindowLayout& w : windows_) backdrops_.push_back(std::make_unique<WindowBackdrop>(w));
  for (auto& [id, v] : views_) {
    v.stale = true;
    if (const WindowLayout* w = window(v.window)) v.fit = fit_window(*w, v.width, v.height);
  }
}

const WindowLayout* Displays::window(int number) const {
  for (const WindowLayout& w : windows_)
    if (w.number == number) return &w;
  return nullptr;
}

int Displays::open(int number, int width, int height) {
  const WindowLayout* w = window(number);
  if (w == nullptr) return -1;
  width = std::clamp(width, 1, display_side_limit);
  height = std::clamp(height, 1, display_side_limit);
  const double area = static_cast<double>(width) * height;
  if (area > display_pixel_limit) {
    const double shrink = std::sqrt(display_pixel_limit / area);
    width = std::max(1, static_cast<int>(width * shrink));
    height = std::max(1, static_cast<int>(height * shrink));
  }
  for (auto& [id, v] : views_)
    if (v.window == number && v.width == width && v.height == height) {
      ++v.users;
      return id;
    }
  long total = long{width} * height;
  for (const auto& [id, v] : views_) total += long{v.width} * v.height;
  if (total > display_total_pixel_limit) return -2;
  const int id = next_view_++;
  View& v = views_[id];
  v.window = number;
  v.width = width;
  v.height = height;
  v.fit = fit_window(*w, width, height);
  v.users = 1;
  return id;
}

void Displays::close(int id) {
  const auto it = views_.find(id);
  if (it == views_.end()) return;
  if (--it->second.users <= 0) views_.erase(it);
}

Displays::View* Displays::view(int id) {
  const auto it = views_.find(id);
  return it == views_.end() ? nullptr : &it->second;
}

cairo_surface_t* Displays::picture(int module, int width, int height, const std::function<Source(int)>& source) {
  Picture& p = pictures_[{module, width, height}];
  p.used = true;
  const Source s = source(module);
  // While a gauge cannot be drawn (it is loading) its last picture stands.
  if (s.renderer != nullptr && (!p.surface || p.generation != s.generation)) {
    try {
      p.surface = s.renderer->render(width, height);
      p.generation = s.generation;
      ++gauge_draws_;
    } catch (const std::exception&) {
      p.surface.reset();  // drawn as a placeholder; the bench says why
    }
  }
  return p.surface.get();
}

bool Displays::update(const std::function<Source(int)>& source, uint64_t cycle) {
  for (auto& [key, p] : pictures_) p.used = false;
  bool any = false;
  for (auto& [id, v] : views_) {
    const WindowLayout* w = window(v.window);
    if (w == nullptr) continue;
    std::vector<uint64_t> generations;
    for (const PlacedGauge& g : w->gauges) generations.push_back(g.module >= 0 ? source(g.module).generation : 0);
    if (!v.stale && generations == v.drawn) {
      for (const auto& key : v.pictures)
        if (auto it = pictures_.find(key); it != pictures_.end()) it->second.used = true;
      continue;
    }
    const WindowBackdrop& backdrop = *backdrops_[static_cast<std::size_t>(w - windows_.data())];
    Damage changed;
    if (v.stale || !v.canvas) {
      v.pictures.clear();
      const GaugePicture gauge_picture = [&](int module, int pw, int ph) {
        v.pictures.emplace_back(module, pw, ph);
        return picture(module, pw, ph, source);
      };
      v.canvas = draw_window(*w, backdrop, v.width, v.height, v.fit, gauge_picture, fonts_);
      v.frame.take(v.canvas.get(), changed);
    } else {
      // Only where a gauge changed is composed again and compared.
      for (const auto& key : v.pictures)
        if (auto it = pictures_.find(key); it != pictures_.end()) it->second.used = true;
      const GaugePicture gauge_picture = [&](int module, int pw, int ph) { return picture(module, pw, ph, source); };
      const PixelRect& win = v.fit.window;
      std::vector<PixelRect> dirty;
      for (std::size_t i = 0; i < w->gauges.size(); ++i) {
        if (i < v.drawn.size() && v.drawn[i] == generations[i]) continue;
        const PixelRect p = place_gauge(w->gauges[i], v.fit.scale, win.x, win.y);
        const int x0 = std::max(p.x, win.x), y0 = std::max(p.y, win.y);
        const int x1 = std::min(p.x + p.w, win.x + win.w), y1 = std::min(p.y + p.h, win.y + win.h);
        if (x0 < x1 && y0 < y1) dirty.push_back({x0, y0, x1 - x0, y1 - y0});
      }
      cairo_t* cr = cairo_create(v.canvas.get());
      try {
        for (const PixelRect& d : dirty) {
          cairo_save(cr);
          cairo_rectangle(cr, d.x, d.y, d.w, d.h);
          cairo_clip(cr);
          paint_window(cr, *w, backdrop, v.fit, gauge_picture, fonts_);
          cairo_restore(cr);
        }
      } catch (...) {
        cairo_destroy(cr);
        v.stale = true;  // composed whole next time
        throw;
      }
      cairo_destroy(cr);
      for (const PixelRect& d : dirty)
        v.frame.take_within(v.canvas.get(), {static_cast<uint32_t>(d.x), static_cast<uint32_t>(d.y),
                                             static_cast<uint32_t>(d.w), static_cast<uint32_t>(d.h)},
                            changed);
    }
    v.drawn = std::move(generations);
    v.stale = false;
    if (changed.empty()) continue;
    v.damage.add(changed);
    v.cycle = cycle;
    any = true;
  }
  // Sizes no view shows any more are let go.
  std::erase_if(pictures_, [](const auto& entry) { return !entry.second.used; });
  return any;
}

}  // namespace panel_host
