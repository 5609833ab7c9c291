// The cooled USB3 cameras on the 1920 x 1080 sensor with 2.9 um pixels: the
// design of ZLVT09COOLBASE.h with this sensor's row, and gain and offset
// written straight to the sensor.
#pragma once
#include <cstdint>

#include "ZLVT09COOLBASE.h"

class ZLVT12COOLBASE : public ZLVTCOOLSENSORBASE {
 public:
  ZLVT12COOLBASE();

  // Stored and written at once; 0.
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipGain(void* handle, double gain) override;

  // One sensor register byte (request 0xB8, wValue 0); the request's result.
  int32_t writeCMOS(void* handle, uint16_t reg, uint8_t value);
};

// The monochrome model (camera type 4028).
class ZLVK12M : public ZLVT12COOLBASE {
 public:
  ZLVK12M() = default;
};

// The colour model (camera type 4029).
class ZLVK12C : public ZLVT12COOLBASE {
 public:
  ZLVK12C() = default;
};
