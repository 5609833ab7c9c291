// Colour model of the cooled 7380 x 4908 camera.
#pragma once
#include "ZLVT13BASE.h"

class ZLVK13C : public ZLVT13BASE {
 public:
  ZLVK13C() = default;
  ~ZLVK13C() override = default;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  double GetDDR(void* handle) override;
};
