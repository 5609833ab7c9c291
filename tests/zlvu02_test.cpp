// The sensor family with 8-bit register addresses: the colour and mono
// 2592 x 1944 cameras and the colour 2048 x 1536 camera. The settings side
// drives each class from a device record against the simulated sensor and
// checks the registers it received: exposure from the timing registers read
// back (bin codes, each speed, the camera's millisecond count), the colour
// gain's three ranges, the mono gain table, windows, depth, speed, traffic
// and the focus strip. Through the C interface: live and single frames
// pixel by pixel (8 and 12 bits, debayered, binned, widened), window changes
// while live, and unplugs while streaming and during the exposure's reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVU02.h"
#include "host/camera_host.h"
#include "host/line_fixture.h"
#include "host/usb2_host.h"
#include "models/usb2_model.h"
#include "watchdog.h"

namespace {

using usb2sim::Usb2Camera;
using usb2sim::RegWrite;
using usb2sim::SensorWrites;

std::shared_ptr<Usb2Camera> Camera(uint8_t subtype, uint8_t colour) {
  Usb2Camera::Options o;
  o.sensor = subtype == 2 ? usb2sim::Sensor2048x1536() : usb2sim::Sensor2592x1944();
  o.identity.subtype = subtype;
  o.identity.colour = colour;
  return std::make_shared<Usb2Camera>(o);
}

// One class of the family driven from a device record; the library's waits
// run at 1/1000 of their length.
template <class Lib, uint32_t Type>
class Family : public coolsim::LineCameraTest<Lib, Usb2Camera, 0x0921, Type> {
  using Base = coolsim::LineCameraTest<Lib, Usb2Camera, 0x0921, Type>;

 public:
  // For the case tables shared by the cameras.
  using Base::h;
  using Base::lib;
  using Base::model;

 protected:
  std::shared_ptr<Usb2Camera> MakeModel() override { return Camera(Type == 3015 ? 2 : 5, Type == 3014 ? 0 : 1); }
  uint16_t Reg(uint16_t r) {
    const auto regs = this->model().I2CTwo();
    return regs.count(r) ? regs.at(r) : 0xDEAD;
  }
};
class U02C : public Family<ZLVU02_C, 3011> {};
class U02M : public Family<ZLVU02_M, 3014> {};
class U04C : public Family<ZLVU04_C, 3015> {};

// Timing registers as read back, the speed and the exposure asked for, and
// what the sensor and the camera's count get.
struct ExposureCase {
  uint32_t speed;
  uint16_t width, blank, delay, rowMode, columnMode;
  double us;
  uint16_t rows;
  uint32_t ms;  // the whole exposure by 0xC1 (0: a short exposure)
};

template <class F>
void ExpectExposures(F& f, const std::vector<ExposureCase>& cases, size_t clears) {
  for (const ExposureCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " " << c.us << " us, modes " << c.rowMode << "/"
                                    << c.columnMode);
    f.model().SetI2CTwo(0x04, c.width);
    f.model().SetI2CTwo(0x05, c.blank);
    f.model().SetI2CTwo(0x0C, c.delay);
    f.model().SetReadBack(0x22, c.rowMode);
    f.model().SetReadBack(0x23, c.columnMode);
    f.lib().zelvicspeed = c.speed;
    f.lib().isexposureupdate = 0;
    f.model().ClearWrites();
    EXPECT_EQ(f.lib().SetChipExposeTime(f.h(), c.us), 0);
    EXPECT_EQ(f.lib().camtime, c.us);
    EXPECT_EQ(f.lib().isexposureupdate, 1);
    EXPECT_EQ(SensorWrites(f.model().Writes()), (std::vector<RegWrite>{{0x09, c.rows}}));
    const auto counts = f.model().Writes(0xC1);
    ASSERT_EQ(counts.size(), clears + 1);
    for (size_t i = 0; i < clears; i++) EXPECT_EQ(counts[i].data, (sim::Bytes{0, 0, 0, 0}));
    EXPECT_EQ(counts.back().data[0], 0);
    EXPECT_EQ(usb2sim::RemainderOf(counts.back().data), c.ms);
    if (c.ms == 0) {
      // 100 ms on the library's clock between "no long exposure" and the rows.
      const auto all = f.model().Writes();
      const auto rows = std::find_if(all.begin(), all.end(), [](const usb3sim::Write& w) { return w.request == 0xBB; });
      EXPECT_GE(rows->ms - counts.back().ms, 100.0);
    }
  }
}

