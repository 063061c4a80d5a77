// Numbers made integers as x86 makes them, on every processor. The shipped
// modules run on x86, where a conversion out of range (or of not a number)
// gives the smallest int; C++ leaves it undefined and arm64 saturates
// instead (not a number gives 0). Whatever a gauge or panel-host shows or
// draws goes through here, so that it cannot depend on the machine.
#pragma once

#include <cstdint>
#include <limits>

namespace frame {

// Truncation toward zero; not a number or outside the signed 32-bit range
// gives the smallest signed 32-bit integer, as x86's cvttsd2si does.
constexpr int32_t truncate_to_int32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace frame
