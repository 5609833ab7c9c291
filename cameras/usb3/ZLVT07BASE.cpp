/*
 * Works by comparing wanted values with sent ones: SetChipResolution and SetChipExposeTime only
 * work out fields such as hmax, vmax and shr, and UpdateParameters writes those that differ from
 * their old copies. It runs when the depth changes, when an exposure starts and on reads of a live
 * session. Live frames arrive through the stream, while single frames are read from the frame
 * memory on the same endpoint, so StartSingle ends the stream first. streammode and lockflag
 * decide which path is taken and must be set before UpdateParameters.
 */
#include "ZLVT07BASE.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "CMOSDLL.h"
#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVT07BASE";
constexpr uint32_t kSensorW = 5544, kSensorH = 3684;
// The whole read-out frame, its left and top margins.
constexpr uint32_t kOutW = 5640, kOutH = 3710, kLeft = 96, kTop = 18;

// Sensor gain codes by gain setting.
constexpr uint16_t kGainTable[] = {1,    222,  263,  343,  894,  1019, 1130, 1230, 1318, 1397, 1468,
                                   1530, 1586, 1636, 1680, 1720, 1755, 1786, 1814, 1839, 1861, 1881,
                                   1899, 1915, 1929, 1941, 1952, 1962, 1979, 1986, 1992, 1998, 2003,
                                   2007, 2011, 2015, 2018, 2023, 2025, 2027, 2029, 2031, 2032, 2033,
                                   2034, 2035, 2036, 2037, 2038, 2039, 2040, 2041, 2042, 2043, 2044};
// The 55 entries make this 54, the top of the CONTROL_GAIN range below; a table of another length
// needs that range changed with it.
constexpr uint32_t kMaxGain = std::size(kGainTable) - 1;

// Beside the line's common and white-balance ranges.
constexpr ZlvtRange kRanges[] = {
    {CONTROL_GAIN, 0, 54, 1},       {CONTROL_OFFSET, 0, 255, 1},
    {CONTROL_USBTRAFFIC, 0, 60, 1}, {CONTROL_TARGETTEMP, -50, 50, 0.5},
    {CONTROL_AMPV, 0, 2, 1},        {CONTROL_CFWSLOTSNUM, 0, 9, 1},
    {CONTROL_DDR, 0, 1, 1},
};

// The stream's assembler starts its count of the frame being put together
// anew. While the stream runs the count is its event thread's and is left
// alone: the assembler itself drops a frame that does not end right.
void ForgetStreamedBytes(void* handle) {
  StreamRecord* s = ZlvStreamOf(handle);
  // Both flags have to be 0, because the stream may no longer be live while its event thread is
  // still finishing.
  if (s == nullptr || s->Live.load(std::memory_order_acquire) != 0 ||
      s->iothreadalive.load(std::memory_order_acquire) != 0)
    return;
  s->RawDataLen = 0;
}

}  // namespace

ZLVT07BASE::ZLVT07BASE() {
  SetSensorSize(kSensorW, kSensorH, 2.4);
  ccdchipw = 13.3056;
  ccdchiph = 8.8416;
  epbulkin = 0x81;
  intreadlen = 64;
  camtime = 50000.0;
  cambits = 8;
  camchannels = 1;
  streammode = 0;
  bayerpattern = 4;
  outputdataactualbits = 8.0;
  outputdataalignment = 1.0;
  skipframes = 1;
  flagquit = 1;
  ZlvLog(4, kFile, "ZLVT07BASE", "ZLVT07BASE");
  // Comes last because it reads the image size, streammode and cambits, and it replaces several
  // settings with its own defaults.
  ResetParameters();
}

// Sends one byte; 16-bit values take two calls, low byte first, as in UpdateParameters.
int32_t ZLVT07BASE::WriteCMOS(void* handle, uint16_t reg, uint32_t value) {
  uint8_t b = static_cast<uint8_t>(value & 0xFF);
  return vendTXD_Ex(handle, 0xB8, 0x81, reg, &b, 1);
}

void ZLVT07BASE::PulseStandby(void* handle) {
  WriteCMOS(handle, 0, 1);
  zlvtime::SleepMs(1);
  WriteCMOS(handle, 0, 0);
}

