// The colour model of the 9600 x 6422 new-generation camera: white balance,
// folded into the gain command, and the gain curve of each read mode.
#pragma once
#include "ZLVN01BASE.h"

class ZLVN01C : public ZLVN01BASE {
 public:
  ZLVN01C();
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double red) override;
  int32_t SetChipWBGreen(void* handle, double green) override;
  int32_t SetChipWBBlue(void* handle, double blue) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
};
