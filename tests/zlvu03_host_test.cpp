// The colour 728 x 512 camera through the C interface against a simulated
// camera of the USB2 line: the sensor set-up checked write by write against
// the sensor's documented set-up sequence, single frames at 8 and 12 bits,
// widened with the guide port on and debayered, the single start that
// answers without a request while its stream runs and restarts it after a
// window change, live frames across window changes and debayered at 16
// bits in the host's buffer, and unplugs while streaming and during the
// sensor set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"
#include "ZLVU03.h"
#include "host/camera_host.h"
#include "host/usb2_host.h"
#include "models/usb2_model.h"
#include "watchdog.h"

namespace {

using usb2sim::Usb2Camera;
using usb2sim::RegWrite;
using usb2sim::SensorWrites;

// The sensor's documented set-up sequence, generated beside this test.
const std::vector<RegWrite> kSetUp = {
#include "golden/sensor728x512_setup.inc"
};

// How often `part` occurs in `all` as a run.
size_t Runs(const std::vector<RegWrite>& all, const std::vector<RegWrite>& part) {
  size_t n = 0;
  for (auto it = all.begin(); (it = std::search(it, all.end(), part.begin(), part.end())) != all.end(); ++it) n++;
  return n;
}

class Zlvu03Host : public host::CameraHostTest<Usb2Camera> {
 protected:
  Usb2Camera& PlugCamera(bool run = true) {
    sim::SetTestTimeLimit(std::chrono::seconds(240));
    Usb2Camera::Options o;
    o.sensor = usb2sim::Sensor728x512();
    o.identity.subtype = 9;
    o.identity.colour = 1;
    model_ = std::make_shared<Usb2Camera>(o);
    device_ = bus->Add(usb2sim::Usb2Spec(0x0921, 7, model_));
    model_->SetFps(30);
    if (run) model_->Run();
    return *model_;
  }
  uint16_t Reg(uint16_t r) { return model().I2CTwo().at(r); }
  void* OpenSingleFrames() {
    return OpenTheCamera("ZLVU03-C-", [](void* h) { SetZELVICStreamMode(h, 0); });
  }
};

TEST_F(Zlvu03Host, SetUpFollowsTheDocumentedSequence) {
  PlugCamera();
  void* handle = OpenTheCamera("ZLVU03-C-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(kSetUp.size(), 54u);
  // Once directly and once for the first window.
  EXPECT_EQ(Runs(SensorWrites(model().Writes()), kSetUp), 2u);
  auto* cam = ZlvCameraAs<ZLVU03_C>(handle);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(GetZELVICMemLength(handle), 728u * 512 * 6) << "a debayered 16-bit frame fits";
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_OFFSET), 32.0);
  EXPECT_EQ(Reg(0x301E), 32);
  // The offset set is the one the host reads back.
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_OFFSET, 40), 0);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_OFFSET), 40.0);
  EXPECT_EQ(Reg(0x301E), 40);
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_OFFSET, 32), 0);

  // The set-up alone: 20 ms in rows of the line length with the traffic
  // (469 + 30 x 50), the sequence, then the host's exposure in rows of the
  // sequence's line length.
  ASSERT_EQ(Reg(0x300C), 1969);
  model().ClearWrites();
  cam->InitCmos(handle);
  std::vector<RegWrite> want = {{0xC840, 487}, {0xC842, 0xFFFF}};
  want.insert(want.end(), kSetUp.begin(), kSetUp.end());
  want.insert(want.end(), {{0xC840, 2046}, {0xC842, 0xFFFF}});
  EXPECT_EQ(SensorWrites(model().Writes()), want);
  EXPECT_EQ(model().Writes(0xC1).size(), 2u);
  EXPECT_EQ(cam->camtime, 20000.0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Single frames: the whole sensor read and the window cut, at 8 bits; 16
// bits with the guide port on are 8-bit transfers widened, without it
// 12-bit transfers; debayered at 8 bits. A start while the stream runs
// sends nothing; one after a window change restarts the stream.
TEST_F(Zlvu03Host, SingleFramesAndTheSingleStart) {
  PlugCamera();
  void* handle = OpenSingleFrames();
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
  ASSERT_EQ(SetZELVICResolution(handle, 100, 50, 320, 240), 0);
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 8, 1}));
  ExpectFrame(buf, {0, 0, 8}, {100, 50, 320, 240, 8});
  EXPECT_EQ(model().NextFrame()->width, 728u) << "the whole sensor";

  model().ClearWrites();
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {320, 240, 8, 1}));
  EXPECT_TRUE(model().Writes().empty()) << "the running stream serves the start";
  ExpectFrame(buf, {0, 0, 8}, {100, 50, 320, 240, 8});

  // A window change: the start restarts the stream, at the gain set.
  // Gain 44 is the last of its stages: one step above would be the next.
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 44), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 400, 260, 328, 252), 0);
  model().ClearWrites();
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {328, 252, 8, 1}));
  EXPECT_EQ(model().Writes(0xB3).size(), 1u);
  ExpectFrame(buf, {0, 0, 8}, {400, 260, 328, 252, 8});
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_GAIN), 44.0) << "repeated starts keep the gain";
  EXPECT_EQ(Reg(0x3056), 0x10D0);

  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  EXPECT_EQ(model().Depth(), uint8_t{0});
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {328, 252, 16, 1}));
  EXPECT_TRUE(FromCameraWidened(buf, {400, 260, 328, 252, 8}, 0xEE)) << "the 8-bit frame widened";

  ASSERT_EQ(SetZELVICParam(handle, CONTROL_GUIDEMODE, 0), 0);
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {328, 252, 16, 1}));
  EXPECT_EQ(model().Depth(), uint8_t{1});
  ExpectFrame(buf, {0, 0, 12}, {400, 260, 328, 252, 16});

  ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 728, 512), 0);
  ASSERT_NO_FATAL_FAILURE(ExposeAndReadSingle(handle, buf, {728, 512, 8, 3}));
  ExpectFrame(buf, {0, 0, 8}, {0, 0, 728, 512, 8, 1, 1, 2});
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Live frames in each sensor window, across window changes that the stream
// follows, then the whole sensor debayered at 16 bits: more than the frame
// buffers' colour length, within the host's buffer.
TEST_F(Zlvu03Host, LiveFramesAcrossWindowChanges) {
  PlugCamera();
  void* handle = OpenTheCamera("ZLVU03-C-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  struct Case {
    uint32_t x, y, w, h, sensorw;
  };
  const Case windows[] = {{0, 0, 728, 512, 728}, {500, 300, 200, 200, 320}, {100, 40, 628, 472, 640},
                          {10, 20, 320, 240, 320}};
  for (uint32_t bits : {8u, 16u}) {
    ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
    for (const Case& c : windows) {
      SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " " << bits);
      ASSERT_EQ(SetZELVICResolution(handle, c.x, c.y, c.w, c.h), 0);
      ExpectLiveFrames(handle, {0, 0, bits == 8 ? 8u : 12u}, {c.x, c.y, c.w, c.h, bits}, {c.w, c.h, bits, 1}, 2);
      EXPECT_EQ(model().NextFrame()->width, c.sensorw);
    }
  }
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 728, 512), 0);
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
  ExpectLiveFrames(handle, {0, 0, 12}, {0, 0, 728, 512, 16, 1, 1, 2}, {728, 512, 16, 3}, 2);
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, false), 0);
  ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
  ASSERT_EQ(SetZELVICBinMode(handle, 2, 2), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 50, 30, 160, 120), 0);
  ExpectLiveFrames(handle, {0, 0, 8}, {100, 60, 320, 240, 8, 2, 2}, {160, 120, 8, 1}, 2);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(model().PendingCount(Usb2Camera::kStreamEp), 0u);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// An unplug while live frames are read: the reads end in failures, nothing
