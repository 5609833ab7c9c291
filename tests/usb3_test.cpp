// The USB3 line base and its classes driven directly over a libusb handle on
// the simulated bus: register routines as the camera's register files decode
// them, the line's settings, start-up and re-send order, the guide pulse, and
// frames streamed through the real stream path and delivered pixel by pixel.
#include <gtest/gtest.h>
#include <libusb.h>
#include <sys/prctl.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVT10C.h"
#include "ZLVTBASE.h"
#include "ZLVTCOMMON.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "models/usb3_model.h"
#include "host/usb3_sensor.h"

namespace {

using usb3sim::Geometry;
using usb3sim::TestSensor;
using usb3sim::Usb3Camera;

// One camera of the line on the bus, opened, in device record 0.
class Usb3Rig : public sim::BusTest {
 protected:
  // The base SetUp runs first because it provides the bus that Plug adds the camera to. A timer
  // slack of 1 ns lets this thread's short sleeps end close to their time, which matters for the
  // polling in Next and the pulse measurements. Library messages are turned off here, and
  // GpsHeaderRows turns them on again for its log check.
  void SetUp() override {
    sim::BusTest::SetUp();
    EnableZELVICMessage(0);
    prctl(PR_SET_TIMERSLACK, 1);
  }
  // Tests that loop over cases also call this in mid-test, followed by SetUp, to get a fresh
  // camera. A null handle_ means nothing was plugged or the test has already closed and freed the
  // camera itself, so the block is skipped. The stream is stopped before the interface is released
  // and the handle closed, and the record's memory is freed only after that.
  void TearDown() override {
    if (handle_ != nullptr) {
      StopAsyZCamLive(handle_);
      model_->StopStreams();
      libusb_release_interface(handle_, 0);
      libusb_close(handle_);
      // The device record owns both the raw buffer and the camera object that Plug was given. They
      // are released while the record still holds the pointers, free for the buffer and delete for
      // the object, and only then is the record reset.
      free(cydev[0].RawData);
      delete cydev[0].camera;
      ResetDeviceRecord(0);
      libusb_exit(nullptr);
      handle_ = nullptr;
    }
    model_.reset();
    // The time scale is global to the process. The guide pulse test sets it to 50, so without this
    // line the tests after it would run on a clock that is 50 times too fast.
    zlvtime::SetScale(1);
    EnableZELVICMessage(1);
    sim::BusTest::TearDown();
  }

  // Takes ownership of cam: the pointer goes into device record 0 and TearDown deletes it. The
  // record is filled by hand with the values of an opened, arrived camera, so the library's own
  // scan and open are not involved. Failures here are EXPECTs, because a function that returns a
  // reference cannot use ASSERT.
  template <class Cam>
  Cam& Plug(Cam* cam, const Usb3Camera::Options& options = {}, uint16_t pid = 0x5301) {
    model_ = std::make_shared<Usb3Camera>(options);
    device_ = bus->Add(usb3sim::Usb3Spec(pid, 5, model_));
    EXPECT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    for (ssize_t i = 0; i < n; i++) {
      // The camera was added at address 5, so the address alone picks it out of the list.
      if (libusb_get_device_address(list[i]) == 5) {
        EXPECT_EQ(libusb_open(list[i], &handle_), 0);
      }
    }
    // The second argument drops the list's reference to each device. The opened device stays valid
    // because the handle holds its own reference.
    libusb_free_device_list(list, 1);
    EXPECT_NE(handle_, nullptr);
    EXPECT_EQ(libusb_claim_interface(handle_, 0), 0);
    DeviceRecord& r = cydev[0];
    r.handle = handle_;
    r.vid = 0x1618;
    r.pid = pid;
    r.asymode = 3;
    r.status = ZELVIC_CAMERA_ARRIVED;
    r.isopen = 1;
    r.camera = cam;
    cam->usbtype = 3;
    cam->camtype = 4046;
    // The buffers are allocated only after the record and the camera type are set, and the camera
    // side starts running last, once the library side is ready for it.
    EXPECT_EQ(cam->InitRawRoiArray(0), 0);
    model_->Run();
    return *cam;
  }
  // Plugs a camera whose frame geometry follows the FPGA registers written to it, so the tests
  // need not set the geometry by hand. The sample width must be the same on both sides: the model
  // gets it as fpgaBits and the camera object as wideBits and chipoutputbits.
  TestSensor& PlugSensor(uint32_t wideBits = 16) {
    Usb3Camera::Options o;
    o.followFpga = true;
    o.fpgaBits = wideBits;
    TestSensor& cam = Plug(new TestSensor, o);
    cam.wideBits = cam.chipoutputbits = wideBits;
    return cam;
  }
  void* h() { return handle_; }
  Usb3Camera& model() { return *model_; }

