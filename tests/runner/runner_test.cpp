// Gauges in child processes: the .gau files users install, run under Wine
// in gauge-runner.exe, must draw and dump exactly as the Linux modules do;
// a child that cannot start, faults, hangs or garbles the protocol must end
// in one message naming the file and the cause, with no process left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "child_gauge.h"
#include "child_process.h"
#include "commands.h"
#include "render_command.h"
#include "resources.h"
#include "../support/processes.h"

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

std::string crashing_gau() { return std::string(ZAZ_WIN32_DIR) + "/test-modules/Crash_Test.gau"; }

// Our own children still alive (Wine's server leaves its parent at once).
std::vector<pid_t> children() {
  std::vector<pid_t> out;
  for (const zaz_test::ProcessStat& p : zaz_test::child_processes(getpid()))
    if (p.state != 'Z') out.push_back(p.pid);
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

// ------------------------------------------------- Wine's server going away
// A Wine server started for an earlier program ends as soon as its last
// program does; a program connecting just then dies with Wine's own client
// error. The stand-in wine fails its first `failures` starts exactly so,
// then runs the real one; the stand-in wineserver notes that it was asked
// to wait.
struct WineRace {
  std::string name;
  int failures;
  int status;
  std::vector<std::string> said;  // nothing: the dump as the Linux module's
};

void PrintTo(const WineRace& r, std::ostream* o) { *o << r.name; }

std::optional<std::string> program_on_path(const std::string& name) {
  std::istringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return std::nullopt;
}

void write_script(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WineServerEnding : public testing::TestWithParam<WineRace> {};

TEST_P(WineServerEnding, StartsAgainOnceAndSaysOnlyWhatFailedTwice) {
  NEEDS_WIN32_BUILD();
  const WineRace& r = GetParam();
  const auto wine = program_on_path("wine");
  ASSERT_TRUE(wine) << "no wine on PATH";
  const fs::path scratch = fs::path(ZAZ_SCRATCH_DIR) / ("wine_race_" + r.name);
  fs::remove_all(scratch);
  fs::create_directories(scratch / "bin");
  const std::string starts = (scratch / "starts").string(), waits = (scratch / "waits").string();
  write_script(scratch / "bin" / "wine",
               "#!/bin/sh\n"
               "n=$(cat '" + starts + "' 2>/dev/null || echo 0)\n"
               "n=$((n + 1))\n"
               "echo $n >'" + starts + "'\n"
               "if [ $n -le " + std::to_string(r.failures) + " ]; then\n"
               "  echo 'wine client error:0: recvmsg: Connection reset by peer' >&2\n"
               "  exit 1\n"
               "fi\n"
               "exec '" + *wine + "' \"$@\"\n");
  write_script(scratch / "bin" / "wineserver", "#!/bin/sh\necho \"$*\" >>'" + waits + "'\n");
  Environment env;
  env.set("PATH", (scratch / "bin").string() + ":" + std::getenv("PATH"));
  const std::string module = gau_of("Zazader_BckupAirspeed");
  std::ostringstream out, err;
  EXPECT_EQ(panel_host::run_dump({.module = module}, out, err), r.status);
  EXPECT_EQ(file_text(starts), "2\n") << "started twice, no more";
  EXPECT_EQ(file_text(waits), "-w\n") << "waited once for the old server to go";
  if (r.said.empty()) {
    EXPECT_EQ(err.str(), "");
    std::ostringstream want, ignored;
    ASSERT_EQ(panel_host::run_dump({.module = so_of("Zazader_BckupAirspeed")}, want, ignored), 0);
    EXPECT_EQ(out.str(), want.str());
  } else {
    const std::string message = err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find(module + ": "), std::string::npos) << message;
    for (const auto& s : r.said) EXPECT_NE(message.find(s), std::string::npos) << message;
  }
  EXPECT_TRUE(children().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Starts, WineServerEnding,
    testing::Values(WineRace{"first_start_lost", 1, 0, {}},
                    WineRace{"both_starts_lost",
                             2,
                             2,
                             {"stopped by exit status 1 while starting, tried twice",
                              "(it said: wine client error:0: recvmsg: Connection reset by peer)"}}),
    [](const auto& info) { return info.param.name; });

// ------------------------------------------ children never outlive the host
// The failing module in a runner of either kind, or a child that never
// reads its input (so that only the death signal can end it).
enum class Child { deaf, linux_runner, windows_runner };

struct ChildKind {
  std::string name;
  Child child;
};

void PrintTo(const ChildKind& k, std::ostream* o) { *o << k.name; }

ChildCommand child_of(Child kind) {
  switch (kind) {
    case Child::deaf: return {.argv = {"sleep", "600"}, .directory = "."};
    case Child::linux_runner: return {.argv = {ZAZ_GAUGE_RUNNER, ZAZ_CRASHING_MODULE}, .directory = "."};
    case Child::windows_runner: break;
  }
  return panel_host::child_command(crashing_gau(), true);
}

// The next whole message from the child, or "" when none comes in time.
std::string next_message(panel_host::ChildProcess& child, std::string& inbox) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    if (inbox.size() >= 4) {
      uint32_t length = 0;
      std::memcpy(&length, inbox.data(), 4);
      if (inbox.size() >= 4 + std::size_t{length}) {
        std::string message = inbox.substr(4, length);
        inbox.erase(0, 4 + std::size_t{length});
        return message;
      }
    }
    if (child.read_some(inbox, deadline) != panel_host::ChildProcess::Result::ok) return "";
  }
}

