// Base of the first-generation cameras: gain, offset and read-out speed
// wait in the register block for the next exposure, a cancel is a command on
// the command endpoint, and the filter wheel moves by request 0xC1 and reports
// its slot in the camera's 64-byte status block.
#pragma once
#include <atomic>
#include <cstdint>

#include "ZLVBASE.h"

class ZLVOLDBASE : public ZLVBASE {
 public:
  ZLVOLDBASE();
  ~ZLVOLDBASE() override = default;

  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SendOrder2CFW(void* handle, char* order, uint32_t length) override;
  int32_t GetCFWStatus(void* handle, char* status) override;
  uint32_t GetCFWSlotsNum(void* handle) override;
  int32_t IsCFWPlugged(void* handle) override;

 protected:
  // `announce`: the construction logs the base (cameras of their own that
  // share this protocol do not).
  explicit ZLVOLDBASE(bool announce);
  // The byte a register field keeps of a host value: its whole part, low 8 bits.
  static uint8_t LowByte(double v);
  // What every first-generation CCD camera starts with: its sensor, one
  // channel of 16 bits, 1 ms, offset 140, no PWM sent, and the block's
  // exposure timing bytes.
  void InitSensor(uint32_t width, uint32_t height, double pixel, double chipw, double chiph, uint32_t speed);
  // The start-up's settings in their order: speed, exposure, gain, offset;
  // the first failure is the result.
  int32_t InitSettings(void* handle);
  // The thermistor read: currentmV and currentTEMP, unchanged when it fails.
  void ReadTemperature(void* handle, bool wait);
  // The manual PWM, limited to 0..255, sent when it differs from the last one
  // sent (`unchanged` says it did not); kept only once sent.
  int32_t SendManualPwm(void* handle, double pwm, bool& unchanged);
  // One tick of the shared regulation for a class whose read-out pauses the
  // cycle: the drive logged under `name` before a PID step, the temperature
  // after a thermistor read.
  void LoggedRegulationTick(void* handle, const char* name);
  // The same with `busy` set around the camera I/O, for a frame read that
  // waits for it; true when the tick ran a PID step.
  bool LoggedRegulationTick(void* handle, const char* name, std::atomic<uint32_t>& busy);
  // The ranges of gain, offset, exposure (us), speed and, with `manualPwm`, the manual PWM.
  static int32_t Range(CONTROL_ID id, bool manualPwm, double* min, double* max, double* step);
  // A guide pulse on request 0x10: directions 0..3 are ports 0x10, 0x20,
  // 0x40, 0x80 (any other 0), the duration in ms twice as a 32-bit
  // little-endian word; then its length is waited out. False when any
  // other direction was asked for.
  bool SendGuidePulse(void* handle, uint32_t direction, uint16_t ms);
};
