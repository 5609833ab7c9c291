// The cooled line base (camera-side cooler, filter wheel, cancels) and the
// DDR cooled base (frame-buffer set-up at every start, starts and stops of
// the stream), driven over the real libusb against a simulated cooled camera
// of the USB3 line.
#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZLVTCOOLBASE.h"
#include "ZLVTDDRCOOLBASE.h"
#include "models/cooler_model.h"
#include "host/line_fixture.h"

namespace {

using coolsim::CooledCamera;

// The vendor requests the camera received, in order (request, data).
std::vector<std::pair<uint8_t, sim::Bytes>> Requests(const CooledCamera& cam) {
  std::vector<std::pair<uint8_t, sim::Bytes>> v;
  for (const sim::Request& r : cam.Log(sim::Match::If([](const sim::Request& r) { return r.kind == sim::Kind::Control; })))
    v.emplace_back(r.setup.bRequest, r.data);
  return v;
}

class CooledTest : public coolsim::LineCameraTest<ZLVTCOOLBASE, CooledCamera> {};

// ---------------------------------------------------------------------------
// Cooler

TEST_F(CooledTest, ManualDrivePackets) {
  struct Case {
    double pwm;
    uint8_t sent;   // second byte of 0xF4
    double stored;  // the manual drive reported afterwards
  };
  const Case cases[] = {{300.0, 127, 255.0}, {255.0, 127, 255.0}, {100.9, 50, 100.9}, {1.0, 0, 1.0},
                        {-5.0, 0, 0.0},      {NAN, 0, 0.0},       {0.0, 0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pwm);
    lib().AutoTempControl(h(), -5.0);  // regulating: the manual drive must end it
    model().ClearLog();
    EXPECT_EQ(lib().SetChipCoolPWM(h(), c.pwm), 0);
    EXPECT_EQ(Requests(model()), (std::vector<std::pair<uint8_t, sim::Bytes>>{{0xF4, {0, c.sent}}}));
    EXPECT_EQ(lib().GetChipCoolPWM(), c.stored);
    EXPECT_EQ(lib().GetChipCoolTarpgetTemp(), -100.0);
    EXPECT_FALSE(model().CoolerState().regulating);
    EXPECT_EQ(model().CoolerState().drive, c.sent * 2.0);
  }
}

TEST_F(CooledTest, NoManualDriveYetReadsZero) { EXPECT_EQ(lib().GetChipCoolPWM(), 0.0); }

TEST_F(CooledTest, TargetPackets) {
  struct Case {
    double target;
    sim::Bytes f3;
  };
  const Case cases[] = {{-10.0, {1, 0x00, 0x6B}}, {20.0, {0, 0x00, 0xC1}},    {0.7, {0, 0, 0}},
                        {-0.5, {1, 0x00, 12}},    {-3000.0, {1, 0x75, 0x37}}, {-1.3, {1, 0, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    model().ClearLog();
    EXPECT_EQ(lib().AutoTempControl(h(), c.target), 0);
    // Regulation on first, then the target.
    EXPECT_EQ(Requests(model()), (std::vector<std::pair<uint8_t, sim::Bytes>>{{0xF4, {1, 0}}, {0xF3, c.f3}}));
    EXPECT_EQ(lib().GetChipCoolTarpgetTemp(), c.target);
    EXPECT_TRUE(model().CoolerState().regulating);
    EXPECT_NEAR(*model().CoolerState().target, c.target, 0.1);
    // The same target again changes nothing on the camera.
    model().ClearLog();
    EXPECT_EQ(lib().AutoTempControl(h(), c.target), 0);
    EXPECT_TRUE(Requests(model()).empty());
  }
  EXPECT_EQ(lib().AutoTempControl(h(), NAN), -1);
  EXPECT_TRUE(Requests(model()).empty());
}

// A target whose regulation or value did not reach the camera is not taken
// as set: the next call with the same target sends it again.
TEST_F(CooledTest, TargetAfterAFailedSendIsSentAgain) {
  for (uint8_t failing : {0xF4, 0xF3}) {
    SCOPED_TRACE(static_cast<int>(failing));
    lib().SetChipCoolPWM(h(), 0);
    model().FailNext(sim::Match::ControlOut(failing), sim::Fault::Stall());
    EXPECT_NE(lib().AutoTempControl(h(), -15.0), 0);
    EXPECT_EQ(lib().GetChipCoolTarpgetTemp(), -100.0);
    model().ClearLog();
    EXPECT_EQ(lib().AutoTempControl(h(), -15.0), 0);
    EXPECT_EQ(Requests(model()), (std::vector<std::pair<uint8_t, sim::Bytes>>{{0xF4, {1, 0}}, {0xF3, {1, 0, 157}}}));
    EXPECT_EQ(lib().GetChipCoolTarpgetTemp(), -15.0);
  }
}

TEST_F(CooledTest, StatusReads) {
  struct Case {
    double celsius;
    uint8_t drive;
  };
  const Case cases[] = {{-12.3, 200}, {25.4, 0}, {0.0, 17}, {-45.6, 255}, {3.1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.celsius);
    coolsim::Cooler cooler;
    cooler.thermal.rate = 0;  // the temperature stands
    cooler.thermal.temperature = c.celsius;
    cooler.drive = c.drive;
    model().SetCooler(cooler);
    EXPECT_NEAR(lib().GetChipCoolTemp(h()), c.celsius, 1e-9);
    EXPECT_EQ(lib().currentPWM, c.drive);
    EXPECT_EQ(model().Log(sim::Match::ControlIn(0xF2)).back().setup.wLength, 4);
  }
}

// A failed status read and a status read during a frame read give the last
// reading, without and with no request.
TEST_F(CooledTest, StatusReadKeepsTheLastReadingWhenItCannot) {
  coolsim::Cooler cooler;
  cooler.thermal.rate = 0;
  cooler.thermal.temperature = -8.2;
  cooler.drive = 90;
  model().SetCooler(cooler);
  ASSERT_NEAR(lib().GetChipCoolTemp(h()), -8.2, 1e-9);
  cooler.thermal.temperature = 4.0;
  model().SetCooler(cooler);

  model().FailNext(sim::Match::ControlIn(0xF2), sim::Fault::Stall());
  EXPECT_NEAR(lib().GetChipCoolTemp(h()), -8.2, 1e-9);
  EXPECT_EQ(lib().currentPWM, 90);

  for (int which = 0; which < 2; which++) {
    (which == 0 ? lib().ddrreading : lib().usbreading) = 1;
    const size_t before = model().CoolerState().statusReads;
    EXPECT_NEAR(lib().GetChipCoolTemp(h()), -8.2, 1e-9);
    EXPECT_EQ(model().CoolerState().statusReads, before);
    lib().ddrreading = lib().usbreading = 0;
  }
  EXPECT_NEAR(lib().GetChipCoolTemp(h()), 4.0, 1e-9);
}

// The camera's regulator, given a target, brings the sensor there; the
// host's readings follow it and the drive it reports is the camera's.
TEST_F(CooledTest, CameraRegulatesToTheTarget) {
  ASSERT_EQ(lib().SetChipCoolPWM(h(), 0), 0);
  ASSERT_EQ(lib().AutoTempControl(h(), -10.0), 0);
  double t = 0;
  for (int i = 0; i < 300; i++) t = lib().GetChipCoolTemp(h());
  EXPECT_NEAR(t, -10.0, 0.15);
  const coolsim::Cooler c = model().CoolerState();
  EXPECT_EQ(lib().GetChipCoolPWM(), static_cast<uint8_t>(c.drive));
  EXPECT_GT(lib().GetChipCoolPWM(), 1.0);
}

TEST_F(CooledTest, AutomaticDriveReportsBelowOneAsZero) {
  ASSERT_EQ(lib().AutoTempControl(h(), 30.0), 0);
  coolsim::Cooler cooler = model().CoolerState();
  cooler.thermal.rate = 0;
  cooler.gain = 0;
  cooler.drive = 1;
  model().SetCooler(cooler);
  lib().GetChipCoolTemp(h());
  EXPECT_EQ(lib().GetChipCoolPWM(), 0.0);
}

// ---------------------------------------------------------------------------
// Filter wheel

// The texts the wheel received since the log was cleared.
std::vector<std::string> WheelTexts(const CooledCamera& cam) {
  std::vector<std::string> v;
  for (const sim::Request& r : cam.Log(sim::Match::ControlOut(0xC1))) v.emplace_back(r.data.begin(), r.data.end());
  return v;
}

TEST_F(CooledTest, FilterWheelAnswers) {
  EXPECT_EQ(lib().IsCFWPlugged(h()), 0);
  EXPECT_EQ(lib().GetCFWSlotsNum(h()), 7u);
  char order[] = "3";
  EXPECT_EQ(lib().SendOrder2CFW(h(), order, 1), 0);
  EXPECT_EQ(model().WheelState().position, '3');
  char status = 0;
  EXPECT_EQ(lib().GetCFWStatus(h(), &status), 0);
  EXPECT_EQ(status, '3');
  EXPECT_EQ(WheelTexts(model()), (std::vector<std::string>{"VRS", "MXP", "3", "NOW"}));
  const auto answers = model().Log(sim::Match::ControlIn(0xC3));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].setup.wLength, 8);
  EXPECT_EQ(answers[1].setup.wLength, 1);
  EXPECT_EQ(answers[2].setup.wLength, 1);

  coolsim::Wheel none;
  none.plugged = false;
  model().SetWheel(none);
  EXPECT_EQ(lib().IsCFWPlugged(h()), -1);
  EXPECT_EQ(lib().GetCFWSlotsNum(h()), 0xFFFFFFFFu);
}

TEST_F(CooledTest, FilterWheelFailures) {
  struct Case {
    const char* name;
    uint8_t failing;  // 0xC1 (the text) or 0xC3 (the answer)
    std::function<int64_t(ZLVTCOOLBASE&, void*)> call;
    int64_t result;
    size_t answersAsked;  // 0xC3 requests made
  };
  static char status;
  const Case cases[] = {
      {"plugged, query lost", 0xC1, [](ZLVTCOOLBASE& c, void* h) { return c.IsCFWPlugged(h); }, -1, 0},
      {"plugged, no answer", 0xC3, [](ZLVTCOOLBASE& c, void* h) { return c.IsCFWPlugged(h); }, -1, 1},
      {"slots, query lost", 0xC1, [](ZLVTCOOLBASE& c, void* h) { return c.GetCFWSlotsNum(h); }, 0xFFFFFFFF, 0},
      {"slots, no answer", 0xC3, [](ZLVTCOOLBASE& c, void* h) { return c.GetCFWSlotsNum(h); }, 0xFFFFFFFF, 1},
      {"status, query lost", 0xC1, [](ZLVTCOOLBASE& c, void* h) { return c.GetCFWStatus(h, &status); }, -1, 0},
      {"status, no answer", 0xC3, [](ZLVTCOOLBASE& c, void* h) { return c.GetCFWStatus(h, &status); }, 0, 1},
      {"order lost", 0xC1,
       [](ZLVTCOOLBASE& c, void* h) {
         char o[] = "4";
         return c.SendOrder2CFW(h, o, 1);
       },
       -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    status = 'x';
    char first[] = "2", second[] = "5";
    ASSERT_EQ(lib().SendOrder2CFW(h(), first, 1), 0);
    ASSERT_EQ(lib().SendOrder2CFW(h(), second, 1), 0);
    model().ClearLog();
    model().FailNext(c.failing == 0xC1 ? sim::Match::ControlOut(0xC1) : sim::Match::ControlIn(0xC3),
                     sim::Fault::Stall());
    EXPECT_EQ(c.call(lib(), h()), c.result);
    EXPECT_EQ(model().Count(sim::Match::ControlIn(0xC3)), c.answersAsked);
    model().ClearFaults();
  }
  // An unanswered position query reports the position before the last order;
  // an unsent one leaves the caller's character alone.
  char first[] = "2", second[] = "5";
  ASSERT_EQ(lib().SendOrder2CFW(h(), first, 1), 0);
  ASSERT_EQ(lib().SendOrder2CFW(h(), second, 1), 0);
  status = 'x';
  model().FailNext(sim::Match::ControlIn(0xC3), sim::Fault::Stall());
  EXPECT_EQ(lib().GetCFWStatus(h(), &status), 0);
  EXPECT_EQ(status, '2');
  status = 'x';
  model().FailNext(sim::Match::ControlOut(0xC1), sim::Fault::Stall());
  EXPECT_EQ(lib().GetCFWStatus(h(), &status), -1);
  EXPECT_EQ(status, 'x');
}

TEST_F(CooledTest, OrdersOfOtherLengthsAreRefusedButRemembered) {
  char two[] = "12";
  EXPECT_EQ(lib().SendOrder2CFW(h(), two, 2), -1);
  EXPECT_EQ(lib().cfworder, '1');
  EXPECT_EQ(lib().lastcfworder, '0');
  EXPECT_EQ(lib().SendOrder2CFW(h(), two, 0), -1);
  EXPECT_EQ(lib().SendOrder2CFW(h(), nullptr, 1), -1);
  EXPECT_EQ(lib().cfworder, '1');
  EXPECT_EQ(model().Count(sim::Match::ControlOut(0xC1)), 0u);
  EXPECT_EQ(lib().GetCFWStatus(h(), nullptr), -1);
}

// ---------------------------------------------------------------------------
// Cancels of the cooled base: the stop flag, the wait for the camera's
// worker thread, and the stream left to its owner.

TEST_F(CooledTest, CancelsWaitForTheCameraThread) {
  zlvtime::SetScale(1);
  for (int which = 0; which < 2; which++) {
    SCOPED_TRACE(which);
    lib().flagquit = 0;
    cydev[0].camthreadalive = 1;
    std::thread worker([this] {
      while (lib().flagquit == 0) std::this_thread::yield();
      cydev[0].camthreadalive = 0;
    });
    EXPECT_EQ(which == 0 ? lib().CancelExposing(h()) : lib().CancelExposingAndReadout(h()), 0);
    EXPECT_EQ(cydev[0].camthreadalive.load(), 0) << "returned while the worker ran";
    EXPECT_EQ(lib().flagquit.load(), 1);
    worker.join();
  }
  EXPECT_EQ(model().Log().size(), 0u);
}

TEST_F(CooledTest, CancelWithReadoutLeavesARunningStreamKnown) {
  zlvtime::SetScale(1);  // the stream's stop waits for its transfers in real time
  lib().ccdimagew = 64;
  lib().ccdimageh = 48;
  lib().InitRawRoiArray(0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 48), 0);
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  ASSERT_EQ(lib().islive.load(), 1);
  EXPECT_EQ(lib().CancelExposingAndReadout(h()), 0);
  EXPECT_EQ(lib().flagquit.load(), 1);
  EXPECT_EQ(cydev[0].Live.load(), 1) << "the stream is its owner's to stop";
  EXPECT_EQ(lib().islive.load(), 1);
  // So the disconnect still ends it.
  EXPECT_EQ(lib().DisConnectCamera(h()), 0);
  Closed();
  EXPECT_EQ(cydev[0].Live.load(), 0);
  EXPECT_EQ(cydev[0].evtnumflag.load(), 0);
  EXPECT_EQ(lib().islive.load(), 0);

  lib().islive = 1;  // no stream runs: the cancel clears it
  EXPECT_EQ(lib().CancelExposingAndReadout(h()), 0);
  EXPECT_EQ(lib().islive.load(), 0);
}

// ---------------------------------------------------------------------------
// DDR cooled base

class DdrCooled : public ZLVTDDRCOOLBASE {
 public:
  DdrCooled() {
    ccdimagew = 4656;
    ccdimageh = 3522;
    camx = 64;
    camy = 48;
    chipoutputbits = 16;
  }
  // Small buffers: the frames of these tests are small.
  uint32_t GetChipMemoryLength() override { return 1u << 16; }
};

using FpgaWrite = std::pair<uint16_t, uint16_t>;  // register, value

class DdrCooledTest : public coolsim::LineCameraTest<DdrCooled, CooledCamera> {
 protected:
  void SetUp() override {
    LineCameraTest::SetUp();
    if (HasFatalFailure()) return;
    zlvtime::SetScale(1);  // the stream's stops wait for its transfers in real time
    lib().vmax = 0x00012345;
    lib().hmax = 0x00000898;
    lib().InitRawRoiArray(0);
    ASSERT_EQ(lib().InitChipRegs(h()), 0);  // frame output on, the window applied
    model().SetGeometry({64, 48, 16});
    model().SetFps(200);
    model().SetInLogLimit(0);
    model().Run();
    model().ClearWrites();
    model().ClearLog();
  }

