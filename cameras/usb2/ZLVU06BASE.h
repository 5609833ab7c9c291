// Base of the cooled cameras with the 1280 x 960 sensor. The camera
// regulates its cooler itself towards a target the library sends (or takes a
// manual PWM), reports temperature and power in its 64-byte status block on
// the interrupt endpoint, and moves a colour filter wheel by vendor request,
// reporting its position in the same block. The sensor, exposure, windows
// and frame path are those of ZLVU01BASE; the sensor set-up is left to the
// first update, which in single-frame mode always runs it.
#pragma once
#include <cstdint>

#include "ZLVU01BASE.h"

class ZLVU06BASE : public ZLVU01BASE {
 public:
  ZLVU06BASE();
  ~ZLVU06BASE() override;

  int32_t InitChipRegs(void* handle) override;
  double GetChipCoolTemp(void* handle) override;
  double GetChipCoolPWM() override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  int32_t AutoTempControl(void* handle, double target) override;
  int32_t SendOrder2CFW(void* handle, char* order, uint32_t length) override;
  int32_t GetCFWStatus(void* handle, char* status) override;
  uint32_t GetCFWSlotsNum(void* handle) override;
  int32_t IsCFWPlugged(void* handle) override;

  static constexpr uint32_t kStatusBytes = 64;
  static constexpr uint32_t kWheelSlots = 9;
  static constexpr uint8_t kWheelRequest = 0xD0;
  // Status byte of the wheel position (1 for the first slot, '0').
  static constexpr uint32_t kWheelByte = 9;

 protected:
  // The settings the models start with: the Bayer pattern, whether the guide
  // port is on, and single-frame mode.
  void ModelSettings(uint32_t pattern, uint8_t guide);

  // The set-up under `file`'s name; a colour model starts its gain by the
  // stream mode, runs the sensor set-up itself and sets every white balance
  // (no offset), the base sets the offset and the balances the camera has.
  int32_t RunSetUp(void* handle, const char* file, bool colour);
  // A colour model's start gains of live and single-frame mode.
  static constexpr double kLiveStartGain = 30.0, kSingleStartGain = 1.0;
};
