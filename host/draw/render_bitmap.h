// The module's bitmaps as the renderer draws them: decoded from the
// resource bytes (untrusted: every read is checked) into Cairo surfaces.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cairo_types.h"
#include "resources.h"

namespace panel_host {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, top row first
};

// A BITMAP resource (a DIB without its file header): 1, 4, 8 bits with a
// palette, 16 (5-5-5), 24 or 32 bits, uncompressed, either row order.
// Throws RenderError when it is none of those or its bytes fall short.
Pixels decode_bitmap(std::span<const uint8_t> dib);

// A bitmap's size in pixels.
struct BitmapSize {
  int width = 0;
  int height = 0;
};

class BitmapCache {
 public:
  explicit BitmapCache(ResourceSet resources) : resources_(std::move(resources)) {}

  // The bitmap as an ARGB32 surface, its pure black transparent when asked;
  // null when the module carries no such bitmap. Throws RenderError.
  cairo_surface_t* image(uint32_t id, bool black_transparent);

  // The bitmap as an A8 mask: pure black hides, any other colour shows.
  cairo_surface_t* window(uint32_t id);

  // Its size, or nothing when the module carries no such bitmap.
  std::optional<BitmapSize> size(uint32_t id);

 private:
  const Pixels* pixels(uint32_t id);

  ResourceSet resources_;
  std::map<uint32_t, std::optional<Pixels>> decoded_;
  // What a bitmap's surface is for: drawn whole, drawn with pure black
  // transparent, or a moving image's window.
  enum class SurfaceKind { opaque, keyed, mask };
  std::map<std::pair<uint32_t, SurfaceKind>, SurfacePtr> surfaces_;
};

}  // namespace panel_host
