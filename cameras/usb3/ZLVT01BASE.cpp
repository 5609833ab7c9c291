/*
 * Drives a family of cooled cameras whose differing numbers come from a parameter set.
 * InitChipRegs resets the state, sets geometry and reference timings, programs sensor and FPGA,
 * then applies the start-up settings; it reads streammode, which must be set before.
 * SetChipResolution derives the window and vmax_ref, from which the exposure methods compute the
 * shutter row, so a new window needs a new exposure calculation. Single frames are transferred at
 * a fixed size and the window is cut out in memory, while live mode crops rows in the camera and
 * runs a stream that UpdateParameters restarts when the transfer changes.
 */
#include "ZLVT01BASE.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "CMOSDLL.h"
#include "ZLVTIME.h"

namespace {

// Controls these cameras have (ids as the host sees them).
constexpr int kControlIds[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 15, 16,
                               18, 21, 22, 34, 35, 37, 41, 42, 48, 51, 52, 57, 58, 59};

// Shutter row for an exposure of `us` microseconds; absurd host values
// saturate instead of overflowing.
int32_t ShutterRow(uint32_t vmax, double us, double lineUs) {
  // An exposure shorter than the frame gives a row from 1 to vmax: with vmax 4000 and 50 us lines,
  // 20000 us gives 4000 - 400 = 3600. One as long as the frame or longer gives 0 or less, which
  // the callers take as the sign to use sleep frames.
  return ZlvSaturate<int32_t>(static_cast<double>(vmax) - us / lineUs);
}

}  // namespace

ZLVT01FAMILY::ZLVT01FAMILY(const Zlvt01Params& p) : prm(p) {
  // Leaves 20 columns and 48 rows out of the frame, so 6056 x 4084 becomes 6036 x 4036.
  // InitChipRegs later replaces these sizes according to streammode.
  ccdimagew = camx = p.framew - 20;
  ccdimageh = camy = p.frameh - 48;
  ccdpixelw = ccdpixelh = p.pixel;
  epbulkin = 0x81;
  cambits = 16;
  camchannels = 1;
  usbtraffic = 0;
  zelvicspeed = 0;
  streammode = 0;
  camtime = 20000.0;
}

void ZLVT01FAMILY::Fpga(void* h, uint16_t reg, uint16_t value) { WriteFPGA(h, reg, value); }

// High byte first, in two consecutive registers: 4084 (0x0FF4) puts 15 in `reg` and 244 in `reg` +
// 1. The sensor's words go the other way round, see SensorWord.
void ZLVT01FAMILY::Fpga16(void* h, uint16_t reg, uint16_t value) {
  Fpga(h, reg, value >> 8);
  Fpga(h, reg + 1, value & 0xFF);
}

// One byte per call; higher bits of `value` are dropped, so wider values have to go through
// SensorWord or be split by the caller.
int32_t ZLVT01FAMILY::WriteCMOS(void* h, uint8_t reg, uint32_t value) {
  uint8_t b = static_cast<uint8_t>(value & 0xFF);
  return vendTXD_Ex(h, 0xB8, 2, reg, &b, 1);
}

// An entry is a sensor register number followed by its value, so it takes two FPGA registers and
// neighbouring entries lie two apart.
void ZLVT01FAMILY::SleepEntry(void* h, uint16_t slot, uint8_t reg, uint8_t value) {
  Fpga(h, slot, reg);
  Fpga(h, slot + 1, value);
}

// Writes the sensor and the FPGA's entry together, so that the entry holds the same value as the
// sensor. A setting changed through WriteCMOS alone would leave the old value in its entry.
void ZLVT01FAMILY::Sensor(void* h, uint16_t slot, uint8_t reg, uint8_t value) {
  WriteCMOS(h, reg, value);
  SleepEntry(h, slot, reg, value);
}

// Path 0 goes with exposures that end within one frame, path 1 with those that run over sleep
// frames.
void ZLVT01FAMILY::SpiPath(void* h, uint16_t v) { Fpga(h, 54, v); }
void ZLVT01FAMILY::CMOSReset(void* h) {
  Fpga(h, 0, 0);
  zlvtime::SleepMs(1);
  Fpga(h, 0, 1);
}
void ZLVT01FAMILY::AMPVControl(void* h, uint16_t v) { Fpga(h, 8, v); }
// The depth is ignored: register 2 gets 1 for 8-bit and 16-bit output alike.
void ZLVT01FAMILY::SetFPGAOutputBits(void* h, uint32_t) { Fpga(h, 2, 1); }
void ZLVT01FAMILY::SetFPGACrop(void* h, uint32_t units, uint32_t rows) {
  Fpga16(h, 45, static_cast<uint16_t>(rows));
  Fpga16(h, 47, static_cast<uint16_t>(units));
}
void ZLVT01FAMILY::SetSleepStart(void* h, uint16_t v) { Fpga16(h, 50, v); }
void ZLVT01FAMILY::SetSleepEnd(void* h, uint16_t v) { Fpga16(h, 52, v); }
void ZLVT01FAMILY::SetSleepFrames(void* h, uint16_t v) { Fpga16(h, 56, v); }

