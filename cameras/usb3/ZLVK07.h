// The monochrome and colour models of the 5544 x 3684 cooled camera.
#pragma once
#include <cstdint>

#include "ZLVT07BASE.h"

// Replaces the start and the readout of a single exposure too, which the colour model leaves to
// the base.
class ZLVK07 : public ZLVT07BASE {
 public:
  int32_t BeginSingleExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  double GetDDR(void* handle) override;
};

class ZLVK07C : public ZLVT07BASE {
 public:
  // Gives the Bayer code for CAM_BAYERPATTERN, not 0.
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  double GetDDR(void* handle) override;
};
