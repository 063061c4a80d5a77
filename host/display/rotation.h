// Turning a picture a quarter, half or three quarters clockwise, for a
// screen mounted on its side.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "damage.h"

namespace panel_host {

// Rectangle r of a width × height picture where it lands once the picture
// is turned `turn` degrees clockwise.
Rect turn_rect(Rect r, uint32_t width, uint32_t height, int turn);
// Copies rectangle r of `from` (RGB24) turned `turn` degrees clockwise into
// `to`, of the turned size.
void turn_pixels(cairo_surface_t* from, cairo_surface_t* to, Rect r, int turn);

}  // namespace panel_host
