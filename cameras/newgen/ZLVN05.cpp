/*
 * Runs a family of cameras whose differences sit in a ZlvnClassRow (sizes, limits, callbacks,
 * reader) and a ZlvnTexts (log lines), so the shared methods branch on data. The sensor sends its
 * whole frame: SetChipResolution only records the window, and the frame paths re-align the full
 * frame before the window is cut from it. InitChipRegs sets up live or single mode from
 * streammode, and so comes before the exposure calls. Live frames go through StartStream and
 * DeliverFrame, single frames through ReadMemoryFrame into rawarray.
 */
#include "ZLVN05.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ZLVBASE.h"
#include "ZLVLOG.h"
#include "ZLVNREALIGN.h"
#include "ZLVSAT.h"
#include "ZLVTBASE_ddr.h"
#include "ZLVTIME.h"

namespace {

// Caps a 64-bit count at the largest int, so that a huge frame size or fill count does not turn
// negative in a log line or in ApproxDDR.
int Int(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, 0x7FFFFFFF)); }

const ZlvnTexts kDesignTexts{};

// The class's whole line `own` when it has one, else the design's `format`
// under file and function.
template <typename... A>
void Say(const char* file, const char* function, const char* own, const char* format, A... args) {
  // Either format is used with the same args, so a class's own line must take the same values in
  // the same order as the design's.
  ZlvLogLine(own != nullptr, file, function, own != nullptr ? own : format, args...);
}

void SayLine(const char* file, const char* function, const char* own, const char* text) {
  // The text goes through %s, so a percent sign in it is printed and not read as a placeholder.
  ZlvLogLine(own != nullptr, file, function, "%s", own != nullptr ? own : text);
}

}  // namespace

// The live callback names the row it belongs to; that works because the name is only used when a
// frame arrives, after the row has been built.
const ZlvnClassRow kZlvn05Row = {
    "ZLVN05", "ZELVIC | ZLVN05 | GetSingleFrame |", "ZELIC | ZLVN05 | GetSingleFrame |",
    "ZELVIC | ZLVN05 | BeginSingleExposure |", 7936, 6134, 10.0, 0x82, 20000.0, kZlvn05Controls, kZlvn05Ranges,
    kZlvtCoolerRanges,
    [](uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits) { ZlvnRealignLive(kZlvn05Row, raw, x, y, bits); },
    ZLVN05PixelReAlignment, &zlvtddr::kZlvn05Reader, true, &ZLVTBASE::readDDRNumVelm, 31, 1, 1, 60.0};

void ZlvnRealignLive(const ZlvnClassRow& row, uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits) {
  ZlvLog(4, row.file, "GetLiveFrame", " x,y,bit %d %d %d", x, y, bits);
  ZlvLog(4, row.file, "GetLiveFrame", "Data Alignment");
  // The live path comes through here for the two log lines; GetSingleFrame calls row.realign
  // directly.
  row.realign(raw, static_cast<int>(x), static_cast<int>(y), static_cast<int>(bits));
}

void ZLVN05PixelReAlignment(unsigned char* buffer, int width, int height, int bits) {
  // One engine per thread: its row buffer is kept from frame to frame.
  thread_local zlvnrealign::Engine engine;
  engine.Apply(zlvnrealign::kZlvn05Layout, buffer, width, height, bits);
}

ZLVN05GainWords ZLVN05GainOf(double gain, uint16_t knee) {
  // The analog word runs 0..knee at digital 8 (x1), then the digital word
  // from 8 on at analog knee. NaN counts as 0.
  if (!(gain > knee)) return {ZlvSaturate<uint16_t>(gain), 8};
  return {knee, ZlvSaturate<uint16_t>(gain - (knee - 8.0))};
}

ZLVN05FAMILY::ZLVN05FAMILY(const ZlvnClassRow& row)
    : row_(row), texts_(row.texts != nullptr ? *row.texts : kDesignTexts), outputw_(row.width), outputh_(row.height) {
  epbulkin = row.epbulkin;
  intreadlen = 64;
  cambits = chipoutputbits = 8;
  camtime = row.camtime;
  camgain = 1.0;
  camoffset = 0.0;
  // The row has one length for both sides; a class whose chip is not square corrects the other
  // side in its own constructor.
  ccdchipw = ccdchiph = row.chipMm;
  SetSensorSize(row.width, row.height, row.pixelUm);
  camchannels = 1;
  usbtraffic = 0;
  zelvicspeed = 0;
  streammode = 1;
  resolutionmode = 0;
  flagquit = 1;
  // The first live frame after a change is dropped from the start.
  skipframes = 1;
}

