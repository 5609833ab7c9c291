// The CCD cameras of the interlaced sensors, on the old-layout scheme. The
// sensor is read in two fields: either one field after the other (the host
// interleaves the halves of the transfer) or a row pair at a time in one
// transferred line (the host splits each line into its two rows). Where the
// camera bins less than the mode, the host adds the samples. What a model
// differs in is its row (zlvlace::Lace) next to its old-layout row; the
// cameras that stand alone (no wheel protocol, a cancel that only stops the
// SDK's frame loop) say so in their old-layout row, the guide camera's lack
// of any cooler in its interlace row.
#pragma once
#include <atomic>
#include <cstdint>

#include "ZLVOLDLAYOUT.h"

namespace zlvlace {

// How the frame of one bin mode is made from the transfer.
enum class Convert : uint8_t {
  kSwap,        // the camera binned the mode: bytes swapped
  kInterleave,  // 1x1, one field after the other
  kLinePairs,   // 1x1, a row pair in each transferred line
  kPairSums,    // the camera binned half the mode along its lines
  kFourSums,    // a quarter
};

// The camera-side focus strip around row c = 2 x the host's centre: below
// `low`, from the top; above `high`, to the bottom; else `above` rows above c.
struct Strip {
  uint16_t above, span;  // SKIP_TOP = c - above, SKIP_BOTTOM = span - c
  uint16_t low, topBottom;   // c < low: SKIP_TOP 0, SKIP_BOTTOM topBottom
  uint16_t high, bottomTop;  // c > high: SKIP_TOP bottomTop, SKIP_BOTTOM 0
  uint8_t bin;               // the bin mode of the strip frame
  uint16_t lineSize, lines;
  int32_t skipPix;           // < 0: that of the bin mode before
  uint32_t psize;
  uint32_t camx, camy;
  uint8_t pkt46;
  zlvold::Area overscan;
  bool sendNow;  // sent at once and its result answered; else programmed and -1
};

struct Lace {
  Convert convert[3];  // 1x1, 2x2, 4x4
  Strip strip;
  bool colour;         // CAM_ISCOLOR answers 0, CAM_BAYERPATTERN the pattern
  uint32_t bayer;
  bool noCooler;       // the ZLVBASE cooler stubs
  bool beginLog;       // the exposure logs its blocks
};

extern const Lace kZLVL03, kZLVL04, kZLVS02, kZLVS01;

}  // namespace zlvlace

class ZLVINTERLACE : public ZLVOLDLAYOUT {
 public:
  ZLVINTERLACE(const zlvold::Profile& profile, const zlvlace::Lace& lace);
  ~ZLVINTERLACE() override = default;

  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  void ConvertDataBIN11(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  void ConvertDataBIN22(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  void ConvertDataBIN44(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  int32_t AutoTempControl(void* handle, double target) override;
  double GetChipCoolTemp(void* handle) override;
  double GetChipCoolPWM() override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t SendOrder2CFW(void* handle, char* order, uint32_t length) override;
  int32_t GetCFWStatus(void* handle, char* status) override;
  uint32_t GetCFWSlotsNum(void* handle) override;
  int32_t IsCFWPlugged(void* handle) override;

 private:
  void ConvertMode(unsigned m, uint8_t* data, uint32_t w, uint32_t h, uint16_t skip);

  const zlvlace::Lace& l_;
};

// 3328 x 2030, 7.8 um, colour: the fields one after the other, a cooler loop
// of its own that a read-out pauses.
class ZLVL03 : public ZLVINTERLACE {
 public:
  ZLVL03();
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t AutoTempControl(void* handle, double target) override;
  double GetChipCoolPWM() override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // Set by the regulation tick around its transfers; a frame read waits for it.
  std::atomic<uint32_t> tickbusy{0};
};

// The same sensor read a row pair at a time.
class ZLVL04 : public ZLVINTERLACE {
 public:
  ZLVL04();
};

// ZLVL04's camera on its own: exposure in ms, no control announced.
class ZLVS02 : public ZLVINTERLACE {
 public:
  ZLVS02();
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
};

// 800 x 596, 6.25 um guide camera: two bin modes, a guide port, no cooler.
class ZLVS01 : public ZLVINTERLACE {
 public:
  ZLVS01();
  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
};
