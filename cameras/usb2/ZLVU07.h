// The cooled cameras of the 1280 x 960 sensor with the guide port: the
// monochrome model, and the colour model, which splits its gain into the
// sensor's analog steps and a digital gain scaled per channel by white
// balance, and runs the sensor set-up in its own set-up with a start gain
// by the stream mode.
#pragma once
#include <cstdint>

#include "ZLVU06BASE.h"

class ZLVU07_M : public ZLVU06BASE {
 public:
  ZLVU07_M();
};

class ZLVU07_C : public ZLVU06BASE {
 public:
  ZLVU07_C();

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipGain(void* handle, double gain) override;
};