void ZLVT01FAMILY::SetFreqDiv(void* h, uint16_t v) {
  Fpga(h, 11, v);
  // The period is in microseconds and turns hmax into a line time: at 1/37.5, an hmax of 2250
  // lasts 60 us. The divider has to be changed through this method, or the exposure calculations
  // go on with the old period.
  pixelPeriod = v == 3 ? 0.04 : v == 4 ? 1 / 18.75 : 1 / 37.5;
}

// Low byte first, over two sensor registers and two entries: 4027 (0x0FBB) puts 187 in `reg` and
// 15 in `reg` + 1. Bits above 16 are dropped.
void ZLVT01FAMILY::SensorWord(void* h, uint16_t slot, uint8_t reg, uint32_t v) {
  Sensor(h, slot, reg, v & 0xFF);
  Sensor(h, slot + 2, reg + 1, (v >> 8) & 0xFF);
}

void ZLVT01FAMILY::LogGain(const char* name, uint32_t v) {
  if (prm.gainLogs) ZlvLog(4, prm.file, name, " %s   %d", name, v);
}

void ZLVT01FAMILY::WriteCMOSSHS(void* h, uint32_t v) { SensorWord(h, 186, 6, v); }

void ZLVT01FAMILY::SetCMOSCrop(void* h, uint32_t start, uint32_t count) {
  Sensor(h, 190, 8, start & 0xFF);
  Sensor(h, 192, 9, (start >> 8) & 0xFF);
  Sensor(h, 194, 10, count & 0xFF);
  Sensor(h, 196, 11, (count >> 8) & 0xFF);
}

// These go to the FPGA's entries and not to the sensor. They sit on both sides of slots 166 to
// 197, which the offset, gain, shutter and crop writers fill, so a new entry must not reuse a
// number in that range.
void ZLVT01FAMILY::InitSPISleep(void* h) {
  SleepEntry(h, 160, 0, 4);
  SleepEntry(h, 162, 1, 2);
  SleepEntry(h, 164, 1, 2);
  SleepEntry(h, 198, 1, 2);
}

void ZLVT01FAMILY::WriteCMOSAnalogGainRed(void* h, uint32_t v) {
  LogGain("WriteCMOSAnalogGainRed", v);
  SensorWord(h, 170, 34, v);
}

// Both green channels of the Bayer pattern.
void ZLVT01FAMILY::WriteCMOSAnalogGainGreen(void* h, uint32_t v) {
  LogGain("WriteCMOSAnalogGainGreen", v);
  SensorWord(h, 174, 36, v);
  SensorWord(h, 178, 40, v);
}

void ZLVT01FAMILY::WriteCMOSAnalogGainBlue(void* h, uint32_t v) {
  LogGain("WriteCMOSAnalogGainBlue", v);
  SensorWord(h, 182, 38, v);
}

// The argument is unused: the value comes from camoffset, which the caller has to store first.
// With scaling, an offset of 30 becomes 30 x 2047 / 255 = 240 and 255 becomes 2047, the largest
// value the 8 + 3 bits hold; without it, anything above 200 is cut to 200.
void ZLVT01FAMILY::WriteCMOSOffset(void* h, uint32_t) {
  uint32_t o;
  if (prm.scaledOffset) {
    // Scaled before it is cut to a whole register value.
    o = std::min<uint32_t>(ZlvSaturate<uint16_t>(camoffset * 2047.0 / 255.0), 2047);
  } else {
    o = std::min<uint32_t>(ZlvSaturate<uint32_t>(camoffset), 200);
  }
  Sensor(h, 166, 22, o & 0xFF);
  Sensor(h, 168, 23, (o >> 8) & 7);
}

// Takes its value from camgain and not from the argument, so camgain has to be stored before the
// call.
void ZLVT01FAMILY::WriteFPGADigitalGain(void* h, uint32_t) {
  const uint16_t g = ZlvSaturate<uint16_t>(camgain);
  if (prm.gainLogs) ZlvLog(4, prm.file, "WriteFPGADigitalGain", " WriteCMOSDigitalGain   %d", g);
  Fpga(h, 18, g);
  Fpga(h, 19, 1);
  Fpga(h, 20, 1);
  Fpga(h, 21, 1);
}

// Loads the sensor's fixed register set and leaves its own line length, frame length and crop in
// the FPGA. SetChipResolution and the exposure methods put the working values there afterwards.
void ZLVT01FAMILY::CMOS_TakePhoto(void* h) {
  static const uint8_t kFpga[][2] = {{36, 0}, {11, 2}, {1, 0}, {30, 1}, {0, 0}, {0, 1}, {2, 1}};
  for (const auto& w : kFpga) Fpga(h, w[0], w[1]);
  ZLVTBASE::SetVMAX(h, 5000);
  ZLVTBASE::SetHMAX(h, 2250);
  // The crop registers of SetFPGACrop, written byte by byte: 19 x 256 + 92 = 4956 rows and 3 x 256
  // + 157 = 925 units.
  Fpga(h, 45, 19);
  Fpga(h, 46, 92);
  Fpga(h, 47, 3);
  Fpga(h, 48, 157);
  static const uint8_t kSensor[][2] = {
      {0, 4},     {1, 2},     {30, 72},   {69, 7},    {70, 98},   {71, 0},    {72, 111},  {73, 96},   {74, 85},
      {75, 215},  {76, 68},   {77, 1},    {78, 19},   {79, 5},    {80, 115},  {81, 10},   {82, 15},   {83, 48},
      {84, 28},   {85, 38},   {86, 0},    {87, 3},    {88, 48},   {100, 174}, {101, 0},   {102, 0},   {103, 0},
      {104, 0},   {105, 8},   {106, 0},   {107, 4},   {108, 49},  {109, 131}, {110, 224}, {111, 203}, {112, 176},
      {113, 49},  {114, 38},  {115, 10},  {116, 246}, {117, 255}, {118, 76},  {119, 40},  {120, 4},   {121, 75},
      {122, 0},   {123, 192}, {124, 1},   {159, 64},  {160, 69},  {161, 28},  {162, 2},   {163, 0},   {164, 134},
      {165, 153}, {166, 166}, {167, 88},  {168, 194}, {169, 146}, {170, 40},  {171, 128}, {172, 202}, {173, 1},
      {174, 38},  {175, 89},  {176, 128}, {177, 202}, {248, 16}};
  for (const auto& w : kSensor) WriteCMOS(h, w[0], w[1]);
}

