// The first-generation guide camera (ZLVL01) and live camera (ZLVL16),
// through the C interface against the simulated camera: the packets and
// commands it decodes, its frames pixel by pixel, reads that lose their
// camera or are stopped while the camera is silent.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVL01.h"
#include "ZLVL16.h"
#include "ZLVRECORD.h"
#include "host/camera_host.h"
#include "host/poll.h"
#include "models/first_ccd_model.h"
#include "models/usb3_model.h"

namespace {

using firstccd::FirstCcdCamera;
using firstccd::GuidePacket;
using firstccd::Protocol;
using IK = cmdsim::InterruptCommand::Kind;

class FirstHost : public host::CameraHostTest<FirstCcdCamera> {
 protected:
  void* OpenGuide() {
    model_ = std::make_shared<FirstCcdCamera>(Protocol::Guide);
    device_ = bus->Add(firstccd::FirstCcdSpec(0x16C0, 0x296D, 7, model_));
    return OpenTheCamera("ZLVL01-M-");
  }
  void* OpenLive() {
    model_ = std::make_shared<FirstCcdCamera>(Protocol::Live);
    device_ = bus->Add(firstccd::FirstCcdSpec(0x1618, 0xA618, 7, model_));
    return OpenTheCamera("ZLVL16-M-");
  }
  // The 0x10 requests after `from` in the log: (in, wIndex, data).
  std::vector<sim::Request> GuideRequests(size_t from) {
    std::vector<sim::Request> all = model().Log(sim::Match::Control(0x10));
    return std::vector<sim::Request>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
};

struct Window {
  uint32_t x, y, w, h;
};

// --- ZLVL01 ---

struct GuideFrameCase {
  const char* label;
  Window window;      // asked for with SetZELVICResolution (w 0: a focus strip)
  uint32_t focus;     // the strip's centre row
  uint32_t camy;      // the sensor's height as the class holds it
  Window delivered;
  uint32_t sensorRows;  // rows the sensor reads (h4)
};

class GuideFrames : public FirstHost, public testing::WithParamInterface<GuideFrameCase> {};
void PrintTo(const GuideFrameCase& c, std::ostream* os) { *os << c.label; }

// The frame is cut from rows of camx + 244 bytes; rows past those the
// sensor read are the camera's padding.
TEST_P(GuideFrames, EveryPixelIsTheCamerasSample) {
  const GuideFrameCase& c = GetParam();
  void* h = OpenGuide();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 5000), 0);
  ZlvCameraAs<ZLVL01>(h)->camy = c.camy;
  if (c.window.w != 0) {
    ASSERT_EQ(SetZELVICResolution(h, c.window.x, c.window.y, c.window.w, c.window.h), 0);
  } else {
    ASSERT_EQ(SetZELVICFocusSetting(h, 0, c.focus), 0);
  }
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  const GuidePacket p = model().GuidePackets().back();
  const uint32_t framebytes = (1280 + 244) * (c.sensorRows + 26);
  EXPECT_EQ(p.framebytes, framebytes);
  EXPECT_EQ(p.lastRow, c.sensorRows - 1);
  EXPECT_EQ(p.rows, c.sensorRows + 25);
  std::vector<uint8_t> buf(GetZELVICMemLength(h), 0x77);
  ReadSingleFrame(h, buf, {c.delivered.w, c.delivered.h, 8, 1});
  const std::vector<sim::Request> expose = model().Log(sim::Match::ControlOut(0x12));
  ASSERT_FALSE(expose.empty());
  EXPECT_EQ(expose.back().setup.wValue, 5) << "the exposure in ms";
  EXPECT_EQ(expose.back().data, (sim::Bytes{0, 0}));
  EXPECT_EQ(model().FrameBytesSent(), framebytes);
  const uint64_t n = model().Exposures() - 1;
  size_t wrong = 0;
  for (uint32_t y = 0; y < c.delivered.h; y++) {
    for (uint32_t x = 0; x < c.delivered.w; x++) {
      const uint32_t row = c.delivered.y + y, column = c.delivered.x + x;
      const uint8_t want = row < c.sensorRows ? static_cast<uint8_t>(usb3sim::Raw16(n, column, row) >> 8)
                                              : FirstCcdCamera::kPadding;
      const uint8_t got = buf[static_cast<size_t>(y) * c.delivered.w + x];
      if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << int{got};
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(buf[static_cast<size_t>(c.delivered.w) * c.delivered.h], 0x77) << "written past the frame";
}

const GuideFrameCase kGuideFrames[] = {
    {"full_frame", {0, 0, 1280, 1024}, 0, 1024, {0, 0, 1280, 1024}, 1024},
    {"window", {100, 50, 300, 200}, 0, 1024, {100, 50, 300, 200}, 1024},
    {"edge_window", {1279, 1023, 1, 1}, 0, 1024, {1279, 1023, 1, 1}, 1024},
    {"focus_strip_50", {0, 0, 0, 0}, 50, 1024, {0, 0, 1280, 200}, 1024},
    {"focus_strip_500", {0, 0, 0, 0}, 500, 1024, {0, 400, 1280, 200}, 1024},
    {"focus_strip_1000", {0, 0, 0, 0}, 1000, 1024, {0, 824, 1280, 200}, 1024},
    // A height of 1023 is read as 1020 rows.
    {"height_1023", {0, 0, 1280, 1023}, 0, 1023, {0, 0, 1280, 1023}, 1020},
};
INSTANTIATE_TEST_SUITE_P(, GuideFrames, testing::ValuesIn(kGuideFrames),
                         [](const testing::TestParamInfo<GuideFrameCase>& p) { return p.param.label; });

// The sensor packet, the set-up requests after it, gain codes and exposures
// as the camera decoded them.
TEST_F(FirstHost, GuideCameraPacketsAsDecoded) {
  void* h = OpenGuide();
  ASSERT_NE(h, nullptr);
  struct GainCase {
    double gain;
    uint16_t code;
  } gains[] = {{0, 0}, {1, 4}, {50, 0x59}, {100, 0x6FF}, {10, 10}, {1e9, 0x6FF}, {-3, 0}, {std::nan(""), 0}};
  for (const GainCase& g : gains) {
    SCOPED_TRACE(g.gain);
    ASSERT_EQ(SetZELVICParam(h, CONTROL_GAIN, g.gain), 0);
    const size_t before = model().Log(sim::Match::Of(sim::Kind::Control)).size();
    ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
    const GuidePacket p = model().GuidePackets().back();
    for (uint16_t code : p.gain) EXPECT_EQ(code, g.code);
    EXPECT_EQ(p.word8, 12);
    EXPECT_EQ(p.word10, 20);
    EXPECT_EQ(p.lastRow, 1023);
    EXPECT_EQ(p.lastColumn, 1279);
    EXPECT_EQ(p.rows, 1049);
    EXPECT_EQ(p.framebytes, 1600200u);
    // Then 0x14 with 12440 and 0x16, nothing else.
    std::vector<sim::Request> sent = model().Log(sim::Match::Of(sim::Kind::Control));
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].setup.bRequest, 0x13);
    EXPECT_EQ(sent[0].setup.wValue, 1600200u & 0xFFFF);
    EXPECT_EQ(sent[0].setup.wIndex, 1600200u >> 16);
    EXPECT_EQ(sent[1].setup.bRequest, 0x14);
    EXPECT_EQ(sent[1].setup.wValue, 12440);
    EXPECT_EQ(sent[2].setup.bRequest, 0x16);
    ASSERT_EQ(CancelZELVICExposing(h), 0);
  }
  // A window keeps the sensor's full frame.
  ASSERT_EQ(SetZELVICResolution(h, 10, 10, 64, 64), 0);
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  EXPECT_EQ(model().GuidePackets().back().framebytes, 1600200u);
  EXPECT_EQ(SetZELVICResolution(h, 1, 0, 1280, 1024), -1);
  EXPECT_EQ(SetZELVICResolution(h, 0, 0xFFFFFFFFu, 10, 10), -1);

