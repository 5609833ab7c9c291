// The cooled 4212 x 2850 colour camera (4.63 um pixels, 4164 x 2796 of them
// light-sensitive). It starts in live mode, streams 8-bit live frames of the
// window's rows, keeps single frames of the whole sensor in 16 bits in its
// frame memory (counted in bytes, behind a 32-byte header), re-sends its
// settings before every exposure, and sends the rows of every frame with the
// pairs 1-2, 3-4, ... exchanged, which both frame paths put back.
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"

// Exchanges rows 1 and 2, 3 and 4, ... of `rows` rows of `rowBytes` bytes in
// place; row 0 stays, and an odd last row without a partner too.
void ZLVN08ExchangeRowPairs(uint8_t* frame, uint64_t rowBytes, uint32_t rows);

// The frame-memory repair of a frame of `rows` rows of `width` samples of
// `bytesPerSample` bytes: the last 26 rows and the last 4 samples of every
// row cleared, then the row pairs exchanged.
void ZLVN08RepairFrame(uint8_t* frame, uint32_t width, uint32_t rows, uint32_t bytesPerSample);

class ZLVN08 : public ZLVTCOOLBASE {
 public:
  ZLVN08();

  int32_t InitChipRegs(void* handle) override;
  int32_t ReSetParams2cam(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double v) override;
  int32_t SetChipWBGreen(void* handle, double v) override;
  int32_t SetChipWBBlue(void* handle, double v) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t SetStreamMode(void* handle, uint8_t mode) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  double GetDDR(void* handle) override;
  int32_t SetDDR(void* handle, double on) override;

  // The memory's fill in bytes (3 bytes little-endian in 512-byte units).
  uint32_t readDDRNum(void* handle);

  uint32_t livexoffset = 48, liveystart = 28;
  // The fill of a whole-sensor frame and the fill a single-frame read waits for.
  int32_t ApproxDDR = 0, ApproxDDR_Target = 0;
  double lastexposure = 20000.0;

 private:
  int32_t SendGainAndBalance(void* handle);
  // Reads one frame out of the memory into rawarray: false without one.
  bool ReadMemoryFrame(void* handle);
};
