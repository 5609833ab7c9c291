// The camera controls of the C interface on cameras that a real scan of a
// simulated bus found: the guards, the dispatch of every CONTROL_ID to the
// camera's operations, the conversions of the host's values, ranges and
// capabilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "host/frame_camera.h"
#include "host/host_callback.h"
#include "host/standin_camera.h"

namespace {

using standin::Config;
using standin::FrameConfig;
using standin::Invocations;
using standin::InvocationsOf;

// The getter's answer when it has nothing to report, 2^32 - 1. A double holds it exactly, so the
// tests may compare with EXPECT_EQ.
constexpr double kNoValue = 4294967295.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lets the tests below walk through controls by plain number, as the setter and getter take a
// CONTROL_ID.
CONTROL_ID Id(int v) { return static_cast<CONTROL_ID>(v); }

class ControlsTest : public standin::FrameTest {};

// The three handles that fail the guard, one at a time, with what each of the
// four functions answers and the proof that the camera was not called.
struct GuardCase {
  const char* name;
  // Expected return of SetZELVICParam; get, range and available below hold those of
  // GetZELVICParam, GetZELVICParamMinMaxStep and IsZELVICControlAvailable.
  int32_t set;
  double get;
  int32_t range;
  int32_t available;
};

// Runs the four functions on one handle. Call counts are compared with a snapshot taken first, so
// questions asked while the camera was opened do no harm. SetChipGain is checked against an empty
// log instead, so a test must not set the gain before calling this.
void ExpectGuard(void* handle, const GuardCase& c) {
  SCOPED_TRACE(c.name);
  const size_t asked = standin::CountCalls("IsChipHasFunction");
  const size_t ranged = standin::CountCalls("GetControlMinMaxStepValue");
  EXPECT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 5.0), c.set);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_GAIN), c.get);
  // -7 lies outside the 0 to 100, step 1, of GainCamera, so a write to any of the three outputs
  // would show.
  double lo = -7, hi = -7, st = -7;
  EXPECT_EQ(GetZELVICParamMinMaxStep(handle, CONTROL_GAIN, &lo, &hi, &st), c.range);
  EXPECT_EQ(lo, -7);
  EXPECT_EQ(hi, -7);
  EXPECT_EQ(st, -7);
  EXPECT_EQ(IsZELVICControlAvailable(handle, CONTROL_GAIN), c.available);
  EXPECT_TRUE(InvocationsOf("SetChipGain").empty());
  EXPECT_EQ(standin::CountCalls("IsChipHasFunction"), asked);
  EXPECT_EQ(standin::CountCalls("GetControlMinMaxStepValue"), ranged);
}

// A camera that does have the gain control, with a range. A refusal in the guard tests therefore
// comes from the state of the handle and not from a control the camera lacks.
Config GainCamera() {
  Config base;
  base.functions = {{CONTROL_GAIN, 0}};
  base.ranges = {{CONTROL_GAIN, {0, 100, 1}}};
  return base;
}

TEST_F(ControlsTest, UnmatchedHandles) {
  // A camera is open while the two handles are tried, so the zeros mean that the handle matched
  // nothing, not that there was nothing to match.
  ASSERT_NE(OpenScripted({}, GainCamera()), nullptr);
  int stranger = 0;
  for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&stranger)})
    ExpectGuard(h, {"unmatched", 0, 0.0, 0, 0});
}

TEST_F(ControlsTest, RemovedCamera) {
  void* h = OpenScripted({}, GainCamera(), true);
  ASSERT_NE(h, nullptr);
  HoldRemoved(h);
  // A removed camera answers -1 where an unmatched handle gives 0, but its getter still gives 0.0;
  // kNoValue is the answer of a camera that is present but not open.
  ExpectGuard(h, {"removed", -1, 0.0, -1, -1});
}

TEST_F(ControlsTest, CameraNotOpen) {
  FrameConfig frames;
  // Keeps the closed camera's handle known. Without the record this case could fall together with
  // the unmatched handle, whose answers are all 0.
  frames.keepRecordOnClose = true;
  void* h = OpenScripted(frames, GainCamera());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CloseZELVIC(h), 0);
  ASSERT_GE(zelvic_handle2index(h), 0) << "the record keeps the handle of the closed camera";
  ExpectGuard(h, {"not open", -1, kNoValue, -1, -1});
}

