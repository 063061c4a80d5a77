// X-Plane's side of the feed without a network: the RREF request's bytes,
// replies taken apart, the X-Plane profile, the address, and the decoder.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "feed.h"
#include "little_endian.h"
#include "readme_table.h"
#include "xplane.h"

namespace panel_host {
namespace {

using namespace std::string_literals;

using feed_test::read;

// Written out byte by byte from X-Plane's description, not by rref_request.
struct RequestCase {
  // One hand-written request: the 13 head bytes are "RREF", a NUL, then frequency and index as
  // 32-bit little-endian integers, so the expected bytes do not depend on rref_request.
  const char* name;
  int32_t frequency, index;
  std::string dataref;
  std::string head;  // the 13 bytes before the path
};

class RrefRequest : public testing::TestWithParam<RequestCase> {};

// The request always measures 413 bytes: 5 for "RREF" and its NUL, 8 for frequency and index, and
// 400 for the path padded with NULs. For example, index 258 is 0x102, so its bytes are 02 01 00
// 00.
TEST_P(RrefRequest, IsFiveBytesTwoLittleEndianIntegersAndFourHundredForThePath) {
  const RequestCase& c = GetParam();
  const std::string got = rref_request(c.frequency, c.index, c.dataref);
  ASSERT_EQ(got.size(), 413u);
  EXPECT_EQ(got.substr(0, 13), c.head);
  EXPECT_EQ(got.substr(13, c.dataref.size()), c.dataref);
  EXPECT_EQ(got.substr(13 + c.dataref.size()), std::string(400 - c.dataref.size(), '\0'));
}

// Frequency 0 is the form requests(false) sends for the same index. The 399-byte path leaves
// exactly one NUL, which is the limit the profile reader enforces with "longer than the 399 a
// request holds".
INSTANTIATE_TEST_SUITE_P(
    Requests, RrefRequest,
    testing::Values(
        RequestCase{"subscribe", 20, 0, "sim/flightmodel/misc/machno", "RREF\0\x14\0\0\0\0\0\0\0"s},
        RequestCase{"unsubscribe", 0, 3, "sim/flightmodel/misc/machno", "RREF\0\0\0\0\0\x03\0\0\0"s},
        RequestCase{"index_past_a_byte", 20, 258, "sim/cockpit2/engine/indicators/N1_percent[1]",
                    "RREF\0\x14\0\0\0\x02\x01\0\0"s},
        RequestCase{"longest_path", 1, 7, std::string(399, 'p'), "RREF\0\x01\0\0\0\x07\0\0\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

// When pairs is empty, the reply must be refused, and says is a piece of the reason it must give.
struct ReplyCase {
  const char* name;
  std::string datagram;
  std::vector<std::pair<int32_t, float>> pairs;  // empty: refused
  const char* says = "";
};

class RrefReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(RrefReply, IsTheHeaderThenIndexValuePairs) {
  const ReplyCase& c = GetParam();
  // Seeded with a stale pair, so a reader that appended instead of replacing would fail the size
  // check below.
  std::vector<std::pair<int32_t, float>> pairs{{99, 9.0f}};
  std::string why;
  const bool read = read_rref_reply(c.datagram, pairs, why);
  EXPECT_EQ(read, !c.pairs.empty()) << why;
  if (read) {
    ASSERT_EQ(pairs.size(), c.pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(pairs[i].first, c.pairs[i].first);
      // Floats are compared by their bits, so the pattern read must be the exact one sent, not
      // just an equal value.
      EXPECT_EQ(std::bit_cast<uint32_t>(pairs[i].second), std::bit_cast<uint32_t>(c.pairs[i].second));
    }
  } else {
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

// A reply counts only if its length is 5 + 8n with n of at least 1. 5 bytes has no values, 12 is a
// value cut short, and 14 has a stray byte. The fifth byte may be ',' or NUL, and "RREF" must
// match in case.
INSTANTIATE_TEST_SUITE_P(
    Replies, RrefReply,
    testing::Values(
        // 1.5f is 0x3FC00000, -2.0f 0xC0000000, 250.0f 0x437A0000
        ReplyCase{"comma", "RREF,\x03\0\0\0\0\0\xC0\x3F"s, {{3, 1.5f}}},
        ReplyCase{"nul", "RREF\0\x03\0\0\0\0\0\xC0\x3F"s, {{3, 1.5f}}},
        ReplyCase{"two_values", "RREF,\0\0\0\0\0\0\x7A\x43\x01\x01\0\0\0\0\0\xC0"s, {{0, 250.0f}, {257, -2.0f}}},
        ReplyCase{"header_alone", "RREF,", {}, "5 bytes: an RREF reply is 5 bytes, then 8 for each value"},
        ReplyCase{"value_cut_short", "RREF,\x03\0\0\0\0\0\xC0"s, {}, "12 bytes"},
        ReplyCase{"a_byte_more", "RREF,\x03\0\0\0\0\0\xC0\x3F\0"s, {}, "14 bytes"},
        ReplyCase{"foreign_header", "DATA*\x03\0\0\0\0\0\xC0\x3F"s, {}, "not an RREF reply: it begins 'DATA*'"},
        ReplyCase{"lower_case", "rref,\x03\0\0\0\0\0\xC0\x3F"s, {}, "not an RREF reply"},
        ReplyCase{"empty", "", {}, "0 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProfileRefusal {
  const char* name;
  std::string text;
  const char* says;
};

class XPlaneProfileRefusal : public testing::TestWithParam<ProfileRefusal> {};

// The message must name the problem and must start with the file name: rfind(prefix, 0) == 0 is a
// starts-with test.
TEST_P(XPlaneProfileRefusal, NamesTheFileTheLineAndTheProblem) {
  try {
    read_xplane_profile(GetParam().text, "x.toml");
    FAIL() << "read";
  } catch (const FeedError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("x.toml:", 0), 0u) << e.what();
  }
}

// Paths are checked as a request would carry them: at most 399 bytes, not empty, no space, and an
// element written as path[i] needs a path before it, a number and a closing bracket.
INSTANTIATE_TEST_SUITE_P(
    Profiles, XPlaneProfileRefusal,
    testing::Values(
        ProfileRefusal{"no_datarefs", "title = \"t\"\n", "no [datarefs]"},
        ProfileRefusal{"datarefs_not_a_table", "datarefs = 3\n", "x.toml:1: 'datarefs' must be a table"},
        ProfileRefusal{"empty_datarefs", "[datarefs]\n", "names no dataref"},
        ProfileRefusal{"number_for_a_path", "[datarefs]\nmach = 3\n", "x.toml:2: 'mach' must be a dataref's path"},
        ProfileRefusal{"no_path", "[datarefs]\nmach = { factor = 2 }\n", "'mach' names no dataref"},
        ProfileRefusal{"empty_path", "[datarefs]\nmach = \"\"\n", "it is empty"},
        ProfileRefusal{"path_too_long", "[datarefs]\nmach = \"" + std::string(400, 'p') + "\"\n",
                       "400 bytes, longer than the 399 a request holds"},
        ProfileRefusal{"space_in_path", "[datarefs]\nmach = \"sim/misc/mach no\"\n", "holds a space"},
        ProfileRefusal{"element_not_a_number", "[datarefs]\nleft_n1 = \"sim/N1[a]\"\n", "written path[i]"},
        ProfileRefusal{"element_unclosed", "[datarefs]\nleft_n1 = \"sim/N1[0\"\n", "written path[i]"},
        ProfileRefusal{"element_alone", "[datarefs]\nleft_n1 = \"[0]\"\n", "written path[i]"},
        ProfileRefusal{"unknown_entry_key", "[datarefs]\nmach = { dataref = \"m\", scale = 2 }\n",
                       "unknown key 'scale' for 'mach': it has dataref, factor and offset"},
        ProfileRefusal{"factor_word", "[datarefs]\nmach = { dataref = \"m\", factor = \"2\" }\n",
                       "the factor of 'mach' must be a number"},
        ProfileRefusal{"offset_infinite", "[datarefs]\nmach = { dataref = \"m\", offset = inf }\n",
                       "the offset of 'mach' must be finite"},
        ProfileRefusal{"unknown_table", "[datarefs]\nmach = \"m\"\n[chunks]\n",
                       "unknown key 'chunks': a feed profile has title, [datarefs], [power], [scale] and [constants]"},
        ProfileRefusal{"not_toml", "[datarefs\n", "x.toml:1:"}),
    [](const auto& info) { return std::string(info.param.name); });

// Requests go in the file's order, one for each dataref however many
// entries read it.
TEST(XPlaneProfile, AsksForEachDatarefOnceInTheFilesOrder) {
  // Two entries read sim/volts[0], so the four entries need only three requests.
  const XPlaneProfile x = read_xplane_profile(R"(title = "t"
[datarefs]
right_n1 = "sim/N1[1]"
left_n1 = { dataref = "sim/N1[0]", factor = 2, offset = -1 }
bus = "sim/volts[0]"
left_generator_volts = "sim/volts[0]"
[power]
from = "bus"
at_least = 20
)",
                                              "x.toml");
  // Entries keep the file's order. datarefs holds each distinct path once, in the order first
  // seen. request_of maps each entry to its request: the fourth shares request 2 with the third.
  ASSERT_EQ(x.entries.size(), 4u);
  EXPECT_EQ(x.entries[0].name, "right_n1");
  EXPECT_EQ(x.entries[1].name, "left_n1");
  EXPECT_EQ(x.entries[1].factor, 2.0);
  EXPECT_EQ(x.entries[1].offset, -1.0);
  EXPECT_EQ(x.entries[1].line, 4);
  EXPECT_EQ(x.datarefs, (std::vector<std::string>{"sim/N1[1]", "sim/N1[0]", "sim/volts[0]"}));
  EXPECT_EQ(x.request_of, (std::vector<std::size_t>{0, 1, 2, 2}));
  EXPECT_EQ(x.profile.power->from, "bus");
  EXPECT_EQ(x.profile.title, "t");

  // Request i asks for datarefs[i] under index i. requests(true) subscribes at frequency 20, and
  // requests(false) sends frequency 0 for the same indices.
  const XPlaneDecoder decoder(x);
  const auto on = decoder.requests(true), off = decoder.requests(false);
  ASSERT_EQ(on.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(on[static_cast<std::size_t>(i)], rref_request(20, i, x.datarefs[static_cast<std::size_t>(i)]));
    EXPECT_EQ(off[static_cast<std::size_t>(i)], rref_request(0, i, x.datarefs[static_cast<std::size_t>(i)]));
  }
}

TEST(XPlaneDecoder, GivesEachEntryItsValueAndRefusesIndicesNeverAskedFor) {
  XPlaneDecoder decoder(read_xplane_profile(R"([datarefs]
left_n1 = { dataref = "sim/N1[0]", factor = 2, offset = -1 }
bus = "sim/volts[0]"
left_generator_volts = { dataref = "sim/volts[0]", offset = 0.5 }
)",
                                            "x.toml"));
  EXPECT_EQ(decoder.sources()[0].label, "index 0 (sim/N1[0])");
  EXPECT_EQ(decoder.sources()[2].where, "x.toml:4: ");
  FeedDecoder::Values values{{7, 7.0}};
  std::string why;
  // index 1 (the volts) 28.0f = 0x41E00000, index 0 (N1) 1.5f
  ASSERT_EQ(decoder.decode("RREF,\x01\0\0\0\0\0\xE0\x41\0\0\0\0\0\0\xC0\x3F"s, values, why), DatagramVerdict::data_set) << why;
  // Index 1 (volts) fills bus with 28 and left_generator_volts with 28 + 0.5 = 28.5. Index 0 gives
  // left_n1 1.5 * 2 - 1 = 2.0. The seeded {7, 7.0} is gone from the result.
  EXPECT_EQ(values, (FeedDecoder::Values{{1, 28.0}, {2, 28.5}, {0, 2.0}}));

  struct Bad {
    std::string datagram;
    const char* says;
  };
  // The second datagram starts with a good pair for index 0, then 0xFFFFFFFF, which is read as
  // index -1. It is still refused whole, and values keep the last good decode.
  for (const Bad& b : {Bad{"RREF,\x02\0\0\0\0\0\xC0\x3F"s, "index 2, which was never asked for"},
                       Bad{"RREF,\0\0\0\0\0\0\xC0\x3F\xFF\xFF\xFF\xFF\0\0\xC0\x3F"s, "index -1, which was never asked for"},
                       Bad{"RREF,\0\0\0\0\0\0\xC0"s, "12 bytes"}}) {
    std::string says;
    EXPECT_EQ(decoder.decode(b.datagram, values, says), DatagramVerdict::rejected);
    EXPECT_NE(says.find(b.says), std::string::npos) << says;
    EXPECT_EQ(values, (FeedDecoder::Values{{1, 28.0}, {2, 28.5}, {0, 2.0}}));
  }
}

struct Address {
  const char* text;
  const char* reads;  // empty: refused
  const char* says = "";
};

class XPlaneAddress : public testing::TestWithParam<Address> {};

TEST_P(XPlaneAddress, IsXPlanesReceivingPort) {
  // A text that parses while reads is empty fails on the comparison. A refusal while reads is set
  // fails EXPECT_STREQ.
  const Address& a = GetParam();
  try {
    const auto e = parse_xplane_address(a.text);
    // IPv6 addresses are bracketed, as they are written in the feed text, so "[::1]:49000"
    // round-trips.
    const std::string got = (e.address().is_v6() ? "[" + e.address().to_string() + "]" : e.address().to_string()) +
                            ":" + std::to_string(e.port());
    EXPECT_EQ(got, a.reads);
  } catch (const FeedError& e) {
    EXPECT_STREQ(a.reads, "") << e.what();
    EXPECT_NE(std::string(e.what()).find(a.says), std::string::npos) << e.what();
  }
}

// Names are indices because these texts hold ':', '.' and brackets, which gtest parameter names
// cannot contain. Only "localhost" is resolved; any other host name is refused, as are the
// unspecified and multicast addresses.
INSTANTIATE_TEST_SUITE_P(
    Addresses, XPlaneAddress,
    testing::Values(Address{"xplane", "127.0.0.1:49000"}, Address{"xplane:49001", "127.0.0.1:49001"},
                    Address{"xplane:10.0.0.5:49000", "10.0.0.5:49000"},
                    Address{"xplane:localhost:49000", "127.0.0.1:49000"}, Address{"xplane:[::1]:49000", "[::1]:49000"},
                    Address{"xplane:0", "", "not port 0"}, Address{"xplane:70000", "", "'70000' is not a port number"},
                    Address{"xplane:", "", "'' is not a port number"},
                    Address{"xplane:sim.lan:49000", "", "'sim.lan' is not an IP address"},
                    Address{"xplane:0.0.0.0:49000", "", "X-Plane cannot be asked at 0.0.0.0"},
                    Address{"xplane:224.0.0.1:49000", "", "cannot be asked at"},
                    Address{"xplane:[::1]", "", "needs a port"}, Address{"xplanes:49000", "", "not an X-Plane feed"}),
    [](const auto& info) { return std::to_string(info.index); });

// The common profile is copied before x is moved into the decoder, since x.profile is not usable
// after the move.
Feed xplane_feed(const std::string& text) {
  XPlaneProfile x = read_xplane_profile(text, "x.toml");
  FeedProfile common = x.profile;
  return Feed(std::make_unique<XPlaneDecoder>(std::move(x)), std::move(common));
}

// Builds a reply the way X-Plane sends one: "RREF,", then for each pair the index and the float's
// bit pattern as two 32-bit words. The cast turns -1 into 0xFFFFFFFF.
std::string answer(std::initializer_list<std::pair<int32_t, float>> pairs) {
  std::string r = "RREF,";
  for (const auto& [index, value] : pairs)
    for (const uint32_t word : {static_cast<uint32_t>(index), std::bit_cast<uint32_t>(value)})
      panel_host::put32(r, word);
  return r;
}

struct Misfit {
  const char* name;
  std::string profile;
  const char* says;
};

class XPlaneFeedRefusal : public testing::TestWithParam<Misfit> {};

TEST_P(XPlaneFeedRefusal, SaysWhatDoesNotFit) {
  try {
    xplane_feed(GetParam().profile);
    FAIL() << "made a feed";
  } catch (const FeedError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
  }
}

// The profile reads as TOML but does not fit the catalogue. An entry may be named by key or by
// token, which is why "mach" and "0x40" clash as the same variable fed twice.
INSTANTIATE_TEST_SUITE_P(
    Bindings, XPlaneFeedRefusal,
    testing::Values(
        Misfit{"feeding_nothing", "[datarefs]\nmachh = \"m\"\n",
               "x.toml:2: [datarefs] entry 'machh' feeds no variable: name a [datarefs] entry by the variable's "
               "catalogue key (or token), or read it in the feed profile; did you mean 'mach'?"},
        Misfit{"one_variable_twice", "[datarefs]\nmach = \"m\"\n0x40 = \"n\"\n",
               "x.toml:3: [datarefs] entry '0x40' feeds 0x40, which [datarefs] entry 'mach' feeds already"},
        Misfit{"scale_of_nothing", "[datarefs]\nmach = \"m\"\n[scale]\nmachh = 2\n",
               "x.toml: [scale] names 'machh', which is no [datarefs] entry of x.toml"},
        Misfit{"power_from_nothing", "[datarefs]\nmach = \"m\"\n[power]\nfrom = \"volts\"\nat_least = 1\n",
               "[power] reads 'volts', which is no [datarefs] entry of x.toml"},
        Misfit{"constant_fed", "[datarefs]\nmach = \"m\"\n[constants]\nmach = 1\n",
               "[constants] gives 0x40, which [datarefs] entry 'mach' gives already"}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer brings some datarefs, not all: it sets what those feed and
// leaves the rest, until every one has come; a bad one changes nothing.
TEST(XPlaneFeed, SetsWhatEachAnswerBringsAndRefusesABadOneWhole) {
  Feed feed = xplane_feed(R"([datarefs]
indicated_airspeed = "sim/ias"
elevator_trim = "sim/trim"
bus = "sim/volts[0]"
left_generator_volts = "sim/volts[0]"
[power]
from = "bus"
at_least = 20
[scale]
elevator_trim = 0.25
[constants]
maximum_speed = 43520
)");
  // tokens() includes 0x3F, which only [constants] gives.
  EXPECT_EQ(feed.decoder().kind(), "xplane");
  EXPECT_EQ(feed.tokens(), (std::set<uint32_t>{0x3D, 0x30F, 0x2F9, 0x301, 0x3F}));
  // Only the sender's address is checked: the port may differ, and the "trim and bus" step from
  // port 49001 is taken.
  feed.set_sender_rule({.only = "127.0.0.1"});
  // 0x74 is one the feed never gives. Every step must leave it at 200.
  std::map<uint32_t, double> layer{{0x74, 200.0}};
  const auto t0 = Feed::Clock::time_point{} + std::chrono::seconds(100);
  const float nan = std::numeric_limits<float>::quiet_NaN();

  using Layer = std::map<uint32_t, double>;
  struct Step {
    const char* name;
    std::string datagram;
    std::string from;
    bool taken;
    Layer after;  // the whole layer
    const char* says = "";
  };
  // Trim -1 is scaled by 0.25 to -0.25. 0x301 is 0 with the bus at 19.5, under at_least = 20, and
  // 1 at 28. One NaN or unknown index refuses a whole answer, good pairs included. The constant is
  // in the layer from the first answer taken.
  const Step steps[] = {
      {"the speed alone", answer({{0, 250}}), "127.0.0.1:49000", true, {{0x74, 200}, {0x3D, 250}, {0x3F, 43520}}},
      {"a nan among good values", answer({{1, -1}, {2, nan}}), "127.0.0.1:49000", false,
       {{0x74, 200}, {0x3D, 250}, {0x3F, 43520}}, "index 2 (sim/volts[0]): nan is not a finite number"},
      {"an index never asked for", answer({{1, -1}, {3, 28}}), "127.0.0.1:49000", false,
       {{0x74, 200}, {0x3D, 250}, {0x3F, 43520}}, "index 3, which was never asked for"},
      {"from another machine", answer({{1, -1}}), "10.0.0.9:49000", false, {{0x74, 200}, {0x3D, 250}, {0x3F, 43520}},
       "the feed takes data sets from 127.0.0.1 only"},
      {"trim and bus", answer({{1, -1}, {2, 19.5f}}), "127.0.0.1:49001", true,
       {{0x74, 200}, {0x3D, 250}, {0x30F, -0.25}, {0x2F9, 19.5}, {0x301, 0}, {0x3F, 43520}}},
      {"the bus alone", answer({{2, 28}}), "127.0.0.1:49000", true,
       {{0x74, 200}, {0x3D, 250}, {0x30F, -0.25}, {0x2F9, 28}, {0x301, 1}, {0x3F, 43520}}},
  };
  uint64_t accepted = 0, rejected = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // take returns whether the datagram was used. On refusal the layer must be exactly as before.
    EXPECT_EQ(feed.take(s.datagram, t0, layer, s.from), s.taken);
    EXPECT_EQ(layer, s.after);
    (s.taken ? accepted : rejected) += 1;
    EXPECT_EQ(feed.accepted(), accepted);
    EXPECT_EQ(feed.rejected(), rejected);
    if (!s.taken) {
      // last_error prefixes the reason with the sender as "from <address:port>: ".
      EXPECT_EQ(feed.last_error(), "from " + s.from + ": " + s.says);
    }
  }
  // What a recording gets: every variable given so far, the page's own not among them.
  Layer given(feed.values().begin(), feed.values().end());
  given[0x74] = 200;
  EXPECT_EQ(given, steps[5].after);
}

// The built-in profile is the shipped one, and it reads.
TEST(XPlaneProfile, ShipsOneProfile) {
  // The shipped file lives under ZAZ_FEEDS_DIR, and the built-in text must match it byte for byte.
  const std::string shipped = std::string(ZAZ_FEEDS_DIR) + "/xplane/profile.toml";
  EXPECT_EQ(built_in_xplane_profile(), read(shipped));
  const XPlaneProfile x = load_xplane_profile(shipped);
  EXPECT_LT(x.datarefs.size(), x.entries.size());  // some datarefs feed two variables
  // An empty string from dataref_problem means the path passed every check.
  for (const std::string& d : x.datarefs) EXPECT_EQ(dataref_problem(d), "") << d;
  // With no profile given, make_xplane_feed builds from the built-in one.
  const Feed feed = make_xplane_feed(std::nullopt);
  EXPECT_EQ(feed.profile().title, x.profile.title);
  EXPECT_TRUE(feed.tokens().contains(0x301));
}

// feeds/xplane/README.md's table of what each dataref feeds names, by
// catalogue key, exactly the variables the shipped profile drives.
TEST(XPlaneProfile, ReadmeTableNamesWhatTheShippedProfileDrives) {
  std::set<uint32_t> named;
  // The equality holds both ways: the README may name no variable the profile does not drive, and
  // it must not leave one out.
  ASSERT_NO_FATAL_FAILURE(feed_test::readme_table_tokens(std::string(ZAZ_FEEDS_DIR) + "/xplane/README.md", named));
  EXPECT_EQ(named, make_xplane_feed(std::nullopt).tokens());
}

}  // namespace
}  // namespace panel_host
