// The 1920 x 1200 (ZLVT08C) and 1280 x 960 (ZLVT09C) sensor cameras of the
// USB3 line: the register bytes the simulated camera receives for exposures
// and windows, refused windows, capabilities and ranges, over the real libusb.
#include <gtest/gtest.h>

#include <vector>

#include "CMOSDLL.h"
#include "ZELVICSDK.h"
#include "ZLVT08BASE.h"
#include "ZLVT09BASE.h"
#include "fixture.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/usb3_model.h"

namespace {

using usb3sim::Usb3Camera;

using WindowCase = regcase::SensorWindowCase;

// Shared fixture for both camera classes. A test sets fields on lib(), calls one method with h(),
// then reads what model() received. Sensor() reads back sensor registers and Others() the
// remaining requests, so each expectation checks one side of the traffic.
template <class Cam>
class SensorTest : public coolsim::LineCameraTest<Cam, Usb3Camera> {
 protected:
  void SetUp() override {
    coolsim::LineCameraTest<Cam, Usb3Camera>::SetUp();
    // Set after the base set-up, so tests start at super speed. The exposure tests never set this
    // flag themselves and rely on it; window cases name their own speed.
    this->lib().is_superspeed = 1;
  }
  // A sensor value over consecutive registers, least significant byte first.
  uint32_t Sensor(uint16_t reg, int bytes) { return regcase::SensorValue(this->model(), reg, bytes); }
  using Req = regcase::Req;
  // The callback adds the checks particular to these two sensors: vertical start and size sit at
  // 0x3038 and 0x303A, horizontal at 0x303C and 0x303E, two bytes each.
  void CheckWindows(const std::vector<WindowCase>& cases) {
    regcase::CheckSensorWindows(this->lib(), this->h(), this->model(), cases, [this](const WindowCase& c) {
      EXPECT_EQ(Sensor(0x3007, 1), 0x40u);
      EXPECT_EQ(Sensor(0x3038, 2), c.ys);
      EXPECT_EQ(Sensor(0x303A, 2), c.wh);
      EXPECT_EQ(Sensor(0x303C, 2), c.xs);
      EXPECT_EQ(Sensor(0x303E, 2), c.ww);
    });
  }
  // Sensor register values are checked through Sensor(); the exposure tests expect only 0xD0,
  // 0xC8, 0xF1 and 0xF0 requests in this list, and in exact order.
  std::vector<Req> Others() { return regcase::Others(this->model().Writes()); }
};
using Zlvt08Test = SensorTest<ZLVT08C>;
using Zlvt09Test = SensorTest<ZLVT09C>;

// One exposure call: the first two rows of fields are inputs put straight into the camera, the
// rest is what must arrive.
struct ExposeCase {
  const char* name;
  uint32_t hmax_ref, vmax_ref, traffic, bits;
  double us, ampv, gain, offset;
  // Expected frame length in lines, line length in pixel clocks, and the line at which exposure
  // begins, so vmax - shs lines are exposed.
  uint32_t vmax, hmax, shs;
  std::vector<uint32_t> gainregs;  // 08: 0x3014; 09: 0x3009, 0x3014, 0x3015
  std::vector<std::pair<uint8_t, sim::Bytes>> middle;  // requests between 0xF1 and 0xD0 {1}
};

// Expected in both cases whose vmax reaches 0xFFFFF, one on each camera.
const sim::Bytes kFullFrame = {0xFB, 0xFF, 0x00, 0x0F, 0x10, 0, 0, 0};

TEST_F(Zlvt08Test, ExposureGainAndOffsetRegisters) {
  // Traffic adds 80 clocks a unit: 1174 + 30 x 80 = 3574, or about 35.73 us a line. 1 ms then
  // takes 28 lines, 1249 - 1221. 1 s needs 27984 lines, more than 1249, so vmax grows and shs is
  // 0. 100 s would pass 0xFFFFF lines, so the line itself stretches to 9538 clocks.
  const ExposeCase cases[] = {
      {"1 ms", 1174, 1249, 30, 16, 1000, 1.0, 30, 300, 1249, 3574, 1221, {100}, {}},
      {"1 s grows the frame", 1174, 1249, 30, 16, 1e6, 0.0, 1, 0, 27984, 3574, 0, {3}, {}},
      {"100 s lengthens the line", 1174, 1249, 30, 16, 100e6, 0.0, 2, 0, 0xFFFFF, 9538, 0, {7},
       {{0xF0, kFullFrame}, {0xF1, {1}}}},
      {"a gain past the table takes its last entry", 1174, 1249, 30, 16, 1000, 2.0, 100, 0, 1249, 3574, 1221, {160},
       {}},
  };
  for (const ExposeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZLVT08C& cam = lib();
    // The loop reuses one camera, so every input is assigned anew. Direct assignment also keeps
    // other setters out of the test.
    cam.hmax_ref = c.hmax_ref;
    cam.vmax_ref = c.vmax_ref;
    cam.usbtraffic = c.traffic;
    cam.cambits = c.bits;
    cam.camampv = c.ampv;
    cam.camgain = c.gain;
    cam.camoffset = c.offset;
    // Without this, requests from the previous case would be compared as well.
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipExposeTime(h(), c.us), 0);
    EXPECT_DOUBLE_EQ(cam.pixelperiod, 0.009998222222222223);
    EXPECT_EQ(Sensor(0x305E, 1), 32u);
    EXPECT_EQ(Sensor(0x3018, 3), c.vmax);
    EXPECT_EQ(Sensor(0x301B, 2), c.hmax);
    EXPECT_EQ(Sensor(0x3020, 3), c.shs);
    EXPECT_EQ(Sensor(0x300A, 2), static_cast<uint32_t>(c.offset) & 0x1FF);
    EXPECT_EQ(Sensor(0x3014, 1), c.gainregs[0]);
    // The order matters: 0xD0 {0} opens the update and 0xD0 {1} closes it. The first 0xF1 is 1
    // only when ampv is 1.0; the 100 s case sends 0xF1 {1} again after its 0xF0, although ampv is
    // 0 there.
    std::vector<Req> want = {{0xD0, 0, {0}}, {0xC8, 0, {1}}, {0xF1, 0, {c.ampv == 1.0 ? uint8_t{1} : uint8_t{0}}}};
    for (const auto& m : c.middle) want.push_back({m.first, 0, m.second});
    want.push_back({0xD0, 0x3022, {1}});
    EXPECT_TRUE(Others() == want);
  }
}