ZLVN05::ZLVN05() : ZLVN05FAMILY(kZlvn05Row) {}

int32_t ZLVN05FAMILY::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, row_.file, F, "%s", texts_.initChipRegs != nullptr ? texts_.initChipRegs : "InitChipRegs");
  readnum = 0;
  // Passes the kept size back in, so that ccdimagew and ccdimageh match the camera's output again
  // even if they were changed since.
  TakeOutput(outputw_, outputh_);
  // Live mode starts at 8 bits with the row's speed and skip count. Single mode starts at 16 bits,
  // speed 1 and no skipped frame; a row with singleSpeedAndClear also sends speed 0 and clears the
  // frame memory.
  if (streammode != 0) {
    cambits = chipoutputbits = 8;
    zelvicspeed = row_.liveSpeed;
    ZlvLog(4, row_.file, F, "Init to Single Frame Mode LowLevel A0 00");
    LowLevelA0(handle, 0, 0, 0);
    zlvtime::SleepMs(200);
    skipframes = row_.liveSkip;
  } else {
    cambits = chipoutputbits = 16;
    zelvicspeed = 1;
    ZlvLog(4, row_.file, F, "Init to Single Frame Mode LowLevel A0 01");
    LowLevelA0(handle, 1, 0, 0);
    zlvtime::SleepMs(200);
    LowLevelA0(handle, 1, 0, 0);
    zlvtime::SleepMs(200);
    skipframes = 0;
    if (row_.singleSpeedAndClear) {
      LowLevelA1(handle, 0);
      zelvicspeed = 0;
      ClearDDRPulse(handle);
    }
  }
  return 0;
}

void ZLVN05FAMILY::TakeOutput(uint32_t w, uint32_t h) {
  // A frame of another size makes every window new, so the next window is
  // cut from the frame the camera now sends.
  if (w != ccdimagew || h != ccdimageh) lastx = lasty = lastxsize = lastysize = lastcambits = 0;
  // Zeroed last sizes cannot equal a real window, so the repeat test in SetChipResolution lets the
  // next window through. With an unchanged size the last window stays valid.
  outputw_ = ccdimagew = w;
  outputh_ = ccdimageh = h;
}

int32_t ZLVN05FAMILY::SetChipExposeTime(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  ZlvLog(4, row_.file, F, "SetChipExposeTime begin");
  isexposureupdate = 1;
  camtime = us;
  LowLevelA3(handle, ZlvSaturate<uint32_t>(us));
  ZlvLog(4, row_.file, F, "SetChipExposeTime %f", camtime);
  return 0;
}

int32_t ZLVN05FAMILY::SetChipGain(void* handle, double gain) {
  isgainupdate = 1;
  camgain = gain;
  ZlvLog(4, row_.file, "SetChipGain", "SetChipGain %f", gain);
  // The same pair is sent three times, filling all six words of the command.
  const ZLVN05GainWords g = ZLVN05GainOf(gain, row_.gainKnee);
  LowLevelA4(handle, g.analog, g.digital, g.analog, g.digital, g.analog, g.digital);
  return 0;
}

int32_t ZLVN05FAMILY::SetChipOffset(void* handle, double offset) {
  // Kept, so that the host reads back the offset it set.
  camoffset = offset;
  // Only the word sent is limited to 0..65535: an offset of -5 goes out as 0, while camoffset
  // keeps -5.
  const uint16_t o = ZlvSaturate<uint16_t>(offset);
  LowLevelA8(handle, o, o, 0, 0, 0, 0);
  return 0;
}

int32_t ZLVN05FAMILY::SetChipSpeed(void* handle, uint32_t speed) {
  // The speed is sent in live mode only. In single-frame mode the request is ignored, zelvicspeed
  // becomes 1 and the call still reports success.
  if (streammode == 1) {
    zelvicspeed = speed;
    LowLevelA1(handle, ZlvSaturate<uint8_t>(speed));
  } else {
    zelvicspeed = 1;
  }
  return 0;
}

