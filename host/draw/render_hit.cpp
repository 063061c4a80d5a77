// Hit tests: which pixels an element draws.
#include "render.h"

namespace panel_host {

// Answers by kind: a hidden element covers nothing, a string element covers its box while it has
// text, and any other is drawn and its pixel's alpha tested.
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
  SurfacePtr pixel = new_picture(1, 1, CAIRO_FORMAT_ARGB32);
  {
    CairoContext cr(pixel.get());
    // Shifting by -x,-y puts the asked pixel on the surface's only pixel.
    cairo_translate(cr, -x, -y);
    draw_element(cr, index, state);
  }
  cairo_surface_flush(pixel.get());
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(pixel.get()));
  // Alpha is the top byte of an ARGB32 pixel, so any nonzero alpha counts as covered.
  return (data[0] >> 24) != 0;
}

}  // namespace panel_host
