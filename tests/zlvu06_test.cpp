// The cooled 1280 x 960 cameras, the settings side: what the colour model's
// gain leaves in the sensor's shadow registers (the chosen analog step, the
// digital gain per channel with white balance), the power a regulating
// camera's status byte stands for, and the state the models start in.
#include <gtest/gtest.h>

#include <cstdint>

#include "ZLVU06BASE.h"
#include "ZLVU07.h"
#include "ZLVU08.h"

namespace {

using S = ZLVU01BASE::Shadow;

TEST(Zlvu06Settings, ColourGainSetsStepAndChannels) {
  struct Case {
    const char* what;
    double gain, red, blue;
    uint32_t column, analog, digital, redGain, blueGain;
  };
  const Case cases[] = {
      {"gain 1: the 1.25 step (tie with 1)", 1, 0, 0, 0, 0xD308, 36, 18, 18},
      {"gain 100: the 10 step at its top", 100, 50, 50, 3, 0xD308, 127, 127, 127},
      {"gain 10: the 1.25 step, nearer than 4 and 2", 10, 50, 50, 0, 0xD308, 125, 125, 125},
      {"gain 30: the 5 step", 30, 50, 50, 2, 0xD308, 81, 81, 81},
      {"red 150 and blue 50 at D 40", 1.4, 150, 50, 0, 0xD308, 40, 80, 40},
      {"red and blue 200: 2.5 times", 100, 200, 200, 3, 0xD308, 127, 317, 317},
      {"a gain beyond the range keeps the largest step", 1000, 50, 50, 3, 0xD308, 127, 127, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZLVU07_C cam;
    cam.camtype = 3010;
    ASSERT_EQ(cam.SetChipWBRed(nullptr, c.red), 0);
    ASSERT_EQ(cam.SetChipWBBlue(nullptr, c.blue), 0);
    ASSERT_EQ(cam.SetChipGain(nullptr, c.gain), 0);
    EXPECT_EQ(cam.GetChipGain(), c.gain);
    EXPECT_EQ(cam.Wanted(S::kColumnGain), (0x5330u & ~0x30u) | c.column << 4) << "other bits kept";
    EXPECT_EQ(cam.Wanted(S::kAnalogGain), c.analog);
    EXPECT_EQ(cam.Wanted(S::kGainGr), c.digital);
    EXPECT_EQ(cam.Wanted(S::kGainGb), c.digital);
    EXPECT_EQ(cam.Wanted(S::kGlobalGain), c.digital);
    EXPECT_EQ(cam.Wanted(S::kGainR), c.redGain);
    EXPECT_EQ(cam.Wanted(S::kGainB), c.blueGain);
  }
}

// While the camera regulates, status byte 3 stands for a power of
// 2 x (127 - byte) + 1, kept within 1..255; otherwise the power is the one
// sent, none (0) before any.
TEST(Zlvu06Settings, PowerReportOfTheStatusByte) {
  struct Case {
    double byte3;
    double report;
  };
  const Case cases[] = {{20, 215}, {200, 1}, {0, 255}, {127, 1}, {126, 3}, {128, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte3);
    ZLVU08_M cam;
    cam.flagtempauto = 1;
    cam.currentPWM = c.byte3;
    EXPECT_EQ(cam.GetChipCoolPWM(), c.report);
  }
  ZLVU08_M fresh;
  fresh.currentPWM = 90;  // a status byte read in manual mode
  EXPECT_EQ(fresh.GetChipCoolPWM(), 0.0) << "nothing sent yet";
  EXPECT_EQ(fresh.GetChipCoolTarpgetTemp(), -100.0);
}

// The models start in single-frame mode at 16 bits (12 from the sensor),
// with the long exposure not wanted but last written set, so that the
// first update in either mode runs the sensor set-up.
TEST(Zlvu06Settings, ModelsStartAlike) {
  struct Case {
    ZLVU06BASE* cam;
    uint32_t pattern;
    uint8_t guide;
  };
  ZLVU07_M m7;
  ZLVU07_C c7;
  ZLVU08_M m8;
  const Case cases[] = {{&m7, 0, 1}, {&c7, 2, 1}, {&m8, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern * 10 + c.guide);
    EXPECT_EQ(c.cam->bayerpattern, c.pattern);
    EXPECT_EQ(c.cam->guideportonoff, c.guide);
    EXPECT_EQ(c.cam->expand8to16, 1);
    EXPECT_EQ(c.cam->streammode, 0);
    EXPECT_EQ(c.cam->cambits, 16u);
    EXPECT_EQ(c.cam->chipoutputbits, 12u);
    EXPECT_EQ(c.cam->intreadlen, 64u);
    EXPECT_EQ(c.cam->Wanted(S::kLongFlag), 0u);
    EXPECT_EQ(c.cam->Written(S::kLongFlag), 1u);
    EXPECT_EQ(c.cam->GetCFWSlotsNum(nullptr), 9u);
    EXPECT_EQ(c.cam->IsCFWPlugged(nullptr), 0);
  }
}

}  // namespace