int32_t ZLVN05FAMILY::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  ZlvLog(4, row_.file, F, "SetChipBitsMode");
  // Any depth other than 16 selects 8 bits, so a request for 12 gives 8. Both fields and the
  // camera command follow the same flag and cannot disagree after this call.
  const bool wide = bits == 16;
  cambits = chipoutputbits = wide ? 16 : 8;
  LowLevelA7(handle, wide ? 1 : 0);
  ZlvLog(4, row_.file, F, wide ? "16bits mode" : "8bits mode");
  return 0;
}

// The value is logged but neither stored nor sent, and the call succeeds.
int32_t ZLVN05FAMILY::SetChipUSBTraffic(void*, uint32_t traffic) {
  ZlvLog(4, row_.file, "SetChipUSBTraffic", "SetChipUSBTraffic %d", traffic);
  return 0;
}

double ZLVN05FAMILY::GetDDR(void* handle) { return ReportFill(handle, row_.file, streammode == 1, row_.liveFill); }

int32_t ZLVN05FAMILY::IsChipHasFunction(CONTROL_ID id) {
  ZlvLog(4, row_.file, "IsChipHasFunction", "IsChipHasFunction begin");
  return ZlvtHasControl({row_.controls}, row_.file, id);
}

int32_t ZLVN05FAMILY::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kZlvtCommonRanges, row_.coolerRanges, row_.ranges}, row_.file, id, min, max, step);
}

int32_t ZLVN05FAMILY::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  const ZlvnTexts& t = texts_;
  if (t.quietWindows) {
    // The same tests as the window's own, only without their lines.
    const uint64_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
    if ((static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh)
      return -1;
    if (xsize != 0 && ysize != 0 && x == lastx && y == lasty && xsize == lastxsize && ysize == lastysize &&
        cambits == lastcambits && camxbin == lastcamxbin && camybin == lastcamybin)
      return 0;
  }
  // Copied before TakeBinnedWindow runs, so that the resLast line shows the window of the previous
  // call.
  const uint32_t last[] = {lastx, lasty, lastxsize, lastysize, lastcambits};
  const uint32_t areas[] = {onlyStartX,     onlyStartY,     onlySizeX,     onlySizeY,
                            overScanStartX, overScanStartY, overScanSizeX, overScanSizeY};
  // The window is in binned pixels; with the bins applied no window that
  // leaves the sensor is taken.
  const int32_t fresh = TakeBinnedWindow(row_.file, F, x, y, xsize, ysize);
  // Only a positive result means a new window to set up. Zero or a negative value ends the call
  // here and is returned as it is.
  if (fresh <= 0) return fresh;
  if (row_.windowKeepsAreas) {
    uint32_t* const kept[] = {&onlyStartX,     &onlyStartY,     &onlySizeX,     &onlySizeY,
                              &overScanStartX, &overScanStartY, &overScanSizeX, &overScanSizeY};
    // Puts back the effective and overscan areas as they were before the window was taken. The two
    // lists must name the fields in the same order.
    for (size_t i = 0; i < 8; i++) *kept[i] = areas[i];
  }
  if (t.resLast != nullptr) ZlvLogAs(4, "", t.resLast, last[0], last[1], last[2], last[3], last[4]);
  if (t.resCurr != nullptr) ZlvLogAs(4, "", t.resCurr, x, y, xsize, ysize, cambits);
  Say(row_.file, F, t.resReal, "the real resolution is %dx%d", xsize, ysize);
  // The sensor always sends its whole frame; the window is cut from it.
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = outputw_;
  chipoutputsizey = outputh_;
  auto roi = [&] {
    Say(row_.file, F, t.resRoi, "roixstart=%d roiystart=%d roixsize=%d roiysize=%d", roixstart, roiystart, roixsize,
        roiysize);
  };
  if (t.roiBeforeOutput) roi();
  Say(row_.file, F, t.resOutput, "chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d", chipoutputx,
      chipoutputy, chipoutputsizex, chipoutputsizey);
  if (!t.roiBeforeOutput) roi();
  // GetSingleFrame refuses a window that passes the output, so one that would is replaced here by
  // the full width: start 100 with size 4096 on a 4096-pixel output becomes 0 and 4096. The height
  // is treated the same way below, on its own.
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex) {
    Say(row_.file, F, t.resClampX, "roixstart %d + roixsize %d > chipoutputsizex %d", roixstart, roixsize,
        chipoutputsizex);
    roixstart = 0;
    roixsize = chipoutputsizex;
  }
  if (static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    Say(row_.file, F, t.resClampY, "roiystart %d + roiysize %d > chipoutputsizey %d", roiystart, roiysize,
        chipoutputsizey);
    roiystart = 0;
    roiysize = chipoutputsizey;
  }
  return 0;
}