TEST_F(U02C, ExposureShortAndLongAtEachSpeedAndBinCode) {
  // The whole 2592-wide window at traffic 0: W 2591, HB 409, SD 0. Speed 0
  // without bin codes: the blanking max(450, 409 + 1) and 2592 / 2 columns,
  // 1746 clocks, a row of 2 x 1746 / 12 = 291 us; the overhead 2 x 212 / 12 us.
  ExpectExposures(*this,
                  {
                      {0, 2591, 409, 0, 0, 0, 20000, 68, 0},
                      {1, 2591, 409, 0, 0, 0, 20000, 137, 0},
                      {2, 2591, 409, 0, 0, 0, 20000, 275, 0},
                      {7, 2591, 409, 0, 0, 0, 20000, 68, 0},  // an unknown speed times as speed 0
                      {0, 2591, 409, 0, 0, 0, 4364964, 14999, 0},
                      {0, 2591, 409, 0, 0, 0, 4364965, 15000, 4364},
                      {0, 2591, 409, 0, 0, 0, 5e6, 15000, 5000},
                      {2, 2591, 409, 0, 0, 0, 2e6, 15000, 2000},
                      {0, 2591, 409, 0, 0, 0, 1, 1, 0},  // never no rows
                      {0, 2591, 409, 0, 0, 0, 1e12, 15000, 0xFFFFFF},  // the count stops at its 24 bits
                      // Row bin 1, column bin 2 with the column skip 1: blanking 766,
                      // half the columns, overhead 2 x 420 / 12.
                      {0, 2591, 409, 0, 0x10, 0x21, 20000, 85, 0},
                      {0, 2591, 409, 0, 0x20, 0x22, 20000, 63, 0},
                      {0, 2591, 409, 0, 0x20, 0x20, 20000, 43, 0},
                      // Bin code 3 is no code of the table; the row floor 186 x 4 + 140.
                      {0, 2591, 2000, 0, 0x30, 0x33, 20000, 51, 0},
                  },
                  0);
}

TEST_F(U04C, ExposureClearsTheCountFirst) {
  ExpectExposures(*this,
                  {
                      {0, 2047, 409, 0, 0, 0, 20000, 81, 0},
                      {2, 2047, 409, 0, 0, 0, 20000, 325, 0},
                      {2, 2047, 409, 0, 0, 0, 1.5e6, 15000, 1500},
                  },
                  1);
}

// A timing register that cannot be read gives no exposure: nothing is
// written from an error code taken for a register value.
TEST_F(U02C, ExposureRefusedWhenARegisterReadFails) {
  model().SetI2CTwo(0x09, 77);
  model().FailNext(sim::Match::ControlIn(0xB7), sim::Fault::Stall(), 1, 3);
  EXPECT_EQ(lib().SetChipExposeTime(h(), 20000), -1);
  EXPECT_EQ(Reg(0x09), 77);
  EXPECT_EQ(model().Writes(0xC1).size(), 0u);
  EXPECT_EQ(lib().SetChipExposeTime(h(), 20000), 0) << "the next reads answer";
}

// Green (0x2B, 0x2E), red (0x2D) and blue (0x2C) by gain and white balance.
struct GainCase {
  double gain, red2green, blue2green;
  uint16_t green, red, blue;
};

