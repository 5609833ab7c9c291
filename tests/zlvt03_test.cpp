// The cooled colour camera of the 4968 x 3378 sensor: its sensor writes and
// their copies in the FPGA's SPI-sleep list, the sensor image, gain and
// exposure programming, the window, the control ranges and capabilities, the
// single exposure with its fill-count thread and a frame read from the frame
// memory; over the real libusb against a simulated camera with a DDR memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <functional>
#include <vector>

#include "ZELVIC.h"
#include "ZELVIC_factory.h"
#include "ZLVK03C.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/ddr_window.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/ddr_model.h"

namespace {

using ddrsim::DdrCamera;
using regcase::Fpga;
using regcase::Sensor;
using regcase::W;

// Runs one ZLVK03C against a simulated camera: lib() is the object under test, h() the handle
// passed to its calls, and model() gives the writes and register values the camera received. The
// tests often set public fields such as streammode or hmax_ref by hand instead of calling
// InitChipRegs, so each one must set the fields its expected numbers depend on.
class Zlvt03Test : public coolsim::LineCameraTest<ZLVK03C, DdrCamera> {
 public:
  // The cancel sits here and not at the end of a test, because a failed ASSERT leaves a test early
  // and SingleExposureProgramsLockAndStartsOneCountThread ends with an exposure still begun.
  void TearDown() override {
    // No exposure thread may outlive the test's camera.
    lib().CancelExposing(h());
    // The base teardown comes last, since the cancel above still needs the library object and the
    // handle.
    coolsim::LineCameraTest<ZLVK03C, DdrCamera>::TearDown();
  }

