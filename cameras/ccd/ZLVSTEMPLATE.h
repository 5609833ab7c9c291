// The template cameras: classes that carry a camera model's geometry,
// capabilities, ranges and settings but make no transfer of their own.
// Exposures start and end at once, frames are not read, setters only store.
// One row per class; each class is its row and, for ZLVS04, a few
// operations of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ZLVBASE.h"

namespace zlvtemplate {

struct Area {
  uint32_t x, y, w, h;
};

// What a bin mode sets; `size` and `psize` only where the class sets them.
struct BinRow {
  uint32_t factor;
  bool size;
  uint32_t camx, camy;
  Area effective, overscan;
  uint32_t psize;  // 0: not set
};

struct Range {
  CONTROL_ID id;
  double min, max, step;
};

// Operations a class has of its own beyond the common ones; the others keep
// the base class's behaviour.
enum Op : uint32_t {
  kGetters = 1u << 0,      // exposure, gain, speed and bit getters, CorrectWH, unlogged
  kCoolGetters = 1u << 1,  // cooler temperature and PWM getters
  kCoolPwm = 1u << 2,      // SetChipCoolPWM: stores, answers -1
  kAutoTemp = 1u << 3,     // AutoTempControl: stores the target
  kWheel = 1u << 4,        // SendOrder2CFW: answers 0, nothing moves
  kFrameSizes = 1u << 5,   // GetSingleFrame reports the sensor, answers 0
};

constexpr int32_t kStoredBayer = -2;  // CAM_BAYERPATTERN answers the stored pattern

struct Row {
  const char* name;
  uint32_t width, height;
  double chipw, chiph, pixel;
  uint32_t bits;
  bool progress;  // readp = totalp = 100
  uint32_t speedMax;
  int32_t liveResult;  // BeginLiveExposure / StopLiveExposure
  double exposeScale;  // camtime = us x this
  uint32_t ops;
  BinRow bins[4];
  size_t binCount;  // the last one serves every pair not listed
  uint64_t has;     // ids 0..63 that answer 0
  int32_t bayer;    // CAM_BAYERPATTERN: -1, an answer, or kStoredBayer
  Range ranges[6];
  size_t rangeCount;
};

extern const Row kZLVS03, kZLVS07, kZLVS06, kZLVS09, kZLVS10, kZLVS11, kZLVS04;

}  // namespace zlvtemplate

class ZLVSTEMPLATE : public ZLVBASE {
 public:
  explicit ZLVSTEMPLATE(const zlvtemplate::Row& row);
  ~ZLVSTEMPLATE() override = default;

  const zlvtemplate::Row& row() const { return row_; }

  int32_t DisConnectCamera(void* handle) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t ReSetParams2cam(void* handle) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  double GetChipExposeTime() override;
  double GetChipGain() override;
  double GetChipSpeed() override;
  double GetChipBitsMode() override;
  double GetChipCoolTemp(void* handle) override;
  double GetChipCoolPWM() override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t CorrectWH(uint32_t* w, uint32_t* h) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  int32_t AutoTempControl(void* handle, double target) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t SetStreamMode(void* handle, uint8_t mode) override;
  int32_t SendOrder2CFW(void* handle, char* order, uint32_t length) override;
  int32_t SetTrigerFunction(void* handle, bool on) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

 protected:
  bool Has(zlvtemplate::Op op) const { return (row_.ops & op) != 0; }
  void SetAreas(const zlvtemplate::Area& effective, const zlvtemplate::Area& overscan);
  // The bin mode of `factor` as the class's table gives it.
  void ApplyBin(const zlvtemplate::BinRow& b);

 private:
  const zlvtemplate::Row& row_;
};

#define ZLV_TEMPLATE_CLASS(NAME) \
  class NAME : public ZLVSTEMPLATE { \
   public: \
    NAME() : ZLVSTEMPLATE(zlvtemplate::k##NAME) {} \
  };
ZLV_TEMPLATE_CLASS(ZLVS03)
ZLV_TEMPLATE_CLASS(ZLVS07)
ZLV_TEMPLATE_CLASS(ZLVS06)
ZLV_TEMPLATE_CLASS(ZLVS09)
ZLV_TEMPLATE_CLASS(ZLVS10)
ZLV_TEMPLATE_CLASS(ZLVS11)
#undef ZLV_TEMPLATE_CLASS

// The older variant: a fixed image size, no bin modes, speeds or strips of
// its own, and a frame getter that never delivers.
class ZLVS04 : public ZLVSTEMPLATE {
 public:
  ZLVS04() : ZLVSTEMPLATE(zlvtemplate::kZLVS04) {}
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t SetStreamMode(void* handle, uint8_t mode) override;
  int32_t SetTrigerFunction(void* handle, bool on) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
};
