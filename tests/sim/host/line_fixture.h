// A test with one camera of the USB3 line on the simulated bus, opened
// through libusb, and a library object of class Lib driving it from device
// record 0 as the SDK leaves it after an open: handle, camera object, status
// present, open, libusb transport. The product id and camera type are the
// camera's (by default a camera of the line that a failed transfer resets,
// whose streamed frames carry no marker copy in front and which streams on
// endpoint 0x81); MakeModel makes the camera model. The library's waits run at 1/1000 of their
// length (zlvtime), and it logs nothing.
#pragma once
#include <libusb.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "models/usb3_model.h"

namespace coolsim {

template <class Lib, class Model, uint16_t Pid = 0xC368, uint32_t CamType = 4010>
class LineCameraTest : public sim::BusTest {
 protected:
  static constexpr uint16_t kPid = Pid;
  static constexpr uint32_t kCamType = CamType;
  static constexpr uint8_t kAddress = 5;

  // A model that needs arguments is made by the test's override.
  virtual std::shared_ptr<Model> MakeModel() {
    if constexpr (std::is_default_constructible_v<Model>) {
      return std::make_shared<Model>();
    } else {
      return nullptr;
    }
  }

  void SetUp() override {
    BusTest::SetUp();
    EnableZELVICMessage(0);
    prctl(PR_SET_TIMERSLACK, 1);
    zlvtime::SetScale(1000);
    model_ = MakeModel();
    sim::DeviceSpec spec = usb3sim::Usb3Spec(kPid, kAddress, nullptr);
    spec.model = model_;
    device_ = bus->Add(spec);
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    for (ssize_t i = 0; i < n; i++) {
      if (libusb_get_device_address(list[i]) == kAddress) {
        EXPECT_EQ(libusb_open(list[i], &handle_), 0);
      }
    }
    libusb_free_device_list(list, 1);
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);
    lib_ = std::make_unique<Lib>();
    lib_->usbtype = 3;
    lib_->camtype = kCamType;
    ResetDeviceRecord(0);
    DeviceRecord& r = cydev[0];
    r.vid = 0x1618;
    r.pid = kPid;
    r.asymode = 3;
    r.camera = lib_.get();
    r.isopen = 1;
    r.status = ZELVIC_CAMERA_ARRIVED;
    __atomic_store_n(&r.handle, static_cast<void*>(handle_), __ATOMIC_RELEASE);
    model_->ClearLog();
  }

  void TearDown() override {
    if (handle_ != nullptr) StopAsyZCamLive(handle_);
    if (model_) model_->StopStreams();
    if (handle_ != nullptr && !closed_) {
      libusb_release_interface(handle_, 0);
      libusb_close(handle_);
    }
    lib_.reset();
    free(cydev[0].RawData);
    ResetDeviceRecord(0);
    libusb_exit(nullptr);
    zlvtime::SetScale(1);
    EnableZELVICMessage(1);
    BusTest::TearDown();
  }

  void* h() { return handle_; }
  Model& model() { return *model_; }
  Lib& lib() { return *lib_; }
  // The library closed the handle itself (a disconnect).
  void Closed() { closed_ = true; }

  sim::Device* device_ = nullptr;

 private:
  std::shared_ptr<Model> model_;
  libusb_device_handle* handle_ = nullptr;
  std::unique_ptr<Lib> lib_;
  bool closed_ = false;
};

}  // namespace coolsim