 protected:
  // (request, value, index, data byte) of every write since the last clear.
  std::vector<W> Writes() { return regcase::Ws(model().Writes()); }
  // FPGA registers are 16 bits wide and need one read. A sensor register holds one byte, so wider
  // sensor values are put together from two neighbours, low byte first, as in SensorReg(5) |
  // SensorReg(6) << 8.
  uint16_t FpgaReg(uint16_t reg) { return model().Fpga().at(reg); }
  uint8_t SensorReg(uint16_t reg) { return model().Sensor().at(reg).at(0); }
};

// The delivered window (x0, y0, w, h) of the camera's first frame of
// `frame` bytes: samples arrive high byte first and are delivered
// little-endian; the buffer (filled with 0xAB before) holds nothing more.
void ExpectWindow(const std::vector<uint8_t>& out, uint64_t frame, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  host::ExpectWindowOf(out, ddrsim::FrameBytes(0, frame), 4968, x0, y0, w, h);
  // At two bytes a sample, this index is the first byte after the window: 4096 for 64 x 32. The
  // caller must therefore pass a buffer longer than its window and fill it with 0xAB before the
  // read.
  EXPECT_EQ(out[static_cast<size_t>(w) * h * 2], 0xAB) << "nothing beyond the frame";
}

// ---------------------------------------------------------------------------
// Register writers: each writes its sensor registers, then its (register,
// value) pairs into the list, and limits its value first.

TEST_F(Zlvt03Test, SensorWritesAreMirroredIntoTheSleepList) {
  // In the list an even FPGA register names a sensor register and the odd one after it holds the
  // value. Each writer has its own fixed slots (166 to 169 offset, 170 to 185 gains, 186 to 189
  // shutter, 190 to 197 crop), so a later call replaces its own entries and no others. The limit
  // applies before the split into bytes: 3000 becomes 2047, or 0x07FF, sent as 0xFF and then 0x07.
  // Green fills two register pairs, 52/53 and 56/57, hence its eight list writes.
  const regcase::Case<ZLVK03C, W> cases[] = {
      {"WriteCMOSOffset(3000) is limited to 2047", [](ZLVK03C& c, void* h) { c.WriteCMOSOffset(h, 3000); },
       {Sensor(35, 0xFF), Sensor(36, 0x07), Fpga(166, 35), Fpga(167, 0xFF), Fpga(168, 36), Fpga(169, 0x07)}},
      {"WriteCMOSAnalogGainRed(0x123)", [](ZLVK03C& c, void* h) { c.WriteCMOSAnalogGainRed(h, 0x123); },
       {Sensor(50, 0x23), Sensor(51, 0x01), Fpga(170, 50), Fpga(171, 0x23), Fpga(172, 51), Fpga(173, 0x01)}},
      {"WriteCMOSAnalogGainGreen(5000) is limited to 4095",
       [](ZLVK03C& c, void* h) { c.WriteCMOSAnalogGainGreen(h, 5000); },
       {Sensor(52, 0xFF), Sensor(53, 0x0F), Sensor(56, 0xFF), Sensor(57, 0x0F), Fpga(174, 52), Fpga(175, 0xFF),
        Fpga(176, 53), Fpga(177, 0x0F), Fpga(178, 56), Fpga(179, 0xFF), Fpga(180, 57), Fpga(181, 0x0F)}},
      {"WriteCMOSAnalogGainBlue(100)", [](ZLVK03C& c, void* h) { c.WriteCMOSAnalogGainBlue(h, 100); },
       {Sensor(54, 100), Sensor(55, 0), Fpga(182, 54), Fpga(183, 100), Fpga(184, 55), Fpga(185, 0)}},
      {"WriteCMOSSHS(0x0203)", [](ZLVK03C& c, void* h) { c.WriteCMOSSHS(h, 0x0203); },
       {Sensor(5, 3), Sensor(6, 2), Fpga(186, 5), Fpga(187, 3), Fpga(188, 6), Fpga(189, 2)}},
      {"SetCMOSCrop(8, 0x0D0C): start, then height",
       [](ZLVK03C& c, void* h) { c.SetCMOSCrop(h, 8, 0x0D0C); },
       {Sensor(11, 8), Sensor(12, 0), Fpga(190, 11), Fpga(191, 8), Fpga(192, 12), Fpga(193, 0), Sensor(13, 0x0C),
        Sensor(14, 0x0D), Fpga(194, 13), Fpga(195, 0x0C), Fpga(196, 14), Fpga(197, 0x0D)}},
      {"InitSPISleep", [](ZLVK03C& c, void* h) { c.InitSPISleep(h); },
       {Fpga(160, 0), Fpga(161, 12), Fpga(162, 1), Fpga(163, 2), Fpga(164, 1), Fpga(165, 2), Fpga(198, 1),
        Fpga(199, 2)}},
      {"WriteFPGADigitalGain(300)", [](ZLVK03C& c, void* h) { EXPECT_EQ(c.WriteFPGADigitalGain(h, 300), 0); },
       {Fpga(18, 300)}},
      {"SetFreqDiv(3)", [](ZLVK03C& c, void* h) { EXPECT_EQ(c.SetFreqDiv(h, 3), 0); }, {Fpga(11, 3)}},
      {"WriteCMOS sends the low byte", [](ZLVK03C& c, void* h) { EXPECT_EQ(c.WriteCMOS(h, 0x40, 0x1234), 0); },
       {Sensor(0x40, 0x34)}},
  };
  regcase::RunCases(cases, lib(), h(), model());
}

// InitRegs sends a full image of 256 registers and then 62 single writes that go over some of them
// again. The order matters: register 6 is 0xC0 in the image and 0 afterwards, and register 1 goes
// from 0x80 to 2 with the very last write.
TEST_F(Zlvt03Test, SensorImageAndPairs) {
  model().ClearWrites();
  lib().InitRegs(h());
  const std::vector<W> w = Writes();
  // Fatal on purpose: the fixed offsets used below, up to w.begin() + 261, would run past a
  // shorter list.
  ASSERT_EQ(w.size(), 256u + 62u);
  for (uint32_t i = 0; i < w.size(); i++) {
    EXPECT_EQ(w[i].request, 0xB8) << i;
    EXPECT_EQ(w[i].value, 0x81) << i;
  }
  for (uint32_t i = 0; i < 256; i++) EXPECT_EQ(w[i].index, i) << "register by register";
  const uint8_t head[] = {0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0xC0, 0x00, 0x0C, 0x00, 0x02};
  const uint8_t tail[] = {0x20, 0x0F, 0xE1, 0x0F, 0x00, 0x00};
  for (size_t i = 0; i < sizeof head; i++) EXPECT_EQ(w[i].data, head[i]) << i;
  // The six tail bytes are registers 250 to 255, the end of the image. The single writes start at
  // index 256.
  for (size_t i = 0; i < sizeof tail; i++) EXPECT_EQ(w[250 + i].data, tail[i]) << i;
  const std::vector<W> first(w.begin() + 256, w.begin() + 261);
  EXPECT_EQ(first, (std::vector<W>{Sensor(6, 0), Sensor(7, 0), Sensor(8, 0x20), Sensor(9, 0), Sensor(0x0A, 2)}));
  const std::vector<W> last(w.end() - 4, w.end());
  EXPECT_EQ(last, (std::vector<W>{Sensor(0x38, 0), Sensor(0x39, 0), Sensor(0x3A, 0), Sensor(0x01, 2)}));
}

// ---------------------------------------------------------------------------
// Gain, white balance, offset

TEST_F(Zlvt03Test, GainIsAnalogInSingleFramesAndDigitalLive) {
  // A single frame puts the gain into all four analog pairs, holds the digital gain at 1, and
  // copies the gain into the three white balance fields. Live mode sends just the digital gain and
  // leaves the analog side to the white balance.
  lib().streammode = 0;
  model().ClearWrites();
  EXPECT_EQ(lib().SetChipGain(h(), 100), 0);
  for (uint16_t reg : {50, 52, 54, 56}) EXPECT_EQ(SensorReg(reg), 100) << reg;
  for (uint16_t reg : {51, 53, 55, 57}) EXPECT_EQ(SensorReg(reg), 0) << reg;
  EXPECT_EQ(FpgaReg(18), 1);
  EXPECT_EQ(lib().camred2green, 100);
  EXPECT_EQ(lib().camgreen, 100);
  EXPECT_EQ(lib().camblue2green, 100);
  EXPECT_EQ(lib().camgain, 100);

  lib().streammode = 1;
  // A value other than 100, so that a gain call overwriting the live white balance would show.
  lib().camred2green = 7;
  model().ClearWrites();
  EXPECT_EQ(lib().SetChipGain(h(), 100), 0);
  EXPECT_EQ(Writes(), (std::vector<W>{Fpga(18, 100)}));
  EXPECT_EQ(lib().camred2green, 7) << "live white balance stays as set";
}

TEST_F(Zlvt03Test, WhiteBalanceAndOffsetSaturate) {
  struct Case {
    const char* name;
    std::function<int32_t(ZLVK03C&, void*)> call;
    // The low register of the pair; the high byte is read from reg + 1.
    uint16_t reg;
    uint16_t value;  // low | high << 8
  };
  // The setters take doubles, and in C++ converting NaN or an out-of-range double to an integer is
  // undefined, so the limit has to come before the conversion. The value is then split: 300 is 44
  // in register 50 and 1 in register 51.
  const Case cases[] = {
      {"red 300", [](ZLVK03C& c, void* h) { return c.SetChipWBRed(h, 300); }, 50, 300},
      {"green 70000 saturates, then 4095", [](ZLVK03C& c, void* h) { return c.SetChipWBGreen(h, 70000); }, 52, 4095},
      {"blue NaN gives 0", [](ZLVK03C& c, void* h) { return c.SetChipWBBlue(h, 0.0 / 0.0); }, 54, 0},
      {"blue -5 gives 0", [](ZLVK03C& c, void* h) { return c.SetChipWBBlue(h, -5); }, 54, 0},
      {"offset 45", [](ZLVK03C& c, void* h) { return c.SetChipOffset(h, 45); }, 35, 45},
      {"offset 1e12 gives 2047", [](ZLVK03C& c, void* h) { return c.SetChipOffset(h, 1e12); }, 35, 2047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(lib(), h()), 0);
    EXPECT_EQ(SensorReg(c.reg) | SensorReg(c.reg + 1) << 8, c.value);
  }
}

// ---------------------------------------------------------------------------
// Exposure

TEST_F(Zlvt03Test, LiveExposureProgramsShutterOrSleepFrames) {
  namespace f = usb3sim::fpga;
  struct Case {
    const char* name;
    double us;
    int32_t shr;
    uint16_t sleepframes;
    uint16_t path;  // SPI path and AMPV switch
  };
  // hmax 720, vmax 3500 at the divider-3 pixel clock: one line is 43.19 us,
  // one frame 151170 us.
  const Case cases[] = {
      {"1 s sleeps 6 frames", 1e6, 1, 6, 1},
      {"0.2 s sleeps at least 2 frames", 2e5, 1, 2, 1},
      {"20 ms is a shutter line", 20000, 3036, 1, 0},
      {"1 h sleeps 23814 frames", 3.6e9, 1, 23814, 1},
  };
  ZLVK03C& c = lib();
  c.streammode = 1;
  c.is_superspeed = 1;
  c.usbtraffic = 0;
  c.hmax_ref = 720;
  c.vmax_ref = 3500;
  // An odd start, so that the rounding shows: row 7 becomes 8 in the crop registers. The crop
  // height is 60 rows more than the window, 1060 for 1000.
  c.unbinroiystart = 7;
  c.unbinroiysize = 1000;
  // Divider 3 goes with a pixel period of 0.059988 us, and 720 of those make the 43.19 us line on
  // which the expected values rest.
  c.SetFreqDiv(h(), 3);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    model().ClearWrites();
    EXPECT_EQ(c.SetChipExposeTime(h(), k.us), 0);
    EXPECT_EQ(c.shr, k.shr);
    EXPECT_EQ(c.camtime, k.us);
    EXPECT_EQ(SensorReg(5) | SensorReg(6) << 8, k.shr);
    EXPECT_EQ(FpgaReg(186), 5);
    // Only the low byte is in this slot: 3036 is 0x0BDC, so 0xDC is expected here.
    EXPECT_EQ(FpgaReg(187), k.shr & 0xFF) << "the shutter line is in the sleep list";
    EXPECT_EQ(model().Decode(f::kSleepFrames), k.sleepframes);
    EXPECT_EQ(FpgaReg(54), k.path);
    EXPECT_EQ(FpgaReg(8), k.path);
    EXPECT_EQ(model().Decode(f::kHmax), 720u);
    EXPECT_EQ(model().Decode(f::kVmax), 3500u);
    EXPECT_EQ(SensorReg(11) | SensorReg(12) << 8, 8) << "the crop starts on an even row";
    EXPECT_EQ(SensorReg(13) | SensorReg(14) << 8, 1060);
    EXPECT_EQ(FpgaReg(35), 1) << "the engine runs again";
  }
  // Traffic lengthens the line: by 256 clocks a step at super speed, 768 below.
  c.usbtraffic = 2;
  c.SetChipExposeTime(h(), 20000);
  EXPECT_EQ(c.hmax, 720u + 512u);
  c.is_superspeed = 0;
  c.SetChipExposeTime(h(), 20000);
  // The traffic is added to hmax_ref afresh on each call and does not build up: the result is
  // 2256, not the earlier 1232 plus 1536.
  EXPECT_EQ(c.hmax, 720u + 1536u);
  EXPECT_EQ(model().Decode(f::kHmax), 720u + 1536u);
}