// Each control the setter knows goes to its own operation with the value as
// the camera takes it; the result is the operation's.
TEST_F(ControlsTest, SetDispatchesEveryControlToItsOperation) {
  FrameConfig frames;
  // A result that is neither 0 nor -1 proves that the setter hands on what the operation returned:
  // CONTROL_OFFSET must give 5 in the table below.
  frames.results = {{"SetChipOffset", 5}};
  void* h = OpenScripted(frames, GainCamera());
  ASSERT_NE(h, nullptr);
  struct Case {
    CONTROL_ID id;
    double value;
    // The complete log expected, in order. The exposure time makes two calls, the remaining time
    // first; an empty list means that no operation of the camera ran.
    std::vector<std::string> calls;
    int32_t result;
  };
  // Fractions survive where the operation takes a double (1.25 for the red balance) and are cut
  // off where it takes an integer: speed 2.9 arrives as 2.
  const Case cases[] = {
      {CONTROL_WBRED, 1.25, {"SetChipWBRed(1.25)"}, 0},
      {CONTROL_WBBLUE, 2.5, {"SetChipWBBlue(2.5)"}, 0},
      {CONTROL_WBGREEN, 3, {"SetChipWBGreen(3)"}, 0},
      {CONTROL_GAIN, 17, {"SetChipGain(17)"}, 0},
      {CONTROL_OFFSET, 33, {"SetChipOffset(33)"}, 5},
      {CONTROL_EXPOSETIME, 20000, {"SetRemainingExposeTime(20000)", "SetChipExposeTime(20000)"}, 0},
      {CONTROL_SPEED, 2.9, {"SetChipSpeed(2)"}, 0},
      {CONTROL_BITSMODE, 8, {"SetChipBitsMode(8)"}, 0},
      {CONTROL_USBTRAFFIC, 40, {"SetChipUSBTraffic(40)"}, 0},
      {CONTROL_DEROWNOISE, 1, {"DeChipRowNoise(1)"}, 0},
      {CONTROL_MANUALPWM, 128.5, {"SetChipCoolPWM(128.5)"}, 0},
      {CONTROL_CFWORDER, 49, {"SendOrder2CFW(49,1)"}, 0},
      {CONTROL_TARGETTEMP, -10, {"AutoTempControl(-10)"}, 0},
      {CONTROL_DDR, 0.5, {"SetDDR(0.5)"}, -1},  // the camera stalls the request
      {CONTROL_GUIDEMODE, 1, {"SetGuideModeOnOff(1)"}, 0},
      // Settings of the base class, not operations of the camera.
      {CONTROL_BRIGHTNESS, 40, {}, 0},
      {CONTROL_CONTRAST, 1.5, {}, 0},
      {CONTROL_GAMMA, 0.8, {}, 0},
      {CONTROL_GPSON, 1, {}, 0},
      {CONTROL_IGNOREOVERSCAN, 1, {}, 0},
      {CONTROL_AUTOWHITEBALANCE, 1, {}, -1},
      {CONTROL_AUTOEXPOSURE, 1, {}, 0},
      {CONTROL_AUTOFOCUS, 1, {}, -1},
      {CONTROL_VIEWMODE, 1, {}, 0},
      {CONTROL_LPMODE, 1, {}, 0},
  };
  // The cases share one open camera and their settings stay in place, which the getter loop after
  // this one relies on.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.id));
    standin::ClearInvocations();
    EXPECT_EQ(SetZELVICParam(h, c.id, c.value), c.result);
    EXPECT_EQ(Invocations(), c.calls);
  }
  // What the base class stored reads back through the getter.
  for (const auto& [id, value] : std::vector<std::pair<CONTROL_ID, double>>{{CONTROL_BRIGHTNESS, 40},
                                                                            {CONTROL_CONTRAST, 1.5},
                                                                            {CONTROL_GAMMA, 0.8},
                                                                            {CONTROL_GPSON, 1},
                                                                            {CONTROL_VIEWMODE, 1},
                                                                            {CONTROL_LPMODE, 1}})
    EXPECT_EQ(GetZELVICParam(h, id), value) << id;
}

