// The gain search of the 1280 x 960 sensor: the step and digital word a gain
// becomes, where the analog steps tie, the ends of the range, and the white
// balance scaling of the channel gains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ZLVUGAIN.h"

namespace {

using zlvugain::Choice;
using zlvugain::kAnalogSteps;
using zlvugain::kSteps;
using zlvugain::Search;

TEST(ZlvuGain, ChosenStepAndCodes) {
  struct Case {
    const char* what;
    double gain;
    int index;
    uint16_t column, analog, digital;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"gain 1: 1.25 and 1 tie at 1.40625, the earlier step stays", 1, 6, 0, 0xD308, 36},
      {"gain 100: only the factor 10 reaches 39.8", 100, 0, 3, 0xD308, 127},
      {"gain 10: 4 and 2 tie at 4.875, 1.25 is nearer", 10, 6, 0, 0xD308, 125},
      {"gain 50: the factor 10 beats 8", 50, 0, 3, 0xD308, 65},
      {"gain 7: the factor 1 is strictly nearer (c 3, f 23)", 7, 7, 0, 0xD208, 119},
      {"gain 100.5 is still within the factor 10's reach", 100.5, 0, 3, 0xD308, 127},
      {"gain 101 wants more than any step gives: the largest", 101, 0, 3, 0xD308, 127},
      {"gain 10000", 10000, 0, 3, 0xD308, 127},
      {"an infinite gain", kInf, 0, 3, 0xD308, 127},
      {"gain -10 wants less than 1.0: the smallest", -10, 7, 0, 0xD208, 32},
      {"no gain at all (NaN): the smallest", kNaN, 7, 0, 0xD208, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Choice got = Search(c.gain);
    EXPECT_EQ(got.index, c.index);
    EXPECT_EQ(got.columnCode, c.column);
    EXPECT_EQ(got.analogCode, c.analog);
    EXPECT_EQ(got.digital, c.digital);
    EXPECT_EQ(got.digital, got.coarse * 32 + got.fine);
  }
  EXPECT_EQ(Search(1).coarse, 1u);
  EXPECT_EQ(Search(1).fine, 4u);
  EXPECT_DOUBLE_EQ(Search(1).wanted, 1.422452);
  EXPECT_DOUBLE_EQ(Search(1).achieved, 1.40625);
  EXPECT_DOUBLE_EQ(Search(100).achieved, 39.6875);
  EXPECT_NEAR(Search(10).achieved, 4.8828125, 1e-12);
}

TEST(ZlvuGain, TableOfSteps) {
  const double factors[kSteps] = {10, 8, 5, 4, 2.5, 2, 1.25, 1};
  for (int k = 0; k < kSteps; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(kAnalogSteps[k].factor, factors[k]);
    EXPECT_EQ(kAnalogSteps[k].columnCode, 3 - k / 2);
    EXPECT_EQ(kAnalogSteps[k].analogCode, k % 2 == 0 ? 0xD308 : 0xD208);
  }
}

// Over the whole gain range: the chosen combination is the nearest the
// digital word can get on any step (the largest word not above the wanted
// factor), a step before it never does as well, and a step after it never
// does better; so the last step (factor 1) wins only when strictly nearer.
TEST(ZlvuGain, SweepIsNearestWithTiesToTheEarlierStep) {
  int chosen[kSteps] = {};
  for (int i = 0; i <= 99 * 16; ++i) {
    const double gain = 1.0 + i / 16.0;
    SCOPED_TRACE(gain);
    const Choice got = Search(gain);
    ASSERT_GE(got.index, 0);
    ASSERT_LT(got.index, kSteps);
    ++chosen[got.index];
    ASSERT_GE(got.coarse, 1u);
    ASSERT_LE(got.coarse, 3u);
    ASSERT_LE(got.fine, 31u);
    const double error = std::fabs(got.achieved - got.wanted);
    for (int k = 0; k < kSteps; ++k) {
      // The best word of step k, found by trying every word it can send.
      double best = -1.0;
      for (uint32_t word = 32; word <= 3 * 32 + 31; ++word) {
        const double value = word / 32.0 * kAnalogSteps[k].factor;
        if (value <= got.wanted + 1e-12) best = value;
      }
      if (best < 0 || got.wanted / kAnalogSteps[k].factor >= 4.0) continue;  // not a valid step here
      const double e = std::fabs(best - got.wanted);
      if (k == got.index) {
        EXPECT_NEAR(e, error, 1e-9);
      } else if (k < got.index) {
        EXPECT_GT(e, error) << "an earlier step " << k << " was as near";
      } else {
        EXPECT_GE(e, error) << "a later step " << k << " was nearer";
      }
    }
  }
  // The sweep reaches every step, the last one too (where it is strictly nearer).
  for (int k = 0; k < kSteps; ++k) EXPECT_GT(chosen[k], 0) << k;
}

TEST(ZlvuGain, WhiteBalanceScalesTheDigitalWord) {
  struct Case {
    double balance;
    uint16_t digital, want;
  };
  const Case cases[] = {
      {150, 40, 80}, {50, 40, 40}, {200, 127, 317}, {0, 36, 18}, {-60, 36, 0}, {1e9, 127, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balance);
    EXPECT_EQ(zlvugain::Balanced(c.balance, c.digital), c.want);
  }
}

}  // namespace