// Sets the wanted values to their defaults and most old copies to values that no setting takes, so
// that the next UpdateParameters writes them whatever the camera holds. It sends nothing itself.
void ZLVT07BASE::ResetParameters() {
  const char* F = "ResetParameters";
  ZlvLog(4, kFile, F, " START");
  ddrfullsize = ccdimagew * ccdimageh / 512;
  oldddrfullsize = oldvmax = oldhmax = oldpatchvposition = 0xFFFFFFFF;
  oldshr = oldspl = -1;
  // Equal to svr from the start, so UpdateParameters leaves register 13 alone as long as svr stays
  // 0.
  oldsvr = 0;
  oldchipoutputsizex = oldchipoutputsizey = oldchipoutputbits = 0xFFFFFFFF;
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = kOutW;
  chipoutputsizey = kOutH;
  chipoutputbits = 8;
  patchvposition = 8000;
  hmax_ref = 922;
  if (streammode == 1) {
    vmax_ref = ccdimageh + 36;
    hmax_ref = is_superspeed ? 922 : (cambits == 8 ? 6766 : 4922);
  }
  shr = 1;
  svr = spl = 0;
  lockflag = 0;
  oldlockflag = 0xFF;
  islive = 0;
  skipframes = 1;
  pixelPeriod = 0.02;
  oldpixelPeriod = 0.0;
  vwindowpos = vwindowcut = 0;
  oldvwindowpos = oldvwindowcut = 0xFFFF;
  oldddrvalue = 0xFF;
  camred2green = camgreen = camblue2green = 64.0;
  ddrvalue = 1;
  // Lies far outside the gain range, so the first comparison always finds a difference.
  oldcamgain = 4294967295.0;
  oldcamoffset = 0xFFFFFFFF;
  usbtraffic = 30;
  ampvflag = 0;
  oldampvflag = 0xFF;
  // No frame length yet: the window end stays at 0 rather than wrapping.
  ampvend = vmax > 10 ? vmax - 10 : 0;
  ampvstart = 7000;
  oldampvend = oldampvstart = 0;
  camgain = 30.0;
  camoffset = 0.0;
  ZlvLog(4, kFile, F, " END");
}

// A mode other than 1 counts as single. Only the field changes; InitChipRegs, SetChipResolution
// and SetChipExposeTime act on it when they next run, so this call belongs before them.
int32_t ZLVT07BASE::SetStreamMode(void*, uint8_t mode) {
  ZlvLog(4, kFile, "SetStreamMode", "ZLVT07BASE SetStreamMode %d", mode);
  streammode = mode == 1 ? 1 : 0;
  return 0;
}

int32_t ZLVT07BASE::SetChipGain(void* handle, double gain) {
  return UpdateSetting(handle, kFile, "SetChipGain", "camgain %f", gain, &camgain);
}

int32_t ZLVT07BASE::SetChipOffset(void* handle, double offset) {
  // Register 0x45 takes one byte. Without the limit an offset of 300 would go out as 44.
  return UpdateSetting(handle, kFile, "SetChipOffset", "camoffset %f", offset > 255 ? 255.0 : offset, &camoffset);
}

int32_t ZLVT07BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  ZlvLog(4, kFile, F, "SetChipBitsMode");
  TakeDepth(kFile, F, bits, 12, "16bits mode", "8bits mode");
  outputdataalignment = 1.0;
  // Must be set before UpdateParameters, which derives the value of FPGA register 11 from it.
  pixelPeriod = chipoutputbits == 8 ? 0.02 : 0.04;
  UpdateParameters(handle);
  return 0;
}

// Sends nothing: the traffic lengthens the line in live mode, 80 clocks a step, and the new hmax
// waits for UpdateParameters.
int32_t ZLVT07BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  usbtraffic = traffic;
  SetChipExposeTime(handle, camtime);
  ZlvLog(4, kFile, "SetChipUSBTraffic", "SetChipUSBTraffic %d", traffic);
  return 0;
}

