// Uncooled USB3 cameras on the 1920 x 1200 (3.75 um, ZLVT08C), the
// 1280 x 960 (3.75 um, ZLVT09C) and the 1920 x 1200 (5.86 um, ZLVT05BASE)
// sensors. They program sensor registers one byte at a time and choose the
// sensor window the same way; they differ in constants, which each class
// gives as one table (ZlvtSensorTable) over the shared code here, and the
// 5.86 um sensor in its register banks and timing (its own routines).
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"

struct ZlvtSensorTable {
  const char* file;  // the class name its log lines carry
  uint32_t width, height;
  double pixelperiod;  // us
  // Window bound with the bin factors (-1 beyond it); whether its log
  // carries the window; the second bound on the sensor window (0: none).
  uint32_t boundw, boundh;
  bool boundbinned;
  const char* boundlog;
  uint32_t winboundw, winboundh;
  // Live: sensor window W4 + livewinx by H4 + livewiny, output W4 + liveoutx
  // by H4 + liveouty, ROI start (liveroix, liveroiy).
  uint32_t livewinx, livewiny, liveoutx, liveouty, liveroix, liveroiy;
  // Single frame: sensor window from (0, 0), output, ROI offset.
  uint32_t singlewinw, singlewinh, singleoutw, singleouth, singleroix, singleroiy;
  uint32_t hmax_ss[2], hmax_hs[2];  // [8 bits, 16 bits]
  // vmax_ref = vmaxextra + the output height, or the sensor window height.
  bool vmaxfromwindow;
  uint32_t vmaxextra;
  // Exposure: traffic factor without super speed; SHS one line short (and
  // the FPGA frame whenever SHS leaves its range); SHS limit; shortest line
  // [8, 16 bits] when lengthened, at super speed / not (0: hmax_ref).
  uint32_t traffichs;
  bool shsminus1;
  uint32_t shsmax;
  uint32_t minline_ss[2], minline_hs[2];
  uint16_t startreg;  // written 0 before the 0xF1, and that request's wIndex (0: none)
  uint16_t prereg;    // written with prevalue before the timing (0: none)
  uint8_t prevalue;
  // Gain table: entries 0..gainmax, G = g x gainnum / gainden to the nearest.
  uint32_t gainmax, gainnum, gainden;
  bool gainwide;  // 10-bit word over 0x3014/0x3015 with 0x3009 = 0 / 16
  bool bits16actual;  // SetChipBitsMode also sets outputdataactualbits
  bool resetafterbits;  // runs ReSetParams2cam after SetChipBitsMode
  uint32_t hmax0_ss, hmax0_hs, vmax0;  // start values
  // Ranges beside the line's common and white-balance ones, and whether the
  // line's cooler ranges are answered too.
  ZlvtPart<ZlvtRange> ranges;
  bool coolerranges;
  // Window sizes and starts are rounded up to multiples of `round`.
  uint32_t round = 4;
  double pixel = 3.75;  // um
  const char* reallog = "the real resolution is %dx%d";
};

namespace zlvtsensor {
struct Frame {
  uint32_t hmax = 0, vmax = 0, shs = 0;
  bool longframe = false;   // 0xF0 is sent
  bool lengthened = false;  // the line was lengthened past 0xFFFFF lines
};
Frame FrameFor(const ZlvtSensorTable& t, double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic,
               bool superspeed, uint32_t bits);
uint32_t GainWord(const ZlvtSensorTable& t, double gain);
}  // namespace zlvtsensor

class ZLVTSENSORBASE : public ZLVTCOOLBASE {
 public:
  explicit ZLVTSENSORBASE(const ZlvtSensorTable& table);

  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;

  double pixelperiod = 0;
  uint32_t hmax_ref = 0;
  uint32_t vmax_ref = 0;

 protected:
  // The sensor window's registers: start and size in both directions.
  virtual void WriteWindow(void* handle, uint32_t xs, uint32_t ys, uint32_t ww, uint32_t wh);
  const ZlvtSensorTable& sensor;
};

class ZLVT08BASE : public ZLVTSENSORBASE {
 public:
  ZLVT08BASE();
};

// The colour model (camera type 4013).
class ZLVT08C : public ZLVT08BASE {
 public:
  ZLVT08C() = default;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
};

// The controls the family's sensors have beside the line's common ones.
inline constexpr CONTROL_ID kZlvtSensorControls[] = {CONTROL_GUIDEPORT, CONTROL_AMPV, CONTROL_VCAMONOFF,
                                                     CAM_SINGLEMODE, CAM_LIVEMODE};

// Capabilities of the colour models of the line's newer sensors.
int32_t ZlvtColourControls(const char* file, uint32_t bayerpattern, CONTROL_ID id);
// And of the monochrome ones: the same without the colour controls.
int32_t ZlvtMonoControls(const char* file, CONTROL_ID id);
