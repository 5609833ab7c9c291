// The 5544 x 3684 cooled camera: which register groups its shadow copies
// send and in what order, its timing and window maths, control ranges and
// capabilities; over the real libusb against the simulated USB3 camera. And
// both models end to end through the C interface: single frames from the
// frame memory and live frames, pixel by pixel, a single frame after a live
// session, a cancel under a running stream, the wait that drops the colour
// camera's first frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVBASE.h"
#include "ZLVK07.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/ddr_window.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/ddr_model.h"
#include "models/usb3_model.h"

namespace {

using regcase::Fpga;
using regcase::Sensor;
using regcase::W;

class Zlvt07Test : public coolsim::LineCameraTest<ZLVK07C, usb3sim::Usb3Camera> {
 protected:
  std::vector<W> Writes() { return regcase::Ws(model().Writes()); }
  // The writes of `call` only.
  std::vector<W> WritesOf(const std::function<void()>& call) {
    model().ClearWrites();
    call();
    return Writes();
  }
  uint8_t SensorReg(uint16_t reg) { return model().Sensor().at(reg).at(0); }
};

// ---------------------------------------------------------------------------
// Shadow registers

// After the start values every group but the zero `svr` is sent once, in its
// fixed order; a second update sends only what single-frame mode always
// rewrites (the output depth and the window it re-applies).
TEST_F(Zlvt07Test, FirstUpdateSendsEveryGroupInOrder) {
  ZLVK07C& c = lib();
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 5544, 3684), 0);  // single-frame window, timing
  const uint32_t vmax = c.vmax, hmax = c.hmax;
  EXPECT_EQ(vmax, 3960u);
  EXPECT_EQ(hmax, 922u);
  const std::vector<W> first = WritesOf([&] { c.UpdateParameters(h()); });
  // The DDR switch, pixel clock, frame lock, VMAX, HMAX, buffer size come
  // first, then the gain 30 (code 1992 = 0x7C8) and the shutter.
  ASSERT_GE(first.size(), 8u);
  EXPECT_EQ(first[0], Fpga(30, 1));
  EXPECT_EQ(first[1], Fpga(11, 1));
  EXPECT_EQ(first[2], Fpga(37, 0));
  EXPECT_EQ(first[3], Fpga(38, 4)) << "patch position 8000 is not inside 3960 lines";
  EXPECT_EQ(first[4], Fpga(36, 0));
  EXPECT_EQ(first[5], Fpga(40, 2));
  const uint32_t size = 5544u * 3684 / 512;
  const std::vector<W> expect_tail = {
      Fpga(31, (size >> 16) & 0xFF), Fpga(32, (size >> 8) & 0xFF), Fpga(33, size & 0xFF)};
  auto find = [&](const W& w) {
    for (size_t i = 0; i < first.size(); i++)
      if (first[i] == w) return static_cast<int>(i);
    return -1;
  };
  int at = find(expect_tail[0]);
  ASSERT_GE(at, 0);
  EXPECT_EQ(first[at + 1], expect_tail[1]);
  EXPECT_EQ(first[at + 2], expect_tail[2]);
  const int gain = find(Sensor(9, 0xC8));
  ASSERT_GT(gain, at);
  EXPECT_EQ(first[gain + 1], Sensor(10, 0x07));
  EXPECT_EQ(first[gain + 2], Sensor(17, 0));
  EXPECT_EQ(first[gain + 3], Sensor(0x45, 0)) << "offset";
  const uint32_t shr = static_cast<uint32_t>(c.shr);
  EXPECT_EQ(first[gain + 4], Sensor(11, shr & 0xFF));
  EXPECT_EQ(first[gain + 5], Sensor(12, shr >> 8));
  EXPECT_EQ(first[gain + 6], Sensor(15, 0)) << "svr's copy already holds 0";
  EXPECT_EQ(first[gain + 7], Sensor(16, 0));
  EXPECT_EQ(first[gain + 8], Fpga(2, 0)) << "8-bit output";
  EXPECT_EQ(first[gain + 9], Sensor(4, 0));
  EXPECT_EQ(first[gain + 10], Sensor(5, 1));
  EXPECT_EQ(first[gain + 11], Sensor(6, 0x20));
  EXPECT_EQ(first[gain + 12], Sensor(7, 0x50));
  EXPECT_EQ(find(Sensor(13, 0)), -1) << "svr is not sent";
  // The window position and cut (copies start at 0xFFFF) come before the gain.
  const int window = find(Sensor(0x6F, 0));
  ASSERT_GT(window, at);
  EXPECT_LT(window, gain);
  EXPECT_EQ(first[window + 1], Sensor(0x70, 0));
  EXPECT_EQ(first[window + 2], Fpga(36, 0));
  EXPECT_EQ(first[window + 3], Sensor(0x71, 0));
  EXPECT_EQ(first[window + 4], Sensor(0x72, 0));
  EXPECT_EQ(first[window + 5], Fpga(36, 0));
  EXPECT_EQ(window + 6, gain);


  const std::vector<W> second = WritesOf([&] { c.UpdateParameters(h()); });
  EXPECT_EQ(second, (std::vector<W>{Fpga(2, 0), Sensor(4, 0), Sensor(5, 1), Sensor(6, 0x20), Sensor(7, 0x50)}));
}

