// A whole render of a gauge, and its PNG file.
#include "render.h"

#include <cmath>

#include "render_detail.h"
#include "zaz/convert.h"

namespace panel_host {

SurfacePtr GaugeRenderer::render(double scale) {
  // Sizes round up: a width of 101 at scale 1.5 is 151.5, so the picture is 152 pixels wide; both
  // axes use the same scale.
  const int w = frame::truncate_to_int32(std::ceil(width_ * scale)), h = frame::truncate_to_int32(std::ceil(height_ * scale));
  return render_at(w, h, scale, scale);
}

SurfacePtr GaugeRenderer::render(int width, int height, RedrawCache& cache) {
  SurfacePtr picture = render(width, height);
  // States are recorded after drawing, so redraw() compares against what this picture shows; the
  // base then starts from prefix 0.
  cache.drawn = states();
  draw_base(width, height, cache, 0);
  cache.redraws = render_detail::base_review;  // the first redraw may draw a base at once
  return picture;
}

SurfacePtr GaugeRenderer::render(int width, int height) {
  if (width < 1 || height < 1)
    throw RenderError("cannot draw the gauge at " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  // Each axis gets its own scale: a 200 × 100 gauge drawn at 400 × 100 pixels is scaled by 2 and
  // 1.
  return render_at(width, height, static_cast<double>(width) / width_, static_cast<double>(height) / height_);
}

SurfacePtr GaugeRenderer::render_at(int w, int h, double scale_x, double scale_y) {
  SurfacePtr surface = new_picture(w, h);
  {
    CairoContext cr(surface.get());
    // Black is painted before scaling, so it covers every pixel, including the rounded-up edge.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale_x, scale_y);
    draw(cr);
  }
  // Flushed so that reading the surface's pixels directly sees everything cairo drew.
  cairo_surface_flush(surface.get());
  return surface;
}

void write_png(cairo_surface_t* surface, const std::string& path) {
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
    throw RenderError(path + ": cannot write the picture (" + cairo_status_to_string(status) + ")");
}

}  // namespace panel_host
