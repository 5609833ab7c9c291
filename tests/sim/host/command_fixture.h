// A test with one CommandCamera on the simulated bus, opened through libusb,
// and a library object of type Lib driving it as a libusb connection.
#pragma once
#include <memory>

#include "fixture.h"
#include "models/command_model.h"

namespace cmdsim {

template <class Lib>
class CommandCameraTest : public sim::BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    cam_ = PlugAndOpen(*bus);
    model().ClearLog();
    FreshLibrary();
  }
  void TearDown() override {
    lib_.reset();
    CloseAndExit(cam_);
    BusTest::TearDown();
  }
  // A new library object in its constructed state.
  void FreshLibrary() {
    lib_ = std::make_unique<Lib>();
    lib_->usbtype = 3;
  }
  void* h() { return cam_.handle; }
  CommandCamera& model() { return *cam_.model; }
  Lib& lib() { return *lib_; }

 private:
  OpenedCamera cam_;
  std::unique_ptr<Lib> lib_;
};

}  // namespace cmdsim
