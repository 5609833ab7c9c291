// Base of the USB2 cameras with the 1280 x 960 sensor (3.75 um pixels). The
// settings only compute what each sensor register should hold; the register
// set goes to the sensor in one fixed order, when anything changed, from
// UpdateParameters, which runs when an exposure starts and before every frame
// read while the stream runs, and restarts the stream when the transferred
// frame changed. Live mode reads the smallest of five sensor windows that
// holds the request and cuts the rest in software; single-frame mode reads
// the whole sensor.
#pragma once
#include <atomic>
#include <cstdint>

#include "ZLVUBASE.h"

class ZLVU01BASE : public ZLVUBASE {
 public:
  ZLVU01BASE();
  ~ZLVU01BASE() override;

  void InitCmos(void* handle) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double v) override;
  int32_t SetChipWBGreen(void* handle, double v) override;
  int32_t SetChipWBBlue(void* handle, double v) override;
  double GetChipCoolTemp(void* handle) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  void UpdateParameters(void* handle) override;

  // Sets the PLL registers of `mode` (0..2) and answers its clock ratio; 0.0
  // (nothing set) for another mode.
  double SetPll(void* handle, uint8_t mode);
  void ResetParameters();

  static constexpr uint32_t kWidth = 1280, kHeight = 960;
  static constexpr uint32_t kNever = 0xFFFFFFFFu;

  // The values the sensor's registers are to hold and the values last
  // written (kNever: not yet), with the exposure beyond the register's
  // longest (us) and the long-exposure flag.
  enum Shadow : uint8_t {
    kRowStart, kColumnStart, kRowEnd, kColumnEnd, kFrameLength, kControl, kRowLength,
    kPll2A, kPll2C, kPll2E, kPll30, kReg3082, kColumnGain, kAnalogGain, kReg3064, kOffset,
    kGainB, kGainR, kGainGr, kGainGb, kGlobalGain, kExposureRows, kLongRemainder, kLongFlag, kShadows
  };
  // The sensor register of each shadow (0 for the two exposure members).
  static uint16_t RegisterOf(Shadow s);
  uint32_t Wanted(Shadow s) const { return wanted_[s].load(std::memory_order_relaxed); }
  uint32_t Written(Shadow s) const { return written_[s].load(std::memory_order_relaxed); }

  double pllratio = 1.0;

 protected:
  void Want(Shadow s, uint32_t v) { wanted_[s].store(v, std::memory_order_relaxed); }
  // What the models set alike after this base: the mode they start in, the
  // Bayer pattern, no long exposure pending, and white balance 0.
  void ModelDefaults(uint8_t stream, uint32_t pattern);
  // Gain steps 1..7 and above set the column and analog gain and answer the
  // base global gain, not yet truncated (at most `cap`); another value
  // answers itself.
  double GainLadder(double gain, uint32_t cap);
  void BeforeFrameRead(void* handle, const char* function) override;
  // A write of the last sensor set-up failed.
  bool CmosFailed() const { return cmosFailed_; }

 private:
  void WriteShadow(void* handle, Shadow s);

  // Setters run on the host's thread and the update on the frame reader's:
  // each pair is atomic, and the update writes a snapshot of the wanted
  // values and marks only that snapshot written.
  std::atomic<uint32_t> wanted_[kShadows];
  std::atomic<uint32_t> written_[kShadows];
  std::atomic<uint32_t> speedSent_{kNever};
  // A write of the last sensor set-up failed.
  bool cmosFailed_ = false;
};
