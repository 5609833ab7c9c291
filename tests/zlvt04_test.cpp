// The IMX071 camera (ZLVK04C on the ZLVT04BASE sensor base) driven over a
// libusb handle on the simulated bus: its register routines as the camera's
// register files decode them, the start-up burst table, gain and exposure
// maths, the window settings, its control answers, and single frames read
// from the camera's DDR memory with the frame-head search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVK04C.h"
#include "models/ddr_model.h"
#include "host/camera_host.h"
#include "host/ddr_window.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"

namespace {

using usb3sim::Write;

using regcase::F;
using regcase::Op;
using regcase::S;

// The window of `raw` at (x, roiystart) compared sample by sample, each
// big-endian sample turned little-endian.
void ExpectWindow(const std::vector<uint8_t>& out, const std::vector<uint8_t>& raw, uint32_t x, uint32_t top,
                  uint32_t w, uint32_t hgt) {
  host::ExpectWindowOf(out, raw, 5056, x, top, w, hgt);
}

class Zlvt04Test : public regcase::RegisterTest<ZLVK04C, ddrsim::DdrCamera> {
 protected:
  // A window of the single-frame camera and its DDR frame, ready to read.
  uint64_t Prepare(uint32_t x, uint32_t y, uint32_t w, uint32_t hgt) {
    EXPECT_EQ(lib().InitRawRoiArray(0), 0);
    EXPECT_EQ(lib().InitChipRegs(h()), 0);
    EXPECT_EQ(lib().SetChipResolution(h(), x, y, w, hgt), 0);
    lib().resolutionchanged = 0;
    EXPECT_EQ(lib().BeginSingleExposure(h()), 0);
    return 5056ull * lib().chipoutputsizey * 2;
  }
};

// ---------------------------------------------------------------------------
// Register routines

TEST_F(Zlvt04Test, RegisterRoutinesWriteSensorThenTheSleepListPair) {
  const regcase::Case<ZLVK04C, Op> cases[] = {
      {"red analog gain, low byte", [](ZLVK04C& c, void* h) { c.WriteCMOSAnalogGainRed(h, 0x155); },
       {S(45, 0x55), F(170, 45), F(171, 0x55)}},
      {"green analog gain, two registers", [](ZLVK04C& c, void* h) { c.WriteCMOSAnalogGainGreen(h, 9); },
       {S(47, 9), F(174, 47), F(175, 9), S(51, 9), F(178, 51), F(179, 9)}},
      {"blue analog gain", [](ZLVK04C& c, void* h) { c.WriteCMOSAnalogGainBlue(h, 3); },
       {S(49, 3), F(182, 49), F(183, 3)}},
      {"offset is limited to 2047", [](ZLVK04C& c, void* h) { c.WriteCMOSOffset(h, 0x1234); },
       {S(31, 0xFF), S(32, 0x07), F(166, 31), F(167, 0xFF), F(168, 32), F(169, 0x07)}},
      {"shutter", [](ZLVK04C& c, void* h) { c.WriteCMOSSHS(h, 0x0E41); },
       {S(6, 0x41), S(7, 0x0E), F(186, 6), F(187, 0x41), F(188, 7), F(189, 0x0E)}},
      {"crop", [](ZLVK04C& c, void* h) { c.SetCMOSCrop(h, 0x0203, 0x0405); },
       {S(8, 3), S(9, 2), F(190, 8), F(191, 3), F(192, 9), F(193, 2), S(10, 5), S(11, 4), F(194, 10), F(195, 5),
        F(196, 11), F(197, 4)}},
      {"white balance red is 17 times the value", [](ZLVK04C& c, void* h) { c.SetChipWBRed(h, 2.0); },
       {S(45, 34), F(170, 45), F(171, 34)}},
      {"white balance blue NaN is 0", [](ZLVK04C& c, void* h) { c.SetChipWBBlue(h, NAN); },
       {S(49, 0), F(182, 49), F(183, 0)}},
      {"offset 300 writes 100", [](ZLVK04C& c, void* h) { c.SetChipOffset(h, 300); },
       {S(31, 100), S(32, 0), F(166, 31), F(167, 100), F(168, 32), F(169, 0)}},
  };
  regcase::RunCases(cases, lib(), h(), model());
  EXPECT_EQ(lib().camoffset, 300.0);
}

TEST_F(Zlvt04Test, SleepListAndPixelClock) {
  std::vector<Op> want{F(160, 0), F(161, 0)};
  for (uint16_t r : {162, 164, 166, 168, 172, 176, 180, 184, 198}) {
    want.push_back(F(r, 1));
    want.push_back(F(static_cast<uint16_t>(r + 1), 2));
  }
  EXPECT_EQ(Run([&] { lib().InitSPISleep(h()); }), want);

  // Divider 3 only for live 16-bit output with the DDR switch on.
  const struct {
    uint8_t mode;
    uint32_t bits;
    double ddr;
    uint8_t divider;
  } cases[] = {{1, 16, 1, 3}, {1, 8, 1, 2}, {1, 16, 0, 2}, {0, 16, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.bits << " " << c.ddr);
    lib().streammode = c.mode;
    lib().cambits = c.bits;
    lib().SetDDR(h(), c.ddr);
    EXPECT_EQ(FpgaReg(11), c.divider);
    EXPECT_DOUBLE_EQ(lib().pixelperiod, c.divider == 3 ? 1 / 33.33 : 0.02);
  }
}

TEST_F(Zlvt04Test, TakePhotoSendsTheBurstTable) {
  model().ClearWrites();
  lib().IMX071_TakePhoto(h());
  const std::vector<Write> bursts = model().Writes(0xBA);
  ASSERT_EQ(bursts.size(), 33u);
  EXPECT_EQ(model().Writes().size(), 33u);  // nothing else
  const uint8_t firsts[33] = {0x00, 0x0C, 0x13, 0x21, 0x2A, 0x2C, 0x01, 0x06, 0x0E, 0x1F, 0x23,
                              0x3E, 0x44, 0x4F, 0x51, 0x57, 0x5A, 0x67, 0x6A, 0x6F, 0x76, 0x7B,
                              0x8F, 0x98, 0xA5, 0xAB, 0xAE, 0xB8, 0xC0, 0xC3, 0xE4, 0xF8, 0xF8};
  const size_t lengths[33] = {3, 4, 14, 4, 4, 10, 3, 4, 7, 4, 9, 3, 5, 3, 6, 4, 5,
                              4, 3, 6, 3, 3, 3, 3, 6, 4, 6, 4, 3, 3, 3, 3, 3};
  size_t total = 0;
  for (size_t i = 0; i < bursts.size(); i++) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(bursts[i].value, 2);
    EXPECT_EQ(bursts[i].index, 0);
    ASSERT_EQ(bursts[i].data.size(), lengths[i]);
    EXPECT_EQ(bursts[i].data[0], 0x02);
    EXPECT_EQ(bursts[i].data[1], firsts[i]);
    total += bursts[i].data.size();
  }
  EXPECT_EQ(total, 152u);
  EXPECT_EQ(bursts[5].data, (sim::Bytes{0x02, 0x2C, 0x30, 0x2B, 0xB2, 0x02, 0xB3, 0x02, 0xB4, 0x02}));
  EXPECT_EQ(bursts[31].data, (sim::Bytes{0x02, 0xF8, 0x80}));
  EXPECT_EQ(bursts[32].data, (sim::Bytes{0x02, 0xF8, 0x00}));
}

