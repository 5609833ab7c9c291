// The cooled full-frame cameras (ZLVK01C on ZLVT01BASE, ZLVK13C on
// ZLVT13BASE) driven over a libusb handle on the simulated bus: their sensor
// and FPGA register routines as the camera received them, the exposure maths
// of a single-frame start, bin and window settings, and the control answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVK01C.h"
#include "ZLVK13C.h"
#include "models/ddr_model.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"

namespace {

using usb3sim::Write;

using regcase::F;
using regcase::Op;
using regcase::S;

// The tests take the camera class as a parameter, so both cameras, and a subclass that alters one
// answer, share the same simulated DDR camera and helpers.
template <class Cam>
class Zlvt01Fixture : public regcase::RegisterTest<Cam, ddrsim::DdrCamera> {
 protected:
  using Base = regcase::RegisterTest<Cam, ddrsim::DdrCamera>;
  // Looks for one write anywhere in the log, whatever its position or number of repeats. Tests
  // that depend on order compare the whole list instead.
  bool Wrote(const std::vector<Op>& ops, Op op) {
    for (const Op& o : ops)
      if (o == op) return true;
    return false;
  }
};

using Zlvt01Test = Zlvt01Fixture<ZLVK01C>;
using Zlvt13Test = Zlvt01Fixture<ZLVK13C>;

TEST_F(Zlvt01Test, RegisterRoutinesWriteSensorThenTheSleepListPair) {
  // Each sensor write S(register, value) is followed by two FPGA writes that enter the same
  // register and value in the sleep list. Sensor values go low byte first: 0x0FD4 is 0xD4 to
  // register 6, then 0x0F to register 7. The green gain is written twice, to 36/37 and to 40/41.
  const regcase::Case<ZLVK01C, Op> cases[] = {
      {"shutter", [](ZLVK01C& c, void* h) { c.WriteCMOSSHS(h, 0x0FD4); },
       {S(6, 0xD4), F(186, 6), F(187, 0xD4), S(7, 0x0F), F(188, 7), F(189, 0x0F)}},
      {"crop", [](ZLVK01C& c, void* h) { c.SetCMOSCrop(h, 0x0203, 0x1026); },
       {S(8, 3), F(190, 8), F(191, 3), S(9, 2), F(192, 9), F(193, 2), S(10, 0x26), F(194, 10), F(195, 0x26),
        S(11, 0x10), F(196, 11), F(197, 0x10)}},
      {"red gain", [](ZLVK01C& c, void* h) { c.WriteCMOSAnalogGainRed(h, 2014); },
       {S(34, 0xDE), F(170, 34), F(171, 0xDE), S(35, 7), F(172, 35), F(173, 7)}},
      {"green gain, both sites", [](ZLVK01C& c, void* h) { c.WriteCMOSAnalogGainGreen(h, 0x0102); },
       {S(36, 2), F(174, 36), F(175, 2), S(37, 1), F(176, 37), F(177, 1), S(40, 2), F(178, 40), F(179, 2), S(41, 1),
        F(180, 41), F(181, 1)}},
      {"blue gain", [](ZLVK01C& c, void* h) { c.WriteCMOSAnalogGainBlue(h, 5); },
       {S(38, 5), F(182, 38), F(183, 5), S(39, 0), F(184, 39), F(185, 0)}},
      {"offset is capped at 200", [](ZLVK01C& c, void* h) { c.SetChipOffset(h, 1e9); },
       {S(22, 200), F(166, 22), F(167, 200), S(23, 0), F(168, 23), F(169, 0)}},
      {"negative offset is 0", [](ZLVK01C& c, void* h) { c.SetChipOffset(h, -3); },
       {S(22, 0), F(166, 22), F(167, 0), S(23, 0), F(168, 23), F(169, 0)}},
      {"digital gain", [](ZLVK01C& c, void* h) { c.camgain = 77.9; c.WriteFPGADigitalGain(h, 0); },
       {F(18, 77), F(19, 1), F(20, 1), F(21, 1)}},
      {"sleep list", [](ZLVK01C& c, void* h) { c.InitSPISleep(h); },
       {F(160, 0), F(161, 4), F(162, 1), F(163, 2), F(164, 1), F(165, 2), F(198, 1), F(199, 2)}},
      {"FPGA crop", [](ZLVK01C& c, void* h) { c.SetFPGACrop(h, 757, 4134); },
       {F(45, 0x10), F(46, 0x26), F(47, 2), F(48, 0xF5)}},
      {"sleep window and frames", [](ZLVK01C& c, void* h) {
         // These FPGA values go high byte first, the reverse of the sensor registers: 4248 =
         // 0x1098 is 0x10 to 50 and 0x98 to 51.
         c.SetSleepStart(h, 4248);
         c.SetSleepEnd(h, 58);
         c.SetSleepFrames(h, 0x0102);
       },
       {F(50, 0x10), F(51, 0x98), F(52, 0), F(53, 58), F(56, 1), F(57, 2)}},
      {"16-bit containers whatever the depth", [](ZLVK01C& c, void* h) { c.SetChipBitsMode(h, 8); }, {F(2, 1)}},
  };
  regcase::RunCases(cases, lib(), h(), model());
}

// The offset register value o of an offset: its low byte to sensor 22, its
// bits 8-10 to sensor 23, each with its sleep-list pair.
std::vector<Op> OffsetWrites(uint32_t o) {
  // The mask 7 leaves 11 bits in all, so the largest value is 2047, sent as 0xFF and 7. 802 =
  // 0x322 is sent as 0x22 and 3.
  const uint16_t lo = o & 0xFF, hi = (o >> 8) & 7;
  return {S(22, lo), F(166, 22), F(167, lo), S(23, hi), F(168, 23), F(169, hi)};
}

TEST_F(Zlvt13Test, OffsetIsScaledToTheWiderRegister) {
  // The offset is scaled by 2047 / 255 before it is cut to a whole value.
  const struct {
    double offset;
    // The fractions show the order of the steps: 1.5 x 2047 / 255 is 12.04 and gives 12, while
    // cutting 1.5 to 1 first would give 8. Values outside the range end at 0 or 2047.
    uint32_t reg;
  } cases[] = {{255, 2047}, {100, 802}, {1.5, 12}, {0.9, 7}, {254.9, 2046}, {1e9, 2047}, {-2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Run([&] { lib().SetChipOffset(h(), c.offset); }), OffsetWrites(c.reg)) << c.offset;
    // The field keeps the offset as the caller gave it, even where the register value was limited.
    EXPECT_EQ(lib().camoffset, c.offset);
  }
}

TEST_F(Zlvt01Test, ClockDividerSetsThePixelPeriod) {
  const struct {
    uint16_t div;
    double period;
  } cases[] = {{3, 0.04}, {4, 1 / 18.75}, {2, 1 / 37.5}, {9, 1 / 37.5}};
  for (const auto& c : cases) {
    EXPECT_EQ(Run([&] { lib().SetFreqDiv(h(), c.div); }), (std::vector<Op>{F(11, c.div)}));
    EXPECT_DOUBLE_EQ(lib().pixelPeriod, c.period);
  }
}

TEST_F(Zlvt01Test, TakePhotoSendsTheSensorTableInOrder) {
  const auto ops = Run([&] { lib().CMOS_TakePhoto(h()); });
  std::vector<Op> sensor;
  for (const Op& o : ops)
    if (o.req == 0xB8) sensor.push_back(o);
  // Fatal, because front() and index 23 need a filled list. The count together with entries at the
  // start, inside and at the end shows up a dropped or shifted table row.
  ASSERT_EQ(sensor.size(), 68u);
  EXPECT_EQ(sensor.front(), S(0, 4));
  EXPECT_EQ(sensor[23], S(100, 174));
  EXPECT_EQ(sensor.back(), S(248, 16));
  EXPECT_EQ(ops.front(), F(36, 0));
  EXPECT_TRUE(Wrote(ops, F(46, 92)));
}

// Single-frame starts at the worked values of the design.
TEST_F(Zlvt01Test, SingleFrameExposureShutterOrSleepFrames) {
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  EXPECT_EQ(lib().vmax_ref, 4256u);
  EXPECT_EQ(lib().chipoutputsizex, 6056u);
  EXPECT_EQ(lib().chipoutputsizey, 4134u);
  lib().usbtraffic = 0;

  // One line lasts 1840 / 37.5 = 49.07 microseconds, so 1 s is 20380 lines. That is more than the
  // 4256 of a frame, so the shutter position goes negative, and 20380 / 4256 gives 4 sleep frames.
  lib().SetChipExposeTime(h(), 1000000);
  auto ops = Run([&] { lib().BeginSingleExposure(h()); });
  EXPECT_EQ(lib().hmax, 1840u);
  EXPECT_EQ(lib().lastshr, 4256 - 20380);
  EXPECT_EQ(lib().sleepframes, 4u);
  EXPECT_EQ(lib().shr, 4256 - 20380);
  EXPECT_TRUE(Wrote(ops, F(57, 4)));
  // The negative position itself is not sent: the shutter's low byte becomes 1, and the sleep
  // frames carry the length of the exposure.
  EXPECT_TRUE(Wrote(ops, S(6, 1)));
  EXPECT_TRUE(Wrote(ops, F(54, 1)));
  // The lock count is one more than the sleep frames: 5 here, and 2 for the short exposure below.
  EXPECT_EQ(Field(usb3sim::fpga::kLockFrames), 5u);
  EXPECT_EQ(Field(usb3sim::fpga::kHmax), 1840u);
  EXPECT_EQ(Field(usb3sim::fpga::kVmax), 4256u);
  EXPECT_EQ(lib().exposurestate, 1);

  // 10 ms is 204 lines, which fits in a frame: 4256 - 204 = 4052 goes to the shutter registers,
  // and FPGA register 54 returns to 0.
  lib().SetChipExposeTime(h(), 10000);
  ops = Run([&] { lib().BeginSingleExposure(h()); });
  EXPECT_EQ(lib().shr, 4052);
  EXPECT_EQ(lib().sleepframes, 1u);
  EXPECT_TRUE(Wrote(ops, S(6, 4052 & 0xFF)));
  EXPECT_TRUE(Wrote(ops, S(7, 4052 >> 8)));
  EXPECT_TRUE(Wrote(ops, F(54, 0)));
  EXPECT_EQ(Field(usb3sim::fpga::kLockFrames), 2u);

  // The same exposure again leaves the shutter alone.
  ops = Run([&] { lib().BeginSingleExposure(h()); });
  for (const Op& o : ops) EXPECT_NE(o.req, 0xB8) << o;
}

TEST_F(Zlvt01Test, WindowAndBin) {
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  // 6000 + 100 passes the width of 6056. In the second call, start plus size wraps to 1 in 32
  // bits, so a plain check of the sum would let it through.
  const auto refused = Run([&] {
    EXPECT_EQ(lib().SetChipResolution(h(), 6000, 0, 100, 10), -1);
    EXPECT_EQ(lib().SetChipResolution(h(), 0xFFFFFFFFu, 0, 2, 10), -1);
  });
  EXPECT_TRUE(refused.empty()) << "a refused window sends nothing";
  EXPECT_EQ(lib().unbinroixstart, 0u) << "and keeps the window in effect";
  EXPECT_EQ(lib().unbinroixsize, 6056u);
  EXPECT_EQ(lib().unbinroiysize, 4084u);
  // Has to be set before the window call, where it moves the start past the overscan: column 10
  // becomes 14 and row 20 becomes 68. The chip output height stays 4134.
  lib().ignoreoverscan = 1;
  ASSERT_EQ(lib().SetChipResolution(h(), 10, 20, 100, 200), 0);
  EXPECT_EQ(lib().roixstart, 14u);
  EXPECT_EQ(lib().roiystart, 68u);
  EXPECT_EQ(lib().chipoutputsizey, 4134u);

  // An unsupported bin is refused with -1 and leaves the bin in effect unchanged.
  EXPECT_EQ(lib().SetChipBinMode(h(), 3, 3), -1);
  EXPECT_EQ(lib().camxbin, 1u);
  EXPECT_EQ(lib().SetChipBinMode(h(), 2, 2), 0);
  EXPECT_EQ(lib().camxbin, 2u);
  EXPECT_EQ(lib().overScanStartX, 3023u);
  EXPECT_EQ(lib().onlySizeX, 3018u);
  // The requested 40 is not kept: the traffic value reads 0 after the call.
  lib().SetChipUSBTraffic(h(), 40);
  EXPECT_EQ(lib().usbtraffic, 0u);
  EXPECT_EQ(lib().GetDDR(h()), 1.0);
}

// A ZLVK01C that lacks the control `missing`.
class Zlvk01Without : public ZLVK01C {
 public:
  // The override is virtual, so InitChipRegs in the base class sees the altered answer as well.
  // Ids other than the chosen one get the camera's own answer.
  int32_t IsChipHasFunction(CONTROL_ID id) override { return id == missing ? -1 : ZLVK01C::IsChipHasFunction(id); }
  CONTROL_ID missing = CONTROL_ID60;
};
using Zlvt01WithoutTest = Zlvt01Fixture<Zlvk01Without>;

// The start-up turns the cooler drive off (request 0xF4 {0, 0}) where the
// camera has a target temperature.
TEST_F(Zlvt01WithoutTest, StartUpTurnsTheCoolerOffWhereItHasATargetTemperature) {
  // The first two rows take away other controls and still expect the request, so the target
  // temperature alone decides. Just one control is missing at a time.
  const struct {
    CONTROL_ID missing;
    bool off;
  } cases[] = {{CONTROL_ID60, true}, {CONTROL_COOLPWM, true}, {CONTROL_TARGETTEMP, false}};
  for (const auto& c : cases) {
    lib().missing = c.missing;
    // The same camera object is started once per row, so the log is emptied to count the requests
    // of this start alone.
    model().ClearLog();
    ASSERT_EQ(lib().InitChipRegs(h()), 0) << c.missing;
    const std::vector<sim::Request> drive = model().Log(sim::Match::ControlOut(0xF4));
    // Fatal, because drive[0] is read below when a request is expected.
    ASSERT_EQ(drive.size(), c.off ? 1u : 0u) << c.missing;
    if (c.off) {
      EXPECT_EQ(drive[0].data, (sim::Bytes{0, 0})) << c.missing;
    }
  }
}

TEST_F(Zlvt01Test, ControlAnswers) {
  const struct {
    CONTROL_ID id;
    int32_t has;
  } caps[] = {{CONTROL_GAIN, 0}, {CONTROL_DDR, 0}, {CAM_BIN3X3MODE, -1}, {CONTROL_SPEED, -1}, {CAM_BAYERPATTERN, 4}};
  // The Bayer query returns this field rather than 0, so a value of 4 shows that it is passed
  // through.
  lib().bayerpattern = 4;
  for (const auto& c : caps) EXPECT_EQ(lib().IsChipHasFunction(c.id), c.has) << c.id;
  double mn = 0, mx = 0, st = 0;
  // The upper gain limit depends on the stream mode and is looked up at each call: 255 in mode 1
  // and 4027 in mode 0.
  lib().streammode = 1;
  ASSERT_EQ(lib().GetControlMinMaxStepValue(CONTROL_GAIN, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 255);
  lib().streammode = 0;
  ASSERT_EQ(lib().GetControlMinMaxStepValue(CONTROL_GAIN, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 4027);
  // A marker value: the refused query must leave the output as it was.
  mn = 7;
  EXPECT_EQ(lib().GetControlMinMaxStepValue(CONTROL_SPEED, &mn, &mx, &st), -1);
  EXPECT_EQ(mn, 7);
  EXPECT_EQ(lib().GeDDRBufferThreshold(), 24000u);
}

TEST_F(Zlvt13Test, DifferingConstants) {
  double mn = 0, mx = 0, st = 0;
  // In this mode the gain ends at 64, where the other camera allows 255, so a limit taken from the
  // wrong class is caught here.
  lib().streammode = 1;
  ASSERT_EQ(lib().GetControlMinMaxStepValue(CONTROL_GAIN, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 64);
  ASSERT_EQ(lib().GetControlMinMaxStepValue(CONTROL_OFFSET, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 255);
  EXPECT_EQ(lib().GeDDRBufferThreshold(), 35781u);
  lib().streammode = 0;
  // The sizes and the reference frame length are read after this call, which runs in single-frame
  // mode.
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  EXPECT_EQ(lib().chipoutputsizex, 7400u);
  EXPECT_EQ(lib().chipoutputsizey, 4956u);
  EXPECT_EQ(lib().vmax_ref, 5050u);
  // The overscan start is read after binning, as in the other camera's test, where it is 3023
  // instead of 174.
  EXPECT_EQ(lib().SetChipBinMode(h(), 2, 2), 0);
  EXPECT_EQ(lib().overScanStartX, 174u);
}

}  // namespace
