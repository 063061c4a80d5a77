/*
 * Lays out captioned tiles in a grid and paints them onto one new picture. grid_geometry sizes
 * each column by its widest tile or caption and each row by its tallest tile plus a caption band,
 * with margins around and between them. It returns the picture's size and one spot per item, in
 * item order. compose_grid builds its items from its tiles in that same order, so spots[i] belongs
 * to tiles[i].
 */
#include "render_compose.h"

#include <algorithm>
#include <cmath>

#include "zaz/convert.h"

namespace panel_host {

namespace {

// These sizes are in unscaled pixels, and each use multiplies them by scale.
constexpr double margin = 16;
constexpr double caption_height = 24;
constexpr double caption_size = 14;
constexpr const char* caption_font = "DejaVu Sans";

const TextFace& caption_face(double scale, FontBook& fonts) {
  return fonts.face(caption_font, 400, caption_size * scale);
}

}  // namespace

int sheet_columns(int n, int tile_width, int tile_height) {
  if (n <= 1 || tile_width <= 0) return 1;
  // The sheet is square when columns times width equals rows times height, with rows = n /
  // columns, so columns squared is n * height / width: 8 tiles of 100 x 200 give 4 columns and 2
  // rows, 400 x 400.
  const double c = std::sqrt(static_cast<double>(n) * tile_height / tile_width);
  return std::clamp(frame::truncate_to_int32(std::round(c)), 1, n);
}

GridGeometry grid_geometry(const std::vector<GridItem>& items, int columns, double scale, FontBook& fonts) {
  // Columns are kept between 1 and the item count; with no items there are no rows.
  columns = std::max(1, std::min<int>(columns, static_cast<int>(items.size())));
  const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
  const TextFace& face = caption_face(scale, fonts);
  std::vector<double> widths(columns, 0), heights(rows, 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double caption = std::ceil(face.advance(items[i].caption.c_str(), items[i].caption.size()));
    widths[i % columns] = std::max<double>({widths[i % columns], caption, static_cast<double>(items[i].width)});
    heights[i / columns] = std::max<double>(heights[i / columns], items[i].height);
  }
  const double m = margin * scale, ch = caption_height * scale;
  // At scale 1 with column widths 100 and 50, the width is 16 + 116 + 66 = 198 pixels.
  double total_w = m, total_h = m;
  for (double w : widths) total_w += w + m;
  for (double h : heights) total_h += h + ch + m;

  GridGeometry g;
  g.width = frame::truncate_to_int32(std::ceil(total_w));
  g.height = frame::truncate_to_int32(std::ceil(total_h));
  double y = m;
  for (int r = 0; r < rows; ++r) {
    double x = m;
    for (int c = 0; c < columns; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * columns + c;
      if (i >= items.size()) break;
      GridSpot spot;
      // Tiles and captions are centred in their cells and floored to whole pixels.
      spot.x = std::floor(x + (widths[c] - items[i].width) / 2);
      spot.y = std::floor(y + (heights[r] - items[i].height) / 2);
      const std::string& text = items[i].caption;
      spot.caption_width = face.advance(text.c_str(), text.size());
      spot.caption_x = std::floor(x + (widths[c] - spot.caption_width) / 2);
      spot.baseline = std::round(y + heights[r] + (ch + face.ascent() - face.descent()) / 2);
      g.spots.push_back(spot);
      x += widths[c] + m;
    }
    y += heights[r] + ch + m;
  }
  return g;
}

SurfacePtr compose_grid(const std::vector<Tile>& tiles, int columns, double scale, double ground, FontBook& fonts) {
  std::vector<GridItem> items;
  for (const Tile& t : tiles)
    items.push_back({cairo_image_surface_get_width(t.picture), cairo_image_surface_get_height(t.picture), t.caption});
  const GridGeometry g = grid_geometry(items, columns, scale, fonts);
  const TextFace& face = caption_face(scale, fonts);

  SurfacePtr out = new_picture(g.width, g.height);
  {
    CairoContext cr(out.get());
    // Blue is raised slightly above red and green.
    cairo_set_source_rgb(cr, ground, ground, ground * 1.05);
    cairo_paint(cr);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const GridSpot& s = g.spots[i];
      cairo_set_source_surface(cr, tiles[i].picture, s.x, s.y);
      cairo_rectangle(cr, s.x, s.y, items[i].width, items[i].height);
      cairo_fill(cr);
      const std::string& text = tiles[i].caption;
      cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
      face.draw(cr, text.c_str(), text.size(), s.caption_x, s.baseline, s.caption_x + s.caption_width);
    }
  }
  cairo_surface_flush(out.get());
  return out;
}

}  // namespace panel_host