// ---------------------------------------------------------------------------
// Start-up, gain and exposure

TEST_F(Zlvt04Test, StartUpProgramsTheSensorAndTheWindow) {
  model().ClearWrites();
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  EXPECT_EQ(model().Writes(0xBA).size(), 33u);
  EXPECT_EQ(FpgaReg(11), 2);
  EXPECT_EQ(Field(usb3sim::fpga::kDdrSize), 60000u);
  EXPECT_EQ(lib().bitsreset, 1u);
  // The single-frame sensor: 5040 x 3346, output 3346 + 50 lines.
  EXPECT_EQ(lib().ccdimagew, 5040u);
  EXPECT_EQ(lib().ccdimageh, 3346u);
  EXPECT_DOUBLE_EQ(lib().ccdchipw, 5040 * 0.0048);
  EXPECT_EQ(lib().chipoutputsizex, 5056u);
  EXPECT_EQ(lib().chipoutputsizey, 3396u);
  EXPECT_EQ(Field(usb3sim::fpga::kCropColumns), 632u);
  EXPECT_EQ(Field(usb3sim::fpga::kCropLines), 3396u);
  EXPECT_EQ(lib().vmax_ref, 3496u);
  EXPECT_EQ(Field(usb3sim::fpga::kVmax), 3496u);
  EXPECT_EQ(Field(usb3sim::fpga::kHmax), 1518u);
  EXPECT_EQ(Field(usb3sim::fpga::kSleepStart), 3484u);
  EXPECT_EQ(Field(usb3sim::fpga::kSleepEnd), 58u);
  // White balance 7 from the reset: red 7 x 17, green and blue 7.
  EXPECT_EQ(SensorReg(45), 119);
  EXPECT_EQ(SensorReg(47), 7);
  EXPECT_EQ(SensorReg(51), 7);
  EXPECT_EQ(SensorReg(49), 7);
  EXPECT_EQ(lib().resolutionchanged, 1u);
}