int32_t ZLVT07BASE::SetDDR(void* handle, double value) {
  ddrvalue = static_cast<uint16_t>(ZlvSaturate<uint32_t>(value));
  WriteFPGA(handle, 30, ddrvalue);
  // The live line length depends on ddrvalue, so the timing is worked out again.
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVT07BASE::SetFocusSetting(void*, uint32_t x, uint32_t y) { return FocusSetting(kFile, x, y); }

// Picks the line length, then either moves the shutter line within vmax_ref lines or lengthens the
// frame. The camera is not touched, which is why the handle is unused. In single mode at 16 bits
// hmax is 922 and a line lasts 36.88 us: 50000 us is about 1355 lines, so with vmax_ref 3960 shr
// lands near 2605. One second is about 27115 lines and gives a vmax of about 27120 with shr at 5.
int32_t ZLVT07BASE::SetChipExposeTime(void*, double t) {
  const char* F = "SetChipExposeTime";
  camtime = t;
  ZlvLog(4, kFile, F, "SetChipExposeTime %f", t);
  ZlvLog(4, kFile, F, " streammode = %d", streammode);
  ZlvLog(4, kFile, F, " is_superspeed = %d", is_superspeed);
  if (streammode == 1) {
    const double w = (chipoutputsizex + 96.0) / 7.8;
    const double traffic = 80.0 * usbtraffic;
    double v;
    if (is_superspeed) {
      v = cambits == 8 ? w + traffic + (ddrvalue != 0 ? 240 : 0) : traffic + 922;
    } else {
      // At 8 bits with 5640 columns and traffic 30 this is 735 + 2400 + 6682, so hmax is 9817, or
      // about 196 us a line.
      v = cambits == 8 ? w + traffic + 6682 : w + traffic + (ddrvalue != 0 ? 8583 : 23848);
    }
    hmax = ZlvSaturate<uint32_t>(v);
  } else {
    hmax = hmax_ref;
  }
  vmax = vmax_ref;
  ZlvLog(4, kFile, F, " cambits = %d", cambits);
  ZlvLog(4, kFile, F, " chipoutputsizex = %d", chipoutputsizex);
  ZlvLog(4, kFile, F, " usbtraffic = %d", usbtraffic);
  ZlvLog(4, kFile, F, " hmax = %d", hmax);
  ZlvLog(4, kFile, F, " hmax_ref = %d", hmax_ref);
  svr = spl = 0;
  const double linePeriod = hmax * pixelPeriod;
  // The longest exposure that fits an unlengthened frame, given that shr may not go below 5; for
  // vmax_ref 3960 at 36.88 us a line it is about 146 ms.
  const double frametime = (static_cast<double>(vmax_ref) - 5) * linePeriod;
  ZlvLog(4, kFile, F, " frametime(us) %f linePeriod(us) %f pixelPeriod(us) %f", frametime, linePeriod, pixelPeriod);
  ZlvLog(4, kFile, F, " vmax_ref %d", vmax_ref);
  // A zero line period (no line length yet) counts as no lines at all.
  const double lines = linePeriod > 0 ? t / linePeriod : 0;
  if (frametime >= t) {
    vmax = vmax_ref;
    const uint32_t n = ZlvSaturate<uint32_t>(lines);
    const int64_t s = static_cast<int64_t>(vmax_ref) - n;
    shr = static_cast<int32_t>(s < 5 ? 5 : s);
    ActualExposure = (static_cast<double>(vmax) - shr) * linePeriod;
    ZlvLog(4, kFile, F, "ShortExposure mode vmax %d shr %d", vmax, shr);
  } else {
    vmax = ZlvSaturate<uint32_t>(lines + 5);
    shr = 5;
    ActualExposure = (static_cast<double>(vmax) - 5) * linePeriod;
    ZlvLog(4, kFile, F, "LongExposure mode vmax %d shr %d", vmax, shr);
  }
  ZlvLog(4, kFile, F, "svr  spl %d %d %d", svr, spl, 0);
  ZlvLog(4, kFile, F, "ActualExposure %f", ActualExposure);
  // With vmax above 8000 the window end is above 7800, so the subtraction cannot wrap and the end
  // stays behind the start at 7000. Otherwise only the flag is cleared and the window keeps its
  // last position.
  if (t >= 1000000 && vmax > 8000) {
    ampvend = vmax - 200;
    ampvstart = 7000;
    // A camampv of 2 keeps the control off even for these long exposures.
    ampvflag = (camampv == 0.0 || camampv == 1.0) ? 1 : 0;
  } else {
    ampvflag = 0;
  }
  ZlvLog(4, kFile, F, " shr = %d svr = %d", shr, svr);
  return 0;
}

int32_t ZLVT07BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "START  x = %d y = %d xsize = %d ysize = %d", x, y, xsize, ysize);
  const uint64_t bx = camxbin == 0 ? 1 : camxbin, by = camybin == 0 ? 1 : camybin;
  // The binned window is checked in 64 bits, so that it can never wrap into
  // a small one.
  if (static_cast<uint64_t>(x) + xsize > ccdimagew || static_cast<uint64_t>(y) + ysize > ccdimageh ||
      (static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    ZlvLog(4, kFile, F, "x + xsize > %d || y + ysize > %d", ccdimagew, ccdimageh);
    return -1;
  }
  KeepWindow(x, y, xsize, ysize, static_cast<uint32_t>(xsize * bx), static_cast<uint32_t>(ysize * by), xsize, ysize);
  const uint64_t p = static_cast<uint64_t>(cambits) * chipoutputsizex * chipoutputsizey / 8;
  psize = static_cast<uint32_t>(p > 0xFFFFFFFF ? 0xFFFFFFFF : p);
  totalp = readp = 1;
  ZlvLog(4, kFile, F, "the real resolution is %dx%d", xsize, ysize);
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = kOutW;
  // The read-out always spans the full width, so the horizontal window is cut on the host in both
  // modes.
  roixstart = static_cast<uint32_t>(x * bx + kLeft);
  // Outside live mode the whole array is read and the rows are cut on the host as well, so the
  // sensor's own window is reset to 0.
  if (streammode != 1) {
    vwindowpos = vwindowcut = 0;
    chipoutputsizey = kOutH;
    roiystart = static_cast<uint32_t>(y * by + kTop);
    vmax_ref = 3960;
  } else {
    const uint32_t rows = roiysize;
    vwindowpos = static_cast<uint16_t>(y * by);
    // Centres the cut: 1000 rows give (3692 - 1000) / 2 = 1346. The subtraction cannot go below
    // zero while the rows stay within the 3684 of the sensor.
    vwindowcut = static_cast<uint16_t>((3692 - rows) / 2);
    // Position and cut together may not pass 3724. For 1000 rows starting at 2600 the sum would be
    // 3946, so the position is pulled back to 2378.
    if (static_cast<uint32_t>(vwindowpos) + vwindowcut > 3724) vwindowpos = static_cast<uint16_t>(3724 - vwindowcut);
    chipoutputsizey = rows + kTop;
    // The sensor already starts at the window, so only the top margin is left to skip.
    roiystart = kTop;
    vmax_ref = rows + 36;
  }
  ZlvLog(4, kFile, F, " SetChipResolution : chipoutputsizex,y %d %d", chipoutputsizex, chipoutputsizey);
  // Has to follow the assignments above, since the timing is built from chipoutputsizex and
  // vmax_ref.
  SetChipExposeTime(handle, camtime);
  ZlvLog(4, kFile, F, "vmax_ref=%x hmax_ref=%x", vmax_ref, hmax_ref);
  FitRoi(kFile, F);
  ZlvLog(4, kFile, F, " ret = %d", 0);
  return 0;
}

