/*
 * Works out timing, window and gain from the stored settings and writes the register groups that
 * differ from what was last sent. SetChipExposeTime and SetChipResolution only update stored
 * values: FrameFor turns a time into line length, line count and shutter, and a new window picks
 * the reference timing and then works out the exposure again. Wanted collects the register values,
 * and UpdateParameters compares them with the copies in written_ and restarts the stream when the
 * output size or depth changed or no stream is live. Both Begin methods pass through it, so
 * pending settings go out there at the latest.
 */
#include "ZLVT12BASE.h"

#include <algorithm>

#include "CMOSDLL.h"
#include "ZLVT08BASE.h"

namespace {

constexpr const char* kFile = "ZLVT12BASE";
constexpr double kPixelPeriod = 0.005798361962745525, kSlowPixelPeriod = 0.11596723925491048;
constexpr uint32_t kLongLines = 0xFFFFF;
// Single frames read the whole array; the host crops the window.
constexpr uint32_t kFullWinW = 1924, kFullWinH = 1099, kFullOutW = 1928, kFullOutH = 1112, kTopLines = 16;

// The gain range of 729 in steps of 3 makes 243 steps, the value of kMaxGainStep; the two have to
// change together.
constexpr ZlvtRange kRanges[] = {{CONTROL_GAIN, 0.0, 729.0, 3.0},
                                 {CONTROL_OFFSET, 0.0, 511.0, 1.0},
                                 {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0},
                                 {CONTROL_AMPV, 0.0, 2.0, 1.0},
                                 {CONTROL_CFWSLOTSNUM, 0.0, 9.0, 1.0}};

// The highest gain step of the range: a larger gain takes it.
constexpr uint32_t kMaxGainStep = 243;

}  // namespace

namespace zlvt12 {

Frame FrameFor(double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic, bool superspeed, uint32_t bits) {
  Frame f;
  f.pixelperiod = kPixelPeriod;
  // 80ull makes the sum 64-bit, so a large traffic value cannot wrap before the clamp below. With
  // hmax_ref 5200, traffic 40 and superspeed, h is 8400 and a line lasts about 48.7 us.
  const uint64_t h = hmax_ref + 80ull * traffic + (superspeed ? 0 : 960);
  f.hmax = static_cast<uint32_t>(std::min<uint64_t>(h, 0xFFFFFFFFu));
  const double rows = us / (static_cast<double>(h) * kPixelPeriod);
  // At that line length 20000 us is about 410.6 lines, so with vmax_ref 1125 shs is 714 and the
  // exposure fits the frame. shs has to fit 20 bits; a negative or larger one takes the branch
  // below.
  int64_t shs = ZlvSaturate<int64_t>(static_cast<double>(vmax_ref) - rows);
  int64_t vmax = vmax_ref;
  f.inframe = shs >= 0 && shs < 0x100000;
  if (!f.inframe) {
    shs = 0;
    // A longer exposure stretches the frame instead: 1000000 us at the same line length gives shs
    // 0 and vmax 20531.
    vmax = ZlvSaturate<int64_t>(rows);
    if (vmax < vmax_ref) {
      f.raised = true;
      vmax = vmax_ref;
    }
    if (vmax > kLongLines) {
      // Spread the exposure over 0xFFFFF lines of a longer line.
      vmax = kLongLines;
      f.minline = bits == 8 ? 1100 : 2640;
      // The factor is 1 / (0xFFFFF x kPixelPeriod), so it yields the line length directly. 60 s
      // gives about 9868; 600 s gives about 98684, too much for 16 bits, so the clock with a 20
      // times longer period is taken and the line becomes about 4934.
      double line = us * 0.00016447321364709247;
      if (line >= 0x10000) {
        f.slow = true;
        f.pixelperiod = kSlowPixelPeriod;
        line = us * 8.223660682354624e-6;
      }
      // A line below the minimum is raised to it and shs takes up the excess. 10 s at 16 bits
      // works out at a line of about 1645, which becomes 2640; the exposure is then about 653267
      // lines and shs about 395308.
      if (line < f.minline) {
        f.hmax = f.minline;
        shs = std::max<int64_t>(0, ZlvSaturate<int64_t>(1048575.0 - us / (f.minline * f.pixelperiod)));
      } else {
        // Past the longest line of the slow clock the exposure is as long as it can be.
        f.hmax = static_cast<uint32_t>(std::min(line, 65535.0));
      }
    }
  }
  f.vmax = static_cast<uint32_t>(vmax);
  f.shs = static_cast<uint32_t>(shs);
  f.longvmax = f.vmax;
  return f;
}

}  // namespace zlvt12

