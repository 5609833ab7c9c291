// The 3056 x 2048 sensor cameras of the USB3 line (colour ZLVT06C, mono
// ZLVT06M): the timing, offset and gain maths, the register bytes the camera
// receives for exposures, windows and depths, capabilities and ranges, and
// single frames end to end through the C interface, against a simulated
// camera over the real libusb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVT06BASE.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "host/camera_host.h"
#include "host/line_fixture.h"
#include "host/poll.h"
#include "host/register_cases.h"
#include "models/usb3_model.h"

namespace {

using usb3sim::Usb3Camera;

// ---------------------------------------------------------------------------
// Maths

constexpr double kPeriod = 1.0 / 55.0;

// One input set for FrameFor, followed by the line length, frame length, shutter row and frame
// count it must give back.
struct FrameCase {
  const char* name;
  double us;
  // The line is hmax_ref plus 80 clocks per traffic step. Without super speed the row with traffic
  // 50 gets 4800 more than its 7032, which makes 11832.
  uint32_t hmax_ref, vmax_ref, traffic;
  bool superspeed;
  // hmax is 64 bits wide because a huge traffic value times 80 no longer fits in 32. The last row
  // checks the full sum.
  uint64_t hmax;
  // The shutter row is vmax minus the exposure in lines, cut to a whole number. 1000 us over a
  // line of 1008 / 55 = 18.33 us is 54.56 lines, and 2111 - 54.56 gives 2056. n counts extra
  // frames and stays 0 unless the exposure is split.
  uint32_t vmax, shs, n;
  bool longexposure;
};

TEST(Zlvt06Maths, FrameForExposure) {
  // The rows sit on both sides of each switch: half a line past the reference frame, then 2^20 - 1
  // and 2^20 lines. Fractions such as 0.5 and 0.25 keep rounding in the double arithmetic from
  // moving a row over the edge.
  const FrameCase cases[] = {
      {"1 ms at super speed", 1000, 1008, 2111, 0, true, 1008, 2111, 2056, 0, false},
      {"1 s grows the frame", 1e6, 1008, 2111, 0, true, 1008, 54563, 0, 0, false},
      {"200 s without super speed", 200e6, 7032, 2111, 50, false, 11832, 929682, 0, 0, false},
      {"30 s in 5-second frames", 30e6, 504, 2111, 0, true, 504, 545634, 0, 5, true},
      {"half a line past the frame keeps SHS 0", (2111 + 0.5) * 1008 * kPeriod, 1008, 2111, 0, true, 1008, 2111, 0, 0,
       false},
      {"2^20 - 1 rows still grow the frame", (1048575 + 0.5) * 1008 * kPeriod, 1008, 2111, 0, true, 1008, 1048575, 0,
       0, false},
      {"2^20 rows take 5-second frames", (1048576 + 0.25) * 1008 * kPeriod, 1008, 2111, 0, true, 1008, 272817, 0, 2,
       true},
      {"an hour caps the frame count", 3.6e9, 504, 2111, 0, true, 504, 545634, 0, 719, true},
      {"1e300 us saturates", 1e300, 504, 2111, 0, true, 504, 545634, 0, 0xFFFF, true},
      {"no exposure: the shutter at the frame end", 0, 1008, 2111, 0, true, 1008, 2111, 2111, 0, false},
      {"a negative exposure is none", -5e6, 1008, 2111, 0, true, 1008, 2111, 2111, 0, false},
      {"NaN is none", std::nan(""), 1008, 2111, 0, true, 1008, 2111, 2111, 0, false},
      {"a huge traffic does not wrap the line", 1000, 1008, 2111, 0xFFFFFFFFu, true, 1008 + 80ull * 0xFFFFFFFFu, 2111,
       2110, 0, false},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const zlvt06::Frame f = zlvt06::FrameFor(c.us, c.hmax_ref, c.vmax_ref, c.traffic, c.superspeed, kPeriod);
    EXPECT_EQ(f.hmax, c.hmax);
    EXPECT_EQ(f.vmax, c.vmax);
    EXPECT_EQ(f.shs, c.shs);
    EXPECT_EQ(f.n, c.n);
    EXPECT_EQ(f.longexposure, c.longexposure);
  }
}

TEST(Zlvt06Maths, OffsetAndGainWords) {
  // At 16 bits the range 0 to 1023 is spread over 0 to 4095, a factor just above 4, so 100 gives
  // 400 and 1023 gives 4095, not 4092. At 8 bits the offset passes through unchanged. Negative
  // values and NaN become 0, and an oversized value stops at 0xFFFF instead of wrapping.
  const struct {
    double offset;
    uint32_t bits;
    uint16_t word;
  } offsets[] = {{1023, 16, 4095}, {1023, 8, 1023}, {1, 16, 4}, {100, 16, 400}, {0, 16, 0},
                 {-3, 16, 0},      {std::nan(""), 8, 0}, {1e12, 16, 0xFFFF}};
  for (const auto& o : offsets) EXPECT_EQ(zlvt06::OffsetWord(o.offset, o.bits), o.word) << o.offset << " " << o.bits;

  // With LP off the words from gain 3 to 51 in these rows follow 10 x (gain - 3), so 30 gives 270.
  // With LP on they follow 10 x gain up to 480, reached at 48. A fractional gain is cut, not
  // rounded: 30.9 still gives 270.
  const struct {
    double gain;
    bool lp;
    uint16_t word;
  } gains[] = {{51, false, 480}, {51, true, 480}, {3, true, 30}, {3, false, 0},  {4, false, 10}, {0, true, 0},
               {48, true, 480},  {49, true, 480}, {30, false, 270}, {30.9, false, 270},
               // beyond the tables: the last entry
               {52, false, 480}, {200, true, 480}, {-1, false, 0}, {std::nan(""), true, 0}};
  for (const auto& g : gains) EXPECT_EQ(zlvt06::GainWord(g.gain, g.lp), g.word) << g.gain << " lp " << g.lp;
}

// ---------------------------------------------------------------------------
// Registers on the bench

class Zlvt06Test : public coolsim::LineCameraTest<ZLVT06C, Usb3Camera> {
 protected:
  void SetUp() override {
    LineCameraTest::SetUp();
    // This is the type number that the capability test below gives to the colour model.
    lib().camtype = 4007;
    // Super speed is the default for the tests here, and rows that need the slower link override
    // it. It decides the reference line length, so a test that expects a particular hmax depends
    // on it.
    lib().is_superspeed = 1;
  }
  // A sensor value over consecutive registers, least significant byte first.
  uint32_t Sensor(uint16_t reg, int bytes) { return regcase::SensorValue(model(), reg, bytes); }
  // The sensor registers written, in order.
  std::vector<uint16_t> SensorOrder() {
    std::vector<uint16_t> v;
    for (const usb3sim::Write& w : model().Writes(0xB8)) {
      EXPECT_EQ(w.value, 0);
      v.push_back(w.index);
    }
    return v;
  }
  // The other requests, in order: (request, index, data).
  using Req = regcase::Req;
  std::vector<Req> Others() { return regcase::Others(model().Writes()); }
};

// Least significant byte first: frame length (3 bytes from 0x302C), line length (2 from 0x302F),
// shutter row (3 from 0x3034), frame count (2 from 0x3041), offset (2 from 0x3015), the LP
// register 0x301B and the gain word (0x301F, 0x3020). Tests compare the whole list, so an added,
// dropped or moved write fails them.
const std::vector<uint16_t> kTimingOrder = {0x302C, 0x302D, 0x302E, 0x302F, 0x3030, 0x3034, 0x3035, 0x3036, 0x3041,
                                            0x3042, 0x3015, 0x3016, 0x301B, 0x301F, 0x3020};

TEST_F(Zlvt06Test, ConstructedState) {
  ZLVT06M m;
  EXPECT_EQ(m.hmax_ref, 7032u);
  EXPECT_EQ(m.vmax_ref, 2145u);
  // The pixel period stays zero until an exposure is set; the exposure test then finds 1/55.
  EXPECT_EQ(m.pixelperiod, 0.0);
  EXPECT_EQ(m.epbulkin, 0x81);
  EXPECT_EQ(m.intreadlen, 64u);
  EXPECT_EQ(m.usbtraffic, 50u);
  EXPECT_EQ(m.cambits, 16u);
  EXPECT_EQ(m.camtime, 20000.0);
  EXPECT_EQ(m.camgain, 30.0);
  EXPECT_EQ(m.camoffset, 0.0);
  EXPECT_EQ(m.camx, 3056u);
  EXPECT_EQ(m.ccdimageh, 2048u);
  EXPECT_EQ(m.bayerpattern, 1u);
  // A new camera starts with the stop flag raised, the same state the cancel calls leave behind.
  EXPECT_EQ(m.flagquit, 1);
  EXPECT_EQ(m.streammode, 0);
}

// Camera state before an exposure call, then the register values and the further requests expected
// from it.
struct ExposeCase {
  const char* name;
  bool superspeed;
  uint32_t hmax_ref, vmax_ref, traffic, bits;
  // In these rows an ampv of 0 means automatic, 1 on and 2 off. Automatic sends a 1 only in the 30
  // s row, the one split into several frames.
  double us, ampv, gain, offset;
  uint8_t lpmode;
  uint32_t vmax, hmax, shs, n;
  uint16_t offsetword, gainword;
  std::vector<sim::Bytes> f1;  // AMPV bytes in order
  // The first four bytes hold V with its low 16 bits in front, each half high byte first:
  // 0x00084F62 travels as 4F 62 00 08. Only the rows with n above 0 expect this request.
  sim::Bytes f0;               // empty: not sent
};

TEST_F(Zlvt06Test, ExposureRewritesTheWholeRegisterSet) {
  const ExposeCase cases[] = {
      {"1 ms, AMPV on", true, 1008, 2111, 0, 16, 1000, 1.0, 30, 10, 0, 2111, 1008, 2056, 0, 40, 270, {{1}}, {}},
      {"1 s, automatic AMPV stays off", true, 1008, 2111, 0, 16, 1e6, 0.0, 51, 1023, 1, 54563, 1008, 0, 0, 4095, 480,
       {{0}}, {}},
      {"200 s without super speed", false, 7032, 2111, 50, 16, 200e6, 2.0, 3, 0, 0, 929682, 11832, 0, 0, 0, 0, {{0}},
       {}},
      {"30 s, automatic AMPV switched on", true, 504, 2111, 0, 8, 30e6, 0.0, 3, 1023, 1, 545634, 504, 0, 5, 1023, 30,
       {{0}, {1}},
       // V = 545634 - 1024 = 544610 = 0x084F62
       {0x4F, 0x62, 0x00, 0x08, 0x10, 0, 0, 0}},
      {"30 s, AMPV off stays off", true, 504, 2111, 0, 8, 30e6, 2.0, 200, 0, 0, 545634, 504, 0, 5, 0, 480, {{0}, {0}},
       {0x4F, 0x62, 0x00, 0x08, 0x10, 0, 0, 0}},
  };
  for (const ExposeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZLVT06C& cam = lib();
    cam.is_superspeed = c.superspeed ? 1 : 0;
    cam.hmax_ref = c.hmax_ref;
    cam.vmax_ref = c.vmax_ref;
    cam.usbtraffic = c.traffic;
    cam.cambits = c.bits;
    cam.camampv = c.ampv;
    cam.camgain = c.gain;
    cam.camoffset = c.offset;
    cam.lpmode = c.lpmode;
    // Cleared by hand so that finding 1 afterwards proves this call set it, not the row before.
    cam.isexposureupdate = 0;
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipExposeTime(h(), c.us), 0);
    EXPECT_EQ(cam.camtime, c.us);
    EXPECT_EQ(cam.isexposureupdate, 1);
    // The period is 1/55 on both link speeds. The slower link shows up in the line length instead.
    EXPECT_DOUBLE_EQ(cam.pixelperiod, 1.0 / 55.0);
    EXPECT_EQ(SensorOrder(), kTimingOrder);
    EXPECT_EQ(Sensor(0x302C, 3), c.vmax);
    EXPECT_EQ(Sensor(0x302F, 2), c.hmax);
    EXPECT_EQ(Sensor(0x3034, 3), c.shs);
    EXPECT_EQ(Sensor(0x3041, 2), c.n);
    EXPECT_EQ(Sensor(0x3015, 2), c.offsetword);
    // LP mode on clears this register and LP mode off writes 0x1E. The same flag selects the gain
    // table, so gain 3 gives word 30 with it on and 0 with it off.
    EXPECT_EQ(Sensor(0x301B, 1), c.lpmode ? 0u : 0x1Eu);
    // The gain word is split over two registers: 480 is 0x1E0, so 0xE0 goes to 0x301F and 1 to
    // 0x3020.
    EXPECT_EQ(Sensor(0x301F, 1), c.gainword & 0xFFu);
    EXPECT_EQ(Sensor(0x3020, 1), c.gainword >> 8u);

    // A 0xD0 request with data 0 opens the update and one with data 1 closes it. The first AMPV
    // byte goes out before the 0xF0 block and a second one after it. Sensor writes and other
    // requests are compared as two separate lists, so this test does not fix how they interleave.
    std::vector<Req> want = {{0xD0, 0, {0}}, {0xC8, 0, {1}}, {0xF1, 0, c.f1[0]}};
    if (!c.f0.empty()) want.push_back({0xF0, 0, c.f0});
    for (size_t i = 1; i < c.f1.size(); i++) want.push_back({0xF1, 0, c.f1[i]});
    want.push_back({0xD0, 0x3042, {1}});
    const std::vector<Req> got = Others();
    // The sizes must agree before the loop, which indexes both lists by the length of the expected
    // one.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(got[i].request, want[i].request) << i;
      EXPECT_EQ(got[i].index, want[i].index) << i;
      EXPECT_EQ(got[i].data, want[i].data) << i;
    }
  }
}

