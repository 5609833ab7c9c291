// Uncooled USB3 cameras on the 1920 x 1080 sensor with 2.9 um pixels,
// colour (ZLVT12C) and monochrome (ZLVT12M). The setters compute and store
// the register values; UpdateParameters writes each register group that
// differs from the one it last wrote, and (re)starts the stream when the
// output changed. Single frames come from the stream like live ones.
#pragma once
#include <cstdint>
#include <optional>

#include "ZLVTCOOLBASE.h"

namespace zlvt12 {

// The sensor's frame for an exposure: line length, frame length, shutter
// line, the FPGA's long-exposure frame and the pixel clock.
struct Frame {
  uint32_t hmax = 0, vmax = 0, shs = 0;
  uint32_t longvmax = 0;  // the FPGA's frame (its second word is always 4096)
  bool slow = false;      // the slow pixel clock
  uint32_t minline = 0;   // the minimum line when the exposure passes 0xFFFFF lines (0: it does not)
  bool inframe = false;   // the exposure fits the frame of vmax_ref lines
  bool raised = false;    // VMAX raised back to vmax_ref
  double pixelperiod = 0;
};
Frame FrameFor(double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic, bool superspeed, uint32_t bits);

// The register values UpdateParameters writes, one member a group.
struct Registers {
  bool fastclock = true;
  uint32_t longvmax = 0;
  uint8_t ampv = 0;
  uint32_t vmax = 0, hmax = 0, shs = 0;
  uint8_t gainmode = 0, gain = 0;  // 0x3009, 0x3014
  uint16_t offset = 0;
  uint32_t ys = 0, wh = 0, xs = 0, ww = 0;
};

}  // namespace zlvt12

class ZLVT12BASE : public ZLVTCOOLBASE {
 public:
  ZLVT12BASE();

  int32_t SetChipOffset(void* handle, double offset) override;
  // Computes the timing only; UpdateParameters writes it. Always 0.
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  // Chooses the window without writing it.
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  void UpdateParameters(void* handle) override;
  // Output 1928 x 1112, gain 30, offset 0, white balance 128/64/128; the
  // gain and offset are written again at the next update.
  void ResetParameters();

  double pixelperiod = 0;
  uint32_t hmax_ref = 0, vmax_ref = 0;
  // The values the setters computed.
  zlvt12::Frame frame;
  uint32_t winxs = 0, winys = 0, winww = 1924, winwh = 1099;

 private:
  // The exposure starts: logged as `text`, the queued frames dropped, the
  // stop flag cleared and the registers brought up to date; 0 (the frame
  // comes from the stream).
  int32_t StartUpdated(void* handle, const char* function, const char* text);
  // The stops: the flag raised and the queued frames dropped; the stream runs on.
  int32_t Cancel(void* handle, const char* function);
  zlvt12::Registers Wanted() const;
  // A timing value written while the frame engine holds (0xD0 0 ... 0xD0 1).
  void WriteHeld(void* handle, uint16_t reg, uint32_t value, int bytes);
  void WriteVmax(void* handle, uint32_t vmax);
  void WriteHmax(void* handle, uint32_t hmax);
  // What UpdateParameters last wrote (nothing: not yet, or to be rewritten).
  struct Written {
    std::optional<bool> fastclock;
    std::optional<uint32_t> longvmax;
    std::optional<uint8_t> ampv;
    std::optional<uint32_t> vmax, hmax, shs;
    std::optional<uint16_t> gain, offset;  // gain: 0x3009 << 8 | 0x3014
    std::optional<uint64_t> window[2];
  } written_;
  uint32_t oldchipoutputsizex = 0, oldchipoutputsizey = 0, oldchipoutputbits = 0;
};

// The colour model (camera type 4025).
class ZLVT12C : public ZLVT12BASE {
 public:
  ZLVT12C() = default;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
};

// The monochrome model (camera type 4026).
class ZLVT12M : public ZLVT12BASE {
 public:
  ZLVT12M() = default;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
};