  // Exposures past the 16-bit ms field take its longest, the range's end.
  double mn = 0, mx = 0, st = 0;
  ASSERT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_EXPOSETIME, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 65535000);
  // The frame read sends the exposure; the camera keeps the frame back
  // until a cancel ends the read.
  model().HoldAt(0);
  for (const auto& e : {std::pair<double, uint16_t>{70000000, 65535}, {65535000, 65535}, {1500, 1}, {-10, 0}}) {
    model().ClearLog();
    ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, e.first), 0);
    ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
    std::thread stop([&] {
      host::WaitFor([&] { return model().Count(sim::Match::Endpoint(FirstCcdCamera::kGuideFrameEp)) > 0; });
      CancelZELVICExposingAndReadout(h);
    });
    std::vector<uint8_t> buf(GetZELVICMemLength(h));
    uint32_t w, hh, bpp, ch;
    // Past the library's countdown, which a long exposure would wait out.
    EXPECT_EQ(ZlvCameraOf(h)->GetSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
    stop.join();
    const std::vector<sim::Request> expose = model().Log(sim::Match::ControlOut(0x12));
    ASSERT_EQ(expose.size(), 1u);
    EXPECT_EQ(expose[0].setup.wValue, e.second) << e.first;
  }
}

// The guide port: the duration twice, then the pulse's length waited out.
TEST_F(FirstHost, GuidePulses) {
  void* h = OpenGuide();
  ASSERT_NE(h, nullptr);
  const double start = zlvtime::NowMs();
  ASSERT_EQ(ControlZELVICGuide(h, 2, 500), 0);
  EXPECT_GE(zlvtime::NowMs() - start, 500.0);
  std::vector<sim::Request> sent = GuideRequests(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].in);
  EXPECT_EQ(sent[0].setup.wValue, 0);
  EXPECT_EQ(sent[0].setup.wIndex, 0x40);
  EXPECT_EQ(sent[0].data, (sim::Bytes{0xF4, 0x01, 0, 0, 0xF4, 0x01, 0, 0}));
  for (const auto& d : {std::pair<uint32_t, uint16_t>{0, 0x10}, {1, 0x20}, {3, 0x80}, {4, 0}}) {
    ASSERT_EQ(ControlZELVICGuide(h, d.first, 1), 0);
    EXPECT_EQ(GuideRequests(0).back().setup.wIndex, d.second) << d.first;
  }
  // A failed request still answers 0.
  model().FailNext(sim::Match::ControlOut(0x10), sim::Fault::Stall());
  EXPECT_EQ(ControlZELVICGuide(h, 1, 1), 0);
}

