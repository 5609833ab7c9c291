// The 5544 x 3684 cooled camera: which register groups its shadow copies
// send and in what order, its timing and window maths, control ranges and
// capabilities; over the real libusb against the simulated USB3 camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "ZLVK07.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/usb3_model.h"

namespace {

using regcase::Fpga;
using regcase::Sensor;
using regcase::W;

class Zlvt07Test : public coolsim::LineCameraTest<ZLVK07C, usb3sim::Usb3Camera> {
 protected:
  std::vector<W> Writes() { return regcase::Ws(model().Writes()); }
  // The writes of `call` only.
  std::vector<W> WritesOf(const std::function<void()>& call) {
    model().ClearWrites();
    call();
    return Writes();
  }
  uint8_t SensorReg(uint16_t reg) { return model().Sensor().at(reg).at(0); }
};

// ---------------------------------------------------------------------------
// Shadow registers

// After the start values every group but the zero `svr` is sent once, in its
// fixed order; a second update sends only what single-frame mode always
// rewrites (the output depth and the window it re-applies).
TEST_F(Zlvt07Test, FirstUpdateSendsEveryGroupInOrder) {
  ZLVK07C& c = lib();
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 5544, 3684), 0);  // single-frame window, timing
  const uint32_t vmax = c.vmax, hmax = c.hmax;
  EXPECT_EQ(vmax, 3960u);
  EXPECT_EQ(hmax, 922u);
  const std::vector<W> first = WritesOf([&] { c.UpdateParameters(h()); });
  // The DDR switch, pixel clock, frame lock, VMAX, HMAX, buffer size come
  // first, then the gain 30 (code 1992 = 0x7C8) and the shutter.
  ASSERT_GE(first.size(), 8u);
  EXPECT_EQ(first[0], Fpga(30, 1));
  EXPECT_EQ(first[1], Fpga(11, 1));
  EXPECT_EQ(first[2], Fpga(37, 0));
  EXPECT_EQ(first[3], Fpga(38, 4)) << "patch position 8000 is not inside 3960 lines";
  EXPECT_EQ(first[4], Fpga(36, 0));
  EXPECT_EQ(first[5], Fpga(40, 2));
  const uint32_t size = 5544u * 3684 / 512;
  const std::vector<W> expect_tail = {
      Fpga(31, (size >> 16) & 0xFF), Fpga(32, (size >> 8) & 0xFF), Fpga(33, size & 0xFF)};
  auto find = [&](const W& w) {
    for (size_t i = 0; i < first.size(); i++)
      if (first[i] == w) return static_cast<int>(i);
    return -1;
  };
  int at = find(expect_tail[0]);
  ASSERT_GE(at, 0);
  EXPECT_EQ(first[at + 1], expect_tail[1]);
  EXPECT_EQ(first[at + 2], expect_tail[2]);
  const int gain = find(Sensor(9, 0xC8));
  ASSERT_GT(gain, at);
  EXPECT_EQ(first[gain + 1], Sensor(10, 0x07));
  EXPECT_EQ(first[gain + 2], Sensor(17, 0));
  EXPECT_EQ(first[gain + 3], Sensor(0x45, 0)) << "offset";
  const uint32_t shr = static_cast<uint32_t>(c.shr);
  EXPECT_EQ(first[gain + 4], Sensor(11, shr & 0xFF));
  EXPECT_EQ(first[gain + 5], Sensor(12, shr >> 8));
  EXPECT_EQ(first[gain + 6], Sensor(15, 0)) << "svr's copy already holds 0";
  EXPECT_EQ(first[gain + 7], Sensor(16, 0));
  EXPECT_EQ(first[gain + 8], Fpga(2, 0)) << "8-bit output";
  EXPECT_EQ(first[gain + 9], Sensor(4, 0));
  EXPECT_EQ(first[gain + 10], Sensor(5, 1));
  EXPECT_EQ(first[gain + 11], Sensor(6, 0x20));
  EXPECT_EQ(first[gain + 12], Sensor(7, 0x50));
  EXPECT_EQ(find(Sensor(13, 0)), -1) << "svr is not sent";
  // The window position and cut (copies start at 0xFFFF) come before the gain.
  const int window = find(Sensor(0x6F, 0));
  ASSERT_GT(window, at);
  EXPECT_LT(window, gain);
  EXPECT_EQ(first[window + 1], Sensor(0x70, 0));
  EXPECT_EQ(first[window + 2], Fpga(36, 0));
  EXPECT_EQ(first[window + 3], Sensor(0x71, 0));
  EXPECT_EQ(first[window + 4], Sensor(0x72, 0));
  EXPECT_EQ(first[window + 5], Fpga(36, 0));
  EXPECT_EQ(window + 6, gain);


  const std::vector<W> second = WritesOf([&] { c.UpdateParameters(h()); });
  EXPECT_EQ(second, (std::vector<W>{Fpga(2, 0), Sensor(4, 0), Sensor(5, 1), Sensor(6, 0x20), Sensor(7, 0x50)}));
}

