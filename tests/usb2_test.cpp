// The USB2 CMOS line base and its 1280 x 1024 mono camera, driven as the SDK
// drives them, over the real libusb against a simulated camera of the line:
// the set-up order decoded from what the camera received, the control tables
// of every camera type, binning, the focus strip, the guide port, exposure
// starts, and the camera's exposure, gain, window and depth registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CMOSDLL.h"
#include "ZLVTIME.h"
#include "ZLVU.h"
#include "host/line_fixture.h"
#include "host/poll.h"
#include "host/usb2_sensor.h"
#include "models/usb2_model.h"

namespace {

using usb2sim::TestSensorCamera;
using usb2sim::TestUsb2Sensor;
using usb2sim::Usb2Camera;
namespace reg = usb2sim::testreg;

// The vendor OUT requests the camera received (failed ones too), in order.
std::vector<sim::Request> VendorWrites(const sim::CameraModel& m) {
  return m.Log(sim::Match::If([](const sim::Request& r) {
    return r.kind == sim::Kind::Control && !r.in && !r.setup.standard();
  }));
}

// The set-up steps as the test sensor's registers tell them, repeats of one
// step (a window of four registers) counted once.
std::vector<std::string> Steps(const std::vector<sim::Request>& writes) {
  static const std::map<uint16_t, std::string> kByRegister = {
      {reg::kRow, "window"},   {reg::kColumn, "window"}, {reg::kHeight, "window"}, {reg::kWidth, "window"},
      {reg::kSpeed, "speed"},  {reg::kTraffic, "traffic"}, {reg::kExposure, "exposure"}, {reg::kOffset, "offset"},
      {reg::kRed, "red"},      {reg::kGreen, "green"},   {reg::kBlue, "blue"},     {reg::kGain, "gain"}};
  std::vector<std::string> steps;
  for (const sim::Request& r : writes) {
    std::string s = "?";
    if (r.setup.bRequest == 0xC1) s = "no remainder";
    if (r.setup.bRequest == 0xCD) s = "depth";
    if (r.setup.bRequest == 0xBB && kByRegister.count(r.setup.wIndex)) s = kByRegister.at(r.setup.wIndex);
    if (steps.empty() || steps.back() != s) steps.push_back(s);
  }
  return steps;
}

// The line's waits at their real length: a stream stop waits for its event
// thread on the library's clock.
template <class Lib, class Model, uint32_t CamType>
class Usb2LineTest : public coolsim::LineCameraTest<Lib, Model, 0x0921, CamType> {
 protected:
  void SetUp() override {
    coolsim::LineCameraTest<Lib, Model, 0x0921, CamType>::SetUp();
    zlvtime::SetScale(1);
  }
};

class SensorLine : public Usb2LineTest<TestUsb2Sensor, TestSensorCamera, 3003> {};

TEST_F(SensorLine, SetUpOrderAndAFailingStepEndsIt) {
  const std::vector<std::string> all = {"no remainder", "speed",  "window", "traffic", "exposure", "offset",
                                        "depth",        "window", "red",    "green",   "blue",     "gain"};
  {
    SCOPED_TRACE("every step");
    EXPECT_EQ(lib().InitChipRegs(h()), 0);
    EXPECT_EQ(Steps(VendorWrites(model())), all);
  }
  // A step whose write fails is the last one sent.
  struct Case {
    const char* step;
    sim::Match match;
  };
  auto bb = [](uint16_t r) {
    return sim::Match::ControlOut(0xBB) && sim::Match::If([r](const sim::Request& q) { return q.setup.wIndex == r; });
  };
  const Case cases[] = {{"speed", bb(reg::kSpeed)},       {"window", bb(reg::kWidth)},
                        {"traffic", bb(reg::kTraffic)},   {"exposure", bb(reg::kExposure)},
                        {"offset", bb(reg::kOffset)},     {"depth", sim::Match::ControlOut(0xCD)},
                        {"red", bb(reg::kRed)},           {"green", bb(reg::kGreen)},
                        {"blue", bb(reg::kBlue)},         {"gain", bb(reg::kGain)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    model().ClearLog();
    model().FailNext(c.match, sim::Fault::Stall());
    EXPECT_NE(lib().InitChipRegs(h()), 0);
    std::vector<std::string> want;
    for (const std::string& s : all) {
      want.push_back(s);
      if (s == c.step) break;
    }
    EXPECT_EQ(Steps(VendorWrites(model())), want);
  }
}

TEST_F(SensorLine, ReSendOrderAndTheFirstFailureReturned) {
  lib().streammode = 1;
  EXPECT_EQ(lib().ReSetParams2cam(h()), 0);
  EXPECT_EQ(Steps(VendorWrites(model())),
            (std::vector<std::string>{"traffic", "speed", "exposure", "red", "green", "blue", "gain"}));
  model().ClearLog();
  model().FailNext(sim::Match::ControlOut(0xBB) &&
                       sim::Match::If([](const sim::Request& q) { return q.setup.wIndex == reg::kExposure; }),
                   sim::Fault::Stall());
  EXPECT_NE(lib().ReSetParams2cam(h()), 0);
  EXPECT_EQ(Steps(VendorWrites(model())), (std::vector<std::string>{"traffic", "speed", "exposure"}));
}

// Every camera type of the shared tables: the controls it has, and the
// ranges it answers (the BITSMODE row of some types answers 0 and writes
// nothing).
TEST_F(SensorLine, ControlTablesOneCasePerType) {
  struct R {
    double min, max, step;
  };
  struct Case {
    uint32_t type;
    bool colour;
    std::set<int> extra;  // controls beyond the ones every type has
    R gain;
    bool hasGain;
    std::map<int, R> ranges;  // beyond exposure, speed and traffic
    R traffic;
    bool bitsAnswersZero;
  };
  const std::set<int> everyType = {CONTROL_GAIN,      CONTROL_EXPOSETIME, CONTROL_SPEED,  CONTROL_USBTRAFFIC,
                                   CONTROL_GUIDEPORT, CAM_BIN1X1MODE,     CAM_BIN2X2MODE, CAM_OUTPUT8BIT,
                                   CONTROL_VCAMONOFF, CAM_SINGLEMODE,     CAM_LIVEMODE};
  const std::set<int> adjust = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA};
  const std::set<int> colour = {CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_ISCOLOR};
  const std::set<int> bits16 = {CONTROL_BITSMODE, CAM_OUTPUT16BIT, CONTROL_GUIDEMODE};
  const R adj{-1, 1, 0.1}, gam{0, 2, 0.1}, t255{0, 255, 1}, t60{0, 60, 1};
  auto with = [](std::initializer_list<std::set<int>> parts) {
    std::set<int> s;
    for (const auto& p : parts) s.insert(p.begin(), p.end());
    return s;
  };
  auto adjusted = [&](std::map<int, R> m) {
    m[CONTROL_BRIGHTNESS] = adj;
    m[CONTROL_CONTRAST] = adj;
    m[CONTROL_GAMMA] = gam;
    return m;
  };
  auto wb = [](std::map<int, R> m, R r) {
    m[CONTROL_WBRED] = m[CONTROL_WBBLUE] = m[CONTROL_WBGREEN] = r;
    return m;
  };
  const Case cases[] = {
      {3001, false, with({adjust, {CONTROL_DEROWNOISE}}), {0, 100, 1}, true, adjusted({}), t255, false},
      {3002, false, with({adjust, bits16, {CONTROL_OFFSET, CAM_CHIPTEMPSENSOR, CONTROL_ID31}}), {1, 29, 1}, true,
       adjusted({{CONTROL_OFFSET, {1, 512, 1}}}), t255, true},
      {3003, true, with({adjust, colour, bits16, {CONTROL_OFFSET, CAM_CHIPTEMPSENSOR}}), {1, 22, 1}, true,
       wb(adjusted({{CONTROL_OFFSET, {1, 512, 1}}}), {0, 127, 1}), t255, true},
      {3008, true, with({adjust, colour, bits16}), {1, 100, 1}, true, wb(adjusted({}), {0, 150, 1}), t255, true},
      {3011, true, with({adjust, colour, bits16}), {0, 100, 1}, true, wb(adjusted({}), {0, 150, 1}), t60, false},
      {3014, false, with({adjust, bits16}), {0, 66, 1}, true, adjusted({}), t255, false},
      {3015, true, with({adjust, colour}), {0, 100, 1}, true, wb(adjusted({}), {50, 200, 1}), t60, false},
      {3016, false, {}, {1, 100, 1}, true, {{CONTROL_OFFSET, {1, 512, 1}}}, t255, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    lib().camtype = c.type;
    lib().bayerpattern = 3;
    std::set<int> want = with({everyType, c.extra});
    for (int id = 0; id <= 60; id++) {
      SCOPED_TRACE(id);
      const int32_t a = lib().IsChipHasFunction(static_cast<CONTROL_ID>(id));
      if (id == CAM_BAYERPATTERN)
        EXPECT_EQ(a, c.colour ? 3 : -1) << "the pattern code on colour types";
      else
        EXPECT_EQ(a, want.count(id) ? 0 : -1);
    }
    std::map<int, R> ranges = c.ranges;
    ranges[CONTROL_GAIN] = c.gain;
    ranges[CONTROL_EXPOSETIME] = {1, 3600000000.0, 1};
    ranges[CONTROL_SPEED] = {0, 2, 1};
    ranges[CONTROL_USBTRAFFIC] = c.traffic;
    for (int id = 0; id <= 60; id++) {
      SCOPED_TRACE(id);
      double mn = -7, mx = -7, st = -7;
      const int32_t r = lib().GetControlMinMaxStepValue(static_cast<CONTROL_ID>(id), &mn, &mx, &st);
      if (id == CONTROL_BITSMODE && c.bitsAnswersZero) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(mn, -7);
        EXPECT_EQ(mx, -7);
        EXPECT_EQ(st, -7);
        continue;
      }
      auto it = ranges.find(id);
      if (it == ranges.end()) {
        EXPECT_EQ(r, -1);
        continue;
      }
      EXPECT_EQ(r, 0);
      EXPECT_DOUBLE_EQ(mn, it->second.min);
      EXPECT_DOUBLE_EQ(mx, it->second.max);
      EXPECT_DOUBLE_EQ(st, it->second.step);
    }
  }
  // A type outside the tables has nothing.
  lib().camtype = 3009;
  EXPECT_EQ(lib().IsChipHasFunction(CONTROL_GAIN), -1);
  double mn, mx, st;
  EXPECT_EQ(lib().GetControlMinMaxStepValue(CONTROL_GAIN, &mn, &mx, &st), -1);
}

TEST_F(SensorLine, BinModesFocusStripAndModeSwitches) {
  struct Bin {
    uint32_t w, h;
    int32_t result;
    uint32_t bin;
  };
  for (const Bin& b : {Bin{2, 2, 0, 2}, Bin{1, 1, 0, 1}, Bin{3, 3, 0, 1}, Bin{2, 1, 0, 1}, Bin{0xFFFFFFFF, 9, 0, 1}}) {
    SCOPED_TRACE(b.w * 10 + b.h);
    lib().camxbin = lib().camybin = 7;
    EXPECT_EQ(lib().SetChipBinMode(h(), b.w, b.h), b.result);
    EXPECT_EQ(lib().camxbin, b.bin);
    EXPECT_EQ(lib().camybin, b.bin);
  }
  EXPECT_TRUE(VendorWrites(model()).empty()) << "binning is done in software";

  for (uint8_t mode : {1, 0, 2}) {
    EXPECT_EQ(lib().SetStreamMode(h(), mode), 0);
    EXPECT_EQ(lib().streammode, mode == 1 ? 1 : 0);
  }
  // Guide mode: only in single-frame mode; it applies the bits again.
  lib().widenSingle = true;
  lib().streammode = 0;
  ASSERT_EQ(lib().SetChipBitsMode(h(), 16), 0);
  ASSERT_EQ(lib().cambits, 8u) << "16 bits asked for: 8-bit transfers widened";
  model().ClearLog();
  EXPECT_EQ(lib().SetGuideModeOnOff(h(), 0.0), 0);
  EXPECT_EQ(lib().guideportonoff, 0);
  EXPECT_EQ(model().Log(sim::Match::ControlOut(0xCD)).size(), 1u) << "the bits applied again";
  EXPECT_EQ(lib().expand8to16, 1) << "the 16 bits asked for, not the 8 stored";
  EXPECT_EQ(lib().cambits, 8u);
  EXPECT_EQ(lib().SetGuideModeOnOff(h(), 1.0), 0);
  EXPECT_EQ(lib().guideportonoff, 1);
  lib().streammode = 1;
  model().ClearLog();
  EXPECT_EQ(lib().SetGuideModeOnOff(h(), 0.0), 0);
  EXPECT_EQ(lib().guideportonoff, 1) << "live mode leaves it";
  EXPECT_TRUE(VendorWrites(model()).empty());

  struct Focus {
    uint32_t centre, start;
  };
  for (const Focus& f : {Focus{500, 312}, Focus{100, 0}, Focus{300, 200}, Focus{412, 312}, Focus{413, 312},
                         Focus{40, 0}, Focus{0, 0}, Focus{0xFFFFFFF0u, 312}}) {
    SCOPED_TRACE(f.centre);
    EXPECT_EQ(lib().ZLVUBASE::SetFocusSetting(h(), 5, f.centre), 0);
    EXPECT_EQ(lib().roiystart, f.start) << "the strip stays inside the frame";
    EXPECT_EQ(lib().roiysize, 200u);
    EXPECT_EQ(lib().roixsize, 728u);
    EXPECT_EQ(lib().camx, 728u);
    EXPECT_EQ(lib().camy, 512u);
  }
}

TEST_F(SensorLine, GuidePortDirectionsAndPulse) {
  struct Case {
    uint32_t direction;
    uint16_t value, index;
  };
  for (const Case& c : {Case{0, 1, 0x80}, Case{1, 2, 0x40}, Case{2, 2, 0x20}, Case{3, 1, 0x10}, Case{4, 0, 0},
                        Case{1000, 0, 0}}) {
    SCOPED_TRACE(c.direction);
    model().ClearWrites();
    EXPECT_EQ(lib().Send2GuiderPort(h(), c.direction, 3), 0);
    const auto w = model().Writes(0xC0);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].value, c.value);
    EXPECT_EQ(w[0].index, c.index);
    EXPECT_EQ(w[1].value, c.value);
    EXPECT_EQ(w[1].index, 0) << "the pulse end";
    EXPECT_EQ(w[0].data, (sim::Bytes{0, 0}));
    EXPECT_EQ(w[1].data, (sim::Bytes{0, 0}));
  }
  // A 400 ms pulse holds the caller and the line for the whole duration of
  // the library's clock (run 20 times faster here).
  zlvtime::SetScale(20);
  model().ClearWrites();
  const double before = zlvtime::NowMs();
  EXPECT_EQ(lib().Send2GuiderPort(h(), 2, 400), 0);
  EXPECT_GE(zlvtime::NowMs() - before, 400.0);
  const auto w = model().Writes(0xC0);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_GE(w[1].time - w[0].time, std::chrono::milliseconds(400 / 20));
  // Both halves are sent when the first fails, and the failure is reported.
  model().ClearLog();
  model().FailNext(sim::Match::ControlOut(0xC0), sim::Fault::Stall());
  EXPECT_NE(lib().Send2GuiderPort(h(), 0, 1), 0);
  EXPECT_EQ(model().Log(sim::Match::ControlOut(0xC0)).size(), 2u);
}

