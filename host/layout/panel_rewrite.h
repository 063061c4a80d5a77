// Gauges a layout editor moved, saved into the panel.cfg they came from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "panel_config.h"

namespace panel_host {

// The gauge lines a layout editor moved: each keeps its key, module and
// gauge; x, y, w, h are written as given (whole units print without a
// fraction); a key moved twice, the first move counts. Only those lines
// change and every other byte of the file stays; the file before is kept
// as PATH.bak. A panel.cfg that is a symbolic link or read-only is not
// written. Throws PanelError, naming the file `shown_as` (else its path).
struct GaugeMove {
  int window = 0;
  std::string key;
  double x = 0, y = 0, w = 0, h = 0;
};
std::string rewrite_gauge_lines(std::string_view text, const std::vector<GaugeMove>& moves, const std::string& path);
void save_gauge_lines(const std::string& path, const std::vector<GaugeMove>& moves, const std::string& shown_as = {});

}  // namespace panel_host
