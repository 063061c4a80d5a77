/*
 * Builds the panel picture from every gauge's held surface, each tile labelled with the gauge's
 * name, after asking the gauges to refresh stale pictures. It caches the PNG encoding, keyed by
 * the gauges' picture-change count.
 */
#include "panel_picture.h"

#include <vector>

#include "render_compose.h"

namespace panel_host {

namespace {

// Cairo's PNG writer calls this once per chunk; appending each chunk to the string passed as
// closure collects the whole file.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

SurfacePtr PanelPicture::picture() {
  gauges_.refresh_pictures();
  const std::vector<BenchGauge>& gauges = gauges_.all();
  std::vector<SurfacePtr> pictures;
  std::vector<Tile> tiles;
  // pictures keeps each surface alive while tiles hold raw pointers to them through compose_grid.
  for (const BenchGauge& g : gauges) pictures.push_back(g.held.surface());
  for (std::size_t i = 0; i < gauges.size(); ++i) tiles.push_back({pictures[i].get(), gauges[i].name});
  return compose_grid(tiles, static_cast<int>(tiles.size()), 1.0, panel_ground, fonts_);
}

const std::string& PanelPicture::png() {
  // png_of_ starts empty, so the first call always encodes.
  if (png_of_ != gauges_.picture_changes()) {
    const SurfacePtr panel = picture();
    std::string png;
    cairo_surface_write_to_png_stream(panel.get(), append_png, &png);
    png_ = std::move(png);
    png_of_ = gauges_.picture_changes();
  }
  return png_;
}

}  // namespace panel_host