// Sets the sensor up by direct writes with path 0 selected and IDLE set until the end. The reset
// comes before the register set, the gains and the offset, so that these are written to a sensor
// that has already been reset.
void ZLVT01FAMILY::FX3SPIMode(void* h) {
  SpiPath(h, 0);
  WriteCMOS(h, 0, 0);
  SetIDLE(h);
  EnableDDR(h);
  SetDDRFullSize(h, kZlvtDdrFullSize);
  SetPatchVPosition(h, 0xFFFFFFFFu);
  SetFreqDiv(h, 2);
  CMOSReset(h);
  ZLVTBASE::SetHMAX(h, hmax_ref);
  ZLVTBASE::SetVMAX(h, vmax_ref);
  SetFPGACrop(h, prm.fx3CropUnits, prm.fx3CropRows);
  CMOS_TakePhoto(h);
  WriteCMOSSHS(h, 1);
  DisableLock(h);
  AMPVControl(h, 0);
  InitSPISleep(h);
  // The channel gains, the offset and camgain are read from the members, so ResetParameters has to
  // run before this.
  WriteCMOSAnalogGainRed(h, ZlvSaturate<uint32_t>(camred2green));
  WriteCMOSAnalogGainGreen(h, ZlvSaturate<uint32_t>(camgreen));
  WriteCMOSAnalogGainBlue(h, ZlvSaturate<uint32_t>(camblue2green));
  WriteCMOS(h, 1, 2);
  WriteCMOS(h, 26, 7);
  SetChipOffset(h, camoffset);
  WriteFPGADigitalGain(h, 0);
  ReleaseIDLE(h);
}

void ZLVT01FAMILY::FPGASPIMode(void* h) {
  WriteCMOSSHS(h, 1);
  InitSPISleep(h);
  // The sleep start is counted back from the frame length, so vmax_ref must be valid here and
  // SetChipResolution repeats the step when it changes vmax_ref.
  SetSleepStart(h, static_cast<uint16_t>(vmax_ref - 8));
  SetSleepEnd(h, 58);
  SetSleepFrames(h, 1);
  SpiPath(h, 1);
}

// Uses the mode to pick the start values: live mode puts the gain in camgain and gives the three
// channels 2014, while single mode leaves the channel gains as they are.
void ZLVT01FAMILY::ResetParameters() {
  if (streammode == 1) {
    camgain = 10.0;
    camoffset = 0.0;
    camred2green = camblue2green = camgreen = 2014.0;
  } else {
    camgain = 2000.0;
    camoffset = 30.0;
  }
  bayerpattern = 4;
  skipframes = 1;
  // Zero sizes match no real transfer, so together with islive at 0 the next UpdateParameters in
  // live mode starts the stream.
  oldchipoutputsizex = oldchipoutputsizey = oldchipoutputbits = 0;
  lastshr = -1;
  shr = 1;
  flagquit = 1;
  pixelPeriod = 1 / 37.5;
  islive = 0;
  camviewmode = 0.0;
  ddrvalue = 1;
  camampv = 1.0;
}

void ZLVT01FAMILY::SetOverscanForBin(uint32_t bin) {
  // `bin` has to be 1 to 4, because it indexes the table as bin - 1.
  const uint32_t* o = prm.overscan[bin - 1];
  overScanStartX = o[0];
  overScanStartY = o[1];
  overScanSizeX = o[2];
  overScanSizeY = o[3];
}

void ZLVT01FAMILY::SetOverscanByFactors() {
  // A factor of 0 is raised to 1 in the members themselves, which also protects the divisions
  // SetChipBinMode makes after this call.
  if (camxbin == 0) camxbin = 1;
  if (camybin == 0) camybin = 1;
  overScanStartX = prm.fallback[0] / camxbin;
  overScanStartY = prm.fallback[1] / camybin;
  overScanSizeX = prm.fallback[2] / camxbin;
  overScanSizeY = prm.fallback[3] / camybin;
}

