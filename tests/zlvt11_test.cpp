// The IMX193 camera (ZLVK11C on the ZLVT11BASE sensor base) driven over a
// libusb handle on the simulated bus: its sensor and FPGA register routines as
// the camera's register files decode them, the start-up burst table, the
// exposure maths in both stream modes, the window and bin settings, its
// control answers, and a single frame read from the camera's DDR memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVK11C.h"
#include "host/camera_host.h"
#include "host/ddr_window.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/ddr_model.h"

namespace {

using usb3sim::Write;

using regcase::F;
using regcase::Op;
using regcase::S;
// A shutter row: a line count truncated toward zero.
int32_t WholeShr(double v) { return static_cast<int32_t>(v); }

class Zlvt11Test : public regcase::RegisterTest<ZLVK11C, ddrsim::DdrCamera> {
 protected:
  // The start values of a single-frame camera that programmed its sensor.
  void StartUp(uint8_t mode = 0) {
    lib().streammode = mode;
    lib().ResetParameters();
    lib().FX3SPIMode(h());
  }
};

// ---------------------------------------------------------------------------
// Register routines

TEST_F(Zlvt11Test, RegisterRoutinesWriteSensorThenTheSleepListPair) {
  const regcase::Case<ZLVK11C, Op> cases[] = {
      {"gain above 4095 is sent as 4095", [](ZLVK11C& c, void* h) { c.WriteCMOSGain(h, 5000); },
       {S(8, 0xFF), S(9, 0x0F), F(162, 8), F(163, 0xFF), F(164, 9), F(165, 0x0F)}},
      {"gain", [](ZLVK11C& c, void* h) { c.WriteCMOSGain(h, 0x123); },
       {S(8, 0x23), S(9, 0x01), F(162, 8), F(163, 0x23), F(164, 9), F(165, 0x01)}},
      {"offset has no limit", [](ZLVK11C& c, void* h) { c.WriteCMOSOffset(h, 0x1234); },
       {S(27, 0x34), S(28, 0x12), F(166, 27), F(167, 0x34), F(168, 28), F(169, 0x12)}},
      {"shutter", [](ZLVK11C& c, void* h) { c.WriteCMOSSHS(h, 0x0E41); },
       {S(4, 0x41), S(5, 0x0E), F(186, 4), F(187, 0x41), F(188, 5), F(189, 0x0E)}},
      {"crop", [](ZLVK11C& c, void* h) { c.SetCMOSCrop(h, 0x0203, 0x0405); },
       {S(16, 3), S(17, 2), F(190, 16), F(191, 3), F(192, 17), F(193, 2), S(18, 5), S(19, 4), F(194, 18), F(195, 5),
        F(196, 19), F(197, 4)}},
      {"white balance red", [](ZLVK11C& c, void* h) { c.SetChipWBRed(h, 300.7); }, {F(20, 300)}},
      {"white balance green, two registers", [](ZLVK11C& c, void* h) { c.SetChipWBGreen(h, 7); },
       {F(18, 7), F(21, 7)}},
      {"white balance blue saturates", [](ZLVK11C& c, void* h) { c.SetChipWBBlue(h, 1e9); }, {F(19, 0xFFFF)}},
      {"white balance NaN is 0", [](ZLVK11C& c, void* h) { c.SetChipWBBlue(h, NAN); }, {F(19, 0)}},
      {"negative gain is 0", [](ZLVK11C& c, void* h) { c.SetChipGain(h, -5); },
       {S(8, 0), S(9, 0), F(162, 8), F(163, 0), F(164, 9), F(165, 0)}},
      {"8-bit delivery", [](ZLVK11C& c, void* h) { c.SetChipBitsMode(h, 8); }, {F(2, 0)}},
      {"any other depth is 16-bit delivery", [](ZLVK11C& c, void* h) { c.SetChipBitsMode(h, 12); }, {F(2, 1)}},
  };
  regcase::RunCases(cases, lib(), h(), model());
}

TEST_F(Zlvt11Test, SettersKeepTheHostValues) {
  lib().SetChipGain(h(), 5000);
  EXPECT_EQ(lib().camgain, 5000);
  lib().SetChipBitsMode(h(), 12);
  EXPECT_EQ(lib().cambits, 16u);
  EXPECT_EQ(lib().chipoutputbits, 14u);
  EXPECT_EQ(lib().outputdataactualbits, 14.0);
  lib().SetChipBitsMode(h(), 8);
  EXPECT_EQ(lib().cambits, 8u);
  EXPECT_EQ(lib().chipoutputbits, 8u);
}

TEST_F(Zlvt11Test, SleepListAndClockDivider) {
  std::vector<Op> want{F(160, 0), F(161, 4)};
  for (uint16_t r = 170; r <= 185; r++) want.push_back(F(r, 1));
  want.push_back(F(198, 1));
  want.push_back(F(199, 1));
  EXPECT_EQ(Run([&] { lib().InitSPISleep(h()); }), want);

  const struct {
    uint8_t divider;
    double period;
  } dividers[] = {{3, 1 / 33.3}, {4, 0.04}, {2, 0.02}, {9, 0.02}};
  for (const auto& d : dividers) {
    SCOPED_TRACE(int(d.divider));
    EXPECT_EQ(Run([&] { lib().SetFreqDiv(h(), d.divider); }), (std::vector<Op>{F(11, d.divider)}));
    EXPECT_DOUBLE_EQ(lib().pixelperiod, d.period);
  }
}

TEST_F(Zlvt11Test, TakePhotoSendsTheBurstTableThenTwoRegisters) {
  model().ClearWrites();
  lib().IMX193_TakePhoto(h());
  const std::vector<Write> bursts = model().Writes(0xBA);
  ASSERT_EQ(bursts.size(), 24u);
  size_t total = 0;
  const uint8_t firsts[24] = {0x00, 0x06, 0x10, 0x25, 0x3D, 0x41, 0x43, 0x47, 0x4C, 0x4F, 0x53, 0x56,
                              0x5A, 0x61, 0x73, 0x82, 0x8A, 0x8D, 0xDF, 0xCB, 0xCE, 0x08, 0x04, 0xBA};
  const size_t lengths[24] = {10, 4, 22, 9, 4, 3, 4, 5, 4, 4, 4, 5, 4, 5, 10, 3, 3, 4, 4, 3, 3, 4, 4, 4};
  for (size_t i = 0; i < bursts.size(); i++) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(bursts[i].value, 2);
    EXPECT_EQ(bursts[i].index, 0);
    ASSERT_EQ(bursts[i].data.size(), lengths[i]);
    EXPECT_EQ(bursts[i].data[0], 0x02);
    EXPECT_EQ(bursts[i].data[1], firsts[i]);
    total += bursts[i].data.size();
  }
  EXPECT_EQ(total, 129u);
  EXPECT_EQ(bursts[0].data, (sim::Bytes{0x02, 0x00, 0x04, 0x24, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(bursts[14].data, (sim::Bytes{0x02, 0x73, 0x54, 0x27, 0x4C, 0x30, 0x22, 0x5F, 0x1C, 0x78}));
  EXPECT_EQ(bursts[23].data, (sim::Bytes{0x02, 0xBA, 0x04, 0x07}));
  // The two register writes come after the last burst.
  const std::vector<Write> all = model().Writes();
  ASSERT_GE(all.size(), 26u);
  EXPECT_EQ(all[24].request, 0xB8);
  EXPECT_EQ(all[24].index, 0x19);
  EXPECT_EQ(all[24].data, sim::Bytes{0x30});
  EXPECT_EQ(all[25].index, 1);
  EXPECT_EQ(all[25].data, sim::Bytes{1});
}

TEST_F(Zlvt11Test, StartUpProgramsTheSensorAndTheWindow) {
  model().ClearWrites();
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  EXPECT_EQ(model().LastByte().at(0xD1), 0xA0);
  EXPECT_EQ(model().Writes(0xBA).size(), 24u);
  EXPECT_EQ(FpgaReg(11), 3);
  EXPECT_EQ(Field(usb3sim::fpga::kDdrSize), 60000u);
  EXPECT_EQ(Field(usb3sim::fpga::kPatchV), 0xFFFFFFFFu);
  // Gain 1000 and offset 50 of a single-frame camera, white balance 1.
  EXPECT_EQ(SensorReg(8), 1000 & 0xFF);
  EXPECT_EQ(SensorReg(9), 1000 >> 8);
  EXPECT_EQ(SensorReg(27), 50);
  EXPECT_EQ(FpgaReg(19), 1);
  EXPECT_EQ(FpgaReg(20), 1);
  // The whole sensor: 4052 + 28 + 116 lines out, and the frame length that follows.
  EXPECT_EQ(lib().chipoutputsizex, 6088u);
  EXPECT_EQ(lib().chipoutputsizey, 4196u);
  EXPECT_EQ(Field(usb3sim::fpga::kCropColumns), 761u);
  EXPECT_EQ(Field(usb3sim::fpga::kCropLines), 4196u);
  EXPECT_EQ(lib().vmax_ref, (4196u + 16) * 2);
  EXPECT_EQ(Field(usb3sim::fpga::kVmax), lib().vmax_ref);
  EXPECT_EQ(Field(usb3sim::fpga::kSleepStart), lib().vmax_ref - 16);
  EXPECT_EQ(lib().onlyStartX, 56u);
  EXPECT_EQ(lib().onlySizeY, 4024u);
  EXPECT_EQ(lib().camoffset, 50.0);
  EXPECT_EQ(lib().resolutionchanged, 1u);

}

// A live camera on a streaming model of the line: its stream starts with the
// start-up's depth setting and restarts only when the output changes.
using Zlvt11LiveTest = coolsim::LineCameraTest<ZLVK11C, usb3sim::Usb3Camera>;

TEST_F(Zlvt11LiveTest, LiveStartUpAndStream) {
  // Stopping a stream of 50 MB frames waits in real time for its transfers.
  zlvtime::SetScale(1);
  lib().streammode = 1;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  // The effective area is the sensor of a live camera.
  EXPECT_EQ(lib().ccdimagew, 6024u);
  EXPECT_EQ(lib().ccdimageh, 4024u);
  EXPECT_NEAR(lib().ccdchipw, 6024 * 0.00391, 1e-9);
  EXPECT_EQ(lib().camoffset, 0.0);
  EXPECT_EQ(lib().chipoutputsizey, 28u + 116 + 4024);
  EXPECT_EQ(lib().islive.load(), 1);
  EXPECT_EQ(lib().lastoutputbits, 14);

  model().ClearWrites();
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  EXPECT_EQ(lib().flagquit.load(), 0);
  const auto fpga = model().Fpga();
  EXPECT_EQ(fpga.at(49), 1);
  // Nothing changed: the stream goes on without a new depth setting.
  for (const Write& w : model().Writes()) EXPECT_FALSE(w.request == 0xB9 && w.index == 2);
  EXPECT_EQ(lib().islive.load(), 1);

  lib().SetChipBitsMode(h(), 8);
  EXPECT_EQ(lib().lastoutputbits, 8);
  EXPECT_EQ(lib().lastlivebits, 8u);
  EXPECT_EQ(model().Fpga().at(2), 0);

  ASSERT_EQ(lib().StopLiveExposure(h()), 0);
  EXPECT_EQ(lib().islive.load(), 0);
  EXPECT_EQ(lib().flagquit.load(), 1);
}

// ---------------------------------------------------------------------------
// Exposure

// Writes of a set of registers among all written.
std::vector<Op> Only(const std::vector<Op>& ops, const std::vector<Op>& kinds) {
  std::vector<Op> v;
  for (const Op& o : ops) {
    for (const Op& k : kinds) {
      if (o.req == k.req && o.reg == k.reg) {
        v.push_back(o);
        break;
      }
    }
  }
  return v;
}

TEST_F(Zlvt11Test, SingleFrameExposure) {
  StartUp();
  const double line = 1280 / 33.3;  // 38.44 us
  const double frame = 8016 * line;
  struct Case {
    const char* name;
    double us;
    int32_t shr;
    uint32_t shs;        // shutter sent
    uint32_t path;       // SPI owner
    uint32_t sleep;      // sleep frames sent
    uint32_t lock;
  };
  const Case cases[] = {
      {"20 ms fits one frame", 20000, 7495, 7495 / 2 - 2, 0, 1, 2},
      {"one second: 3 sleeping frames", 1e6, WholeShr(8016 - 1e6 / line), 0, 1, 3, 4},
      {"shr of exactly 4 sleeps 2 frames", (8016 - 4.5) * line, 4, 0, 1, 2, 3},
      {"two frames' length", 2 * frame + 1, WholeShr(8016 - (2 * frame + 1) / line), 0, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Op> ops = Run([&] { EXPECT_EQ(lib().SetChipExposeTime(h(), c.us), 0); });
    EXPECT_EQ(lib().shr, c.shr);
    EXPECT_EQ(lib().camtime, c.us);
    EXPECT_EQ(SensorReg(4), c.shs & 0xFF);
    EXPECT_EQ(SensorReg(5), c.shs >> 8);
    EXPECT_EQ(FpgaReg(187), c.shs & 0xFF);
    EXPECT_EQ(FpgaReg(54), c.path);
    EXPECT_EQ(FpgaReg(8), c.path);  // the amplifier control follows the owner
    EXPECT_EQ(Field(usb3sim::fpga::kSleepFrames), c.sleep);
    EXPECT_EQ(Field(usb3sim::fpga::kLockFrames), c.lock);
    EXPECT_EQ(FpgaReg(36), 1);
    EXPECT_EQ(FpgaReg(55), 2);
    EXPECT_EQ(Field(usb3sim::fpga::kHmax), 1280u);
    EXPECT_EQ(Field(usb3sim::fpga::kVmax), 8016u);
    EXPECT_EQ(FpgaReg(35), 1);
    // A short exposure first puts the sensor in its normal mode.
    const auto mode = Only(ops, {S(0, 0)});
    EXPECT_EQ(mode, c.path == 0 ? std::vector<Op>{S(0, 4)} : std::vector<Op>{});
  }

  // The same exposure again writes only the frame lengths, the DDR pulse and
  // the idle release.
  const std::vector<Op> again = Run([&] { lib().SetChipExposeTime(h(), 2 * frame + 1); });
  const std::vector<Op> want = {F(26, 0), F(27, 0), F(28, 0x05), F(29, 0x00), F(22, 0), F(23, 0), F(24, 0x1F), F(25, 0x50),
          F(1, 1),  F(1, 0),  F(35, 1)};
  EXPECT_EQ(again, want);
}

TEST_F(Zlvt11Test, LiveExposureLineLengthFollowsTraffic) {
  StartUp(1);
  struct Case {
    const char* name;
    uint8_t superspeed;
    uint32_t traffic;
    double us;
    uint32_t hmax;
    int32_t shr;
    uint32_t shs, path, sleep;
  };
  const double ss = (1280 + 2560) / 33.3, hs = (5 * 1280 + 5120) / 33.3;
  const Case cases[] = {
      {"super speed, traffic 10, 20 ms", 1, 10, 20000, 3840, WholeShr(8016 - 20000 / ss),
       static_cast<uint32_t>(WholeShr(8016 - 20000 / ss) / 2 - 2), 0, 1},
      {"super speed, 10 s sleeps whole frames", 1, 10, 1e7, 3840, 4, 0, 1,
       static_cast<uint32_t>(1e7 / (8016 * ss))},
      {"high speed, traffic 10, 20 ms", 0, 10, 20000, 11520, WholeShr(8016 - 20000 / hs),
       static_cast<uint32_t>(WholeShr(8016 - 20000 / hs) / 2 - 2), 0, 1},
      {"a long exposure of under one frame's count sleeps 2", 1, 0, 8016 * 1280 / 33.3 - 1, 1280, 4, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().is_superspeed = c.superspeed;
    lib().streammode = 1;
    EXPECT_EQ(lib().SetChipUSBTraffic(h(), c.traffic), 0);
    EXPECT_EQ(lib().usbtraffic, c.traffic);
    model().ClearWrites();
    lib().SetChipExposeTime(h(), c.us);
    EXPECT_EQ(lib().hmax, c.hmax);
    EXPECT_EQ(Field(usb3sim::fpga::kHmax), c.hmax);
    EXPECT_EQ(lib().shr, c.shr);
    EXPECT_EQ(SensorReg(4), c.shs & 0xFF);
    EXPECT_EQ(SensorReg(5), c.shs >> 8);
    EXPECT_EQ(FpgaReg(54), c.path);
    EXPECT_EQ(Field(usb3sim::fpga::kSleepFrames), c.sleep);
    // Live exposures never touch the frame lock.
    EXPECT_TRUE(Only(Ops(), {F(36, 0), F(37, 0), F(38, 0)}).empty());
  }
  // A single-frame camera runs without extra traffic.
  lib().streammode = 0;
  EXPECT_EQ(lib().SetChipUSBTraffic(h(), 30), 0);
  EXPECT_EQ(lib().usbtraffic, 0u);
}

TEST_F(Zlvt11Test, LongestExposureOfASmallWindowDoesNotWrap) {
  StartUp();
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 100, 100), 0);
  // 632 lines of 38.44 us: an hour is over 148 000 frames, beyond 16 bits.
  lib().SetChipExposeTime(h(), 3600000000.0);
  EXPECT_EQ(Field(usb3sim::fpga::kSleepFrames), 0xFFFEu);
  EXPECT_EQ(Field(usb3sim::fpga::kLockFrames), 0xFFFFu);
  for (double bad : {std::nan(""), 1e300, -1e300}) {
    SCOPED_TRACE(bad);
    lib().SetChipExposeTime(h(), bad);
    EXPECT_GE(Field(usb3sim::fpga::kSleepFrames), 2u);
  }
}

// ---------------------------------------------------------------------------
// Window, bins, controls

TEST_F(Zlvt11Test, WindowCropsTheSensorAndKeepsAtLeast300Lines) {
  StartUp();
  struct Case {
    const char* name;
    uint8_t mode, ignore;
    uint32_t x, y, w, hgt;
    uint32_t outy, roix, roiy;
  };
  const Case cases[] = {
      {"small window", 0, 0, 10, 20, 100, 100, 300, 10, 76},
      {"ignoring the overscan", 0, 1, 10, 20, 100, 200, 344, 66, 104},
      {"live", 1, 0, 10, 20, 100, 1000, 1144, 64, 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().streammode = c.mode;
    lib().ignoreoverscan = c.ignore;
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.w, c.hgt), 0);
    EXPECT_EQ(lib().chipoutputsizex, 6088u);
    EXPECT_EQ(lib().chipoutputsizey, c.outy);
    EXPECT_EQ(lib().roixstart, c.roix);
    EXPECT_EQ(lib().roiystart, c.roiy);
    EXPECT_EQ(lib().roixsize, c.w);
    EXPECT_EQ(lib().roiysize, c.hgt);
    EXPECT_EQ(Field(usb3sim::fpga::kCropLines), c.outy);
    EXPECT_EQ(Field(usb3sim::fpga::kCropColumns), 761u);
    EXPECT_EQ(SensorReg(16), c.y);
    EXPECT_EQ(SensorReg(18), c.outy & 0xFF);
    EXPECT_EQ(SensorReg(19), c.outy >> 8);
    EXPECT_EQ(lib().vmax_ref, (c.outy + 16) * 2);
    EXPECT_EQ(Field(usb3sim::fpga::kVmax), (c.outy + 16) * 2);
    EXPECT_EQ(Field(usb3sim::fpga::kSleepStart), (c.outy + 16) * 2 - 16);
    EXPECT_EQ(Field(usb3sim::fpga::kSleepEnd), 8u);
  }
  lib().streammode = 0;
  lib().ignoreoverscan = 0;
  // Refused windows change nothing and send nothing.
  ASSERT_EQ(lib().SetChipBinMode(h(), 2, 2), 0);
  const struct {
    uint32_t x, y, w, hgt;
  } bad[] = {{0, 0, 6089, 10}, {1, 0, 6088, 10}, {0, 0, 3045, 10}, {0, 0, 10, 2027}, {0xFFFFFFFF, 0, 2, 2},
             {0, 0, 0, 10}, {0, 0, 10, 0}};
  for (const auto& b : bad) {
    SCOPED_TRACE(testing::Message() << b.x << "," << b.y << " " << b.w << "x" << b.hgt);
    lib().resolutionchanged = 0;
    EXPECT_EQ(Run([&] { EXPECT_EQ(lib().SetChipResolution(h(), b.x, b.y, b.w, b.hgt), -1); }), std::vector<Op>{});
    EXPECT_EQ(lib().roixsize, 100u);
    EXPECT_EQ(lib().resolutionchanged, 0u);
  }
  // Binned, the window is in binned pixels.
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 3044, 2026), 0);
  EXPECT_EQ(lib().roixsize, 6088u);
  EXPECT_EQ(lib().roiysize, 4052u);
  EXPECT_EQ(lib().camx, 3044u);
}

