// A test of one camera class through the C interface, as a host program uses
// it: messages off, the library's host callback recording (direct mode), no
// automatic detection; one simulated camera of the USB3 line on the bus; and
// at the end the library ended (standin::EndLibrary) before the bus goes.
// Live frames of a streaming camera model are checked against the frames it
// sent (usb3sim::Expected).
#pragma once
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "host/poll.h"
#include "host/standin_camera.h"
#include "models/usb3_model.h"

namespace host {

// The geometry a frame getter reports.
struct FrameShape {
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
};
inline void ExpectShape(const FrameShape& got, const FrameShape& want) {
  EXPECT_EQ(got.w, want.w);
  EXPECT_EQ(got.h, want.h);
  EXPECT_EQ(got.bpp, want.bpp);
  ASSERT_EQ(got.channels, want.channels);
}

template <class Model>
class CameraHostTest : public sim::BusTest {
 protected:
  void SetUp() override {
    sim::BusTest::SetUp();
    prctl(PR_SET_TIMERSLACK, 1);
    EnableZELVICMessage(0);
    standin::RecordMessages();
    SetZELVICAutoDetectCamera(0);
  }
  void TearDown() override {
    standin::EndLibrary();
    if (model_) model_->StopStreams();
    zlvtime::SetScale(1);
    SetZELVICAutoDetectCamera(1);
    EnableZELVICMessage(1);
    sim::BusTest::TearDown();
  }

  // Plugs `model` in as the camera of product id `pid` at address 7.
  Model& Plug(uint16_t pid, std::shared_ptr<Model> model) {
    model_ = std::move(model);
    device_ = bus->Add(usb3sim::Usb3Spec(pid, 7, model_));
    return *model_;
  }
  // Starts the library, scans, finds the one camera with an id that starts
  // with `prefix` (kept in id_), opens and initialises it; `beforeInit` (when
  // given) runs on the open handle first, as for a host that chooses the
  // stream mode before the start-up. Null (and a fatal failure) when one of
  // these fails.
  void* OpenTheCamera(const std::string& prefix, const std::function<void(void*)>& beforeInit = nullptr) {
    void* handle = nullptr;
    [&] {
      ASSERT_EQ(InitZELVICResource(), 0);
      ASSERT_EQ(ScanZELVIC(), 1u);
      char id[64] = {0};
      ASSERT_EQ(GetZELVICId(0, id), 0);
      id_ = id;
      ASSERT_EQ(id_.rfind(prefix, 0), 0u) << id;
      handle = OpenZELVIC(id);
      ASSERT_NE(handle, nullptr);
      if (beforeInit) beforeInit(handle);
      ASSERT_EQ(InitZELVIC(handle), 0);
    }();
    return ::testing::Test::HasFatalFailure() ? nullptr : handle;
  }
  // The single frame into `buf`, with the geometry reported.
  static void ReadSingleFrame(void* handle, std::vector<uint8_t>& buf, const FrameShape& want) {
    FrameShape got;
    ASSERT_EQ(GetZELVICSingleFrame(handle, &got.w, &got.h, &got.bpp, &got.channels, buf.data()), 0);
    ExpectShape(got, want);
  }

  // Starts a single exposure and reads its frame into `buf` (filled with 0xEE
  // first), asking until it came, with the geometry `want` reported.
  static void ExposeAndReadSingle(void* handle, std::vector<uint8_t>& buf, const FrameShape& want) {
    std::fill(buf.begin(), buf.end(), 0xEE);
    ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
    ASSERT_EQ(UntilFrame([&] {
                FrameShape got;
                const int32_t r = GetZELVICSingleFrame(handle, &got.w, &got.h, &got.bpp, &got.channels, buf.data());
                if (r == 0) ExpectShape(got, want);
                return r;
              }),
              0);
  }

  // What the host gets of frame n of `g` as `d` cuts it; a camera whose
  // sensor sends its pixels in another order says what that changes.
  virtual std::vector<uint8_t> ExpectedFrame(uint64_t n, const usb3sim::Geometry& g, const usb3sim::Delivery& d) {
    return usb3sim::Expected(n, g, d);
  }
  // Whether `buf` starts with one of the frames the camera sent, as `d` cuts
  // it out of `g`, and holds `fill` right after it (nothing written past it).
  bool FromCamera(const std::vector<uint8_t>& buf, const usb3sim::Geometry& g, const usb3sim::Delivery& d,
                  uint8_t fill) {
    const size_t bytes = ExpectedFrame(0, g, d).size();
    if (bytes >= buf.size() || buf[bytes] != fill) return false;
    for (uint64_t n = model_->FramesSent() + 2; n-- > 0;)
      if (memcmp(ExpectedFrame(n, g, d).data(), buf.data(), bytes) == 0) return true;
    return false;
  }
  // Live frames through the interface until `count` were delivered, past
  // drops: each with the geometry `want` reported and one of the frames the
  // camera sent, as `d` cuts it out of `g`.
  void ExpectLiveFrames(void* handle, const usb3sim::Geometry& g, const usb3sim::Delivery& d, const FrameShape& want,
                        int count = 2) {
    std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1u, 0xEE);
    // Only the frame and the byte after it are checked: those are refilled,
    // so that a read that writes nothing never passes for the last frame.
    const size_t checked = std::min(buf.size(), ExpectedFrame(0, g, d).size() + 1);
    for (int i = 0; i < count; i++) {
      std::fill(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(checked), 0xEE);
      FrameShape got;
      ASSERT_EQ(UntilFrame([&] {
                  return GetZELVICLiveFrame(handle, &got.w, &got.h, &got.bpp, &got.channels, buf.data());
                }),
                0);
      ASSERT_NO_FATAL_FAILURE(ExpectShape(got, want));
      EXPECT_TRUE(FromCamera(buf, g, d, 0xEE)) << "not a window of a frame the camera sent";
    }
  }
  // Whether `buf` starts with one of the 8-bit frames the camera sent, as `d`
  // cuts it, widened to 16 bits (each sample the high byte of its two), and
  // holds `fill` right after it.
  bool FromCameraWidened(const std::vector<uint8_t>& buf, const usb3sim::Delivery& d, uint8_t fill) {
    std::vector<uint8_t> widened;
    for (uint64_t n = model_->FramesSent() + 2; n-- > 0;) {
      widened.clear();
      for (uint8_t v : usb3sim::Expected(n, {0, 0, 8}, d)) {
        widened.push_back(0);
        widened.push_back(v);
      }
      if (widened.size() < buf.size() && std::equal(widened.begin(), widened.end(), buf.begin()) &&
          buf[widened.size()] == fill)
        return true;
    }
    return false;
  }
  // `buf` holds one of the frames the camera sent, as `d` of geometry `g`
  // says, and nothing past it (the buffer was filled with 0xEE).
  void ExpectFrame(const std::vector<uint8_t>& buf, const usb3sim::Geometry& g, const usb3sim::Delivery& d) {
    EXPECT_TRUE(FromCamera(buf, g, d, 0xEE)) << "no frame the camera sent, or written past it";
  }

  Model& model() { return *model_; }

  std::shared_ptr<Model> model_;
  sim::Device* device_ = nullptr;
  std::string id_;
};

}  // namespace host
