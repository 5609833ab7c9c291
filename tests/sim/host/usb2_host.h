// A camera class of the USB2 line through the C interface against the
// line's simulated camera (usb2sim::Usb2Camera): plugging it in streaming,
// single frames, 8-bit frames widened to 16 bits, live frames in a row of
// windows changed while the stream runs, and the sensor writes received.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ZELVICSDK.h"
#include "host/camera_host.h"
#include "models/usb2_model.h"
#include "watchdog.h"

namespace usb2sim {

using RegWrite = std::pair<uint16_t, uint16_t>;

// The sensor register writes (0xBB) among `writes`, in order; of register
// `only` when given.
inline std::vector<RegWrite> SensorWrites(const std::vector<usb3sim::Write>& writes, uint16_t only = 0xFFFF) {
  std::vector<RegWrite> v;
  for (const usb3sim::Write& w : writes)
    if (w.request == 0xBB && w.data.size() == 2 && (only == 0xFFFF || w.index == only))
      v.emplace_back(w.index, static_cast<uint16_t>(w.data[0] << 8 | w.data[1]));
  return v;
}

class Usb2ModelHost : public host::CameraHostTest<Usb2Camera> {
 protected:
  // Plugs `model` in at address 7 and starts its sending thread.
  Usb2Camera& PlugCamera(std::shared_ptr<Usb2Camera> model, double fps = 20) {
    // Whole frames of the largest sensors checked pixel by pixel on a busy
    // machine.
    sim::SetTestTimeLimit(std::chrono::seconds(280));
    model_ = std::move(model);
    device_ = bus->Add(Usb2Spec(0x0921, 7, model_));
    model_->SetFps(fps);
    model_->Run();
    return *model_;
  }
  uint16_t Reg(uint16_t r) { return model().I2CTwo().at(r); }

  // `buf` holds an 8-bit window of a frame sent, each sample widened to 16
  // bits with the value in the high byte, and 0xEE after it.
  bool WidenedFromCamera(const std::vector<uint8_t>& buf, const usb3sim::Delivery& d) {
    for (uint64_t n = model().FramesSent() + 2; n-- > 0;) {
      std::vector<uint8_t> widened;
      for (uint8_t v : usb3sim::Expected(n, {0, 0, 8}, d)) {
        widened.push_back(0);
        widened.push_back(v);
      }
      if (std::equal(widened.begin(), widened.end(), buf.begin()) && buf[widened.size()] == 0xEE) return true;
    }
    return false;
  }

  // With live frames coming, an unplug ends them: the reads fail, none
  // hangs, and nothing more is written into the host's buffer.
  void ExpectUnplugEndsTheStream(void* handle) {
    ASSERT_EQ(SetZELVICResolution(handle, 0, 0, 320, 240), 0);
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ExpectLiveFrames(handle, {0, 0, 8}, {0, 0, 320, 240, 8}, {320, 240, 8, 1}, 1);
    std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xEE);
    bus->Unplug(device_);
    uint32_t w, h, bpp, ch;
    // Frames queued before the unplug may still come; then none.
    ASSERT_TRUE(host::WaitFor([&] { return GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()) != 0; }));
    std::fill(buf.begin(), buf.end(), 0xEE);
    for (int i = 0; i < 20; i++) {
      EXPECT_NE(GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf.data()), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(buf[0], 0xEE) << "nothing delivered";
  }
  // An unplug at register read `at` (from 1) of an exposure setting ends
  // the setting as a failure, with no register written from the reads.
  void ExpectUnplugDuringTheExposureReads(void* handle, uint32_t at) {
    model().ClearWrites();
    model().ClearLog();
    model().FailNext(sim::Match::ControlIn(0xB7), sim::Fault::Unplug(), 1, at - 1);
    EXPECT_NE(SetZELVICParam(handle, CONTROL_EXPOSETIME, 30000), 0);
    EXPECT_TRUE(SensorWrites(model().Writes()).empty()) << "no rows from the failed reads";
    EXPECT_EQ(model().Count(sim::Match::ControlIn(0xB7)), at) << "the reads ended at the unplug";
  }

  struct Window {
    uint32_t x, y, w, h;
  };
  // Live frames in each window in turn, set while the stream runs, at 8
  // bits and then at 16 (12-bit transfers) for the windows up to `wideUpTo`
  // columns; then a small window debayered at 16 bits with Bayer code
  // `pattern`, and one binned 2x2 at 8 bits. Windows follow each other in
  // other sizes: frames on their way when a window moves within one size
  // show the window before.
  void ExpectLiveWindows(void* handle, const std::vector<Window>& windows, uint32_t wideUpTo, uint8_t pattern) {
    for (uint32_t bits : {8u, 16u}) {
      ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
      for (const Window& c : windows) {
        if (bits == 16 && c.w > wideUpTo) continue;
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " " << bits);
        ASSERT_EQ(SetZELVICResolution(handle, c.x, c.y, c.w, c.h), 0);
        ExpectLiveFrames(handle, {0, 0, bits == 8 ? 8u : 12u}, {c.x, c.y, c.w, c.h, bits}, {c.w, c.h, bits, 1}, 2);
      }
    }
    ASSERT_EQ(SetZELVICResolution(handle, 100, 60, 160, 120), 0);
    ASSERT_EQ(SetZELVICDebayerOnOff(handle, true), 0);
    ExpectLiveFrames(handle, {0, 0, 12}, {100, 60, 160, 120, 16, 1, 1, pattern}, {160, 120, 16, 3}, 2);
    ASSERT_EQ(SetZELVICDebayerOnOff(handle, false), 0);
    ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
    ASSERT_EQ(SetZELVICBinMode(handle, 2, 2), 0);
    ASSERT_EQ(SetZELVICResolution(handle, 50, 30, 160, 120), 0);
    ExpectLiveFrames(handle, {0, 0, 8}, {100, 60, 320, 240, 8, 2, 2}, {160, 120, 8, 1}, 2);
  }
};

}  // namespace usb2sim