TEST_F(Zlvt07Test, SettersSendOnlyTheirGroup) {
  ZLVK07C& c = lib();
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 5544, 3684), 0);
  c.UpdateParameters(h());
  c.UpdateParameters(h());  // the copies now hold the timing the window set
  const std::vector<W> depth = {Fpga(2, 0), Sensor(4, 0), Sensor(5, 1), Sensor(6, 0x20), Sensor(7, 0x50)};
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<W> writes;  // before the depth registers single-frame mode always sends
  };
  const Case cases[] = {
      {"gain 0 -> code 1", [&] { c.SetChipGain(h(), 0); }, {Sensor(9, 1), Sensor(10, 0), Sensor(17, 0)}},
      {"gain 54 -> code 2044", [&] { c.SetChipGain(h(), 54); }, {Sensor(9, 0xFC), Sensor(10, 7), Sensor(17, 0)}},
      {"gain 300 takes the last code", [&] { c.SetChipGain(h(), 300); },
       {Sensor(9, 0xFC), Sensor(10, 7), Sensor(17, 0)}},
      {"offset 300 is stored as 255", [&] { c.SetChipOffset(h(), 300); }, {Sensor(0x45, 0xFF)}},
      {"the same gain again sends nothing", [&] { c.SetChipGain(h(), 300); }, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<W> expect = k.writes;
    expect.insert(expect.end(), depth.begin(), depth.end());
    EXPECT_EQ(WritesOf(k.call), expect);
  }
  EXPECT_EQ(c.camoffset, 255.0);
}

// SetDDR writes at once without touching the copy, so the next update
// sends the same value once more.
TEST_F(Zlvt07Test, SetDDRWritesAtOnceAndAgainOnUpdate) {
  ZLVK07C& c = lib();
  c.UpdateParameters(h());
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(c.SetDDR(h(), 0), 0); }), (std::vector<W>{Fpga(30, 0)}));
  const std::vector<W> next = WritesOf([&] { c.UpdateParameters(h()); });
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0], Fpga(30, 0));
}

TEST_F(Zlvt07Test, BitsModes) {
  struct Case {
    uint32_t bits, cambits, outbits;
    double period;
  };
  const Case cases[] = {{16, 16, 12, 0.04}, {8, 8, 8, 0.02}, {12, 8, 8, 0.02}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bits);
    ASSERT_EQ(lib().SetChipBitsMode(h(), k.bits), 0);
    EXPECT_EQ(lib().cambits, k.cambits);
    EXPECT_EQ(lib().chipoutputbits, k.outbits);
    EXPECT_EQ(lib().pixelPeriod, k.period);
    EXPECT_EQ(model().Fpga().at(11), k.period == 0.02 ? 1 : 2);
    EXPECT_EQ(model().Fpga().at(2), k.outbits == 8 ? 0 : 1);
    EXPECT_EQ(SensorReg(5), k.outbits == 8 ? 1 : 3);
  }
}

