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

#include "animation.h"
#include "files.h"
#include "panel_config.h"
#include "render.h"
#include "render_command.h"
#include "render_compose.h"
#include "scenario.h"
#include "open_gauge.h"
#include "text.h"

namespace panel_host {

namespace {

// A gauge, wherever it runs, and its renderer with the module's bitmaps.
struct Gauge {
  explicit Gauge(const std::string& path, FontBook& fonts)
      : gauge(open_gauge(path)), renderer(gauge->elements(), gauge->resources(), fonts) {}

  std::unique_ptr<RunningGauge> gauge;
  GaugeRenderer renderer;
};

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

// Draws the request's frames. Without `each` they make the result's
// picture: the one frame, or the contact sheet of a timeline. With it,
// every frame goes there and none is kept.
RenderResult draw(const RenderRequest& request, const FrameSink* each) {
  check(request);
  Scenario scenario;
  if (request.scenario) scenario = load_scenario(*request.scenario);

  std::vector<double> times;
  bool sheet = false;
  double period = 1 / default_fps;  // how long the last frame shows
  if (request.time) {
    times.push_back(*request.time);
  } else if (scenario.animated() || request.fps || request.duration) {
    sheet = each == nullptr;
    const double duration = request.duration.value_or(scenario.duration());
    double fps = request.fps.value_or(each != nullptr ? default_animation_fps : default_fps);
    // By default a long timeline's animation thins its frames to stay
    // within the limit rather than refuse.
    if (each != nullptr && !request.fps && duration > 0) fps = std::min(fps, (frame_limit - 1) / duration);
    period = 1 / fps;
    const double frames = std::floor(duration * fps + 1e-9) + 1;
    if (frames > frame_limit)
      throw RenderError(std::to_string(static_cast<long long>(frames)) + " frames is more than " +
                        std::to_string(frame_limit) + ": lower --fps or --duration");
    for (int i = 0; i < static_cast<int>(frames); ++i) times.push_back(i / fps);
  } else {
    times.push_back(0.0);
  }

  FontBook fonts;
  std::vector<std::unique_ptr<Gauge>> gauges;
  const auto naming = [&](std::size_t i, auto&& work) {
    try {
      work();
    } catch (const RenderError& e) {
      throw RenderError(request.modules[i] + ": " + e.what());
    }
  };
  for (std::size_t i = 0; i < request.modules.size(); ++i)
    naming(i, [&] { gauges.push_back(std::make_unique<Gauge>(request.modules[i], fonts)); });

  // Every frame is kept until the sheet is laid out: refuse what would not
  // fit in memory before drawing any of it. An animation keeps one at a
  // time.
  double pixels = 0;
  for (const auto& g : gauges) pixels += double(g->renderer.width()) * g->renderer.height();
  pixels *= request.scale * request.scale * static_cast<double>(each != nullptr ? 1 : times.size());
  if (pixels > pixel_limit)
    throw RenderError("the picture would take " + std::to_string(static_cast<long long>(pixels / 1e6)) +
                      " million pixels (at most " + std::to_string(static_cast<long long>(pixel_limit / 1e6)) +
                      "): lower --scale, --fps or --duration");

  std::vector<SurfacePtr> frames;
  for (std::size_t n = 0; n < times.size(); ++n) {
    const double t = times[n];
    std::vector<SurfacePtr> pictures;
    const auto values = scenario.values_at(t);
    for (std::size_t i = 0; i < gauges.size(); ++i) {
      Gauge& g = *gauges[i];
      for (const auto& [token, value] : values) g.gauge->variables().set(token, value);
      for (const auto& [token, value] : request.assignments) g.gauge->variables().set(token, value);
      g.gauge->run(request.cycles);
      naming(i, [&] { pictures.push_back(g.renderer.render(request.scale)); });
    }
    if (request.panel) {
      std::vector<Tile> tiles;
      for (std::size_t i = 0; i < gauges.size(); ++i)
        tiles.push_back({pictures[i].get(), gauges[i]->gauge->name()});
      frames.push_back(compose_grid(tiles, static_cast<int>(tiles.size()), request.scale, panel_ground, fonts));
    } else {
      frames.push_back(std::move(pictures.front()));
    }
    if (each != nullptr) {
      (*each)(std::move(frames.back()), t, n + 1 < times.size() ? times[n + 1] : t + period);
      frames.pop_back();
    }
  }

  RenderResult result;
  if (sheet) {
    std::vector<Tile> tiles;
    for (std::size_t i = 0; i < frames.size(); ++i) tiles.push_back({frames[i].get(), seconds(times[i])});
    const int columns = sheet_columns(static_cast<int>(tiles.size()), cairo_image_surface_get_width(tiles[0].picture),
                                      cairo_image_surface_get_height(tiles[0].picture));
    result.picture = compose_grid(tiles, columns, request.scale, sheet_ground, fonts);
  } else if (each == nullptr) {
    result.picture = std::move(frames.front());
  }
  for (std::size_t i = 0; i < gauges.size(); ++i)
    for (const std::string& w : gauges[i]->renderer.warnings()) result.warnings.push_back(request.modules[i] + ": " + w);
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
