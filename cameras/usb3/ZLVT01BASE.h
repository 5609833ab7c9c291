// The two cooled full-frame cameras of the USB3 line share one sensor
// register map, FPGA set-up and exposure model; only their constants differ.
// ZLVT01FAMILY holds that design over a per-camera table; ZLVT01BASE and
// ZLVT13BASE are the two cameras.
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"

struct Zlvt01Params {
  const char* file;
  uint32_t framew, frameh;          // whole sensor frame with its margins
  double pixel;                     // um
  double chipw, chiph;              // chip size in single-frame mode (mm)
  uint32_t hmaxRef, vmaxRef;
  uint32_t fx3CropUnits, fx3CropRows;
  uint32_t cropUnits;               // line width in units of 8 pixels
  uint32_t singleRows, singleVmax, singleCmosCount, singleFpgaRows;
  uint32_t liveHmax8;               // live line length added without super speed, 8-bit
  uint32_t overscan[4][4];          // by bin: start x, start y, width, height
  uint32_t fallback[4];             // divided by the bin factors
  bool scaledOffset;                // offset as a 0..2047 register
  double offsetMax, liveGainMax;
  bool gainLogs;
  // The 7380 camera's style: class-named and BEGIN/END logs, a read that
  // marks the exposure state and leaves the FPGA running.
  bool prefixLogs;
  double liveChipPerPixel;          // mm per pixel of the live chip size; 0: fixed size
  double actualBits8;
  uint32_t ddrThreshold;
  bool ddrFullAfterInit;
};

class ZLVT01FAMILY : public ZLVTCOOLBASE {
 public:
  explicit ZLVT01FAMILY(const Zlvt01Params& p);

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double v) override;
  int32_t SetChipWBGreen(void* handle, double v) override;
  int32_t SetChipWBBlue(void* handle, double v) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  void UpdateParameters(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  uint32_t GeDDRBufferThreshold() override;
  double GetDDR(void* handle) override;

  void ResetParameters();
  void FX3SPIMode(void* handle);
  void FPGASPIMode(void* handle);
  void CMOS_TakePhoto(void* handle);
  void InitSPISleep(void* handle);
  int32_t WriteCMOS(void* handle, uint8_t reg, uint32_t value);
  void WriteCMOSSHS(void* handle, uint32_t v);
  void SetCMOSCrop(void* handle, uint32_t start, uint32_t count);
  void WriteCMOSAnalogGainRed(void* handle, uint32_t v);
  void WriteCMOSAnalogGainGreen(void* handle, uint32_t v);
  void WriteCMOSAnalogGainBlue(void* handle, uint32_t v);
  void WriteCMOSOffset(void* handle, uint32_t v);
  void WriteCMOSGain(void*, uint32_t) {}
  void WriteFPGADigitalGain(void* handle, uint32_t v);
  void SetFreqDiv(void* handle, uint16_t v);
  void SpiPath(void* handle, uint16_t v);
  void CMOSReset(void* handle);
  void AMPVControl(void* handle, uint16_t v);
  void SetFPGAOutputBits(void* handle, uint32_t bits);
  void SetFPGACrop(void* handle, uint32_t units, uint32_t rows);
  void SetSleepStart(void* handle, uint16_t v);
  void SetSleepEnd(void* handle, uint16_t v);
  void SetSleepFrames(void* handle, uint16_t v);

  double pixelPeriod = 1 / 37.5;
  uint32_t hmax_ref = 0, vmax_ref = 0, hmax = 0, vmax = 0;
  int32_t shr = 1;
  uint32_t sleepframes = 0;
  int32_t lastshr = -1;
  uint32_t lastsleepframes = 0;
  uint32_t oldchipoutputsizex = 0, oldchipoutputsizey = 0, oldchipoutputbits = 0;
  uint32_t leftmargin = 4, rightmargin = 16, topmargin = 48, bottommargin = 0;

 protected:
  // Runs at the end of a single-frame start, the camera exposing.
  virtual void SingleExposureStarted(void*) {}
  // The capability table under a model's file name for its log line.
  int32_t ModelHasFunction(const char* file, CONTROL_ID id);

  const Zlvt01Params& prm;

 private:
  void Fpga(void* handle, uint16_t reg, uint16_t value);
  // A sensor register and its copy at `slot` of the FPGA's sleep list.
  void Sensor(void* handle, uint16_t slot, uint8_t reg, uint8_t value);
  // A 16-bit value over two such registers and slots, low byte first.
  void SensorWord(void* handle, uint16_t slot, uint8_t reg, uint32_t value);
  // The gain writers' line, where the camera logs them.
  void LogGain(const char* name, uint32_t value);
  void SleepEntry(void* handle, uint16_t slot, uint8_t reg, uint8_t value);
  void Fpga16(void* handle, uint16_t reg, uint16_t value);
  // A white-balance setter: stored, logged, written by `write`.
  int32_t SetWhite(void* handle, const char* function, double v, double* member,
                   void (ZLVT01FAMILY::*write)(void*, uint32_t));
  // The frame's window as an 8-bit image: shaped (debayered, binned or
  // copied) from the transferred 16-bit samples, then the high byte of each
  // sample. false when there is no room to shape it.
  bool ShapeHighBytes(uint8_t* buffer, const FrameOutput& out);
  void SetOverscanForBin(uint32_t bin);
  // The overscan of the unbinned frame divided by the bin factors.
  void SetOverscanByFactors();
};

class ZLVT01BASE : public ZLVT01FAMILY {
 public:
  ZLVT01BASE();
};