TEST_F(Zlvt11Test, BinModesAndTheirAreas) {
  struct Case {
    uint32_t wbin, hbin;
    int32_t result;
    uint32_t bin;                       // bins after the call
    uint32_t osx, osy, ossx, ossy;      // overscan area
    uint32_t ox, oy, osizex, osizey;    // effective area
  };
  const Case cases[] = {
      {2, 2, 0, 2, 4, 20, 18, 2000, 28, 14, 3012, 2012},
      {3, 3, -1, 2, 4, 20, 18, 2000, 28, 14, 3012, 2012},  // refused: bins stay
      {4, 4, -1, 2, 4, 20, 18, 2000, 28, 14, 3012, 2012},
      {1, 1, 0, 1, 8, 40, 36, 4000, 56, 28, 6024, 4024},
      {2, 2, 0, 2, 4, 20, 18, 2000, 28, 14, 3012, 2012},
      {5, 7, 0, 1, 8, 40, 36, 4000, 56, 28, 6024, 4024},  // unknown: 1x1
      {0xFFFFFFFF, 1, 0, 1, 8, 40, 36, 4000, 56, 28, 6024, 4024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wbin << "x" << c.hbin);
    EXPECT_EQ(lib().SetChipBinMode(h(), c.wbin, c.hbin), c.result);
    EXPECT_EQ(lib().camxbin, c.bin);
    EXPECT_EQ(lib().camybin, c.bin);
    uint32_t v[4];
    lib().GetOverScanArea(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<uint32_t>(v, v + 4), (std::vector<uint32_t>{c.osx, c.osy, c.ossx, c.ossy}));
    lib().GetEffectiveArea(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<uint32_t>(v, v + 4), (std::vector<uint32_t>{c.ox, c.oy, c.osizex, c.osizey}));
  }
}

