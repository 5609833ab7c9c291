// A test of one camera class through the C interface, as a host program uses
// it: messages off, the library's host callback recording (direct mode), no
// automatic detection; one simulated camera of the USB3 line on the bus; and
// at the end the library ended (standin::EndLibrary) before the bus goes.
#pragma once
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVTIME.h"
#include "fixture.h"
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
  // with `prefix` (kept in id_), opens and initialises it. Null (and a fatal
  // failure) when one of these fails.
  void* OpenTheCamera(const std::string& prefix) {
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

  // Whether `buf` holds one of the frames the camera sent, as `d` cuts it
  // out of `g`, with nothing written past it (0xEE there).
  bool FromCamera(const std::vector<uint8_t>& buf, const usb3sim::Geometry& g, const usb3sim::Delivery& d) {
    const size_t bytes = static_cast<size_t>(d.w) * d.h * (d.bits > 8 ? 2 : 1);
    EXPECT_EQ(buf.at(bytes), 0xEE) << "written past the frame";
    for (uint64_t n = model_->FramesSent() + 2; n-- > 0;)
      if (memcmp(usb3sim::Expected(n, g, d).data(), buf.data(), bytes) == 0) return true;
    return false;
  }

  Model& model() { return *model_; }

  std::shared_ptr<Model> model_;
  sim::Device* device_ = nullptr;
  std::string id_;
};

}  // namespace host
