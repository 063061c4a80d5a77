/*
 * Renders a label into a fresh RGBA buffer. The text is cut to fit, the box is sized from it and
 * the padding, every pixel is filled as border or background, and then each glyph's set bits are
 * drawn as squares of dot × dot pixels in the text colour.
 */
#include "label.h"

#include <algorithm>

#include "font.h"

namespace panel_display {

LabelPixels draw_label(const std::string& text, const LabelStyle& style, int unit, int most_width) {
  const int dot = 2 * unit;  // a glyph pixel
  const int advance = (glyph_width + 1) * dot;
  const int pad_x = (style.pad_x + style.border_px) * unit, pad_y = (style.pad_y + style.border_px) * unit;
  std::string shown = text;
  // Glyphs that fit: n glyphs take n × advance − dot pixels, since the last has no gap after it,
  // hence the dot added back.
  const int room = std::max(0, (most_width - 2 * pad_x + dot) / advance);
  // When cut, the last three places go to "...". With room for three or fewer, no text is shown,
  // only the box.
  if (static_cast<int>(shown.size()) > room) shown = room > 3 ? shown.substr(0, room - 3) + "..." : "";
  LabelPixels out;
  // At least 1 wide, so an empty label with zero padding still has a pixel.
  out.width = std::max(1, static_cast<int>(shown.size()) * advance - dot + 2 * pad_x);
  out.height = glyph_height * dot + 2 * pad_y;
  out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  const auto put = [&](int x, int y, Rgb c, uint8_t a) {
    uint8_t* p = &out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = a;
  };
  const int border = style.border_px * unit;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // The border band is border_px × unit pixels on each side and always opaque; only the inside
      // takes background_alpha.
      const bool edge = x < border || y < border || x >= out.width - border || y >= out.height - border;
      put(x, y, edge ? style.border : style.background, edge ? 255 : style.background_alpha);
    }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto& rows = glyph(shown[i]);
    const int left = pad_x + static_cast<int>(i) * advance;
    // Bit 0x10 of a row is its leftmost column, and each column to the right is one bit lower.
    for (int gy = 0; gy < glyph_height; ++gy)
      for (int gx = 0; gx < glyph_width; ++gx)
        if (rows[gy] & (0x10 >> gx))
          for (int dy = 0; dy < dot; ++dy)
            for (int dx = 0; dx < dot; ++dx) put(left + gx * dot + dx, pad_y + gy * dot + dy, style.text, 255);
  }
  return out;
}

}  // namespace panel_display