// A failed sensor programming is no exposure to read; a failed exposure
// start is no frame to wait for: the read tries again, and gets the frame.
TEST_F(FirstHost, GuideCameraFailedRequestsAreNoExposure) {
  void* h = OpenGuide();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  for (uint8_t request : {0x13, 0x14}) {
    SCOPED_TRACE(int{request});
    const size_t setups = model().Count(sim::Match::ControlOut(0x14));
    const size_t applies = model().Count(sim::Match::ControlOut(0x16));
    model().FailNext(sim::Match::ControlOut(request), sim::Fault::Stall());
    EXPECT_EQ(ExpZELVICSingleFrame(h), -1);
    // The programming stops at the failed request.
    EXPECT_EQ(model().Count(sim::Match::ControlOut(0x14)), setups + (request == 0x14 ? 1 : 0));
    EXPECT_EQ(model().Count(sim::Match::ControlOut(0x16)), applies);
  }
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  model().ClearLog();
  model().FailNext(sim::Match::ControlOut(0x12), sim::Fault::Stall());
  std::vector<uint8_t> buf(GetZELVICMemLength(h), 0x77);
  ReadSingleFrame(h, buf, {1280, 1024, 8, 1});
  const std::vector<sim::Request> log = model().Log();
  std::vector<size_t> starts;
  for (size_t i = 0; i < log.size(); i++)
    if (log[i].kind == sim::Kind::Control && log[i].setup.bRequest == 0x12) starts.push_back(i);
  ASSERT_EQ(starts.size(), 2u);
  for (size_t i = starts[0]; i < starts[1]; i++)
    EXPECT_NE(log[i].endpoint, FirstCcdCamera::kGuideFrameEp) << "a frame read after a failed start";
  EXPECT_EQ(buf[0], static_cast<uint8_t>(usb3sim::Raw16(model().Exposures() - 1, 0, 0) >> 8));
}