// Starts the failing gauge and hangs it in its first update; true once it
// has said it is hung.
bool hang(panel_host::ChildProcess& child) {
  std::string inbox;
  if (panel_host::wire::Reader(next_message(child, inbox)).kind() != panel_host::wire::hello) return false;
  if (!child.send(panel_host::wire::Writer(panel_host::wire::update).u32(1).u32(0x0C0A).f64(5).packet())) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (child.error_output().find("hung") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    child.read_some(inbox, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  }
  return true;
}

class ChildLifetime : public testing::TestWithParam<ChildKind> {
 protected:
  void SetUp() override {
    if (GetParam().child == Child::windows_runner) {
      NEEDS_WIN32_BUILD();
      ASSERT_TRUE(fs::exists(crashing_gau())) << crashing_gau() << " is missing (cmake --build --preset win32)";
    }
  }
};

class DeathSignal : public ChildLifetime {};

// panel-host killed outright while its child is busy (a gauge hung in its
// update): nothing of panel-host's is left to end the child, which goes
// all the same.
TEST_P(DeathSignal, EndsTheChildWhenItsHostIsKilled) {
  const Child kind = GetParam().child;
  const ChildCommand command = child_of(kind);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    ::close(report[0]);
    pid_t child_pid = -1;
    try {
      panel_host::ChildProcess child(command.argv, command.directory, command.environment);
      if (kind == Child::deaf || hang(child)) child_pid = child.pid();
      (void)!::write(report[1], &child_pid, sizeof child_pid);
      if (child_pid > 0)
        for (;;) ::pause();
    } catch (...) {
    }
    ::_exit(1);
  }
  ::close(report[1]);
  pid_t child = -1;
  const bool reported = ::read(report[0], &child, sizeof child) == static_cast<ssize_t>(sizeof child);
  ::close(report[0]);
  ::kill(host, SIGKILL);
  int status = 0;
  ::waitpid(host, &status, 0);
  ASSERT_TRUE(reported && child > 0) << "the host could not start its child";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (zaz_test::running(child) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(zaz_test::running(child)) << "the child outlived its host";
  if (zaz_test::running(child)) ::kill(child, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Children, DeathSignal,
                         testing::Values(ChildKind{"deaf", Child::deaf}, ChildKind{"linux", Child::linux_runner},
                                         ChildKind{"windows", Child::windows_runner}),
                         [](const auto& info) { return info.param.name; });

class Watchdog : public ChildLifetime {};

// panel-host gone, or done with it: the runner's input ends while its
// gauge is hung in an update, and the runner ends by itself.
TEST_P(Watchdog, EndsTheRunnerWhenItsInputClosesMidUpdate) {
  const ChildCommand command = child_of(GetParam().child);
  panel_host::ChildProcess child(command.argv, command.directory, command.environment);
  ASSERT_TRUE(hang(child));
  child.close_input();
  EXPECT_EQ(child.ended(std::chrono::seconds(20)), "exit status 0");
}

INSTANTIATE_TEST_SUITE_P(Runners, Watchdog,
                         testing::Values(ChildKind{"linux", Child::linux_runner},
                                         ChildKind{"windows", Child::windows_runner}),
                         [](const auto& info) { return info.param.name; });

// Descriptors panel-host holds without close-on-exec (a listening socket,
// a pipe) do not reach a child.
TEST(ChildProcess, InheritsOnlyItsStandardDescriptors) {
  int leaky[2];
  ASSERT_EQ(::pipe(leaky), 0);
  const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(socket, 0);
  std::string check = "for fd in";
  for (int fd : {leaky[0], leaky[1], socket}) check += " " + std::to_string(fd);
  check += "; do [ -e /proc/$$/fd/$fd ] && echo inherited $fd; done; echo checked";
  std::string said;
  {
    panel_host::ChildProcess child({"/bin/sh", "-c", check}, "", {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (child.read_some(said, deadline) == panel_host::ChildProcess::Result::ok) {
    }
  }
  for (int fd : {leaky[0], leaky[1], socket}) ::close(fd);
  EXPECT_EQ(said, "checked\n");
}

// ------------------------------------------------ resources read in a child
auto resource_key(const panel_host::Resource& r) {
  return std::tie(r.type, r.type_name, r.id, r.name, r.language, r.data);
}

std::vector<panel_host::Resource> sorted(std::vector<panel_host::Resource> items) {
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return resource_key(a) < resource_key(b); });
  return items;
}

void expect_same(const panel_host::ResourceSet& got, const panel_host::ResourceSet& want) {
  const auto a = sorted(got.items), b = sorted(want.items);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(resource_key(a[i]) == resource_key(b[i])) << i;
}

panel_host::ResourceSet res_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  return panel_host::parse_res(bytes);
}

// The module and the .res file it was built with.
struct ResourceCase {
  std::string name;
  std::string module;
  std::string res;
  bool gauge;  // it also runs as a gauge
};

void PrintTo(const ResourceCase& c, std::ostream* o) { *o << c.name; }

class ChildResources : public testing::TestWithParam<ResourceCase> {};

TEST_P(ChildResources, AreWhatTheModuleFileHolds) {
  const ResourceCase& c = GetParam();
  if (c.module.empty()) GTEST_SKIP() << "the resource tests' fixture module was not built";
  const auto want = res_file(c.res);
  const ChildCommand command{.argv = {ZAZ_GAUGE_RUNNER, c.module}, .directory = "."};
  expect_same(panel_host::resources_in_child(c.module, command), want);
  if (c.gauge) {
    ChildGauge gauge(c.module, command);
    expect_same(gauge.resources(), want);
    gauge.run(1);  // and the gauge runs on
  }
  EXPECT_TRUE(children().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ChildResources,
    testing::Values(
        ResourceCase{"EICAS", so_of("Zazader_EICAS"), std::string(ZAZ_ART_DIR) + "/eicas/gauge.res", true},
        ResourceCase{"Airspeed", so_of("Zazader_Airspeed"), std::string(ZAZ_ART_DIR) + "/airspeed/gauge.res", true},
        ResourceCase{"BckupAirspeed", so_of("Zazader_BckupAirspeed"),
                     std::string(ZAZ_ART_DIR) + "/backup_airspeed/gauge.res", true},
        // Named types and names, and a language of its own.
        ResourceCase{"fixture", ZAZ_FIXTURE_SO, ZAZ_FIXTURE_RES, false}),
    [](const auto& info) { return info.param.name; });

// A .gau's bitmaps and version record, as its runner has them loaded under
// Wine, are those the file holds.
TEST(ChildResources, OfAGauAreItsBitmapsAndVersionRecord) {
  NEEDS_WIN32_BUILD();
  const std::string module = gau_of("Zazader_EICAS");
  std::ifstream in(module, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  panel_host::ResourceSet want;
  for (auto& r : panel_host::read_pe_resources(bytes).items)
    if (r.type == panel_host::rt_bitmap || r.type == panel_host::rt_version) want.items.push_back(std::move(r));
  ChildGauge gauge(module, panel_host::child_command(module, true));
  expect_same(gauge.resources(), want);
}

// What cannot be read is said, naming the file; a module whose loading
// crashes stops the child that loads it, not this process.
struct ResourceRefusal {
  std::string name;
  std::string file;  // made in the scratch folder when it has `content`
  std::string content;
  bool stopped;  // GaugeStopped rather than FormatError
  std::string said;
};

void PrintTo(const ResourceRefusal& r, std::ostream* o) { *o << r.name; }

class ChildResourceRefusals : public testing::TestWithParam<ResourceRefusal> {};

TEST_P(ChildResourceRefusals, SayWhyAndLeaveNoProcess) {
  const ResourceRefusal& r = GetParam();
  Environment env;
  env.set("ASAN_OPTIONS", "handle_segv=0:detect_leaks=0");
  std::string module = r.file;
  if (!r.content.empty()) {
    fs::create_directories(ZAZ_SCRATCH_DIR);
    module = std::string(ZAZ_SCRATCH_DIR) + "/" + r.file;
    std::ofstream(module, std::ios::binary) << r.content;
  }
  std::string message;
  bool stopped = false;
  try {
    panel_host::resources_in_child(module, {.argv = {ZAZ_GAUGE_RUNNER, module}, .directory = "."});
    ADD_FAILURE() << "read resources";
  } catch (const panel_host::GaugeStopped& e) {
    message = e.what();
    stopped = true;
  } catch (const panel_host::FormatError& e) {
    message = e.what();
  }
  EXPECT_EQ(stopped, r.stopped) << message;
  EXPECT_EQ(message.rfind(module + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(r.said), std::string::npos) << message;
  EXPECT_TRUE(children().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ChildResourceRefusals,
    testing::Values(
        ResourceRefusal{"load_crash", ZAZ_LOAD_CRASH_MODULE, "", true, "stopped by SIGSEGV while reading its resources"},
        ResourceRefusal{"not_a_module", "not_a_module.so", "no ELF here", false, "cannot load: "},
        ResourceRefusal{"missing", "/nonexistent/Zazader_EICAS.so", "", false, "cannot open the file"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
