// A copy of a gauge's elements, as the displays' thread draws from while
// the gauge runs on: it draws what the gauge showed when it was taken,
// whatever the gauge does after, and taken again it shows the gauge anew
// without a new renderer.
#include <gtest/gtest.h>

#include "element_copy.h"
#include "render_support.h"

namespace panel_host {
namespace {

using render_test::Drawn;
using render_test::Picture;

// Pixels that differ between two pictures of one size.
int differing(const Picture& a, const Picture& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const render_test::Rgb p = a.at(x, y), q = b.at(x, y);
      n += p.r != q.r || p.g != q.g || p.b != q.b;
    }
  return n;
}

TEST(ElementCopy, DrawsWhatTheGaugeShowedWhenTaken) {
  struct Case {
    const char* gauge;
    render_test::Settings then, now;  // what the gauge reads at each take
  };
  const std::vector<Case> cases = {
      // needles, bars and readouts (strings)
      {render_test::eicas, {{0x301, 1}, {0x272, 40}, {0x277, 900}, {0x340, 120}},
       {{0x272, 95}, {0x277, 2100}, {0x340, 350}}},
      // a moving image and a readout
      {render_test::tape, {{0x301, 1}, {0x3D, 120}}, {{0x3D, 310}}},
      // a needle over a dial, and a string
      {render_test::standby, {{0x301, 1}, {0x3D, 150}}, {{0x3D, 420}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gauge);
    Drawn live(c.gauge, c.then);
    live.cycle();
    FontBook fonts;
    ElementCopy copy;
    EXPECT_FALSE(copy.take(live.elements())) << "a first take makes new storage";
    GaugeRenderer copied(copy.elements(), live.resources(), fonts);
    const Picture then = live.picture(1.5);
    EXPECT_EQ(differing(Picture(copied.render(1.5)), then), 0);

    for (const auto& [token, value] : c.now) live.set(token, value);
    live.cycle();
    const Picture now = live.picture(1.5);
    ASSERT_GT(differing(now, then), 0) << "the gauge did not move";
    EXPECT_EQ(differing(Picture(copied.render(1.5)), then), 0) << "the copy followed the gauge";

    EXPECT_TRUE(copy.take(live.elements())) << "the same chain keeps its storage";
    EXPECT_EQ(differing(Picture(copied.render(1.5)), now), 0);
  }
}

}  // namespace
}  // namespace panel_host
