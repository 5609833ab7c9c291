// The shared body of the cooled sensors that sleep their SPI link
// (ZLVTCOOLBASE_spi.h): their register writes and the SPI-sleep list, the
// hand-over of the link between host and FPGA, the set-up of an exposure,
// the flush of the frame memory, and the settings and control ranges they
// share.
#include <algorithm>
#include <cstring>

#include "CMOSDLL.h"
#include "ZLVRECORD.h"
#include "ZLVTCOOLBASE.h"
#include "ZLVTIME.h"

// Request 0xB8 carries the chip and the register number, and the payload is a single byte, so a
// value wider than 8 bits must go through WriteMirrored16. Only the sensor is written here; the
// sleep list keeps its old entry.
int32_t ZLVTCOOLBASE::WriteSpi(void* handle, const ZlvtSpiSensor& s, uint16_t reg, uint16_t value) {
  uint8_t b = ZlvtLo(value);
  return vendTXD_Ex(handle, 0xB8, s.chip, reg, &b, 1);
}

// In the list a pair takes two consecutive slots, the register number and then its value: two
// pairs from slot S fill S to S + 3. The order and number of pairs therefore fix the list layout,
// and an added pair would run into the entries that follow.
void ZLVTCOOLBASE::WriteMirrored(void* handle, const ZlvtSpiSensor& s, uint16_t slot,
                                 std::initializer_list<ZlvtSpiReg> pairs) {
  for (const ZlvtSpiReg& p : pairs) WriteSpi(handle, s, p.reg, p.value);
  for (const ZlvtSpiReg& p : pairs) {
    WriteFPGA(handle, slot++, p.reg);
    WriteFPGA(handle, slot++, ZlvtLo(p.value));
  }
}

// For example, 0x1234 for register 0x10 sends 0x34 to 0x10 and 0x12 to 0x11, and takes four list
// slots. Bits above the lower 16 are dropped, so callers must limit the value first.
void ZLVTCOOLBASE::WriteMirrored16(void* handle, const ZlvtSpiSensor& s, uint16_t reg, uint16_t slot,
                                   uint32_t value) {
  WriteMirrored(handle, s, slot, {{reg, ZlvtLo(value)}, {static_cast<uint16_t>(reg + 1), ZlvtHi(value)}});
}

void ZLVTCOOLBASE::WriteSpiShutter(void* handle, const ZlvtSpiSensor& s, uint32_t value) {
  WriteMirrored16(handle, s, s.shutterReg, kZlvtSpiListShutter, value);
}

void ZLVTCOOLBASE::WriteSpiCrop(void* handle, const ZlvtSpiSensor& s, uint32_t first, uint32_t lines) {
  WriteMirrored16(handle, s, s.cropReg, kZlvtSpiListCrop, first);
  // The first value occupies cropReg and cropReg + 1, hence + 2 for the register; its two pairs
  // occupy four list slots, hence + 4 for the slot.
  WriteMirrored16(handle, s, static_cast<uint16_t>(s.cropReg + 2), kZlvtSpiListCrop + 4, lines);
}

// Here `reg` is an FPGA register, unlike the pairs of WriteMirrored, whose `reg` belongs to the
// sensor.
void ZLVTCOOLBASE::InitSleepList(void* handle, const ZlvtSpiSensor& s) {
  for (size_t i = 0; i < s.sleepListLength; i++) WriteFPGA(handle, s.sleepList[i].reg, s.sleepList[i].value);
}

void ZLVTCOOLBASE::SendBursts(void* handle, const ZlvtSpiSensor& s, const ZlvtSpiBurst* bursts, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const ZlvtSpiBurst& b = bursts[i];
    uint8_t data[32];
    // Two of the 32 bytes go to the chip and the first register, so a burst carries at most 30
    // values and anything beyond that is not sent. A burst of 5 values goes out as 7 bytes.
    const size_t n = std::min(b.values.size(), sizeof data - 2);
    data[0] = s.chip;
    data[1] = b.first;
    memcpy(data + 2, b.values.data(), n);
    vendTXD_Ex(handle, 0xBA, s.chip, 0, data, static_cast<uint16_t>(n + 2));
  }
}

