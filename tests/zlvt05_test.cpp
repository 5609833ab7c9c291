// The 1920 x 1200 (5.86 um) sensor cameras of the USB3 line: the banked
// register bytes the simulated camera receives for exposures, gain, offset,
// windows and depth, refused windows, capabilities by camera type and
// ranges, over the real libusb.
#include <gtest/gtest.h>

#include <vector>

#include "CMOSDLL.h"
#include "ZELVICSDK.h"
#include "ZLVT05BASE.h"
#include "fixture.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/usb3_model.h"

namespace {

using usb3sim::Usb3Camera;
// Chip numbers for Bank(): the timing bank holds frame length (0x17), line length (0x1A) and
// shutter (0x9A), the gain bank holds both gain (0x04) and offset (0x58).
constexpr uint16_t kTiming = 2, kWindow = 3, kGain = 4;

class Zlvt05Test : public coolsim::LineCameraTest<ZLVT05M, Usb3Camera> {
 protected:
  void SetUp() override {
    coolsim::LineCameraTest<ZLVT05M, Usb3Camera>::SetUp();
    // The line lengths expected below depend on this flag: the reference is 781 at 16 bits and 448
    // at 8 bits with it, 7296 and 3324 without.
    lib().is_superspeed = 1;
  }
  // Builds the value from the recorded writes, so a ClearWrites() before the tested call ties the
  // result to that call.
  uint32_t Bank(uint16_t chip, uint16_t reg, int bytes) { return regcase::BankValue(model().Writes(), chip, reg, bytes); }
  // The requests other than sensor writes, as (request, wValue, wIndex, first data byte).
  std::vector<regcase::W> Others() {
    // Recording order is kept, so comparing the result with a list also checks the sequence of
    // requests.
    std::vector<regcase::W> v;
    for (const regcase::W& w : regcase::Ws(model().Writes()))
      if (w.request != 0xB8) v.push_back(w);
    return v;
  }
  size_t SensorWrites() { return model().Writes(0xB8).size(); }
};

struct ExposeCase {
  const char* name;
  uint32_t hmax_ref, vmax_ref, traffic, bits, superspeed;
  double us, ampv;
  // Normally hmax is hmax_ref plus 80 per traffic step, 781 + 50 x 80 = 4781; without super speed
  // a step adds 240, 7296 + 50 x 240 = 19296.
  uint32_t vmax, hmax, shs;
  std::vector<regcase::W> middle;  // requests between the first 0xF1 and the closing 0xD0
  sim::Bytes longframe;            // the 0xF0 bytes, when sent
};

TEST_F(Zlvt05Test, ExposureRegisters) {
  // The frame length less 1024, with bits 8-15 first, then bits 0-7, and bits 16-23 in the fourth
  // byte: 0xFFFFF - 1024 = 0xFFBFF gives FB FF 00 0F. In the same way 15697 - 1024 = 0x3951 gives
  // 39 51.
  const sim::Bytes kFullFrame = {0xFB, 0xFF, 0x00, 0x0F, 0x10, 0, 0, 0};
  // A line lasts hmax / 75 us, so 4781 makes 63.75 us. 1 ms is 15.7 lines and fits the frame: the
  // shutter starts at 1249 - 15.7 = 1233. 1 s is 15687 lines, so the frame becomes 15697. 100 s
  // exceeds the 0xFFFFF line limit, so hmax becomes 100e6 x 75 / 0xFFFFF = 7152. For 12 s that
  // formula gives 858, below the 16-bit minimum of 924; at 924 the exposure is 974026 lines and
  // the shutter starts at 0xFFFFF - 974026 = 74549.
  const ExposeCase cases[] = {
      {"1 ms", 781, 1249, 50, 16, 1, 1000, 1.0, 1249, 4781, 1233, {{0xF1, 0, 0, 0}}, {}},
      {"1 s grows the frame by the shutter's 10 lines", 781, 1249, 50, 16, 1, 1e6, 0.0, 15697, 4781, 10,
       {{0xF0, 0, 0, 0x39}, {0xF1, 0, 0, 1}}, {0x39, 0x51, 0x00, 0x00, 0x10, 0, 0, 0}},
      {"without super speed the line is longer", 7296, 1249, 50, 16, 0, 1e6, 2.0, 3896, 19296, 10,
       {{0xF1, 0, 0, 0}}, {}},
      {"100 s at 8 bits lengthen the line", 448, 1249, 50, 8, 1, 100e6, 0.0, 0xFFFFF, 7152, 10,
       {{0xF0, 0, 0, 0xFB}, {0xF1, 0, 0, 1}}, kFullFrame},
      {"12 s at 16 bits take the shortest line", 781, 1249, 0, 16, 1, 12e6, 2.0, 0xFFFFF, 924, 74549,
       {{0xF0, 0, 0, 0xFB}, {0xF1, 0, 0, 0}}, kFullFrame},
  };
  for (const ExposeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZLVT05M& cam = lib();
    cam.hmax_ref = c.hmax_ref;
    cam.vmax_ref = c.vmax_ref;
    cam.usbtraffic = c.traffic;
    cam.cambits = c.bits;
    cam.is_superspeed = c.superspeed;
    cam.camampv = c.ampv;
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipExposeTime(h(), c.us), 0);
    EXPECT_DOUBLE_EQ(cam.pixelperiod, 1.0 / 75.0);
    EXPECT_EQ(Bank(kTiming, 0x17, 3), c.vmax);
    EXPECT_EQ(Bank(kTiming, 0x1A, 2), c.hmax);
    EXPECT_EQ(Bank(kTiming, 0x9A, 3), c.shs);
    // Three bytes of frame length, two of line length and three of shutter.
    EXPECT_EQ(SensorWrites(), 8u) << "timing only: gain and offset have their own registers";
    // The opening 0xF1 carries 1 only for an ampv of exactly 1.0; the second 0xF1, in the row's
    // middle part, is 1 in the long exposures with ampv 0.
    std::vector<regcase::W> want = {{0xD0, 0, 0, 0}, {0xC8, 0, 0, 1}, {0xF1, 0, 0, c.ampv == 1.0 ? uint8_t{1} : uint8_t{0}}};
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    want.push_back({0xD0, 2, 156, 1});
    EXPECT_EQ(Others(), want);
    if (!c.longframe.empty()) {
      const auto f0 = model().Writes(0xF0);
      // Stops here on a missing or repeated request, before f0[0] is read.
      ASSERT_EQ(f0.size(), 1u);
      EXPECT_EQ(f0[0].data, c.longframe);
    }
  }
}

