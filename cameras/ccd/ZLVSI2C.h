// The CCD cameras programmed through a small register file on an I2C bus
// inside the camera (device 0x78, requests 0xB5 and 0xB6) and gain
// registers on request 0xB4, instead of the register block. ZLVS05 exposes
// and reads its frame synchronously from 0x86; ZLVS08 has the same settings,
// a fine-tone command and cancels, and delivers no frame.
#pragma once
#include <cstdint>

#include "ZLVBASE.h"

class ZLVSI2CBASE : public ZLVBASE {
 public:
  // The limit of the camera's 16-bit exposure field, in us.
  static constexpr double kLongestExposureUs = 65535000.0;

  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;

  int32_t I2CWriteByte(void* handle, uint8_t reg, uint8_t value);
  void I2CWriteWord(void* handle, uint8_t reg, uint16_t value);

 protected:
  // The exposure registers (high, low byte) and the ids that answer 0.
  ZLVSI2CBASE(uint8_t exposureHigh, uint8_t exposureLow, uint64_t has);
  // One gain register on request 0xB4.
  int32_t WriteGain(void* handle, uint8_t reg, uint8_t value);
  // The gain as the camera's unsigned field takes it.
  static uint32_t GainValue(double g);
  // Exposure, gain and bin mode, stopping at the first failure.
  int32_t ApplySettings(void* handle);
  virtual void InitBIN11Mode(void* handle) = 0;
  virtual void InitBIN44Mode(void* handle) = 0;
  void SetEffective(uint32_t w, uint32_t h);

 private:
  uint8_t exposureHigh_, exposureLow_;
  uint64_t has_;
};

class ZLVS05 : public ZLVSI2CBASE {
 public:
  ZLVS05();
  int32_t DisConnectCamera(void* handle) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

 protected:
  void InitBIN11Mode(void* handle) override;
  void InitBIN44Mode(void* handle) override;

 private:
  void Setup(void* handle, uint32_t bin, uint32_t height, uint32_t block, uint32_t blocks);
};

class ZLVS08 : public ZLVSI2CBASE {
 public:
  ZLVS08();
  int32_t InitChipRegs(void* handle) override;
  int32_t ReSetParams2cam(void* handle) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFineTone(void* handle, uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

 protected:
  void InitBIN11Mode(void* handle) override;
  void InitBIN44Mode(void* handle) override;

 private:
  void Setup(uint32_t bin, uint32_t height, uint32_t bytes);
  int32_t Cancel(void* handle, const char* function);
};
