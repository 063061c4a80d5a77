// Gauges in child processes: the .gau files users install, run under Wine
// in gauge-runner.exe, must draw and dump exactly as the Linux modules do;
// a child that cannot start, faults, hangs or garbles the protocol must end
// in one message naming the file and the cause, with no process left.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_gauge.h"
#include "commands.h"
#include "render_command.h"

namespace {

namespace fs = std::filesystem;
using panel_host::ChildCommand;
using panel_host::ChildGauge;

const std::vector<std::string> gauges = {"Zazader_EICAS", "Zazader_Airspeed", "Zazader_BckupAirspeed"};

std::string so_of(const std::string& gauge) { return std::string(ZAZ_MODULE_DIR) + "/" + gauge + ".so"; }
std::string gau_of(const std::string& gauge) { return std::string(ZAZ_WIN32_DIR) + "/modules/" + gauge + ".gau"; }

// The stage that runs .gau files needs the win32 build and a machine
// that runs 32-bit programs (scripts/test says which in ZAZ_WINE_OK).
bool wine_stage() {
  const char* ok = std::getenv("ZAZ_WINE_OK");
  if (ok != nullptr && std::string(ok) == "0") return false;
  return true;
}

#define NEEDS_WIN32_BUILD()                                                                                      \
  do {                                                                                                           \
    if (!wine_stage()) GTEST_SKIP() << "this machine cannot run 32-bit programs";                               \
    ASSERT_TRUE(fs::exists(gau_of("Zazader_EICAS")) && fs::exists(std::string(ZAZ_WIN32_DIR) + "/bin/gauge-runner.exe")) \
        << "no win32 build in ZAZ_WIN32_DIR=" << ZAZ_WIN32_DIR << " (cmake --preset win32 && cmake --build --preset win32)"; \
  } while (0)

// Our own children still alive (Wine's server leaves its parent at once).
std::vector<pid_t> children() {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    if (parent == getpid() && state != 'Z') out.push_back(pid);
  }
  closedir(d);
  return out;
}

std::vector<unsigned char> pixels(cairo_surface_t* s) {
  cairo_surface_flush(s);
  const unsigned char* p = cairo_image_surface_get_data(s);
  return {p, p + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s)};
}

