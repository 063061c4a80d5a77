// Scenario files: what they set and when, and what is wrong with a bad one.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "catalogue.h"
#include "render_support.h"
#include "scenario.h"

namespace {

using panel_host::parse_scenario;
using panel_host::ScenarioError;

// Token keys come as hex (0x301), decimal (61), a quoted hex string ("0x340") or a catalogue name
// (mach, nose_gear); an integer such as 1 and TOML's nan and -inf are all read as doubles.
TEST(Scenario, NamesVariablesByKeyOrTokenInEitherSpellingWithNumbersOfEitherKind) {
  const auto s = parse_scenario(R"(
title = "Test"
description = "two of each"
[variables]
0x301 = 1        # an integer is a number too
61 = 250.5       # decimal token 61 is 0x3D
"0x340" = nan
mach = -inf
[[timeline]]
t = 0
nose_gear = 16384
0x14D = 16384
[[timeline]]
t = 2
nose_gear = 0
)", "test.toml");
  EXPECT_EQ(s.title, "Test");
  EXPECT_EQ(s.variables.at(0x301), 1.0);
  EXPECT_EQ(s.variables.at(0x3D), 250.5);
  EXPECT_TRUE(std::isnan(s.variables.at(0x340)));
  EXPECT_EQ(s.variables.at(0x40), -INFINITY);
  // nose_gear goes from 16384 at t = 0 to 0 at t = 2, so t = 1 is halfway: 16384 / 2 = 8192.
  EXPECT_EQ(s.values_at(1).at(0x14C), 8192.0);
  // 0x14D has a keyframe only at t = 0, so at t = 1 it still holds 16384.
  EXPECT_EQ(s.values_at(1).at(0x14D), 16384.0);
}

// A timeline animating 0x3D from 100 to 200 and on to 150, and 0x14C from
// its base of 16384 down to 0 from t = 6; 0x301 never moves.
const char* timeline = R"(
[variables]
0x301 = 1.0
0x14C = 16384.0
[[timeline]]
t = 0
0x3D = 100.0
[[timeline]]
t = 4
0x3D = 200.0
[[timeline]]
t = 6
0x14C = 16384.0
0x40 = nan
[[timeline]]
t = 10
0x3D = 150.0
0x14C = 0.0
0x40 = 100.0
)";

// One sample of the shared timeline: the value token should have at time t.
struct AtCase {
  double t;
  uint32_t token;
  double value;  // NaN: expect NaN
};

// gtest prints this in place of the raw bytes when naming a failing parameter.
void PrintTo(const AtCase& c, std::ostream* o) { *o << "t " << c.t << " token 0x" << std::hex << c.token; }

class TimelineAt : public testing::TestWithParam<AtCase> {};

// Each case parses the whole timeline again and reads one token at one time.
TEST_P(TimelineAt, InterpolatesEachTokenBetweenItsOwnKeyframes) {
  const auto s = parse_scenario(timeline, "timeline.toml");
  const AtCase& c = GetParam();
  // at() throws std::out_of_range when values_at leaves the token out, and gtest reports that as a
  // failure.
  const double v = s.values_at(c.t).at(c.token);
  // NaN never compares equal, so a NaN expectation is checked with isnan instead.
  if (std::isnan(c.value))
    EXPECT_TRUE(std::isnan(v)) << "t " << c.t << " token " << c.token;
  else
    EXPECT_DOUBLE_EQ(v, c.value) << "t " << c.t << " token " << c.token;
}

// 0x3D at t = 1 is 100 + (200 - 100) * 1/4 = 125, and at t = 7 it is 200 + (150 - 200) * 3/6 =
// 175; past t = 10 it holds 150. 0x14C keeps its base 16384 until its keyframe at 6 and is 8192 at
// t = 8. 0x40 is NaN at t = 0 and stays NaN at 9.9, because interpolating from a NaN gives NaN; it
// reaches 100 only at t = 10.
INSTANTIATE_TEST_SUITE_P(
    Keyframes, TimelineAt,
    testing::Values(AtCase{0, 0x3D, 100}, AtCase{1, 0x3D, 125}, AtCase{4, 0x3D, 200}, AtCase{7, 0x3D, 175},
                    AtCase{10, 0x3D, 150}, AtCase{30, 0x3D, 150},
                    AtCase{3, 0x14C, 16384}, AtCase{8, 0x14C, 8192}, AtCase{12, 0x14C, 0},
                    AtCase{0, 0x40, NAN}, AtCase{9.9, 0x40, NAN}, AtCase{10, 0x40, 100},
                    AtCase{5, 0x301, 1}));

