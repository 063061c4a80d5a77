// An aircraft's panel.cfg as simmers write it: windows ([WindowNN]) and the
// gauges placed in them (gaugeNN=MODULE!GAUGE, X, Y[, W[, H]]). Keys and
// section names are matched in any letter case; // and ; start comments,
// at the start of a line or after a value.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panel_host {

// A file that is not a panel at all, or cannot be read: the message names it.
class PanelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct GaugeLine {
  std::string key;  // "gauge00", as written
  int line = 0;     // in the file, from 1
  std::string module, gauge;  // MODULE and GAUGE as written
  double x = 0, y = 0;         // design units
  std::optional<double> w, h;  // W alone keeps the gauge's proportions
  std::string label() const { return module + "!" + gauge; }
};

struct PanelWindow {
  int number = 0;     // NN of [WindowNN]
  std::string title;  // from [Window Titles], else "Window NN"
  std::optional<std::pair<double, double>> size_mm;  // the design space
  std::optional<std::array<uint8_t, 3>> background;  // R, G, B
  std::string file;   // a background bitmap in the panel's folder
  std::map<std::string, std::string> kept;  // visible, ident, position, window_pos, window_size (key in lower case)
  std::vector<GaugeLine> gauges;
};

struct PanelConfig {
  std::string path;    // the panel.cfg file
  std::string folder;  // where it lies: modules and bitmaps are looked for here
  std::vector<PanelWindow> windows;          // display order: by window_pos, then number
  std::vector<std::string> virtual_cockpits;  // [VCockpitNN] sections, listed only
  std::vector<std::string> problems;          // "panel.cfg:LINE: reason", for lines skipped
};

// Reads a panel.cfg, or the one in a panel folder. Throws PanelError when
// it cannot be read or holds no window section.
PanelConfig read_panel(const std::string& file_or_folder);
PanelConfig parse_panel(std::string_view text, const std::string& path);

}  // namespace panel_host
