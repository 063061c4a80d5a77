// Displays shared fairly among the computers that show them: what one
// address asks (sockets that never show anything, the largest views, a
// flood of unfinished connections, a bench page dimming in a loop) never
// keeps another computer's display dark, and what they hear names no
// folder of the server's. 127.0.0.N other than 1 stand for other machines.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "live_support.h"
#include "serve_clients.h"

namespace panel_host {
namespace {

namespace fs = std::filesystem;
using namespace serve_clients;

fs::path fair_scratch(const std::string& name) {
  const char* part = std::getenv("ZAZ_TEST_PART");
  const fs::path dir = fs::path(ZAZ_SCRATCH_DIR) / (part != nullptr ? part : "") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The answer to a view: "shown", or the error's message.
std::string ask_view(Client& c, int window, int width, int height, int rotate = 0, Clock::duration wait = 5s) {
  c.send({{"type", "view"}, {"window", window}, {"width", width}, {"height", height}, {"rotate", rotate}});
  const auto until = Clock::now() + wait;
  while (Clock::now() < until) {
    const auto m = c.next_of({"display", "error"}, until - Clock::now());
    if (!m) break;
    if ((*m)["type"] == "error") return (*m)["message"].get<std::string>();
    if (m->contains("width")) return "shown";
  }
  return "nothing";
}

class FairDisplays : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fair_scratch(testing::UnitTest::GetInstance()->current_test_info()->name());
    serve_ = std::make_unique<live::Serve>(std::vector<std::string>{"--port", "0"}, (dir_ / "serve.err").string());
  }
  unsigned short port() const { return serve_->port(); }

  fs::path dir_;
  std::unique_ptr<live::Serve> serve_;
};

TEST_F(FairDisplays, SocketsThatNeverShowAViewLeaveRoomForAnotherComputer) {
  // Each says one view that does not hold, then nothing.
  std::vector<std::unique_ptr<Client>> idle;
  int refused = 0;
  for (int i = 0; i < 64; ++i) {
    try {
      auto c = std::make_unique<Client>(port(), "/ws/display", "127.0.0.7");
      c->send({{"type", "view"}, {"window", -1}, {"width", 10}, {"height", 10}});
      idle.push_back(std::move(c));
    } catch (const std::exception&) {
      ++refused;
    }
  }
  EXPECT_EQ(idle.size(), 16u) << "one address's share";
  EXPECT_EQ(refused, 48);
  const auto t0 = Clock::now();
  Client real(port(), "/ws/display", "127.0.0.8");
  EXPECT_EQ(ask_view(real, 0, 640, 480), "shown");
  EXPECT_LT(Clock::now() - t0, 2s);
  // An invalid view is no view: they are closed once their wait is over.
  std::this_thread::sleep_for(6s);
  int closed = 0;
  for (auto& c : idle) {
    try {
      c->next("nothing", 100ms);
    } catch (const std::exception&) {
      ++closed;
    }
  }
  EXPECT_EQ(closed, 16);
}

TEST_F(FairDisplays, TwoAddressesAskingTheLargestViewsLeaveRoomForAThird) {
  std::vector<std::unique_ptr<Client>> big;
  for (const char* from : {"127.0.0.9", "127.0.0.10"})
    for (int i = 0; i < 4; ++i) {
      big.push_back(std::make_unique<Client>(port(), "/ws/display", from));
      // Turned views of the largest canvas, each of another size: 24 Mi
      // pixels apiece, so the second of an address passes its share.
      const std::string said = ask_view(*big.back(), 0, 4096 - i, 4096, 90);
      if (i == 0) EXPECT_EQ(said, "shown") << from;
      else EXPECT_EQ(said, "the displays of one address may hold at most 40 Mi pixels of views: close one") << from;
    }
  Client small(port(), "/ws/display", "127.0.0.11");
  EXPECT_EQ(ask_view(small, 0, 640, 480), "shown");
  // A size shown already costs nothing, whoever holds it.
  Client same(port(), "/ws/display", "127.0.0.9");
  EXPECT_EQ(ask_view(same, 0, 4096, 4096, 90), "shown");
}

TEST_F(FairDisplays, AFloodOfUnfinishedConnectionsFromOneAddressClosesNoOneElse) {
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    std::vector<std::unique_ptr<Connection>> held;
    const auto end = Clock::now() + 20s;
    while (flooding && Clock::now() < end) {
      for (int i = 0; i < 50 && flooding; ++i) {
        try {
          held.push_back(std::make_unique<Connection>(port(), 0, "127.0.0.1", "127.0.0.12"));
        } catch (const std::exception&) {
        }
      }
      // Descriptors are let go as the server closes them.
      if (held.size() > 600) held.erase(held.begin(), held.begin() + 300);
      std::this_thread::sleep_for(50ms);
    }
  });
  std::this_thread::sleep_for(500ms);
  int answered = 0;
  for (int i = 0; i < 10; ++i) {
    Connection slow(port(), 0, "127.0.0.1", "127.0.0.13");
    std::this_thread::sleep_for(500ms);
    slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nConnection: close\r\n\r\n");
    answered += status_of(slow.receive(true)) == 200;
  }
  flooding = false;
  flood.join();
  EXPECT_EQ(answered, 10);
}

TEST_F(FairDisplays, DimmingInALoopLeavesPagesAtTheStatesRate) {
  Client driver(port());
  Client watcher(port());
  Client display(port(), "/ws/display", "127.0.0.14");
  ASSERT_EQ(ask_view(display, 0, 320, 200), "shown");
  ASSERT_TRUE(watcher.next("state"));
  std::atomic<bool> dimming{true};
  std::thread loop([&] {
    for (int i = 0; dimming; ++i) {
      driver.send({{"type", "dim_displays"}, {"brightness", i % 2 != 0 ? 0.5 : 0.6}});
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto t0 = Clock::now();
  int states = 0, dims = 0;
  while (Clock::now() - t0 < 3s) {
    if (watcher.next("state", 50ms)) ++states;
  }
  while (const auto m = display.next_of({"display"}, 10ms))
    if (m->contains("brightness") && !m->contains("width")) ++dims;
  dimming = false;
  loop.join();
  // 10 a second, whether the bench runs (a cycle's state) or not.
  EXPECT_LE(states, 32);
  EXPECT_GE(states, 10) << "and the changes are told";
  EXPECT_LE(dims, 32);
}

TEST(FairDisplaysPanel, PlaceholdersNameFilesAsThePanelDoesNotTheServersFolders) {
  const fs::path dir = fair_scratch("placeholder-names");
  std::ofstream(dir / "panel.cfg") << "[Window00]\nsize_mm=400,300\ngauge00=Missing_Gauge!Missing, 0, 0, 100, 100\n"
                                      "gauge01=Zazader_Airspeed!Zazader_Airspeed, 150, 0\n";
  live::Serve serve({dir.string(), "--gauges", ZAZ_MODULE_DIR, "--port", "0"}, (dir / "serve.err").string());
  Client page(serve.port());
  const auto hello = page.next("hello");
  ASSERT_TRUE(hello);
  const std::string said = hello->dump();
  for (const std::string& folder : {fs::absolute(dir).string(), fs::path(ZAZ_MODULE_DIR).string()})
    EXPECT_EQ(said.find(folder), std::string::npos) << folder << " in " << said;
  const std::string reason = (*hello)["windows"][0]["gauges"][0]["reason"];
  EXPECT_EQ(reason, "no module file Missing_Gauge.gau (or .so) beside the panel or in the gauge folders");
}

}  // namespace
}  // namespace panel_host