int32_t ZLVT01FAMILY::InitChipRegs(void* h) {
  const char* F = "InitChipRegs";
  ZlvLog(4, prm.file, F, "InitChipRegs");
  readnum = 0;
  // Comes before the geometry and the register writes, since the set-up methods send the gains and
  // the offset it stores.
  ResetParameters();
  const uint32_t effw = prm.framew - leftmargin - rightmargin;
  const uint32_t effh = prm.frameh - topmargin - bottommargin;
  ccdpixelw = ccdpixelh = prm.pixel;
  // Live mode offers the area inside the margins as the image; single mode offers the whole frame
  // and describes the area inside the margins separately in the only* members.
  if (streammode == 1) {
    ccdimagew = effw;
    ccdimageh = effh;
    if (prm.liveChipPerPixel > 0) {
      ccdchipw = effw * prm.liveChipPerPixel;
      ccdchiph = effh * prm.liveChipPerPixel;
    } else {
      ccdchipw = 36.15;
      ccdchiph = 24.38;
    }
  } else {
    ccdchipw = prm.chipw;
    ccdchiph = prm.chiph;
    ccdimagew = prm.framew;
    ccdimageh = prm.frameh;
    SetOverscanByFactors();
    onlyStartX = leftmargin;
    onlyStartY = topmargin;
    onlySizeX = effw;
    onlySizeY = effh;
  }
  camx = ccdimagew;
  camy = ccdimageh;
  hmax_ref = prm.hmaxRef;
  vmax_ref = prm.vmaxRef;
  // Both set-ups need the reference timings just stored. FX3SPIMode runs second, so path 0 is the
  // one selected when the settings below are applied.
  FPGASPIMode(h);
  FX3SPIMode(h);
  if (prm.ddrFullAfterInit) SetDDRFullSize(h, kZlvtDdrFullSize);

  // The gain goes to the FPGA's digital stage at start-up; the sensor's
  // analog gains were written above.
  std::vector<Setting> settings = CooledStartUpSettings(h, [this, h] {
    WriteFPGADigitalGain(h, 0);
    return 0;
  });
  // The cooler drive, the last step, goes off where the camera regulates to
  // a target temperature.
  settings.back().id = CONTROL_TARGETTEMP;
  // The outcome of the settings is the outcome of the whole initialisation.
  return ApplySettings(prm.file, F, settings);
}

// In single mode this stores the time and computes the timing without touching the camera;
// BeginSingleExposure sends it. In live mode the registers are written at once.
int32_t ZLVT01FAMILY::SetChipExposeTime(void* h, double t) {
  camtime = t;
  if (streammode == 1) {
    // Traffic lengthens the line, and so the frame time. The cap of 65535 keeps the product within
    // 32 bits even with the factor 768. Off SuperSpeed, 16-bit frames add twice the 8-bit
    // allowance.
    const uint32_t traffic = std::min<uint32_t>(usbtraffic, 0xFFFF);
    hmax = hmax_ref + (is_superspeed ? 256 * traffic
                                     : 768 * traffic + (cambits == 8 ? prm.liveHmax8 : 2 * prm.liveHmax8));
  } else {
    hmax = hmax_ref;
  }
  vmax = vmax_ref;
  const double lineUs = hmax * pixelPeriod;
  shr = ShutterRow(vmax, t, lineUs);
  if (streammode == 1) {
    if (shr <= 0 || shr > static_cast<int64_t>(vmax)) {
      // Whole frames in the exposure, at least 2. With 4000 rows of 50 us a frame lasts 200000 us:
      // 1000000 us gives 5, and 300000 us gives 1, which is raised to 2. The shutter row is then
      // 1.
      sleepframes = ZlvSaturate<uint32_t>(t / (vmax * lineUs));
      shr = 1;
      WriteCMOSSHS(h, 1);
      SetIDLE(h);
      if (sleepframes < 2) sleepframes = 2;
      SetSleepFrames(h, ZlvSaturate<uint16_t>(sleepframes));
      SpiPath(h, 1);
      AMPVControl(h, 1);
    } else {
      SpiPath(h, 0);
      WriteCMOS(h, 0, 0);
      WriteCMOSSHS(h, static_cast<uint32_t>(shr));
      SetSleepFrames(h, 1);
      AMPVControl(h, 0);
      SetIDLE(h);
    }
    // Both branches have set IDLE by now, so the line length, the frame length and the crop are
    // all in place before it is released.
    ZLVTBASE::SetHMAX(h, hmax);
    ZLVTBASE::SetVMAX(h, vmax);
    // The start is rounded up to an even row, 101 becoming 102, and the count takes in the margins
    // above and below the window.
    SetCMOSCrop(h, (unbinroiystart + 1) & ~1u, topmargin + unbinroiysize + bottommargin);
    ReleaseIDLE(h);
  }
  ZlvLog(4, prm.file, "SetChipExposeTime", "SetChipExposeTime %f,pllratio=%f,vmax = %d,hmax=%d,shr=%d", t, pixelPeriod,
          vmax, hmax, shr);
  return 0;
}