// The duration is the last keyframe's t, here 10, and not the latest time a value changes.
TEST(Scenario, TimelineLastsToItsLastKeyframe) {
  EXPECT_EQ(parse_scenario(timeline, "timeline.toml").duration(), 10.0);
}

// One rejected file: its text, where the error must point, and a piece of the message.
struct BadScenarioCase {
  const char* what;
  const char* text;
  const char* where;    // "file:line"
  const char* problem;  // part of the message
};

void PrintTo(const BadScenarioCase& c, std::ostream* o) { *o << c.what; }

class BadScenario : public testing::TestWithParam<BadScenarioCase> {};

// Parsing must throw ScenarioError, and its message must start with "file:line:" and contain the
// problem text.
TEST_P(BadScenario, NamesFileLineAndProblem) {
  const BadScenarioCase& c = GetParam();
  try {
    parse_scenario(c.text, "bad.toml");
    // Only reached if the parse returned normally.
    FAIL() << c.what << ": accepted";
  } catch (const ScenarioError& e) {
    const std::string m = e.what();
    // rfind(where, 0) can match only at position 0, so this is a prefix test.
    EXPECT_EQ(m.rfind(c.where, 0), 0u) << c.what << ": " << m;
    // An empty problem, as in the syntax-error case, matches any message, since find("") returns
    // 0.
    EXPECT_NE(m.find(c.problem), std::string::npos) << c.what << ": " << m;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadScenario,
    testing::Values(
        BadScenarioCase{"syntax error", "[variables]\n0x3D = = 3\n", "bad.toml:2:", ""},
        BadScenarioCase{"unknown top-level key", "title = \"x\"\nspeed = 3\n", "bad.toml:2:", "unknown key 'speed'"},
        BadScenarioCase{"key that is no token", "[variables]\n0x301 = 1\nairspeed = 250\n", "bad.toml:3:",
                "unknown key 'airspeed'"},
        BadScenarioCase{"a misspelt name", "[variables]\nindicated_airsped = 250\n", "bad.toml:2:",
                "did you mean 'indicated_airspeed'?"},
        BadScenarioCase{"a misspelt name in a keyframe", "[[timeline]]\nt = 0\nnose_geer = 0\n", "bad.toml:3:",
                "unknown key 'nose_geer': variables are named by key"},
        BadScenarioCase{"a variable by token and by name", "[variables]\n0x3D = 1\nindicated_airspeed = 2\n",
                "bad.toml:3:", "already given on line 2"},
        BadScenarioCase{"a string for a number", "[variables]\n\n0x3D = \"fast\"\n", "bad.toml:3:",
                "'0x3D' must be a number"},
        BadScenarioCase{"a boolean for a number", "[variables]\n0x301 = true\n", "bad.toml:2:", "not a boolean"},
        BadScenarioCase{"a token twice", "[variables]\n0x3D = 1\n61 = 2\n", "bad.toml:3:", "already given on line 2"},
        BadScenarioCase{"variables not a table", "variables = 3\n", "bad.toml:1:", "'variables' must be a table"},
        BadScenarioCase{"keyframe without a time", "[[timeline]]\n0x3D = 1\n", "bad.toml:1:", "without 't'"},
        BadScenarioCase{"keyframes out of order", "[[timeline]]\nt = 5\n[[timeline]]\nt = 2\n", "bad.toml:4:",
                "does not come after"},
        BadScenarioCase{"a negative time", "[[timeline]]\nt = -1\n", "bad.toml:2:", "'t' must be"},
        BadScenarioCase{"title not a string", "title = 5\n", "bad.toml:1:", "'title' must be a string"}));

// The message is the path followed by ": no such scenario file", with nothing added before or
// after.
TEST(Scenario, MissingFileIsNamed) {
  try {
    panel_host::load_scenario("/nonexistent/cruise.toml");
    FAIL();
  } catch (const ScenarioError& e) {
    EXPECT_EQ(std::string(e.what()), "/nonexistent/cruise.toml: no such scenario file");
  }
}

using panel_host::Keyframe;
using panel_host::Scenario;
using panel_host::write_scenario;

// Bit for bit; a NaN for a NaN (TOML's nan keeps no sign or payload).
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// Equal sizes, plus every key of a found in b, means the two key sets are the same. An ASSERT here
// returns only from this helper.
void expect_same_values(const std::map<uint32_t, double>& a, const std::map<uint32_t, double>& b, const char* where) {
  ASSERT_EQ(a.size(), b.size()) << where;
  for (const auto& [token, value] : a) {
    ASSERT_TRUE(b.contains(token)) << where << ": token " << token << " lost";
    EXPECT_TRUE(same(value, b.at(token))) << where << ": token " << token << " was " << value << ", reads back "
                                          << b.at(token);
  }
}

// The ASSERT on the timeline sizes stops the loop from indexing past b's keyframes.
void expect_same(const Scenario& a, const Scenario& b) {
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.description, b.description);
  expect_same_values(a.variables, b.variables, "variables");
  ASSERT_EQ(a.timeline.size(), b.timeline.size());
  for (std::size_t i = 0; i < a.timeline.size(); ++i) {
    EXPECT_TRUE(same(a.timeline[i].t, b.timeline[i].t)) << "keyframe " << i;
    expect_same_values(a.timeline[i].values, b.timeline[i].values, "keyframe");
  }
}