void ZLVTCOOLBASE::GiveSpiToFpga(void* handle, const ZlvtSpiSensor& s, uint16_t sleepStart) {
  WriteSpiShutter(handle, s, 1);
  InitSleepList(handle, s);
  SetSleepStart(handle, sleepStart);
  SetSleepEnd(handle, s.sleepEnd);
  SetSleepFrames(handle, 1);
  // The link changes hands last, when the shutter, the list, the sleep window and the frame count
  // are all in place for the FPGA to use.
  SpiPath(handle, 1);
}

void ZLVTCOOLBASE::TakeSpiToHost(void* handle, const ZlvtSpiSensor& s, uint32_t hmaxRef, uint32_t vmaxRef,
                                 const std::function<void()>& clock, const std::function<void()>& program) {
  // The host needs the link before `program` can reach the sensor, and the engine stays idle until
  // the final ReleaseIDLE, so no frame runs on a half-made set-up.
  SpiPath(handle, 0);
  SetIDLE(handle);
  EnableDDR(handle);
  SetDDRFullSize(handle, kZlvtDdrFullSize);
  SetPatchVPosition(handle, 0xFFFFFFFF);
  clock();
  CMOSReset(handle);
  SetHMAX(handle, hmaxRef);
  SetVMAX(handle, vmaxRef);
  program();
  DisableLock(handle);
  AMPVControl(handle, 0);
  // This runs after `program`: where the mirrored writes in there touched slots that the row also
  // lists, the row's values stand.
  InitSleepList(handle, s);
  ReleaseIDLE(handle);
}

// The members are read one by one as the calls proceed, so white-balance values changed by a
// class's gain setter are the ones sent afterwards. The standby release comes last, once the
// settings are in, and is not mirrored into the sleep list.
void ZLVTCOOLBASE::SendSensorSettings(void* handle, const ZlvtSpiSensor& s) {
  SetChipOffset(handle, camoffset);
  SetChipGain(handle, camgain);
  SetChipWBBlue(handle, camblue2green);
  SetChipWBRed(handle, camred2green);
  SetChipWBGreen(handle, camgreen);
  WriteSpi(handle, s, 1, s.standby);
}

// `frames` is both input and output: a count raised to its minimum is seen by the caller. The
// engine may be left idle on return, so the caller has to release it, as FlushSpiMemory does after
// `expose`.
void ZLVTCOOLBASE::ArmSpiExposure(void* handle, const ZlvtSpiSensor& s, bool live, bool oneFrame, uint32_t shutter,
                                  uint32_t* frames) {
  if (oneFrame) {
    // The sensor runs its own shutter; the FPGA sleeps it for no frame.
    if (s.idleBeforeFrame) SetIDLE(handle);
    // The lock count below is one more than this, so a single frame locks at 2 or above even when
    // the exposure is shorter than a frame.
    if (!live) *frames = std::max<uint32_t>(*frames, 1);
    // The host takes the link back before the frame mode and shutter are written, since an earlier
    // long exposure left it with the FPGA.
    SpiPath(handle, 0);
    WriteSpi(handle, s, 0, s.frameMode);
    WriteSpiShutter(handle, s, shutter);
    if (live) {
      SetSleepFrames(handle, 1);
      AMPVControl(handle, 0);
      // Rows without `idleBeforeFrame` idle the engine only after the registers are written, and
      // only in live mode; for a single frame they do not idle it here at all.
      if (!s.idleBeforeFrame) SetIDLE(handle);
    } else {
      AMPVControl(handle, 0);
      SetSleepFrames(handle, 1);
    }
  } else {
    // The FPGA sleeps the sensor through whole frames, at least two.
    *frames = std::max<uint32_t>(*frames, 2);
    if (live) {
      WriteSpiShutter(handle, s, s.sleepShutter);
      SetIDLE(handle);
    } else {
      SetIDLE(handle);
      WriteSpiShutter(handle, s, s.sleepShutter);
    }
    // The count must already fit 16 bits, as SpiSleepFrames ensures; 70000 would wrap to 4464 and
    // give a far shorter exposure.
    SetSleepFrames(handle, static_cast<uint16_t>(*frames));
    SpiPath(handle, 1);
    AMPVControl(handle, 1);
  }
  // A stream must keep delivering frames, so the lock and the ignored frames apply to single
  // frames only.
  if (live) return;
  // The lock holds the frame after the sleep; the count stays within 16 bits.
  SetLockFrames(handle, static_cast<uint16_t>(std::min<uint32_t>(*frames + 1, 0xFFFF)));
  EnableLock(handle);
  IgnoreFrames(handle, 2);
}