// In this mode the time is only stored. BeginSingleExposure later works out the shutter line,
// sleep frames and lock frames from camtime and sends them.
TEST_F(Zlvt03Test, SingleFrameModeExposureWritesNothingUntilTheStart) {
  lib().streammode = 0;
  model().ClearWrites();
  EXPECT_EQ(lib().SetChipExposeTime(h(), 1e6), 0);
  EXPECT_TRUE(model().Writes().empty());
}

TEST_F(Zlvt03Test, SettingsThatReprogramTheExposure) {
  ZLVK03C& c = lib();
  c.streammode = 0;
  // The depth selects the divider: 8 bits give divider 2 and a period of 0.04, 16 bits give
  // divider 3. With single frames chosen as well, no exposure writes follow, so the exact write
  // list below can be a single entry.
  c.cambits = 8;
  model().ClearWrites();
  EXPECT_EQ(c.SetDDR(h(), 1), 0);
  EXPECT_EQ(Writes(), (std::vector<W>{Fpga(11, 2)})) << "SetDDR never writes register 30";
  EXPECT_EQ(c.ddrvalue, 1);
  EXPECT_EQ(c.pixelperiod, 0.04);
  EXPECT_EQ(c.SetDDR(h(), 0), 0);
  EXPECT_EQ(c.ddrvalue, 0);

  EXPECT_EQ(c.SetChipBitsMode(h(), 16), 0);
  EXPECT_EQ(c.cambits, 16u);
  EXPECT_EQ(c.chipoutputbits, 12u);
  EXPECT_EQ(c.outputdataactualbits, 12.0);
  EXPECT_EQ(FpgaReg(2), 1);
  EXPECT_EQ(FpgaReg(11), 3);
  // Compared exactly, so the period must be computed to this very double; a rounded 0.06 would
  // fail.
  EXPECT_EQ(c.pixelperiod, 0.05998800239952009);
  EXPECT_EQ(c.SetChipBitsMode(h(), 8), 0);
  EXPECT_EQ(c.chipoutputbits, 8u);
  EXPECT_EQ(FpgaReg(2), 0);
  EXPECT_EQ(FpgaReg(11), 2);

  // Traffic only counts live; the memory is cleared either way.
  model().ClearWrites();
  // In single-frame mode the stored traffic becomes 0 whatever is asked for, yet register 1 is
  // still pulsed to 1 and back to 0.
  EXPECT_EQ(c.SetChipUSBTraffic(h(), 20), 0);
  EXPECT_EQ(c.usbtraffic, 0u);
  EXPECT_EQ(Writes(), (std::vector<W>{Fpga(1, 1), Fpga(1, 0)}));
  c.streammode = 1;
  EXPECT_EQ(c.SetChipUSBTraffic(h(), 20), 0);
  EXPECT_EQ(c.usbtraffic, 20u);
}

