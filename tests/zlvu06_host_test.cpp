// The cooled 1280 x 960 cameras through the C interface against a simulated
// cooled camera of the USB2 line (product id 0x0931, the model chosen by the
// identity block): the cooler targets the camera regulates towards and the
// manual power, the packets each sends and the reports; the filter wheel;
// the control tables of each model; the set-ups (none of the sensor's for
// the mono models, the sensor's own for the colour one, with its start gain
// by the stream mode); frames pixel by pixel while status reads run beside
// them; and an unplug during a status read.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVU01BASE.h"
#include "ZLVU07.h"
#include "ZLVU08.h"
#include "host/camera_host.h"
#include "host/usb2_host.h"
#include "models/usb2_model.h"
#include "watchdog.h"

namespace {

using usb2sim::Usb2Camera;
using S = ZLVU01BASE::Shadow;
using usb2sim::RegWrite;
using usb2sim::SensorWrites;

// The sensor's documented set-up sequence, generated beside the 1280 x 960
// tests.
const std::vector<RegWrite> kSetUp = {
#include "golden/sensor1280x960_setup.inc"
};

struct Model {
  const char* prefix;
  uint8_t subtype, colour;
};
constexpr Model kMono7{"ZLVU07-M-", 6, 0}, kColour7{"ZLVU07-C-", 6, 1}, kMono8{"ZLVU08-M-", 7, 0};

// The interrupt packets of one kind the camera received.
std::vector<sim::Bytes> Packets(const Usb2Camera& m, uint8_t code) {
  std::vector<sim::Bytes> v;
  for (const cmdsim::InterruptCommand& c : m.Commands())
    if (!c.raw.empty() && c.raw[0] == code) v.push_back(c.raw);
  return v;
}

class Zlvu06Host : public host::CameraHostTest<Usb2Camera> {
 protected:
  Usb2Camera& PlugCamera(const Model& m, bool run = true, uint8_t address = 7) {
    sim::SetTestTimeLimit(std::chrono::seconds(240));
    model_ = std::make_shared<Usb2Camera>(Usb2Camera::Cooled1280x960(m.subtype, m.colour));
    device_ = bus->Add(usb2sim::Usb2Spec(0x0931, address, model_));
    model_->SetFps(30);
    if (run) model_->Run();
    return *model_;
  }
  void* Open(const Model& m, const std::function<void(void*)>& beforeInit = nullptr) {
    PlugCamera(m);
    return OpenTheCamera(m.prefix, beforeInit);
  }
  // Single frames widened from 8-bit transfers are checked as such.
  std::vector<uint8_t> ExpectedFrame(uint64_t n, const usb3sim::Geometry& g, const usb3sim::Delivery& d) override {
    std::vector<uint8_t> v = usb3sim::Expected(n, g, d);
    if (!widened_) return v;
    std::vector<uint8_t> w;
    for (uint8_t b : v) {
      w.push_back(0);
      w.push_back(b);
    }
    return w;
  }
  bool widened_ = false;
};

// Targets below and above 25 C go as signed thermistor values, low byte
// first, and the camera regulates to them; the same target again sends
// nothing, until a manual power came between; the getter answers the target
// and the power report follows the camera's drive.
TEST_F(Zlvu06Host, CoolerTargetsAreRegulatedByTheCamera) {
  void* handle = Open(kMono7);
  ASSERT_NE(handle, nullptr);
  cmdsim::ThermalModel warm;
  warm.ambient = warm.temperature = 40;  // warm enough to cool to 30 C
  model().SetThermal(warm);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_TARGETTEMP), -100.0) << "no target yet";
  for (double t : {-10.0, 0.0, 30.0}) {
    SCOPED_TRACE(t);
    const size_t sent = model().Targets().size();
    ASSERT_EQ(SetZELVICParam(handle, CONTROL_TARGETTEMP, t), 0);
    ASSERT_EQ(model().Targets().size(), sent + 1);
    EXPECT_NEAR(model().Targets().back(), cmdsim::ThermalModel::Reading(t), 1.0);
    EXPECT_EQ(GetZELVICParam(handle, CONTROL_TARGETTEMP), t);
    double temp = 100;
    for (int i = 0; i < 400 && std::fabs(temp - t) > 0.3; i++) temp = GetZELVICParam(handle, CONTROL_COOLTEMP);
    EXPECT_NEAR(temp, t, 0.3) << "the camera regulated to the target";
    for (int i = 0; i < 50; i++) GetZELVICParam(handle, CONTROL_COOLTEMP);
    const coolsim::Cooler c = model().CoolerState();
    EXPECT_TRUE(c.regulating);
    EXPECT_NEAR(c.thermal.temperature, t, 0.3);
    EXPECT_NEAR(GetZELVICParam(handle, CONTROL_COOLPWM), c.drive, 1.0) << "the drive reported while regulating";
  }

  // One packet for a repeated target; a manual power between makes it go
  // again, and a manual power ends the target.
  const size_t before = Packets(model(), 0x02).size();
  ASSERT_EQ(ControlZELVICTemp(handle, -10), 0);
  ASSERT_EQ(ControlZELVICTemp(handle, -10), 0);
  EXPECT_EQ(Packets(model(), 0x02).size(), before + 1);
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_MANUALPWM, 60), 0);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_TARGETTEMP), -100.0);
  EXPECT_FALSE(model().CoolerState().regulating);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_COOLPWM), 60.0);
  ASSERT_EQ(ControlZELVICTemp(handle, -10), 0);
  EXPECT_EQ(Packets(model(), 0x02).size(), before + 2);
  const sim::Bytes minus10 = Packets(model(), 0x02).back();
  const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(minus10[2] << 8 | minus10[1]));
  EXPECT_LT(v, 0) << "below 25 C the value is negative";
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Manual power is limited to 0..255; a fresh camera sends its first power,
// 0 included, so that the camera's regulator stops; a repeated one sends
// nothing, one after a target goes again, and so does one (or a target)
// whose packet failed.
TEST_F(Zlvu06Host, ManualPowerIsLimitedAndSentOnChange) {
  void* handle = Open(kMono8);
  ASSERT_NE(handle, nullptr);
  auto cooler = [&] { return Packets(model(), 0x01); };
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_MANUALPWM, -5), 0);
  ASSERT_EQ(cooler().size(), 1u) << "the first power, 0, is sent";
  EXPECT_EQ(cooler().back(), (sim::Bytes{0x01, 0, 0x01}));
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_MANUALPWM, 0), 0);
  EXPECT_EQ(cooler().size(), 1u) << "0 again";
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_MANUALPWM, 300), 0);
  ASSERT_EQ(cooler().size(), 2u);
  EXPECT_EQ(cooler().back(), (sim::Bytes{0x01, 255, 0x81}));
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_COOLPWM), 255.0);
  EXPECT_EQ(model().Pwm(), 255);
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_MANUALPWM, 255), 0);
  EXPECT_EQ(cooler().size(), 2u);
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_TARGETTEMP, 5), 0);
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_MANUALPWM, 255), 0);
  EXPECT_EQ(cooler().size(), 3u) << "after a target the power goes again";

  // A power or target the camera did not take is sent again when asked again.
  model().FailNext(sim::Match::Endpoint(0x01), sim::Fault::Stall());
  EXPECT_NE(SetZELVICParam(handle, CONTROL_MANUALPWM, 100), 0);
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_MANUALPWM, 100), 0);
  EXPECT_EQ(cooler().back(), (sim::Bytes{0x01, 100, 0x81}));
  const size_t targets = model().Targets().size();
  model().FailNext(sim::Match::Endpoint(0x01), sim::Fault::Stall());
  EXPECT_NE(SetZELVICParam(handle, CONTROL_TARGETTEMP, -20), 0);
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_TARGETTEMP, -20), 0);
  ASSERT_EQ(model().Targets().size(), targets + 1);
  EXPECT_NEAR(model().Targets().back(), cmdsim::ThermalModel::Reading(-20), 1.0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// The wheel: an order '0'..'8' goes as request 0xD0 with its character, any
// other is refused; the position comes from status byte 9; a failed read
// answers the order before the last one and the error.
TEST_F(Zlvu06Host, FilterWheelOrdersAndStatus) {
  void* handle = Open(kMono8);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_CFWSLOTSNUM), 9.0);
  EXPECT_EQ(IsZELVICCFWPlugged(handle), 0);
  char order[2] = {'3', '5'};
  ASSERT_EQ(SendOrder2ZELVICCFW(handle, order, 1), 0);
  ASSERT_EQ(model().Writes(0xD0).size(), 1u);
  EXPECT_EQ(model().Writes(0xD0)[0].data, sim::Bytes{'3'});
  EXPECT_EQ(model().WheelState().position, '3');
  char status = 0;
  ASSERT_EQ(GetZELVICCFWStatus(handle, &status), 0);
  EXPECT_EQ(status, '3') << "byte 9 = 4";
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_CFWORDER), static_cast<double>('3'));

  for (char bad : {'9', '/', 'A'}) {
    char o = bad;
    EXPECT_EQ(SendOrder2ZELVICCFW(handle, &o, 1), -1) << bad;
  }
  EXPECT_EQ(SendOrder2ZELVICCFW(handle, order, 2), -1) << "two characters";
  EXPECT_EQ(model().Writes(0xD0).size(), 1u) << "nothing refused was sent";

  ASSERT_EQ(SendOrder2ZELVICCFW(handle, order + 1, 1), 0);
  ASSERT_EQ(SendOrder2ZELVICCFW(handle, order, 1), 0);  // '5' then '3' again
  model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::Stall());
  status = 0;
  EXPECT_NE(GetZELVICCFWStatus(handle, &status), 0);
  EXPECT_EQ(status, '5') << "the order before the last one";

  // A request the camera refuses fails the order; the wheel stays.
  char six = '6';
  model().FailNext(sim::Match::ControlOut(0xD0), sim::Fault::Stall());
  EXPECT_NE(SendOrder2ZELVICCFW(handle, &six, 1), 0);
  ASSERT_EQ(GetZELVICCFWStatus(handle, &status), 0);
  EXPECT_EQ(status, '3');
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Which controls each model has and their ranges.
TEST_F(Zlvu06Host, ControlTablesPerModel) {
  struct Availability {
    CONTROL_ID id;
    int32_t m7, c7, m8;
  };
  const Availability available[] = {
      {CONTROL_GAIN, 0, 0, 0},         {CONTROL_COOLTEMP, 0, 0, 0},     {CONTROL_TARGETTEMP, 0, 0, 0},
      {CONTROL_MANUALPWM, 0, 0, 0},    {CONTROL_COOLPWM, 0, 0, 0},      {CONTROL_ID31, 0, 0, 0},
      {CAM_OUTPUT16BIT, 0, 0, 0},      {CAM_LIVEMODE, 0, 0, 0},         {CONTROL_BITSMODE, 0, 0, 0},
      {CONTROL_WBRED, -1, 0, -1},      {CONTROL_WBGREEN, -1, 0, -1},    {CAM_ISCOLOR, -1, 0, -1},
      {CAM_BAYERPATTERN, -1, 2, -1},   {CONTROL_OFFSET, -1, -1, 0},     {CONTROL_CFWORDER, -1, -1, 0},
      {CONTROL_CFWSLOTSNUM, -1, -1, 0}, {CONTROL_GUIDEPORT, 0, 0, -1},  {CONTROL_GUIDEMODE, 0, 0, -1},
      {CONTROL_BRIGHTNESS, -1, -1, -1}, {CAM_CHIPTEMPSENSOR, -1, -1, -1}, {CONTROL_DEROWNOISE, -1, -1, -1},
  };
  struct Range {
    CONTROL_ID id;
    int32_t result;
    double min = 0, max = 0, step = 0;
  };
  struct ModelRanges {
    Model model;
    std::vector<Range> ranges;
  };
  const ModelRanges models[] = {
      {kMono7, {{CONTROL_GAIN, 0, 1, 100, 1}, {CONTROL_OFFSET, -1}, {CONTROL_WBRED, -1}}},
      {kColour7,
       {{CONTROL_GAIN, 0, 1, 100, 1}, {CONTROL_OFFSET, -1}, {CONTROL_WBRED, 0, 50, 200, 1},
        {CONTROL_WBBLUE, 0, 50, 200, 1}, {CONTROL_WBGREEN, 0, 50, 50, 1}}},
      {kMono8, {{CONTROL_GAIN, 0, 1, 29, 1}, {CONTROL_OFFSET, 0, 1, 512, 1}, {CONTROL_WBBLUE, -1}}},
  };
  const std::vector<Range> common = {
      {CONTROL_EXPOSETIME, 0, 1, 3600000000.0, 1}, {CONTROL_SPEED, 0, 0, 2, 1},
      {CONTROL_USBTRAFFIC, 0, 0, 255, 1},          {CONTROL_COOLPWM, 0, 0, 255, 1},
      {CONTROL_MANUALPWM, 0, 0, 255, 1},           {CONTROL_COOLTEMP, 0, -50, 50, 0.5},
      {CONTROL_TARGETTEMP, 0, -50, 50, 0.5},       {CONTROL_BRIGHTNESS, -1},
      {CONTROL_GAMMA, -1},
  };
  uint8_t address = 7;
  for (const ModelRanges& m : models) {
    SCOPED_TRACE(m.model.prefix);
    PlugCamera(m.model, false, address++);
    void* handle = OpenTheCamera(m.model.prefix);
    ASSERT_NE(handle, nullptr);
    for (const Availability& a : available) {
      SCOPED_TRACE(static_cast<int>(a.id));
      const int32_t want = &m == &models[0] ? a.m7 : &m == &models[1] ? a.c7 : a.m8;
      EXPECT_EQ(IsZELVICControlAvailable(handle, a.id), want);
    }
    std::vector<Range> ranges = m.ranges;
    ranges.insert(ranges.end(), common.begin(), common.end());
    for (const Range& r : ranges) {
      SCOPED_TRACE(static_cast<int>(r.id));
      double lo = -7, hi = -7, st = -7;
      ASSERT_EQ(GetZELVICParamMinMaxStep(handle, r.id, &lo, &hi, &st), r.result);
      if (r.result != 0) continue;
      EXPECT_EQ(lo, r.min);
      EXPECT_EQ(hi, r.max);
      EXPECT_EQ(st, r.step);
    }
    // The bits mode answers without a range of its own.
    double lo = -7, hi = -7, st = -7;
    EXPECT_EQ(GetZELVICParamMinMaxStep(handle, CONTROL_BITSMODE, &lo, &hi, &st), 0);
    EXPECT_EQ(CloseZELVIC(handle), 0);
    standin::EndLibrary();
    model_->StopStreams();
    bus->Unplug(device_);
    model_.reset();
  }
}