// Exposures beyond 3 s put the sensor into its low-power mode and back; up
// to 3 s the thread writes nothing. Only one thread runs at a time.
TEST_F(Zlvt07Test, LongExposureSensorMode) {
  struct Case {
    double us;
    std::vector<W> writes;
  };
  const Case cases[] = {{5000000.0, {Sensor(0, 0x10), Sensor(0, 0)}}, {3000000.0, {}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.us);
    lib().camtime = k.us;
    lib().flagquit = 0;
    model().ClearWrites();
    ASSERT_EQ(lib().ThreadCountExposureTimeStart(h()), 0);
    // The wait is scaled down by the fixture; the loop only bounds a hang.
    for (int i = 0; i < 20000 && cydev[0].camthreadalive.load() != 0; i++) zlvtime::SleepUs(1000);
    ASSERT_EQ(cydev[0].camthreadalive.load(), 0);
    EXPECT_EQ(Writes(), k.writes);
  }
  cydev[0].camthreadalive = 1;
  EXPECT_EQ(lib().ThreadCountExposureTimeStart(h()), -1) << "a second thread is refused";
  cydev[0].camthreadalive = 0;
}

// ---------------------------------------------------------------------------
// Timing and window

TEST_F(Zlvt07Test, ExposureTiming) {
  ZLVK07C& c = lib();
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 5544, 3684), 0);
  // Single frame: 922 clocks of 0.02 us, a frame of 3955 lines.
  struct Case {
    double us;
    uint32_t vmax;
    int32_t shr;
    uint8_t ampv;
  };
  const double line = 922 * 0.02;
  const Case cases[] = {
      {1000.0, 3960, static_cast<int32_t>(3960 - static_cast<uint32_t>(1000.0 / line)), 0},
      {1.0, 3960, 3960, 0},
      {72900.0, 3960, 3960 - static_cast<int32_t>(72900.0 / line), 0},  // just inside one frame
      {72940.0, static_cast<uint32_t>(72940.0 / line + 5), 5, 0},      // just beyond it
      {5000000.0, static_cast<uint32_t>(5000000.0 / line + 5), 5, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.us);
    ASSERT_EQ(c.SetChipExposeTime(h(), k.us), 0);
    EXPECT_EQ(c.vmax, k.vmax);
    EXPECT_EQ(c.shr, k.shr);
    EXPECT_EQ(c.ampvflag, k.ampv);
  }
  EXPECT_EQ(c.ampvend, c.vmax - 200);
  EXPECT_NEAR(c.ActualExposure, (c.vmax - 5) * line, 1e-6);
}

TEST_F(Zlvt07Test, LiveLineLength) {
  ZLVK07C& c = lib();
  c.SetStreamMode(h(), 1);
  struct Case {
    uint8_t superspeed;
    uint32_t bits;
    uint16_t ddr;
    uint32_t hmax;
  };
  const double w = (5640 + 96) / 7.8;
  const Case cases[] = {
      {1, 8, 1, static_cast<uint32_t>(w + 2400 + 240)}, {1, 8, 0, static_cast<uint32_t>(w + 2400)},
      {1, 16, 1, 2400 + 922},                           {0, 8, 1, static_cast<uint32_t>(w + 2400 + 6682)},
      {0, 16, 1, static_cast<uint32_t>(w + 2400 + 8583)}, {0, 16, 0, static_cast<uint32_t>(w + 2400 + 23848)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.superspeed) << " " << k.bits << " " << k.ddr);
    c.is_superspeed = k.superspeed;
    c.cambits = k.bits;
    c.ddrvalue = k.ddr;
    c.chipoutputsizex = 5640;
    c.usbtraffic = 30;
    ASSERT_EQ(c.SetChipExposeTime(h(), 1000), 0);
    EXPECT_EQ(c.hmax, k.hmax);
  }
}