// ---------------------------------------------------------------------------
// Window

TEST_F(Zlvt03Test, WindowInBothModes) {
  ZLVK03C& c = lib();
  c.streammode = 1;
  // The caller's window is in binned pixels and the unbinned fields hold twice that: 10, 3, 1000 x
  // 800 becomes 20, 6, 2000 x 1600. camx keeps the binned 1000.
  c.camxbin = c.camybin = 2;
  c.ccdimagew = 4936;
  c.ccdimageh = 3286;
  EXPECT_EQ(c.SetChipResolution(h(), 10, 3, 1000, 800), 0);
  EXPECT_EQ(c.unbinroixstart, 20u);
  EXPECT_EQ(c.unbinroiystart, 6u);
  EXPECT_EQ(c.roixsize, 2000u);
  EXPECT_EQ(c.roiysize, 1600u);
  EXPECT_EQ(c.camx, 1000u);
  EXPECT_EQ(c.chipoutputsizex, 4968u);
  // In live mode the sensor reads just the cropped rows plus 92 more. The start row is already in
  // the crop, so roiystart is the fixed margin of 82, whereas roixstart is 20 plus a margin of 4.
  // The frame length follows from the rows: 1692 + 30 is 1722, and the sleep start lies 12 lines
  // before that.
  EXPECT_EQ(c.chipoutputsizey, 92u + 1600u);
  EXPECT_EQ(c.roixstart, 24u);
  EXPECT_EQ(c.roiystart, 82u);
  EXPECT_EQ(c.vmax_ref, 1722u);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kSleepStart), 1710u);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kSleepEnd), 58u);

  // Refused without a change: beyond the sensor once binned, empty, wrapping.
  struct Bad {
    uint32_t x, y, xs, ys;
  };
  // Against 4936 x 3286 with binning 2: 2469 columns need 4938; a width of 0 is empty; 0xFFFFFFF0
  // + 0x20 would wrap to 0x10 in 32 bits and look small; 1643 rows fit exactly from row 0, but
  // from row 1 they end at 3288.
  for (const Bad& b : {Bad{0, 0, 2469, 10}, Bad{0, 0, 0, 10}, Bad{0xFFFFFFF0u, 0, 0x20, 10}, Bad{0, 1, 10, 1643}}) {
    EXPECT_EQ(c.SetChipResolution(h(), b.x, b.y, b.xs, b.ys), -1);
    EXPECT_EQ(c.roixsize, 2000u);
    EXPECT_EQ(c.camx, 1000u);
  }

  c.streammode = 0;
  c.camxbin = c.camybin = 1;
  // The single-frame sensor size is set by hand because InitChipRegs, which sets it by mode, is
  // not called here. With it the next window passes the range check: 30 + 4936 is 4966 and 50 +
  // 3286 is 3336.
  c.ccdimagew = 4968;
  c.ccdimageh = 3378;
  c.ignoreoverscan = 1;
  model().ClearWrites();
  EXPECT_EQ(c.SetChipResolution(h(), 30, 50, 4936, 3286), 0);
  EXPECT_EQ(c.chipoutputsizey, 3378u);
  EXPECT_EQ(c.vmax_ref, 3500u);
  EXPECT_EQ(SensorReg(13) | SensorReg(14) << 8, 3346);
  // Past the frame with the margins added: the whole output frame.
  EXPECT_EQ(c.roixstart, 0u);
  // Adding the margins gives 30 + 4 + 4936 = 4970 columns, more than 4968, and 50 + 82 + 3286 =
  // 3418 rows, more than 3378. From 0, 0 the ends are 4940 and 3368, so that window keeps its
  // margins.
  EXPECT_EQ(c.roixsize, 4968u);
  EXPECT_EQ(c.roiystart, 0u);
  EXPECT_EQ(c.roiysize, 3378u);
  EXPECT_EQ(c.SetChipResolution(h(), 0, 0, 4936, 3286), 0);
  EXPECT_EQ(c.roixstart, 4u);
  EXPECT_EQ(c.roiystart, 82u);
  // The size of the whole output frame at two bytes a sample, 33563808 bytes, not of the window
  // cut from it.
  EXPECT_EQ(c.psize, 4968u * 3378u * 2u);
}