TEST_F(SensorLine, ExposureStartsTakeFramesFromOneStream) {
  model().Run();
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 8, 4, 40, 30), 0);
  model().ClearLog();
  EXPECT_EQ(lib().BeginSingleExposure(h()), ZELVIC_READ_DIRECTLY);
  EXPECT_EQ(lib().flagquit, 0);
  EXPECT_EQ(lib().islive, 1);
  ASSERT_EQ(model().Log(sim::Match::ControlOut(0xB3)).size(), 1u) << "the video start";
  EXPECT_EQ(model().Log(sim::Match::ControlOut(0xB3))[0].data, sim::Bytes{100});
  // A second start while the stream runs sends nothing.
  model().ClearLog();
  EXPECT_EQ(lib().BeginSingleExposure(h()), ZELVIC_READ_DIRECTLY);
  EXPECT_TRUE(VendorWrites(model()).empty());

  // A window outside the transferred frame: refused before any read; the
  // frames stay queued.
  std::vector<uint8_t> buf(lib().GetHostFrameLength(), 0xEE);
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  ASSERT_TRUE(host::WaitFor([&] { return model().FramesSent() > 3; }));
  lib().roixstart = 20;
  lib().roiystart = 0xFFFFFFF0u;  // would wrap a 32-bit sum
  EXPECT_EQ(lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(lib().GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(w, 0u) << "nothing reported";
  EXPECT_EQ(buf[0], 0xEE) << "nothing written";
  lib().roixstart = lib().roiystart = 0;
  EXPECT_EQ(host::UntilFrame([&] { return lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }), 0);
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(hh, 30u);

  // The stop ends the stream and leaves nothing pending at the camera.
  EXPECT_EQ(lib().CancelExposing(h()), 0);
  EXPECT_EQ(lib().flagquit, 1);
  EXPECT_EQ(lib().islive, 0);
  EXPECT_FALSE(ZlvStreamLive(h()));
  EXPECT_EQ(model().PendingCount(0x82), 0u);
  EXPECT_EQ(lib().lastxsize, 0u) << "the next window is applied in full";
  // The live start writes the gain set, once before the settings are sent
  // again, and never a step above it.
  lib().camgain = 40;
  model().ClearLog();
  EXPECT_EQ(lib().BeginLiveExposure(h()), 0);
  EXPECT_EQ(lib().camgain, 40);
  for (const sim::Request& r : model().Log(sim::Match::ControlOut(0xBB)))
    if (r.setup.wIndex == reg::kGain) {
      EXPECT_EQ(r.data, (sim::Bytes{0, 40}));
    }
  EXPECT_EQ(lib().BeginLiveExposure(h()), 0);
  EXPECT_EQ(lib().camgain, 40) << "repeated starts do not raise it";
  EXPECT_EQ(lib().StopLiveExposure(h()), 0);
  EXPECT_EQ(model().PendingCount(0x82), 0u);
  EXPECT_EQ(lib().flagquit, 1);
}

// A start whose stream cannot run (a frame beyond the frame buffers) is
// refused, not answered as an exposure whose frame never comes.
TEST_F(SensorLine, AStartWithoutAStreamIsRefused) {
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  lib().chipoutputsizex = lib().chipoutputsizey = 5000;
  EXPECT_EQ(lib().BeginSingleExposure(h()), -1);
  EXPECT_EQ(lib().flagquit, 1);
  EXPECT_EQ(lib().islive, 0);
  EXPECT_EQ(lib().BeginLiveExposure(h()), -1);
  EXPECT_EQ(lib().flagquit, 1);
  EXPECT_FALSE(ZlvStreamLive(h()));
}

// A disconnect while the stream runs stops it first: nothing is left
// pending at the camera, and the next window is applied in full.
TEST_F(SensorLine, DisconnectStopsARunningStream) {
  model().Run();
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  ASSERT_TRUE(ZlvStreamLive(h()));
  ASSERT_TRUE(host::WaitFor([&] { return model().PendingCount(Usb2Camera::kStreamEp) > 0; }));
  EXPECT_EQ(lib().DisConnectCamera(h()), 0);
  Closed();
  EXPECT_FALSE(ZlvStreamLive(h()));
  EXPECT_EQ(model().PendingCount(Usb2Camera::kStreamEp), 0u);
  EXPECT_EQ(lib().lastxsize, 0u);
}

// With time stamps on, a live frame starts with the header rows as the
// camera sent them, as far as the frame written reaches: a binned frame is
// smaller than 11 transferred rows.
TEST_F(SensorLine, HeaderRowsStayInsideTheFrameWritten) {
  model().Run();
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  lib().streammode = 1;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  ASSERT_EQ(lib().SetChipBinMode(h(), 2, 2), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 32, 6), 0);  // 64 x 12 transferred, 32 x 6 written
  lib().gpsonoff = 1;
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  std::vector<uint8_t> buf(lib().GetHostFrameLength(), 0xEE);
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  ASSERT_EQ(host::UntilFrame([&] { return lib().GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }), 0);
  EXPECT_EQ(w * hh, 192u);
  EXPECT_EQ(buf[192], 0xEE) << "nothing written past the frame";
  bool found = false;
  std::vector<uint8_t> wire(64 * 12);
  for (uint64_t n = model().FramesSent() + 2; n-- > 0 && !found;) {
    Usb2Camera::WireImage(n, {0, 0, 64, 12, 8}, wire.data());
    found = std::equal(wire.begin(), wire.begin() + 192, buf.begin());
  }
  EXPECT_TRUE(found) << "the header bytes of a frame the camera sent";
  EXPECT_EQ(lib().StopLiveExposure(h()), 0);
}

