// The template camera classes, created by the factory from their camera
// types: geometry, bin modes, capabilities and ranges as a table per class;
// setters that store and answer -1; the focus strip; ZLVS04's frame getter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZELVIC_factory.h"
#include "ZLVBASE.h"

namespace {

struct Area {
  // Compared and printed as one value, so a failed check shows the complete rectangle and not a
  // single differing number.
  uint32_t x, y, w, h;
  bool operator==(const Area& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& os, const Area& a) {
  return os << "(" << a.x << ", " << a.y << ", " << a.w << ", " << a.h << ")";
}

// One request and the state it must leave behind. The factor is not always the request: 3 gives 4
// in type 9001 but 8 in type 9008, and 5 and 7 give 4 where they are tried.
struct Bin {
  uint32_t wbin;      // asked for (both axes)
  uint32_t factor;    // camxbin after it
  uint32_t camx, camy;  // after it
  Area effective, overscan;
  uint32_t psize;  // 0: left as it was
};

struct Range {
  CONTROL_ID id;
  double min, max, step;
};

struct Class {
  uint32_t type;
  const char* prefix;
  uint32_t w, h;
  double chipw, chiph, pixel;
  uint32_t bits;
  double progress;
  uint32_t speedMax;
  // The answer to both starting and stopping live mode.
  int32_t live;
  // What camtime holds after 5000 was set: 5.0 where the class divides by 1000, 5000.0 where it
  // stores the value unchanged.
  double storedOf5000us;
  std::vector<Bin> bins;
  // Each id tested but not listed must answer -1, so a capability added to a class has to be added
  // here as well.
  std::vector<int> has;  // ids 0..63 answering 0, besides CAM_BAYERPATTERN
  int32_t bayer;
  std::vector<Range> ranges;
};

const Area kA1{30, 12, 1000, 1000}, kO1{1000, 11, 30, 1000};
const Area kA2{20, 20, 1000, 1000}, kO2{1000, 15, 20, 1000};
const Area kA4{16, 11, 600, 600}, kO4{600, 7, 5, 600};
// One second is 1000000 here, so the upper end is one hour.
const Range kExp{CONTROL_EXPOSETIME, 1000, 3600000000.0, 1000};
const Range kPwm16{CONTROL_MANUALPWM, 0, 255, 1};

// The start size need not match the 1x1 row: ZLVS07 starts 3378 wide and has 3392 after a bin
// call. Some classes keep the full size in each mode listed and change only the factor and the
// areas. ZLVS04 has no rows, so the bin test checks nothing for it; its own test below does.
const Class kClasses[] = {
    {9001, "ZLVS03-M-", 3584, 2574, 17.96, 13.52, 5.4, 16, 100, 1, -1, 5.0,
     {{1, 1, 3584, 2574, {40, 40, 3336, 2496}, {3486, 30, 30, 2450}, 7168},
      {2, 2, 1792, 1287, {24, 17, 1668, 1248}, {1750, 15, 20, 1200}, 7168},
      {4, 4, 896, 644, {16, 11, 832, 624}, {876, 7, 5, 600}, 1024},
      {3, 4, 896, 644, {16, 11, 832, 624}, {876, 7, 5, 600}, 1024}},
     {6, 8, 17, 18, 21, 22, 24, 25, 26, 44, 57}, -1,
     {{CONTROL_GAIN, 0, 511, 1}, kExp, kPwm16}},
    {9004, "ZLVS07-M-", 3378, 2560, 17.96, 13.52, 5.4, 16, 100, 2, 0, 5.0,
     {{1, 1, 3392, 2560, kA1, kO1, 7168}, {2, 2, 1696, 1280, kA2, kO2, 7168}, {4, 4, 848, 640, kA4, kO4, 1024}},
     {6, 8, 14, 15, 16, 18, 21, 22, 24, 25, 26, 57, 59}, 3,
     {{CONTROL_GAIN, 0, 100, 1}, kExp, {CONTROL_COOLTEMP, -50, 50, 0.5}, {CONTROL_COOLPWM, 0, 255, 1}, kPwm16,
      {CONTROL_TARGETTEMP, -50, 50, 0.5}}},
    {9008, "ZLVS06-M-", 4960, 3328, 17.96, 13.52, 5.4, 16, 100, 1, 0, 5.0,
     {{1, 1, 4960, 3328, kA1, kO1, 0}, {2, 2, 4960, 3328, kA2, kO2, 0}, {4, 4, 4960, 3328, kA4, kO4, 1024},
      {3, 8, 4960, 3328, kA4, kO4, 1024}},
     {6, 8, 21, 22, 24, 26, 57}, -1,
     {{CONTROL_GAIN, 0, 510, 1}, kExp, kPwm16}},
    {9010, "ZLVS09-", 3584, 2728, 17.96, 13.52, 5.4, 16, 100, 2, 0, 5.0,
     {{1, 1, 3584, 2728, kA1, kO1, 0}, {2, 2, 3584, 2728, kA2, kO2, 0}, {5, 4, 3584, 2728, kA4, kO4, 1024}},
     {6, 8, 21, 22, 24, 26, 57, 59}, 0,
     {{CONTROL_GAIN, 0, 510, 1}, kExp, kPwm16}},
    {9011, "ZLVS10-", 1280, 1024, 17.96, 13.52, 5.4, 16, 100, 2, 0, 5.0,
     {{1, 1, 1280, 1024, kA1, kO1, 0}, {2, 2, 1280, 1024, kA2, kO2, 0}, {4, 4, 1280, 1024, kA4, kO4, 1024}},
     {6, 8, 14, 15, 16, 18, 21, 22, 24, 26, 57, 59}, 0,
     {{CONTROL_GAIN, 0, 510, 1}, kExp, {CONTROL_COOLTEMP, -50, 50, 0.5}, {CONTROL_COOLPWM, 0, 255, 1}, kPwm16,
      {CONTROL_TARGETTEMP, -50, 50, 0.5}}},
    {9013, "ZLVS11-", 8400, 6220, 49.1, 36.8, 6.0, 16, 100, 1, -1, 5000.0,
     {{1, 1, 8400, 6220, {40, 40, 3336, 2496}, {1000, 11, 30, 1000}, 0},
      {2, 2, 1792, 1287, {24, 17, 1668, 1248}, {1750, 15, 20, 1200}, 7168},
      {7, 4, 896, 644, {16, 11, 832, 624}, {876, 7, 5, 600}, 1024}},
     {6, 8, 14, 15, 16, 18, 21, 22, 24, 26, 57}, -1,
     {{CONTROL_GAIN, 0, 511, 1}, kExp, {CONTROL_COOLTEMP, 0, 255, 1}, kPwm16, {CONTROL_TARGETTEMP, -50, 50, 0.5}}},
    {908, "ZLVS04-M-", 4928, 3264, 17.96, 13.52, 5.4, 8, 0, 0, -1, 5.0, {}, {6, 8, 21, 57}, -1,
     {{CONTROL_GAIN, 0, 19, 1}, kExp}},
};

class Templates : public testing::TestWithParam<Class> {
 protected:
  void SetUp() override {
    // The factory puts the camera into the device record of the given slot. Each test gets a new
    // one, so the start values are not touched by another test's bin mode.
    ASSERT_EQ(InitZELVICClass(GetParam().type, 0), 0);
    cam_ = cydev[0].camera;
    ASSERT_NE(cam_, nullptr);
  }
  void TearDown() override {
    // The camera is deleted through the record's pointer, so this has to come before the record is
    // reset.
    delete cydev[0].camera;
    ResetDeviceRecord(0);
  }
  Area Effective() {
    Area a{};
    cam_->GetEffectiveArea(&a.x, &a.y, &a.w, &a.h);
    return a;
  }
  Area Overscan() {
    Area a{};
    cam_->GetOverScanArea(&a.x, &a.y, &a.w, &a.h);
    return a;
  }
  // Borrowed from cydev[0], which TearDown cleans up; it must not be deleted here.
  ZLVBASE* cam_ = nullptr;
};

void PrintTo(const Class& c, std::ostream* os) { *os << c.prefix; }

TEST_P(Templates, GeometryCapabilitiesAndRangesAreTheClasss) {
  const Class& c = GetParam();
  EXPECT_STREQ(cydev[0].id, c.prefix);
  EXPECT_EQ(cam_->usbtype, 0) << "a template makes no transfer";
  EXPECT_EQ(cam_->camx, c.w);
  EXPECT_EQ(cam_->camy, c.h);
  EXPECT_EQ(cam_->ccdimagew, c.w);
  EXPECT_EQ(cam_->ccdimageh, c.h);
  EXPECT_DOUBLE_EQ(cam_->ccdchipw, c.chipw);
  EXPECT_DOUBLE_EQ(cam_->ccdchiph, c.chiph);
  EXPECT_DOUBLE_EQ(cam_->ccdpixelw, c.pixel);
  EXPECT_DOUBLE_EQ(cam_->ccdpixelh, c.pixel);
  EXPECT_EQ(cam_->cambits, c.bits);
  EXPECT_EQ(cam_->camchannels, 1u);
  EXPECT_EQ(cam_->zelvicspeed, 1u);
  EXPECT_EQ(cam_->camtime, 1000.0);
  EXPECT_EQ(cam_->camgain, 0.0);
  EXPECT_EQ(cam_->camoffset, 140.0);
  EXPECT_EQ(cam_->targetTEMP, -100.0);
  EXPECT_EQ(cam_->GetReadingProgress(nullptr), c.progress);

  for (int id = 0; id < 70; id++) {
    const int32_t want = id == CAM_BAYERPATTERN ? c.bayer
                         : std::find(c.has.begin(), c.has.end(), id) != c.has.end() ? 0 : -1;
    EXPECT_EQ(cam_->IsChipHasFunction(static_cast<CONTROL_ID>(id)), want) << "id " << id;
  }
  for (int id = 0; id < 70; id++) {
    // -7 is the minimum of no range in the table, so finding it afterwards shows that a refused id
    // left the caller's value alone.
    double mn = -7, mx = -7, st = -7;
    const int32_t r = cam_->GetControlMinMaxStepValue(static_cast<CONTROL_ID>(id), &mn, &mx, &st);
    const Range* want = nullptr;
    for (const Range& g : c.ranges)
      if (g.id == id) want = &g;
    if (want == nullptr) {
      EXPECT_EQ(r, -1) << "id " << id;
      EXPECT_EQ(mn, -7) << "id " << id;
      continue;
    }
    EXPECT_EQ(r, 0) << "id " << id;
    EXPECT_EQ(mn, want->min) << "id " << id;
    EXPECT_EQ(mx, want->max) << "id " << id;
    EXPECT_EQ(st, want->step) << "id " << id;
  }
}

TEST_P(Templates, BinModesSetTheirRowAndAnswerMinusOne) {
  const Class& c = GetParam();
  for (const Bin& b : c.bins) {
    SCOPED_TRACE(b.wbin);
    // A marker value: a row with psize 0 must leave it standing, while the others must replace it.
    // It is set again for each row, as the rows share one camera.
    cam_->psize = 12345;
    EXPECT_EQ(cam_->SetChipBinMode(nullptr, b.wbin, b.wbin), -1) << "applied all the same";
    EXPECT_EQ(cam_->camxbin, b.factor);
    EXPECT_EQ(cam_->camybin, b.factor);
    EXPECT_EQ(cam_->camx, b.camx);
    EXPECT_EQ(cam_->camy, b.camy);
    EXPECT_EQ(Effective(), b.effective);
    EXPECT_EQ(Overscan(), b.overscan);
    EXPECT_EQ(cam_->psize, b.psize != 0 ? b.psize : 12345u);
    // The region is always the whole delivered frame.
    EXPECT_EQ(cam_->SetChipResolution(nullptr, 10, 10, 100, 100), 0);
    EXPECT_EQ(cam_->roixstart, 0u);
    EXPECT_EQ(cam_->roiystart, 0u);
    EXPECT_EQ(cam_->roixsize, b.camx);
    EXPECT_EQ(cam_->roiysize, b.camy);
  }
}

TEST_P(Templates, SettersStoreAndAnswerAsTheClassDoes) {
  const Class& c = GetParam();
  // The start-up sets the speed, then stores the exposure once more through
  // the setter, whose -1 it answers.
  EXPECT_EQ(cam_->InitChipRegs(nullptr), -1);
  // The start value 1000 passes through the setter: divided by 1000 it becomes 1.0, while the
  // class that stores it unchanged keeps 1000.0.
  EXPECT_DOUBLE_EQ(cam_->camtime, c.storedOf5000us == 5000.0 ? 1000.0 : 1.0);
  EXPECT_EQ(cam_->SetChipExposeTime(nullptr, 5000), -1);
  EXPECT_DOUBLE_EQ(cam_->camtime, c.storedOf5000us);
  // The getter returns the stored number and does not convert it back to the unit it was set in.
  EXPECT_DOUBLE_EQ(cam_->GetChipExposeTime(), c.storedOf5000us);
  EXPECT_EQ(cam_->SetChipGain(nullptr, 42.5), -1);
  EXPECT_EQ(cam_->camgain, 42.5);
  EXPECT_EQ(cam_->GetChipGain(), 42.5);
  EXPECT_EQ(cam_->BeginSingleExposure(nullptr), 0);
  EXPECT_EQ(cam_->BeginLiveExposure(nullptr), c.live);
  EXPECT_EQ(cam_->StopLiveExposure(nullptr), c.live);
  EXPECT_EQ(cam_->DisConnectCamera(nullptr), 0);
  // ZLVS04 leaves the test here, so the checks after this block hold for the other classes only.
  if (c.type == 908) {
    // Speeds are taken and forgotten.
    EXPECT_EQ(cam_->SetChipSpeed(nullptr, 7), 0);
    EXPECT_EQ(cam_->zelvicspeed, 1u);
    return;
  }
  EXPECT_EQ(cam_->SetChipSpeed(nullptr, c.speedMax + 1), -1);
  EXPECT_EQ(cam_->zelvicspeed, 1u) << "a refused speed is not stored";
  EXPECT_EQ(cam_->SetChipSpeed(nullptr, c.speedMax), 0);
  EXPECT_EQ(cam_->zelvicspeed, c.speedMax);
  EXPECT_EQ(cam_->ccdreg.SPEED, c.speedMax);
  EXPECT_EQ(cam_->GetChipSpeed(), c.speedMax);
  EXPECT_EQ(cam_->SetTrigerFunction(nullptr, true), -1);
  EXPECT_EQ(cam_->SetStreamMode(nullptr, 1), 0);
  EXPECT_EQ(cam_->streammode, 1);
  EXPECT_EQ(cam_->CancelExposing(nullptr), 0);
  EXPECT_EQ(cam_->flagquit, 1);
  // Cleared so that the next check sees the flag set by the second cancel and not the one left by
  // the first.
  cam_->flagquit = 0;
  EXPECT_EQ(cam_->CancelExposingAndReadout(nullptr), 0);
  EXPECT_EQ(cam_->flagquit, 1);
}

INSTANTIATE_TEST_SUITE_P(, Templates, testing::ValuesIn(kClasses),
                         [](const testing::TestParamInfo<Class>& p) {
                           // Test names may not contain hyphens, so the prefix is cut to its first
                           // six characters, which differ for each class.
                           return std::string(p.param.prefix).substr(0, 6);
                         });

// Uses slot 1, apart from the slot 0 of the Templates tests. The slot must be emptied before the
// next call, or the camera in it would be lost; null means the factory refused the type.
ZLVBASE* Made(uint32_t type) {
  if (InitZELVICClass(type, 1) != 0) return nullptr;
  return cydev[1].camera;
}

class TemplateCases : public testing::Test {
 protected:
  // Cleans up the last camera made. A test that deletes its camera itself has to reset the record
  // at once, or the same camera would be deleted twice here.
  void TearDown() override {
    delete cydev[1].camera;
    ResetDeviceRecord(1);
  }
};

// The strip of the skeleton classes: 200 rows around 4 x the centre, the
// column ignored, the region of interest left alone.
TEST_F(TemplateCases, FocusStripLimitsItsSkips) {
  // The top skip is four times the centre less 100 and the bottom skip 2274 less four times the
  // centre: 300 gives 1100 and 1074. Centre 24 would start at -4 and is held at the beginning,
  // while 25 starts exactly at 0. The largest value must land at the far end: four times it wraps
  // in 32 bits, and read as signed it would be -4 and land at the beginning.
  struct Case {
    uint32_t centre;
    uint16_t top, bottom;
  } cases[] = {{10, 0, 2374}, {24, 0, 2374}, {25, 0, 2174}, {300, 1100, 1074}, {568, 2172, 2}, {600, 2474, 0},
               {0xFFFFFFFFu, 2474, 0}};
  // The expected numbers are the same for each of these types, whatever the sensor size. ZLVS04 is
  // left out, as its strip call changes nothing.
  for (uint32_t type : {9001u, 9004u, 9008u, 9010u, 9011u, 9013u}) {
    ZLVBASE* cam = Made(type);
    ASSERT_NE(cam, nullptr);
    // Fills the region with the class's full frame, so that the comparison after the strip has a
    // real value to find unchanged.
    cam->SetChipResolution(nullptr, 0, 0, 1, 1);
    const uint32_t roiw = cam->roixsize;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << type << " centre " << c.centre);
      EXPECT_EQ(cam->SetFocusSetting(nullptr, 77, c.centre), 0);
      EXPECT_EQ(cam->ccdreg.SKIP_TOP, c.top);
      EXPECT_EQ(cam->ccdreg.SKIP_BOTTOM, c.bottom);
      EXPECT_EQ(cam->camx, 3584u);
      EXPECT_EQ(cam->camy, 200u);
      EXPECT_EQ(cam->ccdreg.LineSize, 3584);
      EXPECT_EQ(cam->ccdreg.VericalSize, 200);
      EXPECT_EQ(cam->ccdreg.SKIP_PIX, 1120);
      EXPECT_EQ(cam->ccdreg.PKT46, 20);
      // The strip's 3584 columns at two bytes each.
      EXPECT_EQ(cam->psize, 7168u);
      EXPECT_EQ(cam->camxbin, 1u);
      uint32_t e[4], o[4];
      // The effective area becomes the strip itself, while the overscan area takes fixed numbers
      // that do not depend on the centre.
      cam->GetEffectiveArea(&e[0], &e[1], &e[2], &e[3]);
      cam->GetOverScanArea(&o[0], &o[1], &o[2], &o[3]);
      EXPECT_EQ((std::vector<uint32_t>(e, e + 4)), (std::vector<uint32_t>{0, 0, 3584, 200}));
      EXPECT_EQ((std::vector<uint32_t>(o, o + 4)), (std::vector<uint32_t>{7, 480, 874, 4}));
      EXPECT_EQ(cam->roixsize, roiw) << "the region is not changed";
    }
    delete cydev[1].camera;
    ResetDeviceRecord(1);
  }
}

