// A few words drawn once into pixels with the built-in font: a mark's
// box (background, border, text) or a line of text on a dark backing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panel_display {

struct Rgb {
  uint8_t r, g, b;
};

struct LabelPixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top down
};

struct LabelStyle {
  Rgb text, background, border;
  uint8_t background_alpha = 255;
  int pad_x = 7, pad_y = 4, border_px = 1;  // in units of `unit` pixels
};

// `text` at `unit` (1 on a screen up to about 1080 pixels tall, more on
// larger ones): glyphs at twice that, a pixel of spacing between them.
// Lines past `most_width` pixels are cut, ending in "...".
LabelPixels draw_label(const std::string& text, const LabelStyle& style, int unit, int most_width);

}  // namespace panel_display