  // Register writes since the last call, each with its data byte checked.
  std::vector<FpgaWrite> TakeWrites() {
    std::vector<FpgaWrite> v;
    for (const usb3sim::Write& w : model().Writes(0xB9)) {
      EXPECT_EQ(w.data, sim::Bytes{0}) << "register " << w.index;
      v.emplace_back(w.index, w.value);
    }
    model().ClearWrites();
    return v;
  }

  // One whole frame of the current window from the stream.
  void ExpectFrame(bool live, uint32_t w, uint32_t hgt) {
    std::vector<uint8_t> buffer(w * hgt * 2 + 16, 0xEE);
    uint32_t pw = 0, ph = 0, bpp = 0, ch = 0;
    int32_t r = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (r != 0 && std::chrono::steady_clock::now() < end) {
      r = live ? lib().GetLiveFrame(h(), &pw, &ph, &bpp, &ch, buffer.data())
               : lib().GetSingleFrame(h(), &pw, &ph, &bpp, &ch, buffer.data());
      if (r != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, hgt);
    EXPECT_EQ(bpp, 16u);
    // The samples depend on the frame number modulo 256, which the low byte
    // of the first sample gives: 3 n + 0x5A.
    const uint64_t n = static_cast<uint8_t>((buffer[0] - 0x5A) * 171);
    const std::vector<uint8_t> want = usb3sim::Expected(n, {w, hgt, 16}, {0, 0, w, hgt, 16, 1, 1, 0});
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin())) << "not a frame the camera sent ";
    EXPECT_EQ(buffer[w * hgt * 2], 0xEE);
  }

