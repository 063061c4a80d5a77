// `panel-host render` and `panel-host panel`.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "animation.h"
#include "files.h"
#include "panel_config.h"
#include "render.h"
#include "render_command.h"
#include "render_compose.h"
#include "scenario.h"
#include "loaded_gauge.h"
#include "text.h"
#include "zaz/convert.h"

namespace panel_host {

namespace {

std::string seconds(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", t);
  std::string s = text;
  if (s.size() > 3 && s.back() == '0') s.pop_back();
  return "t = " + s + " s";
}

void check(const RenderRequest& r) {
  const auto bad = [](const std::string& why) { throw RenderError(why); };
  if (r.modules.empty()) bad("no gauge module to draw");
  if (!(r.scale > 0 && r.scale <= 16)) bad("--scale must be more than 0 and at most 16");
  if (r.cycles < 0) bad("--cycles must be 0 or more");
  if (r.time && !(std::isfinite(*r.time) && *r.time >= 0)) bad("--time must be a time in seconds, 0 or more");
  if (r.fps && !(std::isfinite(*r.fps) && *r.fps > 0)) bad("--fps must be more than 0");
  if (r.duration && !(std::isfinite(*r.duration) && *r.duration >= 0))
    bad("--duration must be a time in seconds, 0 or more");
  if (r.time && (r.fps || r.duration)) bad("--time draws one frame; it does not go with --fps or --duration");
}

// Takes each frame as it is drawn, whole, with the times it shows from and
// until.
using FrameSink = std::function<void(SurfacePtr frame, double from, double until)>;

// The times the request draws at. A contact sheet is made only when the
// frames are kept (`animating` false); `period` is how long the last
// frame shows.
struct FrameTimes {
  std::vector<double> times;
  bool sheet = false;
  double period = 1 / default_fps;
};

FrameTimes frame_times(const RenderRequest& request, const Scenario& scenario, bool animating) {
  FrameTimes f;
  if (request.time) {
    f.times.push_back(*request.time);
  } else if (scenario.animated() || request.fps || request.duration) {
    f.sheet = !animating;
    const double duration = request.duration.value_or(scenario.duration());
    double fps = request.fps.value_or(animating ? default_animation_fps : default_fps);
    // By default a long timeline's animation thins its frames to stay
    // within the limit rather than refuse.
    if (animating && !request.fps && duration > 0) fps = std::min(fps, (frame_limit - 1) / duration);
    f.period = 1 / fps;
    const double frames = std::floor(duration * fps + 1e-9) + 1;
    // A count past any integer type is said as such, not wrapped.
    if (frames > frame_limit)
      throw RenderError((frames < 1e15 ? std::to_string(static_cast<long long>(frames)) : std::string("over 10^15")) +
                        " frames is more than " + std::to_string(frame_limit) + ": lower --fps or --duration");
    for (int i = 0; i < frame::truncate_to_int32(frames); ++i) f.times.push_back(i / fps);
  } else {
    f.times.push_back(0.0);
  }
  return f;
}

// `work` for module `i`, a RenderError from it naming the module.
template <class Work>
void naming(const RenderRequest& request, std::size_t i, Work&& work) {
  try {
    work();
  } catch (const RenderError& e) {
    throw RenderError(request.modules[i] + ": " + e.what());
  }
}

std::vector<LoadedGauge> open_gauges(const RenderRequest& request, FontBook& fonts) {
  std::vector<LoadedGauge> gauges;
  for (const std::string& module : request.modules) gauges.push_back(load_gauge(module, fonts));
  return gauges;
}

// Every frame is kept until the sheet is laid out: refuse what would not
// fit in memory before drawing any of it. An animation keeps one at a
// time.
void check_pixels(const RenderRequest& request, const std::vector<LoadedGauge>& gauges, std::size_t kept) {
  double pixels = 0;
  for (const LoadedGauge& g : gauges) pixels += double(g.renderer->width()) * g.renderer->height();
  pixels *= request.scale * request.scale * static_cast<double>(kept);
  if (pixels > pixel_limit)
    throw RenderError("the picture would take " + std::to_string(static_cast<long long>(pixels / 1e6)) +
                      " million pixels (at most " + std::to_string(static_cast<long long>(pixel_limit / 1e6)) +
                      "): lower --scale, --fps or --duration");
}

// The gauges run to time `t` and drawn: the one gauge, or a panel of them
// each named under it.
SurfacePtr draw_frame(const RenderRequest& request, const Scenario& scenario, double t,
                      std::vector<LoadedGauge>& gauges, FontBook& fonts) {
  std::vector<SurfacePtr> pictures;
  const auto values = scenario.values_at(t);
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    LoadedGauge& g = gauges[i];
    for (const auto& [token, value] : values) g.gauge->variables().set(token, value);
    for (const auto& [token, value] : request.assignments) g.gauge->variables().set(token, value);
    g.gauge->run(request.cycles);
    naming(request, i, [&] { pictures.push_back(g.renderer->render(request.scale)); });
  }
  if (!request.panel) return std::move(pictures.front());
  std::vector<Tile> tiles;
  for (std::size_t i = 0; i < gauges.size(); ++i) tiles.push_back({pictures[i].get(), gauges[i].gauge->name()});
  return compose_grid(tiles, static_cast<int>(tiles.size()), request.scale, panel_ground, fonts);
}

// The frames laid out as a contact sheet, each named by its time.
SurfacePtr contact_sheet(const RenderRequest& request, const std::vector<SurfacePtr>& frames,
                         const std::vector<double>& times, FontBook& fonts) {
  std::vector<Tile> tiles;
  for (std::size_t i = 0; i < frames.size(); ++i) tiles.push_back({frames[i].get(), seconds(times[i])});
  const int columns = sheet_columns(static_cast<int>(tiles.size()), cairo_image_surface_get_width(tiles[0].picture),
                                    cairo_image_surface_get_height(tiles[0].picture));
  return compose_grid(tiles, columns, request.scale, sheet_ground, fonts);
}

// Draws the request's frames. Without `each` they make the result's
// picture: the one frame, or the contact sheet of a timeline. With it,
// every frame goes there and none is kept.
RenderResult draw(const RenderRequest& request, const FrameSink* each) {
  check(request);
  Scenario scenario;
  if (request.scenario) scenario = load_scenario(*request.scenario);
  const FrameTimes when = frame_times(request, scenario, each != nullptr);
  const std::vector<double>& times = when.times;

  FontBook fonts;
  std::vector<LoadedGauge> gauges = open_gauges(request, fonts);
  check_pixels(request, gauges, each != nullptr ? 1 : times.size());

  std::vector<SurfacePtr> frames;
  for (std::size_t n = 0; n < times.size(); ++n) {
    const double t = times[n];
    frames.push_back(draw_frame(request, scenario, t, gauges, fonts));
    if (each != nullptr) {
      (*each)(std::move(frames.back()), t, n + 1 < times.size() ? times[n + 1] : t + when.period);
      frames.pop_back();
    }
  }

  RenderResult result;
  if (when.sheet) result.picture = contact_sheet(request, frames, times, fonts);
  else if (each == nullptr) result.picture = std::move(frames.front());
  for (std::size_t i = 0; i < gauges.size(); ++i)
    for (const std::string& w : gauges[i].renderer->warnings()) result.warnings.push_back(request.modules[i] + ": " + w);
  return result;
}

enum class PictureKind { png, webp };

// By the output's extension, in any case.
std::optional<PictureKind> picture_kind(const std::string& path) {
  const std::string ext = ascii_lower(std::filesystem::path(path).extension().string());
  if (ext == ".png") return PictureKind::png;
  if (ext == ".webp") return PictureKind::webp;
  return std::nullopt;
}

}  // namespace

