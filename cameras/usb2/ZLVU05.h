// The colour 1280 x 960 camera of the USB2 CMOS line (3.75 um pixels), its
// sensor's 16-bit registers at 16-bit addresses written directly. Live mode
// reads the smallest of five fixed sensor windows that holds the request and
// cuts the rest in software; single frames read the whole sensor. The
// exposure follows the row length read back from the sensor, and a gain is
// split into one of eight analog steps and a digital word by the sensor's
// gain search, white balance scaling the red and blue words.
#pragma once
#include <cstdint>

#include "ZLVUBASE.h"

class ZLVU05 : public ZLVUBASE {
 public:
  ZLVU05();

  void InitCmos(void* handle) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double v) override;
  int32_t SetChipWBGreen(void* handle, double v) override;
  int32_t SetChipWBBlue(void* handle, double v) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;

  // Sets the sensor's clock for PLL mode 0..2 and answers 1; 0 (nothing
  // written) for another mode.
  uint32_t SetPll(void* handle, uint8_t mode);

  static constexpr uint32_t kWidth = 1280, kHeight = 960;
  // Rows the sensor exposes itself at most; the rest of a longer exposure
  // is counted by the camera in whole milliseconds.
  static constexpr uint16_t kMaxRows = 65000;

  // The clock ratio the exposure uses: 1 until a window sets it, so that an
  // exposure before the first window has a row time.
  uint32_t pllratio = 1;
  // The exposure is longer than the sensor's longest.
  int32_t longexposure = 0;
};