template <class F>
void ExpectColourGains(F& f, const std::vector<GainCase>& cases) {
  for (const GainCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain << " balance " << c.red2green << "/" << c.blue2green);
    f.lib().camred2green = c.red2green;
    f.lib().camblue2green = c.blue2green;
    f.lib().camtime = 20000;
    f.model().ClearWrites();
    EXPECT_EQ(f.lib().SetChipGain(f.h(), c.gain), 0);
    EXPECT_EQ(f.lib().camgain, c.gain);
    EXPECT_EQ(f.lib().isgainupdate, 1);
    EXPECT_EQ(f.lib().camtime, 20000) << "the exposure set is kept";
    const auto writes = SensorWrites(f.model().Writes());
    // The gain between the shortest exposure and the one set.
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[0], RegWrite(0x09, 1));
    EXPECT_EQ(std::vector<RegWrite>(writes.begin() + 1, writes.end() - 1),
              (std::vector<RegWrite>{{0x2B, c.green}, {0x2E, c.green}, {0x2D, c.red}, {0x2C, c.blue}}));
    EXPECT_EQ(writes[5].first, 0x09);
    EXPECT_GT(writes[5].second, 1);
  }
}

TEST_F(U02C, ColourGainRangesAtTheirEdges) {
  model().SetI2CTwo(0x04, 2591);
  model().SetI2CTwo(0x05, 409);
  const double top = 26.4375 / 1.26;
  ASSERT_EQ(14.0625 * 1.26, 17.71875);
  ASSERT_EQ(top * 1.26, 26.4375);
  ExpectColourGains(*this, {
                               // Gain 10 (x 12.6) at balance 50: 44 + 0xA00, red and blue code 10.
                               {10, 50, 50, 2604, 2604, 2604},
                               {10, 150, 0, 2604, 44 + 28 * 256, 44 + 1 * 256},
                               {0, 50, 50, 2560, 2560, 2560},
                               {14.0625, 50, 50, 63 + 0xA00, 2623, 2623},  // x = 17.71875: the first range
                               {14.07, 50, 50, 31 + 0xA40, 2655, 2655},     // just above it: the second
                               {top, 50, 50, 47 + 0xA40, 2671, 2671},       // x = 26.4375: still the second
                               {21, 50, 50, 19 * 256 + 0x5F, 4959, 4959},   // just above: the third
                               {100, 150, 50, 31327, 122 * 256 + 0x40 + 62, 31327},
                               // Past the registers' 16 bits the values stop at the top.
                               {600, 50, 50, 0xFFFF, 0xFFFF, 0xFFFF},
                           });
  // The balance setters apply the gain again; green only stores.
  lib().camgain = 10;
  ASSERT_EQ(lib().SetChipWBRed(h(), 150), 0);
  EXPECT_EQ(Reg(0x2D), 44 + 28 * 256);
  ASSERT_EQ(lib().SetChipWBBlue(h(), 0), 0);
  EXPECT_EQ(Reg(0x2C), 44 + 256);
  model().ClearWrites();
  ASSERT_EQ(lib().SetChipWBGreen(h(), 90), 0);
  EXPECT_EQ(lib().camgreen, 90);
  EXPECT_TRUE(model().Writes().empty());
}

TEST_F(U04C, ColourGainBalanceWithoutTheOffset) {
  model().SetI2CTwo(0x04, 2047);
  model().SetI2CTwo(0x05, 409);
  // Balance 50 is a factor 0.5 here: code (1.125 - 1) x 8 = 1.
  ExpectColourGains(*this, {{10, 50, 50, 2604, 300, 300}, {10, 100, 50, 2604, 2604, 300}});
}

TEST_F(U02M, GainTableAndOneWriteForARepeatedGain) {
  struct Case {
    double gain;
    uint16_t value;
  };
  // A fresh camera stores gain 0 and writes it all the same.
  for (const Case& c : {Case{0, 6}, Case{35, 41}, Case{36, 48}, Case{37, 1072}, Case{66, 30768}, Case{67, 30768},
                        Case{1e9, 30768}, Case{-3, 6}, Case{12.7, 18}}) {
    SCOPED_TRACE(c.gain);
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipGain(h(), c.gain), 0);
    EXPECT_EQ(SensorWrites(model().Writes()), (std::vector<RegWrite>{{0x35, c.value}}));
    EXPECT_EQ(lib().camgain, c.gain);
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipGain(h(), c.gain), 0);
    EXPECT_TRUE(model().Writes().empty()) << "the same gain again";
  }
  // A write that failed is sent again.
  model().FailNext(sim::Match::ControlOut(0xBB), sim::Fault::Stall());
  EXPECT_NE(lib().SetChipGain(h(), 20), 0);
  model().ClearWrites();
  EXPECT_EQ(lib().SetChipGain(h(), 20), 0);
  EXPECT_EQ(SensorWrites(model().Writes()), (std::vector<RegWrite>{{0x35, 26}}));
}

