// The cooled 7936 x 6134 camera (10 um pixels). It is driven by the command
// packets of request 0xD1: live frames stream in 8 or 16 bits after read-out
// mode 0, single frames land in the camera's frame memory as 16-bit frames
// after mode 1 and are read from there. Its sensor sends every row through
// eight parallel outputs; both frame paths put the pixels back in order.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "ZLVTCOOLBASE.h"

// In-place re-alignment of a raw frame of `height` rows of `width` pixels;
// `bits` 8 is one byte a pixel, any other value two.
void ZLVN05PixelReAlignment(unsigned char* buffer, int width, int height, int bits);

// The analog and digital gain words of a gain setting.
struct ZLVN05GainWords {
  uint16_t analog, digital;
};
ZLVN05GainWords ZLVN05GainOf(double gain);

class ZLVN05 : public ZLVTCOOLBASE {
 public:
  ZLVN05();

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  void UpdateParameters(void* handle) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t BurstModeStart(void* handle, uint16_t start) override;
  int32_t BurstModeEnd(void* handle, uint16_t end) override;
  int32_t EnableBurstCountFun(void* handle, bool on) override;
  int32_t EnableBurstMode(void* handle, bool on) override;
  int32_t ResetFrameCounter(void* handle) override;
  int32_t SetBurstIDLE(void* handle) override;
  int32_t ReleaseBurstIDLE(void* handle) override;
  double GetDDR(void* handle) override;

  // The expected fill of one frame and the fill a single-frame read waits for.
  int32_t ApproxDDR = 0, ApproxDDR_Target = 0;

 private:
  // Burst-mode registers the camera does not implement: each write is made,
  // its result ignored, and the operation fails.
  int32_t Unimplemented(void* handle, const char* function, const char* text,
                        std::initializer_list<std::pair<uint16_t, uint16_t>> writes, uint8_t request);
};
