#include "part_decoder.h"

#include <spng.h>

#include <memory>
#include <utility>

namespace panel_display {

namespace {

struct SpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

std::string failed(const char* step, int error) { return std::string(step) + ": " + spng_strerror(error); }

}  // namespace

std::string decode_part(const FramePart& part, uint8_t* rows, std::size_t pitch, bool bgr) {
  const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) return "no memory for a PNG decoder";
  spng_ctx* c = ctx.get();
  // Nothing a part carries is larger than the part, and chunks beyond the
  // image are of no use here.
  spng_set_image_limits(c, part.area.w, part.area.h);
  spng_set_chunk_limits(c, 1u << 20, 1u << 20);
  if (int e = spng_set_png_buffer(c, part.png.data(), part.png.size()); e != 0) return failed("the PNG", e);
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(c, &ihdr); e != 0) {
    // The limits refuse a larger image before its header is taken.
    if (e == SPNG_EWIDTH || e == SPNG_EHEIGHT || e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT)
      return "a PNG larger than its part (" + std::to_string(part.area.w) + " x " + std::to_string(part.area.h) + ")";
    return failed("the PNG's header", e);
  }
  if (ihdr.width != part.area.w || ihdr.height != part.area.h)
    return "a PNG of " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " for a part of " +
           std::to_string(part.area.w) + " x " + std::to_string(part.area.h);
  if (ihdr.bit_depth != 8 || ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR)
    return "a PNG of " + std::to_string(ihdr.bit_depth) + "-bit colour type " + std::to_string(ihdr.color_type) +
           " (parts are 8-bit RGB)";
  if (ihdr.interlace_method != 0) return "an interlaced PNG (parts are not)";
  if (int e = spng_decode_image(c, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE); e != 0)
    return failed("the PNG's image", e);
  const std::size_t row_bytes = std::size_t{part.area.w} * 4;
  for (uint32_t y = 0; y < part.area.h; ++y) {
    uint8_t* row = rows + y * pitch;
    const int e = spng_decode_row(c, row, row_bytes);
    if (bgr && (e == 0 || e == SPNG_EOI))
      for (std::size_t x = 0; x < row_bytes; x += 4) std::swap(row[x], row[x + 2]);
    // The last row says the image has ended; any row before it must not.
    if (e == SPNG_EOI && y + 1 == part.area.h) break;
    if (e != 0) return failed(("row " + std::to_string(y) + " of the PNG").c_str(), e);
  }
  return {};
}

}  // namespace panel_display
