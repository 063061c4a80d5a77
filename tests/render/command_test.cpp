// panel-host render, panel and info as a user runs them: the pictures they
// write, and a clear message with exit status 2 for what they refuse.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/command_line.h"
#include "render_support.h"

namespace {

using namespace render_test;
namespace fs = std::filesystem;

using zaz_test::Outcome;

// Also the working directory every panel-host run below is started in.
fs::path command_scratch() {
  const fs::path dir = fs::path(testing::TempDir()) / "panel_host_render_cli";
  fs::create_directories(dir);
  return dir;
}

// Hands the whole argument text as one string, which is why paths are wrapped in quotes by q
// before they are joined in.
Outcome panel_host(const std::string& args) { return zaz_test::run_command(ZAZ_PANEL_HOST, args, command_scratch()); }

fs::path write(const std::string& name, const std::string& text) {
  const fs::path p = command_scratch() / name;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(p) << text;
  return p;
}

std::pair<int, int> png_size(const fs::path& p) {
  panel_host::SurfacePtr s(cairo_image_surface_create_from_png(p.c_str()));
  // A missing or unreadable file gives {0, 0}, so a run that wrote nothing fails the size
  // comparison instead of crashing.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return {0, 0};
  return {cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get())};
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

struct CommandRefusal {
  const char* what;
  std::string args;
  std::string message;  // part of what panel-host says
};

void PrintTo(const CommandRefusal& r, std::ostream* o) { *o << r.what; }

class Refuses : public testing::TestWithParam<CommandRefusal> {};

TEST_P(Refuses, WithExitTwoAndAReason) {
  const CommandRefusal& r = GetParam();
  const Outcome run = panel_host(r.args);
  EXPECT_EQ(run.status, 2) << r.what << "\n" << run.err;
  EXPECT_NE(run.err.find(r.message), std::string::npos) << r.what << ": said\n" << run.err;
}

std::vector<CommandRefusal> refusals() {
  const std::string out = " -o " + q(command_scratch() / "refused.png");
  const std::string eicas_so = "render " + q(module_path(eicas));
  const auto syntax = write("syntax.toml", "[variables]\n0x3D = 250\n0x301 = = 1\n");
  const auto unknown = write("unknown.toml", "title = \"x\"\n[variables]\nspeed = 3\n");
  const auto text = write("text.toml", "[variables]\n0x3D = \"fast\"\n");
  const auto not_module = write("not-a-module.so", "just text\n");
  // 100 fps for 100 s is about 10000 frames, past 400; at scale 16 each 660x484 EICAS frame is
  // 10560x7744, about 81.8 million pixels; the ZAZ_BROKEN cases expect the resource ids 0x2300 and
  // 0x1800 that broken_art_module breaks.
  return {
      {"a scenario with a syntax error", eicas_so + " --scenario " + q(syntax) + out, syntax.string() + ":3:"},
      {"a scenario with an unknown key", eicas_so + " --scenario " + q(unknown) + out,
       unknown.string() + ":3: unknown key 'speed'"},
      {"a scenario value that is no number", eicas_so + " --scenario " + q(text) + out,
       text.string() + ":2: '0x3D' must be a number"},
      {"a scenario file that is not there", eicas_so + " --scenario /nonexistent.toml" + out,
       "/nonexistent.toml: no such scenario file"},
      {"a module file that is not there", "render /nonexistent.so" + out, "/nonexistent.so: cannot open"},
      {"a file that is no module", "render " + q(not_module) + out, "not a gauge module"},
#ifdef ZAZ_BROKEN_root
      {"a bezel bitmap cut short", "render " + q(ZAZ_BROKEN_root) + out, "bitmap 0x2300: bitmap bytes end before its pixels do"},
      {"a dial face bitmap with a bad header", "render " + q(ZAZ_BROKEN_face) + " --set 0x301=1" + out,
       "bitmap 0x1800: not a bitmap: unknown header size 99"},
#endif
      {"a picture that cannot be written", eicas_so + " -o /nonexistent/dir/x.png", "/nonexistent/dir/x.png: cannot write"},
      {"too many frames", eicas_so + " --fps 100 --duration 100" + out, "more than 400"},
      {"more frames than any integer holds", eicas_so + " --fps 1 --duration 1e300" + out,
       "over 10^15 frames is more than 400"},
      {"frames too large to keep", eicas_so + " --scale 16 --fps 10 --duration 10" + out, "million pixels"},
      {"one frame and a sheet at once", eicas_so + " --time 1 --fps 2" + out, "--time"},
      {"a bad assignment", eicas_so + " --set 0x3D" + out, "expected TOKEN=VALUE"},
      {"a panel with a bad scenario", "panel " + q(unknown) + out, "unknown key 'speed'"},
  };
}

// gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Inputs, Refuses, testing::ValuesIn(refusals()), [](const auto& info) {
  std::string n = info.param.what;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(Command, VersionIsTheProjects) {
  const Outcome run = panel_host("--version");
  EXPECT_EQ(run.status, 0) << run.err;
  // The version goes to standard output with a newline, and standard error stays empty.
  EXPECT_EQ(run.out, std::string("panel-host ") + ZAZ_VERSION + "\n");
  EXPECT_EQ(run.err, "");
}

struct RangeCase {
  const char* what;
  std::string args;
  std::string line;  // all panel-host says
};

// A value out of an option's range is refused in one line that names the
// option and the range as a person would write it.
TEST(Command, RangeErrorsSayTheRangeInOneLine) {
  const std::string eicas_so = q(module_path(eicas));
  const std::string out = " -o " + q(command_scratch() / "refused.png");
  const RangeCase cases[] = {
      {"negative cycles", "dump " + eicas_so + " --cycles -1", "panel-host: --cycles: -1 is not 0 or more\n"},
      {"cycles not a number", "dump " + eicas_so + " --cycles many", "panel-host: --cycles: 'many' is not a number\n"},
      {"render cycles", "render " + eicas_so + " --cycles -2" + out, "panel-host: --cycles: -2 is not 0 or more\n"},
      {"scale too large", "render " + eicas_so + " --scale 20" + out, "panel-host: --scale: 20 is not from 0.25 to 16\n"},
      {"scale too small", "render " + eicas_so + " --scale 0.1" + out,
       "panel-host: --scale: 0.1 is not from 0.25 to 16\n"},
      {"no frames a second", "render " + eicas_so + " --fps 0" + out, "panel-host: --fps: 0 is not more than 0\n"},
      {"a time before the start", "render " + eicas_so + " --time -1" + out,
       "panel-host: --time: -1 is not 0 or more\n"},
      {"an endless duration", "render " + eicas_so + " --duration inf" + out,
       "panel-host: --duration: inf is not 0 or more\n"},
      {"a rate too high", "serve " + eicas_so + " --rate 500", "panel-host: --rate: 500 is not from 1 to 120\n"},
      {"a rate that is no number", "serve " + eicas_so + " --rate nan", "panel-host: --rate: nan is not from 1 to 120\n"},
  };
  // The whole of standard error is compared, so an extra line or a missing newline fails the case;
  // nan and inf are refused as out of range like any other value.
  for (const RangeCase& c : cases) {
    const Outcome run = panel_host(c.args);
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_EQ(run.err, c.line) << c.what;
  }
}

struct Expected {
  const char* what;
  std::string args;
  int width, height;
};

void PrintTo(const Expected& p, std::ostream* o) { *o << p.what; }

class Writes : public testing::TestWithParam<Expected> {};

TEST_P(Writes, APictureOfTheRightSize) {
  const Expected& c = GetParam();
  const fs::path out = command_scratch() / "written.png";
  // Removes the previous case's output, so a run that writes nothing cannot pass on a stale file.
  fs::remove(out);
  const Outcome run = panel_host(c.args + " -o " + q(out));
  ASSERT_EQ(run.status, 0) << c.what << "\n" << run.err;
  EXPECT_EQ(png_size(out), std::pair(c.width, c.height)) << c.what;
}

// At scale 2 the tape is 202x660, which implies 101x330 at scale 1; the standby dial is 342x345
// whether drawn from a still scenario or as one instant of a timeline.
INSTANTIATE_TEST_SUITE_P(
    Commands, Writes,
    testing::Values(
        Expected{"the EICAS", "render " + q(module_path(eicas)) + " --set 0x301=1", 660, 484},
        Expected{"the tape at twice the size", "render " + q(module_path(tape)) + " --scale 2", 202, 660},
        Expected{"the standby dial from a scenario",
                 "render " + q(module_path(standby)) + " --scenario " + q(scenario_path("cruise")), 342, 345},
        Expected{"one frame of a timeline",
                 "render " + q(module_path(standby)) + " --scenario " + q(scenario_path("takeoff-roll")) + " --time 5",
                 342, 345}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// At 0.5 fps over takeoff-roll the frames fall at 0, 2, … 12 s, seven in all; only a lower bound
// on the sheet is checked, since its layout is not fixed here.
TEST(Writes, ATimelineAsASheetOfFrames) {
  const fs::path out = command_scratch() / "sheet.png";
  const Outcome run = panel_host("render " + q(module_path(standby)) + " --scenario " + q(scenario_path("takeoff-roll")) +
                             " --fps 0.5 -o " + q(out));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto [w, h] = png_size(out);
  // Seven frames, 0 to 12 s: at least three across and two down.
  EXPECT_GE(w, 3 * 342);
  EXPECT_GE(h, 2 * 345);
}

TEST(Writes, APanelOfTheThreeBesidePanelHost) {
  const fs::path out = command_scratch() / "panel.png";
  const Outcome run = panel_host("panel " + q(scenario_path("cruise")) + " -o " + q(out));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto [w, h] = png_size(out);
  // Tape, EICAS and standby widths at scale 1 (101, 660 and 342 from the cases above) set side by
  // side.
  EXPECT_GE(w, 101 + 660 + 342);
  EXPECT_GT(h, 484) << "room for the names under the gauges";
}

TEST(Info, SaysWhichFaceDrawsEachFont) {
  const Outcome run = panel_host("info " + q(module_path(eicas)));
  ASSERT_EQ(run.status, 0) << run.err;
  // Only the padded label, family and weight are matched; the face named after the colon is not
  // checked.
  for (const char* line : {"font      \"Quartz\" 400: ", "font      \"Quartz\" 100: ", "font      \"Glass Gauge\" 400: "})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

}  // namespace
