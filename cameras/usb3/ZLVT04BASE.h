// Sensor base of the cooled USB3 camera with the 5056 x 3358 IMX071 sensor.
// It works like the IMX193 camera (SPI-burst start-up, sensor writes
// mirrored in the FPGA SPI-sleep list, long exposures as FPGA sleep frames),
// sharing its body with it in ZLVTCOOLBASE, with its own registers,
// per-colour analog gains, a DDR switch that picks the pixel clock, and its
// own DDR frame reader with head search.
#pragma once
#include <cstdint>

#include "ZLVTCOOLBASE.h"

class ZLVT04BASE : public ZLVTCOOLBASE {
 public:
  ZLVT04BASE();
  ~ZLVT04BASE() override = default;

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
  // 0 with a frame; -1 when the window or the frame does not fit the buffers,
  // or the read brought no frame (cancelled, camera gone, nothing came).
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  uint32_t GeDDRBufferThreshold() override;
  double GetDDR(void* handle) override;
  int32_t SetDDR(void* handle, double on) override;

  void ResetParameters();
  void SetFreqDiv(void* handle, uint8_t divider);
  // Divider 3 only for live 16-bit output with the DDR switch on.
  void CalcFreqDiv(void* handle);
  int32_t WriteCMOS(void* handle, uint16_t reg, uint16_t value);
  void WriteCMOSOffset(void* handle, uint32_t offset);
  void WriteCMOSSHS(void* handle, uint32_t shs);
  void SetCMOSCrop(void* handle, uint32_t firstline, uint32_t lines);
  void WriteCMOSAnalogGainRed(void* handle, uint32_t gain);
  void WriteCMOSAnalogGainGreen(void* handle, uint32_t gain);
  void WriteCMOSAnalogGainBlue(void* handle, uint32_t gain);
  void InitSPISleep(void* handle);
  void IMX071_TakePhoto(void* handle);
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
  uint32_t resolutionchanged = 0;
  int32_t lastoutputx = -1, lastoutputy = -1, lastoutputbits = -1;
  uint32_t ApproxDDR = 0;         // expected fill of the frame, 2048-byte units
  uint32_t ApproxDDR_Target = 0;  // fill the frame reader waits for
  uint32_t bitsreset = 0;         // the next single exposure forces 16 bits

 private:
  // The fill count, also kept as the camera's DDR buffer level.
  uint32_t ReadFill(void* handle);
  // The end of a frame-memory transfer: the count left, and a 1 us exposure
  // when the memory was read empty.
  static void AfterMemoryRead(ZLVTBASE& cam, void* handle, bool lost);
};
