// The real `panel-host serve --feed xplane:...` over loopback UDP, asking an
// X-Plane stand-in for its datarefs as it would ask X-Plane.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "little_endian.h"
#include "live_support.h"
#include "scenario.h"
#include "xplane.h"
#include "xplane_standin.h"

namespace panel_host {
namespace {

namespace fs = std::filesystem;
using live::json;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Each test gets an empty directory of its own, with whatever an earlier run left there removed.
fs::path xplane_scratch(const std::string& name) {
  const fs::path dir = fs::path(ZAZ_SCRATCH_DIR) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// SetUp starts serve without --feed-profile and sizes its rounds of replies from this file.
std::string shipped_profile() { return std::string(ZAZ_FEEDS_DIR) + "/xplane/profile.toml"; }

// Polls `done` every 10 ms and returns false once `wait` has passed, so callers can ASSERT on the
// result instead of hanging.
bool eventually(const std::function<bool()>& done, live::Clock::duration wait = 20s) {
  const auto until = live::Clock::now() + wait;
  while (!done()) {
    if (live::Clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<std::string> serve_args(const xplane::StandIn& standin, std::vector<std::string> more = {}) {
  std::vector<std::string> args{"--port", "0", "--feed", "xplane:127.0.0.1:" + std::to_string(standin.port())};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A request as X-Plane's description lays it out, byte by byte.
std::string request(uint8_t frequency, uint8_t index, const std::string& dataref) {
  // "RREF\0", then frequency and index as 32-bit little-endian words, then the dataref; each
  // number takes one byte here, with its upper three written as zeros. For request(20, 1, p),
  // bytes 5..8 are 14 00 00 00 and bytes 9..12 are 01 00 00 00.
  std::string r = "RREF\0"s + static_cast<char>(frequency) + "\0\0\0"s + static_cast<char>(index) + "\0\0\0"s + dataref;
  return r + std::string(413 - r.size(), '\0');
}

// The 5-byte header and one index/value pair, with the float sent as its raw bits: 13 bytes. Tests
// chain further pairs with substr(5).
std::string reply(int32_t index, float value) {
  std::string r = "RREF,";
  for (const uint32_t word : {static_cast<uint32_t>(index), std::bit_cast<uint32_t>(value)})
    panel_host::put32(r, word);
  return r;
}

// at() throws when the counter is absent, which fails the test.
uint64_t count(const json& state, const char* what) { return state.at("feed").at(what).get<uint64_t>(); }

TEST(XPlaneLive, SubscribesByteForByteAndEndsEverySubscriptionAtExit) {
  const fs::path dir = xplane_scratch("xplane-subscribe");
  const std::string profile = (dir / "profile.toml").string();
  std::ofstream(profile) << R"(title = "Three entries, two datarefs"
[datarefs]
left_n1 = "sim/cockpit2/engine/indicators/N1_percent[0]"
bus = "sim/cockpit2/electrical/bus_volts[0]"
left_generator_volts = "sim/cockpit2/electrical/bus_volts[0]"
[power]
from = "bus"
at_least = 20
)";
  // Three entries but two distinct datarefs, so two requests: indexes 0 and 1, each at 20 a
  // second.
  const std::vector<std::string> on{request(20, 0, "sim/cockpit2/engine/indicators/N1_percent[0]"),
                                    request(20, 1, "sim/cockpit2/electrical/bus_volts[0]")};
  // Frequency 0 ends a subscription; index and path must match the ones subscribed.
  const std::vector<std::string> off{request(0, 0, "sim/cockpit2/engine/indicators/N1_percent[0]"),
                                     request(0, 1, "sim/cockpit2/electrical/bus_volts[0]")};
  xplane::StandIn standin;
  live::Serve serve(serve_args(standin, {"--feed-profile", profile}), (dir / "serve.err").string());
  ASSERT_TRUE(eventually([&] { return standin.subscriptions() == 2; }));
  {
    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].bytes, on[0]);
    EXPECT_EQ(requests[1].bytes, on[1]);
  }
  live::Page page(serve.port());
  const auto fed = page.state_when([](const json& s) { return s["feed"]["accepted"].get<uint64_t>() > 0; });
  ASSERT_TRUE(fed);
  EXPECT_EQ(fed->at("feed").at("kind"), "xplane");
  EXPECT_EQ(fed->at("feed").at("peer"), "127.0.0.1:" + std::to_string(standin.port()));
  // Three tokens from two datarefs: 0x2F9 and 0x301 both come from bus_volts[0], as the conversion
  // table below shows.
  EXPECT_EQ(fed->at("feed").at("tokens"), json({0x272, 0x2F9, 0x301}));

  EXPECT_EQ(serve.stop(), 0) << serve.output();  // SIGINT, as Ctrl-C
  // Only the frequency-0 requests that serve sends after SIGINT bring the count to 0. Exactly four
  // requests then means nothing was asked again in between.
  ASSERT_TRUE(eventually([&] { return standin.subscriptions() == 0; }, 5s));
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].bytes, off[0]);
  EXPECT_EQ(requests[3].bytes, off[1]);
}

// The stand-in's value for a dataref, and what the gauges must read from
// it, worked out by hand from the shipped profile.
struct XPlaneConversion {
  const char* dataref;
  float sent;
  // The token a gauge reads; `reads` is the value expected there after the shipped profile's
  // conversion.
  uint32_t token;
  double reads;
};

// SetUp fixes each dataref to `sent` through StandIn::set, overriding the script. Rows may share a
// dataref, e.g. bus_volts[0] feeds 0x2F9 as 28 volts and 0x301 as 1 because 28 >= 20. Worked: Mach
// 0.75 x 20480 = 15360; 700 °C x 1.8 + 491.67 = 1751.67 Rankine.
const XPlaneConversion xplane_conversions[] = {
    {"sim/cockpit2/gauges/indicators/airspeed_kts_pilot", 250, 0x3D, 250},        // knots stay knots
    {"sim/flightmodel/misc/machno", 0.75f, 0x40, 15360},                         // Mach x 20480
    {"sim/flightmodel/position/groundspeed", 128.5f, 0x340, 128.5},              // m/s stay m/s
    {"sim/aircraft/view/acf_Vne", 340, 0x3F, 43520},                             // knots x 128
    {"sim/cockpit2/engine/indicators/N1_percent[0]", 85.5f, 0x272, 85.5},
    {"sim/cockpit2/engine/indicators/N1_percent[1]", 80.25f, 0x285, 80.25},
    {"sim/cockpit2/engine/indicators/N2_percent[1]", 95, 0x286, 95},
    {"sim/cockpit2/engine/actuators/throttle_ratio[0]", 0.75f, 0x80, 12288},     // 0..1 to 0..16384
    {"sim/cockpit2/engine/indicators/ITT_deg_C[0]", 700, 0x277, 1751.67},        // 700 x 1.8 + 491.67 Rankine
    {"sim/cockpit2/engine/indicators/EGT_deg_C[1]", 650, 0x241, 1661.67},
    {"sim/cockpit2/engine/indicators/oil_temperature_deg_C[0]", 90, 0x231, 653.67},
    {"sim/cockpit2/engine/indicators/oil_pressure_psi[1]", 60, 0x23C, 8640},     // x 144 to lb/ft2
    {"sim/cockpit2/electrical/bus_volts[0]", 28, 0x2F9, 28},                     // the left generator's bus
    {"sim/cockpit2/electrical/bus_volts[0]", 28, 0x301, 1},                      // 20 volts or more: powered
    {"sim/cockpit2/electrical/bus_volts[1]", 27.5f, 0x2FB, 27.5},
    {"sim/cockpit2/electrical/generator_amps[1]", 42.5f, 0x2FC, 42.5},
    {"sim/cockpit2/hydraulics/indicators/hydraulic_pressure_1", 3000, 0x2DC, 432000},
    {"sim/cockpit2/engine/indicators/fuel_flow_kg_sec[0]", 0.5f, 0x27E, 3968.32071933},  // 1800 kg/h / 0.45359237
    {"sim/flightmodel/weight/m_fuel_total", 4000, 0x317, 8818.49048739},                // 4000 kg / 0.45359237
    {"sim/cockpit2/fuel/fuel_quantity[1]", 1340, 0x131, 440.924524375},  // 1340 kg = 2954.19 lb, / 6.7 lb a gallon
    {"sim/cockpit2/controls/flap_ratio", 0.5f, 0x148, 8192},
    {"sim/flightmodel2/controls/flap1_deploy_ratio", 0.5f, 0x38B, 20},           // x 40 degrees at full flap
    {"sim/cockpit2/controls/speedbrake_ratio", -0.5f, 0x145, -8192},             // armed
    {"sim/flightmodel2/controls/speedbrake_ratio", 0.25f, 0x146, 4096},
    {"sim/flightmodel2/controls/speedbrake_ratio", 0.25f, 0x147, 4096},
    {"sim/cockpit2/controls/elevator_trim", -0.5f, 0x30F, -0.1309},              // x 0.2618 radians at full trim
    {"sim/flightmodel2/gear/deploy_ratio[0]", 1, 0x14C, 16384},
    {"sim/cockpit2/electrical/battery_voltage_indicated_volts[0]", 24.5f, 0x2F0, 24.5},
    {"sim/cockpit2/electrical/battery_amps[0]", -3.5f, 0x2EF, -3.5},
};

// A running bench fed by a stand-in whose values the table fixes.
class XPlaneLiveFeed : public testing::Test {
 protected:
  void SetUp() override {
    // Values are fixed before serve starts, so its first replies already carry the table's
    // numbers.
    for (const XPlaneConversion& c : xplane_conversions) standin_.set(c.dataref, c.sent);
    const fs::path dir =
        xplane_scratch("xplane-live-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    serve_ = std::make_unique<live::Serve>(serve_args(standin_), (dir / "serve.err").string());
    page_ = std::make_unique<live::Page>(serve_->port());
    // Every dataref has come once the stand-in has answered twice.
    const uint64_t round = (load_xplane_profile(shipped_profile()).datarefs.size() + 15) / 16;
    ASSERT_TRUE(page_->state_when([&](const json& s) { return count(s, "accepted") >= 2 * round; }));
  }

  // Holds the stand-in's answers and returns the state once the last of them is in.
  json held() {
    // Stops the periodic replies but not send_raw, which the bad-reply test relies on. The drain
    // lets replies already on their way land, so the snapshot stays still afterwards.
    standin_.hold(true);
    page_->drain(300ms);
    return page_->state();
  }

  xplane::StandIn standin_;
  std::unique_ptr<live::Serve> serve_;
  std::unique_ptr<live::Page> page_;
};

TEST_F(XPlaneLiveFeed, ValuesArriveConvertedAsWorkedByHand) {
  page_->send({{"type", "set"}, {"token", 0x74}, {"value", 200}});  // the page's own variable
  const auto s = page_->state_when([](const json& s) { return live::value_of(s, 0x74) == 200.0; });
  ASSERT_TRUE(s);
  for (const XPlaneConversion& c : xplane_conversions) {
    SCOPED_TRACE(c.dataref);
    // Relative tolerance: 1e-8 of the expected value, or 1e-8 absolute below 1; e.g. 8818.49 ±
    // 8.8e-5.
    EXPECT_NEAR(live::value_of(*s, c.token), c.reads, 1e-8 * std::max(1.0, std::abs(c.reads)));
  }
  const json& feed = s->at("feed");
  EXPECT_EQ(feed.at("kind"), "xplane");
  EXPECT_EQ(feed.at("protocol"), "RREF");
  EXPECT_TRUE(feed.at("connected").get<bool>());
  EXPECT_EQ(feed.at("rejected"), 0);
  const json& tokens = feed.at("tokens");
  for (const XPlaneConversion& c : xplane_conversions)
    EXPECT_NE(std::find(tokens.begin(), tokens.end(), json(c.token)), tokens.end()) << c.dataref;
  EXPECT_EQ(std::find(tokens.begin(), tokens.end(), json(0x74)), tokens.end());
  page_->send({{"type", "release"}, {"token", 0x74}});
}

TEST_F(XPlaneLiveFeed, BadRepliesAreRefusedWholeAndCounted) {
  // With replies held, only the bad datagrams reach serve, so accepted and every value must stay
  // exactly as in this snapshot.
  const json before = held();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Bad {
    const char* name;
    std::string datagram;
    const char* says;
  };
  const std::string good = reply(0, 99);  // airspeed, were it taken
  // "a value cut short" is 5 + 8 - 1 = 12 bytes. The two chained cases lead with a good airspeed
  // pair, so refusing the whole datagram means airspeed must not become 99.
  const Bad bads[] = {
      {"header alone", "RREF,", "5 bytes: an RREF reply is 5 bytes, then 8 for each value"},
      {"a value cut short", good.substr(0, good.size() - 1), "12 bytes"},
      {"foreign header", "DATA*" + good.substr(5), "not an RREF reply: it begins 'DATA*'"},
      {"an index never asked for", good + reply(999, 1).substr(5), "index 999, which was never asked for"},
      {"not a number", good + reply(1, nan).substr(5), "index 1 (sim/flightmodel/misc/machno): nan is not a finite"},
      {"infinite", reply(2, -inf), "index 2 (sim/flightmodel/position/groundspeed): -inf is not a finite"},
  };
  uint64_t rejected = count(before, "rejected");
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.name);
    standin_.send_raw(b.datagram);
    const auto s = page_->state_when([&](const json& s) { return count(s, "rejected") > rejected; });
    ASSERT_TRUE(s);
    rejected = count(*s, "rejected");
    const std::string why = s->at("feed").at("last_error");
    EXPECT_NE(why.find(b.says), std::string::npos) << why;
    // rfind at position 0 checks that the error begins with the sender's address.
    EXPECT_EQ(why.rfind("from 127.0.0.1:" + std::to_string(standin_.port()) + ": ", 0), 0u) << why;
    EXPECT_EQ(s->at("feed").at("accepted"), before.at("feed").at("accepted"));
    for (const auto& [token, value] : before.at("values").items()) EXPECT_EQ(s->at("values").at(token), value) << token;
  }
  // The next good answer is taken.
  standin_.send_raw(good);
  const auto after = page_->state_when([&](const json& s) { return count(s, "accepted") > count(before, "accepted"); });
  ASSERT_TRUE(after);
  EXPECT_EQ(live::value_of(*after, 0x3D), 99.0);
}

// Another program on X-Plane's machine, answering from a port of its own,
// is not X-Plane: a flood of its answers changes nothing.
TEST_F(XPlaneLiveFeed, AnswersFromAnotherPortOfItsAddressAreRefused) {
  const json before = held();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(serve_->feed_port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string forged = reply(0, 99);
  for (int i = 0; i < 10000; ++i) {
    ::sendto(fd, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // At most ten a millisecond: a socket's buffer holds a few hundred, so
    // a sanitized serve on a loaded machine may draw a page's pictures for
    // 20 ms between reads without losing any.
    if (i % 10 == 0) std::this_thread::sleep_for(1ms);
  }
  sockaddr_in mine{};
  socklen_t length = sizeof mine;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length);
  ::close(fd);
  // Half of the 10000 must be counted as rejected; the kernel may drop the rest under load.
  const auto s = page_->state_when([&](const json& s) { return count(s, "rejected") >= count(before, "rejected") + 5000; });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->at("feed").at("accepted"), before.at("feed").at("accepted"));
  // "61" is token 0x3D, airspeed, keyed in decimal.
  EXPECT_EQ(s->at("values").at("61"), before.at("values").at("61"));
  // The forger's port, read back with getsockname, must be named as the sender.
  EXPECT_EQ(s->at("feed").at("last_error"), "from 127.0.0.1:" + std::to_string(ntohs(mine.sin_port)) +
                                                ": the feed takes answers from 127.0.0.1:" +
                                                std::to_string(standin_.port()) + " only");
}

// stop() forgets every subscription and start() rebinds the same port, so serve has to notice the
// silence and send its requests again.
TEST_F(XPlaneLiveFeed, ARestartedXPlaneIsAskedAgainWithinThreeSeconds) {
  standin_.stop();
  standin_.start();
  const auto restarted = live::Clock::now();
  ASSERT_TRUE(eventually([&] { return standin_.subscriptions() > 0; }, 10s));
  EXPECT_LT(live::Clock::now() - restarted, 3s);
  const uint64_t before = count(page_->state(), "accepted");
  // New data must be taken, and the feed must report connected again.
  EXPECT_TRUE(page_->state_when([&](const json& s) { return count(s, "accepted") > before && s["feed"]["connected"]; }));
}

// A flight recorded from X-Plane, stopped with Ctrl-C, ends on the values
// the bench showed last.
TEST(XPlaneLive, RecordsAFlight) {
  const fs::path dir = xplane_scratch("xplane-recording");
  const std::string file = (dir / "flight.toml").string();
  xplane::StandIn standin;
  json end;
  {
    live::Serve serve(serve_args(standin, {"--record", file}), (dir / "serve.err").string());
    live::Page page(serve.port());
    // 40 accepted replies make a recording long enough to be animated.
    ASSERT_TRUE(page.state_when([](const json& s) { return count(s, "accepted") >= 40; }));
    standin.hold(true);
    // With replies held, the feed goes to disconnected; that state carries the last values shown.
    const auto lost = page.state_when([](const json& s) { return !s["feed"]["connected"].get<bool>(); });
    ASSERT_TRUE(lost);
    end = *lost;
    // Each accepted reply must have become one recorded data set.
    EXPECT_EQ(end.at("feed").at("record").at("data_sets"), end.at("feed").at("accepted"));
    EXPECT_EQ(serve.stop(), 0) << serve.output();
  }
  // Loaded after serve has stopped, so the file is complete.
  const Scenario flight = load_scenario(file);
  EXPECT_TRUE(flight.animated());
  // Each token's value at the recording's end must equal what the bench last showed, exactly.
  const auto last = flight.values_at(flight.duration());
  for (const json& token : end.at("feed").at("tokens")) {
    const uint32_t t = token.get<uint32_t>();
    ASSERT_TRUE(last.contains(t)) << t;
    EXPECT_EQ(last.at(t), live::value_of(end, t)) << t;
  }
}

}  // namespace
}  // namespace panel_host
