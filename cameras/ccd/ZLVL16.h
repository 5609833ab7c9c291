// ZLVL16: the first-generation live camera on the small register block. Its
// read-out is programmed by one TOBREG block, exposure and gain by interrupt
// commands; each live frame is one fixed 692 x 504 raw block of which the
// 640 x 480 image is cut.
#pragma once
#include <cstdint>

#include "ZLVOLDBASE.h"

class ZLVL16 : public ZLVOLDBASE {
 public:
  ZLVL16();
  ~ZLVL16() override = default;

  int32_t DisConnectCamera(void* handle) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  // The stop ends a live read waiting on the camera first.
  void EndLiveRead() override { flagquit = 1; }
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // The raw frame and the image in it, set by SetChipResolution.
  uint32_t rawwidth = 0, rawheight = 0, imagewidth = 0, imageheight = 0, imagex = 0, imagey = 0;

 private:
  int32_t Start(void* handle);
};
