// The cooled 2496 x 2080 colour camera (3.45 um pixels). It is driven by the
// command packets of request 0xD1 like the rest of the new generation, but
// streams through the line's live path, which its UpdateParameters restarts
// when the output geometry changes. Single frames come from its frame memory,
// with a few units beyond the fill count and a column band it clears.
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"

class ZLVN09 : public ZLVTCOOLBASE {
 public:
  ZLVN09();
  ~ZLVN09() override;

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  void UpdateParameters(void* handle) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  double GetDDR(void* handle) override;
  int32_t SetDDR(void* handle, double on) override;

  uint32_t marginleft = 8, marginright = 32, margintop = 12, marginbottom = 0;
  // The expected fill of one frame and the fill a single-frame read waits for.
  int32_t ApproxDDR = 0, ApproxDDR_Target = 0;
};