// `flagquit` must be 0 on entry: while it is raised both waits end at once and the memory is
// cleared without waiting for the exposure's data.
void ZLVTCOOLBASE::FlushSpiMemory(void* handle, const char* file, const std::function<void()>& expose) {
  SetIDLE(handle);
  expose();
  ClearDDRPulse(handle);
  ReleaseIDLE(handle);
  // The memory holds data of the exposure once its count stands still; a
  // cancel, an unplug or the SDK's frame limit ends the wait.
  const double deadline = zlvtime::NowMs() + kZlvFrameLimitMs;
  // One deadline covers both waits together, so the second gets only the time the first left over.
  auto over = [&] { return flagquit != 0 || ZlvRecordRemoved(handle) || zlvtime::NowMs() >= deadline; };
  uint32_t n = readDDRNum(handle);
  while (n == 0 && !over()) {
    zlvtime::SleepMs(200);
    ZlvLog(4, file, "BeginSingleExposure", "  $$$$$$$$$$$$$$$ After ROI 1st BeginSingleExposure  $$$$$$$$$$$$$$");
    n = readDDRNum(handle);
  }
  // Two equal readings 200 ms apart count as stable. With readings 0, 500, 900, 900 the first loop
  // ends at 500, the second goes on at 900 and stops at the repeated 900.
  while (n != 0 && !over()) {
    zlvtime::SleepMs(200);
    const uint32_t again = readDDRNum(handle);
    ZlvLog(4, file, "BeginSingleExposure", "  $$$$$$$$$$$$$ wait to ddr data stable  $$$$$$$$$ %d", again);
    if (again == n) break;
    n = again;
  }
  // The memory is cleared however the waits ended, including after a cancel or a timeout.
  ClearDDRPulse(handle);
}

int32_t ZLVTCOOLBASE::SpiRangeOf(const char* file, const ZlvtSpiRanges& own, CONTROL_ID id, double* min,
                                 double* max, double* step) {
  // The table is built on each call because the limits come from `own`. The three colours share
  // one pair of limits.
  const ZlvtRange rows[] = {
      {CONTROL_WBRED, own.wbMin, own.wbMax, 1.0},     {CONTROL_WBBLUE, own.wbMin, own.wbMax, 1.0},
      {CONTROL_WBGREEN, own.wbMin, own.wbMax, 1.0},   {CONTROL_GAIN, own.gainMin, own.gainMax, 1.0},
      {CONTROL_OFFSET, 0.0, own.offsetMax, 1.0},      {CONTROL_USBTRAFFIC, 0.0, own.trafficMax, 1.0},
  };
  return ZlvtRangeOf({rows, kZlvtCommonRanges, kZlvtCoolerRanges}, file, id, min, max, step);
}