int32_t ZLVT01FAMILY::BeginSingleExposure(void* h) {
  flagquit = 0;
  ZlvLog(4, prm.file, "BeginSingleExposure", prm.prefixLogs ? "BEGIN" : "BeginSingleExposure");
  hmax = hmax_ref + 256 * std::min<uint32_t>(usbtraffic, 0xFFFF);
  vmax = vmax_ref;
  const double lineUs = hmax * pixelPeriod;
  shr = ShutterRow(vmax, camtime, lineUs);
  // Counts the whole frames in the exposure; for one shorter than a frame this is 0.
  sleepframes = ZlvSaturate<uint32_t>(camtime / (vmax * lineUs));
  // The shutter and sleep registers are rewritten when one of the two figures differs from the
  // last exposure, so a change of time too small to move the row sends nothing here.
  if (shr != lastshr || sleepframes != lastsleepframes) {
    lastshr = shr;
    // Kept before the minimum below is applied, so that the next exposure compares unadjusted
    // figures with each other.
    lastsleepframes = sleepframes;
    if (shr < 1 || shr > static_cast<int64_t>(vmax)) {
      if (sleepframes < 2) sleepframes = 2;
      SetIDLE(h);
      WriteCMOSSHS(h, 1);
      SetSleepFrames(h, ZlvSaturate<uint16_t>(sleepframes));
      SpiPath(h, 1);
      AMPVControl(h, 1);
    } else {
      if (sleepframes == 0) sleepframes = 1;
      SpiPath(h, 0);
      WriteCMOS(h, 0, 0);
      WriteCMOSSHS(h, static_cast<uint32_t>(shr));
      AMPVControl(h, 0);
      SetSleepFrames(h, 1);
    }
    // One frame more than the exposure's count. The cap at 0xFFFE comes before the addition, so
    // the sum is at most 65535 and still fits the 16-bit argument.
    SetLockFrames(h, static_cast<uint16_t>(std::min<uint32_t>(sleepframes, 0xFFFE) + 1));
    EnableLock(h);
    IgnoreFrames(h, 2);
  }
  // IDLE is released for 10 ms and then set again, so that the timing registers and ClearDDRPulse
  // come before the final release. This part runs for every exposure, even when the settings above
  // were unchanged.
  ReleaseIDLE(h);
  zlvtime::SleepMs(10);
  SetIDLE(h);
  ZLVTBASE::SetHMAX(h, hmax);
  ZLVTBASE::SetVMAX(h, vmax);
  ClearDDRPulse(h);
  ReleaseIDLE(h);
  SingleExposureStarted(h);
  exposurestate = 1;
  if (prm.prefixLogs) ZlvLog(4, prm.file, "BeginSingleExposure", "END");
  return 0;
}

