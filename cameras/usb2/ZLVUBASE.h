// Base of the USB 2.0 CMOS guide and planetary cameras: the order in which
// settings go to the camera after opening and before every exposure, the
// control tables keyed on the camera type, software binning, the guide port,
// the stream and guide-mode switches, the stops, and every frame, single or
// live, taken from the asynchronous stream on the bulk endpoint. The sensor
// registers belong to the model classes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ZLVBASE.h"
#include "ZLVFRAMEOUT.h"

class ZLVUBASE : public ZLVBASE {
 public:
  ZLVUBASE();
  ~ZLVUBASE() override;

  int32_t DisConnectCamera(void* handle) override;
  int32_t InitChipRegs(void* handle) override;
  int32_t ReSetParams2cam(void* handle) override;
  int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t CancelExposing(void* handle) override;
  int32_t CancelExposingAndReadout(void* handle) override;
  int32_t BeginLiveExposure(void* handle) override;
  int32_t StopLiveExposure(void* handle) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
  int32_t SetStreamMode(void* handle, uint8_t mode) override;
  int32_t SetGuideModeOnOff(void* handle, double on) override;
  int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                       uint8_t* buffer) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;

  // Single frames are transferred with 8 bits and delivered as 16-bit samples.
  uint8_t expand8to16 = 1;

  // Control tables keyed on camera-type bits. An availability row tells which
  // types have a control (CAM_BAYERPATTERN answers the pattern code); a range
  // row gives a control's range for some types, the first row that names the
  // type holding, and one that writes nothing answers 0 and leaves the
  // caller's values as they are.
  struct ControlRow {
    CONTROL_ID id;
    uint32_t types;
  };
  struct RangeRow {
    CONTROL_ID id;
    uint32_t types;
    double min, max, step;
    bool writes;
  };
  template <typename Row>
  struct Rows {
    const Row* first;
    size_t count;
    template <size_t N>
    constexpr Rows(const Row (&rows)[N]) : first(rows), count(N) {}  // implicit: a table passes as itself
  };
  using ControlRows = Rows<ControlRow>;
  using RangeRows = Rows<RangeRow>;

 protected:
  // The camera types that share the control tables, one bit each.
  static uint32_t TypeBit(uint32_t camtype);

  // Lookups in those tables: 0 (or the pattern code) when the type of `bit`
  // has control `id`, else -1; `listed` tells whether a row names the
  // control at all.
  int32_t Availability(ControlRows rows, uint32_t bit, CONTROL_ID id, bool* listed = nullptr) const;
  static int32_t RangeOf(RangeRows rows, uint32_t bit, CONTROL_ID id, double* min, double* max, double* step,
                         bool* listed = nullptr);

  // The set-up's settings, from the window to the gain, each step that fails
  // ending it with its result and its line under `file`: the offset when
  // `offset` and the camera has it, the white balances the camera has, or
  // all three with `allBalances`.
  int32_t SetUpSettings(void* handle, const char* file, bool offset, bool allBalances);

  // Bytes of one transferred frame (64 bits: never wraps).
  uint64_t WireFrameBytes() const { return static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * cambits / 8; }
  // Prepares and starts the stream for the transferred frame; 0, or -1 (the
  // stream then does not run for this camera).
  int32_t StartStream(void* handle);
  // Forgets the applied window, so that the next one is applied in full.
  void ClearResolutionCache();
  // Whether the running stream was started for the transferred frame now set.
  bool StreamCarriesFrame() const {
    return islive == 1 && streamx == chipoutputsizex && streamy == chipoutputsizey && streambits == cambits;
  }
  // The binning of `wbin` x `hbin` by the control table (1x1 in place of a
  // binning the table lacks); 0, or the table's answer with its line under
  // `file`.
  int32_t ApplyBinMode(const char* file, uint32_t wbin, uint32_t hbin);
  // Runs before each frame is read: restarts the stream when it carries
  // frames of another size. A sensor that applies its settings between
  // frames does that here.
  virtual void BeforeFrameRead(void* handle, const char* function);

  // Stores a white-balance value and applies the gain again with it; 0.
  int32_t BalanceThenGain(void* handle, double* balance, double v);
  // Runs the model's exposure at `us` (while a setting that changes the row
  // time is applied) and keeps the exposure the host set.
  void ExposeBriefly(void* handle, double us);
  // The window (`x`..`ysize` in binned pixels) lies in a `width` x `height`
  // sensor, summed in 64 bits with the binning applied; an empty window or a
  // binning of 0 never does.
  bool WindowFits(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize, uint32_t width, uint32_t height) const {
    return (static_cast<uint64_t>(x) + xsize) * camxbin <= width &&
           (static_cast<uint64_t>(y) + ysize) * camybin <= height && xsize != 0 && ysize != 0 && camxbin != 0 &&
           camybin != 0;
  }
  // The window, depth and binning are the ones last applied.
  bool SameWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) const {
    return x == lastx && y == lasty && xsize == lastxsize && ysize == lastysize && cambits == lastcambits &&
           camxbin == lastcamxbin && camybin == lastcamybin;
  }
  // Keeps the window applied (the cache and the host's window), with no
  // overscan and the whole window effective.
  void KeepWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // The depth of `bits` as the line's 12-bit sensors take it: 8; 16 with the
  // guide port on in single-frame mode as 8-bit transfers widened; 16
  // otherwise as 12-bit transfers; any other value as 8. Sends the depth
  // (0xCD) and answers its result; the lines are logged under `file`.
  int32_t SendBitsMode(void* handle, const char* file, uint32_t bits);
  // The focus strip: 200 rows over the whole width of a `width` x `height`
  // frame around `centery`, kept inside the frame at both ends.
  void FocusStrip(uint32_t width, uint32_t height, uint32_t centery);

  // A sensor register read back (0xB7); false when the read failed, so that
  // a failure is never taken for the register's value.
  bool ReadSensor(void* handle, uint16_t reg, uint16_t* value);

  // Logs the transferred frame and the window in it, then puts a window
  // that no longer fits the frame back to the whole frame, with its line.
  void FitWindowToFrame(const char* file);

  // How the frame path and the stop log: under whose name, and whether live frames log
  // their steps as single frames do.
  const char* frameLogFile = "ZLVUBASE";
  bool liveFrameLogs = false;

  // The window the host asked for last (binned coordinates), kept apart from
  // the cache that a stop clears, so that a setting that re-applies the
  // window finds the real one; a model sets it when it applies a window.
  uint32_t winx = 0, winy = 0, winxsize = 0, winysize = 0;

 private:
  int32_t ReadFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buffer,
                    bool live);
  // The transferred frame the stream was started for.
  uint32_t streamx = 0, streamy = 0, streambits = 0;
};
