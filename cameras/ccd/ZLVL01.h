// ZLVL01: the first-generation 8-bit guide camera. It programs its sensor
// window and gain with requests 0x13, 0x14 and 0x16, starts each exposure
// with request 0x12 inside the frame read, and reads the whole frame in one
// block of rows 244 bytes wider than the image.
#pragma once
#include <cstdint>

#include "ZLVOLDBASE.h"

class ZLVL01 : public ZLVOLDBASE {
 public:
  ZLVL01();
  ~ZLVL01() override = default;

  int32_t InitChipRegs(void* handle) override;
  int32_t ReSetParams2cam(void* handle) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // Programs the sensor for a width x height read-out (x and y unused) at
  // `gain` (0..100); false when the packet or the set-up request failed.
  bool setParameters(void* handle, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint16_t gain);

  // Bytes of one frame transfer, from the last programming.
  uint32_t framebytes = 0;

 private:
  uint16_t Gain16() const;
};
