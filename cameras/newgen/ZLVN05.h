// The cooled 7936 x 6134 camera (10 um pixels). It is driven by the command
// packets of request 0xD1: live frames stream in 8 or 16 bits after read-out
// mode 0, single frames land in the camera's frame memory as 16-bit frames
// after mode 1 and are read from there. Its sensor sends every row through
// eight parallel outputs; both frame paths put the pixels back in order.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "ZLVTCOOLBASE.h"

namespace zlvnrealign {
struct Layout;
}
namespace zlvtddr {
struct ClassReader;
}

// In-place re-alignment of a raw frame of `height` rows of `width` pixels;
// `bits` 8 is one byte a pixel, any other value two.
void ZLVN05PixelReAlignment(unsigned char* buffer, int width, int height, int bits);

// The analog and digital gain words of a gain setting.
struct ZLVN05GainWords {
  uint16_t analog, digital;
};
// `knee`: the largest analog word (31; 63 for ZLVN06).
ZLVN05GainWords ZLVN05GainOf(double gain, uint16_t knee = 31);

// A read mode of a camera of the design: its name and the frame it sends.
struct ZlvnReadMode {
  const char* name;
  uint32_t width, height;
};

// Log lines of a camera of the design that read otherwise than ZLVN05's;
// a null text is the design's own line. Whole-line texts carry their prefix.
struct ZlvnTexts {
  const char* initChipRegs = nullptr;  // the message of the set-up's first line
  const char* liveStart = nullptr;     // whole line with cambits
  const char* liveBits = nullptr;      // whole line with the transfer bits; null: none
  const char* liveEnd = nullptr;       // whole line
  // The burst operations log "<head><function>" bare, but for the burst
  // switch itself, which keeps its "Not implemented".
  const char* burstHead = nullptr;
  // A window that leaves the sensor or repeats the last one is not logged.
  bool quietWindows = false;
  // Whole lines of a taken window: the last and the new window (x, y,
  // xsize, ysize, cambits), the size, the output, the region and the clamps.
  const char* resLast = nullptr;
  const char* resCurr = nullptr;
  const char* resReal = nullptr;
  const char* resOutput = nullptr;
  const char* resRoi = nullptr;
  bool roiBeforeOutput = false;
  const char* resClampX = nullptr;
  const char* resClampY = nullptr;
  const char* singleFinished = nullptr;  // whole line with the frame's bytes
  const char* singleStart = nullptr;     // whole line of a single exposure's start
  const char* singleEnd = nullptr;       // the message after the single-frame prefix
  bool singleQuiet = false;              // no byte-order or debayer lines
  // The live frame path's whole lines: the window refusal and the line
  // after it, a dropped frame and the read's result (%d). With liveQuiet no
  // other step of the path logs.
  const char* liveRefused = nullptr;
  const char* liveRefusedAfter = nullptr;
  const char* liveSkip = nullptr;
  const char* liveRet = nullptr;
  bool liveQuiet = false;
};

// What tells one camera of the ZLVN05 design from another: sensor, names,
// tables, re-alignment, frame-memory reader and the set-up of single-frame
// mode. A camera of the design is a row, plus the operations it does its own way.
struct ZlvnClassRow {
  const char* file;         // log name, "ZLVN05"
  const char* single;       // "ZELVIC | ZLVN05 | GetSingleFrame |"
  const char* singleZelic;  // "ZELIC | ZLVN05 | GetSingleFrame |"
  const char* beginSingle;  // "ZELVIC | ZLVN05 | BeginSingleExposure |"
  uint32_t width, height;   // the frame the sensor sends
  double pixelUm;
  uint8_t epbulkin;
  double camtime;           // us, after construction
  ZlvtPart<CONTROL_ID> controls;
  ZlvtPart<ZlvtRange> ranges;        // the class's own
  ZlvtPart<ZlvtRange> coolerRanges;  // of the cooler
  // The live path's re-alignment, with its log lines, and the frame's.
  void (*realignLive)(uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits);
  void (*realign)(unsigned char* buffer, int width, int height, int bits);
  const zlvtddr::ClassReader* reader;
  // Single-frame set-up ends with speed 0 (A1) and a memory clear.
  bool singleSpeedAndClear;
  // The fill count of live mode.
  uint32_t (ZLVTBASE::*liveFill)(void* handle);
  uint16_t gainKnee;  // the largest analog gain word
  uint32_t liveSpeed;  // speed and frames dropped after a change in live mode
  int32_t liveSkip;
  double chipMm;
  // Without a class reader single frames come through ReadImageInDDR_Orbin
  // with this tail (KP2: units read beyond the count when negative).
  int32_t orbinTail = 0;
  // The FPGA register that is 1 while the camera streams or exposes (0: none).
  uint16_t runRegister = 0;
  // The read modes the host chooses from; none: the one mode of the base.
  const ZlvnReadMode* modes = nullptr;
  uint32_t modeCount = 0;
  // In place of both re-alignments where the order depends on the read mode
  // the camera runs (x, y, transfer bits, read mode).
  void (*realignByMode)(uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits, uint32_t readmode) = nullptr;
  const ZlvnTexts* texts = nullptr;  // null: the design's own lines
  // A window leaves the effective and overscan areas as the bins set them.
  bool windowKeepsAreas = false;
};
extern const ZlvnClassRow kZlvn05Row;
// ZLVN05's own ranges, beside the line's picture, exposure, depth and cooler ranges.
inline constexpr ZlvtRange kZlvn05Ranges[] = {{CONTROL_GAIN, 0.0, 278.0, 1.0},
                                              {CONTROL_OFFSET, 0.0, 31.0, 1.0},
                                              {CONTROL_SPEED, 0.0, 3.0, 1.0},
                                              {CONTROL_USBTRAFFIC, 0.0, 255.0, 1.0}};
