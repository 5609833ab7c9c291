// Base of the cooled 9600 x 6422 new-generation camera (3.76 um pixels), the
// reference design of the new generation: the camera is driven by the
// low-level command packets (request 0xD1), streams 8-bit live frames after
// read-out mode 0 and keeps one 16-bit single frame in its DDR memory after
// mode 1. The sensor always sends whole rows; the camera is told only which
// rows, and the window, binning and debayer are done here.
//
// The colour and mono models (ZLVN01C, ZLVN01M) add the capabilities, the
// gain curves and the white balance.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "ZLVTBASE_ddr.h"
#include "ZLVTCOOLBASE.h"

// Puts a raw frame of this sensor into pixel order: its output arrives in
// order, so nothing moves.
void ZLVN01BasePixelReAlignment(unsigned char* buffer, int width, int height, int bits);

// What tells the sensors of this design apart: the class's log name, the
// sensor's size, the row start the camera is told, how a window that
// overflows the frame is corrected, the read modes, and the steps of the
// single-frame start and the long-exposure sequence that differ.
struct ZlvnSensor {
  const char* name;
  uint32_t width, height;
  uint32_t firstRow;  // added to the first row of a window, in A2
  bool oddRows;       // the row start sent is made odd
  // A window past the frame's right or bottom edge becomes the full width or
  // height, else its start moves back.
  bool fullOnOverflow;
  uint32_t readModes;
  const char* const* modeNames;  // null: "<modeFormat>" with the mode's number
  const char* modeFormat;
  // The single-frame start also clears FPGA 98 and sends a 5 s exposure.
  bool singleStartExposes;
  // Exposures up to the long limit also write the restoring pair.
  bool restoreAlways;
  // The live frames' log name; null: `name`.
  const char* liveName = nullptr;
};
extern const ZlvnSensor kZlvn01Sensor;

class ZLVN01BASE : public ZLVTCOOLBASE {
 public:
  explicit ZLVN01BASE(const ZlvnSensor& sensor = kZlvn01Sensor);
  ~ZLVN01BASE() override = default;

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t GetNumberOfReadModes(void* handle, uint32_t* count) override;
  int32_t GetReadModeResolution(void* handle, uint32_t mode, uint32_t* w, uint32_t* h) override;
  int32_t GetReadModeName(void* handle, uint32_t mode, char* name) override;
  int32_t SetReadMode(void* handle, uint32_t mode) override;
  int32_t GetReadMode(void* handle, uint32_t* mode) override;
  // 0 with an image; the frame's byte count when it was dropped after a
  // change; -1 without a frame.
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  // 0 with the exposed frame; -1 when the window does not fit, or the read
  // was cancelled, lost or brought nothing.
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t SetDDR(void* handle, double on) override;

  // Gain, offset, traffic and the DDR switch again through the class's
  // setters; the DDR switch's result.
  int32_t ResetParameters(void* handle);
  // The long-exposure sequence: above 10 s the sensor's low-dark-current
  // state from 1 s after the start until 5 s before the end; then, in every
  // case, the normal state again.
  static void* ThreadCountExposureTime(void* handle);
  // Starts the sequence's thread, unless one of this camera runs.
  void ThreadCountExposureTimeStart(void* handle);
  // The exposure (us) the thread counts, handed over by its starter: a
  // setter may change camtime meanwhile.
  std::atomic<double> countedexposure{0};

  uint32_t readmode = 0;
  // The expected fill of one frame and the fill a single-frame read waits
  // for, of the classes that read the memory by a row of their own.
  int32_t ApproxDDR = 0, ApproxDDR_Target = 0;
  // Columns and rows of the sensor outside the light-sensitive area.
  uint32_t marginleft = 24, marginright = 0, margintop = 34, marginbottom = 0;

 protected:
  const ZlvnSensor& sensor_;
  // "<front> | <name> | <function> |", the front of the lines with blanks
  // around the bars.
  std::string Head(const char* function, const char* front = "ZELVIC") const;
  // The single frame's start: the window must fit the frame and the frame
  // the buffers; false (logged) when not.
  bool OpenSingleFrame(uint8_t* buffer, FrameOutput* out, uint32_t* w, uint32_t* h, uint32_t* bpp,
                       uint32_t* channels);
  // The single frame's end after the read: byte order, window, debayer or
  // bin into `buffer`, `exposurestate` 5, and the engine set idle.
  void FinishSingleFrame(void* handle, uint8_t* buffer, const FrameOutput& out, uint64_t len, bool idle = true);
  // A single frame read by the class's own reader row; the engine is set
  // idle after it with `idle`.
  int32_t ReadClassSingleFrame(void* handle, const zlvtddr::ClassReader& row, bool idle, uint32_t* w, uint32_t* h,
                               uint32_t* bpp, uint32_t* channels, uint8_t* buffer);
  // Stores a white balance in `slot` and sends the exposure again; its result.
  int32_t BalanceThenExpose(void* handle, double* slot, double value);
  // The mono capabilities (the Bayer pattern aside); a refusal is logged for `file`.
  int32_t MonoHasControl(const char* file, CONTROL_ID id);
  // The words a gain of `g` gives in read mode `mode`: the analog word a,
  // the digital factor d (white balance multiplies it on colour models), the
  // mode word m and the conversion word c.
  struct GainWords {
    uint16_t a;
    double d;
    uint16_t m, c;
  };
  static GainWords GainCurve(uint32_t mode, double g);
  // The controls both models have.
  static const CONTROL_ID kModelControls[4];
  // What both models' constructors set.
  void ModelDefaults();
  // The base ranges, with the gain's maximum `maxGain`.
  // `wbMax` above 0: white balance from `wbMin` to `wbMax`.
  int32_t RangeWithGain(double maxGain, CONTROL_ID id, double* min, double* max, double* step, double wbMin = 0,
                        double wbMax = 0);
  // Stops a running stream before a frame-memory read; true when one ran.
  bool StopStreamForMemory(void* handle);

 private:
  // A single frame stopped the stream and left the frame engine idle: the
  // next live start wakes it.
  bool idleafterlive = false;
};
