// The mono model of the 9600 x 6422 new-generation camera: the gain curve
// of each read mode, the DDR switch and its fill level in live mode.
#pragma once
#include "ZLVN01BASE.h"

class ZLVN01M : public ZLVN01BASE {
 public:
  ZLVN01M();
  int32_t SetChipGain(void* handle, double gain) override;
  // A mono sensor has no white balance: nothing is stored or sent.
  int32_t SetChipWBRed(void* handle, double red) override;
  int32_t SetChipWBGreen(void* handle, double green) override;
  int32_t SetChipWBBlue(void* handle, double blue) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  double GetDDR(void* handle) override;
};