class ZlvuLine : public Usb2LineTest<ZLVU, Usb2Camera, 3001> {
 protected:
  uint16_t Reg(uint16_t r) { return model().I2CTwo().at(r); }
};

TEST_F(ZlvuLine, ExposureRowsAndTheRemainderInMilliseconds) {
  // W = 1279, HB = 9 (traffic 0), SD = 0 at speed 0: a row takes 1514 / 12 us.
  model().SetI2CTwo(0x04, 1279);
  model().SetI2CTwo(0x05, 9);
  model().SetI2CTwo(0x0C, 0);
  struct Case {
    uint32_t speed;
    double us;
    uint16_t rows;
    uint32_t remainder;  // whole milliseconds after 15000 rows
  };
  const double row0 = 1514.0 / 12;
  const Case cases[] = {
      {0, 20000, 158, 0},
      {0, 1, 1, 0},
      {1, 20000, 317, 0},  // (7.5 + 20000) / (1514 / 24)
      {2, 20000, 634, 0},
      {0, 1892400, 14999, 0},
      {0, 15000 * row0 - 15 + 2500.9, 15000, 2},
      {0, 3600000000.0, 15000, static_cast<uint32_t>((3600000000.0 - (15000 * row0 - 15))) / 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.us);
    lib().zelvicspeed = c.speed;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipExposeTime(h(), c.us), 0);
    EXPECT_EQ(lib().camtime, c.us);
    EXPECT_EQ(Reg(0x09), c.rows);
    const auto rest = model().Writes(0xC1);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(usb2sim::RemainderOf(rest[0].data), c.remainder);
    EXPECT_EQ(rest[0].data[0], 0);
  }
  // The row time follows the sensor's registers as read back.
  model().SetI2CTwo(0x04, 639);
  lib().zelvicspeed = 0;
  EXPECT_EQ(lib().SetChipExposeTime(h(), 20000), 0);
  EXPECT_EQ(Reg(0x09), static_cast<uint16_t>((15 + 20000) / ((639 + 1 + 9 - 17 + 242) / 12.0)));
}

