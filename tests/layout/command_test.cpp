// `panel-host layout` and `panel-host panel PANEL` as a user runs them on
// the shipped example: the windows written, each gauge exactly as `render`
// draws it, the placeholder said, and what is refused.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/command_line.h"
#include "render_bitmap.h"

namespace {

namespace fs = std::filesystem;
using panel_host::SurfacePtr;

using zaz_test::Outcome;

// Each call makes sure the folder exists under the test temp dir and returns it; a test that needs
// an empty folder takes a subfolder of it and removes that first.
fs::path scratch() {
  const fs::path dir = fs::path(testing::TempDir()) / "layout_cli";
  fs::create_directories(dir);
  return dir;
}

// Wraps the path in single quotes so that a path with spaces stays one argument in the command
// string.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Every run goes through run_command with scratch() as its third argument; the Outcome carries the
// exit status and the captured standard output and error.
Outcome panel_host(const std::string& args) { return zaz_test::run_command(ZAZ_PANEL_HOST, args, scratch()); }

const std::string example = ZAZ_EXAMPLE_PANEL;
const std::string gauges = " --gauges " + q(ZAZ_MODULE_DIR);
// The same scenario and cycle count are given to both `panel` and `render`, so that their pictures
// show the same state and can be compared pixel for pixel.
const std::string cruise = " --scenario " + q(std::string(ZAZ_SCENARIO_DIR) + "/cruise.toml") + " --cycles 2";

// Returns null for a file that is missing or not a PNG, so callers can check it with ASSERT_TRUE
// or through size(); the flush comes before the pixel data is read directly.
SurfacePtr png(const fs::path& p) {
  SurfacePtr s(cairo_image_surface_create_from_png(p.c_str()));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(s.get());
  return s;
}

// Reads one 32-bit pixel at byte offset y*stride + 4*x (x 3, y 2, stride 4000 gives 8012) and
// keeps only the low 24 bits, which drops the alpha byte of cairo's native pixel word.
uint32_t at(cairo_surface_t* s, int x, int y) {
  const unsigned char* d = cairo_image_surface_get_data(s);
  return *reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(s) + 4 * x) & 0xFFFFFF;
}

// How many pixels of `region` differ from `whole` at (x, y).
int differing(cairo_surface_t* whole, cairo_surface_t* region, int x, int y) {
  // Walks the region at its own size, so the region placed at (x, y) must lie wholly inside
  // `whole`.
  int n = 0;
  for (int j = 0; j < cairo_image_surface_get_height(region); ++j)
    for (int i = 0; i < cairo_image_surface_get_width(region); ++i) n += at(whole, x + i, y + j) != at(region, i, j);
  return n;
}

// A null surface counts as 0 x 0, so a window that was not written fails the size check instead of
// crashing.
std::pair<int, int> size(cairo_surface_t* s) {
  return s ? std::pair(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)) : std::pair(0, 0);
}

TEST(PanelCommand, DrawsEveryWindowOfTheExample) {
  const fs::path dir = scratch() / "scale1";
  // Cleared first so that files left by an earlier run cannot pass for this run's windows.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // One -o name yields one file per window: X.png becomes X-00.png, X-01.png and so on, by
  // two-digit window number.
  const Outcome run = panel_host("panel " + q(example) + gauges + cruise + " -o " + q(dir / "X.png"));
  ASSERT_EQ(run.status, 0) << run.err;
  // Pixel sizes at scale 1; they match the design-unit sizes that `layout` prints for windows 00
  // and 03.
  const std::pair<const char*, std::pair<int, int>> windows[] = {
      {"X-00.png", {1082, 532}}, {"X-01.png", {660, 484}}, {"X-02.png", {101, 330}}, {"X-03.png", {342, 346}}};
  std::string listed;
  for (const auto& [name, wh] : windows) {
    EXPECT_EQ(size(png(dir / name).get()), wh) << name;
    listed += (dir / name).string() + "\n";
  }
  // Standard output lists exactly the files written, one per line, in window order.
  EXPECT_EQ(run.out, listed);
  // A find rather than an equality, because the message goes on with the folder that was searched.
  EXPECT_NE(run.err.find("panel-host: warning: window 00 gauge03 Zazader_Altimeter!Zazader_Altimeter: a placeholder: "
                         "no module file Zazader_Altimeter.gau (or .so) in "),
            std::string::npos)
      << run.err;
}

// A gauge at whole pixels is `render`'s picture at the same scale, pixel
// for pixel: one drawing code, no scaling after it.
TEST(PanelCommand, AGaugeIsWhatRenderDraws) {
  const fs::path dir = scratch() / "scale2";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Outcome run = panel_host("panel " + q(example) + gauges + cruise + " --scale 2 -o " + q(dir / "P.png"));
  ASSERT_EQ(run.status, 0) << run.err;
  struct Region {
    const char* gauge;
    const char* window;
    int x, y;
  };
  // Offsets are in pixels at scale 2: the airspeed sits at 24, 101 in design units, so at 48, 202
  // here; window 02, 101 x 330 at scale 1, is the airspeed alone at 0, 0.
  for (const Region& r : {Region{"Zazader_EICAS", "P-00.png", 290, 48}, Region{"Zazader_Airspeed", "P-00.png", 48, 202},
                          Region{"Zazader_Airspeed", "P-02.png", 0, 0}}) {
    SCOPED_TRACE(std::string(r.gauge) + " in " + r.window);
    const fs::path alone = dir / (std::string(r.gauge) + ".png");
    // The same module file, scenario and scale as the panel run, written to its own picture.
    const Outcome rendered = panel_host("render " + q(std::string(ZAZ_MODULE_DIR) + "/" + r.gauge + ".so") + cruise +
                                        " --scale 2 -o " + q(alone));
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const SurfacePtr window = png(dir / r.window), gauge = png(alone);
    ASSERT_TRUE(window && gauge);
    EXPECT_EQ(differing(window.get(), gauge.get(), r.x, r.y), 0);
    // Powered and lit: not two black squares that match by chance.
    int lit = 0;
    for (int j = 0; j < size(gauge.get()).second; ++j)
      for (int i = 0; i < size(gauge.get()).first; ++i) lit += at(gauge.get(), i, j) != 0;
    // More than 10000 non-black pixels in the single gauge's picture.
    EXPECT_GT(lit, 10000);
  }
}