TEST_F(Zlvt09Test, ExposureGainAndOffsetRegisters) {
  // The line rule is the same, 1045 + 30 x 80 = 3445. The 7 s case has no traffic, yet expects
  // 1125 rather than the reference 1045, and still leaves shs above 0 at the full frame length.
  const ExposeCase cases[] = {
      {"1 ms", 1045, 992, 30, 8, 1000, 1.0, 30, 300, 992, 3445, 944, {16, 44, 1}, {}},
      {"1 s grows the frame and tells the FPGA", 1045, 992, 30, 8, 1e6, 0.0, 7, 0, 46444, 3445, 0, {0, 70, 0},
       {{0xF0, {0xB1, 0x6C, 0x00, 0x00, 0x10, 0, 0, 0}}}},
      {"7 s take the shortest line", 1045, 992, 0, 8, 7e6, 0.0, 72, 0, 0xFFFFF, 1125, 53019, {16, 0xD0, 2},
       {{0xF0, kFullFrame}}},
  };
  for (const ExposeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZLVT09C& cam = lib();
    cam.hmax_ref = c.hmax_ref;
    cam.vmax_ref = c.vmax_ref;
    cam.usbtraffic = c.traffic;
    cam.cambits = c.bits;
    cam.camampv = c.ampv;
    cam.camgain = c.gain;
    cam.camoffset = c.offset;
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipExposeTime(h(), c.us), 0);
    EXPECT_EQ(Sensor(0x305D, 1), 0u);
    EXPECT_EQ(Sensor(0x3018, 3), c.vmax);
    EXPECT_EQ(Sensor(0x301B, 2), c.hmax);
    EXPECT_EQ(Sensor(0x3020, 3), c.shs);
    EXPECT_EQ(Sensor(0x300A, 2), static_cast<uint32_t>(c.offset) & 0x1FF);
    EXPECT_EQ(Sensor(0x3009, 1), c.gainregs[0]);
    // Gain is held in tenths across two registers, low byte first: gain 30 gives 44 + 1 x 256 =
    // 300, and gain 72 gives 0x2D0 = 720.
    EXPECT_EQ(Sensor(0x3014, 2), c.gainregs[1] | c.gainregs[2] << 8);
    // Unlike the other camera, 0xF1 and the requests after it carry index 0x305D instead of 0; the
    // closing 0xD0 keeps 0x3022.
    std::vector<Req> want = {
        {0xD0, 0, {0}}, {0xC8, 0, {1}}, {0xF1, 0x305D, {c.ampv == 1.0 ? uint8_t{1} : uint8_t{0}}}};
    for (const auto& m : c.middle) want.push_back({m.first, 0x305D, m.second});
    want.push_back({0xD0, 0x3022, {1}});
    EXPECT_TRUE(Others() == want);
  }
}