// The mono models' set-up writes none of the sensor's registers and reads
// the temperature once; the first update, live before any exposure, runs the
// sensor set-up. The colour model's set-up runs it itself, with its start
// gain by the stream mode.
TEST_F(Zlvu06Host, SetUpsAndStartGains) {
  struct Case {
    Model model;
    uint8_t stream;
    double gain;
    std::vector<RegWrite> setUp;
  };
  const Case cases[] = {
      {kMono7, 1, 1, {}},
      {kMono8, 0, 1, {}},
      {kColour7, 1, 30, kSetUp},
      {kColour7, 0, 1, kSetUp},
  };
  uint8_t address = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model.prefix << " stream " << int{c.stream});
    PlugCamera(c.model, true, address++);
    const size_t reads = model().StatusReads();
    void* handle = OpenTheCamera(c.model.prefix, [&](void* h) { SetZELVICStreamMode(h, c.stream); });
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(SensorWrites(model().Writes()), c.setUp);
    EXPECT_TRUE(model().Writes(0xC1).empty()) << "no long-exposure reset";
    EXPECT_EQ(model().StatusReads(), reads + 1) << "the temperature once";
    EXPECT_EQ(GetZELVICParam(handle, CONTROL_GAIN), c.gain);
    if (c.stream == 1) {
      // Live: the first update runs the sensor set-up (the long exposure
      // last written is set) before the register set.
      model().ClearWrites();
      ASSERT_EQ(BeginZELVICLive(handle), 0);
      const auto writes = model().Writes();
      ASSERT_FALSE(writes.empty());
      const auto resets = model().Writes(0xC1);
      ASSERT_EQ(resets.size(), 2u);
      EXPECT_EQ(resets[0].data, (sim::Bytes{0, 0, 0, 0}));
      const auto sensor = SensorWrites(writes);
      ASSERT_GE(sensor.size(), kSetUp.size());
      EXPECT_TRUE(std::equal(kSetUp.begin(), kSetUp.end(), sensor.begin())) << "the sensor set-up first";
      if (c.model.colour == 1) {
        // Gain 30: the analog step 5 with digital gain 81 on the greens;
        // red and blue at white balance 0 get half of it.
        ExpectLiveFrames(handle, {0, 0, 12}, {0, 0, 1280, 960, 16}, {1280, 960, 16, 1}, 1);
        const auto regs = model().I2CTwo();
        EXPECT_EQ(regs.at(0x3EE4), 0xD308);
        EXPECT_EQ(regs.at(0x30B0) & 0x30, 0x20);
        EXPECT_EQ(regs.at(0x3056), 81);
        EXPECT_EQ(regs.at(0x305C), 81);
        EXPECT_EQ(regs.at(0x3058), 40);
        EXPECT_EQ(regs.at(0x305A), 40);
      }
      EXPECT_EQ(StopZELVICLive(handle), 0);
    }
    EXPECT_EQ(CloseZELVIC(handle), 0);
    standin::EndLibrary();
    model_->StopStreams();
    bus->Unplug(device_);
    model_.reset();
  }
}