TEST_F(Zlvt04Test, GainGoesToDigitalLiveAndAnalogSingle) {
  lib().streammode = 0;
  lib().SetChipGain(h(), 0.5);  // below 1 is 1
  EXPECT_EQ(lib().camgain, 1.0);
  EXPECT_EQ(SensorReg(45), 17);
  EXPECT_EQ(SensorReg(47), 1);
  lib().SetChipGain(h(), 3.0);
  EXPECT_EQ(lib().camred2green, 51.0);
  EXPECT_EQ(lib().camblue2green, 3.0);
  EXPECT_EQ(SensorReg(45), 51);
  EXPECT_EQ(SensorReg(49), 3);
  lib().streammode = 1;
  model().ClearWrites();
  lib().SetChipGain(h(), 200.0);
  for (const Op& o : Ops()) EXPECT_NE(o.req, 0xB8) << o;  // no sensor write live
  EXPECT_EQ(lib().camgain, 200.0);
  EXPECT_EQ(lib().camred2green, 51.0);
}

// The sensor's analog gains are one byte each, the red one 17 times the
// gain: 15 makes 255, and a larger gain stays at 255 instead of wrapping to
// its low byte (16 x 17 = 272 would send 16). The FPGA's digital gain stays
// at its 16-bit largest likewise.
TEST_F(Zlvt04Test, GainsSaturateAtTheirRegisters) {
  // The single-frame gain: red, green (two registers), blue, each with its
  // sleep-list pair, then the digital gain 1.
  auto single = [](uint8_t red, uint8_t other) {
    return std::vector<Op>{S(45, red),   F(170, 45), F(171, red),   S(47, other), F(174, 47), F(175, other),
                           S(51, other), F(178, 51), F(179, other), S(49, other), F(182, 49), F(183, other),
                           F(18, 1),     F(19, 1),   F(20, 1),      F(21, 1)};
  };
  const regcase::Case<ZLVK04C, Op> cases[] = {
      {"gain 15: red 255", [](ZLVK04C& c, void* h) { c.SetChipGain(h, 15); }, single(255, 15)},
      {"gain 16: red stays 255", [](ZLVK04C& c, void* h) { c.SetChipGain(h, 16); }, single(255, 16)},
      {"gain 300: every colour stays 255", [](ZLVK04C& c, void* h) { c.SetChipGain(h, 300); }, single(255, 255)},
      {"white balance red 16 stays 255", [](ZLVK04C& c, void* h) { c.SetChipWBRed(h, 16); },
       {S(45, 255), F(170, 45), F(171, 255)}},
      {"white balance blue 256 stays 255", [](ZLVK04C& c, void* h) { c.SetChipWBBlue(h, 256); },
       {S(49, 255), F(182, 49), F(183, 255)}},
      {"live gain beyond 16 bits stays 0xFFFF",
       [](ZLVK04C& c, void* h) {
         c.streammode = 1;
         c.SetChipGain(h, 70000);
         c.streammode = 0;
       },
       {F(18, 0xFFFF), F(19, 1), F(20, 1), F(21, 1)}},
  };
  lib().streammode = 0;
  regcase::RunCases(cases, lib(), h(), model());
}

TEST_F(Zlvt04Test, SingleFrameExposureShortAndLong) {
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  // A line lasts 1518 x 0.02 us; the frame has 3496 lines.
  const double line = 1518 * 0.02;
  struct Case {
    double us;
    uint32_t shr;
    uint32_t sleep;
  } cases[] = {
      {20000.0, static_cast<uint32_t>(3496 - 20000.0 / line), 1},
      {10e6, 1, static_cast<uint32_t>(10e6 / (3496 * line))},
      {1.0, 3495, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.us);
    lib().SetChipExposeTime(h(), c.us);
    EXPECT_EQ(SensorReg(6), c.shr & 0xFF);
    EXPECT_EQ(SensorReg(7), c.shr >> 8);
    EXPECT_EQ(Field(usb3sim::fpga::kSleepFrames), c.sleep);
    EXPECT_EQ(Field(usb3sim::fpga::kLockFrames), (c.sleep < 2 ? 1u : c.sleep) + 1);
    EXPECT_EQ(SensorReg(0), 4);  // after the programming
  }
}