  // Reads until the operation gives something other than "no frame yet".
  int32_t Next(const std::function<int32_t()>& read) {
    // Gives up after 30 seconds so that a stream that delivers nothing fails the test and does not
    // hang it. On a timeout the result is still -1, which the callers' checks for 0 reject.
    // Positive results, the dropped frames, are handed back to the caller.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int32_t r = -1;
    while ((r = read()) == -1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return r;
  }
  // The number of the frame whose expected delivery equals `got`, or -1.
  int64_t FrameOf(const std::vector<uint8_t>& got, const Geometry& g, const usb3sim::Delivery& d) {
    // Searches from the newest frame back, since a frame just read is most likely a recent one.
    // With 5 frames sent, last is 7 and the numbers 6 down to 0 are tried; the margin allows for
    // frames numbered slightly past the count. The test before the decrement ends the unsigned
    // loop at 0 without wrapping.
    const uint64_t last = model().FramesSent() + 2;
    for (uint64_t n = last; n-- > 0;) {
      if (usb3sim::Expected(n, g, d) == got) return static_cast<int64_t>(n);
    }
    return -1;
  }

  // Shared with the bus, whose device holds the same model, so the test can inspect and steer the
  // camera while the library talks to it.
  std::shared_ptr<Usb3Camera> model_;
  sim::Device* device_ = nullptr;
  // Null when no camera is open; TearDown and the looping tests decide by this whether there is
  // anything to clean up.
  libusb_device_handle* handle_ = nullptr;
};

struct RegisterWrite {
  uint16_t reg, value;
};

// ---- register routines ----

using FpgaRoutines = Usb3Rig;

// Each case clears the write log, makes one call and compares the recorded writes one by one, so a
// missing, extra or reordered register write fails. Where a field is given, the registers are also
// read back together the way the camera combines them, which catches a value whose bytes went to
// the wrong registers.
TEST_F(FpgaRoutines, EachRoutineWritesItsRegistersInOrder) {
  struct Case {
    const char* name;
    std::function<void(ZLVTBASE&, void*)> call;
    std::vector<RegisterWrite> writes;
    // The registers that make up one value, most significant first. An empty field means the value
    // is not decoded, and decoded is then ignored.
    usb3sim::Field field;
    uint32_t decoded;
  };
  using usb3sim::Field;
  namespace f = usb3sim::fpga;
  // Values are split high byte first: 300 is 0x012C and gives 1 and 44. The register numbers need
  // not rise: SetAMPVStartPosition puts the upper half in 16 and 17 and the lower half in 14 and
  // 15. SetFPGACrop sends its second argument first, 480 as 0x01, 0xE0 to 45 and 46, then 632 as
  // 0x02, 0x78 to 47 and 48. For 70000, which is 0x11170, the expected decode is the low 16 bits,
  // 0x1170.
  const Case cases[] = {
      {"SetDDRFullSize(70000)", [](ZLVTBASE& c, void* h) { c.SetDDRFullSize(h, 70000); },
       {{31, 0}, {32, 0x11}, {33, 0x70}}, f::kDdrSize, 0x1170},
      {"SetVMAX", [](ZLVTBASE& c, void* h) { c.SetVMAX(h, 0x12345678); },
       {{22, 0x12}, {23, 0x34}, {24, 0x56}, {25, 0x78}}, f::kVmax, 0x12345678},
      {"SetHMAX", [](ZLVTBASE& c, void* h) { c.SetHMAX(h, 0x9ABCDEF0); },
       {{26, 0x9A}, {27, 0xBC}, {28, 0xDE}, {29, 0xF0}}, f::kHmax, 0x9ABCDEF0},
      {"SetAMPVStartPosition", [](ZLVTBASE& c, void* h) { c.SetAMPVStartPosition(h, 0x12345678); },
       {{16, 0x12}, {17, 0x34}, {14, 0x56}, {15, 0x78}}, f::kAmpvStart, 0x12345678},
      {"SetAMPVEndPosition", [](ZLVTBASE& c, void* h) { c.SetAMPVEndPosition(h, 0x0A0B0C0D); },
       {{12, 0x0A}, {13, 0x0B}, {9, 0x0C}, {10, 0x0D}}, f::kAmpvEnd, 0x0A0B0C0D},
      {"SetFPGACrop(632, 480)", [](ZLVTBASE& c, void* h) { c.SetFPGACrop(h, 632, 480); },
       {{45, 0x01}, {46, 0xE0}, {47, 0x02}, {48, 0x78}}, f::kCropColumns, 632},
      {"SetSleepStart", [](ZLVTBASE& c, void* h) { c.SetSleepStart(h, 0x0102); }, {{50, 1}, {51, 2}}, f::kSleepStart, 0x0102},
      {"SetSleepEnd", [](ZLVTBASE& c, void* h) { c.SetSleepEnd(h, 0xFFEE); }, {{52, 0xFF}, {53, 0xEE}}, f::kSleepEnd, 0xFFEE},
      {"SetSleepFrames", [](ZLVTBASE& c, void* h) { c.SetSleepFrames(h, 300); }, {{56, 1}, {57, 44}}, f::kSleepFrames, 300},
      {"SetLockFrames", [](ZLVTBASE& c, void* h) { c.SetLockFrames(h, 0x0A0B); }, {{37, 0x0A}, {38, 0x0B}}, f::kLockFrames, 0x0A0B},
      {"SetPatchVPosition", [](ZLVTBASE& c, void* h) { c.SetPatchVPosition(h, 0x01020304); },
       {{41, 1}, {42, 2}, {43, 3}, {44, 4}}, f::kPatchV, 0x01020304},
      {"WriteFPGADigitalGain", [](ZLVTBASE& c, void* h) { c.WriteFPGADigitalGain(h, 0x12345); },
       {{18, 0x2345}, {19, 1}, {20, 1}, {21, 1}}, Field{}, 0},
      {"SetFPGAOutputBits(8)", [](ZLVTBASE& c, void* h) { c.SetFPGAOutputBits(h, 8); }, {{2, 0}}, Field{}, 0},
      {"SetFPGAOutputBits(12)", [](ZLVTBASE& c, void* h) { c.SetFPGAOutputBits(h, 12); }, {{2, 1}}, Field{}, 0},
      {"DDRResetControl", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.DDRResetControl(h, 5), 0); }, {{1, 5}}, Field{}, 0},
      {"ClearDDRPulse", [](ZLVTBASE& c, void* h) { c.ClearDDRPulse(h); }, {{1, 1}, {1, 0}}, Field{}, 0},
      {"CMOSReset", [](ZLVTBASE& c, void* h) { c.CMOSReset(h); }, {{0, 0}, {0, 1}}, Field{}, 0},
      {"SpiPath", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.SpiPath(h, 1), 0); }, {{54, 1}}, Field{}, 0},
      {"SetIDLE", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.SetIDLE(h), 0); }, {{35, 0}}, Field{}, 0},
      {"ReleaseIDLE", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.ReleaseIDLE(h), 0); }, {{35, 1}}, Field{}, 0},
      {"IgnoreFrames", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.IgnoreFrames(h, 3), 0); }, {{55, 3}}, Field{}, 0},
      {"EnableLock", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.EnableLock(h), 0); }, {{36, 1}}, Field{}, 0},
      {"DisableLock", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.DisableLock(h), 0); }, {{36, 0}}, Field{}, 0},
      {"SetPatchFramePosition", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.SetPatchFramePosition(h, 7), 0); },
       {{40, 7}}, Field{}, 0},
      {"EnableDDR", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.EnableDDR(h), 0); }, {{30, 1}}, Field{}, 0},
      {"DisableDDR", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.DisableDDR(h), 0); }, {{30, 0}}, Field{}, 0},
      {"EnableReadFromDDR", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.EnableReadFromDDR(h), 0); }, {{34, 0}}, Field{}, 0},
      {"DisableReadFromDDR", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.DisableReadFromDDR(h), 0); }, {{34, 1}}, Field{}, 0},
      {"AMPVControl", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.AMPVControl(h, 2), 0); }, {{8, 2}}, Field{}, 0},
      {"ManualAMPON", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.ManualAMPON(h), 0); }, {{49, 1}}, Field{}, 0},
      {"ManualAMPOFF", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.ManualAMPOFF(h), 0); }, {{49, 0}}, Field{}, 0},
      {"WriteFPGA", [](ZLVTBASE& c, void* h) { EXPECT_EQ(c.WriteFPGA(h, 11, 0x1234), 0); }, {{11, 0x1234}}, Field{}, 0},
  };
  ZLVTBASE& cam = Plug(new ZLVTBASE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().ClearWrites();
    c.call(cam, h());
    const std::vector<usb3sim::Write> got = model().Writes();
    // This has to be an ASSERT: the loop below indexes the expected list with the count of
    // recorded writes, and would run past its end if there were more of them.
    ASSERT_EQ(got.size(), c.writes.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].request, 0xB9);
      EXPECT_EQ(got[i].index, c.writes[i].reg) << i;
      EXPECT_EQ(got[i].value, c.writes[i].value) << i;
      EXPECT_EQ(got[i].data, sim::Bytes{0}) << "the data byte of an FPGA write is 0";
    }
    if (!c.field.empty()) {
      EXPECT_EQ(model().Decode(c.field), c.decoded);
    }
  }
  // The second register set and the line's sensor-register form.
  model().ClearWrites();
  EXPECT_EQ(cam.WriteFPGA2(h(), 3, 0xBEEF), 0);
  // The write is expected as request 0xB8 with value 0x81, and the sensor register ends up holding
  // one byte, 0xAB, the low byte of 0x01AB.
  cam.WriteOrbinCMOS(h(), 0x3012, 0x01AB);
  const std::vector<usb3sim::Write> w = model().Writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(model().Fpga2().at(3), 0xBEEF);
  EXPECT_EQ(w[1].request, 0xB8);
  EXPECT_EQ(w[1].value, 0x81);
  EXPECT_EQ(model().Sensor().at(0x3012), sim::Bytes{0xAB});
}

// The reset lines are held for at least a millisecond of the library's clock.
TEST_F(FpgaRoutines, PulsesHoldTheirLevel) {
  ZLVTBASE& cam = Plug(new ZLVTBASE);
  // Both members have the same signature, so one loop covers them. Their levels are opposite:
  // ClearDDRPulse writes 1 and then 0 to register 1, CMOSReset writes 0 and then 1 to register 0.
  // The gap between the two recorded times is the time the level was held.
  for (auto pulse : {&ZLVTBASE::ClearDDRPulse, &ZLVTBASE::CMOSReset}) {
    model().ClearWrites();
    (cam.*pulse)(h());
    const auto w = model().Writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_GE(w[1].time - w[0].time, std::chrono::milliseconds(1));
  }
}