TEST_F(ControlsTest, SetRefusesControlsWithoutASetter) {
  void* h = OpenScripted({}, GainCamera());
  ASSERT_NE(h, nullptr);
  standin::ClearInvocations();
  for (int id : {11, 14, 15, 19, 20, 21, 24, 25, 26, 27, 29, 31, 32, 34, 35, 42, 44, 45, 47, 51, 52, 53, 55, 56, 57,
                 59, 60, 61, 62, 63}) {
    EXPECT_EQ(SetZELVICParam(h, Id(id), 1.0), -1) << id;
  }
  // The log was cleared once before the loop, so this one check covers all the ids: a refusal must
  // not reach the camera.
  EXPECT_TRUE(Invocations().empty());
}

// The host's doubles where the camera takes an unsigned integer: saturated,
// NaN as 0; the filter-wheel order and the GPS switch then take the low byte.
TEST_F(ControlsTest, ValuesAtTheEdgesOfEveryConversion) {
  void* h = OpenScripted({}, GainCamera());
  ASSERT_NE(h, nullptr);
  struct Case {
    double value;
    // Text as the call log prints it. order is the same number cut to its low byte: 305 is 0x131,
    // which leaves 0x31, or 49.
    const char* unsigned32;
    const char* order;
    // What the GPS switch reads back: 1 if the low byte is exactly 1, otherwise 0. So 257 (0x101)
    // turns it on, while 49 and 255 leave it off.
    double gps;
  };
  const Case cases[] = {
      {-1.0, "0", "0", 0},          {-kInf, "0", "0", 0},         {kNaN, "0", "0", 0},
      {0.5, "0", "0", 0},           {3.99, "3", "3", 0},          {49.0, "49", "49", 0},
      {257.0, "257", "1", 1},       {305.0, "305", "49", 0},      {4294967295.0, "4294967295", "255", 0},
      {4294967296.0, "4294967295", "255", 0},                     {1e300, "4294967295", "255", 0},
      {kInf, "4294967295", "255", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    standin::ClearInvocations();
    SetZELVICParam(h, CONTROL_SPEED, c.value);
    SetZELVICParam(h, CONTROL_BITSMODE, c.value);
    SetZELVICParam(h, CONTROL_USBTRAFFIC, c.value);
    SetZELVICParam(h, CONTROL_DEROWNOISE, c.value);
    SetZELVICParam(h, CONTROL_CFWORDER, c.value);
    const std::string u = c.unsigned32;
    // One comparison of the whole log checks the order and number of the calls as well as their
    // values, so a new setter call above needs its entry here.
    EXPECT_EQ(Invocations(), (std::vector<std::string>{"SetChipSpeed(" + u + ")", "SetChipBitsMode(" + u + ")",
                                                      "SetChipUSBTraffic(" + u + ")", "DeChipRowNoise(" + u + ")",
                                                      std::string("SendOrder2CFW(") + c.order + ",1)"}));
    // The switch makes no camera call, so it is set after the log check and judged through the
    // getter. The 305 case must also turn off what 257 turned on.
    EXPECT_EQ(SetZELVICParam(h, CONTROL_GPSON, c.value), 0);
    EXPECT_EQ(GetZELVICParam(h, CONTROL_GPSON), c.gps);
  }
}

TEST_F(ControlsTest, GetReadsEveryControlFromItsOperation) {
  FrameConfig frames;
  frames.values = {{"GetChipCoolTemp", -12.5}, {"GetChipCoolPWM", 77}, {"GetCFWSlotsNum", 7},
                   {"GetChipHumidity", 55.5}, {"GeDDRBufferThreshold", 1234}};
  // The position comes back as the character's code, so the getter gives 51 for '3', not 3.
  frames.cfwStatus = '3';
  void* h = OpenScripted(frames, GainCamera());
  ASSERT_NE(h, nullptr);
  // These settings give the getters something to read back. Controls not set here, such as offset
  // and target temperature, must show their starting values, 130.0 and -100.0.
  SetZELVICParam(h, CONTROL_WBRED, 1.25);
  SetZELVICParam(h, CONTROL_WBBLUE, 2.5);
  SetZELVICParam(h, CONTROL_WBGREEN, 3);
  SetZELVICParam(h, CONTROL_GAIN, 17);
  SetZELVICParam(h, CONTROL_EXPOSETIME, 20000);
  SetZELVICParam(h, CONTROL_SPEED, 2);
  SetZELVICParam(h, CONTROL_BITSMODE, 8);
  SetZELVICParam(h, CONTROL_USBTRAFFIC, 40);
  const std::pair<CONTROL_ID, double> cases[] = {
      {CONTROL_BRIGHTNESS, 0},
      {CONTROL_CONTRAST, 0},
      {CONTROL_WBRED, 1.25},
      {CONTROL_WBBLUE, 2.5},
      {CONTROL_WBGREEN, 3},
      {CONTROL_GAMMA, 1.0},
      {CONTROL_GAIN, 17},
      {CONTROL_OFFSET, 130.0},
      {CONTROL_EXPOSETIME, 20000},
      {CONTROL_SPEED, 2},
      {CONTROL_BITSMODE, 8},
      {CONTROL_USBTRAFFIC, 40},
      {CONTROL_COOLTEMP, -12.5},
      {CAM_CHIPTEMPSENSOR, -12.5},
      {CONTROL_COOLPWM, 77},
      {CONTROL_CFWORDER, '3'},
      {CONTROL_TARGETTEMP, -100.0},
      {CONTROL_GPSON, 0},
      {CONTROL_AMPV, 0},
      {CONTROL_VCAMONOFF, 0},
      {CONTROL_VIEWMODE, 0},
      {CONTROL_CFWSLOTSNUM, 7},
      {CONTROL_DDR, 0},
      {CONTROL_LPMODE, 0},
      {CONTROL_GUIDEMODE, 0},
      {CONTROL_DDRBUFFERCAP, 0},
      {CONTROL_DDRBUFFERTHRESHOLD, 1234},
      {CONTROL_OUTPUTDATAACTUALBITS, 0},
      {CONTROL_OUTPUTDATAALIGNMENT, 0},
      {CONTROL_HUMIDITY, 55.5},
  };
  for (const auto& [id, value] : cases) EXPECT_EQ(GetZELVICParam(h, id), value) << id;
  // Not the same list as in the setter's test: 13 and 16 stand here but not there, and 14 the
  // other way round, so a control may have just one of the two directions.
  for (int id : {11, 13, 16, 19, 20, 21, 26, 27, 29, 31, 34, 35, 37, 38, 39, 40, 45, 53, 57, 58, 59, 60, 61, 63})
    EXPECT_EQ(GetZELVICParam(h, Id(id)), kNoValue) << id;

  // A filter wheel that does not answer has no position.
  frames.results = {{"GetCFWStatus", -1}};
  // Takes effect on the camera that is already open. The status is still '3' in this
  // configuration, so the failed result has to win over it.
  standin::ConfigureFrames(standin::kTypeA, frames);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_CFWORDER), kNoValue);
}

