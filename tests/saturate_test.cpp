// Conversions of host doubles to register fields: they saturate at the field's
// range and NaN gives 0, so an out-of-range value never wraps into a small one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ZLVSAT.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double in;
  uint16_t u16;
  uint32_t u32;
  int32_t i32;
  int64_t i64;
};

TEST(Saturate, ClampsTruncatesAndMapsNaNToZero) {
  const Case cases[] = {
      {kNaN, 0, 0, 0, 0},
      {0.0, 0, 0, 0, 0},
      {-0.7, 0, 0, 0, 0},
      {-1.5, 0, 0, -1, -1},
      {65534.9, 65534, 65534, 65534, 65534},
      {65536.0, 65535, 65536, 65536, 65536},
      {4294967296.0, 65535, 4294967295u, INT32_MAX, 4294967296LL},
      {-3e9, 0, 0, INT32_MIN, -3000000000LL},
      {1e30, 65535, 4294967295u, INT32_MAX, INT64_MAX},
      {-1e30, 0, 0, INT32_MIN, INT64_MIN},
      {kInf, 65535, 4294967295u, INT32_MAX, INT64_MAX},
      {-kInf, 0, 0, INT32_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ZlvSaturate<uint16_t>(c.in), c.u16);
    EXPECT_EQ(ZlvSaturate<uint32_t>(c.in), c.u32);
    EXPECT_EQ(ZlvSaturate<int32_t>(c.in), c.i32);
    EXPECT_EQ(ZlvSaturate<int64_t>(c.in), c.i64);
  }
}

}  // namespace
