// The 1280 x 960 sensor base and its models, the settings side: what each
// setter leaves in the sensor's shadow registers (no setter transfers
// anything), the exposure split between rows and the camera's remainder,
// the gain ladder, the five live windows with their PLL modes, binning, the
// focus strip, and the colour camera's channel gains.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZLVU01.h"
#include "ZLVU01BASE.h"
#include "ZLVU09.h"

namespace {

using S = ZLVU01BASE::Shadow;

// A mono camera at traffic 30, speed 0, 8 bits, the whole sensor at PLL
// mode 0, in `stream` mode (1 live, 0 single frames).
struct Mono : ZLVU01_M {
  explicit Mono(uint8_t stream = 1) {
    camtype = 3002;  // as the factory's row gives it: binning by the control table
    streammode = stream;
    EXPECT_EQ(SetChipResolution(nullptr, 0, 0, 1280, 960), 0);
    SetChipUSBTraffic(nullptr, 30);
  }
};

TEST(Zlvu01Settings, ExposureGainTrafficAndSpeedCases) {
  struct Case {
    const char* what;
    void (*set)(ZLVU01BASE&);
    std::vector<std::pair<S, uint32_t>> want;
  };
  const Case cases[] = {
      {"the longest exposure of the rows: 262.5 us a row", [](ZLVU01BASE& c) { c.SetChipExposeTime(nullptr, 17062500); },
       {{S::kRowLength, 3150}, {S::kExposureRows, 65000}, {S::kLongRemainder, 0}, {S::kLongFlag, 0}}},
      {"100 us is one row, never none", [](ZLVU01BASE& c) { c.SetChipExposeTime(nullptr, 100); },
       {{S::kExposureRows, 1}, {S::kLongFlag, 0}}},
      {"20 s: 65000 rows and the rest for the camera",
       [](ZLVU01BASE& c) { c.SetChipExposeTime(nullptr, 20000000); },
       {{S::kExposureRows, 65000}, {S::kLongRemainder, 2937500}, {S::kLongFlag, 1}}},
      {"gain 8.5: two steps of 10%", [](ZLVU01BASE& c) { c.SetChipGain(nullptr, 8.5); },
       {{S::kGlobalGain, 38}, {S::kAnalogGain, 0xD308}, {S::kColumnGain, 0x5330}}},
      {"gain 30 stops at 255", [](ZLVU01BASE& c) { c.SetChipGain(nullptr, 30); }, {{S::kGlobalGain, 255}}},
      {"gain 2.5 is no step", [](ZLVU01BASE& c) {
         c.SetChipGain(nullptr, 4);
         c.SetChipGain(nullptr, 2.5);
       },
       {{S::kGlobalGain, 2}, {S::kAnalogGain, 0xD308}, {S::kColumnGain, 0x5310}}},
      {"gain 1", [](ZLVU01BASE& c) { c.SetChipGain(nullptr, 1); },
       {{S::kGlobalGain, 32}, {S::kAnalogGain, 0xD208}, {S::kColumnGain, 0x5300}}},
      {"gain 6", [](ZLVU01BASE& c) { c.SetChipGain(nullptr, 6); },
       {{S::kAnalogGain, 0xD308}, {S::kColumnGain, 0x5320}}},
      {"gain 7", [](ZLVU01BASE& c) { c.SetChipGain(nullptr, 7); },
       {{S::kAnalogGain, 0xD208}, {S::kColumnGain, 0x5330}, {S::kGlobalGain, 32}}},
      {"traffic 0 in a 640-wide window", [](ZLVU01BASE& c) {
         c.SetChipResolution(nullptr, 0, 0, 640, 480);
         c.SetChipUSBTraffic(nullptr, 0);
       },
       {{S::kRowLength, 1388}}},
      {"the offset register is 50 above", [](ZLVU01BASE& c) { c.SetChipOffset(nullptr, 10); }, {{S::kOffset, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mono cam;
    c.set(cam);
    for (const auto& w : c.want) EXPECT_EQ(cam.Wanted(w.first), w.second) << ZLVU01BASE::RegisterOf(w.first);
  }
}

TEST(Zlvu01Settings, OffsetKeptAsAskedAndStartValues) {
  Mono cam;
  // Re-applying the offset the camera holds does not raise it.
  cam.SetChipOffset(nullptr, 10);
  cam.SetChipOffset(nullptr, cam.camoffset);
  EXPECT_EQ(cam.camoffset, 10.0);
  EXPECT_EQ(cam.Wanted(S::kOffset), 60u);
  // A model that never sets the offset keeps the set-up's black level.
  ZLVU09 u09;
  EXPECT_EQ(u09.Wanted(S::kOffset), 0x00C8u);
  EXPECT_EQ(u09.Wanted(S::kAnalogGain), 0xD208u);
  EXPECT_EQ(u09.Written(S::kOffset), ZLVU01BASE::kNever);
}

TEST(Zlvu01Settings, SpeedByModeAndDepth) {
  struct Case {
    uint8_t stream;
    uint32_t bits;
    uint32_t speed;
  };
  for (const Case& c : {Case{0, 8, 0}, Case{1, 16, 1}, Case{1, 8, 2}}) {
    SCOPED_TRACE(c.bits * 10 + c.stream);
    Mono cam(c.stream);
    cam.cambits = c.bits;
    cam.SetChipSpeed(nullptr, 2);
    EXPECT_EQ(cam.zelvicspeed, c.speed);
  }
}

// One case per live window at its limit (the largest request in the corner
// farthest from the origin), one just past it, and the whole sensor in
// single-frame mode whatever the size.
TEST(Zlvu01Windows, EachWindowAtItsLimitWithItsPll) {
  struct Case {
    uint8_t stream;
    uint32_t x, y, w, h;
    uint32_t sx, sy, ox, oy, pll30, frameLength;
  };
  const Case cases[] = {
      {1, 960, 720, 320, 240, 320, 240, 960, 720, 65, 266},  {1, 0, 0, 321, 240, 640, 480, 0, 0, 65, 506},
      {1, 640, 480, 640, 480, 640, 480, 640, 480, 65, 506}, {1, 0, 0, 640, 481, 800, 600, 0, 0, 57, 626},
      {1, 480, 360, 800, 600, 800, 600, 480, 360, 57, 626}, {1, 0, 0, 801, 600, 1024, 768, 0, 0, 42, 795},
      {1, 256, 192, 1024, 768, 1024, 768, 256, 192, 42, 795}, {1, 0, 0, 1024, 769, 1280, 960, 0, 0, 42, 990},
      {1, 0, 0, 1280, 960, 1280, 960, 0, 0, 42, 990},       {0, 10, 20, 100, 50, 1280, 960, 0, 0, 42, 990},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " mode " << int(c.stream));
    Mono cam(c.stream);
    ASSERT_EQ(cam.SetChipResolution(nullptr, c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(cam.chipoutputsizex, c.sx);
    EXPECT_EQ(cam.chipoutputsizey, c.sy);
    EXPECT_EQ(cam.chipoutputx, c.ox);
    EXPECT_EQ(cam.chipoutputy, c.oy);
    EXPECT_EQ(cam.roixstart, c.x - c.ox);
    EXPECT_EQ(cam.roiystart, c.y - c.oy);
    EXPECT_EQ(cam.Wanted(S::kRowStart), c.oy + 4);
    EXPECT_EQ(cam.Wanted(S::kColumnStart), c.ox + 4);
    EXPECT_EQ(cam.Wanted(S::kRowEnd), c.oy + c.sy + 3);
    EXPECT_EQ(cam.Wanted(S::kColumnEnd), c.ox + c.sx + 3);
    EXPECT_EQ(cam.Wanted(S::kFrameLength), c.frameLength);
    EXPECT_EQ(cam.Wanted(S::kControl), 4316u);
    EXPECT_EQ(cam.Wanted(S::kPll30), c.pll30);
    EXPECT_DOUBLE_EQ(cam.pllratio, c.pll30 / 42.0);
  }
}

TEST(Zlvu01Windows, RequestsCutInSoftwareBinningAndTheFocusStrip) {
  Mono live;
  ASSERT_EQ(live.SetChipResolution(nullptr, 0, 0, 300, 200), 0);
  EXPECT_EQ(live.Wanted(S::kRowEnd), 243u);
  EXPECT_EQ(live.Wanted(S::kColumnEnd), 323u);
  EXPECT_EQ(live.Wanted(S::kFrameLength), 266u);
  ASSERT_EQ(live.SetChipResolution(nullptr, 1000, 800, 200, 100), 0);
  EXPECT_EQ(live.chipoutputx, 960u);
  EXPECT_EQ(live.roixstart, 40u);
  EXPECT_EQ(live.chipoutputy, 720u);
  EXPECT_EQ(live.roiystart, 80u);
  ASSERT_EQ(live.SetChipResolution(nullptr, 0, 0, 700, 700), 0);
  EXPECT_EQ(live.chipoutputsizex, 1024u);
  EXPECT_EQ(live.Wanted(S::kPll30), 42u);
  // Outside the sensor, binned or not, and empty: refused, nothing changed.
  ASSERT_EQ(live.SetChipBinMode(nullptr, 2, 2), 0);
  EXPECT_EQ(live.SetChipResolution(nullptr, 0, 0, 641, 480), -1);
  EXPECT_EQ(live.SetChipResolution(nullptr, 0, 0, 0, 10), -1);
  EXPECT_EQ(live.chipoutputsizex, 1024u);
  ASSERT_EQ(live.SetChipResolution(nullptr, 0, 0, 160, 120), 0);
  EXPECT_EQ(live.roixsize, 320u) << "the unbinned window";
  EXPECT_EQ(live.chipoutputsizex, 320u);
  // An unknown binning with 1x1 available is 1x1, no refusal.
  EXPECT_EQ(live.SetChipBinMode(nullptr, 3, 3), 0);
  EXPECT_EQ(live.camxbin, 1u);

  Mono single(0);
  live.focusmode = 0;
  EXPECT_EQ(live.SetFocusSetting(nullptr, 0, 20), 0);
  EXPECT_EQ(live.focusmode, 0) << "live mode has no focus strip";
  struct Strip {
    uint32_t centre, start;
  };
  for (const Strip& s : {Strip{20, 0}, Strip{50, 0}, Strip{300, 500}, Strip{430, 760}, Strip{470, 760}}) {
    SCOPED_TRACE(s.centre);
    EXPECT_EQ(single.SetFocusSetting(nullptr, 0, s.centre), 0);
    EXPECT_EQ(single.roiystart, s.start);
    EXPECT_EQ(single.roiysize, 200u);
    EXPECT_EQ(single.roixsize, 1280u);
    EXPECT_EQ(single.focusmode, 1);
  }
}

// After a stop forgets the applied window, a depth change applies the
// window the host asked for, not an empty one.
TEST(Zlvu01Windows, DepthChangeAfterAStopKeepsTheWindow) {
  Mono cam;
  ASSERT_EQ(cam.SetChipResolution(nullptr, 10, 20, 300, 200), 0);
  cam.lastx = cam.lasty = cam.lastxsize = cam.lastysize = 0;
  ASSERT_EQ(cam.SetChipBitsMode(nullptr, 16), 0);
  EXPECT_EQ(cam.roixsize, 300u);
  EXPECT_EQ(cam.roiysize, 200u);
  EXPECT_EQ(cam.cambits, 16u);
  EXPECT_EQ(cam.chipoutputbits, 12u);
}

TEST(Zlvu01Colour, ChannelGainsFromGainAndWhiteBalance) {
  struct Case {
    double gain, red, green, blue;
    uint32_t b, r, g;
  };
  const Case cases[] = {
      {8, 10, 0, 5, 40, 45, 35},
      // 32 x 1.1^13 = 110.4: below the cap.
      {20, 0, 0, 0, 110, 110, 110},
      {21, 0, 0, 0, 121, 121, 121},
      // 32 x 1.1^15 = 133.6: the cap of 128.
      {22, 0, 0, 0, 128, 128, 128},
      {22, 1, 2, 3, 131, 129, 130},
      {1, 20, 0, 0, 32, 52, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    ZLVU01_C cam;
    cam.SetChipWBRed(nullptr, c.red);
    cam.SetChipWBGreen(nullptr, c.green);
    cam.SetChipWBBlue(nullptr, c.blue);
    cam.SetChipGain(nullptr, c.gain);
    EXPECT_EQ(cam.Wanted(S::kGainB), c.b);
    EXPECT_EQ(cam.Wanted(S::kGainR), c.r);
    EXPECT_EQ(cam.Wanted(S::kGainGr), c.g);
    EXPECT_EQ(cam.Wanted(S::kGainGb), c.g);
    EXPECT_EQ(cam.camgain, c.gain);
  }
  // A white-balance change alone recomputes the channels.
  ZLVU01_C cam;
  cam.SetChipGain(nullptr, 1);
  cam.SetChipWBRed(nullptr, 20);
  EXPECT_EQ(cam.Wanted(S::kGainR), 52u);
}

}  // namespace