// Each step compares a field with its old copy, writes the registers on a difference and then
// updates the copy. A new setting needs the field, the copy and a starting value in
// ResetParameters that forces the first write.
void ZLVT07BASE::UpdateParameters(void* handle) {
  const char* F = "UpdateParameters";
  if (oldddrvalue != ddrvalue) {
    WriteFPGA(handle, 30, ddrvalue);
    oldddrvalue = static_cast<uint8_t>(ddrvalue);
  }
  if (oldpixelPeriod != pixelPeriod) {
    // The exact comparison works because pixelPeriod is only ever given the literals 0.02, 0.04 or
    // a reset value in this class, never a computed result.
    WriteFPGA(handle, 11, pixelPeriod == 0.02 ? 1 : 2);
    oldpixelPeriod = pixelPeriod;
  }
  // Has to stay ahead of the vmax step below, which brings oldvmax up to date; after it a change
  // of vmax would go unnoticed here and register 38 would keep its old choice.
  if (oldlockflag != lockflag || oldvmax != vmax) {
    WriteFPGA(handle, 37, 0);
    WriteFPGA(handle, 38, patchvposition < vmax ? 3 : 4);
    WriteFPGA(handle, 36, lockflag);
    WriteFPGA(handle, 40, 2);
    oldlockflag = lockflag;
  }
  // A shorter frame is written with the frame engine idle.
  auto timing = [&](uint32_t value, uint32_t& old, const char* log, void (ZLVTBASE::*set)(void*, uint32_t)) {
    if (old == value) return;
    ZlvLog(4, kFile, F, log, value, old);
    const bool shorter = old > value;
    if (shorter) {
      isexposureupdate = 1;
      SetIDLE(handle);
    }
    (this->*set)(handle, value);
    if (shorter) ReleaseIDLE(handle);
    old = value;
  };
  timing(vmax, oldvmax, "vmax = %d oldvmax = %d", &ZLVTBASE::SetVMAX);
  timing(hmax, oldhmax, " hmax = %d oldhmax = %d", &ZLVTBASE::SetHMAX);
  if (oldddrfullsize != ddrfullsize) {
    // Three bytes, highest first: 39890 is 0x9BD2 and goes out as 0x00, 0x9B, 0xD2.
    WriteFPGA(handle, 31, (ddrfullsize >> 16) & 0xFF);
    WriteFPGA(handle, 32, (ddrfullsize >> 8) & 0xFF);
    WriteFPGA(handle, 33, ddrfullsize & 0xFF);
    oldddrfullsize = ddrfullsize;
  }
  if (oldpatchvposition != patchvposition) {
    SetPatchVPosition(handle, patchvposition);
    oldpatchvposition = patchvposition;
  }
  if (oldampvstart != ampvstart || oldampvend != ampvend) {
    SetAMPVStartPosition(handle, ampvstart);
    SetAMPVEndPosition(handle, ampvend);
    oldampvstart = ampvstart;
    oldampvend = ampvend;
  }
  if (oldampvflag != ampvflag) {
    WriteFPGA(handle, 8, ampvflag);
    oldampvflag = ampvflag;
  }
  if (oldvwindowpos != vwindowpos) {
    WriteCMOS(handle, 0x6F, vwindowpos & 0xFF);
    WriteCMOS(handle, 0x70, vwindowpos >> 8);
    WriteFPGA(handle, 36, 0);
    oldvwindowpos = vwindowpos;
  }
  if (oldvwindowcut != vwindowcut) {
    WriteCMOS(handle, 0x71, vwindowcut & 0xFF);
    WriteCMOS(handle, 0x72, vwindowcut >> 8);
    WriteFPGA(handle, 36, 0);
    oldvwindowcut = vwindowcut;
  }
  if (oldcamgain != camgain) {
    // Settings beyond the table take its last code.
    const uint32_t g = ZlvSaturate<uint32_t>(camgain);
    const uint16_t v = kGainTable[g > kMaxGain ? kMaxGain : g];
    // A gain of 30 picks code 1992, or 0x7C8, sent as 0xC8 and 0x07. The mask keeps three high
    // bits, enough for the largest code, 2044.
    WriteCMOS(handle, 9, v & 0xFF);
    WriteCMOS(handle, 10, (v >> 8) & 0x07);
    WriteCMOS(handle, 17, 0);
    oldcamgain = camgain;
  }
  const uint32_t offset = ZlvSaturate<uint32_t>(camoffset);
  // The comparison uses the whole-number offset, so a change that leaves that number the same
  // causes no write.
  if (oldcamoffset != offset) {
    oldcamoffset = offset;
    WriteCMOS(handle, 0x45, offset & 0xFF);
  }
  // Writes a 16-bit value as two bytes, the low one to reg and the high one to reg + 1; shr takes
  // registers 11 and 12.
  auto pair = [&](int32_t value, int32_t& old, uint16_t reg) {
    if (old == value) return;
    WriteCMOS(handle, reg, static_cast<uint32_t>(value) & 0xFF);
    WriteCMOS(handle, reg + 1, (static_cast<uint32_t>(value) >> 8) & 0xFF);
    old = value;
  };
  ZlvLog(4, kFile, F, " oldshr = %d shr = %d", oldshr, shr);
  pair(shr, oldshr, 11);
  ZlvLog(4, kFile, F, " oldsvr = %d svr = %d", oldsvr, svr);
  pair(svr, oldsvr, 13);
  pair(spl, oldspl, 15);
  // During a live session this runs only when the frame's shape or depth changes, which restarts
  // the stream with the new frame length. While islive is 0 it runs on every call, so a live start
  // always gets its stream.
  if (oldchipoutputsizex != chipoutputsizex || oldchipoutputsizey != chipoutputsizey ||
      oldchipoutputbits != chipoutputbits || islive == 0) {
    oldchipoutputsizex = chipoutputsizex;
    oldchipoutputsizey = chipoutputsizey;
    oldchipoutputbits = chipoutputbits;
    const bool eight = chipoutputbits == 8;
    ZlvLog(4, kFile, F, eight ? "8bits mode" : "16bits mode");
    WriteFPGA(handle, 2, eight ? 0 : 1);
    WriteCMOS(handle, 4, 0);
    WriteCMOS(handle, 5, eight ? 1 : 3);
    WriteCMOS(handle, 6, eight ? 0x20 : 0x30);
    WriteCMOS(handle, 7, 0x50);
    SetChipResolution(handle, lastx, lasty, lastxsize, lastysize);
    // The stream serves live frames only (a single exposure sets the frame
    // lock); single frames come from the frame memory on its endpoint.
    if (streammode == 1 && lockflag == 0) {
      // The length is taken after SetChipResolution, which may have changed the number of lines.
      const uint64_t len = TransferFrameBytes();
      InitAsyZCamLive(handle, static_cast<int32_t>(chipoutputsizex), static_cast<int32_t>(chipoutputsizey),
                      static_cast<int32_t>(TransferBits()), ZlvSaturate<int32_t>(static_cast<double>(len)));
      BeginAsyZCamLive(handle);
      islive = 1;
    } else {
      EndStream(handle);
    }
  }
}

