// A folder of recordings: a flight begins after a silence, measured from
// the last data set (not the flight's start); each flight's file is named
// by its start and never written over; and the real serve records a flight
// there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "command_line.h"
#include "flight_folder.h"
#include "live_support.h"
#include "record.h"
#include "scenario.h"

namespace panel_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FlightFolder, AFlightBeginsAfterASilence) {
  const fs::path dir = zaz_test::scratch("recordings", "begins");
  FlightFolder folder(dir.string(), "t", "d");
  const FlightFolder::Clock::time_point t0{};
  // Data sets 29 s apart never open a flight, however long they go on.
  const struct {
    std::chrono::seconds at;
    bool begins;
  } sets[] = {{0s, true}, {1s, false}, {29s, false}, {58s, false}, {87s, false}, {117s, true}, {118s, false}};
  for (const auto& s : sets) EXPECT_EQ(folder.begins_flight(t0 + s.at), s.begins) << s.at.count();
}

TEST(FlightFolder, NamedByTheStartAndNeverWrittenOver) {
  const char* tz = std::getenv("TZ");
  const std::string was = tz != nullptr ? tz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2026-12-14 10:12:36 UTC.
  const auto start = std::chrono::system_clock::from_time_t(1797243156);
  EXPECT_EQ(flight_file_stem(start), "2026-12-14T10-12-36");
  const fs::path dir = zaz_test::scratch("recordings", "names");
  FlightFolder folder(dir.string(), "t", "d");
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    auto r = folder.open(start);
    r->add(0, {{0x3D, 100.0 + i}});
    EXPECT_EQ(r->finish(), "");
    paths.push_back(r->path());
  }
  tz != nullptr ? ::setenv("TZ", was.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(paths, (std::vector<std::string>{(dir / "2026-12-14T10-12-36.toml").string(),
                                             (dir / "2026-12-14T10-12-36-2.toml").string(),
                                             (dir / "2026-12-14T10-12-36-3.toml").string()}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(load_scenario(paths[i]).variables.at(0x3D), 100.0 + i);
}

const GenericProtocol& shipped() {
  static const GenericProtocol p = load_protocol(std::string(ZAZ_FEEDS_DIR) + "/flightgear/zazader.xml");
  return p;
}

TEST(ServeRecordings, AFlightInAFileNamedByItsStart) {
  const fs::path dir = zaz_test::scratch("recordings", "serve");
  fs::create_directory(dir / "flights");
  {
    live::Serve serve({"--port", "0", "--feed", "udp:127.0.0.1:0", "--recordings", (dir / "flights").string(),
                       ZAZ_MODULE_DIR "/Zazader_Airspeed.so"});
    // No flight yet, no file.
    EXPECT_TRUE(fs::is_empty(dir / "flights"));
    live::Page page(serve.port());
    live::Sender sender(shipped(), serve.feed_port());
    for (int i = 0; i < 10; ++i) {
      sender.properties["/velocities/airspeed-kt"] = 150 + i;
      sender.send();
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(page.state_when([](const live::json& s) {
      const live::json& r = s["feed"]["record"];
      return r.is_object() && r["data_sets"] == 10;
    }));
    EXPECT_EQ(serve.stop(), 0);
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir / "flights")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.toml)")))
      << files[0];
  const Scenario flight = load_scenario(files[0].string());
  EXPECT_EQ(flight.values_at(flight.duration()).at(0x3D), 159.0);
}

TEST(ServeRecordings, RefusedWhereNoFileCanBeMade) {
  const fs::path dir = zaz_test::scratch("recordings", "nowhere");
  const zaz_test::Outcome r = zaz_test::run_command(
      ZAZ_PANEL_HOST, "serve --port 0 --feed udp:127.0.0.1:0 --recordings '" + (dir / "none").string() + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("recordings: " + (dir / "none").string() + " is not a folder"), std::string::npos) << r.err;
  const zaz_test::Outcome without_feed =
      zaz_test::run_command(ZAZ_PANEL_HOST, "serve --port 0 --recordings '" + dir.string() + "'", dir);
  EXPECT_EQ(without_feed.status, 2);
  EXPECT_NE(without_feed.err.find("--recordings goes with the feed"), std::string::npos) << without_feed.err;
}

}  // namespace
}  // namespace panel_host