// Checks the window and the output before reading, so a request that does not fit returns -1
// without a transfer. After the read, the window is cut out and shaped into `buffer`.
int32_t ZLVT01FAMILY::GetSingleFrame(void* h, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                     uint8_t* buffer) {
  return ReadHeld([&](double*) -> int32_t {
    const char* F = "GetSingleFrame";
    if (!WindowInFrame(prm.file, F)) return -1;
    if (prm.prefixLogs) {
      ZlvLog(4, prm.file, F, "getsingleframe   MID7");
      ZlvLog(4, prm.file, "GetSingleExposure", "BEGIN");
    }
    FrameOutput out;
    if (!FitMemoryFrame(prm.file, F, buffer, &out, pw, ph, pbpp, pchannels)) return -1;
    // After a change of settings the read is told to pass over skipframes frames, 1 after
    // ResetParameters; with unchanged settings it passes over none.
    badframenum = SettingsChanged() ? skipframes.load() : 0;
    const uint64_t frame = TransferFrameBytes();
    if (prm.prefixLogs) exposurestate = 2;
    const int32_t r = ReadOrbinUnheld(h, TransferBits(), 1, 1, prm.prefixLogs ? 0 : 1, kZlvtDdrSmallBlock, 0, 0);
    if (!prm.prefixLogs) SetIDLE(h);
    if (prm.prefixLogs) ZlvLog(4, prm.file, "GetSingleExposure", "Finish Read");
    ZlvLog(4, prm.file, F, "Finished Reading,chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d ",
            static_cast<int>(std::min<uint64_t>(frame, INT32_MAX)));
    if (r != 0) {
      // A cancelled or lost read is no frame.
      ZlvLog(4, prm.file, F, "GetSingleFrame ReadImageInDDR_Orbin failed");
      return -1;
    }
    ZlvLog(4, prm.file, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
    CutMemoryWindow(prm.file, F, TransferBits());
    ZlvLog(4, prm.file, F, debayeronoff ? "debayer" : "no debayer");
    // The host asked for 8 bits but the transfer is wider, so the image is shaped at full depth
    // first and reduced afterwards.
    if (cambits == 8 && TransferBits() > 8) {
      if (!ShapeHighBytes(buffer, out)) return -1;
    } else {
      ShapeFrame(buffer, out);
    }
    // Reached on success alone; the failure returns above leave the state unchanged.
    exposurestate = 5;
    if (prm.prefixLogs) {
      ZlvLog(4, prm.file, F, "  getsingleframe | ret = %d", 0);
      ZlvLog(4, prm.file, F, "END");
    }
    return 0;
  });
}

bool ZLVT01FAMILY::ShapeHighBytes(uint8_t* buffer, const FrameOutput& out) {
  const uint32_t wide = TransferBits();
  // Without debayering or binning no second buffer is needed, and the reduction works directly in
  // roiarray, overwriting the wide samples there.
  uint8_t* image = roiarray;
  std::unique_ptr<uint8_t[]> shaped;
  if (debayeronoff || camxbin > 1 || camybin > 1) {
    // Debayered or binned at the full depth, which needs room for twice the
    // 8-bit output.
    shaped.reset(new (std::nothrow) uint8_t[static_cast<size_t>(out.bytes) * 2]);
    if (!shaped) {
      ZlvLog(4, prm.file, "GetSingleFrame", "no memory for the %llu-byte image",
             static_cast<unsigned long long>(out.bytes) * 2);
      return false;
    }
    if (debayeronoff) {
      ZELVICDemosaic(roiarray, roixsize, roiysize, wide, shaped.get(), static_cast<uint8_t>(bayerpattern));
    } else {
      PixelsDataSoftBin(roiarray, shaped.get(), roixsize, roiysize, wide, std::max<uint32_t>(camxbin, 1),
                        std::max<uint32_t>(camybin, 1));
    }
    image = shaped.get();
  }
  // Reduces in place before the copy, because `buffer` has room for the 8-bit result alone.
  // Channels count as extra width: 1000 pixels with 3 channels are rows of 3000 samples.
  ImgProcess_RAW16_TO_RAW8(image, out.w * out.channels, out.h);
  memcpy(buffer, image, static_cast<size_t>(out.bytes));
  return true;
}

// Sends the stored gains and the exposure before the stream starts, so that it begins with the
// current settings. The answer is 0 in every case; islive tells whether a stream is marked as
// running.
int32_t ZLVT01FAMILY::BeginLiveExposure(void* h) {
  flagquit = 0;
  ZlvLog(4, prm.file, "BeginLiveExposure", prm.prefixLogs ? "ZLVT13BASE BeginLiveExposure" : " BeginLiveExposure");
  WriteCMOSAnalogGainRed(h, ZlvSaturate<uint32_t>(camred2green));
  WriteCMOSAnalogGainGreen(h, ZlvSaturate<uint32_t>(camgreen));
  WriteCMOSAnalogGainBlue(h, ZlvSaturate<uint32_t>(camblue2green));
  SetChipExposeTime(h, camtime);
  UpdateParameters(h);
  return 0;
}

void ZLVT01FAMILY::UpdateParameters(void* h) {
  if (streammode != 1) return;
  // islive is part of the test so that a stopped stream starts again even when its size and depth
  // have not changed.
  if (oldchipoutputsizex == chipoutputsizex && oldchipoutputsizey == chipoutputsizey &&
      oldchipoutputbits == chipoutputbits && islive) {
    return;
  }
  ZlvLog(4, prm.file, "UpdateParameters",
          "oldchipoutputsizex != chipoutputsizex || oldchipoutputsizey != chipoutputsizey || oldchipoutputbits != "
          "chipoutputbits || islive == 0");
  oldchipoutputsizex = chipoutputsizex;
  oldchipoutputsizey = chipoutputsizey;
  oldchipoutputbits = chipoutputbits;
  if (StartStream(h, prm.file, "UpdateParameters") == 0) islive = 1;
}

int32_t ZLVT01FAMILY::StopLiveExposure(void* h) {
  ZlvLog(4, prm.file, "StopLiveExposure", "StopLiveExposure");
  StopAsyZCamLive(h);
  // Clearing islive is what makes the next UpdateParameters start the stream, as the remembered
  // sizes are kept.
  islive = 0;
  flagquit = 1;
  return 0;
}

// Live mode applies the gain in the FPGA and leaves the channel gains alone. Single mode applies
// it in the sensor's three channel gains and sets the digital gain to 1.
int32_t ZLVT01FAMILY::SetChipGain(void* h, double g) {
  const char* F = "SetChipGain";
  if (prm.gainLogs) ZlvLog(4, prm.file, F, " SetChipGain   %f", g);
  if (streammode == 1) {
    camgain = g;
    WriteFPGADigitalGain(h, 0);
  } else {
    const double pause = prm.gainLogs ? 50 : 0;
    camgain = 1.0;
    // Replaces any white balance set earlier, since all three channels take the same value.
    camred2green = camgreen = camblue2green = g;
    WriteCMOSAnalogGainRed(h, ZlvSaturate<uint32_t>(g));
    zlvtime::SleepMs(pause);
    WriteCMOSAnalogGainGreen(h, ZlvSaturate<uint32_t>(camgreen));
    zlvtime::SleepMs(pause);
    WriteCMOSAnalogGainBlue(h, ZlvSaturate<uint32_t>(camblue2green));
    zlvtime::SleepMs(pause);
    WriteFPGADigitalGain(h, 0);
  }
  ZlvLog(4, prm.file, F, "camgain %f", g);
  return 0;
}

// Shared by the three colours: the caller passes the member that keeps the value and the method
// that writes it. The member keeps the fraction, while the register gets a whole number.
int32_t ZLVT01FAMILY::SetWhite(void* h, const char* function, double v, double* member,
                               void (ZLVT01FAMILY::*write)(void*, uint32_t)) {
  *member = v;
  ZlvLog(4, prm.file, function, "%s %f", function, v);
  (this->*write)(h, ZlvSaturate<uint32_t>(v));
  return 0;
}

int32_t ZLVT01FAMILY::SetChipWBRed(void* h, double v) {
  return SetWhite(h, "SetChipWBRed", v, &camred2green, &ZLVT01FAMILY::WriteCMOSAnalogGainRed);
}

int32_t ZLVT01FAMILY::SetChipWBGreen(void* h, double v) {
  return SetWhite(h, "SetChipWBGreen", v, &camgreen, &ZLVT01FAMILY::WriteCMOSAnalogGainGreen);
}

int32_t ZLVT01FAMILY::SetChipWBBlue(void* h, double v) {
  return SetWhite(h, "SetChipWBBlue", v, &camblue2green, &ZLVT01FAMILY::WriteCMOSAnalogGainBlue);
}

int32_t ZLVT01FAMILY::SetChipOffset(void* h, double v) {
  // Stored first, because WriteCMOSOffset reads the member and ignores its argument.
  camoffset = v;
  ZlvLog(4, prm.file, "SetChipOffset", "camoffset %f", v);
  WriteCMOSOffset(h, 0);
  return 0;
}

int32_t ZLVT01FAMILY::SetChipBitsMode(void* h, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  // In this view mode the depth is 8 whatever was asked for, and nothing is sent to the FPGA.
  if (camviewmode == 1.0) {
    ZlvLog(4, prm.file, F, "8bits mode");
    outputdataactualbits = 8.0;
    chipoutputbits = cambits = 8;
    return 0;
  }
  // Stays 14 for both depths below; cambits carries the host's choice, and any request other than
  // 8 counts as 16.
  chipoutputbits = 14;
  if (bits == 8) {
    ZlvLog(4, prm.file, F, "8bits mode");
    cambits = 8;
    outputdataactualbits = prm.actualBits8;
  } else {
    ZlvLog(4, prm.file, F, "16bits mode");
    cambits = 16;
    outputdataactualbits = 14.0;
  }
  SetFPGAOutputBits(h, cambits);
  return 0;
}

int32_t ZLVT01FAMILY::SetChipUSBTraffic(void* h, uint32_t t) {
  // Single mode keeps no traffic value. The member is set before the exposure is applied again,
  // because the line length is computed from it.
  usbtraffic = streammode == 1 ? t : 0;
  SetChipExposeTime(h, camtime);
  ClearDDRPulse(h);
  ZlvLog(4, prm.file, "SetChipUSBTraffic", "SetChipUSBTraffic %d", t);
  return 0;
}

double ZLVT01FAMILY::GetDDR(void* h) { return ReportFill(h, prm.file, streammode == 1); }

uint32_t ZLVT01FAMILY::GeDDRBufferThreshold() { return prm.ddrThreshold; }

int32_t ZLVT01FAMILY::IsChipHasFunction(CONTROL_ID id) { return ModelHasFunction(prm.file, id); }

int32_t ZLVT01FAMILY::ModelHasFunction(const char* file, CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return bayerpattern;
  // Built once, on the first call, to turn the plain numbers into control ids; later calls reuse
  // the table.
  static const CONTROL_ID* ids = [] {
    static CONTROL_ID table[std::size(kControlIds)];
    for (size_t i = 0; i < std::size(kControlIds); ++i) table[i] = static_cast<CONTROL_ID>(kControlIds[i]);
    return table;
  }();
  return ZlvtHasControl(ids, std::size(kControlIds), file, id);
}

// The rows are built on each call because the gain's upper limit follows streammode; a static
// table would keep the limit of the first call's mode.
int32_t ZLVT01FAMILY::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  // Beside the line's common and cooler ranges; the gain's and the offset's
  // depend on the camera and the mode.
  const ZlvtRange rows[] = {
      {CONTROL_WBRED, 1, 4027, 1},           {CONTROL_WBBLUE, 1, 4027, 1},
      {CONTROL_WBGREEN, 1, 4027, 1},         {CONTROL_GAIN, 1, streammode == 1 ? prm.liveGainMax : 4027, 1},
      {CONTROL_OFFSET, 0, prm.offsetMax, 1}, {CONTROL_USBTRAFFIC, 0, 60, 1},
      {CONTROL_CFWSLOTSNUM, 0, 9, 1},
  };
  return ZlvtRangeOf({kZlvtCommonRanges, kZlvtCoolerRanges, rows}, prm.file, id, min, max, step);
}

