// The feed profile, and a feed binding protocol and profile to variables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "catalogue.h"
#include "feed.h"
#include "readme_table.h"

namespace panel_host {
namespace {

using namespace std::chrono_literals;

// The chunk's name and its property node (/n/NAME) are the same word; the default format gives the
// two-decimal fields such as "250.00" that the datagrams below carry.
std::string chunk(const std::string& name, const std::string& format = "%.2f") {
  return "<chunk><name>" + name + "</name><node>/n/" + name + "</node><type>float</type><format>" + format +
         "</format></chunk>";
}

// Fields are split on ',' and each data set ends with a newline, so one datagram is one
// comma-separated line; "p.xml" is only the name the reader is given for it.
GenericProtocol protocol(const std::string& chunks) {
  return read_protocol("<PropertyList><generic><output><var_separator>,</var_separator><line_separator>newline"
                       "</line_separator>" +
                           chunks + "</output></generic></PropertyList>",
                       "p.xml");
}

// Field order in a datagram: airspeed, 0x30F, bus, left fuel flow; a chunk is named either by
// variable name or by hex token.
const std::string chunks =
    chunk("indicated_airspeed") + chunk("0x30F") + chunk("bus") + chunk("left_fuel_flow");

// Power is 1 while bus reads 20 or more, 0x30F is multiplied by 0.25, fuel flow by 6.7, and
// maximum_speed is set without any chunk.
const char* const profile_text = R"(title = "Test"
[power]
from = "bus"
at_least = 20
[scale]
0x30F = 0.25
left_fuel_flow = 6.7
[constants]
maximum_speed = 43520.0
)";

using feed_test::read;

struct Refusal {
  const char* name;
  std::string chunks;
  std::string profile;
  const char* says;
};

class FeedRefusal : public testing::TestWithParam<Refusal> {};

// Building the Feed must throw FeedError with the expected text; a Feed that builds is itself the
// failure.
TEST_P(FeedRefusal, SaysWhatDoesNotFit) {
  const Refusal& r = GetParam();
  try {
    Feed(protocol(r.chunks), read_profile(r.profile, "f.toml"));
    FAIL() << "made a feed";
  } catch (const FeedError& e) {
    EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
  }
}

// one_variable_twice shows that the name mach and the token 0x40 are one variable, the same 0x40
// the timing test reads after feeding mach.
INSTANTIATE_TEST_SUITE_P(
    Bindings, FeedRefusal,
    testing::Values(
        Refusal{"chunk_feeding_nothing", chunk("indicated_airspeeed"), "", "did you mean 'indicated_airspeed'"},
        Refusal{"one_variable_twice", chunk("mach") + chunk("0x40"), "", "which chunk 'mach' feeds already"},
        Refusal{"twin_chunk_names", chunk("mach") + chunk("mach"), "", "a second chunk named 'mach'"},
        Refusal{"scale_of_nothing", chunk("mach"), "[scale]\nmachh = 2\n", "[scale] names 'machh'"},
        Refusal{"power_from_nothing", chunk("mach"), "[power]\nfrom = \"volts\"\nat_least = 1\n", "reads 'volts'"},
        Refusal{"power_twice", chunk("power") + chunk("bus"), "[power]\nfrom = \"bus\"\nat_least = 1\n",
                "both give the power"},
        Refusal{"constant_fed", chunk("mach"), "[constants]\nmach = 1\n", "which chunk 'mach' gives already"},
        Refusal{"unknown_key", chunk("mach"), "colour = 1\n", "unknown key 'colour'"},
        Refusal{"power_half", chunk("mach"), "[power]\nfrom = \"mach\"\n", "needs both"},
        Refusal{"constant_unknown", chunk("mach"), "[constants]\nmaximum_sped = 1\n", "did you mean 'maximum_speed'"},
        Refusal{"scale_word", chunk("mach"), "[scale]\nmach = \"two\"\n", "must be a number"},
        Refusal{"not_toml", chunk("mach"), "[scale\n", "f.toml:1:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Feed, SetsWhatTheProfileSaysAndChangesNothingOnARejection) {
  Feed feed(protocol(chunks), read_profile(profile_text, "f.toml"));
  // Five tokens from four chunks and one constant: 0x3D, 0x30F and 0x27E are fed directly, 0x301
  // is the power worked out from bus, 0x3F is maximum_speed; bus itself adds none.
  EXPECT_EQ(feed.tokens(), (std::set<uint32_t>{0x3D, 0x30F, 0x27E, 0x301, 0x3F}));
  // 0x74 is a variable the feed does not drive; every step checks it is left at 200.
  std::map<uint32_t, double> layer{{0x74, 200.0}};
  const auto t0 = Feed::Clock::time_point{} + 100s;

  struct Step {
    const char* datagram;
    bool accepted;
    double power;  // the power the layer holds after it
  };
  // Traced: bus 28 gives power 1, 19.99 gives 0, exactly 20.00 gives 1 again (at_least includes
  // 20); the NaN, three-field and "x" datagrams are rejected and power stays 1. The 999 in the
  // rejected rows never reaches 0x3D, so a rejection keeps every field out, not only the bad one.
  const Step steps[] = {{"250.00,-1.00,28.00,100.00\n", true, 1.0},
                        {"250.00,-1.00,19.99,100.00\n", true, 0.0},
                        {"250.00,-1.00,20.00,100.00\n", true, 1.0},
                        {"250.00,-1.00,nan,100.00\n", false, 1.0},
                        {"999.00,-1.00,28.00\n", false, 1.0},
                        {"999.00,x,28.00,1.00\n", false, 1.0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.datagram);
    EXPECT_EQ(feed.take(s.datagram, t0, layer, "127.0.0.1:9"), s.accepted);
    EXPECT_EQ(layer.at(0x3D), 250.0);
    // -1.00 x 0.25 from [scale].
    EXPECT_EQ(layer.at(0x30F), -0.25);
    // 100 x 6.7 is not exactly 670 in double arithmetic, hence a tolerance.
    EXPECT_NEAR(layer.at(0x27E), 670.0, 1e-9);
    EXPECT_EQ(layer.at(0x3F), 43520.0);
    EXPECT_EQ(layer.at(0x301), s.power);
    EXPECT_EQ(layer.at(0x74), 200.0);  // not the feed's
    EXPECT_FALSE(layer.contains(0));   // the bus chunk feeds only the power
  }
  EXPECT_EQ(feed.accepted(), 3u);
  EXPECT_EQ(feed.rejected(), 3u);
  // Comes from the last step only; fields count from 1 and the chunk's name follows in
  // parentheses.
  EXPECT_EQ(feed.last_error(), "from 127.0.0.1:9: field 2 (0x30F): 'x' is not a number");
}

TEST(Feed, IsLostTwoSecondsAfterTheLastDataSet) {
  Feed feed(protocol(chunk("mach")), read_profile("", "f.toml"));
  std::map<uint32_t, double> layer;
  const auto t0 = Feed::Clock::time_point{} + 100s;
  EXPECT_FALSE(feed.connected(t0));
  // An empty age until the first data set arrives.
  EXPECT_FALSE(feed.age(t0));
  // Twenty data sets 50 ms apart, at t0 through t0 + 950 ms.
  for (int i = 0; i < 20; ++i) feed.take("1.00\n", t0 + i * 50ms, layer);
  feed.take("junk\n", t0 + 990ms, layer);  // rejected: no data set
  // The junk at 990 ms is not a data set, so the last one stays at 950 ms and all timing below
  // counts from there.
  const auto last = t0 + 950ms;
  EXPECT_EQ(feed.rate(last), 20.0);
  // Half a second on, only the ten sent at t0 + 500 ms through t0 + 950 ms fall in the second
  // before; the numbers fit a one-second window.
  EXPECT_EQ(feed.rate(last + 500ms), 10.0);
  EXPECT_TRUE(feed.connected(last + 1999ms));
  // Lost at exactly two seconds: 1999 ms is still connected.
  EXPECT_FALSE(feed.connected(last + 2s));
  EXPECT_EQ(feed.rate(last + 2s), 0.0);
  // Age is seconds since the last accepted data set: 2500 ms gives 2.5.
  EXPECT_DOUBLE_EQ(*feed.age(last + 2500ms), 2.5);
  EXPECT_EQ(layer.at(0x40), 1.0);
}

// The built-in defaults are the shipped files, and those fit together.
TEST(Feed, ShipsOneProtocolAndProfileThatFit) {
  // The built-in texts are compared with the shipped files, so the two cannot differ without this
  // test failing.
  const std::string dir = std::string(ZAZ_FEEDS_DIR) + "/flightgear/";
  EXPECT_EQ(built_in_protocol(), read(dir + "zazader.xml"));
  EXPECT_EQ(built_in_profile(), read(dir + "profile.toml"));
  // With no protocol or profile given, make_feed uses the built-in pair.
  const Feed feed = make_feed(std::nullopt, std::nullopt);
  EXPECT_EQ(feed.protocol().name, "zazader");
  // 0x301 is the power variable, as in the tests above, so the shipped profile gives the power.
  EXPECT_TRUE(feed.tokens().contains(0x301));
}

// The README's table of what each chunk feeds names, by catalogue key,
// exactly the variables the shipped protocol file and profile drive.
TEST(Feed, ReadmeTableNamesWhatTheShippedFeedDrives) {
  std::set<uint32_t> named;
  // Stops here if reading the table hit a fatal failure, rather than comparing a partial set.
  ASSERT_NO_FATAL_FAILURE(feed_test::readme_table_tokens(std::string(ZAZ_FEEDS_DIR) + "/flightgear/README.md", named));
  // Equal sets: a row for a variable the feed does not drive fails, and so does a driven variable
  // with no row.
  EXPECT_EQ(named, make_feed(std::nullopt, std::nullopt).tokens());
}

}  // namespace
}  // namespace panel_host