TEST_F(ZlvuLine, GainTableEntries) {
  struct Case {
    double gain;
    uint16_t value;
  };
  for (const Case& c : {Case{0, 4}, Case{1.4, 5}, Case{38.8, 31}, Case{38.9, 81}, Case{58.4, 95}, Case{59.8, 1742},
                        Case{95.7, 1767}, Case{95.9, 1788}, Case{100, 1791}, Case{101.4, 1791}, Case{1e9, 1791},
                        Case{-5, 4}}) {
    SCOPED_TRACE(c.gain);
    EXPECT_EQ(lib().SetChipGain(h(), c.gain), 0);
    EXPECT_EQ(Reg(0x35), c.value);
    EXPECT_EQ(lib().camgain, c.gain);
    EXPECT_EQ(lib().isgainupdate, 1);
  }
}

TEST_F(ZlvuLine, WindowsRowNoiseAndDepth) {
  struct Case {
    const char* name;
    uint32_t bin;
    uint8_t rownoise;
    uint32_t x, y, w, h;
    std::map<uint16_t, uint16_t> regs;
    uint32_t outx, outw, outh, roix, roiw;
  };
  const Case cases[] = {
      {"whole frame", 1, 0, 0, 0, 1280, 1024, {{1, 8}, {2, 16}, {3, 1023}, {4, 1279}}, 0, 1280, 1024, 0, 1280},
      {"window", 1, 0, 100, 50, 320, 240, {{1, 58}, {2, 116}, {3, 239}, {4, 319}}, 100, 320, 240, 0, 320},
      {"binned 2x2", 2, 0, 10, 20, 300, 200, {{1, 48}, {2, 36}, {3, 399}, {4, 599}}, 20, 600, 400, 0, 600},
      {"row noise", 1, 1, 0, 0, 1280, 1024, {{1, 8}, {2, 0}, {3, 1023}, {4, 1311}, {9, 200}}, 0, 1312, 1024, 15, 1280},
      {"row noise window", 1, 1, 200, 10, 64, 32, {{1, 18}, {2, 0}, {3, 31}, {4, 1311}, {9, 200}}, 0, 1312, 32, 215,
       64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().camxbin = lib().camybin = c.bin;
    EXPECT_EQ(lib().DeChipRowNoise(h(), c.rownoise), 0);
    model().ClearWrites();
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.w, c.h), 0);
    for (const auto& r : c.regs) EXPECT_EQ(Reg(r.first), r.second) << "register " << r.first;
    EXPECT_EQ(Reg(0x22), 0);
    EXPECT_EQ(Reg(0x23), 0);
    EXPECT_EQ(lib().chipoutputx, c.outx);
    EXPECT_EQ(lib().chipoutputsizex, c.outw);
    EXPECT_EQ(lib().chipoutputsizey, c.outh);
    EXPECT_EQ(lib().roixstart, c.roix);
    EXPECT_EQ(lib().roixsize, c.roiw);
    EXPECT_EQ(lib().roiysize, c.outh);
    EXPECT_EQ(lib().islive, 1) << "every applied window starts the stream";
    EXPECT_EQ(model().Writes(0xB3).size(), 1u);
    // The same window again writes nothing.
    model().ClearWrites();
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.w, c.h), 0);
    EXPECT_TRUE(model().Writes().empty());
  }
  // Refused, with nothing written: beyond the sensor after binning, empty,
  // or wrapping 32 bits.
  lib().camxbin = lib().camybin = 2;
  lib().DeChipRowNoise(h(), 0);
  model().ClearWrites();
  for (const auto& w : {std::vector<uint32_t>{0, 0, 641, 100}, {0, 0, 100, 513}, {0, 0, 0, 10}, {0, 0, 10, 0},
                        {0xFFFFFFF0u, 0, 32, 10}, {0, 0x80000000u, 10, 0x80000000u}}) {
    EXPECT_EQ(lib().SetChipResolution(h(), w[0], w[1], w[2], w[3]), -1);
  }
  EXPECT_TRUE(model().Writes().empty());
  EXPECT_EQ(lib().chipoutputsizex, 1312u) << "the window in effect stays";

  // Any depth is an 8-bit transfer; after a stop, which forgets the cache,
  // the depth re-applies the window the host set, not an empty one.
  lib().camxbin = lib().camybin = 1;
  ASSERT_EQ(lib().SetChipResolution(h(), 4, 2, 128, 64), 0);
  ASSERT_EQ(lib().StopLiveExposure(h()), 0);
  model().ClearWrites();
  EXPECT_EQ(lib().SetChipBitsMode(h(), 16), 0);
  EXPECT_EQ(lib().cambits, 8u);
  const auto depth = model().Writes(0xCD);
  ASSERT_EQ(depth.size(), 1u);
  EXPECT_EQ(depth[0].data, sim::Bytes{0});
  EXPECT_EQ(Reg(3), 63);
  EXPECT_EQ(Reg(4), 127);
  EXPECT_EQ(Reg(2), 20);
  EXPECT_EQ(lib().chipoutputsizex, 128u);
}

TEST_F(ZlvuLine, TrafficAndSpeed) {
  model().SetI2CTwo(0x04, 1279);
  lib().camtime = 20000;
  model().ClearWrites();
  EXPECT_EQ(lib().SetChipUSBTraffic(h(), 2), 0);
  EXPECT_EQ(Reg(0x05), 109);
  EXPECT_EQ(lib().camtime, 20000) << "the exposure set is kept";
  EXPECT_EQ(Reg(0x09), static_cast<uint16_t>((15 + 20000) / ((1280 + 109 - 17 + 242) / 12.0)));
  // Single-frame mode reads at speed 0 whatever is asked.
  for (uint8_t mode : {1, 0}) {
    SCOPED_TRACE(mode);
    lib().streammode = mode;
    model().ClearWrites();
    EXPECT_EQ(lib().SetChipSpeed(h(), 2), 0);
    const auto w = model().Writes(0xC8);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].data, sim::Bytes{static_cast<uint8_t>(mode == 1 ? 2 : 0)});
    EXPECT_EQ(lib().zelvicspeed, mode == 1 ? 2u : 0u);
  }
}

}  // namespace