TEST_F(Zlvt08Test, WindowRegistersAndGeometry) {
  // The sensor window is 16 columns and 12 rows larger than the image: 1920 x 1200 goes with 1936
  // x 1212. The live request of 101 x 50 is first rounded up to 104 x 52, hence 120 x 64. Binned
  // by 2, 100 x 80 covers 200 x 160, hence 216 x 172.
  CheckWindows(
               {
                   {"single frame", 0, 1, 1, 16, 0, 0, 1920, 1200, 0, 0, 1936, 1212, 1940, 1229, 16, 29, 1920, 1200,
                    1174, 1249},
                   {"live reads the window", 1, 1, 1, 8, 13, 7, 101, 50, 16, 8, 120, 64, 124, 81, 16, 29, 104, 52, 832,
                    101},
                   {"live binned without super speed", 1, 0, 2, 16, 10, 10, 100, 80, 20, 20, 216, 172, 220, 189, 16, 29,
                    100, 80, 10260, 209},
               });
}

TEST_F(Zlvt09Test, WindowRegistersAndGeometry) {
  // Here the margin is 4 columns and no rows: 1280 x 960 goes with 1284 x 960, and 200 x 160 with
  // 204 x 160.
  CheckWindows({
      {"single frame", 0, 1, 1, 8, 0, 0, 1280, 960, 0, 0, 1284, 960, 1284, 984, 0, 24, 1280, 960, 1045, 992},
      {"live binned without super speed", 1, 0, 2, 16, 10, 10, 100, 80, 20, 20, 204, 160, 204, 184, 0, 24, 100, 80,
       12520, 192},
  });
}

// Refused windows answer -1 and leave the camera untouched.
template <class T>
void ExpectRefused(T& cam, void* h, Usb3Camera& model, int streammode, uint32_t bin, uint32_t x, uint32_t y,
                   uint32_t xsize, uint32_t ysize) {
  cam.streammode = streammode;
  cam.camxbin = cam.camybin = bin;
  // Saved before the call, because a refusal has to come before any geometry field is changed.
  const uint32_t outx = cam.chipoutputsizex, lastx = cam.lastxsize;
  model.ClearWrites();
  EXPECT_EQ(cam.SetChipResolution(h, x, y, xsize, ysize), -1);
  EXPECT_TRUE(model.Writes().empty());
  EXPECT_EQ(cam.chipoutputsizex, outx);
  EXPECT_EQ(cam.lastxsize, lastx);
}

TEST_F(Zlvt08Test, WindowsPastTheBoundsAreRefused) {
  ExpectRefused(lib(), h(), model(), 0, 1, 0, 0, 1953, 10);
  // Binned by 2, 977 columns cover 1954 on the sensor, past 1952.
  ExpectRefused(lib(), h(), model(), 0, 2, 0, 0, 977, 10);
  ExpectRefused(lib(), h(), model(), 0, 1, 0, 1200, 10, 43);
  // Within the first bound, but the live sensor window passes 1952.
  ExpectRefused(lib(), h(), model(), 1, 1, 1840, 0, 100, 10);
  // An empty window is refused too, not only one that is too large.
  ExpectRefused(lib(), h(), model(), 0, 1, 0, 0, 0, 10);
}