// Frames of each model pixel by pixel while a second thread reads the
// cooler and wheel status beside the stream: the mono models' single frames
// (12-bit transfers without the guide port, 8-bit ones widened with it) and
// the colour model's live frames, debayered at 16 and 8 bits.
TEST_F(Zlvu06Host, FramesWhileTheStatusIsRead) {
  uint8_t address = 7;
  for (const Model& m : {kMono8, kMono7, kColour7}) {
    SCOPED_TRACE(m.prefix);
    PlugCamera(m, true, address++);
    const bool colour = m.colour == 1;
    void* handle = OpenTheCamera(m.prefix, [&](void* h) { SetZELVICStreamMode(h, colour ? 1 : 0); });
    ASSERT_NE(handle, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread status([&] {
      while (!stop) {
        char c = 0;
        GetZELVICParam(handle, CONTROL_COOLTEMP);
        if (GetZELVICCFWStatus(handle, &c) == 0 && c == '0') reads++;
      }
    });
    if (!colour) {
      std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
      ASSERT_EQ(SetZELVICResolution(handle, 100, 50, 320, 240), 0);
      for (int i = 0; i < 2; i++) {
        ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 16, 1}));
        if (m.subtype == 7) {
          EXPECT_EQ(model().Depth(), uint8_t{1}) << "12-bit transfers";
          ExpectFrame(buf, {0, 0, 12}, {100, 50, 320, 240, 16});
        } else {
          EXPECT_EQ(model().Depth(), uint8_t{0}) << "8-bit transfers, widened";
          widened_ = true;
          ExpectFrame(buf, {0, 0, 8}, {100, 50, 320, 240, 8});
          widened_ = false;
        }
      }
    } else {
      ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
      ASSERT_EQ(SetZELVICResolution(handle, 100, 60, 160, 120), 0);
      ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
      ASSERT_EQ(BeginZELVICLive(handle), 0);
      ExpectLiveFrames(handle, {0, 0, 12}, {100, 60, 160, 120, 16, 1, 1, 2}, {160, 120, 16, 3}, 3);
      ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
      ExpectLiveFrames(handle, {0, 0, 8}, {100, 60, 160, 120, 8, 1, 1, 2}, {160, 120, 8, 3}, 3);
      EXPECT_EQ(StopZELVICLive(handle), 0);
    }
    stop = true;
    status.join();
    EXPECT_GT(reads.load(), 0) << "status reads ran beside the frames";
    EXPECT_EQ(CloseZELVIC(handle), 0);
    standin::EndLibrary();
    model_->StopStreams();
    bus->Unplug(device_);
    model_.reset();
  }
}

