// The cooled 4096 x 4118 camera (9 um pixels) of the ZLVN05 design: eight
// outputs of 512 pixels a row, 12-bit samples in its 16-bit live frames, a
// depth setter that restarts the stream, single frames read by the line's
// reader.
#pragma once
#include "ZLVN05A9.h"

// In-place re-alignment of `height` rows of 4096 pixels (whatever `width`
// says, but never past width x height pixels); `bits` 8 is one byte a
// pixel, any other value two. Bytes 0 to 3 are kept.
void ZLVN04PixelReAlignment(unsigned char* buffer, int width, int height, int bits);

extern const ZlvnClassRow kZlvn04Row;

class ZLVN04 : public ZLVN05A9 {
 public:
  ZLVN04();
  ~ZLVN04() override;

  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  double GetDDR(void* handle) override;
  // 16 bits or, for any other depth, 8: the camera, the stream and the
  // depth reported agree.
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  void UpdateParameters(void* handle) override;

  // One sensor register: its low byte.
  int32_t WriteCMOS(void* handle, uint16_t reg, uint16_t value);
};