TEST_F(Zlvt11Test, ControlRangesAndCapabilities) {
  const struct {
    CONTROL_ID id;
    double min, max, step;
  } ranges[] = {
      {CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_CONTRAST, -1, 1, 0.1},    {CONTROL_WBRED, 1, 255, 1},
      {CONTROL_WBBLUE, 1, 255, 1},      {CONTROL_WBGREEN, 1, 255, 1},      {CONTROL_GAMMA, 0, 2, 0.1},
      {CONTROL_GAIN, 0, 4095, 1},       {CONTROL_OFFSET, 0, 255, 1},       {CONTROL_EXPOSETIME, 1, 3600000000.0, 1},
      {CONTROL_BITSMODE, 8, 16, 8},     {CONTROL_USBTRAFFIC, 0, 60, 1},    {CONTROL_COOLTEMP, -50, 50, 0.5},
      {CONTROL_TARGETTEMP, -50, 50, 0.5}, {CONTROL_COOLPWM, 0, 255, 1},    {CONTROL_MANUALPWM, 0, 255, 1},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.id);
    double mn = 0, mx = 0, st = 0;
    ASSERT_EQ(lib().GetControlMinMaxStepValue(r.id, &mn, &mx, &st), 0);
    EXPECT_EQ(mn, r.min);
    EXPECT_EQ(mx, r.max);
    EXPECT_EQ(st, r.step);
  }
  double mn = 7;
  EXPECT_EQ(lib().GetControlMinMaxStepValue(CONTROL_SPEED, &mn, nullptr, nullptr), -1);
  EXPECT_EQ(mn, 7);

  const std::set<int> available = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 15, 16,
                                   18, 21, 22, 34, 35, 37, 41, 42, 48, 51, 52, 57, 58, 59};
  for (int id = 0; id < 64; id++) {
    SCOPED_TRACE(id);
    const int32_t want = id == CAM_BAYERPATTERN ? 4 : available.count(id) != 0 ? 0 : -1;
    EXPECT_EQ(lib().IsChipHasFunction(static_cast<CONTROL_ID>(id)), want);
  }
}

