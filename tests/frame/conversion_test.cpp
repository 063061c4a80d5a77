// Doubles made 32-bit integers: the same integers on every processor as
// on x86, out of range and not a number included.
#include <gtest/gtest.h>

#include "conversion_cases.h"

namespace {

TEST(Conversion, TruncatesToInt32AsX86Does) {
  for (const conversion_cases::Case& c : conversion_cases::cases) {
    const volatile double v = c.value;  // converted at run time, not folded
    EXPECT_EQ(frame::truncate_to_int32(v), c.x86) << c.name;
    if constexpr (conversion_cases::have_x86_instruction) {
      EXPECT_EQ(conversion_cases::x86_instruction(v), c.x86) << c.name;
    }
  }
}

}  // namespace
