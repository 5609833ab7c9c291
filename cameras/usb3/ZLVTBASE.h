// Base class of the USB 3.0 CMOS camera line: the vendor requests its
// firmware and FPGA understand, the FPGA and sensor register routines the
// sensor bases build on, the line's start-up and re-send sequences, bin
// mode, the whole-frame resolution, white balance, guide port, the delivery
// of single and live frames from the asynchronous stream, and the pieces
// every sensor class of the line shares (control tables, window checks and
// store, settings, depth, frames from the frame memory).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "UNLOCKIMAGEQUEUE.h"
#include "ZLVBASE.h"
#include "ZLVFRAMEOUT.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

// The frame memory of the line: the full-size value the sensors program, and
// the bulk blocks a frame is read from it in (big blocks, then small ones for
// the tail).
constexpr uint32_t kZlvtDdrFullSize = 60000;
constexpr uint32_t kZlvtDdrBigBlock = 16384;
constexpr uint32_t kZlvtDdrSmallBlock = 2048;

// One row of a camera class's control-range table.
struct ZlvtRange {
  CONTROL_ID id;
  double min, max, step;
};
// The range of `id` from a class's table: 0, or -1 with the line
// "ZELVIC|<file>|GetControlMinMaxStepValue|GetControlMinMaxStepValue" when
// the table has no row for it. The outputs are written only on 0.
int32_t ZlvtRangeOf(const ZlvtRange* rows, size_t count, const char* file, CONTROL_ID id, double* min, double* max,
                    double* step);
// 0 when `id` is in a class's list of controls, else -1 with the line
// "ZELVIC|<file>|IsChipHasFunction|IsChipHasFunction".
int32_t ZlvtHasControl(const CONTROL_ID* ids, size_t count, const char* file, CONTROL_ID id);

// A class's table made of parts, the rows it shares with other cameras of
// the line and its own; no id stands in two parts.
template <typename Row>
struct ZlvtPart {
  // Implicit, so that a list of parts is written as a list of the tables.
  template <size_t N>
  constexpr ZlvtPart(const Row (&r)[N]) : rows(r), count(N) {}
  constexpr ZlvtPart(const Row* r, size_t n) : rows(r), count(n) {}
  const Row* rows;
  size_t count;
};
int32_t ZlvtRangeOf(std::initializer_list<ZlvtPart<ZlvtRange>> parts, const char* file, CONTROL_ID id, double* min,
                    double* max, double* step);
int32_t ZlvtHasControl(std::initializer_list<ZlvtPart<CONTROL_ID>> parts, const char* file, CONTROL_ID id);

// Ranges nearly every camera of the line shares: brightness, contrast,
// gamma, exposure and depth; white balance in 8-bit steps; the cooler.
inline constexpr ZlvtRange kZlvtCommonRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},         {CONTROL_CONTRAST, -1.0, 1.0, 0.1}, {CONTROL_GAMMA, 0.0, 2.0, 0.1},
    {CONTROL_EXPOSETIME, 1.0, 3600000000.0, 1.0}, {CONTROL_BITSMODE, 8.0, 16.0, 8.0},
};
inline constexpr ZlvtRange kZlvtWhiteBalanceRanges[] = {
    {CONTROL_WBRED, 1.0, 255.0, 1.0}, {CONTROL_WBBLUE, 1.0, 255.0, 1.0}, {CONTROL_WBGREEN, 1.0, 255.0, 1.0}};
inline constexpr ZlvtRange kZlvtCoolerRanges[] = {{CONTROL_COOLTEMP, -50.0, 50.0, 0.5},
                                                  {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},
                                                  {CONTROL_COOLPWM, 0.0, 255.0, 1.0},
                                                  {CONTROL_MANUALPWM, 0.0, 255.0, 1.0}};
// Controls nearly every camera of the line has: the picture, gain, offset,
// exposure, depth and traffic; 1x1 and 2x2 bins and both output depths; the
// cooler and the filter wheel; the colour ones.
inline constexpr CONTROL_ID kZlvtCommonControls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_GAMMA,  CONTROL_GAIN,   CONTROL_OFFSET, CONTROL_EXPOSETIME,
    CONTROL_BITSMODE,   CONTROL_USBTRAFFIC, CAM_BIN1X1MODE, CAM_BIN2X2MODE, CAM_OUTPUT8BIT, CAM_OUTPUT16BIT};
