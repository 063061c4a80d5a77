// What the bench hands the server: every change of a gauge's picture once
// and only once, and news only when what the pages are told changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench.h"

namespace panel_host {
namespace {

// The pixels of the picture the parts cover.
uint64_t area(const Damage& parts, const HeldPicture& held) {
  std::vector<char> covered(std::size_t{held.width()} * held.height(), 0);
  for (const Rect& r : parts.rects(held.width(), held.height()))
    for (uint32_t y = r.y; y < r.y + r.h; ++y)
      for (uint32_t x = r.x; x < r.x + r.w; ++x) covered[std::size_t{y} * held.width() + x] = 1;
  return static_cast<uint64_t>(std::count(covered.begin(), covered.end(), 1));
}

// Takes the workers' results until one comes (a load or restart is done).
bool take_results(Bench& bench) {
  for (int i = 0; i < 500; ++i) {
    if (bench.take_results()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(Outbox, EachChangeGoesOnceAndNewsOnlyWhenThePagesWouldSeeIt) {
  Bench bench(std::vector<std::string>{ZAZ_MODULE_DIR "/Zazader_BckupAirspeed.so"}, ZAZ_MODULE_DIR);
  const HeldPicture& held = bench.gauges()[0].held;
  ASSERT_FALSE(held.empty());
  struct Step {
    const char* what;
    void (*act)(Bench&);
    bool parts, whole, layout, gauges;
  };
  const Step steps[] = {
      {"loaded, its first cycles run: the whole picture, the layout and the gauges (what they read) are news",
       [](Bench& b) {
         b.cycle();
         b.cycle();
       },
       true, true, true, true},
      {"nothing since", [](Bench&) {}, false, false, false, false},
      {"powered, at 250 knots: the parts that moved",
       [](Bench& b) {
         b.variables().held = {{0x301, 1.0}, {0x3D, 250.0}};
         b.cycle();
         b.cycle();
       },
       true, false, false, false},
      {"the same values again", [](Bench& b) { b.cycle(); }, false, false, false, false},
      {"restarting: the pages hear it is starting", [](Bench& b) { b.restart(0); }, false, false, false, true},
      {"back: running again, and laid out anew", [](Bench& b) { ASSERT_TRUE(take_results(b)); }, false, false, true,
       true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(bench);
    const BenchNews news = bench.take_news();
    EXPECT_EQ(news.layout, s.layout);
    EXPECT_EQ(news.gauges, s.gauges);
    ASSERT_EQ(news.parts.size(), s.parts ? 1u : 0u);
    if (!s.parts) continue;
    EXPECT_EQ(news.parts[0].gauge, 0u);
    const uint64_t whole = uint64_t{held.width()} * held.height();
    if (s.whole) EXPECT_EQ(area(news.parts[0].parts, held), whole);
    else EXPECT_LT(area(news.parts[0].parts, held), whole);
  }
}

}  // namespace
}  // namespace panel_host