// What a recording or the bench may hold: signed zeros, subnormals, the
// ends of the range, numbers with no short decimal, integers past 2^53 and
// past a TOML integer's range, infinities and NaNs.
const std::vector<double> hard_values = {
    0.0, -0.0, 1.0, -250.5, 0.1, 1.0 / 3, -0.012, 16384.0, 9007199254740993.0, 1e22, 1e23, 123456789012345678901234.0,
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(), 2.2250738585072009e-308,
    DBL_MIN, 1e308, DBL_MAX, -DBL_MAX, INFINITY, -INFINITY, NAN, -NAN};

// Every hard value goes under a catalogue token and under a token with no entry, and is then
// shifted along the catalogue in each keyframe. Written and parsed again, everything must come
// back bit for bit.
TEST(ScenarioWriter, ReadsBackEveryValueExactly) {
  Scenario s;
  // Quote, backslash, non-ASCII, tab, newline and the control bytes 0x01 and 0x7F must all be
  // escaped so that they survive the round trip.
  s.title = "Quotes \" and \\ at 15 \u00B0C, \u00A9\ttab\nline \x01\x7F";
  s.description = "\u03A9 only";
  const auto variables = panel_host::catalogue();
  // The times rise strictly, from 0 up to DBL_MAX, because the writer refuses keyframes out of
  // order.
  const std::vector<double> times = {0, std::numeric_limits<double>::denorm_min(), 1e-300, 0.1, 1.0 / 3, 1e308, DBL_MAX};
  for (std::size_t i = 0; i < hard_values.size(); ++i) {
    // hard_values has 23 entries and indexes the catalogue by i, so the catalogue must hold at
    // least 23 variables.
    s.variables[variables[i].token] = hard_values[i];
    s.variables[0x10000 + i] = hard_values[i];  // no catalogue entry
  }
  for (std::size_t k = 0; k < times.size(); ++k) {
    Keyframe frame{times[k], {}};
    for (std::size_t i = 0; i < hard_values.size(); ++i)
      frame.values[variables[(i + k) % variables.size()].token] = hard_values[i];
    s.timeline.push_back(frame);
  }

  const std::string text = write_scenario(s);
  expect_same(s, parse_scenario(text, "written.toml"));
  // Names where the catalogue has one, with name and unit; tokens where not.
  EXPECT_NE(text.find("\nindicated_airspeed = -0.0 "), std::string::npos) << text;
  EXPECT_NE(text.find("# Indicated airspeed, knots\n"), std::string::npos) << text;
  // Token 0x10000 holds hard_values[0], 0.0, and is written in hex because it has no name.
  EXPECT_NE(text.find("\n0x10000 = 0.0 "), std::string::npos) << text;
}

