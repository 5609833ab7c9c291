// What the CCD bench cameras (ccd_model, first_ccd_model) share of the frame
// they send on their frame endpoint: the function that makes its samples, the
// exposures started, the bytes of the current frame sent, and the byte where
// the camera holds the frame back or unplugs. The test side's accessors take
// the model's lock; the checks run in handlers, which hold it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "command_model.h"
#include "sim.h"
#include "usb3_model.h"

namespace ccdsim {

using SampleFn = std::function<uint16_t(uint64_t exposure, uint32_t row, uint32_t column)>;

class CcdFrameCamera : public cmdsim::CommandCamera {
 public:
  // --- test side; each takes the model's lock ---
  void SetSample(SampleFn f) {
    auto l = Lock();
    sample_ = std::move(f);
  }
  uint16_t SampleAt(uint64_t exposure, uint32_t row, uint32_t column) const {
    auto l = Lock();
    return sample_(exposure, row, column);
  }
  uint64_t Exposures() const {
    auto l = Lock();
    return exposures_;
  }
  uint64_t FrameBytesSent() const {  // of the current frame
    auto l = Lock();
    return sent_;
  }
  // The camera sends nothing past byte `at` of the frame until Release: a
  // read that reaches past it waits.
  void HoldAt(uint64_t at) {
    auto l = Lock();
    holdAt_ = at;
  }
  void Release() {
    auto l = Lock();
    holdAt_ = UINT64_MAX;
  }
  // The camera unplugs when a read reaches past byte `at` of the frame.
  void UnplugAt(uint64_t at) {
    auto l = Lock();
    unplugAt_ = at;
  }

 protected:
  // Whether a read up to byte `end` of the frame reaches past the unplug
  // byte; that byte is then used up.
  bool PassesUnplug(uint64_t end) {
    if (end <= unplugAt_) return false;
    unplugAt_ = UINT64_MAX;
    return true;
  }
  // Whether a read up to byte `end` reaches past the hold.
  bool PassesHold(uint64_t end) const { return end > holdAt_; }

  SampleFn sample_ = [](uint64_t n, uint32_t row, uint32_t column) { return usb3sim::Raw16(n, column, row); };
  uint64_t exposures_ = 0;
  uint64_t sent_ = 0;  // of the current frame

 private:
  uint64_t holdAt_ = UINT64_MAX, unplugAt_ = UINT64_MAX;
};

// A CCD camera `model` of `vid`:`pid` on the bus at `address` (port
// `address`); the caller adds the endpoints of its family.
inline sim::DeviceSpec CcdBusSpec(uint16_t vid, uint16_t pid, uint8_t address, std::shared_ptr<CcdFrameCamera> model) {
  sim::DeviceSpec spec;
  spec.idVendor = vid;
  spec.idProduct = pid;
  spec.address = address;
  spec.ports = {address};
  spec.model = std::move(model);
  return spec;
}

}  // namespace ccdsim