TEST_F(ControlsTest, RangesAndCapabilities) {
  Config base = GainCamera();
  // A capability other than 0 shows that the camera's own number is passed on, not merely turned
  // into 0 or -1.
  base.functions[CAM_BAYERPATTERN] = 2;
  base.ranges[CONTROL_EXPOSETIME] = {32, 2e9, 1};
  void* h = OpenScripted({}, base);
  ASSERT_NE(h, nullptr);
  double lo = -7, hi = -7, st = -7;
  EXPECT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_EXPOSETIME, &lo, &hi, &st), 0);
  EXPECT_EQ(lo, 32);
  EXPECT_EQ(hi, 2e9);
  EXPECT_EQ(st, 1);
  // A control without a range: the camera's failure, the host's variables as they were.
  lo = hi = st = -7;
  EXPECT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_OFFSET, &lo, &hi, &st), -1);
  EXPECT_EQ(lo, -7);
  EXPECT_EQ(hi, -7);
  EXPECT_EQ(st, -7);
  // Null outputs are refused before the camera is asked.
  const size_t asked = standin::CountCalls("GetControlMinMaxStepValue");
  // Each output is null once while the other two are valid, so leaving out any one of the three
  // checks would fail here.
  EXPECT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_GAIN, nullptr, &hi, &st), -1);
  EXPECT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_GAIN, &lo, nullptr, &st), -1);
  EXPECT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_GAIN, &lo, &hi, nullptr), -1);
  EXPECT_EQ(standin::CountCalls("GetControlMinMaxStepValue"), asked);
  EXPECT_EQ(hi, -7);

  EXPECT_EQ(IsZELVICControlAvailable(h, CONTROL_GAIN), 0);
  EXPECT_EQ(IsZELVICControlAvailable(h, CAM_BAYERPATTERN), 2);
  EXPECT_EQ(IsZELVICControlAvailable(h, CONTROL_OFFSET), -1);
  EXPECT_EQ(IsZELVICControlAvailable(h, Id(63)), -1);
}

