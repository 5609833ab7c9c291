// The cooled 2112 x 2048 camera (14.01 um pixels), built like ZLVN05: its
// sensor sends row pairs through eight outputs, its single-frame set-up
// neither sets the speed nor clears the frame memory, and it keeps the base
// class's burst operations.
#pragma once
#include "ZLVN05.h"

// In-place re-alignment of a raw frame of `height` rows of `width` pixels,
// by row pairs (an odd last row stays); `bits` 8 is one byte a pixel, any
// other value two.
void ZLVN07PixelReAlignment(unsigned char* buffer, int width, int height, int bits);

extern const ZlvnClassRow kZlvn07Row;

class ZLVN07 : public ZLVN05FAMILY {
 public:
  ZLVN07() : ZLVN05FAMILY(kZlvn07Row) {}
  uint32_t GetChipMemoryLength() override;
};
