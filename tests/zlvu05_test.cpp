// The colour 1280 x 960 camera with its five live windows and the gain
// search. The settings side drives the class from a device record against
// the simulated sensor and checks what it received: the sensor set-up and
// the PLL modes, the gain search with white balance in the channel gains,
// each live window at its limit with the origin clamped, single frames of
// the whole sensor, the exposure from the row length read back (read again
// while it reads 0), traffic, speed and depth. Through the C interface: live
// frames in every window changed while the stream runs (8 and 12 bits,
// debayered, binned), single frames (widened with the guide port on), and
// unplugs while streaming and during the exposure's reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVU05.h"
#include "host/line_fixture.h"
#include "host/usb2_host.h"
#include "models/usb2_model.h"
#include "watchdog.h"

namespace {

using usb2sim::RegWrite;
using usb2sim::SensorWrites;
using usb2sim::Usb2Camera;
using Writes = std::vector<RegWrite>;

std::shared_ptr<Usb2Camera> Camera() {
  Usb2Camera::Options o;
  o.sensor = usb2sim::Sensor1280x960();
  o.identity.subtype = 22;
  return std::make_shared<Usb2Camera>(o);
}

const Writes kInitCmos = {{0x302A, 14},  {0x302C, 1},    {0x302E, 3},   {0x3030, 65},  {0x3082, 41},
                          {0x30B0, 4912}, {0x305E, 255}, {0x3012, 32}, {0x3064, 6146}};
Writes Pll(uint16_t multiplier) {
  return {{0x302A, 14},   {0x302C, 1},   {0x302E, 3},      {0x3030, multiplier}, {0x3082, 41},
          {0x30B0, 4912}, {0x305E, 32},  {0x3EE4, 53768},  {0x3064, 6146}};
}
Writes Join(std::vector<Writes> parts) {
  Writes all;
  for (const Writes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class U05 : public coolsim::LineCameraTest<ZLVU05, Usb2Camera, 0x0921, 3008> {
 protected:
  std::shared_ptr<Usb2Camera> MakeModel() override { return Camera(); }
  uint16_t Reg(uint16_t r) {
    const auto regs = model().I2CTwo();
    return regs.count(r) ? regs.at(r) : 0xDEAD;
  }
  size_t RowLengthReads() {
    return model().Count(sim::Match::If([](const sim::Request& r) {
      return r.kind == sim::Kind::Control && r.in && r.setup.bRequest == 0xB7 && r.setup.wIndex == 0x300C;
    }));
  }
};

TEST_F(U05, SensorSetUpAndPllModes) {
  lib().InitCmos(h());
  EXPECT_EQ(SensorWrites(model().Writes()), kInitCmos);
  const uint16_t multipliers[] = {42, 65, 57};
  for (uint8_t mode = 0; mode < 4; mode++) {
    SCOPED_TRACE(int{mode});
    model().ClearWrites();
    EXPECT_EQ(lib().SetPll(h(), mode), mode < 3 ? 1u : 0u) << "the ratio 1 in every mode";
    EXPECT_EQ(SensorWrites(model().Writes()), mode < 3 ? Pll(multipliers[mode]) : Writes{});
  }
}

// The gain search: one case per analog factor, the edge case of gain 50,
// white balance in the red and blue words, and gains no step reaches.
TEST_F(U05, GainSearchAndWhiteBalance) {
  struct Case {
    double gain, red, blue;
    uint16_t column, analog, word, redWord, blueWord;
  };
  const Case cases[] = {
      // a = 20.4174: factor 10 with 2 + 1/32 (20.3125) beats factor 8's 20.25.
      {50, 50, 50, 0x1330, 0xD308, 65, 65, 65},
      {23.2, 50, 50, 0x1330, 0xD308, 32, 32, 32},   // factor 10
      {18, 50, 50, 0x1330, 0xD208, 32, 32, 32},     // 8
      {10.3, 50, 50, 0x1320, 0xD308, 32, 32, 32},   // 5
      {7.7, 50, 50, 0x1320, 0xD208, 32, 32, 32},    // 4
      {3.8, 50, 50, 0x1310, 0xD308, 32, 32, 32},    // 2.5
      {2.5, 50, 50, 0x1310, 0xD208, 32, 32, 32},    // 2
      {0.6, 50, 50, 0x1300, 0xD308, 32, 32, 32},    // 1.25
      {0, 50, 50, 0x1300, 0xD208, 33, 33, 33},      // 1: strictly nearer
      {1, 50, 50, 0x1300, 0xD308, 36, 36, 36},      // a tie keeps 1.25
      {50, 150, 0, 0x1330, 0xD308, 65, 130, 32},    // red x 2.0, blue x 0.5
      // Beyond every step: the largest analog step with the largest word,
      // not a wrapped word.
      {100.5, 50, 50, 0x1330, 0xD308, 127, 127, 127},
      {120, 50, 50, 0x1330, 0xD308, 127, 127, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain << " balance " << c.red << "/" << c.blue);
    lib().camred2green = c.red;
    lib().camblue2green = c.blue;
    lib().camtime = 20000;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipGain(h(), c.gain), 0);
    EXPECT_EQ(lib().camgain, c.gain);
    EXPECT_EQ(lib().camtime, 20000) << "the exposure set is kept";
    const Writes w = SensorWrites(model().Writes());
    // The gain under a 1 ms exposure, then the exposure set again.
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w.front().first, 0x3012);
    EXPECT_EQ(w.back().first, 0x3012);
    EXPECT_EQ(Writes(w.begin() + 1, w.end() - 1), (Writes{{0x30B0, c.column},
                                                           {0x3EE4, c.analog},
                                                           {0x3058, c.blueWord},
                                                           {0x305A, c.redWord},
                                                           {0x305C, c.word},
                                                           {0x3056, c.word}}));
  }
  // The balance setters apply the gain again; green only stores.
  lib().camgain = 50;
  ASSERT_EQ(lib().SetChipWBRed(h(), 150), 0);
  EXPECT_EQ(Reg(0x305A), 130);
  ASSERT_EQ(lib().SetChipWBBlue(h(), 0), 0);
  EXPECT_EQ(Reg(0x3058), 32);
  model().ClearWrites();
  ASSERT_EQ(lib().SetChipWBGreen(h(), 70), 0);
  EXPECT_EQ(lib().camgreen, 70);
  EXPECT_TRUE(model().Writes().empty());
}

// Each live window at its limit and with its origin clamped, binned, and
// single-frame mode always reading the whole sensor.
TEST_F(U05, LiveWindowsAtTheirLimitsAndSingleFramesWhole) {
  ASSERT_EQ(lib().SetChipBitsMode(h(), 8), 0);
  struct Case {
    const char* name;
    uint8_t stream;
    uint32_t bin, x, y, w, h;
    uint32_t window, mode, outx, outy, roix, roiy;
    uint16_t multiplier, frameLength, rowLength;
  };
  const Case cases[] = {
      {"320 x 240 at its limit", 1, 1, 0, 0, 320, 240, 320, 5, 0, 0, 0, 0, 65, 266, 1388},
      // The 320 x 240 window placed as far as it goes (960, 720); the
      // request cut from it at (10, 30).
      {"320 x 240 clamped", 1, 1, 970, 750, 300, 200, 320, 5, 960, 720, 10, 30, 65, 266, 1388},
      {"640 x 480 clamped", 1, 1, 900, 400, 321, 240, 640, 4, 640, 400, 260, 0, 65, 506, 1388},
      {"640 x 480 at its limit", 1, 1, 640, 480, 640, 480, 640, 4, 640, 480, 0, 0, 65, 506, 1388},
      {"800 x 600 at its limit", 1, 1, 480, 360, 800, 600, 800, 3, 480, 360, 0, 0, 57, 626, 1388},
      {"800 x 600 clamped", 1, 1, 600, 400, 641, 481, 800, 3, 480, 360, 120, 40, 57, 626, 1388},
      {"1024 x 768 at its limit", 1, 1, 256, 192, 1024, 768, 1024, 2, 256, 192, 0, 0, 42, 795, 1388},
      {"taller than 768 rows", 1, 1, 200, 100, 1024, 860, 1280, 1, 0, 0, 200, 100, 42, 990, 1650},
      {"the whole sensor", 1, 1, 100, 50, 1025, 768, 1280, 1, 0, 0, 100, 50, 42, 990, 1650},
      {"binned 2x2 and clamped", 1, 2, 485, 370, 150, 110, 320, 5, 960, 720, 10, 20, 65, 266, 1388},
      {"single frame", 0, 1, 10, 20, 320, 240, 1280, 1, 0, 0, 10, 20, 42, 990, 1650},
      {"single frame binned", 0, 2, 10, 20, 320, 240, 1280, 1, 0, 0, 20, 40, 42, 990, 1650},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().streammode = c.stream;
    lib().camxbin = lib().camybin = c.bin;
    lib().resolutionmode = 0;
    lib().lastxsize = 0;  // the window applied in full
    model().ClearWrites();
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.w, c.h), 0);
    const uint32_t wh = c.window * 3 / 4;
    const uint16_t rowEnd = static_cast<uint16_t>(c.outy + wh + 3), columnEnd = static_cast<uint16_t>(c.outx + c.window + 3);
    EXPECT_EQ(SensorWrites(model().Writes()),
              Join({kInitCmos, Pll(c.multiplier),
                    {{0x3002, c.outy + 4},
                     {0x3004, c.outx + 4},
                     {0x3006, rowEnd},
                     {0x3008, columnEnd},
                     {0x300A, c.frameLength},
                     {0x301A, 4316},
                     {0x300C, c.rowLength}}}));
    EXPECT_EQ(lib().resolutionmode, c.mode);
    EXPECT_EQ(lib().pllratio, 1u);
    EXPECT_EQ(lib().chipoutputsizex, c.window);
    EXPECT_EQ(lib().chipoutputsizey, wh);
    EXPECT_EQ(lib().chipoutputx, c.outx);
    EXPECT_EQ(lib().chipoutputy, c.outy);
    EXPECT_EQ(lib().roixstart, c.roix);
    EXPECT_EQ(lib().roiystart, c.roiy);
    EXPECT_EQ(lib().roixsize, c.w * c.bin);
    EXPECT_EQ(lib().roiysize, c.h * c.bin);
    const auto frame = model().NextFrame();
    ASSERT_TRUE(frame.has_value()) << "a window the sensor sends";
    EXPECT_EQ(frame->width, c.window);
    EXPECT_EQ(frame->x0, c.outx);
    EXPECT_EQ(frame->y0, c.outy);
    model().ClearWrites();
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.w, c.h), 0);
    EXPECT_TRUE(model().Writes().empty()) << "the same window again";
  }
  // 1024 x 768 again at the same depth keeps the sensor set-up.
  lib().streammode = 1;
  lib().camxbin = lib().camybin = 1;
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 1024, 768), 0);
  lib().lastxsize = 0;
  model().ClearWrites();
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 1024, 768), 0);
  EXPECT_EQ(SensorWrites(model().Writes()).front(), RegWrite(0x302A, 14));
  EXPECT_EQ(SensorWrites(model().Writes()).size(), Pll(42).size() + 7);

  // Refused with nothing written: 1000 + 300 columns, beyond the sensor
  // after binning, empty, or wrapping 32 bits.
  model().ClearWrites();
  EXPECT_EQ(lib().SetChipResolution(h(), 1000, 0, 300, 200), -1);
  lib().camxbin = lib().camybin = 2;
  for (const auto& w : {std::vector<uint32_t>{0, 0, 641, 10}, {0, 0, 10, 481}, {0, 0, 0, 10}, {0, 0, 10, 0},
                        {0xFFFFFFF0u, 0, 32, 10}, {0, 0x80000000u, 10, 0x80000000u}})
    EXPECT_EQ(lib().SetChipResolution(h(), w[0], w[1], w[2], w[3]), -1);
  EXPECT_TRUE(model().Writes().empty());
}

