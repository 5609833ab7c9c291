// A small colour camera of the USB3 line. It keeps its settings, answers
// capability and range queries, switches the transfer depth and prepares the
// stream; exposure, gain and offset are stored without being sent, and its
// frame operations are the camera base class's.
#pragma once
#include <cstdint>

#include "ZLVBASE.h"

#define ZLVT10C_MAX_WIDTH 1952
#define ZLVT10C_MAX_HEIGHT 1237

class ZLVT10C : public ZLVBASE {
 public:
  ZLVT10C();

  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
};