int32_t ZLVT01FAMILY::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  const char* F = "SetChipBinMode";
  ZlvLog(4, prm.file, F, "SetChipBinMode BIN%d%d", wbin, hbin);
  static const CONTROL_ID kBinIds[] = {CAM_BIN1X1MODE, CAM_BIN2X2MODE, CAM_BIN3X3MODE, CAM_BIN4X4MODE};
  static const char* const kBinNames[] = {"1X1", "2X2", "3X3", "4X4"};
  // Equal factors from 1 to 4 give 11, 22, 33 or 44, and dividing by 11 gives the factor back: 2 x
  // 2 is 22, so 2. A pair such as 2 x 1 gives 21 and falls back to 1 x 1, whose availability is
  // then the answer. The 64-bit sum cannot wrap round to one of the four keys.
  const uint64_t key = static_cast<uint64_t>(wbin) * 10 + hbin;
  const bool known = key == 11 || key == 22 || key == 33 || key == 44;
  const uint32_t bin = known ? static_cast<uint32_t>(key / 11) : 1;
  int32_t r = known ? IsChipHasFunction(kBinIds[bin - 1]) : -1;
  if (!known) r = IsChipHasFunction(CAM_BIN1X1MODE);
  if (r == 0) {
    camxbin = camybin = bin;
    SetOverscanForBin(bin);
  } else {
    if (known)
      ZlvLog(4, prm.file, F, "IsChipHasFunction(CAM_BIN%sMODE) ?", kBinNames[bin - 1]);
    else
      ZlvLog(4, prm.file, F, "the settings not support,using the defaut binmode %d%d", wbin, hbin);
    SetOverscanByFactors();
  }
  // The effective area in binned pixels, rounded down. The factors are at least 1 here after
  // either branch.
  onlyStartX = leftmargin / camxbin;
  onlyStartY = topmargin / camybin;
  onlySizeX = (prm.framew - leftmargin - rightmargin) / camxbin;
  onlySizeY = (prm.frameh - topmargin - bottommargin) / camybin;
  return r;
}

