// Recording the panel as an animated WebP, a picture each time it is drawn; its
// clock counts update cycles at the rate it started with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "animation.h"
#include "cairo_types.h"

namespace panel_host {

class ClipRecorder {
 public:
  // A clip longer than this many pictures stops taking more.
  static constexpr int picture_limit = 3600;

  bool recording() const { return clip_ != nullptr; }
  // Starts a clip with `first` at update cycle `cycle`.
  void start(cairo_surface_t* first, uint64_t cycle, double rate);
  // Adds the panel as drawn at `cycle`; a failure stops the clip and is
  // kept as its error, nothing throws.
  void add(const std::function<SurfacePtr()>& panel, uint64_t cycle);
  // The WebP file's bytes, the last picture shown for one cycle past `cycle`
  // (empty when not recording); throws RenderError.
  std::string stop(uint64_t cycle);
  // Why the last clip stopped by itself, or empty.
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<WebPAnimation> clip_;
  uint64_t start_ = 0;
  double rate_ = 0;
  std::string error_;
};

}  // namespace panel_host