// The member keeps the value as asked while the sensor gets the saturated one: 70000 is stored as
// 70000 but written as 65535. The result is 0 whatever becomes of the write.
int32_t ZLVTCOOLBASE::SetWhiteBalance(const char* file, const char* function, double v, double* member,
                                      const std::function<void(uint16_t)>& write) {
  *member = v;
  ZlvLog(4, file, function, "%s %f", function, v);
  write(ZlvSaturate<uint16_t>(v));
  return 0;
}

// `write` receives no value, so it has to read `member`, which is why the member is set first.
// `format` must take exactly one double.
int32_t ZLVTCOOLBASE::WriteSetting(const char* file, const char* function, const char* format, double v,
                                   double* member, const std::function<void()>& write) {
  *member = v;
  write();
  ZlvLog(4, file, function, format, v);
  return 0;
}

int32_t ZLVTCOOLBASE::SwitchDdr(const char* file, double on, const std::function<void()>& reclock) {
  ZlvLog(4, file, "SetDDR", " SetDDR %f", on);
  // The flag is set before `reclock`, which can then choose the clock by it. Any value that
  // differs from zero, negative ones and NaN included, switches it on.
  ddrvalue = on != 0.0 ? 1 : 0;
  reclock();
  return 0;
}

void ZLVTCOOLBASE::SpiStartValues() {
  epbulkin = 0x81;
  camtime = 20000.0;
  cambits = 16;
  camchannels = 1;
  zelvicspeed = 0;
  usbtraffic = 0;
  streammode = 0;
  bayerpattern = 4;
  flagquit = 1;
}