// The fields keep the requested value while the register gets it truncated and not below 0: a gain
// of 123.7 writes 123, and -3 writes 0 although camgain stays -3.
TEST_F(Zlvt05Test, GainAndOffsetWriteTheirOwnRegistersOnly) {
  ZLVT05M& cam = lib();
  const struct {
    double gain, offset;
    uint32_t g, o;
  } cases[] = {{123.7, 300.2, 123, 300}, {480, 511, 480, 511}, {-3, -1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipGain(h(), c.gain), 0);
    EXPECT_EQ(cam.camgain, c.gain);
    EXPECT_EQ(Bank(kGain, 0x04, 2), c.g);
    ASSERT_EQ(cam.SetChipOffset(h(), c.offset), 0);
    EXPECT_EQ(cam.camoffset, c.offset);
    EXPECT_EQ(Bank(kGain, 0x58, 2), c.o);
    // Two bytes for the gain and two for the offset.
    EXPECT_EQ(model().Writes().size(), 4u) << "no timing is rewritten";
  }
}

TEST_F(Zlvt05Test, WindowRegistersAndGeometry) {
  regcase::CheckSensorWindows(
      lib(), h(), model(),
      {
          {"single frame", 0, 1, 1, 16, 0, 0, 1920, 1200, 0, 0, 1936, 1200, 1936, 1211, 0, 11, 1920, 1200, 781, 1249},
          {"single frame of a window", 0, 0, 1, 8, 40, 30, 64, 32, 0, 0, 1936, 1200, 1936, 1211, 40, 41, 64, 32, 3324,
           1249},
          {"live reads the window", 1, 1, 1, 8, 13, 7, 101, 50, 16, 8, 120, 56, 120, 67, 0, 11, 104, 56, 448, 105},
          {"live binned without super speed", 1, 0, 2, 16, 10, 10, 100, 80, 24, 24, 216, 160, 216, 171, 0, 11, 100,
           80, 7296, 209},
      },
      [this](const regcase::SensorWindowCase& c) {
        EXPECT_EQ(Bank(kWindow, 0x1B, 1), 3u);
        EXPECT_EQ(Bank(kWindow, 0x1C, 2), c.xs);
        EXPECT_EQ(Bank(kWindow, 0x1E, 2), c.ys);
        EXPECT_EQ(Bank(kWindow, 0x20, 2), c.ww);
        EXPECT_EQ(Bank(kWindow, 0x22, 2), c.wh);
      });
}

// The width limit is 1936 sensor columns after binning, so 969 at bin 2 (1938) is refused like
// 1937 at bin 1. A start line of 1200 plus 28 lines is also too far, and a zero width is refused.
TEST_F(Zlvt05Test, WindowsPastTheBoundsAreRefused) {
  const struct {
    uint32_t bin, x, y, xsize, ysize;
  } cases[] = {{1, 0, 0, 1937, 10}, {2, 0, 0, 969, 10}, {1, 0, 1200, 10, 28}, {1, 0, 0, 0, 10}};
  ZLVT05M& cam = lib();
  for (const auto& c : cases) {
    cam.camxbin = cam.camybin = c.bin;
    // Taken before the call to show that a refusal leaves the geometry in effect untouched.
    const uint32_t outx = cam.chipoutputsizex, lastx = cam.lastxsize;
    model().ClearWrites();
    EXPECT_EQ(cam.SetChipResolution(h(), c.x, c.y, c.xsize, c.ysize), -1) << c.xsize;
    EXPECT_TRUE(model().Writes().empty());
    EXPECT_EQ(cam.chipoutputsizex, outx);
    EXPECT_EQ(cam.lastxsize, lastx);
  }
}