TEST_F(Zlvt07Test, SettersSendOnlyTheirGroup) {
  ZLVK07C& c = lib();
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 5544, 3684), 0);
  c.UpdateParameters(h());
  c.UpdateParameters(h());  // the copies now hold the timing the window set
  const std::vector<W> depth = {Fpga(2, 0), Sensor(4, 0), Sensor(5, 1), Sensor(6, 0x20), Sensor(7, 0x50)};
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<W> writes;  // before the depth registers single-frame mode always sends
  };
  const Case cases[] = {
      {"gain 0 -> code 1", [&] { c.SetChipGain(h(), 0); }, {Sensor(9, 1), Sensor(10, 0), Sensor(17, 0)}},
      {"gain 54 -> code 2044", [&] { c.SetChipGain(h(), 54); }, {Sensor(9, 0xFC), Sensor(10, 7), Sensor(17, 0)}},
      {"gain 300 takes the last code", [&] { c.SetChipGain(h(), 300); },
       {Sensor(9, 0xFC), Sensor(10, 7), Sensor(17, 0)}},
      {"offset 300 is stored as 255", [&] { c.SetChipOffset(h(), 300); }, {Sensor(0x45, 0xFF)}},
      {"the same gain again sends nothing", [&] { c.SetChipGain(h(), 300); }, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<W> expect = k.writes;
    expect.insert(expect.end(), depth.begin(), depth.end());
    EXPECT_EQ(WritesOf(k.call), expect);
  }
  EXPECT_EQ(c.camoffset, 255.0);
}

// SetDDR writes at once without touching the copy, so the next update
// sends the same value once more.
TEST_F(Zlvt07Test, SetDDRWritesAtOnceAndAgainOnUpdate) {
  ZLVK07C& c = lib();
  c.UpdateParameters(h());
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(c.SetDDR(h(), 0), 0); }), (std::vector<W>{Fpga(30, 0)}));
  const std::vector<W> next = WritesOf([&] { c.UpdateParameters(h()); });
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0], Fpga(30, 0));
}

TEST_F(Zlvt07Test, BitsModes) {
  struct Case {
    uint32_t bits, cambits, outbits;
    double period;
  };
  const Case cases[] = {{16, 16, 12, 0.04}, {8, 8, 8, 0.02}, {12, 8, 8, 0.02}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bits);
    ASSERT_EQ(lib().SetChipBitsMode(h(), k.bits), 0);
    EXPECT_EQ(lib().cambits, k.cambits);
    EXPECT_EQ(lib().chipoutputbits, k.outbits);
    EXPECT_EQ(lib().pixelPeriod, k.period);
    EXPECT_EQ(model().Fpga().at(11), k.period == 0.02 ? 1 : 2);
    EXPECT_EQ(model().Fpga().at(2), k.outbits == 8 ? 0 : 1);
    EXPECT_EQ(SensorReg(5), k.outbits == 8 ? 1 : 3);
  }
}

