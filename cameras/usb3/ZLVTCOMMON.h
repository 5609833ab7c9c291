// The development device of the USB3 line: it streams frames through the
// asynchronous stream but programs nothing on the sensor side; exposure,
// gain, offset and white balance are only stored.
#pragma once
#include <cstdint>

#include "ZLVTBASE.h"

// Hook for re-ordering the pixels of a development sensor; it leaves the
// frame as it came.
void ZLVTCOMMONPixelReAlignment(uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits);

class ZLVTCOMMON : public ZLVTBASE {
 public:
  ZLVTCOMMON();

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double red) override;
  int32_t SetChipWBGreen(void* handle, double green) override;
  int32_t SetChipWBBlue(void* handle, double blue) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
};
