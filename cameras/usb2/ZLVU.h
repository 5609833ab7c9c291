// The monochrome 1280 x 1024 camera of the USB2 CMOS line (5.2 um pixels):
// 8-bit transfers only, gain from a 73-entry register table, exposure from
// the sensor's own timing registers read back, and a row-noise window that
// reads 1312 columns so that every row can be levelled against its dark
// columns.
#pragma once
#include <cstdint>

#include "ZLVUBASE.h"

class ZLVU : public ZLVUBASE {
 public:
  ZLVU();

  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t DeChipRowNoise(void* handle, uint32_t on) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  void UpdateParameters(void* handle) override;

  static constexpr uint32_t kWidth = 1280, kHeight = 1024;
  // Columns read in row-noise mode, and the first image column among them.
  static constexpr uint32_t kRowNoiseWidth = 1312, kRowNoiseFirst = 15;
  static constexpr uint32_t kGainEntries = 73;
  // The value register 0x35 takes for gain table entry i (0..72).
  static uint16_t GainRegister(uint32_t i);

 private:
  // The row-noise mode of the window last applied (part of its cache).
  uint8_t lastrownoise = 0;
};