// A failed write is passed on; a group sends every write regardless.
TEST_F(FpgaRoutines, FailuresArePassedOnAndGroupsSendEveryWrite) {
  ZLVTBASE& cam = Plug(new ZLVTBASE);
  // The fault hits one matching request only, so the first EnableDDR reports -1 and the second
  // one, identical, goes through.
  model().FailNext(sim::Match::ControlOut(0xB9), sim::Fault::Stall());
  EXPECT_EQ(cam.EnableDDR(h()), -1);
  EXPECT_EQ(cam.EnableDDR(h()), 0);
  model().ClearLog();
  model().FailNext(sim::Match::ControlOut(0xB9), sim::Fault::Stall());
  cam.SetVMAX(h(), 0x01020304);
  // The stalled write counts as an attempt, so all four registers of the group appear here. The
  // decode then leaves out register 22, whose write failed, and finds 0x02, 0x03 and 0x04 in the
  // three others.
  EXPECT_EQ(model().Count(sim::Match::ControlOut(0xB9)), 4u);
  EXPECT_EQ(model().Decode({23, 24, 25}), 0x020304u);
}

// ---- settings of the line ----

using LineSettings = Usb3Rig;

// The byte sent is the low byte of the whole part, after the value has been limited to a range. So
// 300 gives 300 - 256 = 44 and 12.9 gives 12. Negative values and NaN give 0, where plain wrapping
// would turn -5 into 251. 1e12 gives 255 because it is limited first; it is a multiple of 256, so
// its own low byte would be 0.
TEST_F(LineSettings, WhiteBalanceSendsOneByteAndStoresTheValue) {
  struct Case {
    double value;
    uint8_t byte;
  } cases[] = {{300.0, 44}, {12.9, 12}, {-5.0, 0}, {std::nan(""), 0}, {1e12, 255}, {255.0, 255}};
  ZLVTBASE& cam = Plug(new ZLVTBASE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    model().ClearWrites();
    EXPECT_EQ(cam.SetChipWBRed(h(), c.value), 0);
    EXPECT_EQ(cam.SetChipWBBlue(h(), c.value), 0);
    EXPECT_EQ(cam.SetChipWBGreen(h(), c.value), 0);
    const auto w = model().Writes();
    // Three calls make four writes because green is sent twice, as 0xF5 and 0xF8, after red as
    // 0xF7 and blue as 0xF6.
    ASSERT_EQ(w.size(), 4u);
    const uint8_t order[] = {0xF7, 0xF6, 0xF5, 0xF8};
    for (size_t i = 0; i < 4; i++) {
      EXPECT_EQ(w[i].request, order[i]);
      EXPECT_EQ(w[i].data, sim::Bytes{c.byte});
    }
    // NaN does not compare equal to itself, so this check would fail for it even if the value had
    // been stored.
    if (!std::isnan(c.value)) {
      EXPECT_EQ(cam.camred2green, c.value);
      EXPECT_EQ(cam.camblue2green, c.value);
      EXPECT_EQ(cam.camgreen, c.value);
    }
  }
}

// The mode is looked up by a key of wbin times 10 plus hbin, so 2x2 is 22 and 2x3 is 23. In the
// last case the key is 4294967300, which would become 4 if it were computed in 32 bits; the test
// expects it to be treated as any other unknown key and to fall back to 1x1.
TEST_F(LineSettings, BinModeKeys) {
  struct Case {
    std::set<int> has;
    uint32_t wbin, hbin;
    int32_t result;
    uint32_t bin;  // afterwards (both)
  } cases[] = {
      {{CAM_BIN1X1MODE, CAM_BIN2X2MODE}, 2, 2, 0, 2},
      {{CAM_BIN1X1MODE}, 2, 3, 0, 1},              // any other key falls back to 1x1
      {{CAM_BIN1X1MODE, CAM_BIN4X4MODE}, 4, 4, 0, 4},
      {{CAM_BIN1X1MODE}, 3, 3, -1, 3},             // 3x3 asked of a camera without it
      {{CAM_BIN2X2MODE}, 5, 5, -1, 3},             // no 1x1 to fall back to
      {{CAM_BIN1X1MODE, CAM_BIN2X2MODE}, 429496730, 0, 0, 1},  // 4294967300 is not key 4 or 22
  };
  TestSensor& cam = PlugSensor();
  // Starts from 3 because no successful case ends there, so a bin that was left alone can be told
  // from one that was set. After a success 3 is put back below; after a failure it is expected to
  // be there still.
  cam.camxbin = cam.camybin = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wbin) + "x" + std::to_string(c.hbin));
    cam.controls = c.has;
    EXPECT_EQ(cam.SetChipBinMode(h(), c.wbin, c.hbin), c.result);
    EXPECT_EQ(cam.camxbin, c.bin);
    EXPECT_EQ(cam.camybin, c.bin);
    if (c.result == 0) cam.camxbin = cam.camybin = 3;
  }
  EXPECT_EQ(model().Writes().size(), 0u) << "the bin mode sends nothing";
}

TEST_F(LineSettings, SpeedAndTrafficNeedTheirControls) {
  TestSensor& cam = PlugSensor();
  EXPECT_EQ(cam.SetChipSpeed(h(), 1), 0);
  EXPECT_EQ(cam.zelvicspeed, 1u);
  model().ClearWrites();
  EXPECT_EQ(cam.SetChipUSBTraffic(h(), 40), 0);
  EXPECT_EQ(cam.usbtraffic, 40u);
  EXPECT_EQ(model().Sensor().count(0x3012), 1u) << "the exposure is applied again";
  // With no controls left both setters refuse. The stored values must still be the earlier 1 and
  // 40, which shows that the capability is checked before anything is stored.
  cam.controls.clear();
  EXPECT_EQ(cam.SetChipSpeed(h(), 0), -1);
  EXPECT_EQ(cam.SetChipUSBTraffic(h(), 10), -1);
  EXPECT_EQ(cam.zelvicspeed, 1u);
  EXPECT_EQ(cam.usbtraffic, 40u);
}

// The window is in binned pixels and checked in 64 bits against the sensor
// and the buffers; a refused one changes nothing.
TEST_F(LineSettings, WholeFrameResolutionChecks) {
  // The sensor is 8000 by 6000, and positions and sizes are multiplied by the bin before the
  // comparison. At bin 2, 4001 columns need 8002, and a start of 2000 plus 2001 columns also ends
  // at 8002, so both are refused. 0xFFFFFF00 plus 0x200 is 0x100 in 32 bits and would look like a
  // valid window.
  struct Case {
    uint32_t bin, x, y, xsize, ysize;
    int32_t result;
  } cases[] = {
      {1, 0, 0, 8000, 6000, 0},          {1, 10, 10, 8000, 100, -1},
      {2, 0, 0, 4000, 3000, 0},          {2, 0, 0, 4001, 10, -1},       // binning counts
      {2, 2000, 0, 2001, 10, -1},        {1, 0xFFFFFF00u, 0, 0x200, 10, -1},  // would wrap in 32 bits
      {1, 0, 0xFFFFFFFFu, 16, 2, -1},    {1, 0, 0, 0, 10, -1},           // empty windows
      {1, 0, 0, 10, 0, -1},              {2, 1, 2, 640, 480, 0},
  };
  ZLVTBASE& cam = Plug(new ZLVTCOMMON);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.xsize) + "x" +
                 std::to_string(c.ysize) + " bin " + std::to_string(c.bin));
    cam.camxbin = cam.camybin = c.bin;
    // Every case starts from a good 64 by 48 window, so a refusal can be checked by finding
    // exactly that window still in effect.
    ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 64, 48), 0);
    EXPECT_EQ(cam.SetChipResolution(h(), c.x, c.y, c.xsize, c.ysize), c.result);
    // The output, ROI and camx sizes are in sensor pixels, while lastx, lastxsize and onlySizeX
    // keep the binned numbers. At bin 2 a 640 by 480 window gives 1280 by 960, and a refused one
    // leaves 128 by 96. The frame size in psize uses two bytes a sample, as the depth is 16 bits.
    const uint32_t w = c.result == 0 ? c.xsize * c.bin : 64 * c.bin, hh = c.result == 0 ? c.ysize * c.bin : 48 * c.bin;
    EXPECT_EQ(cam.chipoutputsizex, w);
    EXPECT_EQ(cam.chipoutputsizey, hh);
    EXPECT_EQ(cam.roixsize, w);
    EXPECT_EQ(cam.roiysize, hh);
    EXPECT_EQ(cam.camx, w);
    EXPECT_EQ(cam.lastx, c.result == 0 ? c.x : 0);
    EXPECT_EQ(cam.lastxsize, c.result == 0 ? c.xsize : 64);
    EXPECT_EQ(cam.onlySizeX, c.result == 0 ? c.xsize : 64);
    // The ROI start stays 0 even for the accepted window at 1, 2; only lastx shows the requested
    // column.
    EXPECT_EQ(cam.roixstart, 0u);
    EXPECT_EQ(cam.psize, w * hh * 2);
  }
}