// The amplifier-glow control: the base class's own request (0xF1, or the
// exposure again for 0), and on product id 0x4201 the zero-length request
// 0xB9 at wIndex 0x24 for the values 1 and 2 only.
TEST_F(ControlsTest, AmpvSendsItsRequestsOnlyOnTheCameraThatHasThem) {
  constexpr uint32_t kType4201 = 4036;
  standin::InstallFrames(kType4201, {});
  // Plugging and installing may come in either order, as the next test shows, but both are done
  // before StartAndOpen, which has to find the camera and its type.
  auto cam = sim::PlugStreamCamera(*bus, 0x4201, 10, sim::Usb3Format(64, true), 0x81);
  void* h = StartAndOpen();
  ASSERT_NE(h, nullptr);
  struct Case {
    double value;
    int extraValue;  // wValue of the 0xB9 request; -1: none
    // 1 for the value 1 and 0 for 2 and 3. The value 0 sends no such request and sets the exposure
    // again instead.
    int ampvByte;    // data of the 0xF1 request; -1: none
  };
  // 0 comes last, so it is tried as a switch back from an active setting and not on a camera just
  // opened.
  const Case cases[] = {{1.0, 0, 1}, {2.0, 1, 0}, {3.0, -1, 0}, {0.0, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Two separate logs: the model records USB requests, the invocations record operations of the
    // camera class. Both must start empty for the counts of one value.
    cam.model->ClearLog();
    standin::ClearInvocations();
    EXPECT_EQ(SetZELVICParam(h, CONTROL_AMPV, c.value), 0);
    const auto extra = cam.model->Log(sim::Match::ControlOut(0xB9));
    // An ASSERT, because the lines below index the first entry; the same holds for the 0xF1 log.
    ASSERT_EQ(extra.size(), c.extraValue < 0 ? 0u : 1u);
    if (c.extraValue >= 0) {
      EXPECT_EQ(extra[0].setup.wValue, c.extraValue);
      EXPECT_EQ(extra[0].setup.wIndex, 0x24);
      EXPECT_EQ(extra[0].setup.wLength, 0);
    }
    const auto ampv = cam.model->Log(sim::Match::ControlOut(0xF1));
    ASSERT_EQ(ampv.size(), c.ampvByte < 0 ? 0u : 1u);
    if (c.ampvByte >= 0) {
      EXPECT_EQ(ampv[0].data, sim::Bytes{static_cast<uint8_t>(c.ampvByte)});
    }
    // 0 switches back to the plain exposure.
    EXPECT_EQ(InvocationsOf("SetChipExposeTime").size(), c.value == 0.0 ? 1u : 0u);
    EXPECT_EQ(GetZELVICParam(h, CONTROL_AMPV), c.value);
  }
}

TEST_F(ControlsTest, AmpvOnOtherCamerasSendsNoExtraRequest) {
  auto cam = sim::PlugStreamCamera(*bus, 0x1623, 10, sim::Usb2Format(1 << 19, true));
  standin::InstallFrames(standin::kTypeA, {});
  void* h = StartAndOpen();
  ASSERT_NE(h, nullptr);
  for (double v : {1.0, 2.0}) EXPECT_EQ(SetZELVICParam(h, CONTROL_AMPV, v), 0);
  // Nothing is cleared after opening, so the counts cover that too: it may send neither request,
  // and the two 0xF1 come from the two values.
  EXPECT_EQ(cam.model->Count(sim::Match::ControlOut(0xB9)), 0u);
  EXPECT_EQ(cam.model->Count(sim::Match::ControlOut(0xF1)), 2u);
}

}  // namespace
