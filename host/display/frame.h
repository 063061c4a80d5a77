// A gauge's picture as the pages hold it, and what changed in it.
// Frames travel as their changed rectangles only: a needle moving across a
// large dial costs a few kilobytes, not the whole picture, which matters
// most in a browser (it hands a socket's data on in small pieces).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cairo_types.h"
#include "damage.h"

namespace panel_host {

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

// The binary messages of protocol.md: where each field lies, in bytes
// from the message's start (a part's, from the part's). The page is told
// the same numbers (page_constants.h).
enum FrameKind : uint8_t { gauge_frame = 1, clip_file = 2, encoded_frame = 3 };
namespace frame_field {
inline constexpr std::size_t kind = 0, gauge = 1, width = 4, height = 8, cycle = 12, part_count = 16, parts = 20;
inline constexpr std::size_t part_x = 0, part_y = 4, part_width = 8, part_height = 12, part_bytes = 16;
}  // namespace frame_field
constexpr std::size_t frame_header_size = 16;
constexpr std::size_t rect_header_size = 16;
constexpr std::size_t encoded_rect_header_size = 20;
constexpr std::size_t pixel_size = 4;  // R, G, B, A

class Frame {
 public:
  // Takes a new picture (cairo RGB24); what differs from the last one is
  // added to `changed` (all of it for the first or a new size).
  void take(cairo_surface_t* picture, Damage& changed);
  // A picture of width × height not taken yet: every pixel differs from
  // whatever is taken next (kept as it is when the size is the same).
  void resize(uint32_t width, uint32_t height);
  // The same, looking only inside `where` of a picture of the frame's own
  // size (what lies outside it is known not to have changed).
  void take_within(cairo_surface_t* picture, Rect where, Damage& changed);
  // The same, adding the one rectangle that holds every change inside
  // `where` (an area known to hold whatever changed there).
  void take_rect(cairo_surface_t* picture, Rect where, Damage& changed);
  bool empty() const { return pixels_.empty(); }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // RGBA bytes, rows top down.
  std::vector<uint32_t> rgba() const;

  // The picture again, as a Cairo RGB24 surface (black when empty).
  SurfacePtr surface() const;

  // The message that carries `parts` of this picture to a page.
  std::string message(uint8_t gauge, uint32_t cycle, const Damage& parts) const;
  // The same with each part a PNG file (kind encoded_frame), for displays:
  // made once, sent to every page that shows the picture.
  std::string encoded_message(uint32_t cycle, const Damage& parts) const;

 private:
  uint32_t width_ = 0, height_ = 0;
  // As cairo holds them (0x00RRGGBB words): a row that did not change is
  // found by one comparison; pages get R, G, B, A bytes.
  std::vector<uint32_t> pixels_;
};

// The header of a recorded clip's message; the WebP file follows it.
std::string clip_header(uint32_t cycle);

}  // namespace panel_host
