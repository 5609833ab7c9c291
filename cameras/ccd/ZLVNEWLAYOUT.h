// The first-generation CCD cameras of the new register layout, as one scheme
// over a table per model. As in the old layout every setting only goes into
// the register block and an exposure sends it whole; but the camera sends its
// samples low byte first, bins 1x1 to 4x4 itself, and windows vertically: it
// reads the lines from the top of the sensor to the bottom of the window, and
// the host cuts the window out of those.
//
// A model joins with its row (zlvnew::Profile) and a constructor
// (ZLVNEWMODELS.h).
#pragma once
#include <cstdint>

#include "ZLVOLDBASE.h"

namespace zlvnew {

struct Area {
  uint32_t x, y, w, h;
};

// One bin mode: the full binned frame, its block size and areas.
struct Mode {
  uint32_t width, height, psize;
  Area effective, overscan;
};

// The camera-side focus strip: 200 full-width sensor rows around a chosen row.
struct Strip {
  uint32_t psize;
  uint8_t pkt46;
  int pkt19;               // < 0: left as it is
  bool shortExposures;     // EXPTIME at most 30 ms sets PKT36, longer ones lose 30 ms
  Area effective, overscan;
};

struct Profile {
  const char* name;  // the class its bit-depth log names; nullptr: no log
  uint32_t width, height;
  double pixel, chipw, chiph;
  uint32_t speed;
  bool exposureInMs;            // camtime kept in ms (else us)
  Area presetEffective, presetOverscan;  // set by the constructor
  Mode modes[4];                // 1x1, 2x2, 3x3, 4x4
  bool genericBins;             // other bin pairs get their own geometry (else the 4x4 row)
  bool modeEndsStrip;           // every bin-mode programming resets the strip bytes
  uint64_t functions;           // bit n: CONTROL_ID n is available
  Strip strip;
  const char* coolTempLog;      // class named by the cooler getters' lines; nullptr: none
  const char* coolPwmLog;
  bool strictPwm;               // manual PWM: -1 while a frame is read and when unchanged
  bool wheelPrefix;             // wheel orders go as 0x5A, slot
  bool trigger;
};

}  // namespace zlvnew

class ZLVNEWLAYOUT : public ZLVOLDBASE {
 public:
  explicit ZLVNEWLAYOUT(const zlvnew::Profile& profile);
  ~ZLVNEWLAYOUT() override = default;

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  double GetChipCoolTemp(void* handle) override;
  double GetChipCoolPWM() override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t CorrectWH(uint32_t* w, uint32_t* h) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  int32_t AutoTempControl(void* handle, double target) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t IsCFWPlugged(void* handle) override;
  int32_t SendOrder2CFW(void* handle, char* order, uint32_t length) override;
  int32_t SetTrigerFunction(void* handle, bool on) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // The bin routines: window (x, y, xsize, ysize) of the mode's frame; the
  // camera reads y + ysize lines.
  int32_t InitBIN11Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  int32_t InitBIN22Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  int32_t InitBIN33Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  int32_t InitBIN44Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);

  const zlvnew::Profile& profile() const { return p_; }

 protected:
  // Mode index of a bin pair: 0-3, or -1 for a generic pair.
  int ModeIndex(uint32_t wbin, uint32_t hbin) const;
  void ProgramMode(unsigned m, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  void ProgramGeneric(uint32_t wbin, uint32_t hbin);

 private:
  const zlvnew::Profile& p_;
};