// The exposure by the row length read back: short and long at each speed,
// the row length read again while it reads 0, and a failed read.
TEST_F(U05, ExposureFromTheRowLength) {
  struct Case {
    uint32_t speed;
    uint16_t length;  // 0x300C
    uint32_t zeros;   // reads of 0x300C that answer 0 first
    double us;
    uint16_t rows;
    uint32_t ms;  // the rest in whole milliseconds by 0xC1
    size_t reads;
  };
  const Case cases[] = {
      // The whole sensor at traffic 30: 3150 clocks, 262.5 us a row at 12 MHz.
      {0, 3150, 0, 20000, 76, 0, 1},
      {1, 3150, 0, 20000, 152, 0, 1},
      {2, 3150, 0, 20000, 304, 0, 1},
      {5, 3150, 0, 20000, 304, 0, 1},  // any other speed times as 48 MHz
      {0, 3150, 0, 17062500, 65000, 0, 1},
      {0, 3150, 0, 20000000, 65000, 2937, 1},
      {2, 3150, 0, 5000000, 65000, 734, 1},
      {0, 3150, 0, 10, 1, 0, 1},  // never no rows
      // Read three times more while it reads 0: the last read holds.
      {0, 3150, 3, 20000, 76, 0, 4},
      // Still 0: no row time, so every exposure is a long one.
      {0, 3150, 4, 20000, 65000, 20, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " " << c.us << " us, " << c.zeros << " zero reads");
    model().SetI2CTwo(0x300C, c.length);
    model().ZeroReads(0x300C, c.zeros);
    lib().zelvicspeed = c.speed;
    model().ClearWrites();
    model().ClearLog();
    EXPECT_EQ(lib().SetChipExposeTime(h(), c.us), 0);
    EXPECT_EQ(lib().camtime, c.us);
    EXPECT_EQ(lib().longexposure, c.ms != 0 ? 1 : 0);
    EXPECT_EQ(SensorWrites(model().Writes()), (Writes{{0x3012, c.rows}}));
    EXPECT_EQ(RowLengthReads(), c.reads);
    const auto counts = model().Writes(0xC1);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].data, (sim::Bytes{0, 0, 0, 0}));
    EXPECT_EQ(counts[1].data[0], 0);
    EXPECT_EQ(usb2sim::RemainderOf(counts[1].data), c.ms);
  }
  // A read that fails gives no exposure.
  model().ClearWrites();
  model().FailNext(sim::Match::ControlIn(0xB7), sim::Fault::Stall());
  EXPECT_EQ(lib().SetChipExposeTime(h(), 20000), -1);
  EXPECT_TRUE(SensorWrites(model().Writes()).empty());
  model().ZeroReads(0x300C, 1);
  model().FailNext(sim::Match::ControlIn(0xB7), sim::Fault::Stall(), 1, 2);
  EXPECT_EQ(lib().SetChipExposeTime(h(), 20000), -1) << "a re-read that fails";
}

