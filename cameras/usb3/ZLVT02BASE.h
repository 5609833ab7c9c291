// Sensor base of the cooled USB3 camera with the 4656 x 3522 sensor of
// 3.8 um pixels. The setters only store values; UpdateParameters writes
// each register group that differs from the copy last written, in a fixed
// order. Single frames are exposed into the camera's frame memory and read
// from it; live frames come from the stream.
#pragma once
#include <cstdint>

#include "ZLVTDDRCOOLBASE.h"

class ZLVT02BASE : public ZLVTDDRCOOLBASE {
 public:
  ZLVT02BASE();
  ~ZLVT02BASE() override;

  int32_t DisConnectCamera(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  // Request 0xF6 / 0xF7 with one byte; the request's result.
  int32_t SetChipWBRed(void* handle, double red) override;
  int32_t SetChipWBBlue(void* handle, double blue) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  // The window in binned pixels; -1 (nothing changed) when it leaves the
  // sensor or is empty.
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  void UpdateParameters(void* handle) override;
  uint32_t GeDDRBufferThreshold() override;
  // 0 with a frame from the frame memory; -1 for a window outside the frame,
  // a frame the buffers cannot hold, or a read that brought no frame.
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  double GetDDR(void* handle) override;
  int32_t SetDDR(void* handle, double on) override;

  void ResetParameters();
  void initcmos(void* handle);
  int32_t writeCMOS(void* handle, uint16_t reg, uint16_t value);
  int32_t ThreadCountExposureTimeStart(void* handle);
  static void* ThreadCountExposureTime(void* handle);
  // Fill count of the frame memory (3 bytes big-endian); the request's result.
  int32_t GetUsedDdr(void* handle, uint32_t* count);

  double pixelperiod = 0.02;  // us per pixel clock
  uint32_t hmax_ref = 1302;   // line length in pixel clocks
  uint32_t vmax_ref = 3592;   // frame length in lines of the window
  int32_t eleshutter = 0;     // shutter start line
  uint32_t sensorrows = 3556;
  uint8_t lockrequest = 0;
  uint32_t ampvstart = 7000, ampvend = 0;
  uint8_t ampvon = 0;
  uint16_t analoggain = 256, digitalgain = 256;
  uint32_t ddrsizerequest = 65000;
  uint32_t ddrthreshold = 0;

  // What UpdateParameters last wrote, one copy per register group.
  double lastpixelperiod = 0.0;
  uint8_t lastlock = 0xFF;
  uint32_t lastvmax = 0xFFFFFFFF, lasthmax = 0xFFFFFFFF, lastddrsize = 0xFFFFFFFF, lastpatch = 0xFFFFFFFF;
  uint32_t lastampvstart = 0, lastampvend = 0;
  uint8_t lastampvon = 0xFF;
  uint32_t lastoutx = 0, lastouty = 0, lastoutbits = 0;
  uint8_t lastddr = 0xFF;
  double lastgain = 4294967295.0;
  uint32_t lastoffset = 0xFFFFFFFF;
  int32_t lasteleshutter = static_cast<int32_t>(0xFFFFFFFF);

 private:
  bool IsColourModel() const { return camtype == 4039; }
  // The stream serves live frames only; while a single exposure is set up
  // (the frame lock wanted) it does not start.
  bool LiveWanted() const { return streammode == 1 && lockrequest == 0; }
  // A single frame comes from the frame memory on the stream's endpoint, so
  // no stream transfer may wait there: a running stream stops first.
  void EndStream(void* handle);
  // Stores a white-balance value and sends it as one byte by `request`.
  int32_t SendWhiteBalance(void* handle, const char* function, uint8_t request, double v, double* member);
  // The stop flag, then a bounded wait for this camera's worker thread.
  void StopAndWait(void* handle, const char* function);
  void WriteGain(void* handle);
  void WriteGeometry(void* handle);
};
