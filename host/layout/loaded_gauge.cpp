/*
 * Loads a gauge module and builds its renderer, turning any failure into a LoadError whose message
 * names the file once. load_gauge and gauge_renderer both route foreign exceptions through
 * load_failure, which decides how the file is named.
 */
#include "loaded_gauge.h"

#include <new>

#include "text.h"

namespace panel_host {

LoadedModule LoadedGauge::summary() const {
  // Dereferences both gauge and renderer, so both must be set, as load_gauge leaves them.
  return {.ok = true, .name = gauge->name(), .width = renderer->width(), .height = renderer->height()};
}

std::string load_failure(const std::string& path, const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return path + ": out of memory while loading it";
  // A LoadError names the file already; the others are told it here.
  if (dynamic_cast<const LoadError*>(&e) != nullptr) return e.what();
  // without_file_prefix takes the path off the message so the path added here names it only once.
  return path + ": " + without_file_prefix(e.what(), path);
}

std::unique_ptr<GaugeRenderer> gauge_renderer(const std::string& path, const RunningGauge& gauge,
                                              ResourceSet resources, FontBook& fonts) {
  try {
    return std::make_unique<GaugeRenderer>(gauge.elements(), std::move(resources), fonts);
  } catch (const std::exception& e) {
    throw LoadError(load_failure(path, e));
  }
}

LoadedGauge load_gauge(const std::string& path, FontBook& fonts, Placement placement) {
  LoadedGauge out;
  try {
    // Opened first: its resources and its elements both feed the renderer.
    out.gauge = open_gauge(path, placement);
    ResourceSet resources = out.gauge->resources();
    out.renderer = gauge_renderer(path, *out.gauge, std::move(resources), fonts);
  } catch (const LoadError&) {
    throw;  // GaugeStopped stays what it is
  } catch (const std::exception& e) {
    throw LoadError(load_failure(path, e));
  }
  return out;
}

LoadedModule not_loaded(std::string error) { return {.ok = false, .error = std::move(error)}; }

}  // namespace panel_host
