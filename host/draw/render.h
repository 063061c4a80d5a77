// Drawing a gauge's element chain as the panel system does, after an update
// cycle: root first, each element over those before it, in the gauge's own
// pixels (origin top left, y down).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "damage.h"
#include "fonts.h"
#include "gauge_driver.h"
#include "render_bitmap.h"
#include "resources.h"

namespace panel_host {

// Where a needle points for a value: radians clockwise from pointing right
// (y grows downwards), toward the table point whose value it is; between
// neighbouring entries it turns clockwise, linearly in value; past either
// end, and for a value that is not a number, it rests at the end entry
// (the first for NaN). Without a table it points right.
double needle_angle(const host::NonLinearity* table, std::size_t entries, double x, double y, double value);

// How far a moving image is displaced inside its window along one axis:
// 0 at the range's first value, image_size - window_size at its second,
// linear between and held at the ends; NaN and an axis whose two values
// are equal stay at 0.
double moving_image_offset(double value, double first, double second, int image_size, int window_size);

// What redraw() keeps beside one picture of a gauge, so that a change is
// drawn again cheaply: a scratch picture, and the elements below the
// lowest one that changes, drawn whole once (a needle moving over a dial
// does not draw the dial again). It goes with its picture.
struct RedrawCache {
  SurfacePtr scratch;
  SurfacePtr base;                       // elements [0, prefix) drawn whole, from black
  std::size_t prefix = 0;
  std::vector<std::string> drawn;        // each element's state as the picture shows it
  std::vector<std::string> base_states;  // elements [0, prefix) as `base` shows them
  std::size_t lowest = 0;                // the lowest element changed since base was drawn
  int redraws = 0;                       // since base was drawn
};

class GaugeRenderer {
 public:
  // Draws the elements as they stand at each draw: a gauge's elements()
  // (of a gauge here or in a child process), which must outlive this.
  // Throws RenderError when the gauge has no size (the root element must
  // be an image the module carries).
  GaugeRenderer(const std::vector<ElementState>& elements, ResourceSet resources, FontBook& fonts);

  int width() const { return width_; }
  int height() const { return height_; }

  // Draws the chain as the elements stand now, at the user-space origin.
  // Throws RenderError on a bitmap that cannot be decoded.
  void draw(cairo_t* cr);

  // A picture `scale` times the gauge's size that starts opaque black.
  SurfacePtr render(double scale = 1.0);
  // The gauge stretched to exactly width x height pixels (each at least 1),
  // across and down apart, as a panel window places it. Throws RenderError.
  SurfacePtr render(int width, int height);
  // The same, remembering in `cache` what it shows, for redraw().
  SurfacePtr render(int width, int height, RedrawCache& cache);

  // The area element `index` covers as it stands now, in the gauge's
  // units: empty when it draws nothing; nothing when it cannot be told
  // (then the whole gauge counts).
  std::optional<Box> area(std::size_t index);

  // Draws `rects` of a picture made by render(width, height, cache) again as the
  // elements stand now; what lies outside them is left as it is. Inside
  // them every pixel is the one a whole render gives. Throws RenderError.
  // `cache` is what redraw() keeps beside this picture since render().
  void redraw(cairo_surface_t* picture, const std::vector<Rect>& rects, RedrawCache& cache);

  // Whether element `index`, as it stands now, draws the pixel (x, y):
  // an image where it is not transparent, a string anywhere in its box
  // while it shows text. Hidden elements cover nothing.
  bool covers(std::size_t index, int x, int y);

  // What the gauge asked for and could not be drawn, once each.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // The face and box a string element is drawn with.
  const TextFace& face_of(const host::StringElement& s);

 private:
  void draw_element(cairo_t* cr, std::size_t index, const ElementState& state);
  void draw_image(cairo_t* cr, cairo_surface_t* image, double x, double y);
  void draw_needle(cairo_t* cr, std::size_t index, const ElementState& state);
  void draw_moving_image(cairo_t* cr, std::size_t index, const ElementState& state);
  void draw_string(cairo_t* cr, const ElementState& state);
  cairo_surface_t* image_of(std::size_t index, uint32_t id, bool required);
  bool lay_on_turned(cairo_t* cr, double w, double h);
  static void mask_by_window(cairo_t* cr, cairo_surface_t* window, double x, double y);
  bool lay_on_tape(cairo_t* cr, std::size_t index, cairo_surface_t* image, cairo_surface_t* window, double x, double y,
                   double ix, double iy);
  SurfacePtr render_at(int width, int height, double scale_x, double scale_y);
  std::optional<Box> needle_area(const ElementState& state);
  std::optional<Box> string_area(const ElementState& state);
  std::vector<std::string> states() const;
  void draw_base(int width, int height, RedrawCache& cache, std::size_t prefix);
  // Brings the cache's base up to date for a redraw of a width × height
  // picture; the first element to draw over it.
  std::size_t refresh_base(int width, int height, RedrawCache& cache);
  // The elements from `first` up that reach the rectangles, and what
  // drawing them costs in pixels; `whole` where an area cannot be told.
  struct Reaching {
    std::vector<std::size_t> elements;
    double cost = 0;
    bool whole = false;
  };
  Reaching reaching(std::size_t first, const std::vector<Rect>& rects, int width, int height);
  void redraw_whole(cairo_surface_t* picture, const RedrawCache& cache, std::size_t first);
  void redraw_reaching(cairo_surface_t* picture, const std::vector<Rect>& rects, RedrawCache& cache,
                       const std::vector<std::size_t>& reaching);
  void warn(std::size_t index, const std::string& what);

  const std::vector<ElementState>& elements_;
  BitmapCache bitmaps_;
  FontBook& fonts_;
  int width_ = 0, height_ = 0;
  std::vector<std::string> warnings_;
  std::set<std::string> warned_;
  // Where a moving image's window falls on the target it was last laid on
  // (its pixels x0..x1 by y0..y1), and its mask there.
  struct Tape {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_surface_t* window = nullptr;
    int width = 0, height = 0;
    double x = 0, y = 0;
    cairo_matrix_t matrix{};
    std::vector<unsigned char> mask;
  };
  std::map<std::size_t, Tape> tapes_;
  static void mask_tape(Tape& t);
  static void lay_over(const Tape& t, cairo_surface_t* picture, cairo_surface_t* target, int x0, int y0, int x1, int y1);
};

// Writes the surface as a PNG; throws RenderError naming the path.
void write_png(cairo_surface_t* surface, const std::string& path);

}  // namespace panel_host
