// A simulated development device for the sample when no camera is attached:
// the test bench's USB bus with one camera of the USB3 line on it, streaming
// its full 8000 x 6000 sensor at 16 bits. Must exist before the library
// first initialises libusb; the process runs under umockdev's preload.
#pragma once
#include <cstdint>

namespace sample {

bool UnderUsbPreload();
// Re-runs this program with umockdev's preload library; returns only on failure.
void ReexecWithUsbPreload(char** argv);

class SimulatedCamera {
 public:
  SimulatedCamera();
  ~SimulatedCamera();  // ends libusb, then removes the bus
  SimulatedCamera(const SimulatedCamera&) = delete;
  SimulatedCamera& operator=(const SimulatedCamera&) = delete;
  uint32_t width() const;
  uint32_t height() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace sample