int32_t ZLVT07BASE::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "InitChipRegs");
  readnum = 0;
  // Live mode starts at 8 bits and other modes at 16, so SetStreamMode has to be called before
  // this.
  cambits = streammode == 1 ? 8 : 16;
  const int32_t r = ApplySettings(kFile, F, CooledStartUpSettings(handle));
  // A setting that fails ends the start-up with its code, and the standby pulse is left out.
  if (r != 0) return r;
  PulseStandby(handle);
  return 0;
}

// Sets up one exposure into the frame memory. The frame engine is started, stopped after 200 ms
// and started again with the memory pulse repeated; dropfirst then also throws away the first part
// of the data that arrives.
int32_t ZLVT07BASE::StartSingle(void* handle, bool dropfirst) {
  ddrvalue = 1;
  // Set before UpdateParameters, which sends it to FPGA register 36 and, seeing it, starts no
  // stream.
  lockflag = 1;
  flagquit = 0;
  skipframes = 1;
  isexposureupdate = 1;
  ZlvLog(4, dropfirst ? kFile : "ZLVK07", "BeginSingleExposure", dropfirst ? "BeginSingleExposure" : " BeginSingleExposure");
  // No stream transfer may wait on the frame memory's endpoint.
  EndStream(handle);
  PulseStandby(handle);
  SetIDLE(handle);
  ClearDDRPulse(handle);
  DiscardQueue(handle);
  // Works only because EndStream came first; with the stream running it changes nothing.
  ForgetStreamedBytes(handle);
  UpdateParameters(handle);
  // These writes follow UpdateParameters because that call may send patchvposition and
  // ddrfullsize, which would replace the values meant for a single frame.
  SetPatchVPosition(handle, 0xFFFFFFFF);
  SetDDRFullSize(handle, kZlvtDdrFullSize);
  EnableDDR(handle);
  SetLockFrames(handle, 2);
  EnableLock(handle);
  ReleaseIDLE(handle);
  zlvtime::SleepMs(200);
  SetIDLE(handle);
  ClearDDRPulse(handle);
  zlvtime::SleepMs(10);
  ReleaseIDLE(handle);
  if (dropfirst) {
    ZlvLog(4, kFile, "BeginSingleExposure", "remove part data of the first frame");
    uint32_t n = 0;
    // Also ends when the camera is gone and at the frame limit.
    const double limit = zlvtime::NowMs() + kZlvFrameLimitMs;
    while (flagquit == 0 && !ZlvRecordRemoved(handle) && zlvtime::NowMs() < limit) {
      n = readDDRNum(handle);
      zlvtime::SleepMs(2);
      // Once the memory holds more than 20999 units by its own count, the ClearDDRPulse after the
      // loop drops that part.
      if (n > 20999) break;
    }
    ZlvLog(4, kFile, "BeginSingleExposure", " end of remove part data of the first frame %d", n);
    ClearDDRPulse(handle);
  }
  ZlvLog(4, dropfirst ? kFile : "ZLVK07", "BeginSingleExposure", " hmax=%d", hmax);
  // Started last, so the thread's clock does not include the setup and waiting above.
  ThreadCountExposureTimeStart(handle);
  return 0;
}

