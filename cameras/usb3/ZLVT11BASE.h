// Sensor base of the cooled USB3 camera with the 6088 x 4052 IMX193 sensor.
// The host programs the sensor over SPI (0xB8 register writes, 0xBA bursts
// for the start-up table); exposures longer than one frame hand the sensor
// bus to the FPGA, which keeps the sensor asleep for whole frames and replays
// its SPI-sleep list around them. Single frames are read from the camera's
// DDR memory, live frames come through the asynchronous stream.
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"

class ZLVT11BASE : public ZLVTCOOLBASE {
 public:
  ZLVT11BASE();
  ~ZLVT11BASE() override = default;

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double red) override;
  int32_t SetChipWBGreen(void* handle, double green) override;
  int32_t SetChipWBBlue(void* handle, double blue) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  // x, y, xsize, ysize in binned pixels; -1 (nothing changed) for an empty
  // window or one that leaves the sensor.
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  void UpdateParameters(void* handle) override;
  // 0 with a frame; -1 when the window does not fit, the frame does not fit
  // the buffers, or the read brought no frame.
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  void ResetParameters();
  void SetFreqDiv(void* handle, uint8_t divider);
  int32_t WriteCMOS(void* handle, uint16_t reg, uint16_t value);
  void WriteCMOSGain(void* handle, uint32_t gain);
  void WriteCMOSOffset(void* handle, uint32_t offset);
  void WriteCMOSSHS(void* handle, uint32_t shs);
  void SetCMOSCrop(void* handle, uint32_t firstline, uint32_t lines);
  void InitSPISleep(void* handle);
  void IMX193_TakePhoto(void* handle);
  void FX3SPIMode(void* handle);
  void FPGASPIMode(void* handle);
  // The exposure of `us` set up without storing it as the camera's.
  void SetChipExposeTime_Internal(void* handle, double us);

  // Pixel clock period in us; a line lasts hmax x pixelperiod.
  double pixelperiod = 0.04;
  uint32_t hmax_ref = 1280;
  uint32_t vmax_ref = 8016;
  uint32_t hmax = 960;   // FPGA 26-29
  uint32_t vmax = 8000;  // FPGA 22-25
  int32_t shr = 1;       // shutter row: vmax less the exposure in lines
  uint32_t sleepframes = 0;
  int32_t lastshr = -1;
  uint32_t lastsleepframes = 0;
  uint32_t leftmargin = 56, rightmargin = 8, topmargin = 28, bottommargin = 0;
  uint32_t resolutionchanged = 0;
  int32_t lastoutputx = -1, lastoutputy = -1, lastoutputbits = -1;
};
