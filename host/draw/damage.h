// What changed in a gauge's picture from one update cycle to the next, as
// rectangles: only the elements whose state, value, text or flags moved,
// each by the area it covered before and the area it covers now. Every
// picture of the gauge (the bench's, each display size) draws those areas
// again and nothing else.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gauge_driver.h"

namespace panel_host {

class GaugeRenderer;

// An area in the gauge's own units (x0 <= x1, y0 <= y1).
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return !(x1 > x0 && y1 > y0); }
  bool operator==(const Box&) const = default;
};

// A rectangle of whole pixels.
struct Rect {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
  uint64_t area() const { return uint64_t{w} * h; }
};

// Adds `r` to `rects`, joining it with one already there where their
// bounding box costs little more than the two apart (they overlap or
// nearly touch): two dials side by side stay two. Past `limit` rectangles
// they become their bounding box.
void add_rect(std::vector<Rect>& rects, Rect r, std::size_t limit = 64);

// A picture compared whole keeps its damage as one column span per band of
// this many rows.
constexpr uint32_t band_rows = 16;

// The parts of a picture that changed: per band of rows, the columns
// [begin, end) that hold every change found by comparing the picture whole;
// and rectangles where only known areas were drawn again and compared
// (joined only where it pays). Adding is a union.
class Damage {
 public:
  void add_span(uint32_t row, uint32_t begin, uint32_t end);
  void add_all(uint32_t width, uint32_t height);
  void add_rect(Rect r) { panel_host::add_rect(rects_, r); }
  void add(const Damage& other);
  bool empty() const { return spans_.empty() && rects_.empty(); }
  void clear() {
    spans_.clear();
    rects_.clear();
  }
  // As rectangles inside width × height: the bands' top down (neighbouring
  // bands with the same columns make one rectangle), then the others.
  std::vector<Rect> rects(uint32_t width, uint32_t height) const;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> spans_;  // by band; begin == end: unchanged
  std::vector<Rect> rects_;
};

// Gauge-unit boxes as the pixels they touch in a picture of width × height
// drawn `sx`, `sy` pixels a unit: rounded out, a pixel more each side for
// antialiasing and filtering, cut to the picture, joined where it pays.
std::vector<Rect> pixel_rects(const std::vector<Box>& boxes, double sx, double sy, int width, int height);

// What one draw of a gauge changed: nothing, everything, or these areas.
struct GaugeChange {
  bool all = false;
  std::vector<Box> boxes;
  bool none() const { return !all && boxes.empty(); }
};

// An element's state as it is drawn: equal states draw the same pixels.
std::string element_state(const ElementState& s);

// Watches a gauge's elements from draw to draw.
class ElementTracker {
 public:
  // What changed since the last call; everything on the first call, after
  // reset(), or when the chain's length changed. An element whose area is
  // not known makes it everything.
  GaugeChange take(GaugeRenderer& renderer, const std::vector<ElementState>& elements);
  void reset() { signatures_.clear(), areas_.clear(); }

 private:
  std::vector<std::string> signatures_;
  std::vector<Box> areas_;
};

// The changes of a gauge's last few generations, so that a picture or a
// window a few draws behind catches up by its areas alone.
class ChangeLog {
 public:
  void add(uint64_t generation, GaugeChange change);
  // The areas that changed after generation `from` up to `to`; nothing when
  // the log no longer reaches back so far (draw it whole).
  std::optional<std::vector<Box>> since(uint64_t from, uint64_t to) const;
  void clear() { entries_.clear(); }

 private:
  static constexpr std::size_t depth = 16;
  std::deque<std::pair<uint64_t, GaugeChange>> entries_;
};

}  // namespace panel_host