// One pulse is two writes with the same index: the direction's data byte first, then the same byte
// with bit 0 set. East or west is not the point here, only the pairs: direction 1 sends 0x10 and
// then 0x11 at index 0x40. Unknown directions such as 4 and 77 still return 0 and send 0 and then
// 1 at index 0.
TEST_F(LineSettings, GuidePortLinesAndPulse) {
  struct Case {
    uint32_t direction;
    uint16_t index;
    uint8_t data;
  } cases[] = {{0, 0x20, 0x80}, {1, 0x40, 0x10}, {2, 0x10, 0x20}, {3, 0x80, 0x40}, {4, 0, 0}, {77, 0, 0}};
  TestSensor& cam = PlugSensor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    model().ClearWrites();
    EXPECT_EQ(cam.Send2GuiderPort(h(), c.direction, 2), 0);
    const auto w = model().Writes(0xC0);
    ASSERT_EQ(w.size(), 2u);
    for (const auto& e : w) {
      EXPECT_EQ(e.index, c.index);
      EXPECT_EQ(e.value, 0);
    }
    EXPECT_EQ(w[0].data, sim::Bytes{c.data});
    EXPECT_EQ(w[1].data, sim::Bytes{static_cast<uint8_t>(c.data | 1)});
  }
  // A half-second pulse: the line is held for the whole duration of the
  // library's clock (run 50 times faster here).
  zlvtime::SetScale(50);
  model().ClearWrites();
  // NowMs runs on the library's scaled clock, so the full 500 ms have to pass on it although far
  // less real time goes by.
  const double before = zlvtime::NowMs();
  EXPECT_EQ(cam.Send2GuiderPort(h(), 1, 500), 0);
  EXPECT_GE(zlvtime::NowMs() - before, 500.0);
  const auto w = model().Writes(0xC0);
  ASSERT_EQ(w.size(), 2u);
  // The model stamps its writes in real time: 500 ms on a clock 50 times faster are 10 ms here.
  EXPECT_GE(w[1].time - w[0].time, std::chrono::milliseconds(10));
  // A failed half is reported.
  model().FailNext(sim::Match::ControlOut(0xC0), sim::Fault::Stall(), 1, 1);
  EXPECT_NE(cam.Send2GuiderPort(h(), 0, 1), 0);
  // Without the control nothing is sent.
  cam.controls.erase(CONTROL_GUIDEPORT);
  model().ClearWrites();
  EXPECT_EQ(cam.Send2GuiderPort(h(), 0, 1), -1);
  EXPECT_TRUE(model().Writes().empty());
}

// ---- start-up and re-send ----

using StartUp = Usb3Rig;

// Reduces each write to its request and the one number that tells what it addresses: the index,
// which is the register, for the 0xB8 and 0xB9 register writes, and the value for the rest. Data
// bytes are left out, so tests that care about them check them separately.
std::vector<std::pair<uint8_t, uint16_t>> Requests(const std::vector<usb3sim::Write>& w) {
  std::vector<std::pair<uint8_t, uint16_t>> r;
  for (const auto& e : w) r.emplace_back(e.request, e.request == 0xB8 || e.request == 0xB9 ? e.index : e.value);
  return r;
}

// Pins the exact order of start-up requests, including the repeats that come from one setter
// calling another. Sensor register 0x305E carries the gain, 0x3040 the offset and 0x3012 the
// exposure. The data bytes are not part of the order list and are checked after it.
TEST_F(StartUp, InitChipRegsOrder) {
  TestSensor& cam = PlugSensor();
  cam.streammode = 1;
  // 300 does not fit in a byte, so the white balance sent at start-up must be 300 - 256 = 44,
  // which is checked on request 0xF7 at the end.
  cam.camred2green = 300;
  ASSERT_EQ(cam.InitChipRegs(h()), 0);
  EXPECT_EQ(cam.cambits, 8u) << "live mode starts at 8 bits";
  EXPECT_EQ(cam.chipoutputsizex, 640u);
  const std::vector<std::pair<uint8_t, uint16_t>> want = {
      {0xD0, 0},
      // resolution: crop and output width
      {0xB9, 45}, {0xB9, 46}, {0xB9, 47}, {0xB9, 48}, {0xB9, 2},
      {0xB8, 0x3012},  // traffic applies the exposure again
      {0xB8, 0x305E}, {0xB8, 0x3040},
      {0xB9, 45}, {0xB9, 46}, {0xB9, 47}, {0xB9, 48}, {0xB9, 2},  // bits re-apply the window
      {0xB8, 0x3012},
      {0xB9, 18}, {0xB9, 19}, {0xB9, 20}, {0xB9, 21},
      {0xF7, 0}, {0xF5, 0}, {0xF8, 0}, {0xF6, 0}};
  const auto got = model().Writes();
  EXPECT_EQ(Requests(got), want);
  for (const auto& w : got) {
    if (w.request == 0xB9 && w.index >= 18 && w.index <= 21) {
      EXPECT_EQ(w.value, 64);
      EXPECT_EQ(w.data, sim::Bytes{64});
    }
  }
  EXPECT_EQ(model().LastByte().at(0xF7), 44);
  EXPECT_EQ(model().Writes(0xD0)[0].data, sim::Bytes{1});
}

// A setter that fails stops the start-up and the re-send at once.
class FailingOffsetSensor : public TestSensor {
 public:
  // Returns -7 and not the usual -1, so that a result of -7 proves the sequence handed on this
  // setter's own code.
  int32_t SetChipOffset(void*, double) override { return -7; }
};

TEST_F(StartUp, FirstFailureEndsTheSequence) {
  FailingOffsetSensor& cam = Plug(new FailingOffsetSensor);
  EXPECT_EQ(cam.InitChipRegs(h()), -7);
  auto req = Requests(model().Writes());
  // Start-up applies the gain before the offset, so the gain's register is the last one written
  // before the failure.
  EXPECT_EQ(req.back(), (std::pair<uint8_t, uint16_t>{0xB8, 0x305E})) << "nothing after the gain";
  model().ClearWrites();
  EXPECT_EQ(cam.ReSetParams2cam(h()), -7);
  req = Requests(model().Writes());
  // The re-send has a different order: the offset comes straight after the traffic, so just the
  // exposure write made by the traffic setter is seen.
  EXPECT_EQ(req, (std::vector<std::pair<uint8_t, uint16_t>>{{0xB8, 0x3012}}));
}

TEST_F(StartUp, ReSetParams2camOrderGainLast) {
  TestSensor& cam = PlugSensor();
  ASSERT_EQ(cam.ReSetParams2cam(h()), 0);
  const std::vector<std::pair<uint8_t, uint16_t>> want = {
      {0xB8, 0x3012},                          // traffic re-applies the exposure
      {0xB8, 0x3040}, {0xB8, 0x3012},          // offset, exposure
      {0xF7, 0}, {0xF5, 0}, {0xF8, 0}, {0xF6, 0},
      {0xB8, 0x305E}};                         // gain last
  EXPECT_EQ(Requests(model().Writes()), want);
  // The gain is the last step, so taking its control away changes the result to -1 only after all
  // other settings have been sent.
  cam.controls.erase(CONTROL_GAIN);
  EXPECT_EQ(cam.ReSetParams2cam(h()), -1) << "the gain's capability answer is the result";
}

// ---- frames ----

using Frames = Usb3Rig;

