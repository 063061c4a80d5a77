// Animations: a timeline written to .webp decodes to the very frames
// panel-host draws one at a time, timed by --fps; and what it refuses.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "animation.h"
#include "render_command.h"
#include "../support/scratch.h"
#include "render_support.h"

namespace {

using namespace render_test;
namespace fs = std::filesystem;

// Creates the directory on each call; create_directories does nothing when it already exists. The
// Refusal list below calls this while the suite is being instantiated, before any test body runs.
fs::path scratch() {
  const fs::path dir = fs::path(testing::TempDir()) / "panel_host_animation";
  fs::create_directories(dir);
  return dir;
}

using zaz_test::slurp;

// Holds the canvas size and each frame as the animation decoder composites it, so every entry is a
// full canvas and not just the part that changed.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;  // RGBA, row by row
  std::vector<int> ends;                     // when each frame stops showing, ms
};

// Reports trouble through gtest instead of throwing, so an unreadable file yields an empty or
// short Decoded and the caller's frame-count assertion fails in its place.
Decoded decode(const std::string& bytes) {
  const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  EXPECT_TRUE(WebPAnimDecoderOptionsInit(&options));
  // RGBA makes every pixel four bytes, which the copy length and the comparison loop in the test
  // both assume.
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  Decoded out;
  if (decoder == nullptr) {
    ADD_FAILURE() << "not a WebP file";
    return out;
  }
  WebPAnimInfo info;
  EXPECT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
  out.width = static_cast<int>(info.canvas_width);
  out.height = static_cast<int>(info.canvas_height);
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* pixels = nullptr;
    int end = 0;
    if (!WebPAnimDecoderGetNext(decoder, &pixels, &end)) {
      ADD_FAILURE() << "frame " << out.frames.size() << " does not decode";
      break;
    }
    // The decoder owns the pixel buffer and reuses it on the next GetNext, so each frame must be
    // copied before the loop continues; the size_t cast keeps width times height times 4 from
    // overflowing int on a large canvas.
    out.frames.emplace_back(pixels, pixels + static_cast<std::size_t>(out.width) * out.height * 4);
    out.ends.push_back(end);
  }
  // Catches a decoder that reports no more frames before the count in the file's header is
  // reached.
  EXPECT_EQ(out.frames.size(), info.frame_count);
  WebPAnimDecoderDelete(decoder);
  return out;
}

// One timeline case: fps, duration and time go straight into the request, and starts lists the
// expected instant of every frame.
struct Movie {
  const char* what;
  std::vector<std::string> gauges;
  std::string scenario;
  std::optional<double> fps, duration, time;
  bool panel = false;
  std::vector<double> starts;  // seconds into the timeline
  int last_ends;               // ms after the first frame; a lone frame is a still picture, untimed: 0
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const Movie& m, std::ostream* o) { *o << m.what; }

class Animation : public testing::TestWithParam<Movie> {};

TEST_P(Animation, HoldsEachFrameAsDrawnAloneAndTimedByFps) {
  const Movie& m = GetParam();
  panel_host::RenderRequest request;
  for (const auto& g : m.gauges) request.modules.push_back(module_path(g));
  request.scenario = scenario_path(m.scenario);
  // Set on the shared request, so the single-frame renders copied from it below use the same cycle
  // count as the animation.
  request.cycles = 2;
  request.panel = m.panel;
  request.fps = m.fps;
  request.duration = m.duration;
  request.time = m.time;

  // Each case writes its own file, so parameters never overwrite one another's output.
  const fs::path out = scratch() / (std::string(m.what) + ".webp");
  std::ostringstream err;
  ASSERT_EQ(panel_host::run_render(request, out.string(), err), 0) << err.str();
  const Decoded movie = decode(slurp(out));
  ASSERT_EQ(movie.frames.size(), m.starts.size());

  for (std::size_t i = 0; i < m.starts.size(); ++i) {
    // Every frame shows until the next one starts: at --fps, at the
    // timeline's own speed.
    const int end = i + 1 < m.starts.size() ? static_cast<int>(std::lround((m.starts[i + 1] - m.starts[0]) * 1000))
                                             : m.last_ends;
    // Ends count from the first frame: in panel_takeoff_at_2_fps, frame 1 ends at lround((1 - 0) *
    // 1000) = 1000 ms, and the last takes last_ends, 2000; tape_at_one_time starts at 5 s yet its
    // lone frame ends at 0.
    EXPECT_EQ(movie.ends[i], end) << "frame " << i;

    // Dropping fps and duration and fixing time at this frame's start asks for one still picture,
    // the reference the animated frame must match pixel for pixel.
    panel_host::RenderRequest alone = request;
    alone.fps.reset();
    alone.duration.reset();
    alone.time = m.starts[i];
    const Picture expected(panel_host::render_request(alone).picture);
    ASSERT_EQ(movie.width, expected.width());
    ASSERT_EQ(movie.height, expected.height());
    long differing = 0;
    for (int y = 0; y < movie.height; ++y)
      for (int x = 0; x < movie.width; ++x) {
        const uint8_t* px = &movie.frames[i][(static_cast<std::size_t>(y) * movie.width + x) * 4];
        const Rgb want = expected.at(x, y);
        // Each pixel adds 0 or 1; alpha must be 255 because every frame is opaque.
        differing += px[0] != want.r || px[1] != want.g || px[2] != want.b || px[3] != 255;
      }
    EXPECT_EQ(differing, 0) << "frame " << i << " at t = " << m.starts[i];
  }
}