TEST_F(Zlvt09Test, WindowsPastTheBoundsAreRefused) {
  ExpectRefused(lib(), h(), model(), 0, 1, 0, 0, 1313, 10);
  // Start and size count together: 900 + 95 = 995 rows.
  ExpectRefused(lib(), h(), model(), 0, 1, 0, 900, 10, 95);
  // A binned window is held to the same bound on the sensor.
  ExpectRefused(lib(), h(), model(), 0, 2, 0, 0, 700, 10);
}

TEST(ZlvtSiblingControls, CapabilitiesAndRanges) {
  ZLVT08C c08;
  ZLVT09C c09;
  // The controls are asked through the base class on cameras that were only constructed, with no
  // device behind them. 0 means the function is present and -1 that it is not.
  for (ZLVBASE* cam : {static_cast<ZLVBASE*>(&c08), static_cast<ZLVBASE*>(&c09)}) {
    for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_GAIN, CONTROL_AMPV, CAM_LIVEMODE, CAM_ISCOLOR})
      EXPECT_EQ(cam->IsChipHasFunction(id), 0) << id;
    for (CONTROL_ID id : {CONTROL_LPMODE, CONTROL_COOLTEMP, CONTROL_CFWSLOTSNUM})
      EXPECT_EQ(cam->IsChipHasFunction(id), -1) << id;
  }
  // This control answers with a pattern code instead of 0, and the code differs between the two
  // cameras.
  EXPECT_EQ(c08.IsChipHasFunction(CAM_BAYERPATTERN), 4);
  EXPECT_EQ(c09.IsChipHasFunction(CAM_BAYERPATTERN), 1);

  // A range answer is separate from the capability answer: the 09 gives ranges for
  // CONTROL_COOLTEMP and CONTROL_CFWSLOTSNUM although IsChipHasFunction returns -1 for both.
  struct {
    ZLVBASE* cam;
    CONTROL_ID id;
    int32_t result;
    double min, max, step;
  } const cases[] = {
      {&c08, CONTROL_GAIN, 0, 0, 48, 1},       {&c09, CONTROL_GAIN, 0, 0, 72, 1},
      {&c08, CONTROL_OFFSET, 0, 0, 511, 1},    {&c09, CONTROL_OFFSET, 0, 0, 511, 1},
      {&c08, CONTROL_USBTRAFFIC, 0, 0, 30, 1}, {&c09, CONTROL_USBTRAFFIC, 0, 0, 60, 1},
      {&c08, CONTROL_COOLTEMP, -1, 0, 0, 0},   {&c09, CONTROL_COOLTEMP, 0, -50, 50, 0.5},
      {&c08, CONTROL_CFWSLOTSNUM, -1, 0, 0, 0}, {&c09, CONTROL_CFWSLOTSNUM, 0, 0, 9, 1},
      {&c08, CONTROL_LPMODE, -1, 0, 0, 0},     {&c09, CONTROL_LPMODE, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double mn = 0, mx = 0, st = 0;
    ASSERT_EQ(c.cam->GetControlMinMaxStepValue(c.id, &mn, &mx, &st), c.result);
    // The zeros in the -1 rows are fillers and are not compared.
    if (c.result == 0) {
      EXPECT_EQ(mn, c.min);
      EXPECT_EQ(mx, c.max);
      EXPECT_EQ(st, c.step);
    }
  }
}

TEST(ZlvtSiblingControls, ConstructedState) {
  ZLVT08C c08;
  ZLVT09C c09;
  EXPECT_EQ(c08.camx, 1920u);
  EXPECT_EQ(c08.ccdimageh, 1200u);
  EXPECT_EQ(c08.epbulkin, 0x82);
  EXPECT_EQ(c08.usbtraffic, 30u);
  EXPECT_EQ(c08.cambits, 16u);
  // Starting references from the constructor; choosing a window replaces them, for example with
  // 1174 and 1249 for the full single frame.
  EXPECT_EQ(c08.hmax_ref, 10260u);
  EXPECT_EQ(c08.vmax_ref, 2145u);
  EXPECT_EQ(c09.camx, 1280u);
  EXPECT_EQ(c09.ccdimageh, 960u);
  EXPECT_EQ(c09.cambits, 8u);
  EXPECT_EQ(c09.camampv, 1.0);
  EXPECT_EQ(c09.hmax_ref, 5370u);
  EXPECT_EQ(c09.vmax_ref, 1024u);
}

}  // namespace