// Gain, offset and traffic have no short path to the camera: each setter stores its value and then
// sends the full timing set for the exposure in camtime. The rows run on one camera and build on
// each other, so the stored values at the end come from the last row that set each of them.
TEST_F(Zlvt06Test, GainOffsetAndTrafficResendTheExposure) {
  ZLVT06C& cam = lib();
  cam.hmax_ref = 1008;
  cam.vmax_ref = 2111;
  cam.camtime = 1000;
  cam.usbtraffic = 0;
  struct {
    const char* name;
    // Lambdas without captures convert to plain function pointers, which lets setters with
    // different argument types share one table.
    int32_t (*set)(ZLVT06C&, void*);
    uint16_t reg;
    uint32_t value;
    int bytes;
  } cases[] = {
      {"gain 3, LP off", [](ZLVT06C& c, void* hd) { return c.SetChipGain(hd, 3); }, 0x301F, 0, 1},
      {"gain 13", [](ZLVT06C& c, void* hd) { return c.SetChipGain(hd, 13); }, 0x301F, 100, 1},
      {"gain 51 sets bit 8", [](ZLVT06C& c, void* hd) { return c.SetChipGain(hd, 51); }, 0x3020, 1, 1},
      {"offset 1023 at 16 bits", [](ZLVT06C& c, void* hd) { return c.SetChipOffset(hd, 1023); }, 0x3015, 4095, 2},
      {"traffic 10 lengthens the line", [](ZLVT06C& c, void* hd) { return c.SetChipUSBTraffic(hd, 10); }, 0x302F,
       1808, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model().ClearWrites();
    ASSERT_EQ(c.set(cam, h()), 0);
    EXPECT_EQ(SensorOrder(), kTimingOrder);
    // Only the register the setter is meant to change is read back. For traffic 10 that is the
    // line length, 1008 + 80 x 10 = 1808.
    EXPECT_EQ(Sensor(c.reg, c.bytes), c.value);
    // The last 0xD0 request must be the closing one, recognised by its index 0x3042, so the resend
    // ran to its end.
    EXPECT_EQ(model().Writes(0xD0).back().index, 0x3042);
  }
  EXPECT_EQ(cam.camgain, 51.0);
  EXPECT_EQ(cam.isgainupdate, 1);
  EXPECT_EQ(cam.camoffset, 1023.0);
  EXPECT_EQ(cam.isoffsetupdate, 1);
  EXPECT_EQ(cam.usbtraffic, 10u);
}

// Two registers set to 0 and two set to 1 come first, then the window from its first row: row
// start (0x31A0), height (0x31A2), column start (0x319C) and width (0x319E), each low byte first.
const std::vector<uint16_t> kWindowOrder = {0x300E, 0x300F, 0x31A5, 0x31A4, 0x31A0, 0x31A1,
                                            0x31A2, 0x31A3, 0x319C, 0x319D, 0x319E, 0x319F};

// A requested window in binned pixels, with the sensor window, output frame, crop and reference
// timing that must follow from it.
struct WindowCase {
  const char* name;
  uint8_t streammode;
  uint8_t superspeed;
  uint32_t bin, bits;
  uint32_t x, y, xsize, ysize;
  // sensor window
  uint32_t xs, ys, ww, wh;
  // output frame and crop
  uint32_t outx, outy, roix, roiy, roiw, roih;
  // camx and camy are the rounded sensor size divided by the bin factor, so 100 x 50 at bin 2
  // gives 100 x 52. vmax_ref is the output height plus 16: 103 gives 119 and 2095 gives 2111.
  // hmax_ref depends on link and depth: 504 or 1008 on super speed, 3508 or 7032 without.
  uint32_t camx, camy, hmax_ref, vmax_ref;
};

TEST_F(Zlvt06Test, WindowRegistersAndGeometry) {
  const WindowCase cases[] = {
      {"single frame, whole sensor", 0, 1, 1, 16, 0, 0, 3056, 2048, 0, 0, 3096, 2080, 3096, 2095, 0, 16, 3056, 2048,
       3056, 2048, 1008, 2111},
      {"single frame reads the whole sensor for a binned window", 0, 1, 2, 8, 10, 5, 100, 50, 0, 0, 3096, 2080, 3096,
       2095, 20, 26, 200, 100, 100, 52, 504, 2111},
      {"live reads only the window", 1, 1, 1, 16, 13, 7, 101, 50, 16, 8, 144, 88, 144, 103, 0, 16, 101, 50, 104, 56,
       1008, 119},
      {"live, binned, without super speed", 1, 0, 2, 8, 100, 200, 640, 480, 200, 400, 1320, 992, 1320, 1007, 0, 16,
       1280, 960, 640, 480, 3508, 1023},
      {"single frame without super speed at 16 bits", 0, 0, 1, 16, 0, 0, 8, 8, 0, 0, 3096, 2080, 3096, 2095, 0, 16, 8,
       8, 8, 8, 7032, 2111},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZLVT06C& cam = lib();
    cam.streammode = c.streammode;
    cam.is_superspeed = c.superspeed;
    cam.camxbin = cam.camybin = c.bin;
    cam.cambits = c.bits;
    cam.isresolutionupdate = 0;
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipResolution(h(), c.x, c.y, c.xsize, c.ysize), 0);
    EXPECT_EQ(SensorOrder(), kWindowOrder);
    // The window call sends no timing. New values of hmax_ref and vmax_ref reach the sensor with
    // the next exposure call.
    EXPECT_TRUE(model().Writes().size() == kWindowOrder.size()) << "only sensor writes";
    EXPECT_EQ(Sensor(0x300E, 1), 0u);
    EXPECT_EQ(Sensor(0x300F, 1), 0u);
    EXPECT_EQ(Sensor(0x31A5, 1), 1u);
    EXPECT_EQ(Sensor(0x31A4, 1), 1u);
    EXPECT_EQ(Sensor(0x319C, 2), c.xs);
    EXPECT_EQ(Sensor(0x31A0, 2), c.ys);
    EXPECT_EQ(Sensor(0x319E, 2), c.ww & 0xFFF8u);
    EXPECT_EQ(Sensor(0x31A2, 2), c.wh & 0xFFF8u);
    EXPECT_EQ(cam.chipoutputx, 0u);
    EXPECT_EQ(cam.chipoutputy, 0u);
    EXPECT_EQ(cam.chipoutputsizex, c.outx);
    EXPECT_EQ(cam.chipoutputsizey, c.outy);
    EXPECT_EQ(cam.roixstart, c.roix);
    EXPECT_EQ(cam.roiystart, c.roiy);
    EXPECT_EQ(cam.roixsize, c.roiw);
    EXPECT_EQ(cam.roiysize, c.roih);
    EXPECT_EQ(cam.camx, c.camx);
    EXPECT_EQ(cam.camy, c.camy);
    EXPECT_EQ(cam.hmax_ref, c.hmax_ref);
    EXPECT_EQ(cam.vmax_ref, c.vmax_ref);
    EXPECT_EQ(cam.totalp, 1u);
    EXPECT_EQ(cam.readp, 1u);
    EXPECT_EQ(cam.isresolutionupdate, 1);
    // The same window again writes nothing.
    model().ClearWrites();
    // The call still succeeds, so a caller may repeat a window freely. The next test shows what
    // makes it count as a different one.
    EXPECT_EQ(cam.SetChipResolution(h(), c.x, c.y, c.xsize, c.ysize), 0);
    EXPECT_TRUE(model().Writes().empty());
  }
}

