// The colour 1280 x 1024 camera whose sensor is programmed one 8-bit
// register at a time (3.63 um pixels, Bayer pattern 3): a 19-byte sensor
// packet by request 0xB8, the frame window's columns and rows in a 64-byte
// block by request 0xB5, and colour gains and the window's read-out as
// commands on the command endpoint. Two output windows (the whole sensor and
// 640 x 480), an exposure in whole frame periods plus a line position, a
// two-segment gain code and 8 bits only. Live mode starts the camera's
// video; this library reads no frame of it.
#pragma once
#include <cstdint>

#include "ZLVBASE.h"

class ZLVS12 : public ZLVBASE {
 public:
  ZLVS12();
  ~ZLVS12() override;

  int32_t DisConnectCamera(void* handle) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double v) override;
  int32_t SetChipWBGreen(void* handle, double v) override;
  int32_t SetChipWBBlue(void* handle, double v) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t ReservedFunction(uint32_t w, uint32_t h, uint32_t, uint32_t, uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // One sensor register by its 19-byte packet; the transfer's result.
  int32_t w_i2c_imx035(void* handle, uint8_t reg, uint8_t value);

  static constexpr uint32_t kWidth = 1280, kHeight = 1024;

 private:
  // The colour-gain command {3, R, G, G, B}.
  void SendColourGains(void* handle, uint8_t red, uint8_t green, uint8_t blue);
  // One colour's value stored, then the gains of all three sent.
  int32_t SetBalance(void* handle, double* value, double v);
  // The 16-bit `value` in two sensor registers, low byte first.
  void WritePair(void* handle, uint8_t low, uint8_t high, uint32_t value);
};
