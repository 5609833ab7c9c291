// Uncooled USB3 camera on the 3056 x 2048 sensor with 2.4 um pixels, colour
// (ZLVT06C) and monochrome (ZLVT06M). The sensor is programmed one register
// byte at a time; exposure, gain and offset are one register set that every
// change rewrites as a whole; frames come from the line's stream.
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"
#include "ZLVTDDRCOOLBASE.h"

namespace zlvt06 {

// The sensor's frame for an exposure: line length, frame length, shutter
// line and, for exposures past 2^20 lines, the count of 5-second frames the
// FPGA chains (less one).
struct Frame {
  uint64_t hmax = 0;
  uint32_t vmax = 0, shs = 0, n = 0;
  bool longexposure = false;
};
Frame FrameFor(double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic, bool superspeed, double pixelperiod);
// Register words of the offset (at the sample depth) and of the gain (in LP
// mode or not).
uint16_t OffsetWord(double offset, uint32_t bits);
uint16_t GainWord(double gain, bool lp);
// The gain's register set: the LP switch and the gain word.
void WriteGainSet(ZLVTBASE& cam, void* handle, double gain, bool lp);

}  // namespace zlvt06

// The window, depth and focus of the 3056 x 2048 sensor over the base of the
// camera that carries it, cooled with a frame memory or not: the sensor
// window is chosen, stored and written the same way; `file` names the class
// in the log lines.
template <class Base>
class ZLVT06SENSOR : public Base {
 public:
  explicit ZLVT06SENSOR(const char* file) : file_(file) {}

  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;

  // Line length in pixel clocks of the current read-out, before the traffic term.
  uint32_t hmax_ref = 7032;
  // Frame length in lines of the current window.
  uint32_t vmax_ref = 2145;

 private:
  const char* file_;
};
extern template class ZLVT06SENSOR<ZLVTCOOLBASE>;
extern template class ZLVT06SENSOR<ZLVTDDRCOOLBASE>;

class ZLVT06BASE : public ZLVT06SENSOR<ZLVTCOOLBASE> {
 public:
  ZLVT06BASE();

  int32_t SetChipOffset(void* handle, double offset) override;
  // Always 0: the camera's answers to the timing writes are not checked.
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  // Raise the stop flag only; the stream keeps running.
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;

  // Pixel clock period in us behind the line time.
  double pixelperiod = 0;
};

// The colour model (camera type 4007).
class ZLVT06C : public ZLVT06BASE {
 public:
  ZLVT06C() = default;
};

// The monochrome model (camera type 4008).
class ZLVT06M : public ZLVT06BASE {
 public:
  ZLVT06M() = default;
};
