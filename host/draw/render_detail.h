// What the renderer's own files share; nothing outside host/draw uses it.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "cairo_types.h"

namespace panel_host::render_detail {

// Far enough past any gauge to draw nothing, near enough for Cairo's fixed
// point coordinates.
constexpr double coordinate_limit = 1 << 20;

inline bool drawable(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && std::abs(x) < coordinate_limit && std::abs(y) < coordinate_limit;
}

// A base is drawn again, higher up, once this many redraws found nothing
// changed below that height.
constexpr int base_review = 16;

// Rows y0..y1 of a picture the target's size, the rest of it not backed:
// drawn with the target's own transformation, it is sampled as the target
// would be. The store is one per thread, kept for the next drawing.
// Columns x0..x1 of those rows start clear when asked.
template <typename T>
SurfacePtr rows_of(std::vector<T>& store, cairo_format_t format, int width, int height, int x0, int y0, int x1, int y1,
                   bool clear) {
  const int stride = cairo_format_stride_for_width(format, width);
  const std::size_t n = std::size_t(y1 - y0) * stride / sizeof(T);
  if (store.size() < n) store.resize(n);
  if (clear)
    for (int y = 0; y < y1 - y0; ++y) std::fill_n(store.begin() + std::ptrdiff_t(y) * stride / sizeof(T) + x0, x1 - x0, T{});
  return checked_picture(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(store.data()) -
                                                                 std::ptrdiff_t(y0) * stride,
                                                             format, width, height, stride),
                         width, height);
}

}  // namespace panel_host::render_detail
