// `panel-host render` and `panel-host panel`: run gauges through their
// update cycles, with a scenario's variables and the command line's, and
// draw them: a picture (PNG), or a timeline's frames as an animation (WebP).
// `panel` given an aircraft's panel.cfg draws its windows instead, and
// `panel-host layout` says what it made of the file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cairo_types.h"

namespace panel_host {

struct RenderRequest {
  std::vector<std::string> modules;  // render: one; panel: side by side, in order
  std::optional<std::string> scenario;
  std::vector<std::pair<uint32_t, double>> assignments;  // over the scenario's values
  int cycles = 1;                                        // per frame
  double scale = 1.0;
  // One frame at `time`; otherwise a timeline, or --fps or --duration,
  // makes a contact sheet of frames from 0 to the duration.
  std::optional<double> time;
  std::optional<double> fps;
  std::optional<double> duration;
  bool panel = false;  // name each gauge under it
};

inline constexpr double default_fps = 1.0;
// An animation plays at the timeline's own speed; ten frames a second
// moves needles and tapes smoothly where one would jump.
inline constexpr double default_animation_fps = 10.0;
inline constexpr double max_animation_fps = 1000.0;  // WebP times frames in milliseconds
inline constexpr int frame_limit = 400;
inline constexpr double pixel_limit = 150e6;  // all frames together, about 600 MB

struct RenderResult {
  SurfacePtr picture;
  std::vector<std::string> warnings;  // "MODULE: element ...", once each
};

// Throws LoadError, ScenarioError, RenderError or FormatError with a
// message that names what let it down.
RenderResult render_request(const RenderRequest& request);

struct AnimationResult {
  std::string webp;  // the file's bytes
  std::vector<std::string> warnings;
};

// The timeline's frames, each whole rather than laid out on a sheet, as a
// lossless animated WebP that plays at the timeline's speed: --fps frames a
// second, by default default_animation_fps, fewer when that would pass
// frame_limit. Without a timeline, one frame. Throws as render_request does.
AnimationResult render_animation(const RenderRequest& request);

// Writes the picture to `output`: .png a picture or contact sheet, .webp
// an animation. Exit status 0, or 2 after saying why.
int run_render(const RenderRequest& request, const std::string& output, std::ostream& err);

// `panel PANEL`: every window of a panel.cfg as laid out, one PNG each.
struct PanelRequest {
  std::string panel;                       // a panel.cfg, or a folder holding one
  std::vector<std::string> gauge_folders;  // looked in for modules after the panel's folder
  std::optional<std::string> scenario;
  std::vector<std::pair<uint32_t, double>> assignments;
  int cycles = 1;
  double scale = 1.0;  // pixels per design unit
  std::optional<double> time;
};

// Whether `panel`'s first argument is a panel rather than a scenario: a
// folder, a file named panel.cfg in any letter case, or a file (not .toml)
// that reads as a panel.cfg with a window.
bool names_panel(const std::string& path);

// Writes OUTPUT-NN.png for window NN (OUTPUT.png given), prints the files
// to `out` and what is left out (placeholders, lines skipped) to `err` as
// warnings. Exit status 0, or 2 after saying why.
int run_panel_windows(const PanelRequest& request, const std::string& output, std::ostream& out, std::ostream& err);

// Prints the windows, their gauges (or placeholders and why), the virtual
// cockpits and the lines skipped. Exit status 0, even with placeholders;
// 2 when the file is no panel.
int run_layout(const std::string& panel, const std::vector<std::string>& gauge_folders, std::ostream& out,
               std::ostream& err);

// Inside a catch block: says why a command that loads and draws gauges
// could not go on, when the error is one of panel-host's own (a module,
// scenario, picture or file it refuses), and gives exit status 2; any
// other error goes on up.
int refuse(std::ostream& err);

}  // namespace panel_host
