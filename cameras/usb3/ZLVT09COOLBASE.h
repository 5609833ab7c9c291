// The cooled USB3 cameras on the 1280 x 960 (3.75 um, ZLVK09C) and the
// 1920 x 1080 (2.9 um, ZLVK12M, ZLVK12C) sensors. Their frames pass through
// the camera's frame memory while they are streamed; the frame timing lives
// in FPGA registers, live exposures reprogram the FPGA's frame-memory
// controls, and the amplifier-glow window is set in the FPGA. The two bases
// are one design over a row of constants each (ZlvtCoolSensorRow).
#pragma once
#include <cstdint>
#include <utility>

#include "ZLVTDDRCOOLBASE.h"

struct ZlvtCoolSensorRow {
  const char* file;  // the class name its log lines carry
  uint32_t width, height;
  double pixel;         // um
  double chipw, chiph;  // as the camera reports them
  uint8_t epbulkin;
  uint32_t traffic, speed, bits;
  uint32_t vmax_ref;       // before the first window
  uint32_t patchposition;  // of the live frame memory
  double pixelperiod;      // us
  // Line length: the reference [8 bits, 16 bits] at super speed and not,
  // what the line adds without super speed, the traffic factor at super
  // speed and not, and what exposures of a second or more add.
  uint32_t hmaxss[2], hmaxhs[2], extrahs;
  uint32_t trafficss, traffichs;
  uint32_t longline;
  // Exposures that leave the frame: with `shutterzero` the frame grows to the
  // exposure with a shutter line of 0, the FPGA gets the long frame, and past
  // 0xFFFFF lines the line is lengthened (its shortest [8, 16 bits] at super
  // speed and not); else the frame grows with a shutter line of 10. `shsmax`:
  // the highest shutter line that keeps the frame; `shsfield`: the largest
  // the registers hold.
  bool shutterzero;
  uint32_t shsmax, shsfield;
  uint32_t minliness[2], minlinehs[2];
  // Window: the bound with the bin factors; sizes and starts rounded up to
  // multiples of `round`; live: the sensor window W4 + livewinx by H4 +
  // livewiny, the output W4 + 4 (with `liveout8` the next multiple of 8
  // above W4) by H4 + liveouty; the ROI's row `roiy` past the window's;
  // single frames: the sensor window and the output; vmax_ref = the sensor
  // window's height (else the output's) + vmaxextra; the sensor window's
  // registers from `windowreg` on (y start, height, x start, width, low
  // byte first).
  uint32_t boundw, boundh;
  uint32_t round;
  uint32_t livewinx, livewiny, liveouty, roiy;
  bool liveout8;
  uint32_t singlewinw, singlewinh, singleoutw, singleouth;
  bool vmaxfromwindow;
  uint32_t vmaxextra;
  uint16_t windowreg;
  const char* log16;  // SetChipBitsMode's line for 16 bits
  // The exposure writes the offset and the gain word (10 x g, g at most
  // gainmax); else the gain and offset setters write their own.
  bool gaininexposure;
  uint32_t gainmax;
  // With `ampvbyexposure` the amplifier window is set for exposures of a
  // second or more, its control follows the AMPV mode there (off otherwise),
  // and the sensor's timing writes (frame, line, shutter) carry that flag in
  // wValue. Else the window is set whenever the frame passes vmax_ref + 10
  // lines, the control stays off, and the presets then the shutter line are
  // written with wValue 1.
  bool ampvbyexposure;
  ZlvtPart<std::pair<uint16_t, uint8_t>> presets;
  // Controls beside the line's common and cooler ones; the colour ones for
  // the camera type `colourtype` (0: for every type); the ranges beside the
  // line's common, white-balance and cooler ones.
  ZlvtPart<CONTROL_ID> controls;
  uint32_t colourtype;
  ZlvtPart<ZlvtRange> ranges;
};

namespace zlvtcoolsensor {
// The frame of an exposure: line length, frame length and shutter line;
// whether the FPGA's long frame is sent.
struct Timing {
  uint32_t hmax = 0, vmax = 0, shs = 0;
  bool longframe = false;
  uint32_t minline = 0;  // the line was lengthened up to this minimum (0: it was not)
};
Timing TimingFor(const ZlvtCoolSensorRow& row, double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic,
                 bool superspeed, uint32_t bits);
}  // namespace zlvtcoolsensor

class ZLVTCOOLSENSORBASE : public ZLVTDDRCOOLBASE {
 public:
  explicit ZLVTCOOLSENSORBASE(const ZlvtCoolSensorRow& row);

  int32_t SetChipOffset(void* handle, double offset) override;
  // Always 0: the camera's answers to the timing writes are not checked.
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  double GetDDR(void* handle) override;

  // Pixel clock period in us behind the line time.
  double pixelperiod = 0;
  uint32_t hmax_ref = 0;
  uint32_t vmax_ref = 0;

 protected:
  // One sensor register byte with wValue `value` (request 0xB8).
  void Sensor(void* handle, uint16_t value, uint16_t reg, uint32_t byte);

  const ZlvtCoolSensorRow& row;
};

class ZLVT09COOLBASE : public ZLVTCOOLSENSORBASE {
 public:
  ZLVT09COOLBASE();
};

// The colour model (camera type 4023).
class ZLVK09C : public ZLVT09COOLBASE {
 public:
  ZLVK09C() = default;
};
