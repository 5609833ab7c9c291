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
  // The range of `id` from the class's own ranges, else from the line's
  // common and cooler ranges.
  int32_t SpiRangeOf(const char* file, const ZlvtSpiRanges& own, CONTROL_ID id, double* min, double* max,
                     double* step);
  // A white-balance value stored in `member`, logged as `function` and
  // written, saturated to 16 bits, by `write`.
  int32_t SetWhiteBalance(const char* file, const char* function, double v, double* member,
                          const std::function<void(uint16_t)>& write);
  // A setting stored in `member`, written by `write`, then logged by
  // `format` (the value); 0.
  int32_t WriteSetting(const char* file, const char* function, const char* format, double v, double* member,
                       const std::function<void()>& write);
  // The DDR switch: logged, `ddrvalue` on for any non-zero `on`, then
  // `reclock` picks the pixel clock and sets the exposure again; 0.
  int32_t SwitchDdr(const char* file, double on, const std::function<void()>& reclock);

  // --- what the IMX193 and IMX071 sensors share (ZLVT11BASE, ZLVT04BASE) ---
  // Their start values: bulk IN endpoint 0x81, a 20 ms exposure, 16 bits in
  // one channel, speed and traffic 0, single frames, Bayer code 4, the stop
  // flag raised.
  void SpiStartValues();
  // The window check and the window in sensor pixels: false (nothing
  // changed, logged under `file`) for an empty window or one that leaves the
  // sensor.
  bool TakeWindow(const char* file, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // 8 or 16 bits (14 significant) to the camera, logged under `file`.
  void TakeBits(void* handle, const char* file, uint32_t bits);
  // The traffic taken (0 for single frames), `expose` setting the exposure
  // up again with it, then the frame memory cleared; 0.
  int32_t TakeTraffic(void* handle, const char* file, uint32_t traffic, const std::function<void()>& expose);
  // The line length in pixel clocks: `ref`, in live mode longer by the
  // traffic (256 clocks a unit at super speed, else `slow` x `ref` and `step`
  // clocks a unit). It saturates at the 32-bit line-length registers.
  uint32_t SpiLineLength(uint32_t ref, uint32_t slow, uint32_t step) const;
  // The time of a frame of `vmax` lines of `hmax` clocks of `period` us, and
  // in *frames the whole frames of an exposure of `us`, cut to the 16-bit
  // sleep and lock counts (logged under `file`).
  double SpiSleepFrames(const char* file, double us, uint32_t vmax, uint32_t hmax, double period, uint32_t* frames);
  // The overscan area (start x, y, size x, y) and the light-sensitive area
  // (likewise) of 1x1 binning, scaled down by the bins in effect.
  void SetBinAreas(const uint32_t (&areas)[8]);
  // The bin mode (a refused one keeps the bins in effect) and then the areas
  // of `areas` for the bins in effect; 0 or the refusal. Logs under `file`.
  int32_t SpiBinMode(const char* file, uint32_t wbin, uint32_t hbin, const uint32_t (&areas)[8]);
  // In live mode the stream (re)started at 8 or 14 bits, unless it runs with
  // the output last started (`lastx`, `lasty`, `lastbits`, which it keeps).
  void UpdateSpiStream(void* handle, const char* file, int32_t& lastx, int32_t& lasty, int32_t& lastbits);
  // The stream stopped, the stop logged as `text` under `file`; 0.
  int32_t StopSpiStream(void* handle, const char* file, const char* text);
  // The capabilities of the colour models of these sensors: 0 for the
  // controls they have, the Bayer code for CAM_BAYERPATTERN, else -1 (logged
  // under `file`).
  int32_t ColourControl(const char* file, CONTROL_ID id);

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
