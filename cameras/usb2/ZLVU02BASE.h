// The USB2 cameras whose sensors have 16-bit registers at 8-bit addresses:
// the colour and mono 2592 x 1944 cameras and the colour 2048 x 1536 one.
// One body over a row of what the models do differently: the exposure from
// the sensor's timing registers read back (blanking by the bin codes), the
// three-range colour gain with white balance, the traffic, speed and depth,
// the window (the request itself, or in single-frame mode the whole sensor
// with the window cut in software) and the focus strip.
#pragma once
#include <cstdint>

#include "ZLVUBASE.h"

// What a model of the family does its own way.
struct ZlvU02Row {
  const char* file;        // the name its lines are logged under
  const char* windowFile;  // the name its window lines are logged under
  uint32_t width, height;
  // Rows and columns of the sensor above and left of the image.
  uint32_t rowMargin, columnMargin;
  // The white-balance value that stands for a factor 0 in the colour gain
  // ((value + this) x 0.01).
  double balanceBase;
  enum Speed : uint8_t { kSixteenBitsAtOne, kAsAsked, kLiveOnly } speed;
  bool speedLogged, speedFlagged;
  bool trafficFlagged;
  // Sends "no long exposure" before the exposure is worked out.
  bool exposureClearsFirst;
  // Transfers 8 bits whatever is asked.
  bool eightBitsOnly;
  // The depth re-applies the window in live mode only.
  bool depthWindowLiveOnly;
  // Single frames read the whole sensor and cut the window in software.
  bool singleReadsWholeSensor;
  // The focus strip in both modes (else in single-frame mode only, with
  // the focus mode set).
  bool focusInBothModes;
  // What the camera starts with: pixel (um) and chip (mm) sizes, exposure
  // (us), gain, frames skipped after a change, stream mode; a colour camera
  // also white balance 50 and its Bayer pattern.
  double pixel, chipw, chiph, camtime, camgain;
  uint8_t skipframes, streammode;
  bool colour;
};

class ZLVU02BASE : public ZLVUBASE {
 public:
  explicit ZLVU02BASE(const ZlvU02Row& row);

  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double v) override;
  int32_t SetChipWBGreen(void* handle, double v) override;
  int32_t SetChipWBBlue(void* handle, double v) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t centerx, uint32_t centery) override;

  // Green, red and blue gain registers of `gain` with the red and blue
  // factors; 0.
  int32_t SetColorGain(void* handle, double gain, double redfactor, double bluefactor);

  // Rows the sensor exposes itself at most; longer exposures are counted by
  // the camera in whole milliseconds.
  static constexpr uint16_t kMaxRows = 15000;
  // The smallest horizontal blanking by row and column bin code.
  static uint32_t MinimumBlanking(uint32_t rowBin, uint32_t columnBin);

 protected:
  const ZlvU02Row& row_;
};