// Before any window set the clock ratio, the exposure has a row time.
TEST_F(U05, ExposureBeforeTheFirstWindow) {
  model().SetI2CTwo(0x300C, 1650);
  EXPECT_EQ(lib().SetChipExposeTime(h(), 20000), 0);
  EXPECT_EQ(Reg(0x3012), 145) << "20000 / (1650 / 12)";
}

TEST_F(U05, TrafficSpeedAndDepth) {
  // The row length by the window's width.
  lib().camtime = 20000;
  for (uint32_t w : {1280u, 640u}) {
    SCOPED_TRACE(w);
    lib().lastxsize = 0;
    ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, w, w * 3 / 4), 0);
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipUSBTraffic(h(), 7), 0);
    EXPECT_EQ(Reg(0x300C), 7 * 50 + (w == 1280 ? 1650 : 1388));
    EXPECT_EQ(lib().usbtraffic, 7u);
    EXPECT_EQ(lib().camtime, 20000);
    const Writes writes = SensorWrites(model().Writes());
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].first, 0x3012) << "a 1 ms exposure while the row length changes";
    EXPECT_EQ(writes[2].first, 0x3012);
  }
  // At 16 bits any speed but 0 is sent as 1.
  struct Speed {
    uint32_t bits, speed;
    uint8_t sent;
  };
  for (const Speed& s : {Speed{16, 2, 1}, Speed{16, 0, 0}, Speed{8, 2, 2}}) {
    SCOPED_TRACE(testing::Message() << s.bits << " bits speed " << s.speed);
    lib().cambits = s.bits;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipSpeed(h(), s.speed), 0);
    EXPECT_EQ(model().Writes(0xC8).back().data, sim::Bytes{s.sent});
    EXPECT_EQ(lib().zelvicspeed, s.speed);
  }
  struct Depth {
    uint8_t stream, guide;
    uint32_t bits, cambits, outbits;
    uint8_t expand, depth;
  };
  for (const Depth& c : {Depth{1, 1, 16, 16, 12, 0, 1}, Depth{1, 1, 8, 8, 8, 0, 0}, Depth{0, 1, 16, 8, 8, 1, 0},
                         Depth{0, 0, 16, 16, 12, 0, 1}, Depth{1, 1, 9, 8, 8, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.stream} << " guide " << int{c.guide} << " bits " << c.bits);
    lib().streammode = c.stream;
    lib().guideportonoff = c.guide;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipBitsMode(h(), c.bits), 0);
    EXPECT_EQ(lib().cambits, c.cambits);
    EXPECT_EQ(lib().chipoutputbits, c.outbits);
    EXPECT_EQ(lib().expand8to16, c.expand);
    EXPECT_EQ(model().Writes(0xCD).back().data, sim::Bytes{c.depth});
  }
}