// Sets environment variables for one case and puts them back after.
class Environment {
 public:
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class ShippedGau : public testing::TestWithParam<std::string> {};

TEST_P(ShippedGau, DrawsEveryScenarioAsTheLinuxModuleDoes) {
  NEEDS_WIN32_BUILD();
  for (const char* scenario : {"cold-and-dark", "ground-idle", "takeoff-roll", "cruise", "descent", "bad-data"}) {
    SCOPED_TRACE(scenario);
    panel_host::RenderRequest request;
    request.scenario = std::string(ZAZ_SCENARIO_DIR) + "/" + scenario + ".toml";
    request.modules = {so_of(GetParam())};
    const auto linux_picture = panel_host::render_request(request).picture;
    request.modules = {gau_of(GetParam())};
    const auto windows_picture = panel_host::render_request(request).picture;
    ASSERT_EQ(cairo_image_surface_get_width(linux_picture.get()), cairo_image_surface_get_width(windows_picture.get()));
    ASSERT_EQ(cairo_image_surface_get_height(linux_picture.get()), cairo_image_surface_get_height(windows_picture.get()));
    EXPECT_TRUE(pixels(linux_picture.get()) == pixels(windows_picture.get())) << "the pictures differ";
  }
  EXPECT_TRUE(children().empty());
}

// Every double crosses the process boundary whole: NaN, infinities,
// halfway values and limits print and place the same.
TEST_P(ShippedGau, DumpsAsTheLinuxModuleDoes) {
  NEEDS_WIN32_BUILD();
  const std::vector<std::vector<std::pair<uint32_t, double>>> cases = {
      {},
      {{0x301, 1}, {0x3D, 250.5}, {0x40, 16384}, {0x272, 87.5}, {0x2EF, -12.35}, {0x14C, 8192}},
      {{0x301, 1}, {0x3D, NAN}, {0x40, INFINITY}, {0x272, -INFINITY}, {0x30F, -1e300}, {0x317, 0}},
  };
  for (const auto& assignments : cases) {
    panel_host::RunOptions options{.assignments = assignments, .cycles = 2};
    std::ostringstream want, got, err;
    options.module = so_of(GetParam());
    ASSERT_EQ(panel_host::run_dump(options, want, err), 0) << err.str();
    options.module = gau_of(GetParam());
    ASSERT_EQ(panel_host::run_dump(options, got, err), 0) << err.str();
    EXPECT_EQ(want.str(), got.str());
  }
}

INSTANTIATE_TEST_SUITE_P(Gauges, ShippedGau, testing::ValuesIn(gauges));

// What a user gets when a .gau cannot run: the file, the cause, status 2.
struct Refusal {
  std::string name;
  std::string file;  // made in the scratch folder unless it names a gauge
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> said;
};

void PrintTo(const Refusal& r, std::ostream* o) { *o << r.name; }

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhyNameTheFileAndLeaveNoProcess) {
  NEEDS_WIN32_BUILD();
  const Refusal& r = GetParam();
  const fs::path scratch = fs::path(ZAZ_SCRATCH_DIR) / r.name;
  fs::create_directories(scratch);
  std::string module = r.file == "EICAS" ? gau_of("Zazader_EICAS") : (scratch / r.file).string();
  if (r.file == "broken.gau") std::ofstream(module, std::ios::binary) << "MZ this is no program";
  // Stand-ins for a Wine without its 32-bit half.
  const fs::path fake_bin = scratch / "bin";
  fs::create_directories(fake_bin);
  std::ofstream(fake_bin / "wine") << "#!/bin/sh\necho 'it looks like wine32 is missing, you should install it.' >&2\nexit 1\n";
  fs::permissions(fake_bin / "wine", fs::perms::owner_all);
  Environment env;
  for (auto [name, value] : r.environment) {
    if (value == "FAKE_BIN") value = fake_bin.string();
    env.set(name, value);
  }
  std::ostringstream out, err;
  EXPECT_EQ(panel_host::run_dump({.module = module}, out, err), 2);
  EXPECT_EQ(out.str(), "");
  const std::string message = err.str();
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_NE(message.find(module + ": "), std::string::npos) << message;
  for (const auto& s : r.said) EXPECT_NE(message.find(s), std::string::npos) << message;
  EXPECT_TRUE(children().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Gau, Refusals,
    testing::Values(
        Refusal{"no_wine", "EICAS", {{"PATH", "/nonexistent"}}, {"Wine, which is not installed", "wine32:i386"}},
        Refusal{"no_32_bit_wine", "EICAS", {{"PATH", "FAKE_BIN"}}, {"stopped by exit status 1 while starting",
                                                                     "wine32 is missing", "apt-get install"}},
        Refusal{"no_runner",
                "EICAS",
                {{"PANEL_HOST_WIN32_RUNNER", "/nonexistent/gauge-runner.exe"}},
                {"gauge-runner.exe was not found", "cmake --preset win32"}},
        Refusal{"refused_by_wine", "broken.gau", {}, {"not a gauge module that can be loaded"}},
        Refusal{"missing_file", "absent.gau", {}, {"cannot open the file"}}),
    [](const auto& info) { return info.param.name; });

// A module of this machine run apart, failing on demand in its second
// update cycle.
struct Failure {
  std::string name;
  double mode;
  std::string said;
};

void PrintTo(const Failure& f, std::ostream* o) { *o << f.name; }

class ChildFailures : public testing::TestWithParam<Failure> {};

TEST_P(ChildFailures, StopOnlyThatGauge) {
  // The sanitizer would turn the fault into an exit of its own.
  Environment env;
  env.set("ASAN_OPTIONS", "handle_segv=0:detect_leaks=0");
  const ChildCommand command{.argv = {ZAZ_GAUGE_RUNNER, ZAZ_CRASHING_MODULE}, .directory = "."};
  const panel_host::ChildTimeouts timeouts{.start = std::chrono::seconds(30), .request = std::chrono::milliseconds(500)};
  ChildGauge gauge(ZAZ_CRASHING_MODULE, command, timeouts);
  EXPECT_EQ(gauge.name(), "Crash_Test");
  gauge.cycle();
  gauge.variables().set(0x0C0A, GetParam().mode);
  try {
    gauge.cycle();
    FAIL() << "the cycle came back";
  } catch (const panel_host::GaugeStopped& e) {
    EXPECT_EQ(std::string(e.what()), std::string(ZAZ_CRASHING_MODULE) + ": " + GetParam().said);
  }
  EXPECT_TRUE(children().empty());
  // Once stopped, it stays stopped and says so again.
  EXPECT_THROW(gauge.cycle(), panel_host::GaugeStopped);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ChildFailures,
    testing::Values(Failure{"fault", 1, "stopped by SIGSEGV in update cycle 2"},
                    Failure{"hang", 2, "stopped answering (nothing for 0.5 s) in update cycle 2"},
                    Failure{"exit", 3, "stopped by exit status 7 in update cycle 2"},
                    Failure{"garbled", 4, "broke the protocol (a message of 1650619762 bytes) in update cycle 2"}),
    [](const auto& info) { return info.param.name; });

// Dropping a gauge that still runs ends its child too.
TEST(ChildGauge, EndsItsChildWhenDropped) {
  const ChildCommand command{.argv = {ZAZ_GAUGE_RUNNER, so_of("Zazader_BckupAirspeed")}, .directory = "."};
  {
    ChildGauge gauge(so_of("Zazader_BckupAirspeed"), command);
    gauge.variables().set(0x301, 1);
    gauge.run(2);
    EXPECT_EQ(children().size(), 1u);
  }
  EXPECT_TRUE(children().empty());
}

}  // namespace