ZLVT12BASE::ZLVT12BASE() {
  epbulkin = 0x82;
  intreadlen = 64;
  usbtraffic = 40;
  cambits = 16;
  camtime = 20000.0;
  ccdchipw = 5.568;
  ccdchiph = 3.132;
  SetSensorSize(1920, 1080, 2.9);
  camchannels = 1;
  zelvicspeed = 0;
  streammode = 0;
  lpmode = 0;
  bayerpattern = 1;
  flagquit = 1;
  hmax_ref = is_superspeed == 1 ? 5200 : 15560;
  vmax_ref = 1125;
  ZlvLog(4, kFile, "ZLVT12BASE", "ZLVT12BASE");
  ResetParameters();
}

void ZLVT12BASE::ResetParameters() {
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = kFullOutW;
  chipoutputsizey = kFullOutH;
  camgain = 30.0;
  camoffset = 0.0;
  camred2green = camblue2green = 128.0;
  camgreen = 64.0;
  // An emptied copy equals no value, so the next UpdateParameters sends gain and offset even if
  // the numbers are the same. The other groups keep their copies.
  written_.gain.reset();
  written_.offset.reset();
}

// Sends nothing, which is why the handle is unused: the result waits in frame until
// UpdateParameters reads it through Wanted.
int32_t ZLVT12BASE::SetChipExposeTime(void*, double us) {
  const char* F = "SetChipExposeTime";
  // Not below 8 us (nor NaN).
  camtime = us >= 8.0 ? us : 8.0;
  isexposureupdate = 1;
  ZlvLog(4, kFile, F, "Skip SetChipExposureTime  isexposureupdate=%d", isexposureupdate.load());
  ZlvLog(4, kFile, F, "SetChipExposeTime %f", camtime);
  frame = zlvt12::FrameFor(camtime, hmax_ref, vmax_ref, usbtraffic, is_superspeed == 1, cambits);
  pixelperiod = frame.pixelperiod;
  if (frame.inframe) ZlvLog(4, kFile, F, "shs < 0xFFFFF,shs = %x", frame.shs);
  if (frame.raised) ZlvLog(4, kFile, F, "vmax < 0xFFFFF,vmax = %x", frame.vmax);
  if (frame.minline != 0) {
    ZlvLog(4, kFile, F, "%s", frame.minline == 1100 ? "hmax_min = 0x44c;" : "hmax_min = 0xa50;");
    if (frame.slow)
      ZlvLog(4, kFile, F, "shs > 0xFFFFF vmax > 0xFFFFF,hmax > 0xFFFF  hamx = %x shs = %x", frame.hmax, frame.shs);
    else if (frame.hmax == frame.minline)
      ZlvLog(4, kFile, F, "shs > 0xFFFFF vmax > 0xFFFFF,hmax = %x", frame.hmax);
  }
  ZlvLog(4, kFile, F, "hmax %x vmax %x shs %x", frame.hmax, frame.vmax, frame.shs);
  return 0;
}

int32_t ZLVT12BASE::SetChipGain(void* handle, double gain) {
  return UpdateSetting(handle, kFile, "SetChipGain", "camgain %f", gain, &camgain);
}

int32_t ZLVT12BASE::SetChipOffset(void* handle, double offset) {
  return UpdateSetting(handle, kFile, "SetChipOffset", "camoffset %f", offset, &camoffset);
}