struct Unwritable {
  const char* what;
  Scenario scenario;
  const char* problem;
};

void PrintTo(const Unwritable& c, std::ostream* o) { *o << c.what; }

class UnwritableScenario : public testing::TestWithParam<Unwritable> {};

// The writer must throw rather than return text. Messages number keyframes from 1.
TEST_P(UnwritableScenario, IsRefusedNotWrittenWrong) {
  try {
    const std::string text = write_scenario(GetParam().scenario);
    FAIL() << GetParam().what << ": wrote\n" << text;
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().problem), std::string::npos) << e.what();
  }
}

// Scenario is built as {title, description, variables, timeline}. Two keyframes both at t = 2 are
// refused, so the times must rise strictly. The last four cases are bytes that no valid UTF-8
// contains: Latin-1 é, an encoded surrogate, an overlong '/' and a cut-off three-byte sequence.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, UnwritableScenario,
    testing::Values(Unwritable{"a keyframe at NaN", {"", "", {}, {{NAN, {}}}}, "keyframe 1 at t = nan is not a time"},
                    Unwritable{"a keyframe before 0", {"", "", {}, {{-1, {}}}}, "is not a time"},
                    Unwritable{"keyframes out of order", {"", "", {}, {{2, {}}, {2, {}}}},
                               "keyframe 2 at t = 2 does not come after"},
                    Unwritable{"a title that is not UTF-8", {"caf\xE9", "", {}, {}}, "title is not UTF-8"},
                    Unwritable{"a UTF-16 surrogate", {"", "\xED\xA0\x80", {}, {}}, "description is not UTF-8"},
                    Unwritable{"an overlong encoding", {"\xC0\xAF", "", {}, {}}, "title is not UTF-8"},
                    Unwritable{"a cut-off sequence", {"\xE2\x82", "", {}, {}}, "title is not UTF-8"}));

// gtest parameter names may hold only letters, digits and underscores, so "takeoff-roll" becomes
// "takeoff_roll".
std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}

class ShippedScenario : public testing::TestWithParam<std::string> {};

// At t = 0, each shipped scenario must give a value for every catalogue variable.
TEST_P(ShippedScenario, SetsEveryVariableOfEveryGauge) {
  const auto s = panel_host::load_scenario(render_test::scenario_path(GetParam()));
  EXPECT_FALSE(s.title.empty());
  const auto values = s.values_at(0);
  for (const panel_host::Variable& v : panel_host::catalogue())
    EXPECT_TRUE(values.contains(v.token)) << GetParam() << " leaves out " << v.key;
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedScenario,
                         testing::Values("cold-and-dark", "ground-idle", "takeoff-roll", "cruise", "descent",
                                         "bad-data"),
                         test_name);

class ScenarioFile : public testing::TestWithParam<std::string> {};

// "approach" is round-tripped here but is absent from the list that must set every variable.
TEST_P(ScenarioFile, ReadsBackThroughTheWriter) {
  const auto s = panel_host::load_scenario(render_test::scenario_path(GetParam()));
  // The name given to the parser is changed, so an error points at the written text and not at the
  // file.
  expect_same(s, parse_scenario(write_scenario(s), GetParam() + " as written"));
}

INSTANTIATE_TEST_SUITE_P(Shipped, ScenarioFile,
                         testing::Values("cold-and-dark", "ground-idle", "takeoff-roll", "cruise", "descent",
                                         "bad-data", "approach"),
                         test_name);

}  // namespace