bool ZLVTCOOLBASE::TakeWindow(const char* file, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  // A bin of 0 counts as 1. With 2x2 binning on a sensor 8000 pixels wide, x = 100 and xsize =
  // 4000 give 8200 and are refused, although 4100 alone would pass.
  const uint64_t bx = camxbin != 0 ? camxbin : 1, by = camybin != 0 ? camybin : 1;
  // In sensor pixels and 64 bits: a binned window must fit the sensor too.
  if ((static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    ZlvLog(4, file, F, "x + xsize > ccdimagew || y + ysize > ccdimageh");
    return false;
  }
  if (xsize == 0 || ysize == 0) {
    // An empty window would make every frame an empty "success".
    ZlvLog(4, file, F, "the window %ux%u is empty", xsize, ysize);
    return false;
  }
  // The check above bounds the scaled window by the sensor size, so the 32-bit products in
  // StoreUnbinnedWindow cannot overflow.
  StoreUnbinnedWindow(x, y, xsize, ysize);
  return true;
}

// Any request other than 8 selects the 16-bit mode. There `cambits` and the FPGA use 16 bits per
// sample, while `chipoutputbits` holds the 14 significant ones.
void ZLVTCOOLBASE::TakeBits(void* handle, const char* file, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  if (bits == 8) {
    cambits = chipoutputbits = 8;
    outputdataactualbits = 8.0;
    SetFPGAOutputBits(handle, 8);
    ZlvLog(4, file, F, "8bits mode");
  } else {
    cambits = 16;
    chipoutputbits = 14;
    outputdataactualbits = 14.0;
    SetFPGAOutputBits(handle, 16);
    ZlvLog(4, file, F, "16bits mode");
  }
}

int32_t ZLVTCOOLBASE::TakeTraffic(void* handle, const char* file, uint32_t traffic,
                                  const std::function<void()>& expose) {
  // Stored before `expose`, because SpiLineLength reads the traffic from this member. The memory
  // is cleared afterwards, as it may still hold frames taken with the former timing.
  usbtraffic = streammode == 1 ? traffic : 0;
  expose();
  ClearDDRPulse(handle);
  ZlvLog(4, file, "SetChipUSBTraffic", "SetChipUSBTraffic %d", usbtraffic);
  return 0;
}

uint32_t ZLVTCOOLBASE::SpiLineLength(uint32_t ref, uint32_t slow, uint32_t step) const {
  if (streammode != 1) return ref;
  // In 64 bits: a traffic beyond the range makes the longest line the
  // registers hold, never a short one.
  const uint64_t t = usbtraffic;
  // With `ref` 1000 and traffic 10, super speed gives 1000 + 2560 = 3560 clocks; otherwise, with
  // `slow` 2 and `step` 100, it is 2000 + 1000 = 3000.
  const uint64_t clocks = is_superspeed == 1 ? ref + 256 * t : uint64_t{slow} * ref + step * t;
  return static_cast<uint32_t>(std::min<uint64_t>(clocks, 0xFFFFFFFF));
}

double ZLVTCOOLBASE::SpiSleepFrames(const char* file, double us, uint32_t vmax, uint32_t hmax, double period,
                                    uint32_t* frames) {
  // Sleep and lock frame counts are 16-bit registers; the lock counts one more.
  constexpr uint32_t kMaxSleepFrames = 0xFFFE;
  // The product is formed in 64 bits, since lines times clocks can exceed 32. For example, 1000
  // lines of 2000 clocks at 0.05 us take 100000 us, so an exposure of 1000000 us is 10 frames.
  const double frametime = static_cast<double>(static_cast<uint64_t>(vmax) * hmax) * period;
  // A frame count beyond the 16-bit sleep and lock registers would wrap to
  // a short exposure: the longest one they hold is taken.
  const int32_t n = ZlvSaturate<int32_t>(us / frametime);
  *frames = n < 0 ? 0 : static_cast<uint32_t>(n);
  // The limit is 0xFFFE, not 0xFFFF, so that the lock count of one more in ArmSpiExposure still
  // fits. The returned frame time is unaffected by the cut.
  if (*frames > kMaxSleepFrames) {
    ZlvLog(4, file, "SetChipExposeTime", "sleepframes %u cut to %u", *frames, kMaxSleepFrames);
    *frames = kMaxSleepFrames;
  }
  return frametime;
}

// Integer division drops the remainder: a start of 25 becomes 12 with a bin of 2.
void ZLVTCOOLBASE::SetBinAreas(const uint32_t (&areas)[8]) {
  const uint32_t bx = camxbin != 0 ? camxbin : 1, by = camybin != 0 ? camybin : 1;
  overScanStartX = areas[0] / bx;
  overScanStartY = areas[1] / by;
  overScanSizeX = areas[2] / bx;
  overScanSizeY = areas[3] / by;
  onlyStartX = areas[4] / bx;
  onlyStartY = areas[5] / by;
  onlySizeX = areas[6] / bx;
  onlySizeY = areas[7] / by;
}

int32_t ZLVTCOOLBASE::SpiBinMode(const char* file, uint32_t wbin, uint32_t hbin, const uint32_t (&areas)[8]) {
  const char* F = "SetChipBinMode";
  ZlvLog(4, file, F, "SetChipBinMode BIN%d%d", wbin, hbin);
  int32_t r;
  if (const BinMode* m = FindBinMode(wbin, hbin)) {
    r = TakeBinMode(file, *m);
  } else if ((r = IsChipHasFunction(CAM_BIN1X1MODE)) == 0) {
    camxbin = camybin = 1;
  } else {
    ZlvLog(4, file, F, "the settings not support,using the defaut binmode %d%d", camxbin, camybin);
  }
  // The areas are recomputed whichever branch ran, and from the 1x1 figures each time, so repeated
  // mode changes do not add up their rounding.
  SetBinAreas(areas);
  return r;
}

void ZLVTCOOLBASE::UpdateSpiStream(void* handle, const char* file, int32_t& lastx, int32_t& lasty,
                                   int32_t& lastbits) {
  const char* F = "UpdateParameters";
  if (streammode != 1) return;
  // The comparison is made in 64 bits so that a negative remembered value, such as -1, can never
  // equal an unsigned size. `islive` is part of it because a stopped stream has to start again
  // even when its geometry is unchanged.
  if (static_cast<int64_t>(chipoutputsizex) == lastx && static_cast<int64_t>(chipoutputsizey) == lasty &&
      static_cast<int64_t>(chipoutputbits) == lastbits && islive) {
    return;
  }
  lastx = static_cast<int32_t>(chipoutputsizex);
  lasty = static_cast<int32_t>(chipoutputsizey);
  lastbits = static_cast<int32_t>(chipoutputbits);
  ZlvLog(4, file, F, " updateParameter chipoutputsize x,y,bit %d %d %d", chipoutputsizex, chipoutputsizey,
         chipoutputbits);
  if (cambits == 8) {
    chipoutputbits = 8;
    ZlvLog(4, file, F, "8bits mode");
    SetFPGAOutputBits(handle, 8);
  } else {
    chipoutputbits = 14;
    ZlvLog(4, file, F, "16bits mode");
    SetFPGAOutputBits(handle, 16);
  }
  // A running stream of another geometry is stopped before it restarts.
  StartStream(handle, file, F);
}

int32_t ZLVTCOOLBASE::StopSpiStream(void* handle, const char* file, const char* text) {
  // The text goes through "%s", so a percent sign in it is not taken as a format.
  ZlvLog(4, file, "StopLiveExposure", "%s", text);
  StopAsyZCamLive(handle);
  // With this cleared, the next UpdateSpiStream in live mode starts the stream again instead of
  // returning early.
  islive = 0;
  flagquit = 1;
  return 0;
}

int32_t ZLVTCOOLBASE::ColourControl(const char* file, CONTROL_ID id) {
  // Beside the line's common and colour controls: the cooler without the
  // filter wheel, and the frame-memory camera's own.
  static constexpr CONTROL_ID kControls[] = {
      CONTROL_COOLTEMP, CONTROL_COOLPWM,   CONTROL_MANUALPWM, CONTROL_TARGETTEMP,   CONTROL_IGNOREOVERSCAN,
      CONTROL_AMPV,     CONTROL_VCAMONOFF, CONTROL_DDR,       CONTROL_DDRBUFFERCAP, CONTROL_DDRBUFFERTHRESHOLD,
      CAM_SINGLEMODE,   CAM_LIVEMODE};
  // For this id the result is the Bayer code, not a success flag, so callers must not compare it
  // with 0.
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return ZlvtHasControl({kZlvtCommonControls, kZlvtColourControls, kControls}, file, id);
}

// The caller must have checked the window. With 2x2 bins, a window at 100,50 of 1000x800 is stored
// as start 200,100 and size 2000x1600, while `camx` and `camy` stay 1000 and 800.
void ZLVTCOOLBASE::StoreUnbinnedWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const uint32_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
  unbinroixstart = x * bx;
  unbinroiystart = y * by;
  unbinroixsize = roixsize = xsize * bx;
  unbinroiysize = roiysize = ysize * by;
  camx = xsize;
  camy = ysize;
}

bool ZLVTCOOLBASE::BeginDdrFrame(const char* file, const uint8_t* buffer, FrameOutput* out, uint32_t* w,
                                 uint32_t* h, uint32_t* bpp, uint32_t* channels) {
  const char* F = "GetSingleFrame";
  // Both checks come before the report, so a refused frame leaves the caller's width, height,
  // depth and channels untouched.
  if (!WindowInFrame(file, F) || !FitFrameOutput(file, F, buffer, out)) return false;
  ReportFrameOutput(*out, w, h, bpp, channels);
  return true;
}

// Nothing is checked here: it relies on BeginDdrFrame having accepted the window and on a complete
// frame being in `rawarray`.
void ZLVTCOOLBASE::CutDdrFrame(const char* file) {
  const char* F = "GetSingleFrame";
  ZlvLog(4, file, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
  // The byte order is put right before the cut, so the samples copied to `roiarray` are already
  // little-endian.
  SwapFrameSamples(file, F, false);
  ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, cambits, roiarray, roixstart, roiystart, roixsize,
                 roiysize);
}