int32_t ZLVN05FAMILY::BeginSingleExposure(void* handle) {
  SayLine(row_.file, "BeginSingleExposure", texts_.singleStart, "START");
  // The frame memory shares its endpoint with the stream: a stream left
  // running from live mode stops first.
  if (islive) StopStream(handle);
  skipframes = 0;
  flagquit = 0;
  SingleStarts();
  // A runRegister of 0 means the camera has none, and the write is left out; the live start and
  // stop follow the same rule.
  if (row_.runRegister != 0) WriteFPGA(handle, row_.runRegister, 1);
  LowLevelA6(handle, 0);
  exposurestate = 1;
  ZlvLogAs(4, row_.beginSingle, " END");
  return 0;
}

int32_t ZLVN05FAMILY::BeginLiveExposure(void* handle) {
  const char* F = "BeginLiveExposure";
  Say(row_.file, F, texts_.liveStart, " BeginLiveExposure   START   cambits = %d", cambits);
  flagquit = 0;
  // Frames still queued from an earlier run are thrown away before the new stream can add its own.
  DiscardQueue(handle);
  if (texts_.liveBits != nullptr) ZlvLogAs(4, "", texts_.liveBits, TransferBits());
  // The camera streams on its own after its live set-up; only the host side starts.
  if (StartStream(handle, row_.file, F) != 0) return -1;
  if (row_.runRegister != 0) WriteFPGA(handle, row_.runRegister, 1);
  SayLine(row_.file, F, texts_.liveEnd, " BeginLiveExposure   END");
  return 0;
}

int32_t ZLVN05FAMILY::StopLiveExposure(void* handle) {
  // The reverse of the start: the camera is told to stop before the base ends the host side.
  if (row_.runRegister != 0) WriteFPGA(handle, row_.runRegister, 0);
  return ZLVTCOOLBASE::StopLiveExposure(handle);
}

int32_t ZLVN05FAMILY::GetNumberOfReadModes(void* handle, uint32_t* n) {
  if (row_.modes == nullptr) return ZLVTCOOLBASE::GetNumberOfReadModes(handle, n);
  if (n == nullptr) return -1;
  *n = row_.modeCount;
  return 0;
}

int32_t ZLVN05FAMILY::GetReadModeResolution(void* handle, uint32_t mode, uint32_t* w, uint32_t* h) {
  if (row_.modes == nullptr) return ZLVTCOOLBASE::GetReadModeResolution(handle, mode, w, h);
  if (w == nullptr || h == nullptr) return -1;
  // An unknown mode still writes both outputs, as 0 x 0, and returns -1.
  const bool known = mode < row_.modeCount;
  *w = known ? row_.modes[mode].width : 0;
  *h = known ? row_.modes[mode].height : 0;
  return known ? 0 : -1;
}

int32_t ZLVN05FAMILY::GetReadModeName(void* handle, uint32_t mode, char* name) {
  if (row_.modes == nullptr) return ZLVTCOOLBASE::GetReadModeName(handle, mode, name);
  static const char kNone[] = "NON-EXIST";
  if (name == nullptr) return -1;
  const bool known = mode < row_.modeCount;
  const char* text = known ? row_.modes[mode].name : kNone;
  // No length is passed, so the caller's buffer must hold the longest mode name and its
  // terminator. Even an unknown mode writes 10 bytes, "NON-EXIST" with its zero.
  memcpy(name, text, strlen(text) + 1);
  return known ? 0 : -1;
}

int32_t ZLVN05FAMILY::SetReadMode(void* handle, uint32_t mode) {
  if (row_.modes == nullptr) return ZLVTCOOLBASE::SetReadMode(handle, mode);
  if (mode >= row_.modeCount) return -1;
  // Only stores the number. Frames are re-aligned by sentmode_, a separate field, so this
  // assignment alone does not change how they are treated.
  readmode = mode;
  return 0;
}

