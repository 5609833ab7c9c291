// The colour camera of the 4968 x 3378 sensor: its controls and the DDR
// switch it reports.
#pragma once
#include <cstdint>

#include "ZLVT03BASE.h"

class ZLVK03C : public ZLVT03BASE {
 public:
  ZLVK03C() = default;

  // 0 for the controls it has, the Bayer code for CAM_BAYERPATTERN, else -1.
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  // In live mode the frame memory's fill count (low 16 bits) first becomes
  // the DDR value.
  double GetDDR(void* handle) override;
};
