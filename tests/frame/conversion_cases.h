// Doubles made 32-bit integers as x86's cvttsd2si makes them: one table the
// native, 32-bit, arm64 and Windows (Wine) test programs all hold
// frame::truncate_to_int32 to. Where the processor is x86 the instruction
// itself is held to the table too, so the table says what x86 does rather
// than what the helper does.
#pragma once

#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zaz/convert.h"

namespace conversion_cases {

struct Case {
  const char* name;
  double value;
  int32_t x86;
};

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr int32_t int_min = std::numeric_limits<int32_t>::min();
inline constexpr int32_t int_max = std::numeric_limits<int32_t>::max();

inline constexpr Case cases[] = {
    {"nan", nan, int_min},
    {"negative nan", -nan, int_min},
    {"inf", inf, int_min},
    {"-inf", -inf, int_min},
    {"zero", 0.0, 0},
    {"negative zero", -0.0, 0},
    {"smallest subnormal", std::numeric_limits<double>::denorm_min(), 0},
    {"negative smallest subnormal", -std::numeric_limits<double>::denorm_min(), 0},
    {"half", 0.5, 0},
    {"-half", -0.5, 0},
    {"1.5", 1.5, 1},
    {"-1.5", -1.5, -1},
    {"2.5", 2.5, 2},
    {"-2.5", -2.5, -2},
    {"-123456789.75", -123456789.75, -123456789},
    {"-1e9", -1e9, -1000000000},
    {"int max", 2147483647.0, int_max},
    {"just under 2^31", 2147483647.9999998, int_max},
    {"2^31", 2147483648.0, int_min},
    {"2^31 and a half", 2147483648.5, int_min},
    {"int min", -2147483648.0, int_min},
    {"just above -2^31 - 1", -2147483648.9999995, int_min},
    {"-2^31 - 1", -2147483649.0, int_min},
    // A 64-bit conversion cut to 32 bits would give 1 and -1.
    {"2^32 + 1", 4294967297.0, int_min},
    {"-2^32 - 1", -4294967297.0, int_min},
    {"1e300", 1e300, int_min},
    {"-1e300", -1e300, int_min},
    {"largest double", std::numeric_limits<double>::max(), int_min},
    {"most negative double", std::numeric_limits<double>::lowest(), int_min},
};

// What the processor's own conversion gives, where it is x86.
#if defined(__SSE2__)
inline constexpr bool have_x86_instruction = true;
inline int32_t x86_instruction(double v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }
#else
inline constexpr bool have_x86_instruction = false;
inline int32_t x86_instruction(double) { return 0; }
#endif

}  // namespace conversion_cases