inline constexpr CONTROL_ID kZlvtCoolerControls[] = {CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM,
                                                     CONTROL_CFWORDER, CONTROL_TARGETTEMP};
inline constexpr CONTROL_ID kZlvtColourControls[] = {CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_ISCOLOR};

class ZLVTBASE : public ZLVBASE {
 public:
  ZLVTBASE() = default;

  // --- operations of the line ---
  int32_t DisConnectCamera(void* handle) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t ReSetParams2cam(void* handle) override;
  int32_t SetChipWBRed(void* handle, double red) override;
  int32_t SetChipWBGreen(void* handle, double green) override;
  int32_t SetChipWBBlue(void* handle, double blue) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) override;
  // 0 with a frame; the frame's byte count when it was read and dropped
  // after a parameter change; -1 without a complete frame.
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // --- FPGA register routines (request 0xB9). Single-register routines
  // return the request's result; those that write several registers send
  // every write and give no result. ---
  int32_t WriteFPGA(void* handle, uint16_t reg, uint16_t value);
  int32_t WriteFPGA2(void* handle, uint16_t reg, uint16_t value);  // the second register set, 0xBD
  int32_t DDRResetControl(void* handle, uint8_t value);
  void ClearDDRPulse(void* handle);
  void SetDDRFullSize(void* handle, uint32_t size);  // bits 0-15 only
  void SetSleepStart(void* handle, uint16_t line);
  void SetSleepEnd(void* handle, uint16_t line);
  void SetSleepFrames(void* handle, uint16_t frames);
  int32_t SpiPath(void* handle, uint8_t path);
  int32_t SetIDLE(void* handle);
  int32_t ReleaseIDLE(void* handle);
  void CMOSReset(void* handle);
  void SetLockFrames(void* handle, uint16_t count);
  int32_t IgnoreFrames(void* handle, uint8_t count);
  int32_t EnableLock(void* handle);
  int32_t DisableLock(void* handle);
  void SetPatchVPosition(void* handle, uint32_t position);
  int32_t SetPatchFramePosition(void* handle, uint8_t position);
  int32_t EnableDDR(void* handle);
  int32_t DisableDDR(void* handle);
  int32_t EnableReadFromDDR(void* handle);
  int32_t DisableReadFromDDR(void* handle);
  void SetHMAX(void* handle, uint32_t value);
  void SetVMAX(void* handle, uint32_t value);
  int32_t AMPVControl(void* handle, uint8_t value);
  void SetAMPVStartPosition(void* handle, uint32_t position);
  void SetAMPVEndPosition(void* handle, uint32_t position);
  void SetFPGAOutputBits(void* handle, uint32_t bits);
  // first: a column count, second: a line count.
  void SetFPGACrop(void* handle, uint32_t first, uint32_t second);
  void WriteFPGADigitalGain(void* handle, uint32_t gain);
  int32_t ManualAMPON(void* handle);
  int32_t ManualAMPOFF(void* handle);

  // --- sensor registers of the directly programmed sensors ---
  // One register byte (request 0xB8, wValue 0, wIndex the register); the
  // request's result.
  int32_t WriteSensor(void* handle, uint16_t reg, uint8_t value);
  // A value over consecutive registers, least significant byte first.
  void WriteSensorLsbFirst(void* handle, uint16_t reg, uint32_t value, int bytes);

  // A detached stop of the stream; does nothing while a camera thread of
  // this line runs. 0 when the thread was started.
  int32_t ThreadCancelExposingAndReadoutStart(void* handle);
  static void* ThreadCancelExposingAndReadout(void* handle);

  // Output width, height and bit depth with which the live stream was last
  // (re)started.
  uint32_t lastlivex = 0, lastlivey = 0, lastlivebits = 0;
  // A live stream whose restart with a new geometry failed (its drain ran
  // late, a buffer or a transfer was refused): the next live read tries
  // again, so that the host's live mode is not lost to a passing failure.
  bool restartlive = false;

  // --- the camera's DDR frame memory (ZLVTBASE_ddr.cpp) ---
  // Fill count by request 0xBC: 3 bytes big-endian; 4 bytes little-endian;
  // bits 6-26 of the 4 bytes read as a little-endian word. A failed read
  // counts 0.
  uint32_t readDDRNum(void* handle);
  uint32_t readDDRNumMARVO(void* handle);
  uint32_t readDDRNumVelm(void* handle);
  // Waits for an exposure to fill the memory and reads it into rawarray
  // (`buffer` is not used): the one frame-memory reader (ZLVTBASE_ddr.h)
  // with the line's plan and these arguments. 0 with a frame; -1 when the
  // read was cancelled, stopped or lost, or brought nothing.
  int32_t ReadImageInDDR_Orbin(void* handle, uint32_t x, uint32_t y, uint32_t bits, uint32_t frames, int32_t KP1,
                               int32_t KP2, uint32_t ddrUnit, uint32_t frameEnd, uint8_t* buffer, uint32_t velm);
  // The longest ReadImageInDDR_Orbin waits for the memory and transfers (ms);
  // 0: no limit.
  double ddrlimitms = 0;

 protected:
  // One step of a start-up or re-send sequence: applied where the camera has
  // the control `id` (or always), its failure logged as `error` and returned.
  struct Setting {
    CONTROL_ID id;
    bool always;
    const char* error;
    std::function<int32_t()> apply;
  };
  // The step that re-sends the member `value` through the setter `set`.
  template <typename V>
  Setting Resend(CONTROL_ID id, bool always, const char* error, int32_t (ZLVBASE::*set)(void*, V), V ZLVBASE::*value,
                 void* handle) {
    return {id, always, error, [this, handle, set, value] { return (this->*set)(handle, this->*value); }};
  }
  // Applies the settings in order up to the first failure; `mid` counts
  // every step with a "MID<n>" line.
  int32_t ApplySettings(const char* file, const char* function, const std::vector<Setting>& settings,
                        int* mid = nullptr);
  // The start-up's settings: speed, the whole sensor as the window (always),
  // traffic, gain (by `gain` when given), offset, depth and exposure; a
  // failure logs "InitChipRegs <setter> error".
  std::vector<Setting> StartUpSettings(void* handle, std::function<int32_t()> gain = nullptr);
  // The start-up's white balance: red, green and blue.
  std::vector<Setting> WhiteBalanceSettings(void* handle, bool always);
  // The start-up's settings followed by the white balance where the camera
  // has it.
  std::vector<Setting> BalancedStartUpSettings(void* handle, std::function<int32_t()> gain = nullptr);
  // The cooler drive off ("SetChipCoolPWM error"), where the camera has `id`.
  Setting CoolerOff(void* handle, CONTROL_ID id);
  // A cooled camera's start-up: the balanced start-up and the cooler off
  // where it has CONTROL_COOLPWM.
  std::vector<Setting> CooledStartUpSettings(void* handle, std::function<int32_t()> gain = nullptr);

  // The exposure register set of the streaming sensors is written between
  // these: the frame engine holds (request 0xD0 0, then 0xC8 1), then takes
  // the set at `reg` (0xD0 1).
  void HoldSensorTiming(void* handle);
  void TakeSensorTiming(void* handle, uint16_t reg);
  // Request 0xF1 at `index` (wValue `value`): the amplifier control on or off.
  void SendAmpv(void* handle, uint16_t index, bool on, uint16_t value = 0);
  // Request 0xF0 at `index` (wValue `value`): a long exposure's frame for the
  // FPGA, `lines` being its length less the FPGA's own 1024 lines.
  void SendLongFrame(void* handle, uint16_t index, uint32_t lines, uint16_t value = 0);
  // A setting that the exposure's register set carries: stored in `*member`,
  // marked in `*changed` (when given) and logged by `format`; then the
  // exposure is set again, whose result is returned.
  int32_t ExposeSetting(void* handle, const char* file, const char* function, const char* format, double value,
                        double* member, std::atomic<uint8_t>* changed);
  // A setting that UpdateParameters writes with every other change: stored
  // in `*member`, logged by `format`, then the update runs; 0.
  int32_t UpdateSetting(void* handle, const char* file, const char* function, const char* format, double value,
                        double* member);
  // The sample depth: 16 bits over a sensor output of `deep` bits, else 8;
  // logs `log16`, or `log8` when 8 bits were asked for. `actual`: the depth
  // the data really has follows.
  void TakeDepth(const char* file, const char* function, uint32_t bits, uint32_t deep, const char* log16,
                 const char* log8, bool actual = true);
  // The focus frame: 728 x 512 without bin or overscan; FocusSetting logs
  // the centre under `file` first.
  void SetFocusWindow();
  int32_t FocusSetting(const char* file, uint32_t x, uint32_t y);
  // The sensor's size in pixels and its pixel pitch (um); the whole sensor
  // is the window.
  void SetSensorSize(uint32_t w, uint32_t h, double pixel);
  // Before a sensor takes a window: -1 (logged) for an empty one, which
  // would make every frame an empty "success"; 0 (logged) for the window,
  // depth and, with `bins`, bin factors last taken; 1 for a window to take.
  int32_t CheckNewWindow(const char* file, const char* function, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize,
                         bool bins);
  // A window of a camera that always sends its whole sensor, in binned
  // pixels: -1 (logged under `file`) when it leaves the sensor, the
  // CheckNewWindow answer (bins included) when it is not to be taken, else 1
  // with the window kept (StoreWindow), its start on the sensor in
  // roixstart/roiystart and psize from the output held.
  int32_t TakeBinnedWindow(const char* file, const char* function, uint32_t x, uint32_t y, uint32_t xsize,
                           uint32_t ysize);
  // The window in effect again (the whole sensor when there is none yet),
  // after a change of depth.
  int32_t ReapplyWindow(void* handle);
  // The depth to the FPGA (request 0xD1: 1 for 16 bits); a failure is logged.
  void SendDepth(void* handle, const char* file, const char* function);
  // The stops that only raise the flag (the stream keeps running); both log
  // "CancelExposing".
  int32_t RaiseStopFlag(const char* file, const char* function);
  // `text` logged under `file`/`function`, then StopStream; 0.
  int32_t StopStreamLogged(void* handle, const char* file, const char* function, const char* text);
  // A camera thread running `body` started, its start logged under `file` as
  // `started` or `failed`: 0 when it was started; -1 without a record, while
  // a thread of this camera runs (nothing logged) or when it did not start.
  int32_t StartThreadLogged(void* handle, void* (*body)(void*), const char* file, const char* function,
                            const char* failed, const char* started);

  // A bin mode of the line: key wbin x 10 + hbin, its capability and factor.
  struct BinMode {
    uint64_t key;
    CONTROL_ID id;
    uint32_t bin;
  };
  // The mode of wbin x hbin (1x1 to 4x4), or null.
  static const BinMode* FindBinMode(uint32_t wbin, uint32_t hbin);
  // The camera's answer for the mode's capability: 0 with its factor taken,
  // else the refusal, logged under `file` as "IsChipHasFunction(CAM_BIN<n>X<n>MODE) ?".
  int32_t TakeBinMode(const char* file, const BinMode& mode);
  // GetDDR: in live mode (`live`) the frame memory's fill count, saturated
  // at 16 bits (a full memory never reads as an almost empty one) and kept in
  // `ddrfill`; otherwise the DDR switch `ddrvalue`, which the count never
  // overwrites. Logged as GetDDR and returned.
  double ReportFill(void* handle, const char* file, bool live,
                    uint32_t (ZLVTBASE::*count)(void*) = &ZLVTBASE::readDDRNum);
  // The fill count GetDDR last read.
  uint16_t ddrfill = 0;

  // A window taken by a sensor: the last-window cache (depth and bin
  // factors too), the host ROI size W x H, camx x camy and the areas.
  void KeepWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize, uint32_t W, uint32_t H, uint32_t camx,
                  uint32_t camy);
  // KeepWindow, the window in effect (winx..) and the progress counters, and
  // the window marked changed.
  void StoreWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize, uint32_t W, uint32_t H, uint32_t camx,
                   uint32_t camy);
  // Logs the output and ROI, then fits an ROI that passes the output frame to it.
  void FitRoi(const char* file, const char* function);
  // The fit alone: an ROI that passes the output frame becomes the whole of it
  // in that direction, with its log line.
  void ClampRoi(const char* file, const char* function);
  // A parameter changed since the last frame was handed out.
  bool SettingsChanged() const {
    return isexposureupdate || isgainupdate || iswbupdate || isoffsetupdate || isbitsupdate || isspeedupdate ||
           isresolutionupdate || istrafficupdate;
  }

  // How a class of the line presents the shared frame delivery.
  struct Delivery {
    const char* file;     // log file name
    const char* function; // log function name
    // Re-orders the raw frame right after it is read (x, y, transfer bits); may be null.
    void (*realign)(uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits);
    bool debayerlog;      // writes the "no debayer" line
    const char* skip = "SKIP one frame";  // the line of a dropped frame; null: none
    // The window refusal (roixstart, roixsize, chipoutputsizex, roiystart,
    // roiysize, chipoutputsizey) and a line after it; null: the line's own.
    const char* refused = nullptr;
    const char* refusedAfter = nullptr;
    bool countLog = true;            // logs readnum and badframenum of each frame
    bool alignLate = false;          // re-aligns only the frames handed out
    bool alignAfterSwap = false;   // re-aligns after the byte swap (the GPS rows saved before)
    const char* narrow = nullptr;    // logged when 16-bit samples are cut to 8 bits
    const char* debayer = nullptr;   // logged before a debayer
    // In place of `realign` where the order depends on the read mode the
    // camera runs: the same, given `readmode`.
    void (*realignMode)(uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits, uint32_t readmode) = nullptr;
    uint32_t readmode = 0;
    // refused, refusedAfter, skip and got are whole lines, their front in the text.
    bool wholeLines = false;
    // The line of the read's result (its byte count, then the frame's);
    // null: the line's own, or none when quiet.
    const char* got = nullptr;
    // No step logs but the refusal, the dropped frame and `got`.
    bool quiet = false;
  };
  // One frame from the stream into `buffer`, shaped and reported by one set of
  // settings: it holds the camera's lock (statemutex) and the frame buffers
  // (framemutex) while it reads and shapes, never while it pauses, so a live
  // and a single-frame read never tear each other's frame. A caller holds
  // neither lock.
  int32_t DeliverFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buffer,
                       bool live, const Delivery& how);
  // Runs a frame reader's body with the frame buffers and the camera's lock
  // held, as DeliverFrame does; the pause (ms) the body asks for through its
  // argument runs after, without them. A body that waits for its frame does
  // so through WaitUnheld. The buffers are taken first, so a reader waiting
  // for them holds no lock a setter needs. A caller holds neither lock.
  template <typename Body>
  int32_t ReadHeld(Body&& body) {
    double pause = 0;
    int32_t result;
    {
      std::lock_guard<std::mutex> buffers(framemutex);
      std::unique_lock<std::recursive_mutex> state(statemutex);
      heldstate_ = &state;
      result = body(&pause);
      // What the setters left during the wait is in force again.
      if (setterskept_) PutFrameSettings(kept_);
      setterskept_ = false;
      heldstate_ = nullptr;
    }
    if (pause > 0) zlvtime::SleepMs(pause);
    return result;
  }
  // The wait of a ReadHeld body for its frame (once per read), run without
  // the camera's lock so that setters need not wait for a frame: the rest of
  // the body shapes and reports the frame by the settings it was begun with
  // (those in force when the wait began), whatever a setter changed meanwhile.
  // `wait` must read no setting: it takes what it needs as values.
  template <typename Wait>
  auto WaitUnheld(Wait&& wait) {
    const FrameSettings begun = TakeFrameSettings();
    heldstate_->unlock();
    auto result = wait();
    heldstate_->lock();
    kept_ = TakeFrameSettings();
    setterskept_ = true;
    PutFrameSettings(begun);
    return result;
  }
  // ReadImageInDDR_Orbin of a frame of the output size in `bits` into
  // rawarray, as a ReadHeld body's wait.
  int32_t ReadOrbinUnheld(void* handle, uint32_t bits, uint32_t frames, int32_t KP1, int32_t KP2, uint32_t ddrUnit,
                          uint32_t frameEnd, uint32_t velm) {
    const uint32_t x = chipoutputsizex, y = chipoutputsizey;
    return WaitUnheld(
        [&] { return ReadImageInDDR_Orbin(handle, x, y, bits, frames, KP1, KP2, ddrUnit, frameEnd, rawarray, velm); });
  }

  // What one frame read writes into the host's buffer: the window, binned,
  // or whole in three channels when debayered.
  using FrameOutput = ZlvFrameOutput;
  // The output of the current window; false (with its log line under
  // `file`/`function`) when the raw frame or the window does not fit the frame
  // buffers, the output does not fit the host's, or a buffer is missing.
  bool FitFrameOutput(const char* file, const char* function, const uint8_t* buffer, FrameOutput* out);
  // Whether the region of interest lies in the transferred frame (64-bit
  // sums); logs the refusal of the DDR frame readers under `file` otherwise.
  bool WindowInFrame(const char* file, const char* function);
  // Hands the output's geometry to the caller (null pointers are skipped).
  void ReportFrameOutput(const FrameOutput& out, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels);
  // For a frame read from the frame memory: FitFrameOutput, the geometry
  // reported, and rawarray cleared for the read.
  bool FitMemoryFrame(const char* file, const char* function, uint8_t* buffer, FrameOutput* out, uint32_t* w,
                      uint32_t* h, uint32_t* bpp, uint32_t* channels);
  // The frame read from the memory into order and its window of `bits`
  // samples cut into roiarray.
  void CutMemoryWindow(const char* file, const char* function, uint32_t bits);
  // Puts the transferred samples of `rawarray` into little-endian order by the
  // transfer depth, logging the routine's name under `file` when `log`.
  void SwapFrameSamples(const char* file, const char* function, bool log);
  // The window of `rawarray` through `roiarray` into the host's buffer:
  // debayered, binned or copied.
  void ShapeFrame(uint8_t* buffer, const FrameOutput& out);

  // The whole-frame resolution, logged under `file`.
  int32_t ApplyWholeFrame(const char* file, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // Empties the record's frame queue from the reader's side, so a running
  // stream is never disturbed.
  void DiscardQueue(void* handle);
  // Prepares and starts the stream with the transferred frame's geometry; 0,
  // or -1 when it could not start (nothing then runs for this camera).
  int32_t StartStream(void* handle, const char* file, const char* function);
  // Stops the stream and forgets the resolution cache, so the next window is
  // applied again.
  void StopStream(void* handle);

  // Bits per transferred sample rounded up to whole bytes.
  uint32_t TransferBits() const { return (chipoutputbits + 7) / 8 * 8; }
  // Bytes of one transferred frame (64 bits: never wraps).
  uint64_t TransferFrameBytes() const {
    return static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * TransferBits() / 8;
  }

  // The window last applied, kept across a stop (which clears the cache) so
  // that a setting that re-applies the window finds the real one.
  uint32_t winx = 0, winy = 0, winxsize = 0, winysize = 0;

 private:
  // The settings a frame is cut, shaped and reported by.
  struct FrameSettings {
    uint32_t chipoutputsizex, chipoutputsizey, chipoutputbits, cambits, camchannels;
    uint32_t roixstart, roiystart, roixsize, roiysize, camxbin, camybin, bayerpattern;
    uint8_t debayeronoff, gpsonoff;
    double cambrightness, camcontrast, camgamma;
  };
  FrameSettings TakeFrameSettings() const;
  void PutFrameSettings(const FrameSettings& s);
  // The reader's hold of the camera's lock, and the setters' settings kept
  // aside while a frame is shaped by its own; all under framemutex.
  std::unique_lock<std::recursive_mutex>* heldstate_ = nullptr;
  FrameSettings kept_{};
  bool setterskept_ = false;

  // The frame engine on (request 0xD0 1, its result in *sent), the settings
  // re-sent and the stream started; false, with the stop flag raised, when
  // the stream did not start.
  bool StartWithSettings(void* handle, const char* function, int32_t* sent);
  // DeliverFrame's read and shaping, with the camera's lock and the frame
  // buffers held; `*pause` asks for the pause after a miss.
  int32_t DeliverHeldFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                           uint8_t* buffer, bool live, const Delivery& how, bool* pause);
  // DeliverHeldFrame's work on a frame the queue holds: `frame` stays valid
  // until it returns.
  int32_t DeliverTakenFrame(const UnlockImageQueue::Span& frame, uint8_t* buffer, bool live, const Delivery& how,
                            const FrameOutput& out, bool* pause);
  // The name of the byte swap SwapFrameSamples applies; null for none.
  const char* SwapName() const;
  // The line of a live read's result (bytes taken), as the delivery wants it.
  void LogReadResult(const Delivery& how, uint32_t got);
  // A line of a delivery: whole, or behind its file and function.
  template <typename... Args>
  static void DeliveryLine(const Delivery& how, const char* format, Args... args) {
    ZlvLogLine(how.wholeLines, how.file, how.function, format, args...);
  }
};
