// A module's gauge running, with the renderer that draws it from the
// module's bitmaps: what `render`, `layout`, `panel` and the live bench
// each hold of a gauge they show.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "fonts.h"
#include "open_gauge.h"
#include "panel_layout.h"
#include "render.h"
#include "running_gauge.h"

namespace panel_host {

struct LoadedGauge {
  std::unique_ptr<RunningGauge> gauge;
  // Reads the gauge's elements: declared after it, so that it goes first.
  std::unique_ptr<GaugeRenderer> renderer;

  // Its name and size, as the layout places it; the gauge must be here.
  LoadedModule summary() const;
};

// Loads the module and makes its renderer. Throws LoadError, the message
// naming the file, whatever stops either.
LoadedGauge load_gauge(const std::string& path, FontBook& fonts, Placement placement = Placement::here);

// The renderer of a gauge loaded elsewhere (a FontBook stays on the thread
// that made it). Throws LoadError naming the file.
std::unique_ptr<GaugeRenderer> gauge_renderer(const std::string& path, const RunningGauge& gauge,
                                              ResourceSet resources, FontBook& fonts);

// Why `path` could not be loaded or drawn, naming the file once.
std::string load_failure(const std::string& path, const std::exception& e);

// A module that did not load, as the layout shows it.
LoadedModule not_loaded(std::string error);

}  // namespace panel_host