// Live and single frames of every transfer depth: byte order, the high byte
// for 8-bit output of wider samples, the window cut out of a larger frame.
TEST_F(Frames, DepthsByteOrderNarrowingAndCrop) {
  // In the narrow cases the camera still sends 12 or 14 bit samples although 8 bits were asked
  // for, and the library reduces them. In the 16 to 8 cases the camera itself sends 8 bits. Each
  // case runs on a freshly plugged camera, because the sample width is fixed when plugging.
  struct Case {
    uint32_t wide;
    uint32_t cambits;
    bool narrow;
    bool live;
  } cases[] = {{16, 16, false, true}, {12, 16, false, true}, {14, 16, false, false}, {16, 8, false, true},
               {12, 8, true, true},   {14, 8, true, true},   {16, 16, false, false}, {16, 8, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wide) + "->" + std::to_string(c.cambits) + (c.live ? " live" : " single"));
    if (handle_ != nullptr) TearDown(), SetUp();
    TestSensor& cam = PlugSensor(c.wide);
    cam.narrowBy8 = c.narrow;
    cam.margin = 6;
    ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 40, 20), 0);
    ASSERT_EQ(cam.SetChipBitsMode(h(), c.cambits), 0);
    // Read only after the window and depth are set, as the model derives it from the registers
    // they write. The margin of 6 makes the transferred frame 40 + 2 * 6 = 52 columns and 20 + 6 =
    // 26 rows, and the window is cut out of it at column 6, row 3.
    const Geometry g = model().CurrentGeometry();
    ASSERT_EQ(g.width, 52u);
    ASSERT_EQ(g.height, 26u);
    ASSERT_EQ(g.bits, c.cambits == 8 && !c.narrow ? 8u : c.wide);
    // Filled with 0xEE so that the byte just behind the delivered frame shows whether anything was
    // written past it.
    std::vector<uint8_t> buf(cam.GetChipMemoryLength(), 0xEE);
    uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
    if (c.live) {
      ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
    } else {
      ASSERT_EQ(cam.BeginSingleExposure(h()), 0x2001);
    }
    for (int i = 0; i < 3; i++) {
      auto read = [&] {
        return c.live ? cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data())
                      : cam.GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data());
      };
      int32_t r;
      // Positive results are frames dropped after a setting change; the loop ends at a delivered
      // frame, 0, or at the timeout, -1.
      while ((r = Next(read)) > 0) {
      }  // the frames dropped after the settings changed
      ASSERT_EQ(r, 0);
      EXPECT_EQ(w, 40u);
      EXPECT_EQ(hh, 20u);
      EXPECT_EQ(bpp, c.cambits);
      EXPECT_EQ(ch, 1u);
      // 1600 bytes at 16 bits and 800 at 8 bits.
      const size_t bytes = 40 * 20 * c.cambits / 8;
      std::vector<uint8_t> got(buf.begin(), buf.begin() + bytes);
      EXPECT_GE(FrameOf(got, g, {6, 3, 40, 20, c.cambits}), 0) << "frame " << i << " is no frame the camera sent";
      EXPECT_EQ(buf[bytes], 0xEE) << "written past the frame";
    }
    EXPECT_EQ(cam.StopLiveExposure(h()), 0);
  }
}

TEST_F(Frames, BinningSumsAndReportsTheBinnedSize) {
  for (uint32_t bits : {8u, 16u}) {
    SCOPED_TRACE(bits);
    if (handle_ != nullptr) TearDown(), SetUp();
    TestSensor& cam = PlugSensor();
    ASSERT_EQ(cam.SetChipBitsMode(h(), bits), 0);
    // The bin has to be set before the resolution, because SetChipResolution multiplies the window
    // by it: 24 by 10 becomes a transfer of 48 by 20, which is then summed back to 24 by 10.
    cam.camxbin = cam.camybin = 2;
    ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 24, 10), 0);
    EXPECT_EQ(cam.chipoutputsizex, 48u);
    ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
    std::vector<uint8_t> buf(cam.GetChipMemoryLength());
    uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
    int32_t r;
    while ((r = Next([&] { return cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()); })) > 0) {
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(w, 24u);
    EXPECT_EQ(hh, 10u);
    std::vector<uint8_t> got(buf.begin(), buf.begin() + 24 * 10 * bits / 8);
    EXPECT_GE(FrameOf(got, model().CurrentGeometry(), {0, 0, 48, 20, bits, 2, 2}), 0);
  }
}

// Debayering works on the whole window: with binning set, the frame reported
// is the size written (the window, three channels), never the binned size.
TEST_F(Frames, DebayerReportsWhatItWrites) {
  for (uint32_t bin : {1u, 2u}) {
    SCOPED_TRACE(bin);
    if (handle_ != nullptr) TearDown(), SetUp();
    TestSensor& cam = PlugSensor();
    cam.bayerpattern = 3;
    cam.debayeronoff = 1;
    cam.camxbin = cam.camybin = bin;
    // Dividing by the bin here cancels the multiplication in SetChipResolution, so the transferred
    // window is 32 by 16 for both bins and the same delivery is expected: 32 * 16 pixels, three
    // channels, two bytes each, 3072 bytes.
    ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 32 / bin, 16 / bin), 0);
    ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
    std::vector<uint8_t> buf(cam.GetChipMemoryLength(), 0xEE);
    uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
    int32_t r;
    while ((r = Next([&] { return cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()); })) > 0) {
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(ch, 3u);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(hh, 16u);
    const size_t bytes = 32 * 16 * 3 * 2;
    std::vector<uint8_t> got(buf.begin(), buf.begin() + bytes);
    EXPECT_GE(FrameOf(got, model().CurrentGeometry(), {0, 0, 32, 16, 16, 1, 1, 3}), 0);
    EXPECT_EQ(buf[bytes], 0xEE);
    EXPECT_EQ(cam.StopLiveExposure(h()), 0);
    // The channels stand even when no frame then comes.
    ch = 0;
    // The stream has been stopped, so there is no frame, yet the call is expected to report the
    // three channels before it finds that out.
    EXPECT_EQ(cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
    EXPECT_EQ(ch, 3u);
  }
}

// Frames that follow a parameter change: with skipframes n, the first n
// complete frames return their byte count and the next one is delivered.
TEST_F(Frames, DropsAfterAParameterChange) {
  for (uint8_t skip : {1, 3}) {
    SCOPED_TRACE(skip);
    if (handle_ != nullptr) TearDown(), SetUp();
    TestSensor& cam = PlugSensor();
    ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 32, 8), 0);
    cam.skipframes = skip;
    ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
    // The settings made so far raised these flags. They are cleared by hand so that the first read
    // starts without a pending change and has nothing to drop.
    cam.isgainupdate = 0, cam.isexposureupdate = 0, cam.isoffsetupdate = 0;
    std::vector<uint8_t> buf(cam.GetChipMemoryLength());
    uint32_t w, hh, bpp, ch;
    auto read = [&] { return Next([&] { return cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }); };
    EXPECT_EQ(read(), 0) << "no change: delivered at once";
    cam.SetChipGain(h(), 5);
    // A dropped frame returns its size, 32 * 8 * 2 = 512 bytes. With skipframes 3 three reads give
    // 512, badframenum then stands at 3, and the fourth read delivers.
    for (int i = 0; i < skip; i++) EXPECT_EQ(read(), 32 * 8 * 2) << i;
    EXPECT_EQ(cam.badframenum, skip);
    EXPECT_EQ(read(), 0);
    // The test lowers the flag itself; the next read without a pending change sets the drop
    // counter back to 0, ready for a later change.
    cam.isgainupdate = 0;
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(cam.badframenum, 0);
  }
}