TEST_F(Zlvt07Test, Windows) {
  ZLVK07C& c = lib();
  // Live, full height.
  c.SetStreamMode(h(), 1);
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 5544, 3684), 0);
  EXPECT_EQ(c.vwindowcut, 4);
  EXPECT_EQ(c.vwindowpos, 0);
  EXPECT_EQ(c.chipoutputsizex, 5640u);
  EXPECT_EQ(c.chipoutputsizey, 3702u);
  EXPECT_EQ(c.vmax_ref, 3720u);
  EXPECT_EQ(c.roixstart, 96u);
  EXPECT_EQ(c.roiystart, 18u);
  // Live, a strip: only its rows are read.
  ASSERT_EQ(c.SetChipResolution(h(), 10, 100, 640, 480), 0);
  EXPECT_EQ(c.vwindowpos, 100);
  EXPECT_EQ(c.vwindowcut, (3692 - 480) / 2);
  EXPECT_EQ(c.chipoutputsizey, 498u);
  EXPECT_EQ(c.roixstart, 106u);
  // Single frame: the whole sensor.
  c.SetStreamMode(h(), 0);
  ASSERT_EQ(c.SetChipResolution(h(), 10, 100, 640, 480), 0);
  EXPECT_EQ(c.chipoutputsizey, 3710u);
  EXPECT_EQ(c.roiystart, 118u);
  EXPECT_EQ(c.vmax_ref, 3960u);
  // Out of the sensor, also through the bin factor or a wrapping sum.
  EXPECT_EQ(c.SetChipResolution(h(), 1, 0, 5544, 3684), -1);
  EXPECT_EQ(c.SetChipResolution(h(), 0xFFFFFFFF, 0, 2, 10), -1);
  c.camxbin = c.camybin = 2;
  EXPECT_EQ(c.SetChipResolution(h(), 0, 0, 3000, 100), -1);
  EXPECT_EQ(c.SetChipResolution(h(), 0, 0, 2772, 1842), 0);
  EXPECT_EQ(c.roixsize, 5544u);
}

// ---------------------------------------------------------------------------
// Ranges and capabilities

TEST_F(Zlvt07Test, Ranges) {
  struct Case {
    CONTROL_ID id;
    double min, max, step;
  };
  const Case cases[] = {{CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_WBRED, 1, 255, 1},   {CONTROL_GAMMA, 0, 2, 0.1},
                        {CONTROL_GAIN, 0, 54, 1},         {CONTROL_OFFSET, 0, 255, 1},  {CONTROL_EXPOSETIME, 1, 3600000000.0, 1},
                        {CONTROL_BITSMODE, 8, 16, 8},     {CONTROL_USBTRAFFIC, 0, 60, 1}, {CONTROL_TARGETTEMP, -50, 50, 0.5},
                        {CONTROL_AMPV, 0, 2, 1},          {CONTROL_CFWSLOTSNUM, 0, 9, 1}, {CONTROL_DDR, 0, 1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    double mn = 0, mx = 0, st = 0;
    ASSERT_EQ(lib().GetControlMinMaxStepValue(k.id, &mn, &mx, &st), 0);
    EXPECT_EQ(mn, k.min);
    EXPECT_EQ(mx, k.max);
    EXPECT_EQ(st, k.step);
  }
  double v = 0;
  for (CONTROL_ID id : {CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_SPEED})
    EXPECT_EQ(lib().GetControlMinMaxStepValue(id, &v, &v, &v), -1) << id;
}

TEST(Zlvt07Models, Capabilities) {
  ZLVK07C colour;
  ZLVK07 mono;
  const int has[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 15, 16, 17, 18, 19, 21, 22, 34, 35, 41, 42, 44, 48, 57, 58};
  for (int id : has) {
    EXPECT_EQ(colour.IsChipHasFunction(static_cast<CONTROL_ID>(id)), 0) << id;
    EXPECT_EQ(mono.IsChipHasFunction(static_cast<CONTROL_ID>(id)), 0) << id;
  }
  EXPECT_EQ(colour.IsChipHasFunction(CAM_ISCOLOR), 0);
  EXPECT_EQ(mono.IsChipHasFunction(CAM_ISCOLOR), -1);
  EXPECT_EQ(colour.IsChipHasFunction(CAM_BAYERPATTERN), 4);
  EXPECT_EQ(mono.IsChipHasFunction(CAM_BAYERPATTERN), -1);
  for (int id : {9, 11, 13, 23, 60}) {
    EXPECT_EQ(colour.IsChipHasFunction(static_cast<CONTROL_ID>(id)), -1) << id;
    EXPECT_EQ(mono.IsChipHasFunction(static_cast<CONTROL_ID>(id)), -1) << id;
  }
}

}  // namespace