// Unplugged in the middle of the frame: the read ends at once, no frame.
TEST_F(FirstHost, GuideCameraUnpluggedMidFrame) {
  void* h = OpenGuide();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  model().UnplugAt(800000);
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  std::vector<uint8_t> buf(GetZELVICMemLength(h), 0x77);
  uint32_t w, hh, bpp, ch;
  const double start = zlvtime::NowMs();
  EXPECT_EQ(GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_LT(zlvtime::NowMs() - start, 10000.0);
  EXPECT_EQ(buf[0], 0x77);
}

// --- ZLVL16 ---

// One of the live frames the camera sent, cut at (32, 12) without byte swap.
uint64_t MatchingFrame(const std::vector<uint8_t>& buf, uint64_t sent, uint32_t bits) {
  for (uint64_t n = sent + 1; n-- > 0;) {
    const uint16_t v = usb3sim::Raw16(n, 32, 12);
    const bool same = bits == 8 ? buf[0] == static_cast<uint8_t>(v >> 8) : (buf[0] | (buf[1] << 8)) == v;
    if (same) return n;
  }
  return UINT64_MAX;
}

void ExpectLivePixels(const std::vector<uint8_t>& buf, uint64_t n, uint32_t bits) {
  size_t wrong = 0;
  for (uint32_t y = 0; y < 480; y++) {
    for (uint32_t x = 0; x < 640; x++) {
      const size_t i = static_cast<size_t>(y) * 640 + x;
      const uint16_t v = usb3sim::Raw16(n, 32 + x, 12 + y);
      const uint32_t want = bits == 8 ? v >> 8 : v;
      const uint32_t got = bits == 8 ? buf[i] : buf[2 * i] | (buf[2 * i + 1] << 8);
      if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << got << " not " << want;
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(buf[640ull * 480 * bits / 8], 0x77) << "written past the frame";
}

TEST_F(FirstHost, LiveFramesPixelByPixel) {
  void* h = OpenLive();
  ASSERT_NE(h, nullptr);
  for (uint32_t bits : {16u, 8u}) {
    SCOPED_TRACE(bits);
    // No operation sets the depth: 8 bits only as the class's own value.
    ZlvCameraOf(h)->cambits = bits;
    ASSERT_EQ(SetZELVICResolution(h, 0, 0, 640, 480), 0);
    ASSERT_EQ(BeginZELVICLive(h), 0);
    for (int i = 0; i < 3; i++) {
      std::vector<uint8_t> buf(GetZELVICMemLength(h), 0x77);
      host::FrameShape got;
      ASSERT_EQ(host::UntilFrame(
                    [&] { return GetZELVICLiveFrame(h, &got.w, &got.h, &got.bpp, &got.channels, buf.data()); }),
                0);
      host::ExpectShape(got, {640, 480, bits, 1});
      const uint64_t n = MatchingFrame(buf, model().Exposures(), bits);
      ASSERT_NE(n, UINT64_MAX) << "no frame the camera sent";
      ExpectLivePixels(buf, n, bits);
    }
    ASSERT_EQ(StopZELVICLive(h), 0);
    EXPECT_FALSE(model().Live());
  }
  uint32_t w, hh, bpp, ch;
  std::vector<uint8_t> buf(16);
  EXPECT_EQ(ZlvCameraOf(h)->GetSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
}

// After the stream mode's cancel, and after a stop, live mode delivers again
// once it is started; a stopped one delivers nothing.
TEST_F(FirstHost, LiveModeDeliversAfterACancelOnceStarted) {
  void* h = OpenLive();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICStreamMode(h, 1), 0);
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(BeginZELVICLive(h), 0);
    std::vector<uint8_t> buf(GetZELVICMemLength(h), 0x77);
    uint32_t w, hh, bpp, ch;
    ASSERT_EQ(host::UntilFrame([&] { return GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()); }), 0);
    ASSERT_EQ(StopZELVICLive(h), 0);
    EXPECT_EQ(GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1) << "a stopped live mode";
  }
}

// A silent camera: a live read waits for it until a stop from another thread.
TEST_F(FirstHost, StopFromAnotherThreadEndsALiveReadOnASilentCamera) {
  void* h = OpenLive();
  ASSERT_NE(h, nullptr);
  model().HoldAt(0);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    host::WaitFor([&] { return model().PendingCount(FirstCcdCamera::kFrameEp) > 0; });
    stopped = true;
    StopZELVICLive(h);
  });
  std::vector<uint8_t> buf(GetZELVICMemLength(h), 0x77);
  uint32_t w, hh, bpp, ch;
  const double start = zlvtime::NowMs();
  EXPECT_EQ(GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_TRUE(stopped.load()) << "the read ended before the stop";
  EXPECT_LT(zlvtime::NowMs() - start, 10000.0);
  stopper.join();
  EXPECT_EQ(GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(model().PendingCount(FirstCcdCamera::kFrameEp), 0u);
  // Started again, the camera sending: frames come.
  model().Release();
  ASSERT_EQ(BeginZELVICLive(h), 0);
  ASSERT_EQ(host::UntilFrame([&] { return GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()); }), 0);
  EXPECT_EQ(StopZELVICLive(h), 0);
}