TEST_F(Zlvt04Test, WindowOutputLines) {
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  const struct {
    bool overscan;
    uint32_t lines;
    uint32_t out;
    uint32_t top;
  } cases[] = {{false, 149, 300, 12}, {false, 150, 200, 12}, {true, 60, 300, 70}, {true, 1000, 1120, 70}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    lib().ignoreoverscan = c.overscan;
    ASSERT_EQ(lib().SetChipResolution(h(), 8, 20, 64, c.lines), 0);
    EXPECT_EQ(lib().chipoutputsizey, c.out);
    EXPECT_EQ(lib().roiystart, c.top);
    EXPECT_EQ(lib().roixstart, c.overscan ? 12u : 8u);
    EXPECT_EQ(lib().vmax_ref, c.out + 100);
    EXPECT_EQ(Field(usb3sim::fpga::kCropLines), c.out);
    EXPECT_EQ(SensorReg(8), 20);
    EXPECT_EQ(SensorReg(10), c.out & 0xFF);
    EXPECT_EQ(Field(usb3sim::fpga::kSleepStart), c.out + 88);
  }
  // Outside the sensor and empty windows change nothing.
  EXPECT_EQ(lib().SetChipResolution(h(), 5000, 0, 41, 10), -1);
  EXPECT_EQ(lib().SetChipResolution(h(), 0, 0, 0, 10), -1);
  EXPECT_EQ(lib().chipoutputsizey, 1120u);
}

TEST_F(Zlvt04Test, BinAreasAndControls) {
  const struct {
    uint32_t bin;
    int32_t r;
    uint32_t osx, osy, esx, esy;
  } bins[] = {{2, 0, 2487, 31, 2476, 1644}, {3, -1, 2487, 31, 2476, 1644}, {1, 0, 4974, 62, 4952, 3288}};
  for (const auto& b : bins) {
    SCOPED_TRACE(b.bin);
    EXPECT_EQ(lib().SetChipBinMode(h(), b.bin, b.bin), b.r);
    EXPECT_EQ(lib().overScanStartX, b.osx);
    EXPECT_EQ(lib().overScanStartY, b.osy);
    EXPECT_EQ(lib().onlySizeX, b.esx);
    EXPECT_EQ(lib().onlySizeY, b.esy);
  }
  const struct {
    CONTROL_ID id;
    uint8_t mode;
    double min, max, step;
  } ranges[] = {{CONTROL_WBRED, 0, 0, 15, 1},   {CONTROL_GAIN, 0, 1, 15, 1},  {CONTROL_GAIN, 1, 1, 255, 1},
                {CONTROL_OFFSET, 0, 0, 100, 1}, {CONTROL_WBBLUE, 1, 0, 15, 1}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.id);
    lib().streammode = r.mode;
    double mn = -9, mx = -9, st = -9;
    ASSERT_EQ(lib().GetControlMinMaxStepValue(r.id, &mn, &mx, &st), 0);
    EXPECT_EQ(mn, r.min);
    EXPECT_EQ(mx, r.max);
    EXPECT_EQ(st, r.step);
  }
  EXPECT_EQ(lib().IsChipHasFunction(CAM_BAYERPATTERN), 4);
  EXPECT_EQ(lib().IsChipHasFunction(CONTROL_DDR), 0);
  EXPECT_EQ(lib().IsChipHasFunction(CAM_BIN4X4MODE), -1);
}

// ---------------------------------------------------------------------------
// Single frames from the DDR memory

TEST_F(Zlvt04Test, SingleFrameFromTheDdrMemory) {
  const uint32_t x = 40, y = 8, w = 64, hgt = 32;
  const uint64_t frameBytes = Prepare(x, y, w, hgt);
  ASSERT_EQ(lib().chipoutputsizey, 300u);
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 16384, frameBytes, 1, 2});
  std::vector<uint8_t> out(lib().GetChipMemoryLength());
  uint32_t ow = 0, oh = 0, bpp = 0, ch = 0;
  ASSERT_EQ(lib().GetSingleFrame(h(), &ow, &oh, &bpp, &ch, out.data()), 0);
  EXPECT_EQ(ow, w);
  EXPECT_EQ(oh, hgt);
  EXPECT_EQ(bpp, 16u);
  EXPECT_EQ(ch, 1u);
  EXPECT_EQ(lib().exposurestate.load(), 5);
  // 300 lines of 10112 bytes: 1481 units, waited for down to 1381.
  EXPECT_EQ(lib().ApproxDDR, 1481u);
  EXPECT_EQ(lib().GeDDRBufferThreshold(), 1381u);
  ExpectWindow(out, ddrsim::FrameBytes(0, frameBytes), x, 12, w, hgt);
}