// Of the cooler only the target temperature has a range (ZLVN07, ZLVN06).
inline constexpr ZlvtRange kZlvnTargetOnly[] = {{CONTROL_TARGETTEMP, -50.0, 50.0, 0.5}};
inline constexpr CONTROL_ID kZlvn05Controls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_GAMMA,    CONTROL_GAIN,     CONTROL_OFFSET,
    CONTROL_EXPOSETIME, CONTROL_SPEED,      CONTROL_BITSMODE, CONTROL_COOLTEMP, CONTROL_COOLPWM,
    CONTROL_MANUALPWM,  CONTROL_TARGETTEMP, CAM_BIN1X1MODE,   CAM_BIN2X2MODE,   CAM_OUTPUT8BIT,
    CAM_OUTPUT16BIT,    CONTROL_VCAMONOFF,  CONTROL_DDR,      CAM_SINGLEMODE,   CAM_LIVEMODE,
    CONTROL_ID60};

// The re-alignment of a class's live path: its log lines, then its function.
void ZlvnRealignLive(const ZlvnClassRow& row, uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits);

// The body of the ZLVN05 design, driven by the class's row.
class ZLVN05FAMILY : public ZLVTCOOLBASE {
 public:
  explicit ZLVN05FAMILY(const ZlvnClassRow& row);

  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetChipExposeTime(void* handle, double us) override;
  int32_t SetChipGain(void* handle, double gain) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBitsMode(void* handle, uint32_t bits) override;
  void UpdateParameters(void* handle) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  double GetDDR(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  // The row's read modes (the base's one mode without them); a mode set
  // reaches the camera at the next set-up.
  int32_t GetNumberOfReadModes(void* handle, uint32_t* n) override;
  int32_t GetReadModeResolution(void* handle, uint32_t mode, uint32_t* w, uint32_t* h) override;
  int32_t GetReadModeName(void* handle, uint32_t mode, char* name) override;
  int32_t SetReadMode(void* handle, uint32_t mode) override;
  int32_t GetReadMode(void* handle, uint32_t* mode) override;

  // The read mode set; until the next set-up sizes and re-alignment stay on
  // the mode the camera runs.
  uint32_t readmode = 0;

  // The expected fill of one frame and the fill a single-frame read waits for.
  int32_t ApproxDDR = 0, ApproxDDR_Target = 0;

 protected:
  // Reads the exposed frame of `frameBytes` into rawarray; false: no frame.
  virtual bool ReadMemoryFrame(void* handle, uint64_t frameBytes);
  // A single exposure is about to start (after its start line).
  virtual void SingleStarts() {}
  // The read mode to send at set-up: the one set, or 0 when it is none of the row's.
  uint32_t ModeToSend() const { return readmode < row_.modeCount ? readmode : 0; }
  // The frame the camera sends from now on: sensor size and output.
  void TakeOutput(uint32_t w, uint32_t h);

  const ZlvnClassRow& row_;
  const ZlvnTexts& texts_;
  // The frame the sensor sends in the mode last set up, and that mode.
  uint32_t outputw_, outputh_;
  uint32_t sentmode_ = 0;
};

class ZLVN05 : public ZLVN05FAMILY {
 public:
  ZLVN05();
  explicit ZLVN05(const ZlvnClassRow& row) : ZLVN05FAMILY(row) {}
  int32_t BurstModeStart(void* handle, uint16_t start) override;
  int32_t BurstModeEnd(void* handle, uint16_t end) override;
  int32_t EnableBurstCountFun(void* handle, bool on) override;
  int32_t EnableBurstMode(void* handle, bool on) override;
  int32_t ResetFrameCounter(void* handle) override;
  int32_t SetBurstIDLE(void* handle) override;
  int32_t ReleaseBurstIDLE(void* handle) override;
 private:
  // Burst-mode registers the camera does not implement: each write is made,
  // its result ignored, and the operation fails.
  // `own`: the line is the operation's own even where the row logs bare lines.
  int32_t Unimplemented(void* handle, const char* function, bool own,
                        std::initializer_list<std::pair<uint16_t, uint16_t>> writes, uint8_t request);
};