// The GPS header rows are kept before the byte swap and put back over the
// start of the delivered frame; the camera's length field never makes the
// library read or print past them.
TEST_F(Frames, GpsHeaderRows) {
  // The sizes move the header's end relative to the frame and the text. The header is 11 bytes per
  // column: 704 bytes of a 2048 byte frame at 64 by 16, and 88 of 640 at 8 by 40. At 4 by 4 it
  // would be 44 bytes but the frame has only 32, so the whole frame is header. The claimed lengths
  // are larger than any of these.
  struct Case {
    uint32_t width, height;
    std::optional<uint32_t> claimed;
    uint32_t rawAt;
  } cases[] = {{64, 16, std::nullopt, 100}, {64, 16, 0xFFFFFFF0u, 100}, {8, 40, std::nullopt, 60},
               {8, 40, 1000, 60},           {4, 4, std::nullopt, 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    if (handle_ != nullptr) TearDown(), SetUp();
    EnableZELVICMessage(1);  // the header fields are logged
    TestSensor& cam = PlugSensor();
    usb3sim::GpsHeader gps;
    gps.on = true;
    gps.claimedLength = c.claimed;
    gps.rawAt = c.rawAt;
    model().SetGps(gps);
    cam.gpsonoff = 1;
    ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, c.width, c.height), 0);
    ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
    std::vector<uint8_t> buf(cam.GetChipMemoryLength());
    uint32_t w, hh, bpp, ch;
    testing::internal::CaptureStderr();
    int32_t r;
    while ((r = Next([&] { return cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()); })) > 0) {
    }
    // The capture is ended before the ASSERT, which may leave the test, so that stderr is not left
    // redirected.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 0);
    const Geometry g = model().CurrentGeometry();
    const size_t bytes = g.FrameBytes();
    const size_t header = std::min<size_t>(c.width * 11, bytes);
    std::vector<uint8_t> wire(bytes);
    // The header is put back unswapped, so the first four bytes give the frame number, high byte
    // first; 0, 0, 1, 2 means 258. With it the exact wire image can be rebuilt, and no search
    // through FrameOf is needed.
    const uint32_t n = (buf[0] << 24) | (buf[1] << 16) | (buf[2] << 8) | buf[3];
    Usb3Camera::WireImage(n, g, gps, wire.data());
    EXPECT_EQ(memcmp(buf.data(), wire.data(), header), 0) << "the header rows as the camera sent them";
    // Beyond them the frame is the swapped wire image.
    for (size_t i = header; i + 1 < bytes; i += 2) {
      ASSERT_EQ(buf[i], wire[i + 1]) << i;
      ASSERT_EQ(buf[i + 1], wire[i]) << i;
    }
    // The 4 by 4 frame has a header of only 32 bytes, so the sequence number line is not expected
    // for it.
    if (header >= 41) {
      EXPECT_NE(log.find("GPS|seqNumber:" + std::to_string(n)), std::string::npos);
    }
    // The text is expected in the log only when the camera claims no false length and the text
    // ends within the header rows.
    const bool printable = !c.claimed && c.rawAt + 8 + gps.text.size() <= header;
    EXPECT_EQ(log.find("GPS|" + gps.text) != std::string::npos, printable);
    EnableZELVICMessage(0);
    EXPECT_EQ(cam.StopLiveExposure(h()), 0);
  }
}

// What a path would write beyond the memory length is refused before
// anything is read: the development device's full frame debayered at 16 bits
// needs three times its mono buffers.
TEST_F(Frames, OutputBeyondTheBuffersIsRefused) {
  ZLVTCOMMON& cam = Plug(new ZLVTCOMMON);
  cam.IsColor = 0;  // as the open finds it
  // Plug already allocated the buffers with the class's own IsColor. They are freed, cleared and
  // allocated again so that their size matches a mono camera.
  free(cam.rawarray), free(cam.roiarray);
  cam.rawarray = cam.roiarray = nullptr;
  ASSERT_EQ(cam.InitRawRoiArray(0), 0);
  ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 8000, 6000), 0);
  // The frame is 8000 * 6000 * 2 = 96,000,000 bytes in mono, and debayering would write
  // 288,000,000. The 16 byte buffer below is enough because the call must refuse before it writes
  // anything.
  cam.debayeronoff = 1;
  uint32_t w = 7, hh = 7, bpp = 7, ch = 7;
  std::vector<uint8_t> buf(16);
  EXPECT_EQ(cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(w, 7u) << "nothing reported for a frame that cannot be delivered";
  cam.debayeronoff = 0;
  EXPECT_EQ(cam.GetSingleFrame(h(), &w, &hh, &bpp, &ch, nullptr), -1) << "no buffer";
  // A window outside the transferred frame.
  cam.roixstart = 1;
  EXPECT_EQ(cam.GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
}

// ---- the stream's life ----

using Stream = Usb3Rig;

// A window or depth change while streaming restarts the stream with the new
// frame size; every delivered frame has that size and is a whole frame the
// camera sent. The event thread never sees its buffers go.
TEST_F(Stream, WindowAndDepthChangesWhileStreaming) {
  ZLVTCOMMON& cam = Plug(new ZLVTCOMMON, {true});
  ASSERT_EQ(cam.InitChipRegs(h()), 0);
  struct Step {
    uint32_t w, h, bits;
  } steps[] = {{64, 48, 16}, {32, 24, 16}, {32, 24, 8}, {96, 10, 8}, {96, 10, 16}, {640, 4, 16}};
  ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 64, 48), 0);
  // This class only stores its settings, so the model cannot learn the window from register writes
  // and has to be told. The same is done after every change in the loop.
  model().SetGeometry({64, 48, 16});
  ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
  std::vector<uint8_t> buf(cam.GetChipMemoryLength());
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.bits));
    // Only a real change of depth goes through SetChipBitsMode, so the steps cover window changes,
    // depth changes and, at the first step, no change at all while the stream runs.
    if (s.bits != cam.cambits) {
      ASSERT_EQ(cam.SetChipBitsMode(h(), s.bits), 0);
    }
    ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, s.w, s.h), 0);
    model().SetGeometry({s.w, s.h, s.bits});
    for (int i = 0; i < 3; i++) {
      uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
      ASSERT_EQ(Next([&] { return cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }), 0);
      ASSERT_EQ(w, s.w);
      ASSERT_EQ(hh, s.h);
      ASSERT_EQ(bpp, s.bits);
      std::vector<uint8_t> got(buf.begin(), buf.begin() + s.w * s.h * s.bits / 8);
      EXPECT_GE(FrameOf(got, {s.w, s.h, s.bits}, {0, 0, s.w, s.h, s.bits}), 0);
    }
    // The device record must follow the new size too.
    EXPECT_EQ(cydev[0].framex, s.w);
    EXPECT_EQ(cydev[0].framedepth, s.bits);
  }
  EXPECT_EQ(cam.StopLiveExposure(h()), 0);
  // After the stop no stream is marked live, the event count is back to 0 and the I/O thread has
  // ended, so TearDown can free the buffers.
  EXPECT_EQ(cydev[0].Live.load(), 0);
  EXPECT_EQ(cydev[0].evtnumflag.load(), 0);
  EXPECT_EQ(cydev[0].iothreadalive.load(), 0);
}

