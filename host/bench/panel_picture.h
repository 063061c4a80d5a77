// The panel now: the gauges' last pictures side by side, each named under
// it, and the same as PNG, made again only after a picture changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bench_gauges.h"
#include "fonts.h"
#include "cairo_types.h"

namespace panel_host {

class PanelPicture {
 public:
  PanelPicture(BenchGauges& gauges, FontBook& fonts) : gauges_(gauges), fonts_(fonts) {}

  // Draws stale gauge pictures first: this shows them.
  SurfacePtr picture();
  const std::string& png();

 private:
  BenchGauges& gauges_;
  FontBook& fonts_;
  std::string png_;
  std::optional<uint64_t> png_of_;  // the gauges' picture changes it shows
};

}  // namespace panel_host
