// Whom the feed takes data sets from: the --feed-from address, else beyond
// loopback the first sender until the feed is lost, else anyone.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "udp.h"

namespace panel_host {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

// `reads` is the normalised address expected back, left empty when the text must be refused;
// `says` is then the fragment the error must hold.
struct Sender {
  const char* text;
  const char* reads;  // the address it gives, or nothing when refused
  const char* says = "";
};

class SenderAddress : public testing::TestWithParam<Sender> {};

TEST_P(SenderAddress, ReadsAnAddressWithoutAPort) {
  const Sender& s = GetParam();
  try {
    const ip::address a = parse_feed_sender(s.text);
    EXPECT_EQ(a.to_string(), s.reads);
  } catch (const FeedError& e) {
    EXPECT_STREQ(s.reads, "") << e.what();
    EXPECT_NE(std::string(e.what()).find(s.says), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind(std::string("--feed-from ") + s.text + ": ", 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SenderAddress,
    testing::Values(Sender{"10.0.0.7", "10.0.0.7"}, Sender{"fd00::7", "fd00::7"}, Sender{"[fd00::7]", "fd00::7"},
                    Sender{"FD00:0:0::7", "fd00::7"}, Sender{"localhost", "127.0.0.1"},
                    Sender{"::ffff:10.0.0.7", "10.0.0.7"},  // IPv4 as a dual-stack socket sees it
                    Sender{"10.0.0.7:5500", "", "give the address alone"},
                    Sender{"[fd00::7]:5500", "", "give the address alone"},
                    Sender{"localhost:5500", "", "give the address alone"},
                    Sender{"flightgear.lan", "", "'flightgear.lan' is not an IP address"},
                    Sender{"10.0.0", "", "is not an IP address"}, Sender{"", "", "is not an IP address"},
                    Sender{"0.0.0.0", "", "no datagram comes from 0.0.0.0"},
                    Sender{"224.0.0.1", "", "no datagram comes from"}),
    [](const auto& info) {
      // The index keeps names non-empty and unique. The empty text yields "11_", and all other
      // characters become '_'.
      std::string name = std::to_string(info.index) + "_";
      // Cast to unsigned char, since isalnum on a negative char value is undefined.
      for (const char* c = info.param.text; *c != 0; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(SenderRule, HoldsBeyondLoopbackUnlessOneAddressIsNamed) {
  // Port 5500 is what endpoint_text prints back below; brackets mark IPv6, and a mapped IPv4
  // address prints plain.
  const auto at = [](const char* a) { return ip::udp::endpoint(ip::make_address(a), 5500); };
  struct Case {
    const char* listens;
    std::optional<std::string> from;
    const char* only;
    bool hold;
  };
  const Case cases[] = {{"127.0.0.1", std::nullopt, "", false},  {"::1", std::nullopt, "", false},
                        {"0.0.0.0", std::nullopt, "", true},     {"::", std::nullopt, "", true},
                        {"10.0.0.2", std::nullopt, "", true},    {"::ffff:127.0.0.1", std::nullopt, "", false},
                        {"0.0.0.0", "10.0.0.7", "10.0.0.7", false}, {"127.0.0.1", "[::1]", "::1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listens) + " " + c.from.value_or("-"));
    const Feed::SenderRule rule = sender_rule(at(c.listens), c.from);
    EXPECT_EQ(rule.only, c.only);
    EXPECT_EQ(rule.hold, c.hold);
  }
  EXPECT_THROW(sender_rule(at("0.0.0.0"), "10.0.0.7:1"), FeedError);
  EXPECT_EQ(endpoint_text(at("::ffff:10.0.0.7")), "10.0.0.7:5500");
  EXPECT_EQ(endpoint_text(at("fd00::7")), "[fd00::7]:5500");
}

// One float chunk and no var_separator. The "no_separator" refusal used two chunks, and a single
// chunk reads without a separator, so "1.00\n" is one field.
GenericProtocol one_chunk() {
  return read_protocol("<PropertyList><generic><output><line_separator>newline</line_separator><chunk><name>mach"
                       "</name><node>/m</node><type>float</type><format>%.2f</format></chunk></output></generic>"
                       "</PropertyList>",
                       "p.xml");
}

// `from` is the sender endpoint as take receives it; `at_ms` is its time after t0.
struct SentDatagram {
  const char* from;
  int at_ms;
  const char* text;
  bool taken;
  const char* says = "";  // in last_error when refused
};

// `holder` is the endpoint text the feed must report once all datagrams are taken or refused.
struct Senders {
  const char* name;
  Feed::SenderRule rule;
  std::vector<SentDatagram> datagrams;
  const char* holder;
};

class FeedSenders : public testing::TestWithParam<Senders> {};

// A refused datagram changes nothing and is counted with its sender.
TEST_P(FeedSenders, TakeDataSetsFromWhomTheRuleSays) {
  Feed feed(one_chunk(), read_profile("", "f.toml"));
  feed.set_sender_rule(GetParam().rule);
  std::map<uint32_t, double> layer;
  const auto t0 = Feed::Clock::time_point{} + 100s;
  double mach = -1;
  uint64_t rejected = 0;
  for (const SentDatagram& d : GetParam().datagrams) {
    SCOPED_TRACE(std::string(d.from) + " at " + std::to_string(d.at_ms) + " ms");
    // take returns whether the datagram became a data set, writing its values into `layer`.
    const bool taken = feed.take(d.text, t0 + std::chrono::milliseconds(d.at_ms), layer, d.from);
    EXPECT_EQ(taken, d.taken);
    // Each datagram is the bare number, so stod of its text is what the chunk should yield:
    // "1.00\n" gives 1.0.
    if (taken) mach = std::stod(d.text);
    else ++rejected;
    // mach stays -1 until the first taken datagram. After that, a refused one must leave the layer
    // holding the last taken value.
    if (mach >= 0) {
      EXPECT_EQ(layer.at(0x40), mach);
    }
    // Parse failures and sender refusals both count as rejected.
    EXPECT_EQ(feed.rejected(), rejected);
    if (!taken) {
      EXPECT_EQ(feed.last_error(), std::string("from ") + d.from + ": " + d.says);
    }
  }
  // The holder is the last accepted endpoint even without a hold, so "anyone" ends on port 41001.
  EXPECT_EQ(feed.holder(), GetParam().holder);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FeedSenders,
    testing::Values(
        Senders{"anyone", {}, {{"127.0.0.1:41000", 0, "1.00\n", true}, {"127.0.0.1:41001", 10, "2.00\n", true}},
                "127.0.0.1:41001"},
        Senders{"first_holds_until_lost",
                {"", true},
                {{"10.0.0.7:41000", 0, "1.00\n", true},
                 {"10.0.0.9:5000", 100, "2.00\n", false, "the feed is held by 10.0.0.7:41000"},
                 {"10.0.0.7:41001", 200, "3.00\n", false, "the feed is held by 10.0.0.7:41000"},  // another port
                 {"10.0.0.7:41000", 1900, "4.00\n", true},
                 {"10.0.0.9:5000", 3899, "5.00\n", false, "the feed is held by 10.0.0.7:41000"},
                 {"10.0.0.9:5000", 3900, "6.00\n", true},  // two seconds of silence: lost
                 {"10.0.0.7:41000", 3950, "7.00\n", false, "the feed is held by 10.0.0.9:5000"}},
                "10.0.0.9:5000"},
        Senders{"held_by_a_data_set_only",
                {"", true},
                {{"10.0.0.9:5000", 0, "junk\n", false, "field 1 (mach): 'junk' is not a number"},
                 {"10.0.0.7:41000", 10, "1.00\n", true},
                 {"10.0.0.7:41000", 20, "nan\n", false, "field 1 (mach): 'nan' is not a finite number"},
                 {"10.0.0.9:5000", 30, "2.00\n", false, "the feed is held by 10.0.0.7:41000"}},
                "10.0.0.7:41000"},
        Senders{"one_address_any_port",
                {"10.0.0.7", false},
                {{"10.0.0.7:41000", 0, "1.00\n", true},
                 {"10.0.0.70:41000", 10, "2.00\n", false, "the feed takes data sets from 10.0.0.7 only"},
                 {"10.0.0.9:41000", 20, "3.00\n", false, "the feed takes data sets from 10.0.0.7 only"},
                 {"10.0.0.7:50000", 5000, "5.00\n", true}},
                "10.0.0.7:50000"},
        Senders{"one_address_beside_a_holder",  // the named address rules alone
                {"fd00::7", true},
                {{"[fd00::7]:41000", 0, "1.00\n", true}, {"[fd00::7]:41001", 10, "2.00\n", true},
                 {"[fd00::8]:41000", 20, "3.00\n", false, "the feed takes data sets from fd00::7 only"}},
                "[fd00::7]:41001"},
        Senders{"the_address_and_port_asked",  // X-Plane: another program on its machine is not X-Plane
                {"", false, "127.0.0.1:49000"},
                {{"127.0.0.1:49000", 0, "1.00\n", true},
                 {"127.0.0.1:49001", 10, "2.00\n", false, "the feed takes answers from 127.0.0.1:49000 only"},
                 {"10.0.0.7:49000", 20, "3.00\n", false, "the feed takes answers from 127.0.0.1:49000 only"},
                 {"[::1]:49000", 30, "4.00\n", false, "the feed takes answers from 127.0.0.1:49000 only"}},
                "127.0.0.1:49000"},
        Senders{"link_local_with_or_without_its_interface",
                {"fe80::1", false},
                {{"[fe80::1%2]:41000", 0, "1.00\n", true},
                 {"[fe80::10%2]:41000", 10, "2.00\n", false, "the feed takes data sets from fe80::1 only"}},
                "[fe80::1%2]:41000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace panel_host
