// The cooled cameras on the 3056 x 2048 sensor (ZLVK06M, ZLVK06C, ZLVK17):
// the FPGA frame timing, the register bytes the camera receives for an
// exposure in either stream mode, capabilities and ranges, against a
// simulated camera over the real libusb.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ZLVT06COOLBASE.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/usb3_model.h"

namespace {

using usb3sim::Usb3Camera;

// Inputs for TimingFor with the line length, frame length and shutter row it must return. The
// reference frame length is 2145 in all rows.
struct TimingCase {
  const char* name;
  double us;
  uint32_t hmax_ref, traffic;
  bool superspeed;
  double period;
  // The shutter row never drops below 10. An exposure that does not fit stretches the frame to its
  // whole lines plus 10: 1 s over 200.32 us is 4992 lines, so vmax is 5002. At 2135.5 lines the
  // shutter row would be 9.5, so it is raised to 10 while the frame stays at 2145.
  uint32_t hmax, vmax, shs;
};

// Line 5008 clocks (1008 + 80 x 50) at 0.04 us: 200.32 us.
const TimingCase kTimings[] = {
    {"short", 20000.0, 1008, 50, true, 0.04, 5008, 2145, 2045},
    {"frame grows", 1000000.0, 1008, 50, true, 0.04, 5008, 5002, 10},
    {"shutter just under 10", 2135.5 * 5008 * 0.04, 1008, 50, true, 0.04, 5008, 2145, 10},
    {"high speed adds 800", 20000.0, 7032, 0, false, 0.02, 7832, 2145, 2017},
    {"no exposure", std::numeric_limits<double>::quiet_NaN(), 1008, 50, true, 0.04, 5008, 2145, 2145},
    {"negative", -5.0, 1008, 50, true, 0.04, 5008, 2145, 2145},
    // Beyond any 32-bit frame: the frame length saturates instead of wrapping.
    {"huge", 1e300, 1008, 50, true, 0.04, 5008, 0xFFFFFFFFu, 10},
};

TEST(Zlvt06CoolTiming, LineFrameAndShutter) {
  for (const TimingCase& c : kTimings) {
    SCOPED_TRACE(c.name);
    // Without super speed the line is 800 clocks longer: 7032 + 800 = 7832, or 156.64 us at 0.02
    // us per clock. 20000 us is then 127.68 lines, and 2145 less that is cut to 2017.
    const zlvt06cool::Timing t = zlvt06cool::TimingFor(c.us, c.hmax_ref, 2145, c.traffic, c.superspeed, c.period);
    EXPECT_EQ(t.hmax, c.hmax);
    EXPECT_EQ(t.vmax, c.vmax);
    EXPECT_EQ(t.shs, c.shs);
  }
}

class Zlvt06CoolTest : public coolsim::LineCameraTest<ZLVK06M, Usb3Camera> {
 protected:
  void SetUp() override {
    LineCameraTest::SetUp();
    lib().is_superspeed = 1;
    // Fixes the reference line, so that with the 80 clocks per traffic step the tests can expect
    // 5008 clocks.
    lib().hmax_ref = 1008;
  }
  uint32_t Sensor(uint16_t reg, int bytes) { return regcase::SensorValue(model(), reg, bytes); }
  // Returns -1 for a register that was never written, which keeps that case apart from a written
  // 0.
  int Fpga(uint16_t reg) {
    const auto f = model().Fpga();
    auto it = f.find(reg);
    return it == f.end() ? -1 : it->second;
  }
};

struct ExposureCase {
  const char* name;
  uint8_t streammode;
  uint32_t bits;
  double us, ampv;
  // reg11 is 2 for single frames at 16 bits, whose clock period is 0.04 us, and 1 in the other
  // rows, which run at 0.02 us. Halving the line to 100.16 us makes 1 s into 9984 lines, so vmax
  // is 9994.
  int reg11, ampvcontrol;
  uint32_t vmax, shs;
};

const ExposureCase kExposures[] = {
    // Single frames at 16 bits: the slow pixel clock, AMPV always on when it has a window.
    {"single 16 bit short", 0, 16, 20000.0, 2.0, 2, 0, 2145, 2045},
    {"single 16 bit long", 0, 16, 1000000.0, 2.0, 2, 1, 5002, 10},
    // Line 100.16 us.
    {"single 8 bit long", 0, 8, 1000000.0, 2.0, 1, 1, 9994, 10},
    {"live long ampv off", 1, 16, 1000000.0, 2.0, 1, 0, 9994, 10},
    {"live long ampv auto", 1, 16, 1000000.0, 0.0, 1, 1, 9994, 10},
    // An unknown AMPV mode leaves the control as it was (never written here).
    {"live long ampv 3", 1, 16, 1000000.0, 3.0, 1, -1, 9994, 10},
};

TEST_F(Zlvt06CoolTest, ExposureRegisters) {
  for (const ExposureCase& c : kExposures) {
    SCOPED_TRACE(c.name);
    // The mode is set as a plain field, because SetStreamMode can itself start an exposure and
    // would add writes of its own.
    lib().streammode = c.streammode;
    lib().ddrvalue = 1;
    lib().cambits = c.bits;
    lib().camampv = c.ampv;
    lib().camgain = 30.0;
    lib().camoffset = 300.0;
    model().ClearLog();
    model().ClearWrites();
    // Marks where this row's writes begin, so that an AMPV value sent for an earlier row is not
    // counted here.
    const size_t before = model().Writes(0xB9).size();
    ASSERT_EQ(lib().SetChipExposeTime(h(), c.us), 0);
    // The AMPV control of this exposure only.
    int ampv = -1;
    const auto w = model().Writes(0xB9);
    for (size_t i = before; i < w.size(); i++)
      if (w[i].index == 8) ampv = w[i].value;
    // Single frames ignore the AMPV setting and switch it on whenever the frame is long enough,
    // even with mode 2. In live mode 2 keeps it off and 0 switches it on for the long frame.
    EXPECT_EQ(ampv, c.ampvcontrol);
    EXPECT_EQ(Fpga(11), c.reg11);
    EXPECT_EQ(Fpga(30), 1);
    EXPECT_EQ(lib().vmax, c.vmax);
    EXPECT_EQ(Sensor(0x3034, 3), c.shs);
    // Offset unscaled, gain 30 -> table word 270.
    EXPECT_EQ(Sensor(0x3015, 2), 300u);
    EXPECT_EQ(Sensor(0x301B, 1), 0x1Eu);
    // The word 270 is 0x10E, so the low byte is 0x0E and the high register holds 1.
    EXPECT_EQ(Sensor(0x301F, 1), 270u & 0xFF);
    EXPECT_EQ(Sensor(0x3020, 1), 1u);
    // The AMPV window runs from row 2145 to 10 rows before the frame ends, so it only exists above
    // 2155 rows. For 5002 rows it ends at 4992.
    if (c.vmax > 2155) {
      EXPECT_EQ(model().Decode(usb3sim::fpga::kAmpvStart), 2145u);
      EXPECT_EQ(model().Decode(usb3sim::fpga::kAmpvEnd), c.vmax - 10);
    }
    // Live mode sends frame and line length to the FPGA along with the exposure. For single frames
    // the test of BeginSingleExposure below looks for them.
    if (c.streammode == 1) {
      EXPECT_EQ(model().Decode(usb3sim::fpga::kVmax), c.vmax);
      EXPECT_EQ(model().Decode(usb3sim::fpga::kHmax), 5008u);
      EXPECT_EQ(Fpga(38), c.vmax <= 8000 ? 3 : 2);
      EXPECT_EQ(Fpga(35), 1);
      EXPECT_EQ(Fpga(40), 2);
    }
  }
}

// ddrvalue moves opposite to the stream mode, 0 in live and 1 in single frame mode. The way back
// also replaces the stored exposure time with 500000 us, so a caller has to set its own time again
// afterwards.
TEST_F(Zlvt06CoolTest, LeavingLiveModeExposesHalfASecond) {
  ASSERT_EQ(lib().SetStreamMode(h(), 1), 0);
  EXPECT_EQ(lib().streammode, 1u);
  EXPECT_EQ(lib().ddrvalue, 0);
  ASSERT_EQ(lib().SetStreamMode(h(), 0), 0);
  EXPECT_EQ(lib().streammode, 0u);
  EXPECT_EQ(lib().ddrvalue, 1);
  EXPECT_EQ(lib().camtime, 500000.0);
  // At a line of 200.32 us half a second is 2496 lines, more than the reference frame holds, so
  // the AMPV control is on.
  EXPECT_EQ(Fpga(8), 1);
  EXPECT_DOUBLE_EQ(lib().GetDDR(h()), 1.0);
}

TEST_F(Zlvt06CoolTest, SingleExposureProgramsTheFrameMemory) {
  lib().cambits = 16;
  // The exposure has to be set first, since the frame length of 5002 expected further down is
  // computed from it.
  ASSERT_EQ(lib().SetChipExposeTime(h(), 1000000.0), 0);
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  for (uint16_t reg = 18; reg <= 21; reg++) EXPECT_EQ(Fpga(reg), 64) << reg;
  EXPECT_EQ(model().Decode(usb3sim::fpga::kDdrSize), 30000u);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kPatchV), 0xFFFFFFFFu);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kVmax), 5002u);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kHmax), 5008u);
  EXPECT_EQ(Fpga(8), 1);
  EXPECT_EQ(Fpga(30), 1);
  // Starting the exposure stores AMPV mode 1 in the camera object, whatever mode was set before.
  EXPECT_EQ(lib().camampv, 1.0);
  EXPECT_EQ(lib().exposurestate.load(), 1);
}

