// The models of the sensor family with 8-bit register addresses: the colour
// and mono 2592 x 1944 cameras and the colour 2048 x 1536 camera.
#pragma once
#include <cstdint>

#include "ZLVU02BASE.h"

// The colour 2592 x 1944 camera.
class ZLVU02_C : public ZLVU02BASE {
 public:
  ZLVU02_C();
};

// The mono 2592 x 1944 camera: gain from a 67-entry register table.
class ZLVU02_M : public ZLVU02BASE {
 public:
  ZLVU02_M();

  int32_t SetChipGain(void* handle, double gain) override;
  // No white balance: the defaults of every camera.
  int32_t SetChipWBRed(void* handle, double v) override { return ZLVBASE::SetChipWBRed(handle, v); }
  int32_t SetChipWBGreen(void* handle, double v) override { return ZLVBASE::SetChipWBGreen(handle, v); }
  int32_t SetChipWBBlue(void* handle, double v) override { return ZLVBASE::SetChipWBBlue(handle, v); }

  static constexpr uint32_t kGainEntries = 67;
  // The value register 0x35 takes for gain table entry i (past the end: the
  // last entry).
  static uint16_t GainRegister(uint32_t i);

 private:
  // A gain was written, so an equal one need not be sent again.
  bool gainWritten_ = false;
};

// The colour 2048 x 1536 camera, 8-bit transfers only.
class ZLVU04_C : public ZLVU02BASE {
 public:
  ZLVU04_C();
};