int32_t ZLVT07BASE::BeginSingleExposure(void* handle) { return StartSingle(handle, true); }

int32_t ZLVT07BASE::ThreadCountExposureTimeStart(void* handle) {
  // The thread works from this copy, so a later SetChipExposeTime does not change an exposure
  // already being timed.
  timedexposure = camtime;
  return ZlvStartCameraThread(handle, &camthread, ThreadCountExposureTime);
}

// For exposures over 3 seconds, holds sensor register 0 at 0x10 for most of the time and returns
// it to 0 before the exposure ends. Shorter ones pass straight to the end.
void* ZLVT07BASE::ThreadCountExposureTime(void* handle) {
  const char* F = "ThreadCountExposureTime";
  // The thread detaches itself, so nobody may join it; ZlvCameraThreadEnded reports its end
  // instead.
  pthread_detach(pthread_self());
  if (ZlvStreamOf(handle) == nullptr) return nullptr;
  ZLVT07BASE* cam = ZlvCameraAs<ZLVT07BASE>(handle);
  ZlvLog(4, "ZLVK07", F, "ThreadCountExposureTime begin");
  // Without a camera object the exposure counts as 0, which skips the block below where cam is
  // used.
  const double exposure = cam != nullptr ? cam->timedexposure.load() : 0.0;
  if (exposure > 3000000) {
    ZlvLog(4, "ZLVK07", F, "ThreadCountExposureTime : setup timer event");
    zlvtime::SleepMs(100);
    cam->WriteCMOS(handle, 0, 0x10);
    // In milliseconds: a 10-second exposure waits 7400 ms here, after the 100 ms above, and leaves
    // about 2.5 seconds for the rest.
    const double n = exposure / 1000 - 2600;
    const double start = zlvtime::NowMs();
    // Also ends when the camera is gone: no one would raise the flag then.
    while (cam->flagquit == 0 && zlvtime::NowMs() - start < n && !ZlvRecordRemoved(handle)) {
      zlvtime::SleepMs(5);
    }
    // Reached after a cancel as well, so register 0 does not stay at 0x10.
    cam->WriteCMOS(handle, 0, 0);
  }
  ZlvCameraThreadEnded(handle);
  return nullptr;
}

