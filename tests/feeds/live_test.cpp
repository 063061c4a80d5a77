// The real `panel-host serve --feed` over loopback UDP, fed by a sender that
// builds its datagrams from the shipped protocol file as FlightGear does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "live_support.h"
#include "protocol.h"
#include "scenario.h"

namespace panel_host {
namespace {

namespace fs = std::filesystem;
using live::json;

// Built once as a function-local static; each Sender keeps a reference to it, and static storage
// outlives every Sender.
const GenericProtocol& shipped() {
  static const GenericProtocol p = load_protocol(std::string(ZAZ_FEEDS_DIR) + "/flightgear/zazader.xml");
  return p;
}

// Emptied on each call so files from an earlier run cannot pass for this run's.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(ZAZ_SCRATCH_DIR) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// FlightGear's property, its value there, and what the gauges must read,
// worked out by hand from the protocol file and the shipped profile.
struct Conversion {
  // The property path the Sender sets; a path may appear in more than one row.
  const char* node;
  double sent;
  // The variable the gauges read; a path can feed several tokens, as the volts rows do.
  uint32_t token;
  double reads;
};

// properties is a map keyed by path, so rows that share a path must send the same value, as both
// egt-degf rows and both volts rows do.
const Conversion conversions[] = {
    {"/velocities/airspeed-kt", 250, 0x3D, 250},                     // knots stay knots
    {"/velocities/mach", 0.78, 0x40, 15974.4},                       // Mach x 20480
    {"/velocities/groundspeed-kt", 300, 0x340, 154.333},             // 300 x 1852 / 3600 m/s
    {"/engines/engine[0]/egt-degf", 1200, 0x237, 1659.67},           // + 459.67 to Rankine
    {"/engines/engine[0]/egt-degf", 1200, 0x277, 1659.67},           // the ITT dial shows it too
    {"/engines/engine[1]/oil-temperature-degf", 180, 0x23B, 639.67},
    {"/engines/engine[0]/oil-pressure-psi", 60, 0x232, 8640},        // x 144 to lb/ft2
    {"/engines/engine[1]/n1", 85.5, 0x285, 85.5},
    {"/controls/engines/engine[0]/throttle", 0.75, 0x80, 12288},     // 0..1 to 0..16384
    {"/engines/engine[0]/fuel-flow-gph", 100, 0x27E, 670},           // x 6.7 lb a gallon
    {"/consumables/fuel/tank[2]/level-gal_us", 250.5, 0x131, 250.5},
    {"/controls/flight/flaps", 0.5, 0x148, 8192},
    {"/surface-positions/flap-pos-norm", 0.5, 0x38B, 20},            // x 40 degrees at full flap
    {"/controls/flight/elevator-trim", -0.5, 0x30F, -0.1309},        // x 0.2618 radians at full trim
    {"/gear/gear[0]/position-norm", 1, 0x14C, 16384},
    {"/systems/electrical/volts", 28, 0x2F0, 28},
    {"/systems/electrical/volts", 28, 0x301, 1},                     // 20 volts or more: powered
};

// One server for the whole suite and a new Page and Sender per test; since the tests share the
// server, they compare counters with what came before rather than with fixed numbers.
class LiveFeedTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path dir = scratch("live");
    // Feed port 0 leaves the choice of port to the server; Serve reads the chosen port from its
    // "the feed listens on" line.
    serve_ = new live::Serve({"--port", "0", "--feed", "udp:127.0.0.1:0"}, (dir / "serve.err").string());
  }
  static void TearDownTestSuite() {
    // Deleting stops the child with SIGINT, and kills it if it does not stop.
    delete serve_;
    serve_ = nullptr;
  }

  void SetUp() override {
    page_ = std::make_unique<live::Page>(serve_->port());
    sender_ = std::make_unique<live::Sender>(shipped(), serve_->feed_port());
    // Every data set carries these values unless a test changes one; any property not set here is
    // sent as 0.
    for (const Conversion& c : conversions) sender_->properties[c.node] = c.sent;
  }

  // Any state will do: the accepted count from the newest state, waiting for a first state if none
  // has been read yet.
  uint64_t accepted() { return page_->state_when([](const json&) { return true; })->at("feed").at("accepted"); }

  // Sends one data set and waits for the state that shows it taken.
  json send_and_wait() {
    // Taken before sending, so only a state showing this data set taken ends the wait.
    const uint64_t before = accepted();
    sender_->send();
    const auto s = page_->state_when([&](const json& s) { return s["feed"]["accepted"].get<uint64_t>() > before; });
    if (!s) throw std::runtime_error("the data set was not taken");
    return *s;
  }

