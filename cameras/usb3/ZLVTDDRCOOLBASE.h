// Base of the cooled sensor bases whose frames pass through the camera's DDR
// memory while they are streamed. Every exposure start programs the FPGA
// frame buffer (DDR size, DDR reset, patch position, frame lock, VMAX and
// HMAX) with the frame engine held idle meanwhile. Its stops only raise the
// stop flag; cancel-with-readout and disconnect stop the stream.
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"

class ZLVTDDRCOOLBASE : public ZLVTCOOLBASE {
 public:
  ZLVTDDRCOOLBASE();

  int32_t DisConnectCamera(void* handle) override;
  // 0x2001 (ZELVIC_READ_DIRECTLY) after a stop (the stream is started, or
  // taken over as a stop left it), 0 while an exposure runs on the stream;
  // -1 when the stream could not start.
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  // 0, or -1 when the stream could not start.
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;

  // Line length (FPGA 26-29) and frame length in lines (22-25), set by the
  // children's exposure setters before the first start.
  uint32_t hmax = 0;
  uint32_t vmax = 0;
  // Patch vertical position; registers 43 and 44 get its bits 8-15 and 0-7.
  uint32_t patchvposition = 8000;

 protected:
  // The full frame in small blocks of the frame memory at 4 bytes per
  // pixel, cut to 16 bits.
  uint16_t DdrFullSize() const;
  // Patch position, frame lock, VMAX and HMAX.
  void SetUpFrameBuffer(void* handle);
  // The stream of this camera runs.
  bool StreamRuns(void* handle) const;
  void ForgetResolution();
  // The stops of this base: the flag only, the stream keeps running.
  void RaiseStop();
};