// ---------------------------------------------------------------------------
// Controls and capabilities

TEST_F(Zlvt03Test, ControlRanges) {
  struct Case {
    CONTROL_ID id;
    double min, max, step;
  };
  const Case cases[] = {
      {CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_CONTRAST, -1, 1, 0.1},   {CONTROL_WBRED, 1, 4020, 1},
      {CONTROL_WBBLUE, 1, 4020, 1},     {CONTROL_WBGREEN, 1, 4020, 1},    {CONTROL_GAMMA, 0, 2, 0.1},
      {CONTROL_OFFSET, 0, 2047, 1},     {CONTROL_EXPOSETIME, 1, 3600000000.0, 1},
      {CONTROL_BITSMODE, 8, 16, 8},     {CONTROL_USBTRAFFIC, 0, 30, 1},   {CONTROL_COOLTEMP, -50, 50, 0.5},
      {CONTROL_TARGETTEMP, -50, 50, 0.5}, {CONTROL_COOLPWM, 0, 255, 1},   {CONTROL_MANUALPWM, 0, 255, 1},
  };
  for (const Case& c : cases) {
    double mn = 0, mx = 0, st = 0;
    EXPECT_EQ(lib().GetControlMinMaxStepValue(c.id, &mn, &mx, &st), 0) << c.id;
    EXPECT_EQ(mn, c.min) << c.id;
    EXPECT_EQ(mx, c.max) << c.id;
    EXPECT_EQ(st, c.step) << c.id;
  }
  // Ids with no range; none of them is in the Capabilities list either. The preset 5 reveals a
  // write to the outputs.
  for (int id : {9, 11, 13, 17, 19, 20, 40, 62}) {
    double mn = 5, mx = 5, st = 5;
    EXPECT_EQ(lib().GetControlMinMaxStepValue(static_cast<CONTROL_ID>(id), &mn, &mx, &st), -1) << id;
    EXPECT_EQ(mn, 5) << "nothing written on -1";
  }
  for (uint8_t mode : {0, 1}) {
    lib().streammode = mode;
    double mn = 0, mx = 0, st = 0;
    EXPECT_EQ(lib().GetControlMinMaxStepValue(CONTROL_GAIN, &mn, &mx, &st), 0);
    // The limit follows streammode at the moment of the call, matching the register the gain goes
    // to: digital in live mode, analog for single frames.
    EXPECT_EQ(mx, mode == 1 ? 255.0 : 4020.0);
    EXPECT_EQ(mn, 1.0);
  }
}

