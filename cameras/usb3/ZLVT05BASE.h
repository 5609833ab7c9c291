// USB3 cameras on the 1920 x 1200 sensor with 5.86 um pixels, uncooled and
// cooled, colour and monochrome. The sensor's registers sit in three banks
// chosen by chip id (timing and depth, window, gain and offset); gain and
// offset have registers of their own, so they do not rewrite the timing.
// The window is chosen as for the other sensors of the family (one row of
// ZlvtSensorTable). The cooled models have no base of their own: the
// cooler, filter-wheel and GPS controls open by camera type.
#pragma once
#include <atomic>
#include <cstdint>

#include "ZLVT08BASE.h"

namespace zlvt05 {

// The sensor's frame for an exposure: line length, frame length, shutter
// line, and the minimum line when the line was lengthened (0: it was not).
struct Frame {
  uint32_t hmax = 0, vmax = 0, shs = 0, minline = 0;
  bool raised = false;  // VMAX was raised back to vmax_ref
};
Frame FrameFor(double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic, bool superspeed, uint32_t bits);

}  // namespace zlvt05

class ZLVT05BASE : public ZLVTSENSORBASE {
 public:
  ZLVT05BASE();

  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;

  // One byte to register `reg` of the bank `chip` (request 0xB8).
  int32_t WriteChip(void* handle, uint16_t chip, uint8_t reg, uint8_t value);

 protected:
  // Gain and offset: stored, marked, logged by `format` and written as a
  // 16-bit word to the gain bank's registers `reg` (low) and `reg` + 1.
  int32_t DirectSetting(void* handle, const char* function, const char* format, double value, double* member,
                        std::atomic<uint8_t>* changed, uint8_t reg);
  void WriteWindow(void* handle, uint32_t xs, uint32_t ys, uint32_t ww, uint32_t wh) override;
};

// Camera type 4001.
class ZLVT05M : public ZLVT05BASE {
 public:
  ZLVT05M() = default;
};

// Camera type 4002.
class ZLVT05C : public ZLVT05BASE {
 public:
  ZLVT05C() = default;
};

// Camera type 4004, cooled.
class ZLVK05M : public ZLVT05BASE {
 public:
  ZLVK05M() = default;
};

// Camera type 4005, cooled.
class ZLVK05C : public ZLVT05BASE {
 public:
  ZLVK05C() = default;
};
