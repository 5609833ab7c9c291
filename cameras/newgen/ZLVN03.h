// The cooled 14304 x 10748 mono camera (3.76 um pixels): the design of the
// 9600 x 6422 camera with its own sensor constants, a gain command that
// carries one of eight read modes, and its own reader of the frame memory.
#pragma once
#include "ZLVN01BASE.h"

// Its outputs arrive in pixel order: nothing moves.
void ZLVN03PixelReAlignment(unsigned char* buffer, int width, int height, int bits);

// The analog word, digital factor and the two mode words of a gain setting.
struct ZLVN03GainWords {
  uint16_t a, d, m, c;
};
ZLVN03GainWords ZLVN03GainOf(uint32_t readmode, double gain);

class ZLVN03 : public ZLVN01BASE {
 public:
  ZLVN03();

  int32_t SetChipGain(void* handle, double gain) override;
  // The balance is stored and the exposure sent again.
  int32_t SetChipWBRed(void* handle, double red) override;
  int32_t SetChipWBGreen(void* handle, double green) override;
  int32_t SetChipWBBlue(void* handle, double blue) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  // The line's bins: the effective and overscan areas stay as constructed.
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  double GetDDR(void* handle) override;
};