int32_t ZLVT07BASE::ReadSingle(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                               uint8_t* buffer, bool mono) {
  // The whole read runs inside ReadHeld, and the memory is read with ReadOrbinUnheld accordingly.
  return ReadHeld([&](double*) -> int32_t {
    const char* F = "GetSingleFrame";
    const char* file = mono ? "ZLVK07" : kFile;
    if (mono) ZlvLog(4, file, F, "-------------------GetSingleFrame-------------------");
    if (!WindowInFrame(file, F)) return -1;
    // Settled before FitMemoryFrame, so that the output is sized for the channels the frame will
    // have.
    camchannels = debayeronoff ? 3 : 1;
    FrameOutput out;
    if (!FitMemoryFrame(file, F, buffer, &out, pw, ph, pbpp, pchannels)) return -1;
    badframenum = 0;
    const uint64_t frame = TransferFrameBytes();
    int32_t r;
    if (mono) {
      ZlvLog(4, file, F, "  ++++++++++++++ %d %d %d", chipoutputsizex, chipoutputsizey, chipoutputbits);
      // ddrreading is 1 just for the length of the read and is lowered before the result is looked
      // at, so a failed read does not leave it raised.
      ddrreading = 1;
      r = ReadOrbinUnheld(handle, TransferBits(), 2, 1, 1, kZlvtDdrSmallBlock, 0, 0);
      ddrreading = 0;
      ZlvLog(4, file, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
    } else {
      r = ReadOrbinUnheld(handle, TransferBits(), 1, 1, 1, 1024, 0, 0);
      // Idles the frame engine after the read whether or not it brought a frame.
      SetIDLE(handle);
      ZlvLog(4, file, F, "GetSingleFrameFrame chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d",
              static_cast<uint32_t>(frame));
      ZlvLog(4, file, F, "GetSingleFrame Success");
    }
    // A cancelled, lost or empty read is no frame, not a black one.
    if (r != 0) return -1;
    CutMemoryWindow(file, F, cambits);
    if (mono) {
      ZlvLog(4, file, F, "GetSingleFrame  SOFTROI  chipoutputsizex chipoutputsize y %d %d", chipoutputsizex,
              chipoutputsizey);
      ZlvLog(4, file, F, "GetSingleFrame  SOFTROI  roixstart roiystart  %d %d", roixstart, roiystart);
      ZlvLog(4, file, F, "GetSingleFrame  SOFTROI  roixsize roiysize  %d %d", roixsize, roiysize);
    }
    ZlvLog(4, file, F, debayeronoff ? "debayer" : "no debayer");
    ShapeFrame(buffer, out);
    exposurestate = 5;
    if (mono) ZlvLog(4, file, F, "end of GetSingleFrame %d", 0);
    return 0;
  });
}

int32_t ZLVT07BASE::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                   uint8_t* buffer) {
  return ReadSingle(handle, w, h, bpp, channels, buffer, false);
}

int32_t ZLVT07BASE::BeginLiveExposure(void* handle) {
  flagquit = 0;
  // Must be 0 before UpdateParameters, which starts the stream only without the frame lock.
  lockflag = 0;
  skipframes = 1;
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure");
  WriteCMOS(handle, 0, 0);
  UpdateParameters(handle);
  // Holds the camera for 10 ms with register 35 at 0 and sensor register 0 at 1, the state
  // StopLiveExposure leaves behind. The queue is emptied during that time, so frames from before
  // the start are not delivered.
  WriteFPGA(handle, 35, 0);
  WriteCMOS(handle, 0, 1);
  zlvtime::SleepMs(10);
  DiscardQueue(handle);
  WriteCMOS(handle, 0, 0);
  WriteFPGA(handle, 35, 1);
  return 0;
}

