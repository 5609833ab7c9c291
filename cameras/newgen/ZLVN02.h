// The cooled 14304 x 10748 mono camera read from the sensor's top-left
// corner: the design of the 9600 x 6422 camera without an output window on
// the camera, with exposures started by FPGA pulses, no long-exposure
// sequence, and a frame-memory reader counting 4-byte units.
#pragma once
#include "ZLVN01BASE.h"

// Its outputs arrive in pixel order: nothing moves.
void ZLVN02PixelReAlignment(unsigned char* buffer, int width, int height, int bits);

class ZLVN02 : public ZLVN01BASE {
 public:
  ZLVN02();

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double red) override;
  int32_t SetChipWBGreen(void* handle, double green) override;
  int32_t SetChipWBBlue(void* handle, double blue) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  // The frame is the top-left xsize x ysize of the sensor: x and y are only
  // checked and kept.
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  // 8 or 16 bits; every depth re-applies the window.
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  double GetDDR(void* handle) override;
  // The line's: one read mode, the line's bins and traffic, the DDR switch
  // in FPGA register 30.
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetDDR(void* handle, double on) override;
  int32_t GetNumberOfReadModes(void* handle, uint32_t* count) override;
  int32_t GetReadModeResolution(void* handle, uint32_t mode, uint32_t* w, uint32_t* h) override;
  int32_t GetReadModeName(void* handle, uint32_t mode, char* name) override;
  int32_t SetReadMode(void* handle, uint32_t mode) override;
  int32_t GetReadMode(void* handle, uint32_t* mode) override;
};