// Stale data in front of the head block: the block ending in the marker
// restarts the copy; without any head block the search finds none and the
// data stays as read.
TEST_F(Zlvt04Test, HeadBlockRestartsTheCopy) {
  const uint32_t x = 0, w = 32, hgt = 16;
  const uint64_t frameBytes = Prepare(x, 0, w, hgt);
  model().SetLayout({ddrsim::CountForm::Units, 2048, 3 * 16384, 16384, frameBytes, 1, 2});
  std::vector<uint8_t> out(lib().GetChipMemoryLength());
  uint32_t ow = 0, oh = 0, bpp = 0, ch = 0;
  ASSERT_EQ(lib().GetSingleFrame(h(), &ow, &oh, &bpp, &ch, out.data()), 0);
  ExpectWindow(out, ddrsim::FrameBytes(0, frameBytes), x, 12, w, hgt);
}

// A fill below 56 units skips the block phase: the head block comes in the
// one big read and the head search moves the frame after it to the start.
TEST_F(Zlvt04Test, SmallFillIsFoundByTheHeadSearch) {
  Prepare(0, 0, 16, 4);
  const uint64_t small = 20 * 2048;  // 28 units with the head block
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 16384, small, 1, 0});
  std::vector<uint8_t> out(lib().GetChipMemoryLength());
  uint32_t ow = 0, oh = 0, bpp = 0, ch = 0;
  ASSERT_EQ(lib().GetSingleFrame(h(), &ow, &oh, &bpp, &ch, out.data()), 0);
  EXPECT_EQ(lib().ddrbuffercap.load(), 1u);  // one unit is left behind
  // The 19 units read after the head block start the raw frame, samples
  // turned little-endian.
  const std::vector<uint8_t> raw = ddrsim::FrameBytes(0, small);
  const uint64_t got = 19 * 2048;
  int bad = 0;
  for (uint64_t i = 0; i + 1 < got && bad < 5; i += 2) {
    if (lib().rawarray[i] != raw[i + 1] || lib().rawarray[i + 1] != raw[i]) {
      ADD_FAILURE() << "byte " << i;
      bad++;
    }
  }
  EXPECT_EQ(lib().rawarray[got], 0);
}

TEST_F(Zlvt04Test, CancelledFrameIsNoFrame) {
  Prepare(0, 0, 64, 32);
  lib().flagquit = 1;
  std::vector<uint8_t> out(lib().GetChipMemoryLength());
  uint32_t ow = 0, oh = 0, bpp = 0, ch = 0;
  EXPECT_EQ(lib().GetSingleFrame(h(), &ow, &oh, &bpp, &ch, out.data()), -1);
  EXPECT_NE(lib().exposurestate.load(), 5);
}

// A memory that never fills ends the wait at the SDK's limit, a removed
// camera at once.
TEST_F(Zlvt04Test, FrameWaitsEnd) {
  Prepare(0, 0, 64, 32);
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 0, 0, 1, 0});
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "never fills");
    if (removed) cydev[0].status = ZELVIC_CAMERA_REMOVED;
    std::vector<uint8_t> out(lib().GetChipMemoryLength());
    uint32_t ow = 0, oh = 0, bpp = 0, ch = 0;
    EXPECT_EQ(lib().GetSingleFrame(h(), &ow, &oh, &bpp, &ch, out.data()), -1);
  }
}

// ---------------------------------------------------------------------------
// Through the C interface

using Zlvt04Host = host::CameraHostTest<ddrsim::DdrCamera>;

// Scan, open and initialise the camera (a colour one, as its identity block
// says), then one single frame of a window read from its DDR memory, every
// pixel in place.
TEST_F(Zlvt04Host, FromScanToASingleFrame) {
  usb3sim::Usb3Camera::Options colour;
  colour.colour = true;
  Plug(0xC168, std::make_shared<ddrsim::DdrCamera>(colour));
  void* handle = OpenTheCamera("ZLVK04C-");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(model().Writes(0xBA).size(), 33u);

  ASSERT_EQ(SetZELVICResolution(handle, 40, 8, 64, 32), 0);
  const uint64_t frameBytes = 5056ull * 300 * 2;
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 16384, frameBytes, 1, 2});
  EXPECT_EQ(ExpZELVICSingleFrame(handle), 0);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
  ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {64, 32, 16, 1}));
  ExpectWindow(buf, ddrsim::FrameBytes(0, frameBytes), 40, 12, 64, 32);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

}  // namespace
