// Every bitmap of each gauge, as its module carries them.
#pragma once

#include <vector>

#include "art/bitmap.h"

std::vector<art::Bitmap> backup_airspeed_bitmaps();
std::vector<art::Bitmap> airspeed_bitmaps();
std::vector<art::Bitmap> eicas_bitmaps();

// Cells from (x0, y0) to (x1, y1), both included.
struct CellBox {
  int x0, y0, x1, y1;
};
// The line down the EICAS flap scale, on the scale overlay: the flap
// pointer's lane runs beside it, its ticks off its right side.
inline constexpr CellBox eicas_flap_line{618, 56, 619, 129};