// Exposures beyond 3 s put the sensor into its low-power mode and back; up
// to 3 s the thread writes nothing. Only one thread runs at a time.
TEST_F(Zlvt07Test, LongExposureSensorMode) {
  struct Case {
    double us;
    std::vector<W> writes;
  };
  const Case cases[] = {{5000000.0, {Sensor(0, 0x10), Sensor(0, 0)}}, {3000000.0, {}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.us);
    lib().camtime = k.us;
    lib().flagquit = 0;
    model().ClearWrites();
    ASSERT_EQ(lib().ThreadCountExposureTimeStart(h()), 0);
    // The wait is scaled down by the fixture; the loop only bounds a hang.
    for (int i = 0; i < 20000 && cydev[0].camthreadalive.load() != 0; i++) zlvtime::SleepUs(1000);
    ASSERT_EQ(cydev[0].camthreadalive.load(), 0);
    EXPECT_EQ(Writes(), k.writes);
  }
  cydev[0].camthreadalive = 1;
  EXPECT_EQ(lib().ThreadCountExposureTimeStart(h()), -1) << "a second thread is refused";
  cydev[0].camthreadalive = 0;
}

// ---------------------------------------------------------------------------
// Timing and window

TEST_F(Zlvt07Test, ExposureTiming) {
  ZLVK07C& c = lib();
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 5544, 3684), 0);
  // Single frame: 922 clocks of 0.02 us, a frame of 3955 lines.
  struct Case {
    double us;
    uint32_t vmax;
    int32_t shr;
    uint8_t ampv;
  };
  const double line = 922 * 0.02;
  const Case cases[] = {
      {1000.0, 3960, static_cast<int32_t>(3960 - static_cast<uint32_t>(1000.0 / line)), 0},
      {1.0, 3960, 3960, 0},
      {72900.0, 3960, 3960 - static_cast<int32_t>(72900.0 / line), 0},  // just inside one frame
      {72940.0, static_cast<uint32_t>(72940.0 / line + 5), 5, 0},      // just beyond it
      {5000000.0, static_cast<uint32_t>(5000000.0 / line + 5), 5, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.us);
    ASSERT_EQ(c.SetChipExposeTime(h(), k.us), 0);
    EXPECT_EQ(c.vmax, k.vmax);
    EXPECT_EQ(c.shr, k.shr);
    EXPECT_EQ(c.ampvflag, k.ampv);
  }
  EXPECT_EQ(c.ampvend, c.vmax - 200);
  EXPECT_NEAR(c.ActualExposure, (c.vmax - 5) * line, 1e-6);
}

TEST_F(Zlvt07Test, LiveLineLength) {
  ZLVK07C& c = lib();
  c.SetStreamMode(h(), 1);
  struct Case {
    uint8_t superspeed;
    uint32_t bits;
    uint16_t ddr;
    uint32_t hmax;
  };
  const double w = (5640 + 96) / 7.8;
  const Case cases[] = {
      {1, 8, 1, static_cast<uint32_t>(w + 2400 + 240)}, {1, 8, 0, static_cast<uint32_t>(w + 2400)},
      {1, 16, 1, 2400 + 922},                           {0, 8, 1, static_cast<uint32_t>(w + 2400 + 6682)},
      {0, 16, 1, static_cast<uint32_t>(w + 2400 + 8583)}, {0, 16, 0, static_cast<uint32_t>(w + 2400 + 23848)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.superspeed) << " " << k.bits << " " << k.ddr);
    c.is_superspeed = k.superspeed;
    c.cambits = k.bits;
    c.ddrvalue = k.ddr;
    c.chipoutputsizex = 5640;
    c.usbtraffic = 30;
    ASSERT_EQ(c.SetChipExposeTime(h(), 1000), 0);
    EXPECT_EQ(c.hmax, k.hmax);
  }
}