// A window: the registers, the frame transferred, and the region cut from it.
struct WindowCase {
  const char* name;
  uint8_t stream;
  uint32_t bin, x, y, w, h;
  uint16_t row, column, height, width;  // 0x01..0x04
  uint32_t roix, roiy;
};

template <class F>
void ExpectWindows(F& f, const std::vector<WindowCase>& cases) {
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    f.lib().streammode = c.stream;
    f.lib().camxbin = f.lib().camybin = c.bin;
    ASSERT_EQ(f.lib().SetChipBitsMode(f.h(), 8), 0);
    f.lib().lastxsize = 0;  // the window applied in full
    f.lib().isresolutionupdate = 0;
    f.model().ClearWrites();
    ASSERT_EQ(f.lib().SetChipResolution(f.h(), c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(SensorWrites(f.model().Writes()), (std::vector<RegWrite>{{0x01, c.row},
                                                                       {0x02, c.column},
                                                                       {0x03, c.height},
                                                                       {0x04, c.width},
                                                                       {0x22, 0},
                                                                       {0x23, 0}}));
    EXPECT_EQ(f.lib().chipoutputsizex, c.width + 1u);
    EXPECT_EQ(f.lib().chipoutputsizey, c.height + 1u);
    EXPECT_EQ(f.lib().roixstart, c.roix);
    EXPECT_EQ(f.lib().roiystart, c.roiy);
    EXPECT_EQ(f.lib().roixsize, c.w * c.bin);
    EXPECT_EQ(f.lib().roiysize, c.h * c.bin);
    EXPECT_EQ(f.lib().camx, c.w * c.bin);
    EXPECT_EQ(f.lib().isresolutionupdate, 1);
    EXPECT_EQ(f.model().NextFrame().has_value(), true) << "a window the sensor sends";
    // The same window again writes nothing.
    f.model().ClearWrites();
    ASSERT_EQ(f.lib().SetChipResolution(f.h(), c.x, c.y, c.w, c.h), 0);
    EXPECT_TRUE(f.model().Writes().empty());
  }
}

template <class F>
void ExpectRefused(F& f, uint32_t width, uint32_t height) {
  // Beyond the sensor after binning, empty, or wrapping 32 bits: -1 and
  // nothing written.
  f.lib().camxbin = f.lib().camybin = 2;
  f.model().ClearWrites();
  for (const auto& w : {std::vector<uint32_t>{0, 0, width / 2 + 1, 10}, {0, 0, 10, height / 2 + 1}, {0, 0, 0, 10},
                        {0, 0, 10, 0}, {0xFFFFFFF0u, 0, 32, 10}, {0, 0x80000000u, 10, 0x80000000u}}) {
    EXPECT_EQ(f.lib().SetChipResolution(f.h(), w[0], w[1], w[2], w[3]), -1);
  }
  EXPECT_TRUE(f.model().Writes().empty());
  f.lib().camxbin = f.lib().camybin = 1;
}

TEST_F(U02C, WindowsInBothModes) {
  ExpectWindows(*this, {
                           {"whole sensor", 1, 1, 0, 0, 2592, 1944, 54, 16, 1943, 2591, 0, 0},
                           {"window", 1, 1, 100, 50, 640, 480, 104, 116, 479, 639, 0, 0},
                           {"binned 2x2", 1, 2, 10, 20, 300, 200, 94, 36, 399, 599, 0, 0},
                           {"single frames read the window too", 0, 1, 8, 6, 320, 240, 60, 24, 239, 319, 0, 0},
                       });
  ExpectRefused(*this, 2592, 1944);
}

TEST_F(U04C, LiveWindowBinnedAndSingleFramesTheWholeSensor) {
  ExpectWindows(*this, {
                           {"live window", 1, 1, 100, 50, 640, 480, 70, 128, 479, 639, 0, 0},
                           // The sensor reads bin x the request, as the frame path sums it.
                           {"live binned 2x2", 1, 2, 10, 20, 300, 200, 60, 48, 399, 599, 0, 0},
                           {"single frame", 0, 1, 100, 50, 640, 480, 20, 28, 1535, 2047, 100, 50},
                           {"single frame binned", 0, 2, 10, 20, 300, 200, 20, 28, 1535, 2047, 20, 40},
                       });
  ExpectRefused(*this, 2048, 1536);
}

// Depth, speed and traffic.
TEST_F(U02C, DepthSpeedAndTraffic) {
  struct Case {
    uint8_t stream, guide;
    uint32_t bits;
    uint32_t cambits, outbits;
    uint8_t expand, depth;
  };
  for (const Case& c : {Case{1, 1, 16, 16, 12, 0, 1}, Case{1, 1, 8, 8, 8, 0, 0}, Case{0, 1, 16, 8, 8, 1, 0},
                        Case{0, 0, 16, 16, 12, 0, 1}, Case{1, 1, 10, 8, 8, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.stream} << " guide " << int{c.guide} << " bits " << c.bits);
    lib().streammode = c.stream;
    lib().guideportonoff = c.guide;
    lib().isbitsupdate = 0;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipBitsMode(h(), c.bits), 0);
    EXPECT_EQ(lib().cambits, c.cambits);
    EXPECT_EQ(lib().chipoutputbits, c.outbits);
    EXPECT_EQ(lib().expand8to16, c.expand);
    EXPECT_EQ(lib().isbitsupdate, 1);
    ASSERT_EQ(model().Writes(0xCD).size(), 1u);
    EXPECT_EQ(model().Writes(0xCD)[0].data, sim::Bytes{c.depth});
  }
  // After a stop, which forgets the cache, the depth re-applies the window
  // the host set.
  lib().streammode = 1;
  ASSERT_EQ(lib().SetChipBitsMode(h(), 8), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 4, 2, 128, 64), 0);
  ASSERT_EQ(lib().StopLiveExposure(h()), 0);
  model().ClearWrites();
  ASSERT_EQ(lib().SetChipBitsMode(h(), 16), 0);
  EXPECT_EQ(Reg(0x04), 127);
  EXPECT_EQ(Reg(0x02), 20);

  // At 16 bits any speed but 0 is sent as 1; the exposure still times the
  // speed asked for.
  struct Speed {
    uint32_t bits, speed;
    uint8_t sent;
  };
  for (const Speed& s : {Speed{16, 2, 1}, Speed{16, 0, 0}, Speed{8, 2, 2}, Speed{8, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << s.bits << " bits speed " << s.speed);
    lib().cambits = s.bits;
    lib().isspeedupdate = 0;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipSpeed(h(), s.speed), 0);
    ASSERT_EQ(model().Writes(0xC8).size(), 1u);
    EXPECT_EQ(model().Writes(0xC8)[0].data, sim::Bytes{s.sent});
    EXPECT_EQ(lib().zelvicspeed, s.speed);
    EXPECT_EQ(lib().isspeedupdate, 1);
    EXPECT_EQ(SensorWrites(model().Writes()).size(), 1u) << "the exposure set again";
  }
  lib().camtime = 20000;
  lib().zelvicspeed = 0;
  model().ClearWrites();
  EXPECT_EQ(lib().SetChipUSBTraffic(h(), 3), 0);
  EXPECT_EQ(Reg(0x05), 3 * 70 + 409);
  EXPECT_EQ(Reg(0x06), 25);
  EXPECT_EQ(lib().usbtraffic, 3u);
  EXPECT_EQ(lib().istrafficupdate, 1);
  EXPECT_EQ(lib().camtime, 20000);
  const auto writes = SensorWrites(model().Writes());
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes.front().first, 0x09) << "a short exposure while the blanking changes";
  EXPECT_EQ(writes.back().first, 0x09) << "then the exposure set";
  EXPECT_EQ(lib().SetChipUSBTraffic(h(), 1000000), 0);
  EXPECT_EQ(Reg(0x05), 0xFFFF) << "stops at the register's top";
}