// ---------------------------------------------------------------------------
// Through the C interface.

class U05Host : public usb2sim::Usb2ModelHost {};

TEST_F(U05Host, LiveFramesInEveryWindow) {
  PlugCamera(Camera(), 30);
  void* handle = OpenTheCamera("ZLVU05-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveWindows(handle,
                    {{960, 720, 320, 240}, {970, 750, 300, 200}, {10, 20, 640, 480}, {480, 360, 800, 600},
                     {256, 192, 1024, 768}, {0, 0, 1280, 960}},
                    800, 2);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(model().PendingCount(Usb2Camera::kStreamEp), 0u);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Single frames read the whole sensor: 8 bits, 16 with the guide port on
// (8-bit transfers widened), 12 bits without it.
TEST_F(U05Host, SingleFramesWholeSensorWidenedAndTwelveBit) {
  PlugCamera(Camera(), 30);
  void* handle = OpenTheCamera("ZLVU05-", [](void* h) { SetZELVICStreamMode(h, 0); });
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
  ASSERT_EQ(SetZELVICResolution(handle, 100, 50, 320, 240), 0);
  EXPECT_EQ(model().NextFrame()->width, 1280u) << "the whole sensor";
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 8, 1}));
  ExpectFrame(buf, {0, 0, 8}, {100, 50, 320, 240, 8});
  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  EXPECT_EQ(model().Depth(), uint8_t{0});
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 16, 1}));
  EXPECT_TRUE(WidenedFromCamera(buf, {100, 50, 320, 240, 8})) << "the 8-bit frame widened";
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_GUIDEMODE, 0), 0);
  EXPECT_EQ(model().Depth(), uint8_t{1});
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 16, 1}));
  ExpectFrame(buf, {0, 0, 12}, {100, 50, 320, 240, 16});
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

TEST_F(U05Host, UnplugWhileStreaming) {
  PlugCamera(Camera(), 30);
  void* handle = OpenTheCamera("ZLVU05-");
  ASSERT_NE(handle, nullptr);
  ExpectUnplugEndsTheStream(handle);
}

TEST_F(U05Host, UnplugDuringTheExposureReads) {
  PlugCamera(Camera(), 30);
  void* handle = OpenTheCamera("ZLVU05-");
  ASSERT_NE(handle, nullptr);
  model().ZeroReads(0x300C, 3);
  // The row length reads 0 first: the unplug comes at its first re-read.
  ExpectUnplugDuringTheExposureReads(handle, 2);
}

}  // namespace