TEST_F(Zlvt03Test, Capabilities) {
  const std::vector<int> has = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 15, 16, 18, 21,
                                22, 34, 35, 37, 41, 42, 48, 51, 52, 57, 58, 59};
  // Walks every id from 0 to 69, so a capability added by mistake fails too. The Bayer pattern id
  // returns the pattern itself, 4, where the other supported ids return 0.
  for (int id = 0; id < 70; id++) {
    const bool yes = std::find(has.begin(), has.end(), id) != has.end();
    const int32_t expected = id == CAM_BAYERPATTERN ? 4 : yes ? 0 : -1;
    EXPECT_EQ(lib().IsChipHasFunction(static_cast<CONTROL_ID>(id)), expected) << id;
  }
  EXPECT_EQ(lib().GeDDRBufferThreshold(), 10000u);
}

// ---------------------------------------------------------------------------
// Start-up

TEST_F(Zlvt03Test, StartUpBySingleFrameAndLiveMode) {
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    ZLVK03C& c = lib();
    c.streammode = mode;
    model().ClearWrites();
    EXPECT_EQ(c.InitChipRegs(h()), 0);
    EXPECT_EQ(c.ccdimagew, mode ? 4936u : 4968u);
    EXPECT_EQ(c.ccdimageh, mode ? 3286u : 3378u);
    EXPECT_EQ(c.camx, c.ccdimagew);
    EXPECT_EQ(c.camy, c.ccdimageh);
    // Both widths use 0.0048 a pixel: 4968 x 0.0048 is 23.8464.
    EXPECT_DOUBLE_EQ(c.ccdchipw, mode ? 4936 * 0.0048 : 23.8464);
    EXPECT_EQ(c.camgain, mode ? 10.0 : 2000.0);
    EXPECT_EQ(c.camoffset, 45.0);
    EXPECT_EQ(c.cambits, 16u);
    EXPECT_EQ(c.chipoutputbits, 12u);
    // The list holds the start-up pairs and the settings.
    EXPECT_EQ(FpgaReg(161), 12);
    EXPECT_EQ(FpgaReg(199), 2);
    EXPECT_EQ(FpgaReg(166), 35);
    EXPECT_EQ(FpgaReg(167), 45);
    EXPECT_EQ(SensorReg(35), 45);
    EXPECT_EQ(SensorReg(1), 2);
    EXPECT_EQ(FpgaReg(30), 1) << "the memory is on";
    EXPECT_EQ(model().Decode(usb3sim::fpga::kDdrSize), 60000u);
    EXPECT_EQ(model().Decode(usb3sim::fpga::kPatchV), 0xFFFFFFFFu);
    EXPECT_EQ(FpgaReg(36), 0) << "lock off";
    if (mode == 0) {
      // The analog gain carries the single-frame gain; the white balance is
      // applied after it.
      EXPECT_EQ(SensorReg(50) | SensorReg(51) << 8, 2000);
      // The analog registers keep 2000 although the white balance is written later, since setting
      // the gain also stored it in the white balance fields.
      EXPECT_EQ(FpgaReg(18), 1);
    } else {
      EXPECT_EQ(FpgaReg(18), 10);
      EXPECT_EQ(SensorReg(50) | SensorReg(51) << 8, 1);
    }
    // Manual cooler drive 0.
    EXPECT_EQ(model().Count(sim::Match::ControlOut(0xF4)), 1u);
    // Empties the log so that the second mode counts its own 0xF4 request and not the first mode's
    // as well.
    model().ClearLog();
  }
}

