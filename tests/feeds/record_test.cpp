// Recording a feed: keyframes only where values stop moving in a straight
// line, and a file that reads back as the flight after every write, kept
// within its limit, written only where it belongs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "record.h"

namespace panel_host {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<panel_host::TrackKey>;

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

std::string keys_text(const Keys& keys) {
  std::string s;
  for (const auto& [t, v] : keys) s += "(" + std::to_string(t) + ", " + std::to_string(v) + ") ";
  return s;
}

struct Reduction {
  const char* name;
  std::vector<double> samples;  // at t = 0, 1, 2, ...
  Keys keys;
};

class TrackReduction : public testing::TestWithParam<Reduction> {};

TEST_P(TrackReduction, KeepsTheCorners) {
  Track track(0.5);
  for (std::size_t i = 0; i < GetParam().samples.size(); ++i) track.add(static_cast<double>(i), GetParam().samples[i]);
  const Keys got = track.keyframes();
  const Keys& want = GetParam().keys;
  ASSERT_EQ(got.size(), want.size()) << keys_text(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].t, want[i].t) << keys_text(got);
    EXPECT_TRUE(same(got[i].value, want[i].value)) << keys_text(got);
  }
}

constexpr double nan = NAN, inf = INFINITY;

INSTANTIATE_TEST_SUITE_P(
    Signals, TrackReduction,
    testing::Values(Reduction{"one_sample", {7}, {{0, 7}}},
                    Reduction{"still", {5, 5, 5, 5, 5}, {{0, 5}, {4, 5}}},
                    Reduction{"ramp", {0, 2, 4, 6, 8, 10}, {{0, 0}, {5, 10}}},
                    Reduction{"ramp_then_level", {0, 1, 2, 3, 3, 3, 3}, {{0, 0}, {3, 3}, {6, 3}}},
                    Reduction{"step", {0, 0, 0, 10, 10, 10}, {{0, 0}, {2, 0}, {3, 10}, {5, 10}}},
                    Reduction{"jitter_inside_tolerance", {1, 1.4, 1, 1.4, 1, 1.4, 1}, {{0, 1}, {6, 1}}},
                    Reduction{"jitter_past_tolerance", {1, 2.2, 1, 1}, {{0, 1}, {1, 2.2}, {2, 1}, {3, 1}}},
                    Reduction{"not_a_number_between", {1, 1, nan, nan, 2, 2}, {{0, 1}, {1, 1}, {2, nan}, {4, 2}, {5, 2}}},
                    Reduction{"infinities", {inf, inf, -inf, -inf, 3}, {{0, inf}, {2, -inf}, {4, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the signal, the timeline gives back every sample within the
// tolerance, and a smooth one takes few keyframes.
TEST(Track, ReplaysEverySampleWithinTheTolerance) {
  struct Signal {
    const char* name;
    std::function<double(int)> at;  // sample i, at 50 ms steps
    std::size_t most_keys;
  };
  unsigned seed = 1;
  const auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 16) & 0x7FFF) / 32768.0 - 0.5;
  };
  double walk = 0;
  const Signal signals[] = {
      {"climb", [](int i) { return 250 + 0.1 * i; }, 2},
      {"sine", [](int i) { return 300 * std::sin(i * 0.01); }, 300},
      {"noisy_level", [&](int) { return 100 + 0.5 * noise(); }, 2},
      {"random_walk", [&](int) { return walk += 3 * noise(); }, 2000},
      {"dropouts", [](int i) { return (i / 100) % 3 == 1 ? NAN : i * 0.5; }, 40},
  };
  for (const Signal& s : signals) {
    SCOPED_TRACE(s.name);
    const double tolerance = 0.7;
    Track track(tolerance);
    std::vector<double> samples;
    for (int i = 0; i < 2000; ++i) {
      samples.push_back(s.at(i));
      track.add(i * 0.05, samples.back());
    }
    Scenario replay;
    for (const auto& [t, v] : track.keyframes()) replay.timeline.push_back({t, {{1u, v}}});
    EXPECT_LE(replay.timeline.size(), s.most_keys);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double got = replay.values_at(i * 0.05).at(1);
      if (std::isnan(samples[i])) EXPECT_TRUE(std::isnan(got)) << i;
      else ASSERT_NEAR(got, samples[i], tolerance * (1 + 1e-9)) << i;
    }
  }
}

class RecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(ZAZ_SCRATCH_DIR) / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  fs::path dir_;
};

