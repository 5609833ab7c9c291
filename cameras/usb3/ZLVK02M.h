// The monochrome camera of the 4656 x 3522 sensor.
#pragma once
#include "ZLVT02BASE.h"

class ZLVK02M : public ZLVT02BASE {
 public:
  ZLVK02M() = default;
  ~ZLVK02M() override = default;
};