TEST_F(U02M, SpeedAsAskedAndTheDepthWindowOnlyLive) {
  lib().cambits = 16;
  EXPECT_EQ(lib().SetChipSpeed(h(), 2), 0);
  EXPECT_EQ(model().Writes(0xC8).back().data, sim::Bytes{2});
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 640, 480), 0);
  lib().streammode = 0;
  lib().guideportonoff = 0;
  model().ClearWrites();
  ASSERT_EQ(lib().SetChipBitsMode(h(), 16), 0);
  EXPECT_EQ(lib().cambits, 16u);
  EXPECT_TRUE(SensorWrites(model().Writes()).empty()) << "no window in single-frame mode";
}

TEST_F(U04C, EightBitsOnlySpeedAndTraffic) {
  for (uint32_t bits : {16u, 8u, 12u}) {
    SCOPED_TRACE(bits);
    lib().expand8to16 = 1;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipBitsMode(h(), bits), 0);
    EXPECT_EQ(lib().cambits, 8u);
    EXPECT_EQ(lib().chipoutputbits, 8u);
    EXPECT_EQ(lib().expand8to16, 0) << "8-bit single frames are not widened";
    EXPECT_EQ(model().Writes(0xCD).back().data, sim::Bytes{0});
    EXPECT_TRUE(SensorWrites(model().Writes()).empty());
  }
  // Single frames are read at speed 0.
  for (uint8_t mode : {1, 0}) {
    SCOPED_TRACE(int{mode});
    lib().streammode = mode;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipSpeed(h(), 2), 0);
    EXPECT_EQ(model().Writes(0xC8).back().data, sim::Bytes{static_cast<uint8_t>(mode == 1 ? 2 : 0)});
    EXPECT_EQ(lib().zelvicspeed, mode == 1 ? 2u : 0u);
  }
  lib().istrafficupdate = 0;
  EXPECT_EQ(lib().SetChipUSBTraffic(h(), 2), 0);
  EXPECT_EQ(Reg(0x05), 549);
  EXPECT_EQ(lib().istrafficupdate, 0);
}

