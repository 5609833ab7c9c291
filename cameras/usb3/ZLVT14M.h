// The cooled monochrome 2048 x 2048 camera of the USB3 line. Its firmware
// takes short command packets (request 0xD1) for start-up, exposure, gain,
// offset and bit depth instead of sensor registers, and its read-out
// interleaves the pixels of every two rows, which the frame delivery puts
// back in place.
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"

#define ZLVT14M_MAX_WIDTH 2048
#define ZLVT14M_MAX_HEIGHT 2048

// Puts the pixels of a frame of `x` by `y` samples of `bits` (8 or 16) back
// in place, block of two rows by block; other shapes are left as they are.
void ZLVT14MPixelReAlignment(uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits);

// The analog and digital gain codes of a gain setting (truncated, clamped to
// 0..24).
struct ZLVT14MGainCode {
  uint8_t analog, digital;
};
ZLVT14MGainCode ZLVT14MGainCodes(double gain);

class ZLVT14M : public ZLVTCOOLBASE {
 public:
  ZLVT14M();

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  void UpdateParameters(void* handle) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

 private:
  // One command packet on request 0xD1.
  int32_t SendCommand(void* handle, uint8_t* packet, uint16_t length);

  // Output geometry with which UpdateParameters last started the stream.
  uint32_t streamsizex = 0, streamsizey = 0, streambits = 0;
};
