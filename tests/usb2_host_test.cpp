// The USB2 CMOS line through the C interface, as a host uses it: the
// 1280 x 1024 mono camera and a test camera of the line found by the scan,
// opened and set up, their single and live frames checked pixel by pixel
// against the frames the simulated camera sent (cropped, binned, in 12 bits,
// widened, debayered, with the row-noise window levelled), the frame wait
// ended by an unplug and by a cancel, and nothing left pending at the camera
// after stops, starts and window changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ZELVIC_factory.h"
#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"
#include "ZLVU.h"
#include "host/camera_host.h"
#include "watchdog.h"
#include "host/usb2_sensor.h"
#include "models/usb2_model.h"

namespace {

using usb2sim::Usb2Camera;
using usb3sim::Delivery;
using usb3sim::Geometry;

// The test camera as the line's colour 1280 x 960 type: a margin around each
// window and 16 bits asked for in single-frame mode transferred as 8 bits
// and widened.
ZLVBASE* MakeTestSensor() {
  auto* cam = new usb2sim::TestUsb2Sensor;
  cam->margin = 4;
  cam->widenSingle = true;
  return cam;
}

// Each 8-bit sample as a 16-bit one with the value in the high byte.
std::vector<uint8_t> Widened(const std::vector<uint8_t>& eight) {
  std::vector<uint8_t> out;
  for (uint8_t v : eight) {
    out.push_back(0);
    out.push_back(v);
  }
  return out;
}

// Some samples of `frame` (of `bytes` per sample) are at the top of the
// range and some below it.
void ExpectSomeSaturated(const std::vector<uint8_t>& frame, size_t bytes) {
  size_t top = 0;
  for (size_t i = 0; i + bytes <= frame.size(); i += bytes)
    top += frame[i] == 0xFF && frame[i + bytes - 1] == 0xFF;
  EXPECT_GT(top, 0u);
  EXPECT_LT(top, frame.size() / bytes);
}

class Usb2Host : public host::CameraHostTest<Usb2Camera> {
 protected:
  void TearDown() override {
    CameraHostTest::TearDown();
    SetCameraMakerOverride(3003, nullptr);
  }
  // Plugs the camera in as a camera of the line at address 7 and starts its
  // sending thread, at a frame rate that leaves the machine to the host.
  Usb2Camera& PlugUsb2(std::shared_ptr<Usb2Camera> model, double fps = 50) {
    // Whole 1280 x 1024 frames checked pixel by pixel on a busy machine.
    sim::SetTestTimeLimit(std::chrono::seconds(240));
    model_ = std::move(model);
    device_ = bus->Add(usb2sim::Usb2Spec(0x0921, 7, model_));
    model_->SetFps(fps);
    model_->Run();
    return *model_;
  }
  // Whether `buf` starts with `expected(n)` of one of the frames sent, with
  // the fill byte 0xEE right after it.
  bool SentFrame(const std::vector<uint8_t>& buf, const std::function<std::vector<uint8_t>(uint64_t)>& expected) {
    const size_t bytes = expected(0).size();
    if (bytes >= buf.size() || buf[bytes] != 0xEE) return false;
    for (uint64_t n = model_->FramesSent() + 2; n-- > 0;)
      if (std::equal(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(bytes), expected(n).begin())) return true;
    return false;
  }
  // A single frame through the interface, its geometry `want`.
  void Single(void* handle, std::vector<uint8_t>& buf, const host::FrameShape& want) {
    std::fill(buf.begin(), buf.end(), 0xEE);
    ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
    ReadSingleFrame(handle, buf, want);
  }
  uint16_t Reg(uint16_t r) { return model().I2CTwo().at(r); }
};

TEST_F(Usb2Host, MonoCameraSetUpAndFramesOfWindows) {
  PlugUsb2(std::make_shared<Usb2Camera>());
  void* handle = OpenTheCamera("ZLVU-M-");
  ASSERT_NE(handle, nullptr);
  // The set-up: the whole frame below the sensor's margins, traffic 30,
  // gain 50, 8-bit transfers, the stream started.
  EXPECT_EQ(Reg(0x01), 8);
  EXPECT_EQ(Reg(0x02), 16);
  EXPECT_EQ(Reg(0x03), 1023);
  EXPECT_EQ(Reg(0x04), 1279);
  EXPECT_EQ(Reg(0x05), 30 * 50 + 9);
  EXPECT_EQ(Reg(0x35), ZLVU::GainRegister(36));
  EXPECT_EQ(model().Depth(), uint8_t{0});
  EXPECT_TRUE(model().Streaming());
  EXPECT_EQ(GetZELVICMemLength(handle), 1380u * 1124u * 2u);

  std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
  // The whole frame, and a window: the sensor reads them 16 columns and 8
  // rows in.
  ASSERT_NO_FATAL_FAILURE(Single(handle, buf, {1280, 1024, 8, 1}));
  ExpectFrame(buf, {0, 0, 8}, {16, 8, 1280, 1024, 8});
  ASSERT_EQ(SetZELVICResolution(handle, 100, 50, 320, 240), 0);
  ASSERT_NO_FATAL_FAILURE(Single(handle, buf, {320, 240, 8, 1}));
  ExpectFrame(buf, {0, 0, 8}, {116, 58, 320, 240, 8});
  // A second single frame comes from the running stream: no request.
  model().ClearLog();
  EXPECT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
  EXPECT_EQ(model().Count(sim::Match::Of(sim::Kind::Control)), 0u);
  ReadSingleFrame(handle, buf, {320, 240, 8, 1});

  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {116, 58, 320, 240, 8}, {320, 240, 8, 1}, 3);
  // Binned 2x2 in software: the sensor reads twice the window.
  ASSERT_EQ(SetZELVICBinMode(handle, 2, 2), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 10, 20, 160, 120), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {36, 48, 320, 240, 8, 2, 2}, {160, 120, 8, 1}, 3);
  // A brighter scene: block sums beyond 255 saturate.
  ASSERT_EQ(StopZELVICLive(handle), 0);
  model().SetLift(0x30);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectSomeSaturated(usb3sim::Expected(0, {0, 0, 8, 0x30}, {36, 48, 320, 240, 8, 2, 2}), 1);
  ExpectLiveFrames(handle, {0, 0, 8, 0x30}, {36, 48, 320, 240, 8, 2, 2}, {160, 120, 8, 1}, 3);
  ASSERT_EQ(StopZELVICLive(handle), 0);
  model().SetLift(0);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ASSERT_EQ(SetZELVICBinMode(handle, 1, 1), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 64, 48), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {16, 8, 64, 48, 8}, {64, 48, 8, 1}, 3);

  // Debayering a mono camera's whole frame would write past the host's
  // buffer: refused, nothing written.
  EXPECT_EQ(SetZELVICDebayerOnOff(handle, true), 0xFFFF) << "refused on a mono camera";
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 1280, 1024), 0);
  ZlvCameraAs<ZLVU>(handle)->debayeronoff = 1;
  std::fill(buf.begin(), buf.end(), 0xEE);
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  for (int i = 0; i < 20; i++) EXPECT_EQ(GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()), -1);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xEE; }));
  ZlvCameraAs<ZLVU>(handle)->debayeronoff = 0;

  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(model().PendingCount(Usb2Camera::kStreamEp), 0u) << "nothing left pending after the stop";
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Row-noise mode: the whole 1312-column rows are read, levelled against
// their 23 dark columns (0-14 and 1304-1311) to a black level of 10, and the
// window cut from column 15 on.
TEST_F(Usb2Host, MonoCameraRowNoiseWindowLevelsEveryRow) {
  PlugUsb2(std::make_shared<Usb2Camera>());
  void* handle = OpenTheCamera("ZLVU-M-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_DEROWNOISE, 1), 0);
  struct Case {
    uint32_t x, y, w, h;
  };
  for (const Case& c : {Case{0, 100, 1280, 16}, Case{200, 10, 64, 32}}) {
    SCOPED_TRACE(c.x);
    ASSERT_EQ(SetZELVICResolution(handle, c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(Reg(0x04), 1311);
    EXPECT_EQ(Reg(0x02), 0);
    std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
    ASSERT_NO_FATAL_FAILURE(Single(handle, buf, {c.w, c.h, 8, 1}));
    const double gain = GetZELVICParam(handle, CONTROL_GAIN);
    const int limit = gain * 10 > 800 ? 200 : 245;
    EXPECT_TRUE(SentFrame(buf, [&](uint64_t n) {
      const std::vector<uint8_t> rows = usb3sim::Expected(n, {0, 0, 8}, {0, c.y + 8, 1312, c.h, 8});
      std::vector<uint8_t> out;
      for (uint32_t r = 0; r < c.h; r++) {
        const uint8_t* row = rows.data() + static_cast<size_t>(r) * 1312;
        int dark = 0;
        for (uint32_t x = 0; x < 1312; x++)
          if (x < 15 || x >= 1304) dark += row[x];
        const int lift = 10 - dark / 23;
        for (uint32_t x = 15 + c.x; x < 15 + c.x + c.w; x++) {
          const int v = row[x] + lift;
          out.push_back(static_cast<uint8_t>(v > limit ? 255 : v < 0 ? 0 : v));
        }
      }
      return out;
    })) << "the levelled window of a frame the camera sent";
  }
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// The frame wait ends when the camera is gone, and a cancel during it is a
// failure, not a frame. The camera sends frames of another size meanwhile,
// which the host drops.
class Usb2FrameWait : public Usb2Host {
 protected:
  void EndTheWait(bool unplug) {
    PlugUsb2(std::make_shared<Usb2Camera>(), 0);
    void* handle = OpenTheCamera("ZLVU-M-");
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 64, 48), 0);
    model().SetI2CTwo(0x04, 99);
    // Every transfer in flight (512) carried one of those frames since.
    const uint64_t sent = model().FramesSent();
    ASSERT_TRUE(host::WaitFor([&] { return model().FramesSent() > sent + 600; }));
    ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
    std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
    std::atomic<int32_t> rc{1};
    std::atomic<bool> done{false};
    double took = 0;
    std::thread reader([&] {
      uint32_t w, h, bpp, ch;
      const double before = zlvtime::NowMs();
      rc = GetZELVICSingleFrame(handle, &w, &h, &bpp, &ch, buf.data());
      took = zlvtime::NowMs() - before;
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done) << "no frame of the window came";
    if (unplug)
      bus->Unplug(device_);
    else
      EXPECT_EQ(CancelZELVICExposing(handle), 0);
    reader.join();
    EXPECT_EQ(rc, -1);
    EXPECT_LT(took, kZlvFrameLimitMs / 4) << "ended at once, not at the time limit";
    EXPECT_EQ(buf[0], 0xEE) << "nothing delivered";
    if (!unplug) {
      EXPECT_EQ(model().PendingCount(Usb2Camera::kStreamEp), 0u);
      EXPECT_EQ(CloseZELVIC(handle), 0);
    }
  }
};

TEST_F(Usb2FrameWait, UnplugEndsIt) { EndTheWait(true); }
TEST_F(Usb2FrameWait, CancelFailsIt) { EndTheWait(false); }

// The line's frame path with a test camera: a margin cut off, 8-bit single
// frames widened (all channels when debayered), the skip count after a
// change, live frames in 12 bits (the stream restarted when the depth
// changed while it runs), binned and debayered.
TEST_F(Usb2Host, LineFramesInEveryDepth) {
  SetCameraMakerOverride(3003, MakeTestSensor);
  PlugUsb2(std::make_shared<usb2sim::TestSensorCamera>());
  void* handle = OpenTheCamera("ZLVU01-C-");
  ASSERT_NE(handle, nullptr);
  auto* cam = ZlvCameraAs<usb2sim::TestUsb2Sensor>(handle);
  ASSERT_NE(cam, nullptr);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
  // The sensor reads the window from (8, 4) with a margin of 4 columns each
  // side and 2 rows above and below: the frame delivered starts at (12, 6).
  ASSERT_EQ(SetZELVICResolution(handle, 8, 4, 40, 30), 0);
  ASSERT_NO_FATAL_FAILURE(Single(handle, buf, {40, 30, 8, 1}));
  ExpectFrame(buf, {0, 0, 8}, {12, 6, 40, 30, 8});

  // 16 bits in single-frame mode: 8-bit transfers, every sample widened.
  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  ASSERT_EQ(model().Depth(), uint8_t{usb2sim::testreg::kDepth8});
  ASSERT_NO_FATAL_FAILURE(Single(handle, buf, {40, 30, 16, 1}));
  EXPECT_TRUE(SentFrame(buf, [](uint64_t n) { return Widened(usb3sim::Expected(n, {0, 0, 8}, {12, 6, 40, 30, 8})); }));
  EXPECT_EQ(cam->badframenum, 2) << "the skip count after the change";
  ASSERT_NO_FATAL_FAILURE(Single(handle, buf, {40, 30, 16, 1}));
  EXPECT_EQ(cam->badframenum, 0) << "no change since the last frame";
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 10), 0);
  ASSERT_NO_FATAL_FAILURE(Single(handle, buf, {40, 30, 16, 1}));
  EXPECT_EQ(cam->badframenum, 2);
  // Live frames are never widened.
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {12, 6, 40, 30, 8}, {40, 30, 8, 1}, 2);
  ASSERT_EQ(StopZELVICLive(handle), 0);
  // Debayered and widened: three channels, each sample two bytes.
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
  ASSERT_NO_FATAL_FAILURE(Single(handle, buf, {40, 30, 16, 3}));
  EXPECT_TRUE(SentFrame(buf, [](uint64_t n) {
    return Widened(usb3sim::Expected(n, {0, 0, 8}, {12, 6, 40, 30, 8, 1, 1, 2}));
  }));
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, false), 0);

  // Live mode: 8 bits, then 16 bits as 12-bit transfers with the stream
  // running; live frames are never widened.
  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {12, 6, 40, 30, 8}, {40, 30, 8, 1}, 2);
  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  ASSERT_EQ(model().Depth(), uint8_t{usb2sim::testreg::kDepth12});
  ExpectLiveFrames(handle, {0, 0, 12}, {12, 6, 40, 30, 16}, {40, 30, 16, 1}, 3);
  // Binned 2x2: the block sums of the 12-bit samples.
  ASSERT_EQ(SetZELVICBinMode(handle, 2, 2), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 4, 2, 20, 15), 0);
  ExpectLiveFrames(handle, {0, 0, 12}, {12, 6, 40, 30, 16, 2, 2}, {20, 15, 16, 1}, 3);
  // A brighter scene: block sums beyond 65535 saturate.
  ASSERT_EQ(StopZELVICLive(handle), 0);
  model().SetLift(0x20);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectSomeSaturated(usb3sim::Expected(0, {0, 0, 12, 0x20}, {12, 6, 40, 30, 16, 2, 2}), 2);
  ExpectLiveFrames(handle, {0, 0, 12, 0x20}, {12, 6, 40, 30, 16, 2, 2}, {20, 15, 16, 1}, 3);
  ASSERT_EQ(StopZELVICLive(handle), 0);
  model().SetLift(0);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  // Debayered while binned: the whole window in three channels, reported as
  // written.
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
  ExpectLiveFrames(handle, {0, 0, 12}, {12, 6, 40, 30, 16, 1, 1, 2}, {40, 30, 16, 3}, 3);
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, false), 0);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(model().PendingCount(Usb2Camera::kStreamEp), 0u);
  // A start after the stop begins with frames of the window set.
  ASSERT_EQ(SetZELVICBinMode(handle, 1, 1), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 24, 16), 0);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {0, 0, 12}, {4, 2, 24, 16, 16}, {24, 16, 16, 1}, 2);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

}  // namespace