// more is delivered, and the stop and close return.
TEST_F(Zlvu03Host, UnplugWhileStreaming) {
  PlugCamera();
  void* handle = OpenTheCamera("ZLVU03-C-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
  std::atomic<int> delivered{0};
  std::atomic<bool> unplugged{false};
  std::atomic<int> afterUnplug{0};
  std::thread reader([&] {
    uint32_t w, h, bpp, ch;
    // Until 200 reads after the unplug have failed in a row.
    for (int failed = 0; failed < 200;) {
      const bool gone = unplugged;
      const int32_t r = GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data());
      if (r == 0) {
        delivered++;
        if (gone) afterUnplug++;
        failed = 0;
      } else if (gone) {
        failed++;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(host::WaitFor([&] { return delivered >= 2; }));
  bus->Unplug(device_);
  unplugged = true;
  reader.join();
  EXPECT_LE(afterUnplug, 1) << "at most a frame already queued";
  StopZELVICLive(handle);
  CloseZELVIC(handle);
}

// An unplug during the 54 writes of the sensor set-up fails the camera's
// set-up (asked directly: the interface's InitZELVIC answers 0 whatever it
// gave), and no exposure starts after it.
TEST_F(Zlvu03Host, UnplugDuringTheSensorSetUp) {
  PlugCamera();
  ASSERT_EQ(InitZELVICResource(), 0);
  ASSERT_EQ(ScanZELVIC(), 1u);
  char id[64] = {0};
  ASSERT_EQ(GetZELVICId(0, id), 0);
  ASSERT_EQ(std::string(id).rfind("ZLVU03-C-", 0), 0u) << id;
  void* handle = OpenZELVIC(id);
  ASSERT_NE(handle, nullptr);
  auto* cam = ZlvCameraAs<ZLVU03_C>(handle);
  ASSERT_NE(cam, nullptr);
  std::thread unplug([&] {
    host::WaitFor([&] { return model().Writes(0xBB).size() > 20; });
    bus->Unplug(device_);
  });
  EXPECT_NE(cam->InitChipRegs(handle), 0);
  unplug.join();
  EXPECT_NE(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
}

}  // namespace
