/*
 * Puts a modelled USB camera on a simulated bus. A program checks for the preload first and
 * re-executes itself when it is absent, since the loader reads LD_PRELOAD only at process start;
 * the camera is constructed after that.
 */
#include "simulated_camera.h"

#include <libusb.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "models/usb3_model.h"
#include "sim.h"

namespace sample {

namespace {
constexpr uint32_t kWidth = 8000, kHeight = 6000;
constexpr uint16_t kDevelopmentDevice = 0x5301;
}  // namespace

bool UnderUsbPreload() {
  const char* preload = getenv("LD_PRELOAD");
  return preload != nullptr && strstr(preload, "umockdev-preload") != nullptr;
}

void ReexecWithUsbPreload(char** argv) {
  std::string preload = "libumockdev-preload.so.0";
  // Earlier entries stay behind the new one, so a.so gives libumockdev-preload.so.0:a.so.
  if (const char* old = getenv("LD_PRELOAD"); old != nullptr && *old != 0) preload += std::string(":") + old;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  // A sanitizer build must accept the preload library ahead of its runtime.
  std::string asan = "verify_asan_link_order=0";
  if (const char* old = getenv("ASAN_OPTIONS"); old != nullptr && *old != 0) asan += std::string(":") + old;
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  execv("/proc/self/exe", argv);
  perror("execv");
}

struct SimulatedCamera::Impl {
  sim::Bus bus;
  std::shared_ptr<usb3sim::Usb3Camera> model;
};

SimulatedCamera::SimulatedCamera() : impl_(new Impl) {
  // Timer slack is per thread and inherited by threads created later, so 1 ns is set before the
  // model runs.
  prctl(PR_SET_TIMERSLACK, 1);
  usb3sim::Usb3Camera::Options options;
  options.streamsWithoutStart = true;  // the development device streams from power-up
  impl_->model = std::make_shared<usb3sim::Usb3Camera>(options);
  impl_->model->SetLogging(false);
  impl_->model->SetGeometry({kWidth, kHeight, 16});
  impl_->bus.Add(usb3sim::Usb3Spec(kDevelopmentDevice, 2, impl_->model));
  impl_->model->Run();
}

SimulatedCamera::~SimulatedCamera() {
  impl_->model->StopStreams();
  // The library holds the default context once per start; the bus goes last.
  for (int i = 0; i < 16; i++) libusb_exit(nullptr);
  // Members go in reverse order: this reference to the model is dropped, then the bus is
  // destroyed.
  delete impl_;
}

uint32_t SimulatedCamera::width() const { return kWidth; }
uint32_t SimulatedCamera::height() const { return kHeight; }

}  // namespace sample