TEST_F(Zlvt07Test, Windows) {
  ZLVK07C& c = lib();
  // Live, full height.
  c.SetStreamMode(h(), 1);
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 5544, 3684), 0);
  EXPECT_EQ(c.vwindowcut, 4);
  EXPECT_EQ(c.vwindowpos, 0);
  EXPECT_EQ(c.chipoutputsizex, 5640u);
  EXPECT_EQ(c.chipoutputsizey, 3702u);
  EXPECT_EQ(c.vmax_ref, 3720u);
  EXPECT_EQ(c.roixstart, 96u);
  EXPECT_EQ(c.roiystart, 18u);
  // Live, a strip: only its rows are read.
  ASSERT_EQ(c.SetChipResolution(h(), 10, 100, 640, 480), 0);
  EXPECT_EQ(c.vwindowpos, 100);
  EXPECT_EQ(c.vwindowcut, (3692 - 480) / 2);
  EXPECT_EQ(c.chipoutputsizey, 498u);
  EXPECT_EQ(c.roixstart, 106u);
  // Single frame: the whole sensor.
  c.SetStreamMode(h(), 0);
  ASSERT_EQ(c.SetChipResolution(h(), 10, 100, 640, 480), 0);
  EXPECT_EQ(c.chipoutputsizey, 3710u);
  EXPECT_EQ(c.roiystart, 118u);
  EXPECT_EQ(c.vmax_ref, 3960u);
  // Out of the sensor, also through the bin factor or a wrapping sum.
  EXPECT_EQ(c.SetChipResolution(h(), 1, 0, 5544, 3684), -1);
  EXPECT_EQ(c.SetChipResolution(h(), 0xFFFFFFFF, 0, 2, 10), -1);
  c.camxbin = c.camybin = 2;
  EXPECT_EQ(c.SetChipResolution(h(), 0, 0, 3000, 100), -1);
  EXPECT_EQ(c.SetChipResolution(h(), 0, 0, 2772, 1842), 0);
  EXPECT_EQ(c.roixsize, 5544u);
}

// ---------------------------------------------------------------------------
// Ranges and capabilities