  size_t Cancelled() {
    return model().Count(sim::Match::If([](const sim::Request& r) { return r.outcome == sim::Outcome::Cancelled; }));
  }

  void ExpectNothingPending() {
    const DeviceRecord& r = cydev[0];
    EXPECT_EQ(r.Live.load(), 0);
    EXPECT_EQ(r.iothreadalive.load(), 0);
    EXPECT_EQ(r.evtnumflag.load(), 0);
    EXPECT_EQ(r.transferpool, nullptr);
    EXPECT_TRUE(std::all_of(std::begin(r.transfers), std::end(r.transfers), [](auto* t) { return t == nullptr; }));
    EXPECT_EQ(model().PendingCount(0x81), 0u);
    EXPECT_EQ(lib().islive.load(), 0);
  }
};

// The frame-buffer set-up at the end of every start.
const std::vector<FpgaWrite> kFrameBuffer = {
    {35, 0},    {1, 1},     {1, 0},     {43, 0x1F}, {44, 0x40}, {37, 0},    {38, 2},    {36, 0},
    {40, 2},    {22, 0x00}, {23, 0x01}, {24, 0x23}, {25, 0x45}, {26, 0x00}, {27, 0x00}, {28, 0x08},
    {29, 0x98}, {35, 1}};
// DDR size of the 4656 x 3522 sensor: 32028 units.
const std::vector<FpgaWrite> kDdrSize = {{31, 0}, {32, 0x7D}, {33, 0x1C}};

