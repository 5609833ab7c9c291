// The colour 728 x 512 camera of the USB2 CMOS line (5.6 um pixels, Bayer
// pattern 2). Its sensor has 16-bit register addresses and values; the
// exposure goes in rows of the line length read back from the sensor, with
// the rest of a long exposure counted by the camera in milliseconds. Live
// mode sets the smallest of three sensor windows that holds the request and
// cuts the rest in software; single-frame mode reads the whole sensor. Every
// applied window runs the whole sensor set-up again.
#pragma once
#include <cstdint>

#include "ZLVUBASE.h"

class ZLVU03_C : public ZLVUBASE {
 public:
  ZLVU03_C();
  ~ZLVU03_C() override;

  void InitCmos(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double v) override;
  int32_t SetChipWBGreen(void* handle, double v) override;
  int32_t SetChipWBBlue(void* handle, double v) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  uint32_t GetChipMemoryLength() override;
  // It does not answer that it is colour, yet its frames are debayered.
  uint32_t GetHostFrameLength() override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;

  static constexpr uint32_t kWidth = 728, kHeight = 512;

  // Line length (pixel clocks) read back after the last window; the USB
  // traffic is added to it.
  uint32_t linelengthbase = 469;
  // The gain stages of the last gain setting: every gain register holds
  // stage2 x 4096 + stage1 x 64 + a 6-bit part.
  uint32_t gainstage1 = 0, gainstage2 = 1;
  // The 6-bit blue and red parts of the last white balance.
  uint32_t wbbluecode = 0, wbredcode = 0;

 private:
  uint16_t GainBase() const { return static_cast<uint16_t>(gainstage2 * 4096 + gainstage1 * 64); }
  // Red or blue: the value kept, its 6-bit code over the gain stages in `reg`.
  int32_t SetBalance(void* handle, const char* function, double v, double* value, uint32_t* code, uint16_t reg);
};