TEST_F(Zlvt11Test, GetDdrReadsTheFillCountOnlyLive) {
  lib().ddrvalue = 1;
  model().ClearLog();
  EXPECT_EQ(lib().GetDDR(h()), 1.0);
  EXPECT_EQ(model().Count(sim::Match::ControlIn(0xBC)), 0u);
  lib().streammode = 1;
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 16384, 2048 * 100, 1, 0});
  model().Expose();
  EXPECT_EQ(lib().GetDDR(h()), 108.0);  // head block and frame in 2048-byte units
  EXPECT_EQ(model().Count(sim::Match::ControlIn(0xBC)), 1u);
}

// ---------------------------------------------------------------------------
// A single frame from the DDR memory

TEST_F(Zlvt11Test, SingleFrameFromTheDdrMemory) {
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  const uint32_t x = 40, y = 8, w = 64, hgt = 32;
  ASSERT_EQ(lib().SetChipResolution(h(), x, y, w, hgt), 0);
  ASSERT_EQ(lib().chipoutputsizey, 300u);
  const uint64_t frameBytes = 6088ull * 300 * 2;
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 16384, frameBytes, 1, 2});
  model().ClearWrites();
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  EXPECT_EQ(lib().exposurestate.load(), 1);
  EXPECT_EQ(lib().resolutionchanged, 0u);
  // The two throw-away exposures, then the real one.
  EXPECT_EQ(FpgaReg(49), 1);
  EXPECT_EQ(FpgaReg(35), 1);

  std::vector<uint8_t> out(lib().GetChipMemoryLength());
  uint32_t ow = 0, oh = 0, bpp = 0, ch = 0;
  ASSERT_EQ(lib().GetSingleFrame(h(), &ow, &oh, &bpp, &ch, out.data()), 0);
  EXPECT_EQ(ow, w);
  EXPECT_EQ(oh, hgt);
  EXPECT_EQ(bpp, 16u);
  EXPECT_EQ(ch, 1u);
  EXPECT_EQ(lib().exposurestate.load(), 5);
  EXPECT_EQ(FpgaReg(49), 0);
  // The window at column x and line 76 + ... of the transferred frame, each
  // big-endian sample turned little-endian.
  host::ExpectWindowOf(out, ddrsim::FrameBytes(0, frameBytes), 6088, x, 76, w, hgt);
  // The window starts at line y on the sensor.
  EXPECT_EQ(SensorReg(16), y);
}

