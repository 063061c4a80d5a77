// The simulator feeds: data sets a second the parser takes into the feed
// layer; data sets a second a running `panel-host serve` takes over UDP
// while its three gauges draw; and the delay from a datagram leaving the
// sender to the frame that shows it arriving on the WebSocket. FlightGear's
// generic protocol and X-Plane's RREF answers (from the tests' stand-in).
#include <benchmark/benchmark.h>

#include <bit>

#include "feed.h"
#include "live_support.h"
#include "xplane.h"
#include "xplane_standin.h"

namespace {

using namespace panel_host;

const GenericProtocol& shipped() {
  static const GenericProtocol p = load_protocol(std::string(ZAZ_FEEDS_DIR) + "/flightgear/zazader.xml");
  return p;
}

// Data sets of a climbing, turning flight, as FlightGear would print them.
std::vector<std::string> flight(std::size_t n) {
  live::Sender sender(shipped(), 9);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double k = static_cast<double>(i);
    sender.properties = {{"/velocities/airspeed-kt", 180 + k * 0.1},
                         {"/velocities/mach", 0.3 + k * 1e-4},
                         {"/velocities/groundspeed-kt", 200 + k * 0.1},
                         {"/engines/engine[0]/n1", 85 + std::sin(k * 0.1)},
                         {"/engines/engine[1]/n1", 85 + std::cos(k * 0.1)},
                         {"/engines/engine[0]/egt-degf", 1200 + k},
                         {"/engines/engine[1]/egt-degf", 1210 + k},
                         {"/consumables/fuel/total-fuel-lbs", 9000 - k},
                         {"/controls/flight/elevator-trim", -0.1},
                         {"/gear/gear[0]/position-norm", 1},
                         {"/systems/electrical/volts", 28}};
    out.push_back(sender.data_set());
  }
  return out;
}

void BM_ParseAndApply(benchmark::State& state) {
  Feed feed = make_feed(std::nullopt, std::nullopt);
  const auto datagrams = flight(256);
  std::map<uint32_t, double> layer;
  std::size_t i = 0;
  const auto now = Feed::Clock::now();
  for (auto _ : state) {
    const bool taken = feed.take(datagrams[i++ & 255], now, layer);
    benchmark::DoNotOptimize(taken);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel(std::to_string(shipped().chunks.size()) + " chunks, " + std::to_string(datagrams[0].size()) +
                 " bytes a data set");
}
BENCHMARK(BM_ParseAndApply);

struct Live {
  live::Serve serve{{"--port", "0", "--feed", "udp:127.0.0.1:0"}};
  live::Page page{serve.port()};
  live::Sender sender{shipped(), serve.feed_port()};
};

Live& running() {
  static Live live;
  return live;
}

// Sends data sets as fast as the socket takes them and counts what the
// bench took, its gauges cycling and drawing all the while.
void BM_ServeTakesDataSets(benchmark::State& state) {
  Live& live = running();
  const auto datagrams = flight(1000);
  const std::size_t burst = 20000;
  double taken = 0, sent = 0;
  for (auto _ : state) {
    const auto start = live::Clock::now();
    const uint64_t before = live.page.state_when([](const live::json&) { return true; })->at("feed").at("accepted");
    for (std::size_t i = 0; i < burst; ++i) live.sender.send_raw(datagrams[i % datagrams.size()]);
    // Until the count stops growing: what the socket dropped never comes.
    uint64_t last = before;
    auto last_change = live::Clock::now();
    while (live::Clock::now() - last_change < std::chrono::milliseconds(500)) {
      const auto s = live.page.state_when([&](const live::json& s) { return s["feed"]["accepted"] != last; },
                                          std::chrono::milliseconds(600));
      if (!s) break;
      last = s->at("feed").at("accepted");
      last_change = live::Clock::now();
    }
    state.SetIterationTime(std::chrono::duration<double>(last_change - start).count());
    taken += static_cast<double>(last - before);
    sent += static_cast<double>(burst);
  }
  state.counters["data_sets_per_s"] = benchmark::Counter(taken, benchmark::Counter::kIsRate);
  state.counters["taken_of_sent"] = taken / sent;
}
BENCHMARK(BM_ServeTakesDataSets)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One data set that moves the standby dial, then its next frame: the bench
// cycles 18 times a second, so about half a period waits for the cycle.
void BM_DatagramToFrame(benchmark::State& state) {
  Live& live = running();
  const std::size_t standby = 2;  // the default modules: tape, EICAS, standby dial
  live.sender.properties = {{"/systems/electrical/volts", 28}};
  double speed = 200;
  int missed = 0;
  live.page.drain(std::chrono::seconds(1));
  for (auto _ : state) {
    speed = speed == 200 ? 300 : 200;
    live.sender.properties["/velocities/airspeed-kt"] = speed;
    const uint32_t shown = live.page.frame_cycle(standby);
    const auto start = live::Clock::now();
    live.sender.send();
    if (!live.page.frame_after(standby, shown, std::chrono::seconds(5))) ++missed;
    state.SetIterationTime(std::chrono::duration<double>(live::Clock::now() - start).count());
    // The other gauges' frames of this change come before the next one.
    live.page.drain(std::chrono::milliseconds(80));
  }
  state.counters["missed"] = missed;
}
BENCHMARK(BM_DatagramToFrame)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// X-Plane's answers to every dataref of the shipped profile, as the
// stand-in packs them (16 values an answer): one data set is one round.
std::vector<std::string> xplane_round(const XPlaneProfile& profile, double t) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < profile.datarefs.size(); ++i) {
    if (i % xplane::StandIn::max_pairs == 0) out.emplace_back("RREF,");
    for (const uint32_t word :
         {static_cast<uint32_t>(i), std::bit_cast<uint32_t>(xplane::scripted(profile.datarefs[i], t))})
      for (int b = 0; b < 4; ++b) out.back() += static_cast<char>((word >> (8 * b)) & 0xFF);
  }
  return out;
}