std::vector<FpgaWrite> Join(const std::vector<FpgaWrite>& a, const std::vector<FpgaWrite>& b) {
  std::vector<FpgaWrite> v = a;
  v.insert(v.end(), b.begin(), b.end());
  return v;
}

TEST_F(DdrCooledTest, LiveStartProgramsTheFrameBufferAndStreams) {
  EXPECT_EQ(lib().BeginLiveExposure(h()), 0);
  EXPECT_EQ(TakeWrites(), Join(kDdrSize, kFrameBuffer));
  EXPECT_EQ(lib().skipframes.load(), 0);
  EXPECT_EQ(lib().islive.load(), 1);
  EXPECT_EQ(lib().flagquit.load(), 0);
  ExpectFrame(true, 64, 48);
}

TEST_F(DdrCooledTest, SingleStartFromStoppedStartsTheStream) {
  // A fresh camera has its stop flag clear but no stream.
  EXPECT_EQ(lib().flagquit.load(), 0);
  EXPECT_EQ(lib().BeginSingleExposure(h()), 0x2001);
  EXPECT_EQ(TakeWrites(), Join(kDdrSize, kFrameBuffer));
  EXPECT_EQ(lib().skipframes.load(), 1);
  EXPECT_EQ(lib().isexposureupdate.load(), 1);
  EXPECT_EQ(cydev[0].Live.load(), 1);
  ExpectFrame(false, 64, 48);

  // While it runs: no new stream, the frame buffer re-armed.
  const pthread_t thread = cydev[0].iothread;
  EXPECT_EQ(lib().BeginSingleExposure(h()), 0);
  EXPECT_EQ(TakeWrites(), kFrameBuffer);
  EXPECT_TRUE(pthread_equal(thread, cydev[0].iothread));
  EXPECT_EQ(Cancelled(), 0u);
  ExpectFrame(false, 64, 48);
}

