// Cameras of the USB3 line end to end through the C interface: scan, open,
// init, settings, single and live frames checked pixel by pixel, window and
// depth changes while streaming, stops and starts, the guide pulse and an
// unplug while streaming, against simulated cameras through the real libusb.
#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_factory.h"
#include "ZLVBASE.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "host/camera_host.h"
#include "host/poll.h"
#include "host/standin_camera.h"
#include "host/usb3_sensor.h"
#include "models/usb3_model.h"

namespace {

using usb3sim::Delivery;
using usb3sim::Geometry;
using usb3sim::Usb3Camera;

ZLVBASE* MakeTestSensor() {
  auto* cam = new usb3sim::TestSensor;
  cam->wideBits = cam->chipoutputbits = 12;
  cam->narrowBy8 = true;
  cam->margin = 4;
  return cam;
}

class Usb3Host : public host::CameraHostTest<Usb3Camera> {
 protected:
  void SetUp() override {
    CameraHostTest::SetUp();
    EnableZELVICMessage(getenv("USB3_LOG") != nullptr);
  }
  void TearDown() override {
    CameraHostTest::TearDown();
    SetCameraMakerOverride(4046, nullptr);
  }

  void Plug(uint16_t pid, const Usb3Camera::Options& options) {
    CameraHostTest::Plug(pid, std::make_shared<Usb3Camera>(options)).Run();
  }

  // The next live frame through the interface; drops (a positive count) are
  // returned too.
  static int32_t Live(void* handle, std::vector<uint8_t>& buf, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* ch) {
    return host::NextAnswer([&] { return GetZELVICLiveFrame(handle, w, h, bpp, ch, buf.data()); });
  }
};

// The development device: found, opened and initialised; settings only
// stored; single and live frames of the full depth, binned, debayered and at
// 8 bits, each checked pixel by pixel.
TEST_F(Usb3Host, DevelopmentDeviceFromScanToFrames) {
  Plug(0x5301, {true});
  void* handle = OpenTheCamera("ZLVDevelopDev-");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GetZELVICMemLength(handle), 8100u * 6100u * 2u) << "a mono camera";
  model().ClearWrites();
  EXPECT_EQ(SetZELVICParam(handle, CONTROL_EXPOSETIME, 1000.0), 0);
  EXPECT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 2.5), 0);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_EXPOSETIME), 1000.0);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_WBRED), 100.0);
  EXPECT_EQ(ControlZELVICGuide(handle, 0, 10), -1) << "the device has no guide port";
  EXPECT_TRUE(model().Writes().empty()) << "the settings are only stored";

  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 64, 48), 0);
  model().SetGeometry({64, 48, 16});
  ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
  ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {64, 48, 16, 1}));
  ExpectFrame(buf, {64, 48, 16}, {0, 0, 64, 48, 16});

  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {64, 48, 16}, {0, 0, 64, 48, 16}, {64, 48, 16, 1}, 3);
  // Binned 2x2 in software: the camera sends the unbinned window.
  ASSERT_EQ(SetZELVICBinMode(handle, 2, 2), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 32, 24), 0);
  ExpectLiveFrames(handle, {64, 48, 16}, {0, 0, 64, 48, 16, 2, 2}, {32, 24, 16, 1}, 3);
  // Debayered: three channels of the whole window.
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
  ExpectLiveFrames(handle, {64, 48, 16}, {0, 0, 64, 48, 16, 1, 1, 4}, {64, 48, 16, 3}, 3);
  ASSERT_EQ(SetZELVICDebayerOnOff(handle, false), 0);
  // 8 bits, unbinned.
  ASSERT_EQ(SetZELVICBinMode(handle, 1, 1), 0);
  ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 80, 20), 0);
  model().SetGeometry({80, 20, 8});
  ExpectLiveFrames(handle, {80, 20, 8}, {0, 0, 80, 20, 8}, {80, 20, 8, 1}, 3);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Window changes while streaming, stops and starts, and the window after a