// The eicas case gives only 0.5 fps, so its length, 0 to 12 s, comes from the takeoff-roll
// scenario; the panel case's 1.5 s duration includes its end, giving four frames;
// standby_default_fps gives no fps, and its starts imply frames 0.1 s apart.
INSTANTIATE_TEST_SUITE_P(
    Timelines, Animation,
    testing::Values(
        Movie{"eicas_takeoff_every_2_s", {eicas}, "takeoff-roll", 0.5, {}, {}, false, {0, 2, 4, 6, 8, 10, 12}, 14000},
        Movie{"panel_takeoff_at_2_fps", {tape, eicas, standby}, "takeoff-roll", 2.0, 1.5, {}, true,
              {0, 0.5, 1, 1.5}, 2000},
        Movie{"standby_default_fps", {standby}, "approach", {}, 0.3, {}, false, {0, 0.1, 0.2, 0.3}, 400},
        Movie{"tape_at_one_time", {tape}, "takeoff-roll", {}, {}, 5.0, false, {5}, 0},
        Movie{"tape_without_timeline", {tape}, "cruise", {}, {}, {}, false, {0}, 0}),
    [](const auto& info) { return std::string(info.param.what); });

struct Refusal {
  const char* what;
  std::string output;
  std::optional<double> fps;
  std::string message;  // part of what panel-host says
};

void PrintTo(const Refusal& r, std::ostream* o) { *o << r.what; }

class AnimationRefuses : public testing::TestWithParam<Refusal> {};

// A duration is set so each case is an animation request, and only the output path or fps can
// cause the refusal.
TEST_P(AnimationRefuses, WithExitTwoAndAReason) {
  const Refusal& r = GetParam();
  panel_host::RenderRequest request;
  request.modules = {module_path(standby)};
  request.scenario = scenario_path("approach");
  request.fps = r.fps;
  request.duration = 0.5;
  std::ostringstream err;
  EXPECT_EQ(panel_host::run_render(request, r.output, err), 2) << r.what;
  EXPECT_NE(err.str().find(r.message), std::string::npos) << r.what << ": said\n" << err.str();
  // A refused render must leave no file behind, not even a partial one.
  EXPECT_FALSE(fs::exists(r.output)) << r.what;
}

// The JPEG case checks the whole line, including the path prefix, while the others match only a
// part; 1500 fps would put frames about 0.67 ms apart.
INSTANTIATE_TEST_SUITE_P(
    Outputs, AnimationRefuses,
    testing::Values(
        Refusal{"a JPEG", (scratch() / "x.jpg").string(), {},
                (scratch() / "x.jpg").string() + ": cannot write this kind of picture: the output must end in .png"},
        Refusal{"no extension", (scratch() / "picture").string(), {}, "must end in .png"},
        Refusal{"frames closer than a millisecond", (scratch() / "fast.webp").string(), 1500.0,
                "--fps must be at most 1000"},
        Refusal{"a folder that is not there", "/nonexistent/dir/x.webp", {}, "/nonexistent/dir/x.webp: cannot write"}),
    [](const auto& info) {
      // gtest parameter names may hold only letters, digits and underscores, so every other
      // character becomes '_'.
      std::string n = info.param.what;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// What no gauge draws but the encoder must refuse rather than write wrong.
TEST(WebPAnimation, RefusesFramesItCannotHold) {
  // RGB24 is the default because the encoder accepts only opaque surfaces; ARGB32 is requested
  // only to provoke that refusal.
  const auto surface = [](int w, int h, cairo_format_t f = CAIRO_FORMAT_RGB24) {
    return panel_host::SurfacePtr(cairo_image_surface_create(f, w, h));
  };
  // Passes only on a RenderError whose text contains the message; any other exception escapes the
  // lambda and fails the test.
  const auto refuses = [](auto&& work, const std::string& message) {
    try {
      work();
      ADD_FAILURE() << "accepted; expected: " << message;
    } catch (const panel_host::RenderError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  };
  // One pixel wider than the encoder's limit, and one row tall, keeps the surface small.
  const auto wide = surface(panel_host::webp_size_limit + 1, 1);
  const auto small = surface(4, 4), other = surface(4, 5), clear = surface(4, 4, CAIRO_FORMAT_ARGB32);

  // One encoder takes every call, so each refused add must leave it usable: after them, one 4x4
  // frame is accepted and finish yields exactly that frame.
  panel_host::WebPAnimation a;
  refuses([&] { a.add(wide.get(), 0); }, "more than WebP holds");
  refuses([&] { a.add(clear.get(), 0); }, "not an opaque RGB picture");
  refuses([&] { a.finish(1); }, "no frames");
  refuses([&] { a.add(small.get(), -1); }, "cannot time a frame");
  a.add(small.get(), 0);
  // 0.0004 s is 0.4 ms after the accepted frame at 0.
  refuses([&] { a.add(small.get(), 0.0004); }, "less than a millisecond apart");
  // The accepted frame is 4x4; this one is 4x5.
  refuses([&] { a.add(other.get(), 1); }, "differ in size");
  // 3e6 s is about 34.7 days, past the limit the message names.
  refuses([&] { a.add(small.get(), 3e6); }, "at most about 24 days");
  EXPECT_EQ(decode(a.finish(1)).frames.size(), 1u);
}

}  // namespace