// In 32 bits 0xFFFFFFF0 + 0x20 comes out as 0x10, which would seem to fit the 100 columns. The
// window must be refused with -1 before any request is sent.
TEST_F(Zlvt06CoolTest, WindowOutsideTheFrameReadsNothing) {
  lib().chipoutputsizex = 100;
  lib().chipoutputsizey = 100;
  lib().roixstart = 0xFFFFFFF0u;  // wraps in 32 bits
  lib().roixsize = 0x20;
  lib().roiystart = 0;
  lib().roiysize = 10;
  std::vector<uint8_t> buf(64);
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  model().ClearWrites();
  EXPECT_EQ(lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_TRUE(model().Writes().empty());
}

struct CapabilityCase {
  CONTROL_ID id;
  // -1 means not supported and 0 supported. The Bayer pattern answers 1 on the colour camera.
  int32_t mono, colour, zlvk17;
};

const CapabilityCase kCapabilities[] = {
    {CONTROL_GAIN, 0, 0, 0},          {CONTROL_CFWSLOTSNUM, 0, 0, 0},  {CONTROL_LPMODE, 0, 0, 0},
    {CONTROL_DDRBUFFERCAP, 0, 0, -1}, {CONTROL_DDRBUFFERTHRESHOLD, 0, 0, -1},
    {CONTROL_WBRED, -1, 0, -1},       {CAM_ISCOLOR, -1, 0, -1},        {CAM_BAYERPATTERN, -1, 1, -1},
    {CONTROL_GPSON, -1, -1, -1},            {CONTROL_SPEED, -1, -1, -1},
};

TEST(Zlvt06CoolModels, CapabilitiesByCameraType) {
  ZLVK06M mono;
  mono.camtype = 4010;
  ZLVK06C colour;
  colour.camtype = 4011;
  ZLVK17 k17;
  k17.camtype = 4049;
  for (const CapabilityCase& c : kCapabilities) {
    SCOPED_TRACE(static_cast<int>(c.id));
    EXPECT_EQ(mono.IsChipHasFunction(c.id), c.mono);
    EXPECT_EQ(colour.IsChipHasFunction(c.id), c.colour);
    EXPECT_EQ(k17.IsChipHasFunction(c.id), c.zlvk17);
  }
  EXPECT_EQ(mono.GeDDRBufferThreshold(), 12635u);
  EXPECT_EQ(colour.GeDDRBufferThreshold(), 12635u);
  // The threshold can be read on this model too, although it reports both DDR buffer controls as
  // not supported.
  EXPECT_EQ(k17.GeDDRBufferThreshold(), 12635u);
}

struct RangeCase {
  CONTROL_ID id;
  // When the expected result is -1 the range is not compared, so the zeros in that row are only
  // fillers.
  int32_t rc;
  double min, max, step;
};

const RangeCase kRangeCases[] = {
    {CONTROL_COOLTEMP, 0, -50.0, 100.0, 0.5}, {CONTROL_TARGETTEMP, 0, -50.0, 100.0, 0.5},
    {CONTROL_CFWSLOTSNUM, 0, 0.0, 9.0, 1.0},  {CONTROL_DDR, 0, 0.0, 1.0, 1.0},
    {CONTROL_GAIN, 0, 0.0, 51.0, 1.0},        {CONTROL_LPMODE, -1, 0, 0, 0},
};

TEST(Zlvt06CoolModels, Ranges) {
  ZLVK06C cam;
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(static_cast<int>(c.id));
    double mn = 0, mx = 0, st = 0;
    ASSERT_EQ(cam.GetControlMinMaxStepValue(c.id, &mn, &mx, &st), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(st, c.step);
  }
}

TEST(Zlvt06CoolModels, ConstructedState) {
  ZLVK17 cam;
  EXPECT_EQ(cam.camx, 3056u);
  EXPECT_EQ(cam.camy, 2048u);
  EXPECT_EQ(cam.ddrvalue, 1);
  // Equals 3056 columns times 2.4.
  EXPECT_EQ(cam.ccdchipw, 7334.4);
  EXPECT_EQ(cam.vmax_ref, 2145u);
  // Twice the reference frame length of 2145.
  EXPECT_EQ(cam.livepatchposition, 4290u);
  EXPECT_EQ(cam.camgain, 30.0);
}

}  // namespace