int32_t ZLVT07BASE::GetLiveFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                 uint8_t* buffer) {
  return ReadHeld([&](double* pause) -> int32_t {
    const char* F = "GetLiveFrame";
    if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex ||
        static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
      ZlvLog(4, kFile, F,
              "(roixstart=%d + roixsize=%d > chipoutputsizex=%d) || (roiystart=%d + roiysize=%d > chipoutputsizey=%d)",
              roixstart, roixsize, chipoutputsizex, roiystart, roiysize, chipoutputsizey);
      return -1;
    }
    camchannels = debayeronoff ? 3 : 1;
    FrameOutput out;
    if (!FitFrameOutput(kFile, F, buffer, &out)) return -1;
    ReportFrameOutput(out, pw, ph, pbpp, pchannels);
    // Asked before UpdateParameters sends the changes; afterwards there might be no difference
    // left to see.
    badframenum = SettingsChanged() ? skipframes.load() : 0;
    if (islive == 1) UpdateParameters(handle);
    // The settings may have changed the frame: it must still fit the buffers.
    if (!FitFrameOutput(kFile, F, buffer, &out)) return -1;
    const uint64_t frame = TransferFrameBytes();
    memset(rawarray, 0, static_cast<size_t>(frame));
    int32_t ignored = 0;
    const uint32_t n = ReadAsyZCamLiveFrame(handle, rawarray, &ignored);
    if (n != frame) {
      // A missing or short frame sets the pause for ReadHeld only when the exposure is 10 ms or
      // longer.
      if (camtime >= 10000) *pause = 1;
      return -1;
    }
    readnum = static_cast<uint8_t>(readnum + 1);
    // A skipped frame returns its byte count, not 0, so a caller may take only 0 as a delivered
    // frame. With skipframes at 1, the first frame after a change stops here and the next one
    // passes, as badframenum is 0 again by then.
    if (readnum <= badframenum) return static_cast<int32_t>(n);
    readnum = 0;
    // Eleven lines' worth of bytes, 62040 for 5640 columns, held to the size of the frame and of
    // gpsarray.
    const uint64_t gpsbytes = std::min<uint64_t>(11ull * chipoutputsizex, std::min<uint64_t>(frame, sizeof gpsarray));
    if (gpsonoff == 1) {
      ZlvLog(4, kFile, F, "copy gps info to gpsarray");
      // Taken before SwapFrameSamples and the image steps, which would alter the bytes.
      memcpy(gpsarray, rawarray, static_cast<size_t>(gpsbytes));
    }
    SwapFrameSamples(kFile, F, true);
    if (cambits == 8 && chipoutputbits > 8) {
      const uint64_t samples = static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey;
      // Keeps the second byte of each 16-bit sample. Working in place is possible because the
      // write position i never passes the read position 2 * i + 1.
      for (uint64_t i = 0; i < samples; i++) rawarray[i] = rawarray[2 * i + 1];
    }
    ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, cambits, roiarray, roixstart, roiystart, roixsize,
                   roiysize);
    if (cambrightness != 0 || camcontrast != 0 || camgamma != 1)
      ImgProcess_Contrast_Brightness_Gamma(roiarray, roixsize, roiysize, cambits);
    if (debayeronoff) {
      ZlvLog(4, kFile, F, "debayer");
    } else {
      ZlvLog(4, kFile, F, "no debayer");
      ZlvLog(4, kFile, F, "roixsize %d roiysize %d camxbin %d camybin %d", roixsize, roiysize, camxbin, camybin);
    }
    ShapeFrame(buffer, out);
    if (gpsonoff == 1) {
      ZlvLog(4, kFile, F, "copy gps info to ImgData");
      // Put back after ShapeFrame, over the first bytes of the finished image, and held to
      // out.bytes so that a small window is not overrun.
      memcpy(buffer, gpsarray, static_cast<size_t>(std::min<uint64_t>(gpsbytes, out.bytes)));
    }
    return 0;
  });
}

// Leaves the stream itself open and islive unchanged; BeginLiveExposure reverses the two register
// writes.
int32_t ZLVT07BASE::StopLiveExposure(void* handle) {
  ZlvLog(4, kFile, "StopLiveExposure", "StopLiveExposure");
  WriteFPGA(handle, 35, 0);
  WriteCMOS(handle, 0, 1);
  flagquit = 1;
  DiscardQueue(handle);
  return 0;
}

// Blocks for a full second before the stop flag goes up, so loops that watch the flag keep running
// until then.
int32_t ZLVT07BASE::CancelExposing(void* handle) {
  ZlvLog(4, kFile, "CancelExposing", "CancelExposing");
  WriteCMOS(handle, 0, 0);
  zlvtime::SleepMs(1000);
  flagquit = 1;
  DiscardQueue(handle);
  return 0;
}

// Raises the flag at once and writes no register, unlike CancelExposing.
int32_t ZLVT07BASE::CancelExposingAndReadout(void* handle) {
  ZlvLog(4, kFile, "CancelExposingAndReadout", "CancelExposingAndReadout");
  flagquit = 1;
  ForgetStreamedBytes(handle);
  DiscardQueue(handle);
  return 0;
}

void ZLVT07BASE::EndStream(void* handle) {
  if (ZlvStreamLive(handle)) StopAsyZCamLive(handle);
  // Cleared even when no stream was live, which makes the next UpdateParameters set up the frame
  // again.
  islive = 0;
}

int32_t ZLVT07BASE::DisConnectCamera(void* handle) {
  // The stream has to end before the handle it uses is closed.
  EndStream(handle);
  closeCamera(handle);
  ZlvLog(4, kFile, "DisConnectCamera", "DisConnectCamera");
  return 0;
}

int32_t ZLVT07BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kZlvtCommonRanges, kZlvtWhiteBalanceRanges, kRanges}, kFile, id, min, max, step);
}