// Only stores the depth. UpdateParameters notices that chipoutputbits changed, sets the sensor's
// depth registers and has SetChipResolution choose the line length again.
int32_t ZLVT12BASE::SetChipBitsMode(void*, uint32_t bits) {
  TakeDepth(kFile, "SetChipBitsMode", bits, 12, "16bits mode", "8bits mode");
  return 0;
}

int32_t ZLVT12BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  const uint32_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
  // 64 bits, and the binned window is held to the sensor too: neither wraps
  // nor reaches past the array.
  if (static_cast<uint64_t>(x) + xsize > ccdimagew || static_cast<uint64_t>(y) + ysize > ccdimageh ||
      (static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    ZlvLog(4, kFile, F, "x + xsize > %d || y + ysize > %d", ccdimagew, ccdimageh);
    return -1;
  }
  if (xsize == 0 || ysize == 0) {
    ZlvLog(4, kFile, F, "the window %ux%u is empty", xsize, ysize);
    return -1;
  }
  const uint32_t W = bx * xsize, H = by * ysize;
  // Reached only after both checks, so a refused window leaves the previous one in force.
  StoreWindow(x, y, xsize, ysize, W, H, xsize, ysize);
  ZlvLog(4, kFile, F, "the real resolution is %dx%d", xsize, ysize);
  chipoutputx = chipoutputy = 0;
  if (streammode == 1) {
    // Live frames are cut by the sensor, with some spare columns and rows: an unbinned 640 x 480
    // window gives winww 644, winwh 499 and an output of 648 x 512. A width of 644 also comes to
    // 648.
    winxs = bx * x;
    winww = W + 4;
    winys = by * y;
    winwh = H + 19;
    chipoutputsizex = W % 8 != 0 ? W + 4 : W + 8;
    chipoutputsizey = H + 32;
    roixstart = 0;
    roiystart = kTopLines;
  } else {
    winxs = winys = 0;
    winww = kFullWinW;
    winwh = kFullWinH;
    chipoutputsizex = kFullOutW;
    chipoutputsizey = kFullOutH;
    // The binned origin is scaled to sensor pixels, as the cut is made from the full frame: y = 50
    // at bin 2 starts at row 100 + 16 = 116.
    roixstart = bx * x;
    roiystart = by * y + kTopLines;
  }
  if (is_superspeed == 1) {
    hmax_ref = cambits == 8 ? 1120 : 5200;
  } else {
    hmax_ref = cambits == 8 ? 7660 : 15560;
  }
  // Both references must be in place before SetChipExposeTime, which derives frame from them. The
  // full output of 1112 lines gives 1144.
  vmax_ref = chipoutputsizey + 32;
  ZlvLog(4, kFile, F, "vmax_ref=%x hmax_ref=%x", vmax_ref, hmax_ref);
  SetChipExposeTime(handle, camtime);
  FitRoi(kFile, F);
  return 0;
}

zlvt12::Registers ZLVT12BASE::Wanted() const {
  zlvt12::Registers r;
  r.fastclock = !frame.slow;
  r.longvmax = frame.longvmax;
  // camampv 0 is automatic, with ampv on once vmax reaches 0xFFFFF; 1 is on whatever the exposure,
  // and other values turn it off.
  const bool off = (frame.vmax < kLongLines && camampv == 0.0) || (camampv != 0.0 && camampv != 1.0);
  r.ampv = off ? 0 : 1;
  r.vmax = frame.vmax;
  r.hmax = frame.hmax;
  r.shs = frame.shs;
  const uint32_t g = std::min<uint32_t>(ZlvSaturate<uint32_t>(camgain / 3), kMaxGainStep);
  // Steps above 32 set 16 in the mode and are sent less 18. A camgain of 96 is step 32, sent as
  // 32; 99 is step 33, sent as 15 with the mode bit. The top step, 243, becomes 225 and still fits
  // the byte.
  r.gainmode = static_cast<uint8_t>((chipoutputbits != 8 ? 1 : 0) + (g > 32 ? 16 : 0));
  r.gain = static_cast<uint8_t>(g > 32 ? g - 18 : g);
  r.offset = static_cast<uint16_t>(std::min<uint32_t>(ZlvSaturate<uint32_t>(camoffset), 0x1FF));
  r.ys = winys;
  r.wh = winwh;
  r.xs = winxs;
  r.ww = winww;
  return r;
}

