// A gauge's or a window's picture as the pages hold it, and what changed
// in it. Pages are sent its changed rectangles only: a needle moving
// across a large dial costs a few kilobytes, not the whole picture, which
// matters most in a browser (it hands a socket's data on in small pieces).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cairo_types.h"
#include "damage.h"

namespace panel_host {

// A part of a picture as a PNG file.
struct EncodedPart {
  Rect rect;
  std::string png;
};

// Parts of a picture of width × height, as it stood at `cycle`, encoded.
struct EncodedPicture {
  uint32_t width = 0, height = 0;
  uint64_t cycle = 0;
  std::vector<EncodedPart> parts;
};

class HeldPicture {
 public:
  // Takes a new picture (cairo RGB24); what differs from the last one is
  // added to `changed` (all of it for the first or a new size).
  void take(cairo_surface_t* picture, Damage& changed);
  // A picture of width × height not taken yet: every pixel differs from
  // whatever is taken next (kept as it is when the size is the same).
  void resize(uint32_t width, uint32_t height);
  // The same, looking only inside `where` of a picture of the held one's
  // size (what lies outside it is known not to have changed).
  void take_within(cairo_surface_t* picture, Rect where, Damage& changed);
  // The same, adding the one rectangle that holds every change inside
  // `where` (an area known to hold whatever changed there).
  void take_rect(cairo_surface_t* picture, Rect where, Damage& changed);
  // The same from a smaller picture lying at (at_x, at_y) in this one, which
  // holds all of `where`: a window's gauge picture, taken without composing
  // the window where it alone shows.
  void take_rect_at(cairo_surface_t* picture, int at_x, int at_y, Rect where, Damage& changed);
  bool empty() const { return pixels_.empty(); }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // RGBA bytes, rows top down.
  std::vector<uint32_t> rgba() const;

  // The picture again, as a Cairo RGB24 surface (black when empty).
  SurfacePtr surface() const;

  // Rectangle r (inside the picture) as R, G, B, A bytes, rows top down,
  // written at `to`.
  void copy_rgba(const Rect& r, char* to) const;
  // `parts` as rectangles, each with a PNG file of its pixels: made once,
  // sent to every display that shows the picture.
  std::vector<EncodedPart> encode_parts(const Damage& parts) const;

 private:
  uint32_t width_ = 0, height_ = 0;
  // As cairo holds them (0x00RRGGBB words): a row that did not change is
  // found by one comparison; pages get R, G, B, A bytes.
  std::vector<uint32_t> pixels_;
};

}  // namespace panel_host
