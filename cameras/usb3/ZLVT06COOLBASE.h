// Cooled USB3 cameras on the 3056 x 2048 sensor with 2.4 um pixels
// (ZLVK06M, ZLVK06C, ZLVK17). The frame timing comes from the FPGA (VMAX and
// HMAX), single frames are exposed into the camera's frame memory, and the
// amplifier-glow suppression is a window of lines set in the FPGA.
#pragma once
#include <cstdint>

#include "ZLVT06BASE.h"

namespace zlvt06cool {

// Line length, frame length and shutter line of an exposure.
struct Timing {
  uint32_t hmax = 0, vmax = 0, shs = 0;
};
Timing TimingFor(double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic, bool superspeed,
                 double pixelperiod);

}  // namespace zlvt06cool

class ZLVT06COOLBASE : public ZLVT06SENSOR<ZLVTDDRCOOLBASE> {
 public:
  ZLVT06COOLBASE();

  int32_t DisConnectCamera(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  // Always 0: the camera's answers to the timing writes are not checked.
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  // 0: the frame is exposed into the camera's memory, not streamed; a stream
  // that a live session left running is stopped first, so that none of its
  // transfers waits on the endpoint the memory is read from.
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  // 0, or -1 when the stream could not start.
  int32_t BeginLiveExposure(void* handle) override;
  // Raise the stop flag only; the stream keeps running.
  int32_t StopLiveExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetStreamMode(void* handle, uint8_t mode) override;
  uint32_t GeDDRBufferThreshold() override;
  // 0 with a frame; -1 for a window outside the frame or a read that brought nothing.
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  double GetDDR(void* handle) override;

  int32_t WriteCMOS(void* handle, uint16_t reg, uint16_t value);
  void WriteCMOSSHS(void* handle, uint32_t shs);
  void WriteCMOSOffset(void* handle, uint32_t offset);
  void WriteCMOSGain(void* handle, uint32_t gain);

  // Pixel clock period in us behind the line time.
  double pixelperiod = 0.02;
  // Patch position written at every live start.
  uint32_t livepatchposition = 4290;

 private:
  int32_t Cancel(void* handle, const char* function);
};

class ZLVK06M : public ZLVT06COOLBASE {
 public:
  ZLVK06M() = default;
};

class ZLVK06C : public ZLVT06COOLBASE {
 public:
  ZLVK06C() = default;
};

class ZLVK17 : public ZLVT06COOLBASE {
 public:
  ZLVK17() = default;
};