TEST_F(Zlvt07Test, Ranges) {
  struct Case {
    CONTROL_ID id;
    double min, max, step;
  };
  const Case cases[] = {{CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_WBRED, 1, 255, 1},   {CONTROL_GAMMA, 0, 2, 0.1},
                        {CONTROL_GAIN, 0, 54, 1},         {CONTROL_OFFSET, 0, 255, 1},  {CONTROL_EXPOSETIME, 1, 3600000000.0, 1},
                        {CONTROL_BITSMODE, 8, 16, 8},     {CONTROL_USBTRAFFIC, 0, 60, 1}, {CONTROL_TARGETTEMP, -50, 50, 0.5},
                        {CONTROL_AMPV, 0, 2, 1},          {CONTROL_CFWSLOTSNUM, 0, 9, 1}, {CONTROL_DDR, 0, 1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    double mn = 0, mx = 0, st = 0;
    ASSERT_EQ(lib().GetControlMinMaxStepValue(k.id, &mn, &mx, &st), 0);
    EXPECT_EQ(mn, k.min);
    EXPECT_EQ(mx, k.max);
    EXPECT_EQ(st, k.step);
  }
  double v = 0;
  for (CONTROL_ID id : {CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_SPEED})
    EXPECT_EQ(lib().GetControlMinMaxStepValue(id, &v, &v, &v), -1) << id;
}

TEST(Zlvt07Models, Capabilities) {
  ZLVK07C colour;
  ZLVK07 mono;
  const int has[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 15, 16, 17, 18, 19, 21, 22, 34, 35, 41, 42, 44, 48, 57, 58};
  for (int id : has) {
    EXPECT_EQ(colour.IsChipHasFunction(static_cast<CONTROL_ID>(id)), 0) << id;
    EXPECT_EQ(mono.IsChipHasFunction(static_cast<CONTROL_ID>(id)), 0) << id;
  }
  EXPECT_EQ(colour.IsChipHasFunction(CAM_ISCOLOR), 0);
  EXPECT_EQ(mono.IsChipHasFunction(CAM_ISCOLOR), -1);
  EXPECT_EQ(colour.IsChipHasFunction(CAM_BAYERPATTERN), 4);
  EXPECT_EQ(mono.IsChipHasFunction(CAM_BAYERPATTERN), -1);
  for (int id : {9, 11, 13, 23, 60}) {
    EXPECT_EQ(colour.IsChipHasFunction(static_cast<CONTROL_ID>(id)), -1) << id;
    EXPECT_EQ(mono.IsChipHasFunction(static_cast<CONTROL_ID>(id)), -1) << id;
  }
}

// ---------------------------------------------------------------------------
// Through the C interface

// The whole sensor's output frame, which single frames come from, and the
// margins of the window in it.
constexpr uint32_t kOutW = 5640, kOutH = 3710, kLeft = 96, kTop = 18;

class Zlvk07Host : public host::CameraHostTest<ddrsim::DdrCamera> {
 protected:
  // The camera on the bus, its frame memory sharing the stream's endpoint,
  // found as the mono (ZLVK07M) or, by its model block, the colour model
  // (ZLVK07C), opened and initialised.
  // The library's waits run in real time: a stop of the stream waits for its
  // transfers to end on the library's clock.
  void* Open(bool colour) {
    colour_ = colour;
    Plug(0xC184, std::make_shared<ddrsim::DdrCamera>(ddrsim::StreamingCamera(colour)));
    model().SetLayout(Live());
    model().Run();
    return OpenTheCamera(colour ? "ZLVK07C-" : "ZLVK07M-");
  }
  static ddrsim::Layout Live() {
    ddrsim::Layout l;
    l.shared = true;
    return l;
  }
  // What a single exposure puts in the memory: the two frames of `rows` rows
  // at `bits` the camera locks, each behind a head block ending a 16 KiB
  // read, counted in the units the model's reader takes (2048 bytes for the
  // mono camera, 1024 for the colour one).
  ddrsim::Layout Memory(uint32_t rows, uint32_t bits) const {
    ddrsim::Layout l = Live();
    l.unit = colour_ ? 1024 : 2048;
    l.frames = 2;
    l.align = 16384;
    l.frameBytes = static_cast<uint64_t>(kOutW) * rows * (bits / 8);
    return l;
  }
  // A single frame of the window (x, y, w, h) at `bits` from an output frame
  // of `rows` rows whose window starts at row `top`: exposed, read, and every
  // byte the camera's own from the second frame of its memory.
  void ExpectSingleFrame(void* handle, uint32_t x, uint32_t top, uint32_t w, uint32_t h, uint32_t rows,
                         uint32_t bits) {
    const ddrsim::Layout memory = Memory(rows, bits);
    model().SetLayout(memory);
    ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
    std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xAB);
    ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {w, h, bits, 1}));
    host::ExpectWindowOf(buf, ddrsim::FrameBytes(1, memory.frameBytes), kOutW, x + kLeft, top, w, h, bits, 1, bits / 8);
    EXPECT_EQ(buf[static_cast<size_t>(w) * h * (bits / 8)], 0xAB) << "nothing beyond the frame";
    model().SetLayout(Live());
  }
  // The output of a live window of `h` rows at `bits`.
  static usb3sim::Geometry LiveOutput(uint32_t h, uint32_t bits) { return {kOutW, h + kTop, bits == 16 ? 12u : 8u}; }
  // The live window (40, 30) of 64 x 32 at `bits` as it lies in that output.
  static usb3sim::Delivery LiveWindow(uint32_t bits) { return {40 + kLeft, kTop, 64, 32, bits}; }
  // The camera opened, in live mode with that window at `bits`.
  void* OpenLive(bool colour, uint32_t bits) {
    void* handle = nullptr;
    [&] {
      handle = Open(colour);
      ASSERT_NE(handle, nullptr);
      ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
      ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
      model().SetGeometry(LiveOutput(32, bits));
      ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
    }();
    return ::testing::Test::HasFatalFailure() ? nullptr : handle;
  }

  bool colour_ = false;
};

class Zlvk07Models : public Zlvk07Host, public ::testing::WithParamInterface<bool> {};