// ZLVS04 reports its sizes and never a frame; its region also sets the
// areas; bin modes and strips change nothing.
TEST_F(TemplateCases, ZLVS04FrameIsRefusedWithItsSizes) {
  ZLVBASE* cam = Made(908);
  ASSERT_NE(cam, nullptr);
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  // Sixteen bytes are enough only because the call must not write; a real frame would need 4928 *
  // 3264 bytes.
  std::vector<uint8_t> buf(16, 0xEE);
  EXPECT_EQ(cam->GetSingleFrame(nullptr, &w, &h, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(w, 4928u);
  EXPECT_EQ(h, 3264u);
  EXPECT_EQ(bpp, 8u);
  EXPECT_EQ(ch, 1u);
  EXPECT_EQ(buf, std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(cam->GetLiveFrame(nullptr, &w, &h, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(cam->SetChipResolution(nullptr, 5, 5, 10, 10), 0);
  uint32_t e[4], o[4];
  cam->GetEffectiveArea(&e[0], &e[1], &e[2], &e[3]);
  cam->GetOverScanArea(&o[0], &o[1], &o[2], &o[3]);
  EXPECT_EQ((std::vector<uint32_t>(e, e + 4)), (std::vector<uint32_t>{0, 0, 4928, 3264}));
  EXPECT_EQ((std::vector<uint32_t>(o, o + 4)), (std::vector<uint32_t>{7, 480, 874, 4}));
  EXPECT_EQ(cam->roixsize, 4928u);
  EXPECT_EQ(cam->SetChipBinMode(nullptr, 2, 2), 0);
  EXPECT_EQ(cam->SetFocusSetting(nullptr, 0, 300), 0);
  EXPECT_EQ(cam->camxbin, 1u);
  EXPECT_EQ(cam->camx, 4928u);
  EXPECT_EQ(cam->ccdreg.SKIP_TOP, 0);
}

// ZLVS11 reports its sensor without writing a pixel; the cooler setters of
// the classes that have them store and answer as they do.
TEST_F(TemplateCases, ZLVS11FrameSizesAndCoolerSetters) {
  ZLVBASE* cam = Made(9013);
  ASSERT_NE(cam, nullptr);
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  std::vector<uint8_t> buf(16, 0xEE);
  // Success is answered here although the buffer stays as it was, so a 0 from this class does not
  // mean that image data arrived.
  EXPECT_EQ(cam->GetSingleFrame(nullptr, &w, &h, &bpp, &ch, buf.data()), 0);
  EXPECT_EQ((std::vector<uint32_t>{w, h, bpp, ch}), (std::vector<uint32_t>{8400, 6220, 16, 1}));
  EXPECT_EQ(buf, std::vector<uint8_t>(16, 0xEE));
  // Any value other than -100 will do: setting a manual PWM has to bring the target back to -100,
  // its value after creation.
  cam->targetTEMP = 5;
  EXPECT_EQ(cam->SetChipCoolPWM(nullptr, 100), -1);
  EXPECT_EQ(cam->targetTEMP, -100.0);
  // Set to show that the getter answers 0 and not the stored drive.
  cam->currentPWM = 9;
  EXPECT_EQ(cam->GetChipCoolTemp(nullptr), 0.0);
  EXPECT_EQ(cam->GetChipCoolPWM(), 0.0);
  delete cydev[1].camera;
  ResetDeviceRecord(1);
  // Types 9001 and 9010 have no CONTROL_TARGETTEMP range in the table above, yet their setter
  // stores the target and switches the automatic mode on.
  for (uint32_t type : {9001u, 9010u, 9011u}) {
    cam = Made(type);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->AutoTempControl(nullptr, -12.5), 0);
    EXPECT_EQ(cam->targetTEMP, -12.5);
    EXPECT_EQ(cam->flagtempauto, 1);
    delete cydev[1].camera;
    ResetDeviceRecord(1);
  }
  cam = Made(9001);
  ASSERT_NE(cam, nullptr);
  char order[2] = {'3', 0};
  // The order is answered with success, so only the unchanged cfworder shows that it was not
  // carried out.
  EXPECT_EQ(cam->SendOrder2CFW(nullptr, order, 1), 0);
  EXPECT_EQ(cam->cfworder, '0') << "nothing moves";
}

}  // namespace
