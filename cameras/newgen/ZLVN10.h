// The cooled 11 um camera of the ZLVN05 design with two read modes: HDR at
// 4096 x 2048 and STD at 2048 x 2048. The read mode and the stream mode
// choose the camera's read-out mode, FPGA register 142 is 1 while it
// streams or exposes, and its sixteen outputs send rows (HDR) or row pairs
// (STD). Single frames are read by the line's reader with 30 spare units.
#pragma once
#include <atomic>
#include <cstdint>

#include "ZLVN05A9.h"

// In-place re-alignment by read mode (0 HDR by rows, 1 STD by row pairs,
// others leave the frame); `bits` 8 is one byte a pixel, any other value
// two. Bytes 0 to 3 are kept.
void ZLVN10PixelReAlignment(unsigned char* buffer, int width, int height, int bits, int readmode);

// The gain words of a gain in HDR (`std` false) or STD.
struct ZLVN10GainWords {
  uint16_t w[6];
};
ZLVN10GainWords ZLVN10GainOf(double gain, bool std);

extern const ZlvnClassRow kZlvn10Row;

class ZLVN10 : public ZLVN05A9 {
 public:
  ZLVN10();
  ~ZLVN10() override;

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  // Begins and ends with lines of its own.
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  // Gain, offset, traffic and the DDR switch (on for single frames) again.
  void ResetParameters(void* handle);


 protected:
  // Logs the start's number and counts it.
  void SingleStarts() override;

 public:
  // Single-frame starts over the life of the library, of every camera.
  static std::atomic<uint16_t> seq;
};
