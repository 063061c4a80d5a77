// The callback shapes, seen through the test gauge's elements.
#include <cmath>
#include <limits>

#include "frame_fixture.h"

namespace {

// A NaN input; the cases below show where it passes a limit unchanged, where it prints dashes and
// where it hides an element.
constexpr double shapes_nan = std::numeric_limits<double>::quiet_NaN();
// Whole image_flags words of a callback-driven element: hidden is shown plus the 0x40000000 bit,
// so comparing the entire word also catches any other bit a callback changes.
constexpr uint32_t shown = 0x87, hidden = 0x40000087;

// Only powers 0 and 0.7 hide the three powered elements; 1, 2, -1 and NaN all leave them shown.
// The background keeps 0x83 whatever the power.
TEST_F(FrameTest, PowerRuleSetsHiddenAndBrightBits) {
  driver->create();
  struct Case {
    double power;
    uint32_t flags;
  } cases[] = {{0.0, hidden}, {0.7, hidden}, {1.0, shown}, {2.0, shown}, {-1.0, shown}, {shapes_nan, shown}};
  driver->cycle();  // the first draw's forced power-off is behind us
  for (const Case& c : cases) {
    cycle_with(c.power, 120.0);
    for (unsigned i : {test_gauge::needle, test_gauge::readout, test_gauge::caption})
      EXPECT_EQ(element(i)->image_flags, c.flags) << "power " << c.power << " element " << i;
    EXPECT_EQ(element(test_gauge::background)->image_flags, 0x83u);
  }
}

TEST_F(FrameTest, OverlayIconTouchesOnlyTheBrightBit) {
  driver->create();
  driver->cycle();
  // Hiding the overlay by hand before the loop shows its callback never clears or sets the hidden
  // bit: the flags stay hidden while only its value follows power_on.
  element(test_gauge::overlay)->image_flags |= host::image_hidden;
  for (double power : {1.0, 0.0, 2.0}) {
    cycle_with(power);
    EXPECT_EQ(state(test_gauge::overlay).value, frame::power_on == 1 ? 0.0 : 1.0) << power;
    EXPECT_EQ(element(test_gauge::overlay)->image_flags, hidden) << power;
  }
}

// The needle's value comes back limited to 0..700, and -0.0 comes back as +0.0. The readout is
// limited separately at 999 and prints three digits, so 750 moves the needle only to 700 yet reads
// 750, and 999.6 reads 999 rather than rounding up.
TEST_F(FrameTest, ValuePointerLimitsInDoublePrecision) {
  driver->create();
  driver->cycle();
  struct Case {
    double speed, returned;
    std::string text;
  } cases[] = {
      {-20, 0, "000"},          {60, 60, "060"},        {250.5, 250.5, "251"}, {750, 700, "750"},
      {1234, 700, "999"},       {999.4, 700, "999"},    {999.6, 700, "999"},   {0.1, 0.1, "000"},
      {-0.0, 0.0, "000"},       {1e40, 700, "999"},     {-1e40, 0, "000"},
  };
  for (const Case& c : cases) {
    cycle_with(1.0, c.speed);
    EXPECT_EQ(state(test_gauge::needle).value, c.returned) << c.speed;
    EXPECT_FALSE(std::signbit(state(test_gauge::needle).value)) << c.speed;
    EXPECT_EQ(text(test_gauge::readout), c.text) << c.speed;
  }
  cycle_with(1.0, shapes_nan);  // passes both limits
  // NaN reaches the needle unchanged, while the readout prints dashes instead of a number.
  EXPECT_TRUE(std::isnan(state(test_gauge::needle).value));
  EXPECT_EQ(text(test_gauge::readout), "---");
}

TEST_F(FrameTest, ReadoutRoundsToSinglePrecisionBeforeItsLimit) {
  driver->create();
  driver->cycle();
  cycle_with(1.0, 999.00001);  // the nearest float is 999.0: not above the limit
  EXPECT_EQ(text(test_gauge::readout), "999");
  cycle_with(1.0, 250.49999999);  // single precision makes it 250.5, printed away from zero
  EXPECT_EQ(text(test_gauge::readout), "251");
}

// The caption prints its label, three spaces and its own value with no decimals, so a value of 0
// gives "M   0".
TEST_F(FrameTest, LabelPrintsCaptionSpacesAndOwnValue) {
  driver->create();
  cycle_with(0.0);
  EXPECT_EQ(text(test_gauge::caption), "M   0");
  EXPECT_EQ(element(test_gauge::caption)->image_flags, hidden);  // text is written while hidden
}

// The positive half shows for zero and above, including -0.0, and the negative half below zero.
// The negative text is written every cycle, even while hidden, so 0.0 still gives "000.0". The
// positive text adds a plus even to a negative number, as "+-0.0" shows. 0.0436332 rad reads 2.5.
TEST_F(FrameTest, SignedTwinShowsOneOfTwo) {
  driver->create();
  driver->cycle();
  struct Case {
    double radians;
    bool positive_shown, negative_shown;
    std::string positive, negative;
  } cases[] = {
      {0.0, true, false, "+00.0", "000.0"},
      {-0.0, true, false, "+00.0", "-00.0"},
      {-0.0001, false, true, "+-0.0", "-00.0"},
      {2.0, true, false, "+100.0", "100.0"},
      {-2.0, false, true, "+-100.0", "-100.0"},
      {0.0436332, true, false, "+02.5", "002.5"},
  };
  for (const Case& c : cases) {
    cycle_with(1.0, 0.0, c.radians);
    EXPECT_EQ(!(element(test_gauge::trim_positive)->image_flags & host::image_hidden), c.positive_shown) << c.radians;
    EXPECT_EQ(!(element(test_gauge::trim_negative)->image_flags & host::image_hidden), c.negative_shown) << c.radians;
    if (c.positive_shown) {
      EXPECT_EQ(text(test_gauge::trim_positive), c.positive) << c.radians;
    }
    EXPECT_EQ(text(test_gauge::trim_negative), c.negative) << c.radians;
  }
  // NaN is neither at-or-above nor below zero, so both halves hide.
  cycle_with(1.0, 0.0, shapes_nan);
  EXPECT_TRUE(element(test_gauge::trim_positive)->image_flags & host::image_hidden);
  EXPECT_TRUE(element(test_gauge::trim_negative)->image_flags & host::image_hidden);
}

// The gated pointer shows only when power is on and the speed passes a threshold lying between 50
// and 150. A NaN speed fails that test. Its x value stays 0 in every case.
TEST_F(FrameTest, AddedConditionJoinsThePowerTest) {
  driver->create();
  driver->cycle();
  struct Case {
    double power, speed;
    bool shown;
  } cases[] = {{1.0, 150, true}, {1.0, 50, false}, {0.0, 150, false}, {1.0, shapes_nan, false}};
  for (const Case& c : cases) {
    cycle_with(c.power, c.speed);
    EXPECT_EQ(!(element(test_gauge::gated_pointer)->image_flags & host::image_hidden), c.shown) << c.speed;
    EXPECT_EQ(state(test_gauge::gated_pointer).value_x, 0.0);
  }
}

// limit tests the upper bound first and returns high_value, not high, so 100 gives 99.99 as
// rounded to single precision. The lower bound is tested second and wins when the bounds cross: 7
// with 10..5 gives 10. NaN passes unchanged, and -0.0 comes back as +0.0.
TEST(Limits, UpperFirstThenLowerAndNanPasses) {
  const frame::Limits l{.low = 0, .high = 99.99, .high_value = 99.98999786376953};
  EXPECT_EQ(frame::limit(100.0, l), 99.98999786376953);
  EXPECT_EQ(frame::limit(-5.0, l), 0.0);
  EXPECT_FALSE(std::signbit(frame::limit(-0.0, l)));
  EXPECT_TRUE(std::isnan(frame::limit(shapes_nan, l)));
  const frame::Limits crossed{.low = 10, .high = 5};  // the lower bound wins, as the order says
  EXPECT_EQ(frame::limit(7.0, crossed), 10.0);
  // to_single rounds to float: 1e39 lies beyond float's range and becomes infinity.
  EXPECT_EQ(frame::to_single(1e39), std::numeric_limits<double>::infinity());
  EXPECT_EQ(frame::to_single(0.1), static_cast<double>(0.1f));
}

}  // namespace