// The focus strip: 200 rows over the whole width, kept inside the sensor.
template <class F>
void ExpectStrips(F& f, uint32_t width, uint32_t height, bool live, uint8_t focus) {
  struct Case {
    uint32_t centre, start;
  };
  for (const Case& c : {Case{500, 400}, Case{height - 101, height - 201}, Case{height - 99, height - 200},
                        Case{0xFFFFFFF0u, height - 200}, Case{100, 0}, Case{50, 0}}) {
    SCOPED_TRACE(c.centre);
    f.lib().camxbin = f.lib().camybin = 2;
    f.lib().focusmode = 0;
    f.lib().streammode = live ? 1 : 0;
    EXPECT_EQ(f.lib().SetFocusSetting(f.h(), 10, c.centre), 0);
    EXPECT_EQ(f.lib().roixstart, 0u);
    EXPECT_EQ(f.lib().roixsize, width);
    EXPECT_EQ(f.lib().camx, width);
    EXPECT_EQ(f.lib().camy, height);
    EXPECT_EQ(f.lib().roiysize, 200u);
    EXPECT_EQ(f.lib().roiystart, c.start);
    EXPECT_EQ(f.lib().camxbin, 1u);
    EXPECT_EQ(f.lib().focusmode, focus);
  }
}

TEST_F(U02C, FocusStripInSingleFrameModeOnly) {
  ExpectStrips(*this, 2592, 1944, false, 1);
  lib().streammode = 1;
  lib().roiystart = 7;
  lib().camxbin = 2;
  EXPECT_EQ(lib().SetFocusSetting(h(), 10, 500), 0);
  EXPECT_EQ(lib().roiystart, 7u) << "live mode keeps its window";
  EXPECT_EQ(lib().camxbin, 2u);
}

TEST_F(U04C, FocusStripInBothModes) {
  ExpectStrips(*this, 2048, 1536, true, 0);
  ExpectStrips(*this, 2048, 1536, false, 0);
}

// ---------------------------------------------------------------------------
// Through the C interface.

class U02Host : public usb2sim::Usb2ModelHost {};

