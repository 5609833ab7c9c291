// The colour camera of the 4656 x 3522 sensor.
#pragma once
#include "ZLVT02BASE.h"

class ZLVK02C : public ZLVT02BASE {
 public:
  ZLVK02C() = default;
  ~ZLVK02C() override = default;
};