// After a window change the throw-away exposures wait for data; a camera
// whose memory never fills does not hang the start, nor does a removed one.
TEST_F(Zlvt11Test, FlushWaitsEnd) {
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 0, 0, 1, 0});
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "never fills");
    lib().resolutionchanged = 1;
    if (removed) cydev[0].status = ZELVIC_CAMERA_REMOVED;
    model().ClearLog();
    const double start = zlvtime::NowMs();
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(lib().BeginSingleExposure(h()), 0);
    const double took = zlvtime::NowMs() - start;
    // The library's clock also runs on with real time, which its transfers
    // take (seconds under emulation or load): what its waits added is the rest.
    const double waited =
        took - std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - realStart).count();
    // Two waits of at most a minute each, or none at all for a removed camera.
    EXPECT_LT(waited, removed ? 1000.0 : 125000.0);
    EXPECT_GE(took, removed ? 0.0 : 120000.0);
    EXPECT_EQ(lib().resolutionchanged, 0u);
    EXPECT_EQ(lib().exposurestate.load(), 1);
  }
}

// A cancelled read, or one that the camera's removal ends, is no frame; the
// exposure is over all the same, and the amplifier control armed for it
// (FPGA register 49) goes back to 0 as after a frame.
TEST_F(Zlvt11Test, CancelledFrameIsNoFrame) {
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 32), 0);
  for (bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "removed");
    lib().resolutionchanged = 0;
    ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
    ASSERT_EQ(FpgaReg(49), 1);
    if (cancelled) {
      lib().flagquit = 1;
    } else {
      cydev[0].status = ZELVIC_CAMERA_REMOVED;
    }
    std::vector<uint8_t> out(lib().GetChipMemoryLength());
    uint32_t ow = 0, oh = 0, bpp = 0, ch = 0;
    model().ClearWrites();
    EXPECT_EQ(lib().GetSingleFrame(h(), &ow, &oh, &bpp, &ch, out.data()), -1);
    EXPECT_NE(lib().exposurestate.load(), 5);
    const std::vector<Op> ops = Ops();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back(), F(49, 0));
  }
}

// ---------------------------------------------------------------------------
// Through the C interface

using Zlvt11Host = host::CameraHostTest<ddrsim::DdrCamera>;

// Scan, open and initialise the camera (a colour one, as its identity block
// says), then one single frame of a window read from its DDR memory, every
// pixel in place.
TEST_F(Zlvt11Host, FromScanToASingleFrame) {
  usb3sim::Usb3Camera::Options colour;
  colour.colour = true;
  Plug(0xC248, std::make_shared<ddrsim::DdrCamera>(colour));
  void* handle = OpenTheCamera("ZLVK11C-");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(model().Writes(0xBA).size(), 24u);
  EXPECT_EQ(IsZELVICControlAvailable(handle, CAM_BIN3X3MODE), -1);

  ASSERT_EQ(SetZELVICResolution(handle, 40, 8, 64, 32), 0);
  const uint64_t frameBytes = 6088ull * 300 * 2;
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 16384, frameBytes, 1, 2});
  EXPECT_EQ(ExpZELVICSingleFrame(handle), 0);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
  ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {64, 32, 16, 1}));
  host::ExpectWindowOf(buf, ddrsim::FrameBytes(0, frameBytes), 6088, 40, 76, 64, 32);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

}  // namespace