// Live frames of the colour 2592 x 1944 camera in windows changed while the
// stream runs, at 8 and 12 bits, then debayered and binned.
TEST_F(U02Host, ColourLiveFramesThroughWindowChanges) {
  PlugCamera(Camera(5, 1));
  void* handle = OpenTheCamera("ZLVU02-C-");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Reg(0x06), 25) << "the traffic's blanking";
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 640, 480), 0);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveWindows(handle, {{0, 0, 640, 480}, {1000, 700, 320, 240}, {2240, 1704, 352, 240}, {0, 0, 2592, 1944}},
                    640, 4);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(model().PendingCount(Usb2Camera::kStreamEp), 0u);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Single frames of the colour 2592 x 1944 camera: 8 bits, 16 bits with the
// guide port on (8-bit transfers widened), 12 bits without it, debayered.
TEST_F(U02Host, ColourSingleFramesWidenedAndTwelveBit) {
  PlugCamera(Camera(5, 1));
  void* handle = OpenTheCamera("ZLVU02-C-", [](void* h) { SetZELVICStreamMode(h, 0); });
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
  ASSERT_EQ(SetZELVICResolution(handle, 100, 50, 320, 240), 0);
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
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 16, 3}));
  ExpectFrame(buf, {0, 0, 12}, {100, 50, 320, 240, 16, 1, 1, 4});
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// The mono camera: its set-up writes gain 0, live frames.
TEST_F(U02Host, MonoSetUpWritesTheGainAndLiveFrames) {
  PlugCamera(Camera(5, 0));
  void* handle = OpenTheCamera("ZLVU02-M-");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(SensorWrites(model().Writes(), 0x35), (std::vector<RegWrite>{{0x35, 6}}));
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 37), 0);
  EXPECT_EQ(Reg(0x35), 1072);
  ASSERT_EQ(SetZELVICResolution(handle, 64, 32, 320, 240), 0);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {64, 32, 320, 240, 8}, {320, 240, 8, 1}, 2);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// The colour 2048 x 1536 camera: single frames cut from the whole sensor at
// 8 bits whatever is asked, and live frames binned from a sensor window of
// bin x the request.
TEST_F(U02Host, Colour2048SingleWholeSensorAndLiveBinned) {
  PlugCamera(Camera(2, 1));
  void* handle = OpenTheCamera("ZLVU04-C-");
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
  ASSERT_EQ(SetZELVICResolution(handle, 100, 50, 320, 240), 0);
  EXPECT_EQ(model().NextFrame()->width, 2048u) << "the whole sensor";
  EXPECT_EQ(model().NextFrame()->height, 1536u);
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 8, 1}));
  ExpectFrame(buf, {0, 0, 8}, {100, 50, 320, 240, 8});
  ZlvCameraAs<ZLVU04_C>(handle)->SetChipBitsMode(handle, 16);
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 8, 1}));
  ExpectFrame(buf, {0, 0, 8}, {100, 50, 320, 240, 8});
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 8, 3}));
  ExpectFrame(buf, {0, 0, 8}, {100, 50, 320, 240, 8, 1, 1, 4});
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, false), 0);
  ASSERT_EQ(CancelZELVICExposing(handle), 0);

  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  ASSERT_EQ(SetZELVICBinMode(handle, 2, 2), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 10, 20, 160, 120), 0);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {20, 40, 320, 240, 8, 2, 2}, {160, 120, 8, 1}, 2);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 320, 240), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {0, 0, 640, 480, 8, 2, 2}, {320, 240, 8, 1}, 2);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

TEST_F(U02Host, UnplugWhileStreaming) {
  PlugCamera(Camera(5, 1));
  void* handle = OpenTheCamera("ZLVU02-C-");
  ASSERT_NE(handle, nullptr);
  ExpectUnplugEndsTheStream(handle);
}

TEST_F(U02Host, UnplugDuringTheExposureReads) {
  PlugCamera(Camera(5, 1));
  void* handle = OpenTheCamera("ZLVU02-C-");
  ASSERT_NE(handle, nullptr);
  ExpectUnplugDuringTheExposureReads(handle, 3);
}

}  // namespace