void ZLVT12BASE::WriteHeld(void* handle, uint16_t reg, uint32_t value, int bytes) {
  uint8_t b = 0;
  // The value takes several register writes, so they are bracketed by this request and
  // TakeSensorTiming, which keeps the bytes of one length together.
  vendTXD_Ex(handle, 0xD0, 0, 0, &b, 1);
  WriteSensorLsbFirst(handle, reg, value, bytes);
  TakeSensorTiming(handle, 0);
}

void ZLVT12BASE::WriteVmax(void* handle, uint32_t vmax) { WriteHeld(handle, 0x3018, vmax & 0xFFFFF, 3); }

void ZLVT12BASE::WriteHmax(void* handle, uint32_t hmax) { WriteHeld(handle, 0x301C, hmax & 0xFFFF, 2); }

void ZLVT12BASE::UpdateParameters(void* handle) {
  const char* F = "UpdateParameters";
  const zlvt12::Registers r = Wanted();
  // Writes a group when it differs from the copy last written.
  auto changed = [](auto& copy, auto value) {
    if (copy == value) return false;
    copy = value;
    return true;
  };
  if (changed(written_.fastclock, r.fastclock)) {
    uint8_t fast = r.fastclock ? 1 : 0;
    vendTXD_Ex(handle, 0xC8, 0, 0, &fast, 1);
    WriteSensor(handle, 0x305E, 37);
    WriteSensor(handle, 0x305F, 5);
  }
  // The FPGA counts none of a frame shorter than its own 1024 lines.
  if (changed(written_.longvmax, r.longvmax)) SendLongFrame(handle, 0, r.longvmax > 1024 ? r.longvmax - 1024 : 0);
  if (changed(written_.ampv, r.ampv)) SendAmpv(handle, 0, r.ampv == 1);
  if (changed(written_.vmax, r.vmax)) WriteVmax(handle, r.vmax);
  if (changed(written_.hmax, r.hmax)) WriteHmax(handle, r.hmax);
  if (changed(written_.shs, r.shs)) WriteSensorLsbFirst(handle, 0x3020, r.shs, 3);
  // Mode and gain are compared as one number because crossing step 32 changes both: camgain 99 at
  // 12 bits is 0x110F.
  if (changed(written_.gain, static_cast<uint16_t>(r.gainmode << 8 | r.gain))) {
    WriteSensor(handle, 0x3009, r.gainmode);
    WriteSensor(handle, 0x3014, r.gain);
  }
  if (changed(written_.offset, r.offset)) {
    WriteSensor(handle, 0x300A, r.offset & 0xFF);
    WriteSensor(handle, 0x300B, (r.offset >> 8) & 1);
  }
  const uint64_t window[2] = {static_cast<uint64_t>(r.ys) << 32 | r.wh, static_cast<uint64_t>(r.xs) << 32 | r.ww};
  // The single | is deliberate: both copies must be refreshed. With || a change in the first would
  // skip the second, whose stale copy could later match and suppress a needed write.
  if (changed(written_.window[0], window[0]) | changed(written_.window[1], window[1])) {
    WriteSensor(handle, 0x3007, 64);
    WriteSensorLsbFirst(handle, 0x303C, r.ys, 2);
    WriteSensorLsbFirst(handle, 0x303E, r.wh, 2);
    WriteSensorLsbFirst(handle, 0x3040, r.xs, 2);
    WriteSensorLsbFirst(handle, 0x3042, r.ww, 2);
  }
  // A running stream of the same size and depth is left alone; the register groups above have
  // already been sent.
  if (oldchipoutputsizex == chipoutputsizex && oldchipoutputsizey == chipoutputsizey &&
      oldchipoutputbits == chipoutputbits && islive != 0)
    return;
  ZlvLog(4, kFile, F,
         "oldchipoutputsizex != chipoutputsizex || oldchipoutputsizey != chipoutputsizey || oldchipoutputbits != "
         "chipoutputbits || islive == 0");
  oldchipoutputsizex = chipoutputsizex;
  oldchipoutputsizey = chipoutputsizey;
  oldchipoutputbits = chipoutputbits;
  // A stream that did not start leaves islive 0, so the next update tries again.
  StartStream(handle, kFile, F);
  const uint8_t wide = chipoutputbits == 12 ? 1 : 0;
  WriteSensor(handle, 0x3005, wide);
  WriteSensor(handle, 0x3007, 64);
  WriteSensor(handle, 0x3046, static_cast<uint8_t>(0xF0 + wide));
  WriteFPGA(handle, 2, wide);
  ZlvLog(4, kFile, F, "%s", wide ? "12bits mode" : "10bits mode");
  // Written without a comparison, since written_ already holds these values and would suppress
  // them after the restart.
  WriteHmax(handle, r.hmax);
  WriteVmax(handle, r.vmax);
  // Run with the stored window so that the reference line length follows the depth. It writes no
  // register itself; timing it changes goes out with the next UpdateParameters.
  SetChipResolution(handle, winx, winy, winxsize, winysize);
}

