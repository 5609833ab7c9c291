// Sensor base of the cooled USB3 camera with the 4968 x 3378 read-out frame
// (4936 x 3286 light-sensitive pixels of 4.8 um). Single frames are exposed
// into the camera's frame memory and read from it; live frames come from the
// stream. Exposures longer than one frame keep the sensor asleep for whole
// frames, after which the FPGA replays its SPI-sleep list to the sensor, so
// every sensor write that must survive a long exposure also goes into that
// list.
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"

class ZLVT03BASE : public ZLVTCOOLBASE {
 public:
  ZLVT03BASE();
  ~ZLVT03BASE() override;

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t SetChipWBRed(void* handle, double red) override;
  int32_t SetChipWBGreen(void* handle, double green) override;
  int32_t SetChipWBBlue(void* handle, double blue) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  // The window in binned pixels; -1 (nothing changed) when it leaves the
  // sensor or is empty.
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  // 0, or -1 when the stream could not start.
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  void UpdateParameters(void* handle) override;
  uint32_t GeDDRBufferThreshold() override;
  // 0 with a frame from the frame memory; -1 for a window outside the frame,
  // a frame the buffers cannot hold, or a read that brought no frame.
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t SetDDR(void* handle, double on) override;

  void ResetParameters();
  void InitRegs(void* handle);
  void InitSPISleep(void* handle);
  void FPGASPIMode(void* handle);
  void FX3SPIMode(void* handle);
  int32_t WriteCMOS(void* handle, uint8_t reg, uint16_t value);
  void WriteCMOSSHS(void* handle, int32_t shr);
  void SetCMOSCrop(void* handle, uint32_t start, uint32_t height);
  void WriteCMOSAnalogGainRed(void* handle, uint16_t v);
  void WriteCMOSAnalogGainGreen(void* handle, uint16_t v);
  void WriteCMOSAnalogGainBlue(void* handle, uint16_t v);
  void WriteCMOSOffset(void* handle, uint16_t v);
  int32_t WriteFPGADigitalGain(void* handle, uint16_t v);
  int32_t SetFreqDiv(void* handle, uint8_t divider);
  int32_t CalcFreqDiv(void* handle);
  int32_t ThreadCountExposureTimeStart(void* handle);
  static void* ThreadCountExposureTime(void* handle);
  // Fill count of the frame memory (3 bytes big-endian); the request's result.
  int32_t GetUsedDdr(void* handle, uint32_t* count);

  // Pixel clock period in us.
  double pixelperiod = 0.05998800239952009;
  uint32_t hmax_ref = 720;   // base line length in pixel clocks
  uint32_t vmax_ref = 3474;  // frame length in lines
  uint32_t hmax = 0, vmax = 0;
  int32_t shr = 1;
  uint16_t sleepframes = 1;
  // What the last single exposure applied.
  int32_t lastshr = static_cast<int32_t>(0xFFFFFFFF);
  uint16_t lastsleepframes = 0xFFFF;
  // The live output geometry last started.
  uint32_t lastoutputx = 0xFFFFFFFF, lastoutputy = 0xFFFFFFFF, lastoutputbits = 0xFFFFFFFF;
  // Margins of the read-out frame around the light-sensitive area.
  uint32_t overscanleft = 0, overscanright = 0, overscantop = 0, overscanbottom = 0;

 private:
  // Shutter line and sleep frames of an exposure of `us` at the current line
  // and frame lengths (saturated to their types).
  int32_t ShutterLine(double us) const;
  uint16_t SleepFramesFor(double us) const;
};
