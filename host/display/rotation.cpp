// Turning a view's picture for a screen mounted on its side.
#include "rotation.h"

namespace panel_host {

Rect turn_rect(Rect r, uint32_t width, uint32_t height, int turn) {
  switch (turn) {
    case 90: return {height - (r.y + r.h), r.x, r.h, r.w};
    case 180: return {width - (r.x + r.w), height - (r.y + r.h), r.w, r.h};
    case 270: return {r.y, width - (r.x + r.w), r.h, r.w};
    default: return r;
  }
}

void turn_pixels(cairo_surface_t* from, cairo_surface_t* to, Rect r, int turn) {
  cairo_surface_flush(from);
  cairo_surface_flush(to);
  const auto w = static_cast<uint32_t>(cairo_image_surface_get_width(from));
  const auto h = static_cast<uint32_t>(cairo_image_surface_get_height(from));
  const int from_stride = cairo_image_surface_get_stride(from), to_stride = cairo_image_surface_get_stride(to);
  const unsigned char* src = cairo_image_surface_get_data(from);
  unsigned char* dst = cairo_image_surface_get_data(to);
  // Written a row of the turned picture at a time: each is read down a
  // column of the picture, or along a row backwards for a half turn.
  const Rect t = turn_rect(r, w, h, turn);
  for (uint32_t ty = t.y; ty < t.y + t.h; ++ty) {
    auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<std::ptrdiff_t>(ty) * to_stride) + t.x;
    for (uint32_t tx = t.x; tx < t.x + t.w; ++tx) {
      uint32_t x = tx, y = ty;
      switch (turn) {
        case 90: x = ty, y = h - 1 - tx; break;
        case 180: x = w - 1 - tx, y = h - 1 - ty; break;
        case 270: x = w - 1 - ty, y = tx; break;
        default: break;
      }
      *out++ = reinterpret_cast<const uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * from_stride)[x];
    }
  }
  cairo_surface_mark_dirty(to);
}

}  // namespace panel_host