// Only 16 selects the 12-bit readout; a request for 12 is handled as 8. It comes after the 16-bit
// row, so it also proves the switch back.
TEST_F(Zlvt05Test, DepthSwitchesTheSensorAndRewritesTheWindow) {
  ZLVT05M& cam = lib();
  const struct {
    uint32_t bits, cambits, chipbits;
    uint32_t r95, r94;
    uint8_t d1;
  } cases[] = {{8, 8, 8, 4, 12, 0}, {16, 16, 12, 0, 16, 1}, {12, 8, 8, 4, 12, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipBitsMode(h(), c.bits), 0);
    EXPECT_EQ(cam.cambits, c.cambits);
    EXPECT_EQ(cam.chipoutputbits, c.chipbits);
    EXPECT_EQ(cam.outputdataactualbits, c.chipbits);
    EXPECT_EQ(Bank(kTiming, 0x95, 1), c.r95);
    EXPECT_EQ(Bank(kTiming, 0x94, 1), c.r94);
    EXPECT_EQ(model().LastByte()[0xD1], c.d1);
    EXPECT_EQ(Bank(kWindow, 0x20, 2), 1936u) << "the window in effect again";
    // The reference line length follows the depth, so exposures set later are computed from the
    // new line.
    EXPECT_EQ(cam.hmax_ref, c.cambits == 8 ? 448u : 781u);
  }
}

TEST(Zlvt05Controls, CapabilitiesByCameraType) {
  const struct {
    uint32_t type;
    bool colour, cooled;
  } cases[] = {{4001, false, false}, {4002, true, false}, {4004, false, true}, {4005, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ZLVT05BASE cam;
    cam.camtype = c.type;
    for (CONTROL_ID id : {CONTROL_BRIGHTNESS, CONTROL_GAIN, CONTROL_OFFSET, CONTROL_USBTRAFFIC, CONTROL_GUIDEPORT,
                          CAM_BIN2X2MODE, CONTROL_AMPV, CONTROL_VCAMONOFF, CAM_SINGLEMODE, CAM_LIVEMODE})
      EXPECT_EQ(cam.IsChipHasFunction(id), 0) << id;
    for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_ISCOLOR})
      EXPECT_EQ(cam.IsChipHasFunction(id), c.colour ? 0 : -1) << id;
    // Checked apart from the other colour controls because a supported pattern answers 4 instead
    // of 0.
    EXPECT_EQ(cam.IsChipHasFunction(CAM_BAYERPATTERN), c.colour ? 4 : -1);
    for (CONTROL_ID id : {CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_CFWORDER, CONTROL_TARGETTEMP,
                          CONTROL_GPSON, CONTROL_CFWSLOTSNUM})
      EXPECT_EQ(cam.IsChipHasFunction(id), c.cooled ? 0 : -1) << id;
    for (CONTROL_ID id : {CONTROL_LPMODE, CONTROL_SPEED, CAM_BIN3X3MODE}) EXPECT_EQ(cam.IsChipHasFunction(id), -1) << id;
  }
}

TEST(Zlvt05Controls, RangesAndConstructedState) {
  ZLVT05C cam;
  const struct {
    CONTROL_ID id;
    int32_t result;
    double min, max, step;
  } cases[] = {{CONTROL_GAIN, 0, 0, 480, 1},     {CONTROL_OFFSET, 0, 0, 511, 1},       {CONTROL_USBTRAFFIC, 0, 0, 200, 1},
               {CONTROL_COOLTEMP, 0, -50, 50, 0.5}, {CONTROL_CFWSLOTSNUM, 0, 0, 9, 1}, {CONTROL_LPMODE, -1, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double mn = 0, mx = 0, st = 0;
    ASSERT_EQ(cam.GetControlMinMaxStepValue(c.id, &mn, &mx, &st), c.result);
    // An unsupported control is checked by its result alone.
    if (c.result == 0) {
      EXPECT_EQ(mn, c.min);
      EXPECT_EQ(mx, c.max);
      EXPECT_EQ(st, c.step);
    }
  }
  EXPECT_EQ(cam.camx, 1920u);
  EXPECT_EQ(cam.ccdimageh, 1200u);
  EXPECT_DOUBLE_EQ(cam.ccdpixelw, 5.86);
  // 1920 pixels x 5.86 um = 11.2512 mm.
  EXPECT_DOUBLE_EQ(cam.ccdchipw, 11.2512);
  EXPECT_EQ(cam.epbulkin, 0x81);
  EXPECT_EQ(cam.usbtraffic, 50u);
  EXPECT_EQ(cam.camgain, 10.0);
  EXPECT_EQ(cam.zelvicspeed, 0xFFFFFFFFu);
  EXPECT_EQ(cam.bayerpattern, 4u);
  // The constructed value equals the 16-bit line without super speed; setting a window or depth
  // replaces it.
  EXPECT_EQ(cam.hmax_ref, 7296u);
  EXPECT_EQ(cam.vmax_ref, 1238u);
}

}  // namespace