// Single frames of a window at 16 and 8 bits, cut out of the whole sensor's
// frame in the memory; then live frames of the same window, which the sensor
// reads alone, at both depths.
TEST_P(Zlvk07Models, SingleAndLiveFramesPixelByPixel) {
  void* handle = Open(GetParam());
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
  for (const uint32_t bits : {16u, 8u}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectSingleFrame(handle, 40, 30 + kTop, 64, 32, kOutH, bits));
  }
  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  for (const uint32_t bits : {16u, 8u}) {
    SCOPED_TRACE(bits);
    model().SetGeometry(LiveOutput(32, bits));
    ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(handle, LiveOutput(32, bits), LiveWindow(bits), {64, 32, bits, 1}));
  }
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// A live session, then a single frame from the frame memory, which shares
// the stream's endpoint: the stream stops first, so every byte of the frame
// is the camera's; then live again. The host asks for the single frame after
// choosing single frames (the whole sensor's frame), or straight from live
// mode (the window's rows; the colour camera's wait for more than a frame in
// the memory would last its whole limit there, so only the mono one).
TEST_P(Zlvk07Models, LiveThenASingleFrameFromTheFrameMemory) {
  void* handle = OpenLive(GetParam(), 16);
  ASSERT_NE(handle, nullptr);
  const usb3sim::Geometry output = LiveOutput(32, 16);
  const usb3sim::Delivery window = LiveWindow(16);
  for (const bool choose : {true, false}) {
    if (!choose && colour_) break;
    SCOPED_TRACE(choose ? "single frames chosen" : "from live mode");
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(handle, output, window, {64, 32, 16, 1}));
    if (choose) {
      ASSERT_EQ(SetZELVICStreamMode(handle, 0), 0);
      // The single-frame window and an update: the stream stops, it is not
      // merely forgotten.
      ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
      ASSERT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 10), 0);
      EXPECT_FALSE(ZlvStreamLive(handle)) << "a single-frame update stops the stream";
      ASSERT_NO_FATAL_FAILURE(ExpectSingleFrame(handle, 40, 30 + kTop, 64, 32, kOutH, 16));
      ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
    } else {
      ASSERT_NO_FATAL_FAILURE(ExpectSingleFrame(handle, 40, kTop, 64, 32, 32 + kTop, 16));
    }
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(handle, output, window, {64, 32, 16, 1}));
  }
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// A cancel with read-out while the stream runs leaves the stream's assembly
// to its event thread (under ThreadSanitizer no write of the host races with
// it): live frames go on whole after each new start.
TEST_P(Zlvk07Models, CancelUnderARunningStream) {
  void* handle = OpenLive(GetParam(), 8);
  ASSERT_NE(handle, nullptr);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(handle, LiveOutput(32, 8), LiveWindow(8), {64, 32, 8, 1}, 1));
    EXPECT_EQ(CancelZELVICExposingAndReadout(handle), 0);
  }
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, Zlvk07Models, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Colour" : "Mono"; });

// The colour camera drops the partial first frame by waiting for the memory
// to hold more than a frame; with a memory that never does, the wait ends at
// the frame limit, and as soon as the camera's record is marked removed.
TEST_F(Zlvk07Host, FirstFrameDropEndsAtTheLimitAndOnRemoval) {
  void* handle = Open(true);
  ASSERT_NE(handle, nullptr);
  // No stream runs: the waits may pass fast.
  zlvtime::SetScale(1000);
  const int index = zelvic_handle2index(handle);
  ASSERT_GE(index, 0);
  DeviceRecord& record = cydev[index];
  const uint8_t status = record.status.load();
  struct Case {
    const char* name;
    std::function<void()> third;  // at the wait's third count read
  };
  const Case cases[] = {
      {"the frame limit passes", [] { zlvtime::SleepMs(kZlvFrameLimitMs); }},
      {"the record is marked removed", [&] { record.status = ZELVIC_CAMERA_REMOVED; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A memory of one small frame, never emptied by the clear that follows.
    ddrsim::Layout small;
    small.unit = 1024;
    small.frameBytes = 1 << 20;
    small.fillReads = 0;
    model().SetLayout(small);
    model().SetHook([&](const ddrsim::Event& e) {
      if (e.kind != ddrsim::Event::Kind::Count) return;
      if (e.index == 3) k.third();
      // Ends a wait that did not end by itself.
      if (e.index == 1000) record.camera->flagquit = 1;
    });
    EXPECT_EQ(ExpZELVICSingleFrame(handle), 0);
    model().SetHook(nullptr);
    record.status = status;
    EXPECT_EQ(model().CountReads(), 3u) << "the wait ends right after its third count";
  }
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

}  // namespace