int32_t ZLVN05FAMILY::GetReadMode(void* handle, uint32_t* mode) {
  if (row_.modes == nullptr) return ZLVTCOOLBASE::GetReadMode(handle, mode);
  if (mode == nullptr) return -1;
  *mode = readmode;
  return 0;
}

void ZLVN05FAMILY::UpdateParameters(void* handle) {
  if (streammode == 0) return;
  // The stream is left alone only if it is running with the same width, height and transfer depth.
  // When none is running, the call goes on to StartStream even if the geometry is unchanged.
  if (chipoutputsizex == lastlivex && chipoutputsizey == lastlivey && TransferBits() == lastlivebits && islive) return;
  // StartStream stops a running stream before it takes the new geometry.
  StartStream(handle, row_.file, "UpdateParameters");
}

int32_t ZLVN05FAMILY::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                             uint8_t* buffer) {
  // Collects the row's callbacks and log texts; DeliverFrame then does the whole job of fetching
  // and shaping the frame.
  Delivery how{row_.file, "GetLiveFrame", row_.realignLive, true};
  how.realignMode = row_.realignByMode;
  how.readmode = sentmode_;
  how.refused =
      "(roixstart=%d + roixsize=%d > chipoutputsizex=%d) || (roiystart=%d + roiysize=%d > chipoutputsizey=%d)";
  how.skip = "DROPFRAME : SKIP one frame";
  how.countLog = false;
  how.alignLate = true;
  how.narrow = "#2 convert 16bit input to 8bit outut";
  how.debayer = "debayer";
  const ZlvnTexts& t = texts_;
  // A quiet class replaces the texts set above with its own, including any it left null.
  if (t.liveQuiet) {
    how.wholeLines = true;
    how.quiet = true;
    how.refused = t.liveRefused;
    how.refusedAfter = t.liveRefusedAfter;
    how.skip = t.liveSkip;
    how.got = t.liveRet;
  }
  return DeliverFrame(handle, w, h, bpp, channels, buffer, true, how);
}

int32_t ZLVN05FAMILY::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  ZlvLogAs(4, row_.single, " START");
  // Checked in 64 bits before anything is read, so a start and size that would wrap around in 32
  // bits are refused too.
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex ||
      static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    ZlvLogAs(4, row_.single,
           " ((roixstart + roixsize) > chipoutputsizex) || ((roiystart + roiysize) > chipoutputsizey) %d %d %d %d %d %d",
           roixstart, roiystart, roixsize, roiysize, chipoutputsizex, chipoutputsizey);
    return -1;
  }
  // What this path writes must fit the buffers, the host's included.
  FrameOutput out;
  if (!FitMemoryFrame(row_.file, "GetSingleFrame", buffer, &out, w, h, bpp, channels)) return -1;
  badframenum = 0;
  const uint64_t frameBytes = TransferFrameBytes();
  if (!ReadMemoryFrame(handle, frameBytes)) return -1;
  Say(row_.file, "GetSingleFrame", texts_.singleFinished,
      "Finished all read work  chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d", Int(frameBytes));
  // Re-alignment works on full output rows, so it must come before CutMemoryWindow takes the
  // window out. A row with realignByMode uses that in place of realign.
  if (row_.realignByMode != nullptr) {
    row_.realignByMode(rawarray, chipoutputsizex, chipoutputsizey, TransferBits(), sentmode_);
  } else {
    row_.realign(rawarray, static_cast<int>(chipoutputsizex), static_cast<int>(chipoutputsizey),
                 static_cast<int>(TransferBits()));
  }
  ZlvLogAs(4, row_.single, " ReadAsyZCamLiveFrame success");
  ZlvLogAs(4, row_.single, " chipoutputbits = %d", chipoutputbits);
  const bool quiet = texts_.singleQuiet;
  if (!quiet && (chipoutputbits == 12 || chipoutputbits == 14 || chipoutputbits == 16)) {
    ZlvLogAs(4, row_.single, " call SWIFT_MSBLSB%dBITS", chipoutputbits);
  }
  CutMemoryWindow(row_.file, "GetSingleFrame", cambits);
  // These branches only write log lines; binning and debayering are left to the ShapeFrame call
  // below, whichever branch runs.
  if (quiet) {
    // The class shapes its single frames without a word.
  } else if (debayeronoff) {
    ZlvLogAs(4, row_.singleZelic, " debayer");
  } else {
    ZlvLogAs(4, row_.singleZelic, "no debayer");
    if (camxbin > 1 || camybin > 1) ZlvLogAs(4, row_.singleZelic, " call PixelDataSoftBin");
  }
  ShapeFrame(buffer, out);
  // Set only once a frame has been delivered; the -1 returns above leave exposurestate as it was.
  exposurestate = 5;
  ZlvLogAs(4, row_.single, "%s", texts_.singleEnd != nullptr ? texts_.singleEnd : " END");
  return 0;
}

