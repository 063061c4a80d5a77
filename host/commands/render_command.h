// `panel-host render` and `panel-host panel`: run gauges through their
// update cycles, with a scenario's variables and the command line's, and
// draw them: a picture (PNG), or a timeline's frames as an animation (WebP).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render_bitmap.h"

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

// Inside a catch block: says why a command that loads and draws gauges
// could not go on, when the error is one of panel-host's own (a module,
// scenario, picture or file it refuses), and gives exit status 2; any
// other error goes on up.
int refuse(std::ostream& err);

}  // namespace panel_host