// A background bitmap named but not drawn is said, whatever kept it out.
TEST(PanelCommand, SaysWhichBackgroundBitmapsItCannotDraw) {
  const fs::path dir = scratch() / "backgrounds";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Three windows, each kept from its bitmap a different way: the file is absent, is not a BMP, or
  // is cut short.
  std::ofstream(dir / "panel.cfg") << "[Window00]\nfile=missing.bmp\n[Window01]\nfile=garbage.bmp\n"
                                      "[Window02]\nfile=short.bmp\n";
  std::ofstream(dir / "garbage.bmp") << "not a bitmap at all";
  // The two-byte BMP signature followed by 40 zero bytes: it starts like a bitmap but cannot be
  // drawn.
  std::ofstream(dir / "short.bmp") << std::string("BM") + std::string(40, '\0');
  // No --gauges or scenario; these windows have no gauge lines.
  const Outcome run = panel_host("panel " + q(dir) + " -o " + q(dir / "X.png"));
  ASSERT_EQ(run.status, 0) << run.err;
  // For window 02 only the start of the line is checked, so the reason given after it is not
  // pinned down.
  for (const std::string& said : {"panel-host: warning: window 00: no background bitmap missing.bmp in " + dir.string(),
                                 std::string("panel-host: warning: window 01: the background bitmap garbage.bmp not a BMP "
                                             "file: the window keeps its colour"),
                                 std::string("panel-host: warning: window 02: the background bitmap short.bmp ")})
    EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
}

TEST(LayoutCommand, SaysWhatItMadeOfTheExample) {
  const Outcome run = panel_host("layout " + q(example) + gauges);
  ASSERT_EQ(run.status, 0) << run.err;
  // Fragments, not whole output: the placeholder and BckupAirspeed lines continue with a folder or
  // path that depends on where the build lies.
  for (const std::string& line : std::vector<std::string>{
           "window 00 \"Main panel\": 1082 x 532 design units (size_mm), background 40,42,46\n",
           "  gauge00 Zazader_Airspeed!Zazader_Airspeed at 24, 101 size 101 x 330: " + std::string(ZAZ_MODULE_DIR) +
               "/Zazader_Airspeed.so\n",
           "  gauge03 Zazader_Altimeter!Zazader_Altimeter at 829, 278 size 228 x 230: placeholder: no module file "
           "Zazader_Altimeter.gau (or .so) in ",
           "window 03 \"Standby airspeed\": 342 x 346 design units (size_mm), background 0,0,0 (default)\n",
           "  gauge00 Zazader_BckupAirspeed!Zazader_BckupAirspeed at 0, 0 size 342 x 345: ",
           "virtual cockpits (listed, not laid out): [VCockpit01]\n",
       })
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin\n" << run.out;
  // The shipped example must parse without any line being skipped.
  EXPECT_EQ(run.out.find("lines skipped"), std::string::npos) << run.out;
}

TEST(LayoutCommand, RefusesInOneLine) {
  const fs::path dir = scratch();
  const fs::path toml = dir / "cruise.toml";
  // A scenario file: readable text but with no [WindowNN] section.
  std::ofstream(toml) << "[variables]\n0x301 = 1\n";
  const fs::path out = dir / "refused.png";
  const fs::path mod = fs::path(ZAZ_MODULE_DIR) / "Zazader_EICAS.so";
  // Each refusal must exit with status 2 and write exactly this one line to standard error.
  const std::pair<std::string, std::string> cases[] = {
      {"layout " + q(toml), "panel-host: " + toml.string() + ": not a panel: no [WindowNN] section\n"},
      {"layout " + q(dir / "nothing"), "panel-host: " + (dir / "nothing").string() + ": no such file or folder\n"},
      {"panel " + q(example) + " " + q(mod) + " -o " + q(out),
       "panel-host: panel " + example + ": a panel.cfg names its own modules; give --gauges DIR for where\n"},
      {"panel " + q(example) + " --fps 2 -o " + q(out),
       "panel-host: panel " + example + ": a panel.cfg's windows are drawn at one time (--time), not as a sheet\n"},
      {"panel " + q(example) + " -o " + q(dir / "x.webp"),
       "panel-host: " + (dir / "x.webp").string() +
           ": a panel's windows are written as PNG pictures: the output must end in .png\n"},
      {"panel " + q(toml) + gauges + " -o " + q(out),
       "panel-host: --scenario and --gauges go with a panel.cfg; " + toml.string() + " is taken as the scenario\n"},
  };
  for (const auto& [args, said] : cases) {
    const Outcome run = panel_host(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.err, said) << args;
  }
}

}  // namespace
