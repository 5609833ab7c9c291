// The cooled 1280 x 960 (ZLVK09C) and 1920 x 1080 (ZLVK12M, ZLVK12C) cameras
// against a simulated camera over the real libusb: the frame timing of an
// exposure and the FPGA and sensor bytes it sends, gain and offset, the
// window, the depth, capabilities and ranges; and a window the 7380 camera
// refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "ZLVK13C.h"
#include "ZLVT09COOLBASE.h"
#include "ZLVT12COOLBASE.h"
#include "host/register_cases.h"
#include "models/ddr_model.h"
#include "models/usb3_model.h"

namespace {

using usb3sim::Usb3Camera;
namespace fpga = usb3sim::fpga;

struct ExposureCase {
  const char* name;
  bool superspeed;
  uint32_t bits;
  uint8_t streammode;
  double us, ampv;
  uint32_t hmax, vmax, shs;
  int ampvcontrol;                    // FPGA register 8
  std::optional<uint32_t> ampvstart;  // the amplifier window's start, when set
  bool longframe;                     // 0xF0 sent
};

struct WindowCase {
  const char* name;
  uint8_t streammode;
  uint32_t bin, x, y, w, h;
  int32_t result;
  uint32_t outw, outh, roix, roiy, vmaxref;
  uint32_t ys, wh, xs, ww;  // the sensor window
};

// An FPGA field as `writes` alone leave it, high byte first; nothing while
// one of its registers was not written there.
std::optional<uint32_t> FieldIn(const std::vector<usb3sim::Write>& writes, const usb3sim::Field& f) {
  uint32_t v = 0;
  for (uint16_t reg : f) {
    std::optional<uint16_t> last;
    for (const usb3sim::Write& w : writes)
      if (w.request == 0xB9 && w.index == reg) last = w.value;
    if (!last) return std::nullopt;
    v = v << 8 | (*last & 0xFF);
  }
  return v;
}

template <class Cam>
class CoolSensorTest : public regcase::RegisterTest<Cam, Usb3Camera> {
 protected:
  using Base = regcase::RegisterTest<Cam, Usb3Camera>;
  // An exposure of the case on a camera with `vmaxref` lines a frame and the
  // timing writes' wValue `sensorvalue` (given the case's AMPV flag).
  void RunExposure(const ExposureCase& c, uint32_t vmaxref, uint32_t traffic,
                   const std::function<uint16_t(const ExposureCase&)>& sensorvalue) {
    SCOPED_TRACE(c.name);
    Cam& cam = this->lib();
    cam.is_superspeed = c.superspeed ? 1 : 0;
    cam.cambits = c.bits;
    cam.streammode = c.streammode;
    cam.camampv = c.ampv;
    cam.usbtraffic = traffic;
    cam.vmax_ref = vmaxref;
    this->model().ClearWrites();
    this->model().ClearLog();
    ASSERT_EQ(cam.SetChipExposeTime(this->h(), c.us), 0);
    EXPECT_EQ(cam.hmax, c.hmax);
    EXPECT_EQ(cam.vmax, c.vmax);
    const std::vector<usb3sim::Write> w = this->model().Writes();
    EXPECT_EQ(regcase::BankValue(w, sensorvalue(c), 0x3020, 3), c.shs);
    int ampv = -1;
    bool f0 = false;
    for (const usb3sim::Write& x : w) {
      if (x.request == 0xB9 && x.index == 8) ampv = x.value;
      if (x.request == 0xF0) f0 = true;
    }
    EXPECT_EQ(ampv, c.ampvcontrol);
    EXPECT_EQ(f0, c.longframe);
    EXPECT_EQ(FieldIn(w, fpga::kAmpvStart), c.ampvstart);
    if (c.ampvstart) {
      EXPECT_EQ(FieldIn(w, fpga::kAmpvEnd), c.vmax - 10);
    }
    EXPECT_EQ(this->FpgaReg(30), 1) << "the frame memory is on";
    EXPECT_EQ(this->FpgaReg(11), 1);
    if (c.streammode == 1) {
      EXPECT_EQ(FieldIn(w, fpga::kVmax), c.vmax);
      EXPECT_EQ(FieldIn(w, fpga::kHmax), c.hmax);
    } else {
      EXPECT_EQ(FieldIn(w, fpga::kVmax), std::nullopt) << "single frames take the timing at their start";
    }
  }
  // Each window case on the camera; its sensor window registers from `windowreg` on.
  void RunWindows(const std::vector<WindowCase>& cases, uint16_t windowreg) {
    for (const WindowCase& c : cases) {
      SCOPED_TRACE(c.name);
      auto& cam = this->lib();
      cam.streammode = c.streammode;
      cam.camxbin = cam.camybin = c.bin;
      cam.lastx = cam.lasty = cam.lastxsize = cam.lastysize = 0;
      cam.chipoutputsizex = cam.chipoutputsizey = 7;
      this->model().ClearWrites();
      ASSERT_EQ(cam.SetChipResolution(this->h(), c.x, c.y, c.w, c.h), c.result);
      if (c.result != 0) {
        EXPECT_TRUE(this->model().Writes().empty()) << "a refused window sends nothing";
        EXPECT_EQ(cam.chipoutputsizex, 7u) << "and changes nothing";
        continue;
      }
      EXPECT_EQ(cam.chipoutputsizex, c.outw);
      EXPECT_EQ(cam.chipoutputsizey, c.outh);
      EXPECT_EQ(cam.roixstart, c.roix);
      EXPECT_EQ(cam.roiystart, c.roiy);
      EXPECT_EQ(cam.vmax_ref, c.vmaxref);
      const auto w = this->model().Writes();
      EXPECT_EQ(regcase::BankValue(w, 0, 0x3007, 1), 0x40u);
      EXPECT_EQ(regcase::BankValue(w, 0, windowreg, 2), c.ys);
      EXPECT_EQ(regcase::BankValue(w, 0, windowreg + 2, 2), c.wh);
      EXPECT_EQ(regcase::BankValue(w, 0, windowreg + 4, 2), c.xs);
      EXPECT_EQ(regcase::BankValue(w, 0, windowreg + 6, 2), c.ww);
    }
  }
  uint8_t Sensor(const std::vector<usb3sim::Write>& w, uint16_t reg) {
    return static_cast<uint8_t>(regcase::BankValue(w, 0, reg, 1));
  }
};

using Cool09Test = CoolSensorTest<ZLVK09C>;
using Cool12Test = CoolSensorTest<ZLVK12M>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A frame of 992 lines, 30 traffic units: at super speed the line is 1045 +
// 80 x 30 clocks of 0.00625 us, 2400 more from an exposure of 1 s on.
const ExposureCase k09Exposures[] = {
    {"short", true, 8, 0, 20000.0, 0.0, 3445, 992, 63, 0, std::nullopt, false},
    {"1 s lengthens the line, window and AMPV on", true, 8, 0, 1000000.0, 0.0, 5845, 27373, 0, 1, 992, true},
    {"1 s with the AMPV off", true, 8, 1, 1000000.0, 2.0, 5845, 27373, 0, 0, 992, true},
    {"high speed 16 bits", false, 16, 0, 20000.0, 1.0, 36520, 992, 904, 0, std::nullopt, false},
    // Past 0xFFFFF lines: the line that spreads the exposure over them, at most 0xFFFF.
    {"past 0xFFFFF lines", true, 8, 1, 1e9, 1.0, 0xFFFF, 0xFFFFF, 0, 1, 992, true},
    {"no exposure", true, 8, 0, kNaN, 1.0, 3445, 992, 992, 0, std::nullopt, false},
    {"negative", true, 8, 0, -5.0, 1.0, 3445, 992, 992, 0, std::nullopt, false},
};

TEST_F(Cool09Test, ExposureTiming) {
  for (const ExposureCase& c : k09Exposures) {
    // The timing writes carry the AMPV flag of long exposures.
    RunExposure(c, 992, 30, [](const ExposureCase& k) { return k.ampvcontrol == 1 ? 1 : 0; });
  }
}

// A frame of 1024 lines, 40 traffic units: at super speed the line is 1056
// + 80 x 40 clocks of 1/75 us at 16 bits; the window from vmax_ref + 10 on,
// with the AMPV control off.
const ExposureCase k12Exposures[] = {
    {"short", true, 16, 0, 20000.0, 1.0, 4256, 1024, 671, 0, std::nullopt, false},
    {"1 s grows the frame, shutter 10", true, 16, 1, 1000000.0, 0.0, 4256, 17632, 10, 0, 1024, false},
    {"high speed 8 bits", false, 8, 0, 20000.0, 1.0, 21080, 1024, 952, 0, std::nullopt, false},
    {"negative", true, 16, 0, -5.0, 1.0, 4256, 1024, 1024, 0, std::nullopt, false},
};

TEST_F(Cool12Test, ExposureTiming) {
  for (const ExposureCase& c : k12Exposures) RunExposure(c, 1024, 40, [](const ExposureCase&) { return 1; });
}

// The gain word is 10 x g up to the table's end (72); from 73 on 0x3009 is 16.
TEST_F(Cool09Test, GainTable) {
  struct Case {
    double gain;
    uint8_t mode, low, high;
  };
  for (const Case& c :
       {Case{7, 0, 70, 0}, Case{8, 16, 80, 0}, Case{72, 16, 720 & 0xFF, 2}, Case{500, 16, 720 & 0xFF, 2}}) {
    SCOPED_TRACE(c.gain);
    model().ClearWrites();
    ASSERT_EQ(lib().SetChipGain(h(), c.gain), 0);
    const auto w = model().Writes();
    EXPECT_EQ(Sensor(w, 0x3009), c.mode);
    EXPECT_EQ(Sensor(w, 0x3014), c.low);
    EXPECT_EQ(Sensor(w, 0x3015), c.high);
  }
}

// Gain in steps of 3, past step 32 in the high range; at most step 243.
TEST_F(Cool12Test, GainSteps) {
  struct Case {
    uint32_t bits;
    double gain;
    uint8_t mode, value;
  };
  for (const Case& c : {Case{8, 30, 0, 10}, Case{16, 30, 1, 10}, Case{8, 120, 16, 22}, Case{16, 729, 17, 225},
                        Case{16, 1e12, 17, 225}}) {
    SCOPED_TRACE(c.gain);
    lib().chipoutputbits = c.bits == 8 ? 8 : 12;
    model().ClearWrites();
    ASSERT_EQ(lib().SetChipGain(h(), c.gain), 0);
    EXPECT_EQ(regcase::Ws(model().Writes()),
              (std::vector<regcase::W>{{0xB8, 0, 0x3009, c.mode}, {0xB8, 0, 0x3014, c.value}}));
  }
}

TEST_F(Cool09Test, Window) {
  RunWindows(
             {
                 {"single", 0, 1, 40, 30, 64, 32, 0, 1284, 984, 40, 54, 992, 0, 960, 0, 1284},
                 {"live", 1, 1, 40, 30, 62, 31, 0, 68, 56, 0, 24, 64, 32, 32, 40, 68},
                 {"past the bound", 0, 1, 1300, 0, 20, 10, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 {"past it binned", 1, 2, 0, 0, 700, 10, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 {"wrapping", 0, 1, 0xFFFFFFF0u, 0, 0x20, 10, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             },
             0x3038);
}

TEST_F(Cool12Test, Window) {
  RunWindows(
             {
                 {"single", 0, 1, 40, 30, 64, 32, 0, 1928, 1112, 40, 46, 1144, 0, 1099, 0, 1924},
                 {"live, width a multiple of 8", 1, 1, 40, 30, 64, 32, 0, 72, 64, 0, 16, 96, 30, 51, 40, 68},
                 {"live, width not", 1, 1, 40, 30, 60, 32, 0, 64, 64, 0, 16, 96, 30, 51, 40, 64},
                 {"past the sensor", 0, 1, 1900, 0, 21, 10, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 {"past it binned", 1, 2, 0, 0, 961, 10, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             },
             0x303C);
}

TEST_F(Cool09Test, DepthAndFocus) {
  ASSERT_EQ(lib().SetChipBitsMode(h(), 16), 0);
  EXPECT_EQ(lib().chipoutputbits, 12u);
  EXPECT_EQ(lib().outputdataactualbits, 12.0);
  ASSERT_EQ(lib().SetChipBitsMode(h(), 8), 0);
  EXPECT_EQ(lib().chipoutputbits, 8u);
  EXPECT_EQ(lib().outputdataactualbits, 8.0);
  ASSERT_EQ(lib().SetFocusSetting(h(), 100, 100), 0);
  EXPECT_EQ(lib().camx, 728u);
  EXPECT_EQ(lib().camy, 512u);
}

struct CapabilityCase {
  CONTROL_ID id;
  int32_t k09, k12m, k12c;
};

const CapabilityCase kCapabilities[] = {
    {CONTROL_GAIN, 0, 0, 0},          {CONTROL_CFWSLOTSNUM, 0, 0, 0}, {CONTROL_DDR, 0, 0, 0},
    {CONTROL_AMPV, 0, 0, 0},          {CONTROL_COOLTEMP, 0, 0, 0},    {CONTROL_VCAMONOFF, -1, 0, 0},
    {CONTROL_WBRED, 0, -1, 0},        {CAM_ISCOLOR, 0, -1, 0},        {CAM_BAYERPATTERN, 1, -1, 1},
    {CONTROL_SPEED, -1, -1, -1},      {CONTROL_LPMODE, -1, -1, -1},   {CONTROL_DDRBUFFERCAP, -1, -1, -1},
};

TEST(CoolSensorModels, CapabilitiesByCameraType) {
  ZLVK09C k09;
  k09.camtype = 4023;
  ZLVK12M k12m;
  k12m.camtype = 4028;
  ZLVK12C k12c;
  k12c.camtype = 4029;
  for (const CapabilityCase& c : kCapabilities) {
    SCOPED_TRACE(static_cast<int>(c.id));
    EXPECT_EQ(k09.IsChipHasFunction(c.id), c.k09);
    EXPECT_EQ(k12m.IsChipHasFunction(c.id), c.k12m);
    EXPECT_EQ(k12c.IsChipHasFunction(c.id), c.k12c);
  }
}

struct RangeCase {
  CONTROL_ID id;
  double max09, max12, step12;  // min 0 unless -1 (no range)
};

TEST(CoolSensorModels, Ranges) {
  ZLVK09C k09;
  ZLVK12C k12;
  const RangeCase cases[] = {{CONTROL_GAIN, 72, 729, 3},       {CONTROL_OFFSET, 511, 511, 1},
                             {CONTROL_SPEED, 1, 1, 1},         {CONTROL_USBTRAFFIC, 60, 60, 1},
                             {CONTROL_CFWSLOTSNUM, 9, 9, 1},   {CONTROL_DDR, 1, 1, 1},
                             {CONTROL_LPMODE, -1, -1, -1}};
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.id));
    double mn = 5, mx = 5, st = 5;
    ASSERT_EQ(k09.GetControlMinMaxStepValue(c.id, &mn, &mx, &st), c.max09 < 0 ? -1 : 0);
    if (c.max09 >= 0) {
      EXPECT_EQ(mn, 0.0);
      EXPECT_EQ(mx, c.max09);
    }
    ASSERT_EQ(k12.GetControlMinMaxStepValue(c.id, &mn, &mx, &st), c.max12 < 0 ? -1 : 0);
    if (c.max12 >= 0) {
      EXPECT_EQ(mx, c.max12);
      EXPECT_EQ(st, c.step12);
    }
  }
}

TEST(CoolSensorModels, ConstructedState) {
  ZLVK09C k09;
  EXPECT_EQ(k09.epbulkin, 0x81);
  EXPECT_EQ(k09.camx, 1280u);
  EXPECT_EQ(k09.cambits, 8u);
  EXPECT_EQ(k09.chipoutputbits, 8u);
  EXPECT_EQ(k09.usbtraffic, 30u);
  EXPECT_EQ(k09.zelvicspeed, 1u);
  EXPECT_EQ(k09.ccdchipw, 10.78);
  EXPECT_EQ(k09.patchvposition, 2 * 1024u - 100);
  ZLVK12M k12;
  EXPECT_EQ(k12.epbulkin, 0x82);
  EXPECT_EQ(k12.camx, 1920u);
  EXPECT_EQ(k12.cambits, 16u);
  EXPECT_EQ(k12.usbtraffic, 40u);
  EXPECT_EQ(k12.zelvicspeed, 0u);
  EXPECT_EQ(k12.vmax_ref, 1024u);
  EXPECT_EQ(k12.patchvposition, 2048u);
  EXPECT_EQ(k12.ccdchipw, 9.993);
}

// The 7380 camera refuses a window past its sensor before it stores
// anything: the window in effect stays.
using Zlvt13Window = regcase::RegisterTest<ZLVK13C, ddrsim::DdrCamera>;

TEST_F(Zlvt13Window, ARefusedWindowChangesNothing) {
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 10, 20, 100, 200), 0);
  model().ClearWrites();
  EXPECT_EQ(lib().SetChipResolution(h(), 7000, 0, 500, 10), -1);
  EXPECT_EQ(lib().SetChipResolution(h(), 0xFFFFFFFFu, 0, 2, 10), -1);
  EXPECT_TRUE(model().Writes().empty());
  EXPECT_EQ(lib().unbinroixstart, 10u);
  EXPECT_EQ(lib().unbinroiystart, 20u);
  EXPECT_EQ(lib().unbinroixsize, 100u);
  EXPECT_EQ(lib().unbinroiysize, 200u);
}

}  // namespace