bool ZLVN05FAMILY::ReadMemoryFrame(void* handle, uint64_t frameBytes) {
  // The line's reader works from the output size and depth and does not use frameBytes; a class
  // reader is given the byte count and a fill target.
  if (row_.reader == nullptr) {
    // The line's reader; its result is the frame's: a cancelled or lost read
    // delivers nothing.
    return ReadImageInDDR_Orbin(handle, chipoutputsizex, chipoutputsizey, TransferBits(), 1, 1, row_.orbinTail, 2048,
                                1, rawarray, 0) == 0;
  }
  const zlvtddr::ClassReader& row = *row_.reader;
  const zlvtddr::Fill fill = zlvtddr::ClassFill(row, chipoutputsizex, chipoutputsizey);
  ApproxDDR = Int(fill.approx);
  ApproxDDR_Target = Int(fill.target);
  // The exposure itself passes in the fill wait.
  const zlvtddr::Outcome read =
      zlvtddr::ReadClassFrame(*this, handle, row, fill, frameBytes, std::max(0.0, camtime / 1000.0));
  // A cancelled, lost or empty read is no frame.
  if (!read.frame) ZlvLogAs(4, row_.single, " no image: %s", read.why);
  return read.frame;
}

// Logs, sends each write in list order with one zero byte as data, and returns -1 whatever the
// writes return. A caller must not read -1 as a sign that nothing was sent. With `own` set, the
// "Not implemented" line is used even by a class that has a burstHead.
int32_t ZLVN05::Unimplemented(void* handle, const char* function, bool own,
                              std::initializer_list<std::pair<uint16_t, uint16_t>> writes, uint8_t request) {
  if (texts_.burstHead != nullptr && !own) {
    ZlvLogAs(4, texts_.burstHead, "%s", function);
  } else {
    ZlvLog(4, row_.file, function, "Not implemented");
  }
  for (const auto& [value, index] : writes) {
    uint8_t zero = 0;
    VendRequestWrite(handle, request, value, index, 1, &zero);
  }
  return -1;
}

int32_t ZLVN05::EnableBurstMode(void* handle, bool on) {
  return Unimplemented(handle, "EnableBurstMode", true, {{on ? 1 : 0, 0x82}}, 0xBD);
}

int32_t ZLVN05::BurstModeStart(void* handle, uint16_t start) {
  return Unimplemented(handle, "BurstModeStart", false, {{start, 0x83}}, 0xBD);
}

int32_t ZLVN05::BurstModeEnd(void* handle, uint16_t end) {
  // The end number goes out as two bytes, high one first: 300 sends 1 to 0x84 and 44 to 0x85.
  // BurstModeStart sends its number whole in one write.
  return Unimplemented(handle, "BurstModeEnd", false,
                       {{static_cast<uint16_t>(end >> 8), 0x84}, {static_cast<uint16_t>(end & 0xFF), 0x85}}, 0xBD);
}

// The idle operations log under the burst switch's name.
int32_t ZLVN05::SetBurstIDLE(void* handle) {
  // Index 8 takes 0 to enter idle and 1 to leave it, as ReleaseBurstIDLE does.
  return Unimplemented(handle, "EnableBurstMode", false, {{0, 8}}, 0xBD);
}

int32_t ZLVN05::ReleaseBurstIDLE(void* handle) {
  return Unimplemented(handle, "EnableBurstMode", false, {{1, 8}}, 0xBD);
}

int32_t ZLVN05::ResetFrameCounter(void* handle) {
  // Two writes to the same index, 0 and then 1; the order of the list is the order sent.
  return Unimplemented(handle, "ResetFrameCounter", false, {{0, 35}, {1, 35}}, 0xB9);
}

int32_t ZLVN05::EnableBurstCountFun(void* handle, bool on) {
  return Unimplemented(handle, "EnableBurstCountFun", false, {{on ? 1 : 0, 0x8D}}, 0xB9);
}