// Stops and starts, and a depth change after a stop: the stop empties the
// resolution cache, but the window that was in effect is applied again, so no
// empty frame is ever reported as a frame.
TEST_F(Stream, StopStartCyclesAndTheWindowAfterAStop) {
  ZLVTCOMMON& cam = Plug(new ZLVTCOMMON, {true});
  ASSERT_EQ(cam.InitChipRegs(h()), 0);
  ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 48, 16), 0);
  model().SetGeometry({48, 16, 16});
  std::vector<uint8_t> buf(cam.GetChipMemoryLength());
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  for (int cycle = 0; cycle < 6; cycle++) {
    SCOPED_TRACE(cycle);
    // Odd cycles use 8 bits and even ones 16. Every third cycle takes a single frame, so cycle 2
    // does that at 16 bits and cycle 5 at 8 bits.
    const uint32_t bits = cycle % 2 ? 8 : 16;
    ASSERT_EQ(cam.SetChipBitsMode(h(), bits), 0);
    // From the second cycle on the depth changes while the cache is empty after a stop. The window
    // must still be 48 by 16 and not the 0 left in lastxsize.
    EXPECT_EQ(cam.chipoutputsizex, 48u);
    EXPECT_EQ(cam.chipoutputsizey, 16u);
    model().SetGeometry({48, 16, bits});
    if (cycle % 3 == 2) {
      ASSERT_EQ(cam.BeginSingleExposure(h()), 0x2001);
      ASSERT_EQ(Next([&] { return cam.GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }), 0);
    } else {
      ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
      ASSERT_EQ(Next([&] { return cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }), 0);
    }
    EXPECT_EQ(w, 48u);
    EXPECT_EQ(hh, 16u);
    std::vector<uint8_t> got(buf.begin(), buf.begin() + 48 * 16 * bits / 8);
    EXPECT_GE(FrameOf(got, {48, 16, bits}, {0, 0, 48, 16, bits}), 0);
    EXPECT_EQ(cam.StopLiveExposure(h()), 0);
    EXPECT_EQ(cam.lastxsize, 0u) << "the stop empties the cache";
    EXPECT_EQ(cydev[0].Live.load(), 0);
    EXPECT_EQ(cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1) << "nothing after a stop";
  }
}

// The single-frame start serves a running stream directly, and starts one
// when none runs, even with the abort flag clear (a fresh object of a class
// that starts with it clear).
TEST_F(Stream, SingleFrameStart) {
  TestSensor& cam = PlugSensor();
  cam.flagquit = 0;
  ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 16, 8), 0);
  model().ClearWrites();
  ASSERT_EQ(cam.BeginSingleExposure(h()), 0x2001);
  EXPECT_EQ(cydev[0].Live.load(), 1);
  // Starting the stream sends one 0xD0 request; the second start, with the stream already running,
  // is expected to send none.
  EXPECT_EQ(model().Writes(0xD0).size(), 1u);
  model().ClearWrites();
  EXPECT_EQ(cam.BeginSingleExposure(h()), 0x2001);
  EXPECT_TRUE(model().Writes().empty()) << "read directly: no request";
  std::vector<uint8_t> buf(cam.GetChipMemoryLength());
  uint32_t w, hh, bpp, ch;
  EXPECT_EQ(Next([&] { return cam.GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }), 0);
  // A failed frame-output request is the result; the stream still runs.
  EXPECT_EQ(cam.CancelExposing(h()), 0);
  model().FailNext(sim::Match::ControlOut(0xD0), sim::Fault::Stall());
  // The cancel before this ended the stream, so the start has to send its request again and meets
  // the fault.
  EXPECT_EQ(cam.BeginSingleExposure(h()), -1);
}

// The cancel thread stops the stream on its own thread; a disconnect waits
// for it before it closes the camera.
TEST_F(Stream, CancelThreadAndDisconnect) {
  TestSensor& cam = PlugSensor();
  ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 16, 8), 0);
  ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
  ASSERT_EQ(cam.ThreadCancelExposingAndReadoutStart(h()), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (cydev[0].camthreadalive.load() != 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(cydev[0].camthreadalive.load(), 0);
  EXPECT_EQ(cydev[0].Live.load(), 0);
  ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
  // The disconnect follows at once, without waiting as above, so the cancel thread may still be at
  // work when it begins.
  ASSERT_EQ(cam.ThreadCancelExposingAndReadoutStart(h()), 0);
  EXPECT_EQ(cam.DisConnectCamera(h()), 0);
  EXPECT_EQ(cydev[0].camthreadalive.load(), 0) << "the disconnect waited for the thread";
  EXPECT_EQ(cam.islive, 0);
  EXPECT_EQ(cam.lastxsize, 0u);
  handle_ = nullptr;  // closed by the disconnect
  // With handle_ null, TearDown skips its own clean-up, so the test frees the record's memory and
  // ends libusb here. The handle is neither released nor closed again.
  free(cydev[0].RawData);
  delete cydev[0].camera;
  ResetDeviceRecord(0);
  model_->StopStreams();
  libusb_exit(nullptr);
}

// Unplugged while streaming: no frame is reported afterwards, and the stop
// ends cleanly.
TEST_F(Stream, UnplugWhileStreaming) {
  ZLVTCOMMON& cam = Plug(new ZLVTCOMMON, {true});
  ASSERT_EQ(cam.InitChipRegs(h()), 0);
  ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 64, 16), 0);
  model().SetGeometry({64, 16, 16});
  ASSERT_EQ(cam.BeginLiveExposure(h()), 0);
  std::vector<uint8_t> buf(cam.GetChipMemoryLength());
  uint32_t w, hh, bpp, ch;
  ASSERT_EQ(Next([&] { return cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }), 0);
  bus->Unplug(device_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits until the outstanding events have drained, so that no new frame can arrive while the
  // queued ones are read out below.
  while (cydev[0].evtnumflag.load() != 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()) == 0) {
  }  // frames already queued
  // Repeated, so that a late or stale frame would be noticed as well as an immediate one.
  for (int i = 0; i < 20; i++) EXPECT_EQ(cam.GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(cam.StopLiveExposure(h()), 0);
  EXPECT_EQ(cydev[0].iothreadalive.load(), 0);
}

// ---- the two classes ----

TEST(ClassDefaults, DevelopmentDevice) {
  // Needs no bus and no handle: the class only stores its settings, so the setters can be called
  // with a null handle.
  ZLVTCOMMON cam;
  EXPECT_EQ(cam.epbulkin, 0x81);
  EXPECT_EQ(cam.usbtraffic, 50u);
  EXPECT_EQ(cam.camtime, 20000.0);
  EXPECT_EQ(cam.camgain, 30.0);
  EXPECT_EQ(cam.camoffset, 255.0);
  EXPECT_EQ(cam.ccdimagew, 8000u);
  EXPECT_EQ(cam.ccdimageh, 6000u);
  EXPECT_EQ(cam.camx, 8000u);
  EXPECT_EQ(cam.ccdchipw, 30.4);
  EXPECT_EQ(cam.ccdpixelh, 3.8);
  EXPECT_EQ(cam.cambits, 16u);
  EXPECT_EQ(cam.bayerpattern, 4u);
  EXPECT_EQ(cam.skipframes, 1);
  EXPECT_EQ(cam.flagquit, 1);
  EXPECT_EQ(cam.streammode, 0);
  // The ids that answer 0. The loop walks every id from 0 to 62, so a control added or lost by
  // mistake shows up, and the Bayer pattern is set apart because it answers with the pattern, 4.
  const std::set<int> has = {0, 1, 5, 6, 7, 8, 9, 10, 12, 21, 22, 34, 35};
  for (int id = 0; id <= 62; id++) {
    const int32_t want = id == CAM_BAYERPATTERN ? 4 : has.count(id) ? 0 : -1;
    EXPECT_EQ(cam.IsChipHasFunction(static_cast<CONTROL_ID>(id)), want) << id;
  }
  struct Range {
    int id;
    double min, max, step;
  } ranges[] = {{0, -1, 1, 0.1},    {1, -1, 1, 0.1},      {2, 1, 4000, 1},   {3, 1, 4000, 1}, {4, 1, 4000, 1},
                {5, 0, 2, 0.1},     {6, 0, 100, 1},       {7, 0, 2047, 1},   {8, 1, 3600000000.0, 1},
                {9, 0, 1, 1},       {10, 8, 16, 8},       {12, 0, 60, 1},    {14, -50, 50, 0.5},
                {18, -50, 50, 0.5}, {15, 0, 255, 1},      {16, 0, 255, 1}};
  for (const Range& r : ranges) {
    // -9 is not a limit or step of any range, so an output that was not filled in is seen at once.
    // The refused guide port query below relies on the same value to show that its outputs are
    // left alone.
    double mn = -9, mx = -9, st = -9;
    EXPECT_EQ(cam.GetControlMinMaxStepValue(static_cast<CONTROL_ID>(r.id), &mn, &mx, &st), 0) << r.id;
    EXPECT_EQ(mn, r.min) << r.id;
    EXPECT_EQ(mx, r.max) << r.id;
    EXPECT_EQ(st, r.step) << r.id;
  }
  double mn = -9;
  EXPECT_EQ(cam.GetControlMinMaxStepValue(CONTROL_GUIDEPORT, &mn, &mn, &mn), -1);
  EXPECT_EQ(mn, -9);
  // Settings are only stored.
  EXPECT_EQ(cam.SetChipGain(nullptr, 2.5), 0);
  EXPECT_EQ(cam.camred2green, 100.0);
  EXPECT_EQ(cam.camgreen, 100.0);
  EXPECT_EQ(cam.camblue2green, 100.0);
  EXPECT_EQ(cam.SetChipExposeTime(nullptr, 123.0), 0);
  EXPECT_EQ(cam.camtime, 123.0);
  EXPECT_EQ(cam.SetChipWBBlue(nullptr, 7.0), 0);
  EXPECT_EQ(cam.camblue2green, 7.0);
  // A depth other than 8 or 16 keeps the depth and re-applies the window.
  ASSERT_EQ(cam.SetChipResolution(nullptr, 0, 0, 100, 50), 0);
  // Spoils the output width on purpose: it can only return to 100 if the unsupported depth of 12
  // still applies the window again.
  cam.chipoutputsizex = 1;
  EXPECT_EQ(cam.SetChipBitsMode(nullptr, 12), 0);
  EXPECT_EQ(cam.cambits, 16u);
  EXPECT_EQ(cam.chipoutputsizex, 100u);
  EXPECT_EQ(cam.SetChipBitsMode(nullptr, 8), 0);
  EXPECT_EQ(cam.chipoutputbits, 8u);
  // At 8 bits a sample takes one byte, so the frame is 5000 bytes.
  EXPECT_EQ(cam.psize, 100u * 50u);
  EXPECT_EQ(cam.SetFocusSetting(nullptr, 1, 2), 0);
  EXPECT_EQ(cam.camx, 728u);
  EXPECT_EQ(cam.camy, 512u);
}