int32_t ZLVT01FAMILY::SetFocusSetting(void*, uint32_t cx, uint32_t cy) { return FocusSetting(prm.file, cx, cy); }

int32_t ZLVT01FAMILY::SetChipResolution(void* h, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  const char* prefix = prm.prefixLogs ? "ZLVT13BASE " : "";
  ZlvLog(4, prm.file, F, "%sSetChipResolution x=%d y=%d xsize=%d ysize=%d", prefix, x, y, xsize, ysize);
  // The window arrives in binned pixels and is checked in sensor pixels: with 2 x 2 binning, x 100
  // and width 2000 become 200 and 4000. The products are 64 bits wide, so a huge request cannot
  // wrap and pass the check.
  const uint64_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
  const uint64_t ux = x * bx, uy = y * by, uw = xsize * bx, uh = ysize * by;
  auto cut = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); };
  if (ux + uw > ccdimagew || uy + uh > ccdimageh) {
    // A refused window leaves the one in effect as it was.
    ZlvLog(4, prm.file, F,
            "%s unbinningx %d + unbinningxsize %d > ccdimagew %d || unbinningy %d + unbinningysize %d > ccdimageh %d",
            prm.prefixLogs ? "ZLVT13BASE" : "", cut(ux), cut(uw), ccdimagew, cut(uy), cut(uh), ccdimageh);
    return -1;
  }
  camxbin = static_cast<uint32_t>(bx);
  camybin = static_cast<uint32_t>(by);
  unbinroixstart = cut(ux);
  unbinroiystart = cut(uy);
  unbinroixsize = cut(uw);
  unbinroiysize = cut(uh);
  roixsize = unbinroixsize;
  roiysize = unbinroiysize;
  camx = roixsize / camxbin;
  camy = roiysize / camybin;
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = prm.framew;
  if (streammode == 1) {
    // The camera delivers just the window's rows and the margins, so the window starts at
    // topmargin in the transfer. Columns are not cropped, which is why roixstart still carries the
    // horizontal offset.
    chipoutputsizey = topmargin + unbinroiysize + bottommargin;
    SetFPGACrop(h, prm.cropUnits, chipoutputsizey);
    roixstart = leftmargin + unbinroixstart;
    roiystart = topmargin;
    // The frame length follows the window: 1000 transferred rows give 1094, so a lower window also
    // shortens the frame time.
    vmax_ref = chipoutputsizey + 94;
  } else {
    ZlvLog(4, prm.file, F, "the real resolution is %dx%d", xsize, ysize);
    chipoutputsizey = prm.singleRows;
    // The transfer has the same size for every window, so both offsets are applied in memory, with
    // the margins added when the overscan is ignored.
    roixstart = unbinroixstart + (ignoreoverscan ? leftmargin : 0);
    roiystart = unbinroiystart + (ignoreoverscan ? topmargin : 0);
    vmax_ref = prm.singleVmax;
    SetCMOSCrop(h, 0, prm.singleCmosCount);
    SetFPGACrop(h, prm.cropUnits, prm.singleFpgaRows);
  }
  // These follow the new vmax_ref: the sleep start is derived from it, and the exposure is applied
  // again because its shutter row depends on the frame length.
  SetSleepStart(h, static_cast<uint16_t>(vmax_ref - 8));
  SetSleepEnd(h, 58);
  SetChipExposeTime(h, camtime);
  // The frame counts as one block of this many bytes, limited to what 32 bits hold.
  psize = static_cast<uint32_t>(
      std::min<uint64_t>(static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * cambits / 8, UINT32_MAX));
  totalp = 1;
  readp = 1;
  FitRoi(prm.file, F);
  return 0;
}

namespace {
// The values are matched to the fields by position, so a field inserted into the structure shifts
// all that follow. The four overscan rows are for binning 1 to 4 and equal the first divided by
// the factor, rounded down: 6046 / 3 = 2015 and 50 / 3 = 16.
const Zlvt01Params kZlvt01 = {"ZLVT01BASE",
                              6056, 4084, 5.97, 36.15, 24.38,
                              1840, 4088, 757, 4084, 757,
                              4134, 4256, 4134, 4134,
                              9216,
                              {{6046, 50, 8, 4000}, {3023, 25, 4, 2000}, {2015, 16, 2, 1333}, {1511, 12, 2, 1000}},
                              {6046, 50, 8, 4000},
                              false, 200, 255, true, false, 0.0, 8.0, 24000, true};
}  // namespace

ZLVT01BASE::ZLVT01BASE() : ZLVT01FAMILY(kZlvt01) {
  // Size in millimetres of the 6036 x 4036 image set by the base constructor: 6036 x 5.97 um =
  // 36.03492. InitChipRegs replaces it.
  ccdchipw = 36.03492;
  ccdchiph = 24.09492;
  ZlvLog(4, "ZLVT01BASE", "ZLVT01BASE", "%s", "");
}
