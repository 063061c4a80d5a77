// Windows laid out: each gauge line found in a module file, at its place
// and size in design units, or a placeholder saying why it is not there.
// Also the panel made up when no panel.cfg is given, and how a window fits
// a screen of device pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panel_config.h"

namespace panel_host {

// The module files a panel's gauge lines name, each once: looked for as
// MODULE.gau (then MODULE.so) in any letter case, in the panel's folder,
// then in each of `gauge_folders` in turn.
struct PanelModules {
  std::vector<std::string> paths;  // each module file once, in order of first use
  // By window (as in the config), by gauge line: the index into `paths`,
  // or -1 with why (no such module file).
  struct Use {
    int module = -1;
    std::string missing;
  };
  std::vector<std::vector<Use>> uses;
};
// Where a module is missing, the folders looked in are named to whoever
// runs panel-host here; watchers of a served panel are told only the file
// the panel names, never the server's folders.
enum class Naming { folders, panel_only };
PanelModules find_panel_modules(const PanelConfig& panel, const std::vector<std::string>& gauge_folders,
                                Naming naming = Naming::folders);

// What loading a module gave: its gauge's name and size, or why not.
struct LoadedModule {
  bool ok = false;
  std::string name;  // the gauge it holds
  int width = 0, height = 0;
  std::string error;
};

struct PlacedGauge {
  std::string key;    // the gauge line's key ("gauge00"); empty for a made-up panel
  std::string label;  // MODULE!GAUGE
  double x = 0, y = 0, w = 0, h = 0;  // design units
  int module = -1;     // index into PanelModules::paths; -1 for a placeholder
  int natural_w = 0, natural_h = 0;  // the gauge's own size in pixels
  std::string reason;  // a placeholder's: why the gauge is not there
};

struct WindowLayout {
  int number = 0;
  std::string title;
  double width = 0, height = 0;  // the design space
  std::array<uint8_t, 3> background{0, 0, 0};
  std::string background_file;  // full path, or empty
  std::vector<PlacedGauge> gauges;  // in drawing order
};

// Places every gauge line of every window: W and H stretch, W alone keeps
// the proportions, neither is the gauge's own size. A gauge name the
// module does not hold (letter case aside), a module that is missing or did
// not load, is a placeholder (W × H when given, W × W with W alone,
// otherwise placeholder_size square). A window without size_mm takes the
// extent of its gauges.
inline constexpr double placeholder_size = 100;
std::vector<WindowLayout> lay_out(const PanelConfig& panel, const PanelModules& modules,
                                  const std::vector<LoadedModule>& loaded);

// Without a panel.cfg: window 0 holds every module as `panel-host panel`
// lays them out side by side, then one window a module, numbered from 1.
std::vector<WindowLayout> default_layout(const std::vector<std::string>& modules,
                                         const std::vector<LoadedModule>& loaded);

// A rectangle of device pixels.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// A window on a canvas of width × height device pixels: as large as fits
// with its proportions kept, centred. `scale` is pixels per design unit.
struct Fit {
  double scale = 1;
  PixelRect window;
};
Fit fit_window(const WindowLayout& window, int width, int height);

// Where a gauge of a window drawn at `scale` lands, the window's corner at
// (ox, oy): edges rounded to whole pixels, so neighbours never overlap or
// part. The one rule every picture of a window follows.
PixelRect place_gauge(const PlacedGauge& gauge, double scale, int ox, int oy);

}  // namespace panel_host
