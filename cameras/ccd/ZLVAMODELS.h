// The ten second-generation CCD models, one row each of zlva::Profile over
// one model class: the geometry and read-out of each bin mode, the wheel's
// request and slots, and the cooler (the library's loop of ZLVABASE or the
// camera's own regulator, in its two variants).
#pragma once
#include <cstdint>

#include "ZLVABASE.h"

namespace zlva {

struct Area {
  uint32_t x, y, w, h;
};

// One bin mode: the frame delivered, how the camera reads it, its areas.
struct Mode {
  uint32_t camx, camy;
  uint16_t lineSize;  // samples per read-out line (2 x camx in 4x4)
  uint8_t hbin, vbin;
  Area effective, overscan;
};

enum class Cooler : uint8_t {
  Loop,         // the library's regulation loop (ZLVABASE)
  TargetOnly,   // the camera regulates; target and PWM are sent whatever runs
  ReadoutAware  // the camera regulates; nothing is sent during a read-out
};

enum class BinStyle : uint8_t {
  Standard,  // 3x3 mapped to 2x2 before the unchanged test; a focus window forces the mode
  Early,     // ZLVA01: the unchanged test on the request as given
  Silent     // ZLVA03: as Standard, the unchanged test logs nothing
};

enum class WindowStyle : uint8_t {
  Base,         // ZLVABASE's window, skipped lines unbinned
  BinnedSkips,  // skipped lines counted in binned rows
  ReadoutOnly   // ZLVA06: the read-out window itself, no lines above it
};

struct Profile {
  const char* name;
  uint32_t width, height;
  double pixel, chipw, chiph;
  uint32_t speed;
  Cooler cooler;
  bool wheelC1;  // the wheel moves by request 0xC1 (else ZLVABASE's 0xD0)
  uint32_t slots;
  BinStyle bin;
  WindowStyle window;
  bool strip;           // a 200-line focus strip
  bool binWritesPkt46;  // the bin mode also puts PKT46 back to 30
  bool binLogsOther;    // the 4x4 branch logs "BIN=other"
  Mode modes[3];        // 1x1, 2x2, 4x4
  Area overscan33;      // 3x3 overscan; w == 0: that of 2x2
};

extern const Profile kZLVA01, kZLVA02, kZLVA03, kZLVA04, kZLVA05, kZLVA06, kZLVA07, kZLVA08, kZLVA09, kZLVA10;

}  // namespace zlva

class ZLVAMODEL : public ZLVABASE {
 public:
  explicit ZLVAMODEL(const zlva::Profile& profile);
  ~ZLVAMODEL() override;

  double GetChipCoolTemp(void* handle) override;
  double GetChipCoolPWM() override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  int32_t AutoTempControl(void* handle, double target) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t SendOrder2CFW(void* handle, char* order, uint32_t length) override;
  uint32_t GetCFWSlotsNum(void* handle) override;

  const zlva::Profile& profile() const { return p_; }

 private:
  bool Regulated() const { return p_.cooler != zlva::Cooler::Loop; }
  void ApplyMode(unsigned m);

  const zlva::Profile& p_;
};

#define ZLVA_MODEL(NAME)                                  \
  class NAME : public ZLVAMODEL {                         \
   public:                                                \
    NAME() : ZLVAMODEL(zlva::k##NAME) {}                  \
  }

ZLVA_MODEL(ZLVA01);
ZLVA_MODEL(ZLVA02);
ZLVA_MODEL(ZLVA03);
ZLVA_MODEL(ZLVA04);
ZLVA_MODEL(ZLVA05);
ZLVA_MODEL(ZLVA06);
ZLVA_MODEL(ZLVA07);
ZLVA_MODEL(ZLVA08);
ZLVA_MODEL(ZLVA09);
ZLVA_MODEL(ZLVA10);

#undef ZLVA_MODEL
