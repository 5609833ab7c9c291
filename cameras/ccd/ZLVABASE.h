// Base of the second-generation CCD cameras: the register block goes to the
// camera in the old layout, the exposure starts the device's stream once
// (again after a change of geometry) and each frame is taken from the
// stream's queue, converted per bin mode, cut, shrunk for 3x3 or repaired
// at the defect columns the camera's EEPROM lists. Also the cooler with the
// library's regulation loop, the filter wheel by request 0xD0, the shutter,
// trigger, status, humidity, serial pass-through and the display switch.
#pragma once
#include <atomic>
#include <cstdint>

#include "ZLVBASE.h"

class ZLVABASE : public ZLVBASE {
 public:
  static constexpr uint32_t kMaxDefects = 32;

  ZLVABASE();
  ~ZLVABASE() override;

  int32_t DisConnectCamera(void* handle) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  double GetChipCoolTemp(void* handle) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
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
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  void ConvertDataBIN11(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  void ConvertDataBIN22(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  void ConvertDataBIN44(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) override;
  int32_t SetInterCamSerialParam(void* handle, uint32_t param) override;
  int32_t InterCamSerialTX(void* handle, char* data, uint32_t length) override;
  int32_t InterCamSerialRX(void* handle, char* data) override;
  int32_t Send2OledFast(void* handle, uint8_t* frame) override;
  int32_t InterCamOledOnOff(void* handle, uint8_t on) override;
  int32_t SetInterCamOledBrightness(void* handle, uint8_t brightness) override;
  int32_t SendFourLine2InterCamOled(void* handle, char* line1, char* line2, char* line3, char* line4) override;
  int32_t SendTwoLine2InterCamOled(void* handle, char* line1, char* line2) override;
  int32_t SendOneLine2InterCamOled(void* handle, char* line) override;
  int32_t GetCameraStatus(void* handle, uint8_t* status) override;
  int32_t SendOrder2CFW(void* handle, char* order, uint32_t length) override;
  int32_t GetCFWStatus(void* handle, char* status) override;
  int32_t IsCFWPlugged(void* handle) override;
  int32_t ControlShutter(void* handle, uint8_t state) override;
  int32_t GetShutterStatus(void* handle) override;
  int32_t GetHumidity(void* handle, double* humidity) override;
  double GetChipHumidity(void* handle) override;
  int32_t SetTrigerFunction(void* handle, bool on) override;
  double GetReadingProgress(void* handle) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // Loads the defect-column table from the camera's EEPROM; 0.
  int32_t GetPreProcessInfoFromEEPROM(void* handle);
  // Takes the table out of the 192 EEPROM bytes from 0x40 on.
  void ParseDefects(const uint8_t* eeprom, uint32_t length);

  uint32_t widthmax = 0, heightmax = 0;
  // 1 while a cooler routine reads the camera; the frame reader waits for 0.
  std::atomic<uint32_t> tempreadbusy{0};
  uint8_t bin33mode = 0;
  uint32_t wantedWidth = 0, wantedHeight = 0;
  uint8_t defectcount = 0;
  uint16_t defectx[kMaxDefects] = {};
  uint16_t defectystart[kMaxDefects] = {};
  uint8_t defecttype[kMaxDefects] = {};
  uint16_t defectyend[kMaxDefects] = {};

 protected:
  // The window operation with the skipped lines counted as the model's
  // camera counts them; `name` is the class its log lines carry.
  int32_t Window(const char* name, bool binnedSkips, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // Clips the cut to the chip output (a window past it takes the whole output).
  void ClipRoi(const char* name);
  // The 3x3 output of the current 2x2 read-out.
  void SetWantedOfMode();

 private:
  int32_t ReadStatus(void* handle, uint8_t* block);
  void RepairDefects();
  static void* ThreadCountExposureTime(void* handle);
  void ThreadCountExposureTimeStart(void* handle);
  // The exposure (ms) the countdown counts, handed over by its starter: a
  // setter may change camtime meanwhile.
  std::atomic<double> countedexposure{0};
};