// An unplug while a status read waits (the camera never answers it) ends
// the read as a failure: the wheel getter answers the error and the order
// before the last, the temperature getter the last temperature read.
TEST_F(Zlvu06Host, UnplugDuringAStatusReadFailsIt) {
  enum class Read { Wheel, Temperature };
  uint8_t address = 7;
  for (Read what : {Read::Wheel, Read::Temperature}) {
    SCOPED_TRACE(static_cast<int>(what));
    PlugCamera(kMono8, false, address++);
    void* handle = OpenTheCamera(kMono8.prefix);
    ASSERT_NE(handle, nullptr);
    const double last = GetZELVICParam(handle, CONTROL_COOLTEMP);
    const size_t seen = model().Count(sim::Match::Endpoint(0x81));
    model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::Timeout());
    std::atomic<int32_t> rc{1};
    std::atomic<double> temp{0};
    char status = 0;
    std::thread reader([&] {
      if (what == Read::Wheel)
        rc = GetZELVICCFWStatus(handle, &status);
      else
        temp = GetZELVICParam(handle, CONTROL_COOLTEMP);
    });
    ASSERT_TRUE(host::WaitFor([&] { return model().Count(sim::Match::Endpoint(0x81)) > seen; }));
    bus->Unplug(device_);
    reader.join();
    if (what == Read::Wheel) {
      EXPECT_NE(rc.load(), 0);
      EXPECT_EQ(status, '0') << "the order before the last";
    } else {
      EXPECT_EQ(temp.load(), last);
    }
    standin::EndLibrary();
    model_->StopStreams();
    model_.reset();
  }
}

}  // namespace
