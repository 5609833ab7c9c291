// The colour model of the IMX193 camera: its capabilities and its DDR fill
// report; everything else is the sensor base's.
#pragma once
#include <cstdint>

#include "ZLVT11BASE.h"

class ZLVK11C : public ZLVT11BASE {
 public:
  ZLVK11C() = default;
  ~ZLVK11C() override = default;

  int32_t IsChipHasFunction(CONTROL_ID id) override;
  double GetDDR(void* handle) override;
};
