// The cache of gauge pictures: each gauge drawn once per size, whatever
// number of views show it.
#include "displays.h"

namespace panel_host {

cairo_surface_t* Displays::picture(int module, int width, int height, const std::function<Source(int)>& source) {
  Picture& p = pictures_[{module, width, height}];
  p.used = true;
  const Source s = source(module);
  // While a gauge cannot be drawn (it is loading) its last picture stands.
  if (s.renderer != nullptr && (!p.surface || p.generation != s.generation)) {
    try {
      std::optional<std::vector<Box>> boxes;
      if (p.surface && s.changes != nullptr) boxes = s.changes->since(p.generation, s.generation);
      if (boxes) {
        // Only the areas of the elements that changed are drawn again.
        s.renderer->redraw(p.surface.get(),
                           pixel_rects(*boxes, static_cast<double>(width) / s.renderer->width(),
                                       static_cast<double>(height) / s.renderer->height(), width, height),
                           p.cache);
      } else {
        p.surface = s.renderer->render(width, height, p.cache);
      }
      p.generation = s.generation;
      ++gauge_draws_;
    } catch (const std::exception&) {
      p.surface.reset();  // drawn as a placeholder; the bench says why
    }
  }
  return p.surface.get();
}

}  // namespace panel_host
