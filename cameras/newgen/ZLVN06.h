// The cooled 6.5 um camera of the ZLVN05 design with three read modes: HDR
// at 4096 x 2048, and two standard modes at 2048 x 2048, set through FPGA
// register 96 at set-up. Its single frames are read by the line's reader.
#pragma once
#include "ZLVN05.h"

// In-place re-alignment of a raw frame by read mode (0: eight outputs, 1
// and 2: four; others leave the rows); `bits` 8 is one byte a pixel, any
// other value two. Bytes 0 to 3 are kept.
void ZLVN06PixelReAlignment(unsigned char* buffer, int width, int height, int bits, int readmode);

extern const ZlvnClassRow kZlvn06Row;

class ZLVN06 : public ZLVN05 {
 public:
  ZLVN06();

  int32_t InitChipRegs(void* handle) override;
};
