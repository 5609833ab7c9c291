// The cooled camera of the 5544 x 3684 sensor with 2.4 um pixels. Its
// setters only store values; UpdateParameters writes every register group
// that differs from the copy last written, in a fixed order. Single frames
// come from the camera's frame memory, live frames from the stream; long
// exposures put the sensor into a low-power mode for their middle part.
#pragma once
#include <atomic>
#include <cstdint>

#include "ZLVTCOOLBASE.h"

class ZLVT07BASE : public ZLVTCOOLBASE {
 public:
  ZLVT07BASE();

  int32_t DisConnectCamera(void* handle) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t SetStreamMode(void* handle, uint8_t mode) override;
  void UpdateParameters(void* handle) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t SetDDR(void* handle, double value) override;

  void ResetParameters();
  // One sensor register (request 0xB8, wValue 0x81): the low byte of `value`.
  int32_t WriteCMOS(void* handle, uint16_t reg, uint32_t value);
  int32_t ThreadCountExposureTimeStart(void* handle);
  static void* ThreadCountExposureTime(void* handle);

  double pixelPeriod = 0.02, oldpixelPeriod = 0.0;
  uint32_t hmax_ref = 922, vmax_ref = 3720;
  uint32_t hmax = 0, oldhmax = 0, vmax = 0, oldvmax = 0;
  int32_t shr = 1, oldshr = 0, svr = 0, oldsvr = 0, spl = 0, oldspl = 0;
  uint16_t vwindowpos = 0, oldvwindowpos = 0, vwindowcut = 0, oldvwindowcut = 0;
  uint32_t ddrfullsize = 0, oldddrfullsize = 0;
  uint32_t patchvposition = 8000, oldpatchvposition = 0;
  uint8_t lockflag = 0, oldlockflag = 0;
  uint32_t ampvstart = 7000, oldampvstart = 0, ampvend = 0, oldampvend = 0;
  uint8_t ampvflag = 0, oldampvflag = 0;
  uint8_t oldddrvalue = 0;
  double oldcamgain = 0;
  uint32_t oldcamoffset = 0;
  uint32_t oldchipoutputsizex = 0, oldchipoutputsizey = 0, oldchipoutputbits = 0;
  double ActualExposure = 0;
  // The exposure the long-exposure thread times: camtime when the thread was
  // started, for the host may set another while it runs.
  std::atomic<double> timedexposure{0.0};

 protected:
  // Sensor register 0 to 1, 1 ms, back to 0.
  void PulseStandby(void* handle);
  // Stops a running stream: single frames come from the frame memory on its
  // endpoint. islive 0.
  void EndStream(void* handle);
  // The shared single-frame read: `frames` and `unit` of the DDR reader,
  // the mono model's read marks the cooler polls and leaves the engine running.
  int32_t ReadSingle(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buffer,
                     bool mono);
  // The single-frame start; the colour camera first drops the partial frame.
  int32_t StartSingle(void* handle, bool dropfirst);
};