TEST(ClassDefaults, MinimalColourCamera) {
  // In contrast to the development device, this class starts in live mode at 8 bits, and its
  // exposure setter answers 0 without storing the value.
  ZLVT10C cam;
  EXPECT_EQ(cam.intreadlen, 64u);
  EXPECT_EQ(cam.usbtraffic, 30u);
  EXPECT_EQ(cam.cambits, 8u);
  EXPECT_EQ(cam.camgreen, 128.0);
  EXPECT_EQ(cam.ccdimagew, 1952u);
  EXPECT_EQ(cam.ccdimageh, 1237u);
  EXPECT_EQ(cam.ccdchipw, 9.993);
  EXPECT_EQ(cam.streammode, 1);
  EXPECT_EQ(cam.flagquit, 1);
  const std::set<int> has = {0, 1, 5, 6, 8, 10, 12, 19, 21, 22, 41, 42, 57, 58, 59};
  for (int id = 0; id <= 62; id++) {
    const int32_t want = id == CAM_BAYERPATTERN ? 4 : has.count(id) ? 0 : -1;
    EXPECT_EQ(cam.IsChipHasFunction(static_cast<CONTROL_ID>(id)), want) << id;
  }
  double mn, mx, st;
  ASSERT_EQ(cam.GetControlMinMaxStepValue(CONTROL_BITSMODE, &mn, &mx, &st), 0);
  EXPECT_EQ(mn, 8);
  EXPECT_EQ(mx, 12);
  EXPECT_EQ(st, 2);
  ASSERT_EQ(cam.GetControlMinMaxStepValue(CONTROL_OFFSET, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 511);
  EXPECT_EQ(cam.GetControlMinMaxStepValue(CONTROL_WBRED, &mn, &mx, &st), -1);
  EXPECT_EQ(cam.SetChipExposeTime(nullptr, 5.0), 0);
  EXPECT_EQ(cam.camtime, 20000.0) << "the exposure is not stored";

  // Windows: checked in 64 bits, a repeat changes nothing.
  EXPECT_EQ(cam.SetChipResolution(nullptr, 1, 0, 1952, 10), -1);
  EXPECT_EQ(cam.SetChipResolution(nullptr, 0xFFFFFFF0u, 0, 0x20, 10), -1);
  EXPECT_EQ(cam.SetChipResolution(nullptr, 0, 0, 0, 10), -1);
  ASSERT_EQ(cam.SetChipResolution(nullptr, 0, 0, 1952, 1237), 0);
  EXPECT_EQ(cam.chipoutputsizex, 1952u);
  // The full window is transferred as it is, 1952 by 1237. A smaller one switches the transfer to
  // 3096 by 2095, and the ROI start and size cut the 640 by 480 window out of it.
  ASSERT_EQ(cam.SetChipResolution(nullptr, 10, 20, 640, 480), 0);
  EXPECT_EQ(cam.chipoutputsizex, 3096u);
  EXPECT_EQ(cam.chipoutputsizey, 2095u);
  EXPECT_EQ(cam.roixstart, 10u);
  EXPECT_EQ(cam.roiystart, 20u);
  EXPECT_EQ(cam.psize, 640u * 480u);
  // Spoils the ROI width as a marker: if the repeated window were applied again, it would be back
  // at 640.
  cam.roixsize = 1;
  EXPECT_EQ(cam.SetChipResolution(nullptr, 10, 20, 640, 480), 0);
  EXPECT_EQ(cam.roixsize, 1u) << "the same window again changes nothing";
  ASSERT_EQ(cam.SetChipResolution(nullptr, 0, 0, 100, 100), 0);
  EXPECT_EQ(cam.chipoutputsizex, 3096u) << "a small window keeps the transferred frame";
  // Outside live mode the full window does not get its own transfer size; the larger frame is
  // kept.
  cam.streammode = 0;
  ASSERT_EQ(cam.SetChipResolution(nullptr, 0, 0, 1952, 1237), 0);
  EXPECT_EQ(cam.chipoutputsizex, 3096u);

  // The focus strip.
  struct Focus {
    // The strip is 200 rows high and centred on y, so it starts at y - 100. The start is held
    // between 0 and 312, where the strip ends at row 512: 256 gives 156, 411 gives 311, 412 and
    // everything above give 312, and 100 and below give 0. The last case shows that a huge y is
    // limited without wrapping.
    uint32_t y, start;
  } focus[] = {{450, 312}, {412, 312}, {411, 311}, {256, 156}, {100, 0}, {30, 0}, {0xFFFFFFF0u, 312}};
  for (const Focus& f : focus) {
    ASSERT_EQ(cam.SetFocusSetting(nullptr, 5, f.y), 0);
    EXPECT_EQ(cam.roiystart, f.start) << f.y;
    EXPECT_EQ(cam.roiysize, 200u);
    EXPECT_EQ(cam.roixsize, 728u);
    EXPECT_EQ(cam.camx, 728u);
  }
}

// The transfer-depth switch of the minimal colour camera.
TEST_F(Usb3Rig, MinimalColourCameraDepthSwitch) {
  ZLVT10C& cam = Plug(new ZLVT10C, {}, 0x0237);
  ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 1952, 1237), 0);
  struct Case {
    uint32_t bits, cambits;
    // Only a request for 12 bits selects the deep transfer, sent as byte 1 and stored as a depth
    // of 16. Every other value tried, 16 included, selects 8 bits with byte 0.
    uint8_t byte;
  } cases[] = {{8, 8, 0}, {12, 16, 1}, {16, 8, 0}, {0, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    model().ClearWrites();
    cam.SetChipBitsMode(h(), c.bits);
    EXPECT_EQ(cam.cambits, c.cambits);
    const auto w = model().Writes(0xD1);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].data, sim::Bytes{c.byte});
    EXPECT_EQ(w[0].value, 0);
    EXPECT_EQ(w[0].index, 0);
  }
  // The camera has no stream kind: nothing streams.
  EXPECT_EQ(cydev[0].streamtype, -1);
}

}  // namespace
