// The monochrome and colour cameras of the 1280 x 960 sensor: the mono
// camera starts in single-frame mode; the colour camera starts live and
// turns gain and white balance into the sensor's four channel gains.
#pragma once
#include <cstdint>

#include "ZLVU01BASE.h"

class ZLVU01_M : public ZLVU01BASE {
 public:
  ZLVU01_M();
  ~ZLVU01_M() override;
};

class ZLVU01_C : public ZLVU01BASE {
 public:
  ZLVU01_C();

  int32_t SetChipGain(void* handle, double gain) override;

  // The channel base gain stops here.
  static constexpr uint32_t kBaseCap = 128;
};
