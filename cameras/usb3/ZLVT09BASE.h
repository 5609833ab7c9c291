// Uncooled USB3 camera on the 1280 x 960 sensor with 3.75 um pixels.
#pragma once
#include "ZLVT08BASE.h"

class ZLVT09BASE : public ZLVTSENSORBASE {
 public:
  ZLVT09BASE();
};

// The colour model (camera type 4019).
class ZLVT09C : public ZLVT09BASE {
 public:
  ZLVT09C() = default;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
};
