// The colour 728 x 512 camera of the USB2 line driven as the SDK drives it,
// over the real libusb against a simulated camera of the line: the control
// answers and ranges, the gain stages and white-balance codes in the gain
// registers, the exposure split between rows of the line length read back
// and the camera's millisecond count, the speed byte, the three sensor
// windows and their origins, what an applied window costs and what a cached
// one does not, and the depth modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ZLVTIME.h"
#include "ZLVU03.h"
#include "host/line_fixture.h"
#include "models/usb2_model.h"

namespace {

using usb2sim::Usb2Camera;

class Zlvu03Line : public coolsim::LineCameraTest<ZLVU03_C, Usb2Camera, 0x0921, 3012> {
 protected:
  std::shared_ptr<Usb2Camera> MakeModel() override {
    Usb2Camera::Options o;
    o.sensor = usb2sim::Sensor728x512();
    o.identity.subtype = 9;
    o.identity.colour = 1;
    return std::make_shared<Usb2Camera>(o);
  }
  uint16_t Reg(uint16_t r) { return model().I2CTwo().at(r); }
  // Vendor requests of both directions the camera received.
  size_t Transfers() {
    return model()
        .Log(sim::Match::If([](const sim::Request& r) { return r.kind == sim::Kind::Control && !r.setup.standard(); }))
        .size();
  }
};

TEST_F(Zlvu03Line, ControlAnswersAndRanges) {
  struct Has {
    CONTROL_ID id;
    int32_t answer;
  };
  for (const Has& c : {Has{CONTROL_BRIGHTNESS, 0}, Has{CONTROL_WBRED, 0}, Has{CONTROL_OFFSET, 0},
                       Has{CONTROL_USBTRAFFIC, 0}, Has{CONTROL_GUIDEPORT, 0}, Has{CAM_OUTPUT16BIT, 0},
                       Has{CONTROL_GUIDEMODE, 0}, Has{CAM_LIVEMODE, 0}, Has{CAM_BAYERPATTERN, 2}, Has{CAM_ISCOLOR, -1},
                       Has{static_cast<CONTROL_ID>(11), -1}, Has{CAM_CHIPTEMPSENSOR, -1}, Has{CONTROL_DEROWNOISE, -1}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(lib().IsChipHasFunction(c.id), c.answer);
  }
  struct Range {
    CONTROL_ID id;
    int32_t result;
    double min, max, step;  // 7 7 7: left as they were
  };
  const Range ranges[] = {
      {CONTROL_BRIGHTNESS, 0, -1, 1, 0.1},   {CONTROL_CONTRAST, 0, -1, 1, 0.1}, {CONTROL_WBRED, -1, 0, 40, 1},
      {CONTROL_WBBLUE, -1, 0, 40, 1},        {CONTROL_WBGREEN, -1, 0, 40, 1},   {CONTROL_GAMMA, 0, 0, 2, 0.1},
      {CONTROL_GAIN, 0, 0, 100, 1},          {CONTROL_OFFSET, -1, 0, 255, 1},   {CONTROL_EXPOSETIME, 0, 1, 3600000000.0, 1},
      {CONTROL_SPEED, 0, 0, 2, 1},           {CONTROL_BITSMODE, 0, 7, 7, 7},    {CONTROL_USBTRAFFIC, 0, 0, 255, 1},
      {static_cast<CONTROL_ID>(11), -1, 7, 7, 7}, {CONTROL_DEROWNOISE, -1, 7, 7, 7}, {CAM_CHIPTEMPSENSOR, -1, 7, 7, 7},
  };
  for (const Range& c : ranges) {
    SCOPED_TRACE(c.id);
    double lo = 7, hi = 7, step = 7;
    EXPECT_EQ(lib().GetControlMinMaxStepValue(c.id, &lo, &hi, &step), c.result);
    EXPECT_EQ(lo, c.min);
    EXPECT_EQ(hi, c.max);
    EXPECT_EQ(step, c.step);
  }
  EXPECT_EQ(lib().GetControlMinMaxStepValue(CONTROL_GAIN, nullptr, nullptr, nullptr), -1);
  // The frame buffers hold the colour frame; the host's buffer a debayered
  // 16-bit frame, although the camera does not answer that it is colour.
  lib().IsColor = 0;
  EXPECT_EQ(lib().GetChipMemoryLength(), 1520208u);
  EXPECT_EQ(lib().GetHostFrameLength(), 728u * 512 * 3 * 2);
}

TEST_F(Zlvu03Line, GainStagesAndWhiteBalanceCodes) {
  struct Case {
    double red, blue, gain;
    uint16_t blueReg, redReg, greenReg;
  };
  const Case cases[] = {
      {20, 20, 50, 0x20E0, 0x20E0, 0x20D0},  // the start values: k 4, codes 32
      {20, 20, 100, 0x70E0, 0x70E0, 0x70D0},
      {20, 20, 150, 0x70E0, 0x70E0, 0x70D0},  // k 13: the stages stay
      {0, 39, 11, 0x103E, 0x1000, 0x1010},    // k 0; 39 gives code 62
      {40, 100, 11.2, 0x107F, 0x107F, 0x1050},  // k 1; 40 and above give 63
      {5, 1, 30, 0x1081, 0x1088, 0x1090},     // k 2
      {-5, 0, -1, 0x1000, 0x1000, 0x1010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    ASSERT_EQ(lib().SetChipWBRed(h(), c.red), 0);
    ASSERT_EQ(lib().SetChipWBBlue(h(), c.blue), 0);
    EXPECT_EQ(lib().SetChipGain(h(), c.gain), 0);
    EXPECT_EQ(Reg(0x3058), c.blueReg);
    EXPECT_EQ(Reg(0x305A), c.redReg);
    EXPECT_EQ(Reg(0x3056), c.greenReg);
    EXPECT_EQ(Reg(0x305C), c.greenReg);
    EXPECT_EQ(lib().camgain, c.gain);
    EXPECT_EQ(lib().camred2green, c.red);
    EXPECT_EQ(lib().camblue2green, c.blue);
  }
  // Green follows the stages whatever its value; red alone rewrites red.
  ASSERT_EQ(lib().SetChipGain(h(), 50), 0);
  model().SetI2CTwo(0x3056, 0);
  EXPECT_EQ(lib().SetChipWBGreen(h(), 33), 0);
  EXPECT_EQ(Reg(0x3056), 0x20D0);
  EXPECT_EQ(Reg(0x305C), 0x20D0);
  EXPECT_EQ(lib().camgreen, 33.0);
  ASSERT_EQ(lib().SetChipWBRed(h(), 10), 0);
  EXPECT_EQ(Reg(0x305A), 0x20D0);
  EXPECT_EQ(lib().wbredcode, 16u);
}

TEST_F(Zlvu03Line, ExposureRowsAndTheMillisecondRest) {
  struct Case {
    const char* what;
    uint32_t bits, speed;
    uint16_t lineLength;
    double us;
    uint16_t rows;
    sim::Bytes rest;  // the second 0xC1 request; empty: none
  };
  // M = 65000 x 469 / 48 us at 8 bits and speed 0.
  const double M = 65000 * 469 / 48.0;
  const Case cases[] = {
      {"20 ms", 8, 0, 469, 20000, 2046, {}},
      {"speed 1 doubles the pixel period", 8, 1, 469, 20000, 1023, {}},
      {"speed 2 is the fast period at 8 bits", 8, 2, 469, 20000, 2046, {}},
      {"12-bit transfers at speed 0", 16, 0, 469, 20000, 511, {}},
      {"12-bit transfers at speed 1", 16, 1, 469, 20000, 1023, {}},
      {"the traffic's line length", 8, 0, 1969, 20000, 487, {}},
      {"0 us is one row, never none", 8, 0, 469, 0, 1, {}},
      {"just below the rows' longest", 8, 0, 469, M - 5, 64999, {}},
      {"1 s: 363 ms more", 8, 0, 469, 1000000, 65000, {0, 0, 1, 107}},
      {"just above the rows: no negative rest", 8, 0, 469, M + 100, 65000, {0, 0, 0, 0}},
      {"the top of the range", 8, 0, 469, 3600000000.0, 65000, {0, 0x36, 0xEC, 0x03}},
      {"line length 0 at 0 us: one row", 8, 0, 0, 0, 1, {}},
      {"line length 0 at 20 ms: the rows' longest and the rest", 8, 0, 0, 20000, 65000, {0, 0, 0, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lib().cambits = c.bits;
    lib().zelvicspeed = c.speed;
    model().SetI2CTwo(0x300C, c.lineLength);
    model().SetI2CTwo(0xC842, 0);
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipExposeTime(h(), c.us), 0);
    EXPECT_EQ(lib().camtime, c.us);
    EXPECT_EQ(lib().isexposureupdate, 1);
    EXPECT_EQ(Reg(0xC840), c.rows);
    EXPECT_EQ(Reg(0xC842), 0xFFFF);
    const auto c1 = model().Writes(0xC1);
    ASSERT_EQ(c1.size(), c.rest.empty() ? 1u : 2u);
    EXPECT_EQ(c1[0].data, (sim::Bytes{0, 0, 0, 0})) << "no rest pending first";
    if (!c.rest.empty()) {
      EXPECT_EQ(c1[1].data, c.rest);
    }
  }
}

TEST_F(Zlvu03Line, SpeedBytesAndTheRowTimeOfTheNewSpeed) {
  struct Case {
    uint32_t bits, speed;
    uint8_t byte;
    uint16_t rows;  // 20 ms at line length 469
  };
  for (const Case& c : {Case{8, 0, 1, 2046}, Case{8, 1, 1, 1023}, Case{8, 2, 2, 2046}, Case{8, 7, 2, 2046},
                        Case{16, 0, 0, 511}, Case{16, 1, 1, 1023}, Case{16, 2, 1, 1023}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, speed " << c.speed);
    lib().cambits = c.bits;
    lib().camtime = 20000;
    model().SetI2CTwo(0x300C, 469);
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipSpeed(h(), c.speed), 0);
    EXPECT_EQ(lib().zelvicspeed, c.speed) << "the value asked for is kept";
    const auto sent = model().Writes(0xC9);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, sim::Bytes{c.byte});
    EXPECT_EQ(Reg(0xC840), c.rows);
  }
}

// One case per window, at its origin limits; the binned request; single
// frames reading the whole sensor; refusals.
TEST_F(Zlvu03Line, WindowsAndTheirOrigins) {
  struct Case {
    const char* what;
    uint8_t stream;
    uint32_t bin, x, y, w, h;
    uint32_t W, H, ox, oy;
    uint16_t frameLines, lineLength, reg3012;
  };
  const Case cases[] = {
      {"320 x 240 at the origin", 1, 1, 0, 0, 320, 240, 320, 240, 0, 0, 269, 265, 90},
      {"320 x 240 at its largest origin", 1, 1, 408, 272, 320, 240, 320, 240, 408, 272, 269, 265, 90},
      {"320 x 240 past it", 1, 1, 500, 300, 200, 200, 320, 240, 408, 272, 269, 265, 90},
      {"binned: 700 is past 408", 1, 2, 350, 0, 10, 10, 320, 240, 408, 0, 269, 265, 90},
      {"640 x 480", 1, 1, 60, 20, 321, 240, 640, 480, 60, 20, 509, 425, 56},
      {"640 x 480 past its origin", 1, 1, 88 + 12, 32 + 8, 628, 472, 640, 480, 88, 32, 509, 425, 56},
      {"the whole sensor", 1, 1, 10, 20, 641, 480, 728, 512, 0, 0, 541, 469, 51},
      {"single frames read the whole sensor", 0, 1, 10, 20, 320, 240, 728, 512, 0, 0, 541, 469, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lib().streammode = c.stream;
    lib().camxbin = lib().camybin = c.bin;
    model().ClearWrites();
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.w, c.h), 0);
    const uint32_t ux = c.x * c.bin, uy = c.y * c.bin;
    EXPECT_EQ(lib().chipoutputsizex, c.W);
    EXPECT_EQ(lib().chipoutputsizey, c.H);
    EXPECT_EQ(lib().chipoutputx, c.ox);
    EXPECT_EQ(lib().chipoutputy, c.oy);
    EXPECT_EQ(lib().roixstart, ux - c.ox);
    EXPECT_EQ(lib().roiystart, uy - c.oy);
    EXPECT_EQ(lib().roixsize, c.w * c.bin);
    EXPECT_EQ(lib().roiysize, c.h * c.bin);
    EXPECT_EQ(lib().camx, c.w * c.bin);
    EXPECT_EQ(lib().psize, c.W * c.H);
    EXPECT_EQ(lib().isresolutionupdate, 1);
    EXPECT_EQ(Reg(0x3002), c.oy);
    EXPECT_EQ(Reg(0x3004), c.ox);
    EXPECT_EQ(Reg(0x3006), c.oy + c.H - 1);
    EXPECT_EQ(Reg(0x3008), c.ox + c.W - 1);
    EXPECT_EQ(Reg(0x300A), c.frameLines);
    EXPECT_EQ(Reg(0x3012), c.reg3012);
    EXPECT_EQ(Reg(0x301A), 0x10D4);
    EXPECT_EQ(lib().linelengthbase, c.lineLength) << "read back";
    // The model sends the window the registers name (8 bits: depth byte 0).
    lib().SetChipBitsMode(h(), 8);
    const auto f = model().NextFrame();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->width, c.W);
    EXPECT_EQ(f->x0, c.ox);
  }
  // Refused: outside the sensor, binned or not, or empty; nothing sent.
  struct Bad {
    uint32_t bin, x, y, w, h;
  };
  for (const Bad& b : {Bad{1, 0, 0, 729, 1}, Bad{1, 1, 0, 728, 1}, Bad{1, 0, 0, 1, 513}, Bad{2, 0, 0, 365, 1},
                       Bad{1, 0, 0, 0, 10}, Bad{1, 0xFFFFFFFFu, 0, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << b.x << "," << b.y << " " << b.w << "x" << b.h << " bin " << b.bin);
    lib().camxbin = lib().camybin = b.bin;
    const uint32_t lastx = lib().lastx, lastw = lib().lastxsize;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipResolution(h(), b.x, b.y, b.w, b.h), -1);
    EXPECT_TRUE(model().Writes().empty());
    EXPECT_EQ(lib().lastx, lastx);
    EXPECT_EQ(lib().lastxsize, lastw);
  }
}

// An applied window runs the whole set-up again: 78 transfers (one more
// with an exposure beyond the rows: its rest) and at least 66 ms of pauses
// on the library's clock; the same window again costs nothing.
TEST_F(Zlvu03Line, AnAppliedWindowCostsTheSetUpACachedOneNothing) {
  lib().streammode = 1;
  // The line length of the whole sensor with the start traffic.
  model().SetI2CTwo(0x300C, 1969);
  struct Case {
    double us;
    size_t transfers;
  };
  uint32_t x = 0;
  for (const Case& c : {Case{20000, 78}, Case{10000000, 79}}) {
    SCOPED_TRACE(c.us);
    lib().camtime = c.us;
    model().ClearLog();
    const double before = zlvtime::NowMs();
    ASSERT_EQ(lib().SetChipResolution(h(), x, 0, 100, 100), 0);
    EXPECT_GE(zlvtime::NowMs() - before, 66.0);
    EXPECT_EQ(Transfers(), c.transfers);
    model().ClearLog();
    EXPECT_EQ(lib().SetChipResolution(h(), x, 0, 100, 100), 0);
    EXPECT_EQ(Transfers(), 0u) << "the cached window";
    x += 4;
  }
  // A changed depth is a changed window; the same one is cached.
  model().ClearWrites();
  ASSERT_EQ(lib().SetChipBitsMode(h(), 8), 0);
  EXPECT_EQ(model().Writes(0xBB).size(), 0u);
  ASSERT_EQ(lib().SetChipBitsMode(h(), 16), 0);
  EXPECT_GT(model().Writes(0xBB).size(), 54u);
}

TEST_F(Zlvu03Line, DepthModesOffsetAndFocusStrip) {
  struct Case {
    uint8_t stream, guide;
    uint32_t asked;
    uint32_t bits, chipbits;
    uint8_t expand, depth;
  };
  for (const Case& c : {Case{1, 1, 8, 8, 8, 0, 0}, Case{1, 1, 16, 16, 12, 0, 1}, Case{0, 1, 16, 8, 8, 1, 0},
                        Case{0, 0, 16, 16, 12, 0, 1}, Case{0, 1, 9, 8, 8, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.stream) << " guide " << int(c.guide) << " " << c.asked);
    lib().streammode = c.stream;
    lib().guideportonoff = c.guide;
    lib().isbitsupdate = 0;
    EXPECT_EQ(lib().SetChipBitsMode(h(), c.asked), 0);
    EXPECT_EQ(lib().cambits, c.bits);
    EXPECT_EQ(lib().chipoutputbits, c.chipbits);
    EXPECT_EQ(lib().expand8to16, c.expand);
    EXPECT_EQ(model().Depth(), c.depth);
    EXPECT_EQ(lib().isbitsupdate, 1);
    EXPECT_EQ(lib().lastcambits, c.bits) << "the window applied at the depth";
  }
  // The offset is written and kept.
  for (double v : {0.0, 40.0, 255.0}) {
    EXPECT_EQ(lib().SetChipOffset(h(), v), 0);
    EXPECT_EQ(Reg(0x301E), static_cast<uint16_t>(v));
    EXPECT_EQ(lib().camoffset, v);
  }
  // The focus strip in single-frame mode only; no register written.
  lib().streammode = 1;
  lib().roiystart = 5;
  EXPECT_EQ(lib().SetFocusSetting(h(), 0, 300), 0);
  EXPECT_EQ(lib().roiystart, 5u);
  lib().streammode = 0;
  model().ClearWrites();
  struct Strip {
    uint32_t centre, start;
  };
  for (const Strip& s : {Strip{20, 0}, Strip{300, 200}, Strip{412, 312}, Strip{500, 312}}) {
    EXPECT_EQ(lib().SetFocusSetting(h(), 0, s.centre), 0);
    EXPECT_EQ(lib().roiystart, s.start);
    EXPECT_EQ(lib().roiysize, 200u);
    EXPECT_EQ(lib().roixsize, 728u);
  }
  EXPECT_TRUE(model().Writes().empty());
}

}  // namespace