  static live::Serve* serve_;
  std::unique_ptr<live::Page> page_;
  std::unique_ptr<live::Sender> sender_;
};

live::Serve* LiveFeedTest::serve_ = nullptr;

TEST_F(LiveFeedTest, ValuesArriveConvertedAsWorkedByHand) {
  // 0x74 belongs to the page; the checks below show the feed leaves it alone.
  page_->send({{"type", "set"}, {"token", 0x74}, {"value", 200}});  // the page's own variable
  const json s = send_and_wait();
  for (const Conversion& c : conversions) {
    SCOPED_TRACE(c.node);
    // Tolerance is relative, 1e-9 of the expected value, and an absolute 1e-9 for values below 1
    // in magnitude.
    EXPECT_NEAR(live::value_of(s, c.token), c.reads, 1e-9 * std::max(1.0, std::abs(c.reads)));
  }
  EXPECT_EQ(live::value_of(s, 0x3F), 43520.0);  // the profile's maximum speed
  EXPECT_EQ(live::value_of(s, 0x74), 200.0);
  const json& feed = s.at("feed");
  // The address the feed listens on, with the port Serve read at start.
  EXPECT_EQ(feed.at("address"), "127.0.0.1:" + std::to_string(serve_->feed_port()));
  EXPECT_TRUE(feed.at("connected").get<bool>());
  EXPECT_EQ(feed.at("protocol"), "zazader");
  const json& tokens = feed.at("tokens");
  for (const Conversion& c : conversions)
    EXPECT_NE(std::find(tokens.begin(), tokens.end(), json(c.token)), tokens.end()) << c.node;
  // Released so the page's value does not stay set for later tests on the shared server.
  page_->send({{"type", "release"}, {"token", 0x74}});
}

TEST_F(LiveFeedTest, MalformedDatagramsAreRejectedWholeAndCounted) {
  // One good data set first, so every value the bad ones must leave alone is known.
  const json before = send_and_wait();
  const std::string good = sender_->data_set();
  struct Bad {
    const char* name;
    std::string datagram;
    const char* says;
  };
  // good ends in a newline: cutting at the last comma leaves 35 of 36 fields, dropping the newline
  // and adding ",1.00\n" makes 37, "abc" replaces the first field, 10000 sevens and a newline make
  // 10001 bytes, and good without its newline has no line separator.
  const Bad bads[] = {
      {"a field short", good.substr(0, good.rfind(',')) + "\n", "35 fields, the protocol has 36"},
      {"a field more", good.substr(0, good.size() - 1) + ",1.00\n", "37 fields, the protocol has 36"},
      {"not a number", "abc" + good.substr(good.find(',')), "field 1 (indicated_airspeed): 'abc' is not a number"},
      {"oversized", std::string(10000, '7') + "\n", "10001 bytes"},
      {"unended", good.substr(0, good.size() - 1), "line separator"},
  };
  // A running count, so each bad datagram must be seen raising it by itself.
  uint64_t rejected = before.at("feed").at("rejected");
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.name);
    sender_->send_raw(b.datagram);
    const auto s = page_->state_when([&](const json& s) { return s["feed"]["rejected"].get<uint64_t>() > rejected; });
    ASSERT_TRUE(s);
    rejected = s->at("feed").at("rejected");
    EXPECT_NE(s->at("feed").at("last_error").get<std::string>().find(b.says), std::string::npos)
        << s->at("feed").at("last_error");
    EXPECT_EQ(s->at("feed").at("accepted"), before.at("feed").at("accepted"));
    // A rejected datagram changes no value at all, not even the fields before the bad one.
    for (const auto& [token, value] : before.at("values").items()) EXPECT_EQ(s->at("values").at(token), value) << token;
  }
  // The bench runs on and takes the next good one.
  sender_->properties["/velocities/airspeed-kt"] = 251;
  // Airspeed is changed first so the new state can only come from this data set.
  const json after = send_and_wait();
  EXPECT_EQ(live::value_of(after, 0x3D), 251.0);
  // The bench kept cycling through the rejections.
  EXPECT_GT(after.at("cycle"), before.at("cycle"));
}

TEST_F(LiveFeedTest, ASilentFeedIsLostAndTheGaugesKeepTheLastValues) {
  sender_->properties["/velocities/airspeed-kt"] = 222;
  const json fed = send_and_wait();
  EXPECT_TRUE(fed.at("feed").at("connected").get<bool>());
  // Nothing is sent after the data set above; the feed counts as lost two seconds after it, well
  // inside the default 20-second wait.
  const auto lost = page_->state_when([](const json& s) { return !s["feed"]["connected"].get<bool>(); });
  ASSERT_TRUE(lost);
  // Age is counted from the last data set, so it is at least 2 seconds once the feed is lost.
  EXPECT_GE(lost->at("feed").at("age").get<double>(), 2.0);
  EXPECT_EQ(lost->at("feed").at("rate"), 0.0);
  EXPECT_EQ(live::value_of(*lost, 0x3D), 222.0);
  // The power from the last volts, 28, stays 1 while the feed is lost.
  EXPECT_EQ(live::value_of(*lost, 0x301), 1.0);
}