RenderResult render_request(const RenderRequest& request) { return draw(request, nullptr); }

AnimationResult render_animation(const RenderRequest& request) {
  if (request.fps && *request.fps > max_animation_fps)
    throw RenderError("--fps must be at most 1000 for an animation: WebP times its frames in whole milliseconds");
  WebPAnimation animation;
  double first = 0, end = 0;
  const FrameSink each = [&](SurfacePtr frame, double from, double until) {
    // The first frame starts the animation, whatever its time on the timeline.
    if (animation.frames() == 0) first = from;
    animation.add(frame.get(), from - first);
    end = until - first;
  };
  RenderResult r = draw(request, &each);
  return {animation.finish(end), std::move(r.warnings)};
}

int run_render(const RenderRequest& request, const std::string& output, std::ostream& err) {
  try {
    const auto kind = picture_kind(output);
    if (!kind)
      throw RenderError(output + ": cannot write this kind of picture: the output must end in .png (a picture, a "
                                 "timeline's contact sheet) or .webp (an animation)");
    if (*kind == PictureKind::png) {
      RenderResult r = render_request(request);
      for (const std::string& w : r.warnings) err << "panel-host: warning: " << w << "\n";
      write_png(r.picture.get(), output);
    } else {
      AnimationResult r = render_animation(request);
      for (const std::string& w : r.warnings) err << "panel-host: warning: " << w << "\n";
      try {
        write_file(output, r.webp, "the picture");
      } catch (const FileError& e) {
        throw RenderError(e.what());
      }
    }
    return 0;
  } catch (const std::exception&) {
    return refuse(err);
  }
}

int refuse(std::ostream& err) {
  try {
    throw;
  } catch (const LoadError& e) {
    err << "panel-host: " << e.what() << "\n";
  } catch (const ScenarioError& e) {
    err << "panel-host: " << e.what() << "\n";
  } catch (const RenderError& e) {
    err << "panel-host: " << e.what() << "\n";
  } catch (const FormatError& e) {
    err << "panel-host: " << e.what() << "\n";
  } catch (const PanelError& e) {
    err << "panel-host: " << e.what() << "\n";
  }
  return 2;
}

}  // namespace panel_host
