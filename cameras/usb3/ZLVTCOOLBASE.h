// Base of the cooled cameras of the USB3 line and of the new-generation
// cameras: the camera's own cooler regulator (status, target temperature,
// manual drive), the colour filter wheel on the camera's serial channel,
// cancels that raise the stop flag and wait for the camera's worker thread,
// leaving the stream to its owner, and the shared body of the sensors that
// sleep their SPI link (ZLVTCOOLBASE_spi.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "ZLVTBASE.h"
#include "ZLVTCOOLBASE_spi.h"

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

  // --- sensors that sleep their SPI link (ZLVTCOOLBASE_spi.cpp); `s` is
  // the sensor's row ---
  // One sensor register: the low byte of `value`.
  int32_t WriteSpi(void* handle, const ZlvtSpiSensor& s, uint16_t reg, uint16_t value);
  // The pairs to the sensor, then into the SPI-sleep list from FPGA register
  // `slot` on, so that the list replays the last values sent.
  void WriteMirrored(void* handle, const ZlvtSpiSensor& s, uint16_t slot, std::initializer_list<ZlvtSpiReg> pairs);
  // A 16-bit value to `reg` (low byte) and reg + 1 (high byte), mirrored.
  void WriteMirrored16(void* handle, const ZlvtSpiSensor& s, uint16_t reg, uint16_t slot, uint32_t value);
  void WriteSpiShutter(void* handle, const ZlvtSpiSensor& s, uint32_t value);
  void WriteSpiCrop(void* handle, const ZlvtSpiSensor& s, uint32_t first, uint32_t lines);
  // The FPGA's SPI-sleep list set up as the row gives it.
  void InitSleepList(void* handle, const ZlvtSpiSensor& s);
  // A start-up table, burst by burst (request 0xBA).
  void SendBursts(void* handle, const ZlvtSpiSensor& s, const ZlvtSpiBurst* bursts, size_t count);
  // The FPGA takes the link: shutter 1, the sleep list, the sleep window from
  // `sleepStart` on, one sleep frame.
  void GiveSpiToFpga(void* handle, const ZlvtSpiSensor& s, uint16_t sleepStart);
  // The host takes the link, the frame engine idle: the frame memory set up,
  // `clock` sets the pixel clock, the sensor reset and the line and frame
  // lengths sent, `program` programs the sensor; then no lock, the sleep list
  // set up again and the engine released.
  void TakeSpiToHost(void* handle, const ZlvtSpiSensor& s, uint32_t hmaxRef, uint32_t vmaxRef,
                     const std::function<void()>& clock, const std::function<void()>& program);
  // Offset, gain and white balance again through the class's setters, then
  // the standby release.
  void SendSensorSettings(void* handle, const ZlvtSpiSensor& s);
  // An exposure within one frame (the sensor's shutter at `shutter`) or of
  // `*frames` sleep frames (at least 2; a single frame takes at least 1), in
  // the order of the stream (`live`) or of a single frame, which also locks
  // the frame after the sleep.
  void ArmSpiExposure(void* handle, const ZlvtSpiSensor& s, bool live, bool oneFrame, uint32_t shutter,
                      uint32_t* frames);
  // A throw-away exposure (`expose` sets it) that empties the frame memory of
  // frames of an old window; the wait for its data logs under `file`.
  void FlushSpiMemory(void* handle, const char* file, const std::function<void()>& expose);
  // The settings a start-up sends again: speed, window, traffic, gain,
  // offset, bit depth, exposure, white balance; `gain` (may be null) in place
  // of the gain step and `last` (may be null) after them. 0, or the first
  // failure's result.
  int32_t SendStartSettings(void* handle, const char* file, const ZlvtStartSetting* gain,
                            const ZlvtStartSetting* last);
  // The range of `id` from the class's own ranges, else from those every
  // such sensor shares.
  int32_t SpiRangeOf(const char* file, const ZlvtSpiRanges& own, CONTROL_ID id, double* min, double* max,
                     double* step);
  // A white-balance value stored in `member`, logged as `function` and
  // written, saturated to 16 bits, by `write`.
  int32_t SetWhiteBalance(const char* file, const char* function, double v, double* member,
                          const std::function<void(uint16_t)>& write);
  // A window in binned pixels that fits the sensor, as the sensor's pixels
  // (the unbinned window and the ROI size) and as the camera's size.
  void StoreUnbinnedWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // The first steps of a single frame from the frame memory: the window lies
  // in the frame and the output fits (else false, logged under `file`); the
  // output's geometry goes to the caller.
  bool BeginDdrFrame(const char* file, const uint8_t* buffer, FrameOutput* out, uint32_t* w, uint32_t* h,
                     uint32_t* bpp, uint32_t* channels);
  // The frame read: its samples little-endian and the window cut out.
  void CutDdrFrame(const char* file);
};