// stop: every frame reported is a whole frame of the window set; an empty
// window is refused and no read ever reports an empty frame as a frame.
TEST_F(Usb3Host, DevelopmentDeviceWindowsStopsAndStarts) {
  Plug(0x5301, {true});
  void* handle = OpenTheCamera("ZLVDevelopDev-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 40, 30), 0);
  model().SetGeometry({40, 30, 16});
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {40, 30, 16}, {0, 0, 40, 30, 16}, {40, 30, 16, 1}, 2);
  for (uint32_t size : {24u, 56u, 8u}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(SetZELVICResolution(handle, 0, 0, size, size / 2), 0);
    model().SetGeometry({size, size / 2, 16});
    ExpectLiveFrames(handle, {size, size / 2, 16}, {0, 0, size, size / 2, 16}, {size, size / 2, 16, 1}, 2);
  }
  EXPECT_EQ(SetZELVICResolution(handle, 0, 0, 0, 16), -1);
  EXPECT_EQ(SetZELVICResolution(handle, 0xFFFFFFF0u, 0, 0x20, 16), -1);
  for (int cycle = 0; cycle < 4; cycle++) {
    SCOPED_TRACE(cycle);
    EXPECT_EQ(StopZELVICLive(handle), 0);
    // The stop empties the resolution cache; a depth change after it keeps
    // the window in effect.
    const uint32_t bits = cycle % 2 ? 16 : 8;
    ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
    model().SetGeometry({8, 4, bits});
    std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
    ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
    ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {8, 4, bits, 1}));
    ExpectFrame(buf, {8, 4, bits}, {0, 0, 8, 4, bits});
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ExpectLiveFrames(handle, {8, 4, bits}, {0, 0, 8, 4, bits}, {8, 4, bits, 1}, 2);
  }
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// A restart of the stream for a new window whose drain outlasts its wait
// fails; the live mode stays, and a later read starts the stream again.
TEST_F(Usb3Host, FailedStreamRestartIsTriedAgain) {
  Plug(0x5301, {true});
  void* handle = OpenTheCamera("ZLVDevelopDev-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 40, 30), 0);
  model().SetGeometry({40, 30, 16});
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {40, 30, 16}, {0, 0, 40, 30, 16}, {40, 30, 16, 1}, 2);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 24, 12), 0);
  model().SetGeometry({24, 12, 16});
  // On this clock the drain's time is up before any transfer has ended.
  zlvtime::SetScale(1000000);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
  uint32_t w, h, bpp, ch;
  EXPECT_EQ(GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()), -1);
  zlvtime::SetScale(1);
  ExpectLiveFrames(handle, {24, 12, 16}, {0, 0, 24, 12, 16}, {24, 12, 16, 1}, 2);
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Unplugged while streaming, with the camera manager running: the host is
// told, reads end with -1, the stream stops and the record is released while
// nothing of the stream is freed under its event thread.
TEST_F(Usb3Host, DevelopmentDeviceUnpluggedWhileStreaming) {
  zlvtime::SetScale(10);
  SetZELVICAutoDetectCamera(1);
  Plug(0x5301, {true});
  void* handle = OpenTheCamera("ZLVDevelopDev-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 64, 32), 0);
  model().SetGeometry({64, 32, 16});
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  ExpectLiveFrames(handle, {64, 32, 16}, {0, 0, 64, 32, 16}, {64, 32, 16, 1}, 2);
  std::atomic<bool> reading{true};
  std::atomic<int> delivered{0};
  std::thread reader([&] {
    std::vector<uint8_t> buf(GetZELVICMemLength(handle));
    uint32_t w, h, bpp, ch;
    while (reading) {
      if (GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()) == 0) delivered++;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  bus->Unplug(device_);
  EXPECT_TRUE(standin::WaitMessages([&](const std::vector<standin::Message>& all) {
    for (const auto& m : all)
      if (m.code == ZELVIC_CAMERA_REMOVED && m.id == id_) return true;
    return false;
  }));
  EXPECT_TRUE(standin::WaitFor([] { return numdev.load() == 0; }));
  reading = false;
  reader.join();
  std::vector<uint8_t> buf(16);
  uint32_t w, h, bpp, ch;
  EXPECT_EQ(GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(GetZELVICSingleFrame(handle, &w, &h, &bpp, &ch, buf.data()), -1);
  for (const DeviceRecord& r : cydev) {
    EXPECT_EQ(r.Live.load(), 0);
    EXPECT_EQ(r.iothreadalive.load(), 0);
  }
}

// A sensor of the line (stand-in): 12-bit samples narrowed to 8 bits, the
// window cut out of a larger transferred frame, the frames dropped after a
// parameter change, the single-frame read skipping them, and the guide pulse.
TEST_F(Usb3Host, SensorOfTheLineThroughTheInterface) {
  SetCameraMakerOverride(4046, MakeTestSensor);
  Usb3Camera::Options o;
  o.followFpga = true;
  o.fpgaBits = 12;
  Plug(0x5301, o);
  void* handle = OpenTheCamera("ZLVDevelopDev-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 32, 16), 0);
  ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
  const Geometry g = model().CurrentGeometry();
  ASSERT_EQ(g, (Geometry{40, 20, 12}));
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  EXPECT_EQ(model().Writes(0xD0).back().data, sim::Bytes{1});
  ExpectLiveFrames(handle, g, {4, 2, 32, 16, 8}, {32, 16, 8, 1}, 3);

  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
  uint32_t w, h, bpp, ch;
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 12.0), 0);
  EXPECT_EQ(Live(handle, buf, &w, &h, &bpp, &ch), 40 * 20 * 2) << "the first frame after a change is dropped";
  EXPECT_EQ(Live(handle, buf, &w, &h, &bpp, &ch), 0);
  ExpectFrame(buf, g, {4, 2, 32, 16, 8});
  EXPECT_EQ(Live(handle, buf, &w, &h, &bpp, &ch), 0) << "the change was taken";

  // A single frame from the running stream: the read skips the stale one.
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_OFFSET, 7.0), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
  ASSERT_EQ(GetZELVICSingleFrame(handle, &w, &h, &bpp, &ch, buf.data()), 0);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 16u);
  EXPECT_EQ(bpp, 8u);
  EXPECT_EQ(Live(handle, buf, &w, &h, &bpp, &ch), 0) << "the read took the change";

  // The guide pulse: the line held for its duration of the library's clock.
  zlvtime::SetScale(10);
  model().ClearWrites();
  const double before = zlvtime::NowMs();
  EXPECT_EQ(ControlZELVICGuide(handle, 2, 300), 0);
  EXPECT_GE(zlvtime::NowMs() - before, 300.0);
  const auto pulse = model().Writes(0xC0);
  ASSERT_EQ(pulse.size(), 2u);
  EXPECT_EQ(pulse[0].index, 0x10);
  EXPECT_EQ(pulse[0].data, sim::Bytes{0x20});
  EXPECT_EQ(pulse[1].data, sim::Bytes{0x21});
  EXPECT_GE(pulse[1].time - pulse[0].time, std::chrono::milliseconds(30));
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// The minimal colour camera: found, opened and initialised, its transfer
// depth switched; it has no stream kind and no frame reader of its own, so
// every read fails and none reports a frame.
TEST_F(Usb3Host, MinimalColourCamera) {
  zlvtime::SetScale(200);
  Plug(0x0237, {});
  void* handle = OpenTheCamera("ZLVT10C-");
  ASSERT_NE(handle, nullptr);
  // A colour camera: room for a whole 16-bit debayered frame.
  EXPECT_EQ(GetZELVICMemLength(handle), 1952u * 1237u * 3u * 2u) << "a colour camera";
  double mn, mx, st;
  ASSERT_EQ(GetZELVICParamMinMaxStep(handle, CONTROL_BITSMODE, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 12.0);
  EXPECT_EQ(IsZELVICControlAvailable(handle, CAM_BAYERPATTERN), 4);
  model().ClearWrites();
  SetZELVICBitsMode(handle, 12);
  ASSERT_EQ(model().Writes(0xD1).size(), 1u);
  EXPECT_EQ(model().LastByte().at(0xD1), 1);
  SetZELVICBitsMode(handle, 8);
  EXPECT_EQ(model().LastByte().at(0xD1), 0);
  EXPECT_EQ(SetZELVICResolution(handle, 0, 0, 1953, 10), -1);
  EXPECT_EQ(SetZELVICResolution(handle, 0, 0, 640, 480), 0);
  EXPECT_EQ(BeginZELVICLive(handle), -1) << "nothing can stream";
  std::vector<uint8_t> buf(GetZELVICMemLength(handle));
  uint32_t w, h, bpp, ch;
  for (int i = 0; i < 5; i++) EXPECT_EQ(GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()), -1);
  ExpZELVICSingleFrame(handle);
  EXPECT_EQ(GetZELVICSingleFrame(handle, &w, &h, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

}  // namespace