// Gains, exposures and read-out blocks as the camera decoded them.
TEST_F(FirstHost, LiveCameraCommandsAndBlocksAsDecoded) {
  void* h = OpenLive();
  ASSERT_NE(h, nullptr);
  struct GainCase {
    double gain;
    std::vector<std::pair<IK, uint32_t>> sent;
  } gains[] = {{10.5, {{IK::DigitalGain, 0}, {IK::Gain, 168}}},
               {66, {{IK::DigitalGain, 2}, {IK::Gain, 1023}}},
               {64, {{IK::DigitalGain, 0}, {IK::Gain, 1023}}},
               {67, {{IK::DigitalGain, 3}, {IK::Gain, 1023}}},
               {64.5, {}},
               {100, {}},
               {63.99, {{IK::DigitalGain, 0}, {IK::Gain, 1023}}},
               {-2, {{IK::DigitalGain, 0}, {IK::Gain, 0}}},
               {std::nan(""), {{IK::DigitalGain, 0}, {IK::Gain, 0}}}};
  for (const GainCase& g : gains) {
    SCOPED_TRACE(g.gain);
    const size_t from = model().CommandCount();
    ASSERT_EQ(SetZELVICParam(h, CONTROL_GAIN, g.gain), 0);
    const std::vector<cmdsim::InterruptCommand> all = model().Commands();
    std::vector<std::pair<IK, uint32_t>> got;
    for (size_t i = from; i < all.size(); i++) got.emplace_back(all[i].kind, all[i].value);
    EXPECT_EQ(got, g.sent);
  }
  struct ExposureCase {
    double us;
    uint32_t count, rows;
  } exposures[] = {{1000, 0, 491}, {100000, 64, 6}};
  for (const ExposureCase& e : exposures) {
    const size_t from = model().CommandCount();
    ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, e.us), 0);
    const std::vector<cmdsim::InterruptCommand> all = model().Commands();
    ASSERT_EQ(all.size(), from + 2);
    EXPECT_EQ(all[from].kind, IK::Exposure);
    EXPECT_EQ(all[from].value, e.count) << e.us;
    EXPECT_EQ(all[from + 1].kind, IK::LiveRows);
    EXPECT_EQ(all[from + 1].value, e.rows) << e.us;
  }

  struct BlockCase {
    uint32_t bits, speed;
    uint8_t speedByte, pkt42;
    uint16_t patch;
    uint32_t psize;
  } blocks[] = {{16, 1, 0, 0, 160, 697856}, {8, 1, 3, 1, 208, 349184}, {8, 0, 0, 1, 208, 349184}};
  for (const BlockCase& b : blocks) {
    SCOPED_TRACE(testing::Message() << b.bits << " bits, speed " << b.speed);
    ZlvCameraOf(h)->cambits = b.bits;
    ASSERT_EQ(SetZELVICParam(h, CONTROL_SPEED, b.speed), 0);
    EXPECT_EQ(ZlvCameraOf(h)->zelvicspeed, b.bits == 16 ? 0u : b.speed);
    ASSERT_EQ(SetZELVICResolution(h, 0, 0, 640, 480), 0);
    const firstccd::LiveBlock l = model().LiveBlocks().back();
    EXPECT_EQ(l.speed, b.speedByte);
    EXPECT_EQ(l.pkt42, b.pkt42);
    EXPECT_EQ(l.patch, b.patch);
    EXPECT_EQ(l.lineSize, 692);
    EXPECT_EQ(l.pkt58, 32);
    EXPECT_EQ(l.pkt59 | l.pkt60 | l.pkt61 | l.pkt32 | l.pkt36, 0);
    EXPECT_EQ(ZlvCameraOf(h)->psize, b.psize);
  }

  // Guide: OUT with the duration twice, then IN 0x18; another direction 0, 0x22.
  const size_t from = model().Count(sim::Match::Control(0x10));
  const double start = zlvtime::NowMs();
  ASSERT_EQ(ControlZELVICGuide(h, 0, 200), 0);
  EXPECT_GE(zlvtime::NowMs() - start, 200.0);
  ASSERT_EQ(ControlZELVICGuide(h, 7, 1), 0);
  const std::vector<sim::Request> g = GuideRequests(from);
  ASSERT_EQ(g.size(), 4u);
  EXPECT_FALSE(g[0].in);
  EXPECT_EQ(g[0].setup.wIndex, 0x10);
  EXPECT_EQ(g[0].data, (sim::Bytes{0xC8, 0, 0, 0, 0xC8, 0, 0, 0}));
  EXPECT_TRUE(g[1].in);
  EXPECT_EQ(g[1].setup.wIndex, 0x18);
  EXPECT_EQ(g[2].setup.wIndex, 0);
  EXPECT_TRUE(g[3].in);
  EXPECT_EQ(g[3].setup.wIndex, 0x22);
}

}  // namespace