// ---------------------------------------------------------------------------
// Single exposure and frame

TEST_F(Zlvt03Test, SingleExposureProgramsLockAndStartsOneCountThread) {
  ZLVK03C& c = lib();
  c.streammode = 0;
  c.hmax_ref = 720;
  c.vmax_ref = 3500;
  c.usbtraffic = 0;
  // Set directly, which sends nothing. With lines and frames as in the live test, 1 s gives 6
  // sleep frames, and the lock count is one more, 7.
  c.camtime = 1e6;
  model().ClearWrites();
  EXPECT_EQ(c.BeginSingleExposure(h()), 0);
  EXPECT_EQ(c.exposurestate.load(), 1);
  EXPECT_EQ(cydev[0].camthreadalive.load(), 1);
  EXPECT_EQ(c.shr, 1);
  EXPECT_EQ(c.sleepframes, 6);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kSleepFrames), 6u);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kLockFrames), 7u);
  EXPECT_EQ(FpgaReg(36), 1);
  EXPECT_EQ(FpgaReg(55), 2);
  EXPECT_EQ(FpgaReg(54), 1);
  EXPECT_EQ(FpgaReg(11), 3);
  EXPECT_EQ(FpgaReg(35), 1);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kVmax), 3500u);

  // The thread polls the fill count until the exposure is cancelled.
  const size_t before = model().CountReads();
  while (model().CountReads() < before + 3) zlvtime::SleepMs(30);
  // Beginning again while the count thread runs is allowed, and one cancel afterwards must be
  // enough to end the counting.
  EXPECT_EQ(c.BeginSingleExposure(h()), 0);
  EXPECT_EQ(cydev[0].camthreadalive.load(), 1);
  EXPECT_EQ(c.CancelExposing(h()), 0);
  // Read straight after the call with no wait, so CancelExposing may not return before the thread
  // is marked as ended.
  EXPECT_EQ(cydev[0].camthreadalive.load(), 0);

  // The same exposure again does not program the lock again.
  model().ClearWrites();
  // The lock frames depend on the exposure, which has not changed since the last start, so
  // register 37 must not appear among the writes.
  c.BeginSingleExposure(h());
  for (const W& w : Writes()) EXPECT_NE(w.index, 37) << "no lock frames";
  c.CancelExposing(h());

  // A short exposure: a shutter line, one sleep frame, lock for 2.
  c.camtime = 20000;
  // The new time changes the lock count, so it is programmed again: 1 sleep frame plus 1 is 2. The
  // shutter line is the one live mode gets for 20 ms, 3036.
  c.BeginSingleExposure(h());
  EXPECT_EQ(c.shr, 3036);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kSleepFrames), 1u);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kLockFrames), 2u);
  EXPECT_EQ(FpgaReg(54), 0);
  EXPECT_EQ(SensorReg(0), 12);
  EXPECT_EQ(SensorReg(5) | SensorReg(6) << 8, 3036);
}

