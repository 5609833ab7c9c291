// The colour model of the IMX071 camera: its capabilities; everything else
// is the sensor base's.
#pragma once
#include <cstdint>

#include "ZLVT04BASE.h"

class ZLVK04C : public ZLVT04BASE {
 public:
  ZLVK04C() = default;
  ~ZLVK04C() override = default;

  int32_t IsChipHasFunction(CONTROL_ID id) override;
};