void BM_XPlaneParseAndApply(benchmark::State& state) {
  const XPlaneProfile profile = load_xplane_profile(std::string(ZAZ_FEEDS_DIR) + "/xplane/profile.toml");
  Feed feed(std::make_unique<XPlaneDecoder>(profile), profile.profile);
  std::vector<std::vector<std::string>> rounds;
  for (int i = 0; i < 256; ++i) rounds.push_back(xplane_round(profile, i * 0.05));
  std::map<uint32_t, double> layer;
  std::size_t i = 0;
  const auto now = Feed::Clock::now();
  for (auto _ : state) {
    for (const std::string& answer : rounds[i++ & 255]) {
      const bool taken = feed.take(answer, now, layer, "127.0.0.1:49000");
      benchmark::DoNotOptimize(taken);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel(std::to_string(profile.datarefs.size()) + " datarefs for " + std::to_string(profile.entries.size()) +
                 " entries, " + std::to_string(rounds[0].size()) + " answers a data set");
}
BENCHMARK(BM_XPlaneParseAndApply);

struct XPlaneLive {
  xplane::StandIn standin;
  live::Serve serve{{"--port", "0", "--feed", "xplane:127.0.0.1:" + std::to_string(standin.port())}};
  live::Page page{serve.port()};
};

// One answer that moves the standby dial, then its next frame, as for
// FlightGear; the stand-in's own answers held back meanwhile.
void BM_XPlaneDatagramToFrame(benchmark::State& state) {
  static XPlaneLive live;
  const std::size_t standby = 2;
  while (live.standin.subscriptions() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  live.standin.set("sim/cockpit2/electrical/bus_volts[0]", 28);
  live.page.drain(std::chrono::seconds(1));  // powered, every value in
  live.standin.hold(true);
  const int32_t airspeed = 0;  // the shipped profile's first dataref
  float speed = 200;
  int missed = 0;
  for (auto _ : state) {
    speed = speed == 200 ? 300 : 200;
    std::string answer = "RREF,";
    for (const uint32_t word : {static_cast<uint32_t>(airspeed), std::bit_cast<uint32_t>(speed)})
      for (int b = 0; b < 4; ++b) answer += static_cast<char>((word >> (8 * b)) & 0xFF);
    const uint32_t shown = live.page.frame_cycle(standby);
    const auto start = live::Clock::now();
    live.standin.send_raw(answer);
    if (!live.page.frame_after(standby, shown, std::chrono::seconds(5))) ++missed;
    state.SetIterationTime(std::chrono::duration<double>(live::Clock::now() - start).count());
    live.page.drain(std::chrono::milliseconds(80));
  }
  live.standin.hold(false);
  state.counters["missed"] = missed;
}
BENCHMARK(BM_XPlaneDatagramToFrame)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
