// Colour model of the cooled 6036 x 4036 camera.
#pragma once
#include "ZLVT01BASE.h"

class ZLVK01C : public ZLVT01BASE {
 public:
  ZLVK01C() = default;
  ~ZLVK01C() override = default;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
};