// A recorded flight, stopped with Ctrl-C, replays to the values the bench
// showed at the end of it.
TEST(LiveRecording, ReplaysToTheSameValues) {
  const fs::path dir = scratch("recording");
  const std::string file = (dir / "flight.toml").string();
  json end;
  {
    // The recording goes to file, and serve.err keeps the server's standard error.
    live::Serve serve({"--port", "0", "--feed", "udp:127.0.0.1:0", "--record", file}, (dir / "serve.err").string());
    live::Page page(serve.port());
    live::Sender sender(shipped(), serve.feed_port());
    sender.properties["/systems/electrical/volts"] = 28;
    // Airspeed rises 150 to 189, mach and n1 change, gear goes from 1 to 0 halfway, so the
    // recording has values that change over time.
    const int data_sets = 40;
    for (int i = 0; i < data_sets; ++i) {
      sender.properties["/velocities/airspeed-kt"] = 150 + i;
      sender.properties["/velocities/mach"] = 0.25 + 0.001 * i;
      sender.properties["/gear/gear[0]/position-norm"] = i < 20 ? 1 : 0;
      sender.properties["/engines/engine[0]/n1"] = 90 + (i % 7);
      sender.send();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Waits until all 40 are both taken by the feed and written by the recorder.
    const auto s = page.state_when([&](const json& s) {
      return s["feed"]["accepted"] == data_sets && s["feed"]["record"]["data_sets"] == data_sets;
    });
    ASSERT_TRUE(s);
    // The file on disk is complete while the flight goes on.
    bool complete = false;
    // Up to 100 tries 100 ms apart, about ten seconds; a ScenarioError while the file is still
    // partial is taken as "not yet" and tried again.
    for (int tries = 0; tries < 100 && !complete; ++tries) {
      try {
        complete = load_scenario(file).animated();
      } catch (const ScenarioError&) {
      }
      if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(complete);
    end = *s;
    // SIGINT must end the server with status 0; stop gives -1 if it had to be killed.
    EXPECT_EQ(serve.stop(), 0) << serve.output();
  }
  const Scenario flight = load_scenario(file);
  // 189 = 150 + 39, the airspeed of the last data set.
  EXPECT_EQ(flight.values_at(flight.duration()).at(0x3D), 189.0);

  // A second server replays the file; it writes its own error file so the recording's is kept.
  live::Serve replay({"--port", "0", "--scenario", file}, (dir / "replay.err").string());
  live::Page page(replay.port());
  page.send({{"type", "seek"}, {"t", flight.duration()}});
  const auto s = page.state_when([&](const json& s) {
    // Waits until the replay stands exactly at the end of the flight.
    return !s["scenario"].is_null() && s["scenario"]["t"].get<double>() == flight.duration();
  });
  ASSERT_TRUE(s);
  // Same number of variables and each value equal to what the live bench showed at the end.
  ASSERT_EQ(s->at("values").size(), end.at("values").size());
  for (const auto& [token, value] : end.at("values").items()) EXPECT_EQ(s->at("values").at(token), value) << token;
}

// A file name the page cannot show as it is still leaves the bench running.
TEST(LiveRecording, ToAFileNamedInAnotherEncoding) {
  const fs::path dir = scratch("latin1");
  // \xE9 alone is not valid UTF-8, so the file name cannot be shown as it is.
  const std::string file = (dir / "vol-\xE9t\xE9.toml").string();  // ISO 8859-1
  live::Serve serve({"--port", "0", "--feed", "udp:127.0.0.1:0", "--record", file}, (dir / "serve.err").string());
  live::Page page(serve.port());
  live::Sender sender(shipped(), serve.feed_port());
  sender.send();
  const auto s = page.state_when([](const json& s) { return s["feed"]["record"]["data_sets"] == 1; });
  ASSERT_TRUE(s);
  // Each of the two invalid bytes shows as U+FFFD in the state's file name.
  EXPECT_EQ(s->at("feed").at("record").at("file"), (dir / "vol-\uFFFDt\uFFFD.toml").string());
  EXPECT_EQ(serve.stop(), 0);
  // The file itself is still written under its real name and holds airspeed, 0x3D.
  EXPECT_TRUE(load_scenario(file).variables.contains(0x3D));
}

}  // namespace
}  // namespace panel_host
