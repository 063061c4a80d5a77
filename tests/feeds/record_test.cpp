// Recording a feed: keyframes only where values stop moving in a straight
// line, and a file that reads back as the flight.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "record.h"

namespace panel_host {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::pair<double, double>>;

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
    EXPECT_EQ(got[i].first, want[i].first) << keys_text(got);
    EXPECT_TRUE(same(got[i].second, want[i].second)) << keys_text(got);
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
  r.write();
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

TEST_F(RecorderTest, SaysWhenItCannotWrite) {
  FlightRecorder r((dir_ / "no-such-folder" / "flight.toml").string(), "Flight", "");
  r.add(0, {{0x3D, 1.0}});
  EXPECT_THROW(r.write(), std::runtime_error);
  EXPECT_TRUE(r.changed());
}

}  // namespace
}  // namespace panel_host
