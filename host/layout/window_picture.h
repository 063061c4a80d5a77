// A window's picture: its colour and background bitmap, and each gauge
// drawn at the size it lands at (never scaled after drawing), or its
// placeholder. `panel-host panel` and the display pages draw windows here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fonts.h"
#include "panel_config.h"
#include "panel_layout.h"
#include "render_bitmap.h"

namespace panel_host {

// The gauge of module `module` drawn at exactly width × height pixels, or
// null when it has no picture (then a placeholder is drawn).
using GaugePicture = std::function<cairo_surface_t*(int module, int width, int height)>;

// Reads a window's background bitmap once (BMP file); null when it has none
// or it cannot be read.
class WindowBackdrop {
 public:
  explicit WindowBackdrop(const WindowLayout& window);
  cairo_surface_t* bitmap() const { return bitmap_.get(); }
  // Why a bitmap the window names is not drawn (empty when it is, or when
  // it names none).
  const std::string& problem() const { return problem_; }

 private:
  SurfacePtr bitmap_;
  std::string problem_;
};

// Draws `window` on a canvas of canvas_w × canvas_h (black), at `fit`.
SurfacePtr draw_window(const WindowLayout& window, const WindowBackdrop& backdrop, int canvas_w, int canvas_h,
                       const Fit& fit, const GaugePicture& gauge_picture, FontBook& fonts);

// The same on a picture there is already, within its clip: what lies
// outside it is left as it is.
void paint_window(cairo_t* cr, const WindowLayout& window, const WindowBackdrop& backdrop, const Fit& fit,
                  const GaugePicture& gauge_picture, FontBook& fonts);

// One warning line for each window whose background bitmap is named but
// not drawn: not found in the panel's folder, or not readable as one.
std::vector<std::string> backdrop_warnings(const PanelConfig& panel, const std::vector<WindowLayout>& windows);

// A dark grey box, outlined, with the line's MODULE!GAUGE and why.
void draw_placeholder(cairo_t* cr, const PixelRect& where, const std::string& label, const std::string& reason,
                      FontBook& fonts);

}  // namespace panel_host
