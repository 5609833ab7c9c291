// The first-generation CCD cameras of the old register layout, as one scheme
// over a table per model. Every setting only goes into the register block;
// an exposure sends the whole block (request 0xB5, twice) and starts the
// transfer (0xB3); the frame is read as whole blocks, its bytes swapped, the
// samples the camera sends ahead of the image dropped, 4x4 made from the
// camera's 2x4 binning by averaging column pairs, the window cut out and, for
// 8-bit output, the high bytes kept. The camera always reads out its whole
// frame of the bin mode: windows are cut in software.
//
// A model joins with its row (zlvold::Profile) and a constructor; the few
// operations where a model's camera behaves otherwise are overridden in its
// class (ZLVOLDMODELS.h).
#pragma once
#include <cstdint>

#include "ZLVOLDBASE.h"

namespace zlvold {

struct Area {
  uint32_t x, y, w, h;
};

// One bin mode: the frame delivered, its areas and how the camera reads it out.
struct Mode {
  uint32_t camx, camy;
  Area effective, overscan;
  bool keepEffective;  // the mode leaves the effective area as it was
  uint8_t hbin, vbin;
  uint16_t lineSize, lines, skipPix;
  uint32_t psize;
};

// The camera-side focus strip: 200 full-width rows around a chosen row.
struct Strip {
  uint16_t lineSize;  // 0: the camera has none
  uint16_t skipPix;
  uint32_t psize;
  bool fastRead;  // SPEED 1, PKT32 0, PKT46 0
  Area overscan;
  bool sendNow;  // the strip goes to the camera at once (else with the exposure)
};

// Register bytes a bin-mode programming puts back to their exposure values.
enum Reset : uint8_t {
  kResetNone = 0,
  kResetSkips = 1,   // SKIP_TOP, SKIP_BOTTOM 0 (ends a strip)
  kResetTiming = 2,  // PKT32 1, PKT46 30
};

// Log lines whose texts differ by model (each named by the model it follows).
enum FrameLog : uint8_t { kFrameLogNone, kFrameLogL12, kFrameLogL13, kFrameLogL17 };

struct Profile {
  const char* name;  // the class name its log lines carry
  uint32_t width, height;
  double pixel, chipw, chiph;
  bool exposureInMs;  // camtime kept in ms (GetChipExposeTime answers ms)
  uint32_t speed;
  double pidP, pidI, pidD;
  uint16_t pkt19;
  uint32_t intreadlen;
  bool setsOutputBits;  // chipoutputbits 16 in the constructor
  bool presetEffective, presetOverscan;  // the 1x1 areas set by the constructor
  Mode modes[3];                         // 1x1, 2x2, 4x4
  uint64_t functions;                    // bit n: CONTROL_ID n is available
  bool manualPwmRange;
  bool shiftByEffective;  // with ignoreoverscan, windows start in the effective area
  uint8_t binReset;       // reset by the bin-mode setter
  uint8_t modeReset;      // reset by every bin-mode programming
  bool binSends;          // the bin-mode setter sends the block
  bool binPrints;         // the bin-mode setter prints the mode on standard output
  bool settersSend;       // gain, offset and exposure setters send the block
  Strip strip;
  const char* bitsLog;  // the class its bit-depth log names; nullptr: no bit-depth control
  bool eightBit;        // 8-bit output made in software
  bool trigger;
  bool cfwPlugged;
  bool noLive;          // the live operations refuse
  bool clearRaw;        // the frame buffer is cleared before a read
  bool guardReadout;    // the cooler keeps off the bus while a frame is read
  bool repeatPwmOk;     // with guardReadout: a repeated manual PWM answers 0, not -1
  bool initResolution;  // the start-up programs the whole frame before the bin mode
  bool initTempRead;
  double initSettleMs;  // pause after the start-up's bin mode
  bool coolWait;        // a manual temperature read waits 50 ms
  bool coolLog;         // the cooler getters log
  bool pwmLog;
  const char* pwmLogAs;  // the class the PWM log names; nullptr: its own
  bool resolutionLog;
  bool exposureLog;
  FrameLog frameLog;
  bool standalone;  // a camera of its own on this protocol: the first-generation base is not announced,
                    // and (interlaced sensors) the wheel and cancel are the ZLVBASE ones
};

}  // namespace zlvold

class ZLVOLDLAYOUT : public ZLVOLDBASE {
 public:
  explicit ZLVOLDLAYOUT(const zlvold::Profile& profile);
  ~ZLVOLDLAYOUT() override = default;

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  double GetChipCoolTemp(void* handle) override;
  double GetChipCoolPWM() override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t CorrectWH(uint32_t* w, uint32_t* h) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  int32_t AutoTempControl(void* handle, double target) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  void ConvertDataBIN11(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  void ConvertDataBIN22(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  void ConvertDataBIN44(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t IsCFWPlugged(void* handle) override;
  int32_t SetTrigerFunction(void* handle, bool on) override;
  double GetReadingProgress(void* handle) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // The bin routines: the window (x, y, xsize, ysize) of the mode's frame,
  // shifted into the effective area where the model does so.
  int32_t InitBIN11Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  int32_t InitBIN22Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  int32_t InitBIN44Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);

  const zlvold::Profile& profile() const { return p_; }

 protected:
  // The old-layout sender with the block as it stands.
  int32_t SendBlock(void* handle);
  // Index into the mode table of a bin pair: 1x1, 2x2, anything else 4x4.
  static unsigned ModeIndex(uint32_t wbin, uint32_t hbin);
  // Programs mode `m` with the window as given (no shift).
  void ProgramMode(unsigned m, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // The conversion of a camera-side strip binned (1, 99); none by default.
  virtual void ConvertStrip(uint8_t*, uint16_t) {}

 private:
  int32_t InitMode(unsigned m, const char* routine, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  bool WindowFits(unsigned m, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) const;
  void CoolLog(const char* function);

  const zlvold::Profile& p_;
};
