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
  int32_t GetNumberOfReadModes(void* handle, uint32_t* n) override;
  int32_t GetReadModeResolution(void* handle, uint32_t mode, uint32_t* w, uint32_t* h) override;
  int32_t GetReadModeName(void* handle, uint32_t mode, char* name) override;
  int32_t SetReadMode(void* handle, uint32_t mode) override;
  int32_t GetReadMode(void* handle, uint32_t* mode) override;

  // The read mode set; it reaches the camera at the next set-up, and until
  // then sizes and re-alignment stay on the mode the camera runs.
  uint32_t readmode = 0;

 protected:
  bool ReadMemoryFrame(void* handle, uint64_t frameBytes) override;
};
