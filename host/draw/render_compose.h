// Pictures made of pictures: the panel (instruments side by side, each
// named under it) and the contact sheet of a timeline's frames.
#pragma once

#include <string>
#include <vector>

#include "fonts.h"
#include "render_bitmap.h"

namespace panel_host {

struct Tile {
  cairo_surface_t* picture;
  std::string caption;
};

// Where compose_grid puts each tile of a grid: the picture's corner and its
// caption's pen, in the picture's pixels. The panel made up without a
// panel.cfg places its gauges here too.
struct GridSpot {
  double x = 0, y = 0;              // the tile's top left corner
  double caption_x = 0, baseline = 0, caption_width = 0;
};
struct GridGeometry {
  int width = 0, height = 0;
  std::vector<GridSpot> spots;  // one a tile, in order
};
struct GridItem {
  int width = 0, height = 0;
  std::string caption;
};
GridGeometry grid_geometry(const std::vector<GridItem>& items, int columns, double scale, FontBook& fonts);

// The tiles in a grid of `columns`, row by row on a grey ground (0 black,
// 1 white), each centred in its cell with its caption under it. Columns
// are as wide as their widest tile or caption, rows as tall as their
// tallest tile; `scale` sizes the margins and captions to match tiles
// drawn at that scale.
SurfacePtr compose_grid(const std::vector<Tile>& tiles, int columns, double scale, double ground, FontBook& fonts);

// Grounds: a panel's, and the darker sheet its frames lie on.
inline constexpr double panel_ground = 0.16;
inline constexpr double sheet_ground = 0.07;

// Columns that make a sheet of n tiles of this shape roughly square.
int sheet_columns(int n, int tile_width, int tile_height);

}  // namespace panel_host
