// Base of the cooled cameras of the USB3 line and of the new-generation
// cameras: the camera's own cooler regulator (status, target temperature,
// manual drive), the colour filter wheel on the camera's serial channel, and
// cancels that raise the stop flag and wait for the camera's worker thread,
// leaving the stream to its owner.
#pragma once
#include <cstdint>

#include "ZLVTBASE.h"

class ZLVTCOOLBASE : public ZLVTBASE {
 public:
  ZLVTCOOLBASE();

  // Temperature in degrees Celsius; while a frame is read from the camera,
  // and when the status cannot be read, the last reading stands.
  double GetChipCoolTemp(void* handle) override;
  double GetChipCoolPWM() override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  // Hands the cooler to the camera's regulator at `target`; a target the
  // camera did not take is sent again by the next call.
  int32_t AutoTempControl(void* handle, double target) override;
  int32_t SendOrder2CFW(void* handle, char* order, uint32_t length) override;
  // 0 with the wheel's position in *status (the position before the last
  // order when the wheel does not answer); -1 when it cannot be asked.
  int32_t GetCFWStatus(void* handle, char* status) override;
  // Slot count, or 0xFFFFFFFF (-1) when the wheel does not answer.
  uint32_t GetCFWSlotsNum(void* handle) override;
  // 0 when a wheel is plugged.
  int32_t IsCFWPlugged(void* handle) override;

 protected:
  // Waits, bounded, while a worker thread of this camera runs.
  void WaitCameraThread(void* handle, const char* file, const char* function);
};