TEST_F(RecorderTest, WritesAFileThatReadsBackAsTheFlight) {
  const std::string path = (dir_ / "flight.toml").string();
  FlightRecorder r(path, "Flight", "from a test");
  // Seconds on some clock: the file starts at 0. Two data sets in one
  // millisecond: the later one stands.
  r.add(1000.0, {{0x3D, 99.0}, {0x3F, 43520.0}, {0x301, 0.0}});
  r.add(1000.0004, {{0x3D, 100.0}, {0x3F, 43520.0}, {0x301, 0.0}});
  for (int i = 1; i <= 40; ++i)
    r.add(1000.0 + i * 0.05, {{0x3D, 100.0 + i}, {0x3F, 43520.0}, {0x301, i >= 20 ? 1.0 : 0.0}});
  EXPECT_EQ(r.finish(), "");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  const Scenario s = load_scenario(path);
  EXPECT_EQ(s.title, "Flight");
  EXPECT_EQ(s.variables, (std::map<uint32_t, double>{{0x3F, 43520.0}}));  // it never moved
  EXPECT_DOUBLE_EQ(s.duration(), 2.0);
  EXPECT_EQ(s.values_at(0).at(0x3D), 100.0);
  EXPECT_EQ(s.values_at(1.0).at(0x3D), 120.0);
  EXPECT_EQ(s.values_at(0.95).at(0x301), 0.0);
  EXPECT_EQ(s.values_at(1.0).at(0x301), 1.0);
  EXPECT_EQ(s.values_at(2.0).at(0x3D), 140.0);
  EXPECT_LE(s.timeline.size(), 5u);
  EXPECT_EQ(r.data_sets(), 42u);
}

// The bench keeps the last values while the feed is lost; so does the file.
TEST_F(RecorderTest, HoldsTheValuesThroughASilence) {
  FlightRecorder r((dir_ / "flight.toml").string(), "Flight", "");
  r.add(50.0, {{0x3D, 100.0}});
  r.add(50.05, {{0x3D, 101.0}});
  r.add(60.05, {{0x3D, 150.0}});
  const Scenario s = r.scenario();
  EXPECT_EQ(s.values_at(5.0).at(0x3D), 101.0);
  EXPECT_EQ(s.values_at(9.999).at(0x3D), 101.0);
  EXPECT_EQ(s.values_at(10.05).at(0x3D), 150.0);
  EXPECT_EQ(r.data_sets(), 3u);
}

using Values = std::vector<std::pair<uint32_t, double>>;

// Data set i of a short flight, 50 ms apart: a climb that levels off, the
// power coming on, a gear value that drops out for a while, one constant.
Values flight(int i) {
  return {{0x3D, i < 120 ? 150.0 + 0.5 * i : 210.0},
          {0x301, i >= 90 ? 1.0 : 0.0},
          {0x14C, i >= 40 && i < 55 ? NAN : 16384.0 - 20.0 * i},
          {0x3F, 43520.0}};
}

// Data set i's time in the file: whole milliseconds from the first.
double at(int i) { return i * 50 / 1000.0; }

// The scenario gives back every data set up to `last` within the tolerance.
void replays(const Scenario& s, int last) {
  for (int i = 0; i <= last; ++i)
    for (const auto& [token, value] : flight(i)) {
      const double got = s.values_at(at(i)).at(token);
      if (std::isnan(value)) ASSERT_TRUE(std::isnan(got)) << "data set " << i << ", token " << token;
      else ASSERT_NEAR(got, value, keyframe_tolerance(token) * (1 + 1e-9)) << "data set " << i << ", token " << token;
    }
}

ino_t inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Between writes the file is the flight so far, grown by appending; at the
// end it is rewritten once, in its final form.
TEST_F(RecorderTest, EveryWriteLeavesTheFlightSoFar) {
  const std::string path = (dir_ / "flight.toml").string();
  FlightRecorder r(path, "Flight", "");
  ASSERT_EQ(r.error(), "");
  const ino_t file = inode(path);
  EXPECT_FALSE(load_scenario(path).animated());  // the header alone
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(r.add(1000.0 + i * 0.05, flight(i)));
    if (i % 23 != 0 && i != 199) continue;
    SCOPED_TRACE("after data set " + std::to_string(i));
    r.flush();
    ASSERT_EQ(r.error(), "");
    const Scenario s = load_scenario(path);
    EXPECT_EQ(s.duration(), at(i));
    replays(s, i);
    EXPECT_EQ(inode(path), file);
  }
  EXPECT_EQ(r.finish(), "");
  const Scenario s = load_scenario(path);
  replays(s, 199);
  EXPECT_EQ(s.variables, (std::map<uint32_t, double>{{0x3F, 43520.0}}));
  EXPECT_NE(inode(path), file);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// Killed without a word: the file holds the flight up to the last write.