TEST_F(Zlvt03Test, SingleFrameFromTheFrameMemory) {
  ZLVK03C& c = lib();
  c.streammode = 0;
  ASSERT_EQ(c.InitRawRoiArray(0), 0);
  // InitChipRegs sets the image size for the mode, so it runs before the window is chosen; a
  // window set earlier would be checked against other limits.
  ASSERT_EQ(c.InitChipRegs(h()), 0);
  ASSERT_EQ(c.SetChipResolution(h(), 10, 20, 64, 32), 0);
  // Single frames are read out whole whatever the window is, and the library cuts the window
  // afterwards. The simulated memory must hold a frame of exactly this size.
  const uint64_t frame = 4968ull * 3378 * 2;
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 16384, frame});
  c.camtime = 1000;
  ASSERT_EQ(c.BeginSingleExposure(h()), 0);
  model().Expose();
  // The buffer is sized by the library's own maximum, not by the window, which leaves room for the
  // untouched byte ExpectWindow looks at.
  std::vector<uint8_t> out(c.GetChipMemoryLength(), 0xAB);
  host::FrameShape got;
  ASSERT_EQ(c.GetSingleFrame(h(), &got.w, &got.h, &got.bpp, &got.channels, out.data()), 0);
  ASSERT_NO_FATAL_FAILURE(host::ExpectShape(got, {64, 32, 16, 1}));
  EXPECT_EQ(c.exposurestate.load(), 5);
  // The test does not set ignoreoverscan, and the window lies at 10, 20 itself, without the 4 and
  // 82 added in WindowInBothModes.
  ExpectWindow(out, frame, 10, 20, 64, 32);

  // A window outside the output frame is refused before any transfer.
  c.roixstart = 4968;
  // Cleared so that the count below covers only the refused call. Endpoint 0x81 is an IN endpoint,
  // the one image data arrives on.
  model().ClearLog();
  EXPECT_EQ(c.GetSingleFrame(h(), &got.w, &got.h, &got.bpp, &got.channels, out.data()), -1);
  EXPECT_EQ(model().Count(sim::Match::Endpoint(0x81)), 0u);
}

// The factory makes this class for its camera type.
TEST(Zlvk03Factory, CameraType4041) {
  // Uses record 1, leaving record 0, where the fixture's camera reports its thread, alone.
  ASSERT_EQ(InitZELVICClass(4041, 1), 0);
  DeviceRecord& r = cydev[1];
  EXPECT_NE(dynamic_cast<ZLVK03C*>(r.camera), nullptr);
  EXPECT_STREQ(r.id, "ZLVK03C-");
  ASSERT_NE(r.camera, nullptr);
  EXPECT_EQ(r.camera->isfx3, 1);
  // The new object starts with the live-mode width; 4968 is what InitChipRegs sets for single
  // frames.
  EXPECT_EQ(r.camera->ccdimagew, 4936u);
  EXPECT_EQ(r.camera->camtime, 20000.0);
  EXPECT_EQ(r.camera->bayerpattern, 4u);
  // The test owns the camera the factory made. It is deleted first and the record reset next, so
  // that no later test finds a stale pointer there.
  delete r.camera;
  ResetDeviceRecord(1);
}

// ---------------------------------------------------------------------------
// Through the C interface

using Zlvk03Host = host::CameraHostTest<DdrCamera>;

// The camera of this class on the bus: a colour model of its line code, with
// the frame memory.
TEST_F(Zlvk03Host, ScanOpenInitAndOneSingleFrame) {
  zlvtime::SetScale(1000);
  usb3sim::Usb3Camera::Options colour;
  colour.colour = true;
  Plug(0xC166, std::make_shared<DdrCamera>(colour));
  void* handle = OpenTheCamera("ZLVK03C-");
  ASSERT_NE(handle, nullptr);
  // The single-frame geometry: the whole read-out frame, debayered at 16 bits.
  const uint32_t memlength = GetZELVICMemLength(handle);
  // The length covers the largest delivery, three channels of two bytes, 100691424 bytes, although
  // the frame read below has one channel and is far smaller.
  EXPECT_EQ(memlength, 4968u * 3378u * 3u * 2u);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_GAIN), 2000.0);
  ASSERT_EQ(SetZELVICResolution(handle, 100, 200, 48, 16), 0);
  const uint64_t frame = 4968ull * 3378 * 2;
  // The memory holds the full read-out frame even though the window is only 48 x 16.
  model().SetLayout({ddrsim::CountForm::Units, 2048, 0, 16384, frame});
  model().ClearWrites();
  ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
  // No exposure time is set here, so the default of 20000 us applies: 1 sleep frame plus 1.
  EXPECT_EQ(model().Decode(usb3sim::fpga::kLockFrames), 2u) << "a 20 ms exposure locks after one frame";
  std::vector<uint8_t> buf(memlength, 0xAB);
  ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {48, 16, 16, 1}));
  ExpectWindow(buf, frame, 100, 200, 48, 16);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

}  // namespace