int32_t ZLVT12BASE::StartUpdated(void* handle, const char* function, const char* text) {
  ZlvLog(4, kFile, function, "%s", text);
  // Leftover data is dropped and the stop flag cleared before UpdateParameters, which may start
  // the stream.
  DiscardQueue(handle);
  flagquit = 0;
  UpdateParameters(handle);
  return 0;
}

int32_t ZLVT12BASE::BeginSingleExposure(void* handle) {
  return StartUpdated(handle, "BeginSingleExposure", "ZLVTBASE BeginSingleExposure");
}

int32_t ZLVT12BASE::BeginLiveExposure(void* handle) {
  return StartUpdated(handle, "BeginLiveExposure", "BeginLiveExposure");
}

int32_t ZLVT12BASE::StopLiveExposure(void*) {
  ZlvLog(4, kFile, "StopLiveExposure", "StopLiveExposure");
  // Only the flag is raised. islive is not touched here, so if it is still set, a later begin with
  // the same size and depth does not restart the stream.
  flagquit = 1;
  return 0;
}

int32_t ZLVT12BASE::Cancel(void* handle, const char* function) {
  // The flag goes up before the queue is emptied, so a reader that finds no data can already see
  // the stop.
  RaiseStopFlag(kFile, function);
  DiscardQueue(handle);
  return 0;
}

int32_t ZLVT12BASE::CancelExposing(void* handle) { return Cancel(handle, "CancelExposing"); }

int32_t ZLVT12BASE::CancelExposingAndReadout(void* handle) { return Cancel(handle, "CancelExposingAndReadout"); }

int32_t ZLVT12BASE::SetFocusSetting(void*, uint32_t x, uint32_t y) { return FocusSetting(kFile, x, y); }

int32_t ZLVT12BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  // The shared tables and this camera's own are searched through one call; a range particular to
  // this sensor belongs in kRanges.
  return ZlvtRangeOf({kZlvtCommonRanges, kZlvtWhiteBalanceRanges, kZlvtCoolerRanges, kRanges}, kFile, id, min, max,
                     step);
}

// The colour answer also depends on bayerpattern, which the mono one below does not need.
int32_t ZLVT12C::IsChipHasFunction(CONTROL_ID id) { return ZlvtColourControls("ZLVT12C", bayerpattern, id); }

int32_t ZLVT12M::IsChipHasFunction(CONTROL_ID id) { return ZlvtMonoControls("ZLVT12M", id); }