TEST_F(RecorderTest, AKilledRecordingLeavesTheFlightUpToItsLastWrite) {
  const std::string path = (dir_ / "flight.toml").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FlightRecorder r(path, "Flight", "");
    for (int i = 0; i < 200; ++i) {
      r.add(i * 0.05, flight(i));
      if (i == 150) r.flush();
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const Scenario s = load_scenario(path);
  EXPECT_EQ(s.duration(), at(150));
  replays(s, 150);
}

// A value flipping every millisecond settles a keyframe each time; the
// recording stops at its limit, and what it wrote stays a whole scenario.
TEST_F(RecorderTest, AFlappingValueStopsAtTheLimit) {
  const std::string path = (dir_ / "flight.toml").string();
  const std::size_t limit = 256 << 10;
  FlightRecorder r(path, "Flapping", "", limit);
  std::size_t taken = 0;
  for (int i = 0; i < 100000; ++i) {
    if (r.add(i * 0.001, {{0x301, i % 2 == 0 ? 0.0 : 1.0}, {0x3D, 250.0}})) ++taken;
    else EXPECT_GE(i, 1000);  // the limit is far from the start
    if (i % 1000 == 999) r.poll();
  }
  r.flush();
  EXPECT_EQ(r.data_sets(), taken);
  EXPECT_LT(taken, 100000u);
  EXPECT_TRUE(r.stopped());
  EXPECT_NE(r.error().find("limit of 262144 bytes"), std::string::npos) << r.error();
  EXPECT_LE(fs::file_size(path), limit);
  EXPECT_GT(fs::file_size(path), limit / 2);  // not stopped long before it
  EXPECT_EQ(load_scenario(path).duration(), static_cast<double>(taken - 1) / 1000);

  EXPECT_EQ(r.finish(), r.stopped_reason());
  EXPECT_LE(fs::file_size(path), limit);
  const Scenario s = load_scenario(path);
  EXPECT_EQ(s.duration(), static_cast<double>(taken - 1) / 1000);
  EXPECT_EQ(s.variables.at(0x3D), 250.0);
  for (std::size_t i = 0; i < taken; i += 97)
    ASSERT_EQ(s.values_at(static_cast<double>(i) / 1000).at(0x301), static_cast<double>(i % 2)) << i;
}

struct Unwritable {
  const char* name;
  const char* path;  // under the test's folder, which holds a file named "file"
  const char* says;
};

class RecorderNowhere : public RecorderTest, public testing::WithParamInterface<Unwritable> {};

// The caller hears why, and nothing throws into it.
TEST_P(RecorderNowhere, SaysWhyAndThrowsNothing) {
  { std::ofstream(dir_ / "file") << "x"; }
  fs::create_directories(dir_ / "folder");
  const std::string path = (dir_ / GetParam().path).string();
  std::optional<FlightRecorder> r;
  ASSERT_NO_THROW(r.emplace(path, "Flight", ""));
  EXPECT_NE(r->error().find(GetParam().says), std::string::npos) << r->error();
  EXPECT_TRUE(r->stopped());
  EXPECT_FALSE(r->add(0, {{0x3D, 1.0}}));
  EXPECT_NO_THROW(r->poll());
  EXPECT_NO_THROW(r->flush());
  EXPECT_EQ(r->finish(), r->error());
  EXPECT_NE(r->error(), "");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Places, RecorderNowhere,
    testing::Values(Unwritable{"no_such_folder", "no/flight.toml", "cannot write"},
                    Unwritable{"under_a_file", "file/flight.toml", "Not a directory"},
                    Unwritable{"a_folder_there", "folder", "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The disk fills up halfway: the caller hears it, the file keeps what it
// had, and the next write, once there is room, catches up. In a child, as
// the file size limit binds the whole process.
TEST_F(RecorderTest, AFailedWriteIsToldAndTriedAgain) {
  const std::string path = (dir_ / "flight.toml").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FlightRecorder r(path, "Flight", "");
    for (int i = 0; i < 100; ++i) r.add(i * 0.05, flight(i));
    r.flush();
    if (!r.error().empty()) ::_exit(10);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit was{};
    ::getrlimit(RLIMIT_FSIZE, &was);
    rlimit full = was;
    full.rlim_cur = fs::file_size(path) + 64;
    ::setrlimit(RLIMIT_FSIZE, &full);
    for (int i = 100; i < 200; ++i) r.add(i * 0.05, flight(i));
    r.flush();
    if (r.error().find("cannot write " + path + ": File too large") == std::string::npos) ::_exit(11);
    try {
      if (load_scenario(path).duration() != at(99)) ::_exit(12);
    } catch (const ScenarioError&) {
      ::_exit(13);
    }
    ::setrlimit(RLIMIT_FSIZE, &was);
    r.flush();
    if (!r.error().empty()) ::_exit(14);
    if (load_scenario(path).duration() != at(199)) ::_exit(15);
    ::_exit(r.finish().empty() ? 0 : 16);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  replays(load_scenario(path), 199);
}

struct InTheWay {
  const char* name;
  std::function<bool(const fs::path& temporary, const fs::path& dir)> plant;  // false: cannot be set up here
  bool records;  // else refused, and what is there is left alone
};

class RecorderTemporary : public RecorderTest, public testing::WithParamInterface<InTheWay> {};

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// PATH.tmp is made afresh by the recorder alone: a leftover of its own goes,
// anything else stops it before a byte is written through it.
TEST_P(RecorderTemporary, IsMadeAfreshOrNotAtAll) {
  const fs::path path = dir_ / "flight.toml", temporary = dir_ / "flight.toml.tmp";
  { std::ofstream(dir_ / "precious") << "precious"; }
  if (!GetParam().plant(temporary, dir_)) GTEST_SKIP() << "cannot set this up here";
  FlightRecorder r(path.string(), "Flight", "");
  if (GetParam().records) {
    EXPECT_EQ(r.error(), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_TRUE(r.add(0, {{0x3D, 1.0}}));
    EXPECT_EQ(r.finish(), "");
    EXPECT_EQ(load_scenario(path.string()).variables.at(0x3D), 1.0);
  } else {
    EXPECT_NE(r.error().find("is in the way"), std::string::npos) << r.error();
    EXPECT_FALSE(r.add(0, {{0x3D, 1.0}}));
    EXPECT_TRUE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(dir_ / "made-by-a-link"));
  }
  EXPECT_EQ(text_of(dir_ / "precious"), "precious");
}

INSTANTIATE_TEST_SUITE_P(
    Things, RecorderTemporary,
    testing::Values(
        InTheWay{"nothing", [](const fs::path&, const fs::path&) { return true; }, true},
        InTheWay{"a_leftover",
                 [](const fs::path& t, const fs::path&) { return static_cast<bool>(std::ofstream(t) << "half a sc"); },
                 true},
        InTheWay{"a_link_to_a_file",
                 [](const fs::path& t, const fs::path& d) {
                   fs::create_symlink(d / "precious", t);
                   return true;
                 },
                 false},
        InTheWay{"a_dangling_link",
                 [](const fs::path& t, const fs::path& d) {
                   fs::create_symlink(d / "made-by-a-link", t);
                   return true;
                 },
                 false},
        InTheWay{"a_folder", [](const fs::path& t, const fs::path&) { return fs::create_directory(t); }, false},
        InTheWay{"another_users_file",
                 [](const fs::path& t, const fs::path&) {
                   std::ofstream(t) << "theirs";
                   return ::chown(t.c_str(), 4242, 4242) == 0;  // only root can give a file away
                 },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// The final rewrite meets a link too: the file keeps the whole flight as
// it was appended.
TEST_F(RecorderTest, TheFinalRewriteRefusesALinkAndKeepsTheFlight) {
  const std::string path = (dir_ / "flight.toml").string();
  { std::ofstream(dir_ / "precious") << "precious"; }
  FlightRecorder r(path, "Flight", "");
  for (int i = 0; i < 200; ++i) r.add(i * 0.05, flight(i));
  r.flush();
  fs::create_symlink(dir_ / "precious", path + ".tmp");
  EXPECT_NE(r.finish().find("is in the way"), std::string::npos) << r.error();
  EXPECT_EQ(text_of(dir_ / "precious"), "precious");
  replays(load_scenario(path), 199);
}

}  // namespace
}  // namespace panel_host