// The shortcut for a repeated window also compares bit depth and bin factors, since both alter the
// geometry even when the four numbers stay the same. The changes add up from row to row. In the
// last row nothing differs except the remembered depth, and 0 never matches a real one.
TEST_F(Zlvt06Test, AnyDifferenceRewritesTheWindow) {
  ZLVT06C& cam = lib();
  ASSERT_EQ(cam.SetChipResolution(h(), 8, 8, 64, 64), 0);
  const struct {
    const char* name;
    void (*change)(ZLVT06C&);
  } changes[] = {
      {"bit depth", [](ZLVT06C& c) { c.cambits = 8; }},
      {"bin factors", [](ZLVT06C& c) { c.camxbin = c.camybin = 2; }},
      {"a stop forgot the window", [](ZLVT06C& c) { c.lastcambits = 0; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.change(cam);
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipResolution(h(), 8, 8, 64, 64), 0);
    EXPECT_EQ(SensorOrder(), kWindowOrder);
  }
}

// A window is checked before anything is sent or stored, so a refusal leaves the previous geometry
// in force. The limits apply to unbinned pixels: (1500 + 29) x 2 = 3058 exceeds 3056. The sums
// must not wrap, because 0xFFFFFFFF + 2 would come out as 1 and 0x80000001 x 2 as 2, and both
// would seem to fit.
TEST_F(Zlvt06Test, WindowsOutsideTheSensorAreRefused) {
  ZLVT06C& cam = lib();
  ASSERT_EQ(cam.SetChipResolution(h(), 8, 8, 64, 64), 0);
  const struct {
    const char* name;
    uint32_t bin, x, y, xsize, ysize;
  } cases[] = {
      {"one column too wide", 1, 0, 0, 3057, 1},
      {"one line too high", 1, 0, 1, 8, 2048},
      {"too wide once binned", 2, 1500, 0, 29, 1},
      {"a start that wraps 32 bits", 1, 0xFFFFFFFFu, 0, 2, 2},
      {"a size that wraps once binned", 2, 0, 0, 0x80000001u, 1},
      {"an empty window", 1, 0, 0, 0, 16},
      {"no lines", 1, 0, 0, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cam.camxbin = cam.camybin = c.bin;
    model().ClearWrites();
    EXPECT_EQ(cam.SetChipResolution(h(), c.x, c.y, c.xsize, c.ysize), -1);
    EXPECT_TRUE(model().Writes().empty());
    EXPECT_EQ(cam.lastx, 8u);
    EXPECT_EQ(cam.lastxsize, 64u);
    EXPECT_EQ(cam.roixsize, 64u);
    // Still the whole sensor's width, since the accepted window was set in single frame mode.
    EXPECT_EQ(cam.chipoutputsizex, 3096u);
  }
}

TEST_F(Zlvt06Test, BitDepthSwitchesTheCameraAndRecomputesTheWindow) {
  ZLVT06C& cam = lib();
  // In live mode the output frame follows the window, so the width of 64 + 40 below shows that the
  // window was kept. Single frame mode would give 3096 for any window.
  cam.streammode = 1;
  ASSERT_EQ(cam.SetChipResolution(h(), 8, 8, 64, 64), 0);
  const struct {
    uint32_t bits;
    uint8_t wire;
    // Asking for 16 bits stores 16 as the transfer depth but 14 as the bits that carry data. Other
    // requests, such as 12 and 0, fall back to 8.
    uint32_t cambits, chipbits;
    uint32_t hmax_ref;
  } cases[] = {{8, 0, 8, 8, 504}, {16, 1, 16, 14, 1008}, {12, 0, 8, 8, 504}, {0, 0, 8, 8, 504}, {16, 1, 16, 14, 1008}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    cam.isbitsupdate = 0;
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipBitsMode(h(), c.bits), 0);
    // The depth request goes out even when the depth stays the same. The row with 0 follows one
    // that already left 8 bits, so it sends this request but no window registers.
    ASSERT_EQ(model().Writes(0xD1).size(), 1u);
    EXPECT_EQ(model().Writes(0xD1)[0].data, sim::Bytes{c.wire});
    EXPECT_EQ(cam.cambits, c.cambits);
    EXPECT_EQ(cam.chipoutputbits, c.chipbits);
    EXPECT_EQ(cam.outputdataactualbits, static_cast<double>(c.chipbits));
    EXPECT_EQ(cam.isbitsupdate, 1);
    // Recomputing the window is what brings the reference line length up to date. Without it an
    // 8-bit exposure would still be timed with the 16-bit line.
    EXPECT_EQ(cam.hmax_ref, c.hmax_ref);
    // Only a change of depth rewrites the window.
    EXPECT_EQ(model().Writes(0xB8).size(), c.bits == 0 ? 0u : kWindowOrder.size());
    EXPECT_EQ(cam.chipoutputsizex, 64u + 40);
  }
  // After a stop emptied the resolution cache the window in effect is kept.
  ASSERT_EQ(cam.StopLiveExposure(h()), 0);
  ASSERT_EQ(cam.SetChipBitsMode(h(), 8), 0);
  EXPECT_EQ(cam.chipoutputsizex, 64u + 40);
  EXPECT_EQ(cam.chipoutputsizey, 64u + 47);
  EXPECT_EQ(cam.lastxsize, 64u);
}

TEST_F(Zlvt06Test, CancelsOnlyRaiseTheStopFlag) {
  ZLVT06C& cam = lib();
  // Both cancel calls are held to the same contract: they return 0, raise the flag and leave the
  // camera itself alone.
  for (auto cancel : {&ZLVT06C::CancelExposing, &ZLVT06C::CancelExposingAndReadout}) {
    cam.flagquit = 0;
    model().ClearWrites();
    EXPECT_EQ((cam.*cancel)(h()), 0);
    EXPECT_EQ(cam.flagquit, 1);
    EXPECT_TRUE(model().Writes().empty());
  }
}

// Bin factors and overscan are reset and the frame becomes 728 x 512, but only in memory. The
// sensor keeps its programmed window after this call.
TEST_F(Zlvt06Test, FocusSettingSetsTheFocusFrameWithoutWriting) {
  ZLVT06C& cam = lib();
  cam.camxbin = cam.camybin = 2;
  cam.overScanSizeX = 5;
  model().ClearWrites();
  EXPECT_EQ(cam.SetFocusSetting(h(), 100, 200), 0);
  EXPECT_EQ(cam.camxbin, 1u);
  EXPECT_EQ(cam.camybin, 1u);
  EXPECT_EQ(cam.camx, 728u);
  EXPECT_EQ(cam.camy, 512u);
  EXPECT_EQ(cam.overScanSizeX, 0u);
  EXPECT_TRUE(model().Writes().empty());
}

// ---------------------------------------------------------------------------
// Capabilities and ranges

TEST(Zlvt06Controls, CapabilitiesByModel) {
  // The answer is 0 for a supported control and -1 for one that is not.
  const int common[] = {0, 1, 5, 6, 7, 8, 10, 12, 19, 21, 22, 34, 35, 41, 42, 49, 57, 58};
  const int colourOnly[] = {2, 3, 4, 59};
  ZLVT06C colour;
  colour.camtype = 4007;
  ZLVT06M mono;
  mono.camtype = 4008;
  for (int id : common) {
    EXPECT_EQ(colour.IsChipHasFunction(static_cast<CONTROL_ID>(id)), 0) << id;
    EXPECT_EQ(mono.IsChipHasFunction(static_cast<CONTROL_ID>(id)), 0) << id;
  }
  for (int id : colourOnly) {
    EXPECT_EQ(colour.IsChipHasFunction(static_cast<CONTROL_ID>(id)), 0) << id;
    EXPECT_EQ(mono.IsChipHasFunction(static_cast<CONTROL_ID>(id)), -1) << id;
  }
  // This id answers with the pattern number 1, equal to the bayerpattern field, and not with 0. A
  // caller should therefore compare with -1 to learn whether it is supported.
  EXPECT_EQ(colour.IsChipHasFunction(CAM_BAYERPATTERN), 1);
  EXPECT_EQ(mono.IsChipHasFunction(CAM_BAYERPATTERN), -1);
  // Neither offers the cooler, the filter wheel, speed or other bin modes.
  for (CONTROL_ID id : {CONTROL_SPEED, CONTROL_COOLTEMP, CONTROL_TARGETTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM,
                        CAM_BIN3X3MODE, CAM_BIN4X4MODE}) {
    EXPECT_EQ(colour.IsChipHasFunction(id), -1) << id;
    EXPECT_EQ(mono.IsChipHasFunction(id), -1) << id;
  }
}

TEST(Zlvt06Controls, RangesAreTheSameForBothModels) {
  // A range is no proof of support: the cooler controls report ranges here although
  // IsChipHasFunction refuses them for both models.
  const struct {
    CONTROL_ID id;
    double min, max, step;
  } rows[] = {
      {CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_CONTRAST, -1, 1, 0.1},  {CONTROL_WBRED, 1, 255, 1},
      {CONTROL_WBBLUE, 1, 255, 1},      {CONTROL_WBGREEN, 1, 255, 1},    {CONTROL_GAMMA, 0, 2, 0.1},
      {CONTROL_GAIN, 0, 51, 1},         {CONTROL_OFFSET, 0, 1023, 1},    {CONTROL_EXPOSETIME, 1, 3600000000.0, 1},
      {CONTROL_BITSMODE, 8, 16, 8},     {CONTROL_USBTRAFFIC, 0, 60, 1},  {CONTROL_COOLTEMP, -50, 50, 0.5},
      {CONTROL_TARGETTEMP, -50, 50, 0.5}, {CONTROL_COOLPWM, 0, 255, 1},  {CONTROL_MANUALPWM, 0, 255, 1},
      {CONTROL_AMPV, 0, 2, 1},          {CONTROL_LPMODE, 0, 1, 1},
  };
  ZLVT06C colour;
  ZLVT06M mono;
  for (ZLVT06BASE* cam : {static_cast<ZLVT06BASE*>(&colour), static_cast<ZLVT06BASE*>(&mono)}) {
    for (const auto& r : rows) {
      // -99 lies outside all the ranges in the table, so an output that was never written cannot
      // pass for a correct one.
      double mn = -99, mx = -99, st = -99;
      ASSERT_EQ(cam->GetControlMinMaxStepValue(r.id, &mn, &mx, &st), 0) << r.id;
      EXPECT_EQ(mn, r.min) << r.id;
      EXPECT_EQ(mx, r.max) << r.id;
      EXPECT_EQ(st, r.step) << r.id;
    }
    double mn = -99;
    EXPECT_EQ(cam->GetControlMinMaxStepValue(CONTROL_SPEED, &mn, nullptr, nullptr), -1);
    EXPECT_EQ(mn, -99) << "untouched on a refusal";
  }
}

// ---------------------------------------------------------------------------
// End to end through the C interface

class Zlvt06Host : public host::CameraHostTest<Usb3Camera>, public ::testing::WithParamInterface<bool> {};

// Found by its product id and model block, opened, initialised as the line
// does; a single frame of a window is cut out of the whole sensor's frame,
// and live frames of the same window come from a sensor reading only it.
TEST_P(Zlvt06Host, SingleAndLiveFramesOfAWindow) {
  // The camera of the 0x0179 line reports its colour in the model block.
  const bool colour = GetParam();
  Usb3Camera::Options options;
  options.headCopy = true;
  options.colour = colour;
  Plug(0x0179, std::make_shared<Usb3Camera>(options));
  // The simulated camera must send frames of the size the library has programmed, here the whole
  // sensor's 3096 x 2095 output with 14 data bits.
  const usb3sim::Geometry whole{3096, 2095, 14};
  model_->SetGeometry(whole);
  model_->Run();
  void* handle = OpenTheCamera(colour ? "ZLVT06C-" : "ZLVT06M-");
  ASSERT_NE(handle, nullptr);

  // The start-up programmed the whole sensor at 16 bits on super speed.
  EXPECT_EQ(model_->LastByte()[0xD1], 1);
  const auto sensor = model_->Sensor();
  ASSERT_TRUE(sensor.count(0x302F));
  // The default traffic of 50 gives a line of 5008 clocks, 0x1390, whose low byte is 0x90.
  EXPECT_EQ(sensor.at(0x302F), sim::Bytes{(1008 + 80 * 50) & 0xFF});
  EXPECT_EQ(sensor.at(0x319E), sim::Bytes{3096 & 0xF8});

  // One byte more than the library asks for, all preset to 0xEE. FromCamera gets the same fill
  // value.
  std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1, 0xEE);

  ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
  ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {64, 32, 16, 1}));
  // The crop starts at row 46: the requested 30 plus the 16 rows skipped at the top of each frame.
  EXPECT_TRUE(FromCamera(buf, whole, {40, 30 + 16, 64, 32, 16}, 0xEE)) << "not a window of a frame the camera sent";

  // Live at 8 bits: the sensor reads (64 + 40) x (32 + 47) from the window.
  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
  EXPECT_EQ(model_->LastByte()[0xD1], 0);
  const usb3sim::Geometry window{104, 79, 8};
  // Changed before live mode begins, so the frames match the smaller window the depth switch has
  // just programmed.
  model_->SetGeometry(window);
  const auto live = model_->Sensor();
  EXPECT_EQ(live.at(0x319C), sim::Bytes{40});
  // Row 30 is not a multiple of 8, so the sensor window starts at row 32. Column 40 needs no
  // change.
  EXPECT_EQ(live.at(0x31A0), sim::Bytes{32});
  EXPECT_EQ(live.at(0x319E), sim::Bytes{104});
  EXPECT_EQ(live.at(0x31A2), sim::Bytes{64});
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  // Wiped so that pixels left from the single frame cannot satisfy the check on the live one.
  std::fill(buf.begin(), buf.end(), 0xEE);
  host::FrameShape got;
  ASSERT_EQ(host::UntilFrame([&] {
              return GetZELVICLiveFrame(handle, &got.w, &got.h, &got.bpp, &got.channels, buf.data());
            }),
            0);
  ASSERT_NO_FATAL_FAILURE(host::ExpectShape(got, {64, 32, 8, 1}));
  // The sensor already starts at the window, so the crop has no column offset and only the 16 top
  // rows to skip.
  EXPECT_TRUE(FromCamera(buf, window, {0, 16, 64, 32, 8}, 0xEE)) << "not a window of a frame the camera sent";
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, Zlvt06Host, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Colour" : "Mono"; });

}  // namespace