TEST_F(DdrCooledTest, StopsOnlyRaiseTheFlag) {
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  TakeWrites();
  for (int which = 0; which < 2; which++) {
    lib().flagquit = 0;
    lib().lastx = lib().lastxsize = 5;
    EXPECT_EQ(which == 0 ? lib().StopLiveExposure(h()) : lib().CancelExposing(h()), 0);
    EXPECT_EQ(lib().flagquit.load(), 1);
    EXPECT_EQ(lib().lastx, 0u);
    EXPECT_EQ(lib().lastxsize, 0u);
    EXPECT_EQ(lib().islive.load(), 1);
    EXPECT_EQ(cydev[0].Live.load(), 1);
  }
  EXPECT_TRUE(TakeWrites().empty());
  EXPECT_EQ(Cancelled(), 0u);
}

// Stops, starts and single/live switches, with a window change between: the
// stream a stop left running is reused while its geometry stands and
// restarted when it changes, every start re-arms the frame buffer, and the
// stops that end the stream leave no transfer behind.
TEST_F(DdrCooledTest, SwitchesLeaveNothingPending) {
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  ExpectFrame(true, 64, 48);
  ASSERT_EQ(lib().StopLiveExposure(h()), 0);
  const pthread_t thread = cydev[0].iothread;
  TakeWrites();

  // Stopped by the flag only: the single start reuses the running stream.
  EXPECT_EQ(lib().BeginSingleExposure(h()), 0x2001);
  EXPECT_EQ(TakeWrites(), Join(kDdrSize, kFrameBuffer));
  EXPECT_TRUE(pthread_equal(thread, cydev[0].iothread));
  EXPECT_EQ(Cancelled(), 0u);
  ExpectFrame(false, 64, 48);

  EXPECT_EQ(lib().BeginLiveExposure(h()), 0);
  EXPECT_EQ(TakeWrites(), Join(kDdrSize, kFrameBuffer));
  EXPECT_EQ(Cancelled(), 0u);
  ExpectFrame(true, 64, 48);

  // A new window: the stream restarts with frames of the new size.
  ASSERT_EQ(lib().StopLiveExposure(h()), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 32, 24), 0);
  model().SetGeometry({32, 24, 16});
  EXPECT_EQ(lib().BeginSingleExposure(h()), 0x2001);
  EXPECT_EQ(cydev[0].frameLen, 32u * 24 * 2);
  ExpectFrame(false, 32, 24);
  EXPECT_LE(cydev[0].evtnumflag.load(), static_cast<int32_t>(OVERLAPS.load()));

  EXPECT_EQ(lib().CancelExposingAndReadout(h()), 0);
  EXPECT_EQ(lib().flagquit.load(), 1);
  ExpectNothingPending();

  TakeWrites();
  EXPECT_EQ(lib().BeginSingleExposure(h()), 0x2001);
  EXPECT_EQ(TakeWrites(), Join(kDdrSize, kFrameBuffer));
  ExpectFrame(false, 32, 24);
  EXPECT_EQ(lib().BeginLiveExposure(h()), 0);
  ExpectFrame(true, 32, 24);

  EXPECT_EQ(lib().DisConnectCamera(h()), 0);
  Closed();
  EXPECT_EQ(lib().flagquit.load(), 1);
  ExpectNothingPending();
}

TEST_F(DdrCooledTest, ConstructionDefaults) {
  DdrCooled c;
  EXPECT_EQ(c.epbulkin, 0x81);
  EXPECT_EQ(c.intreadlen, 64u);
  EXPECT_EQ(c.flagquit.load(), 0);
  EXPECT_EQ(c.skipframes.load(), 1);
  EXPECT_EQ(c.patchvposition, 8000u);
  EXPECT_EQ(c.hmax, 0u);
  EXPECT_EQ(c.vmax, 0u);
  EXPECT_EQ(c.lastPWM, 0.0);
}

}  // namespace
