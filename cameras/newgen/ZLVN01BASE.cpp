/*
 * Turns camera settings into low-level commands for the sensor that a ZlvnSensor describes, and
 * brings its frames to the caller. SetChipResolution splits a window in two: the chipoutput fields
 * say what the camera sends, the roi fields what is cut from it afterwards. It multiplies by the
 * bin factors, so SetChipBinMode has to come first. InitChipRegs selects single or live mode and
 * sends the stored gain, offset, traffic and memory settings again. A single exposure starts a
 * thread that switches the sensor's dark-current state, and its frame is read through the DDR
 * memory, for which a running stream is stopped. That thread watches flagquit, which both kinds of
 * exposure lower at their start.
 */
#include "ZLVN01BASE.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "CMOSDLL.h"
#include "ZLVBASE.h"
#include "ZLVRECORD.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {

// Single frames are read out with at least this many rows.
constexpr uint32_t kMinSingleRows = 300;
// Above this exposure (us) the sensor is put in its low-dark-current state.
constexpr double kLongExposureUs = 10000000.0;

// Gain has no row here because its maximum is an argument of RangeWithGain. The three
// white-balance rows serve the classes that pass no range of their own.
constexpr ZlvtRange kRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},         {CONTROL_CONTRAST, -1.0, 1.0, 0.1},
    {CONTROL_WBRED, 10.0, 30.0, 1.0},             {CONTROL_WBBLUE, 10.0, 30.0, 1.0},
    {CONTROL_WBGREEN, 10.0, 30.0, 1.0},           {CONTROL_GAMMA, 0.0, 2.0, 0.1},
    {CONTROL_OFFSET, 0.0, 255.0, 1.0},            {CONTROL_EXPOSETIME, 1.0, 3600000000.0, 1.0},
    {CONTROL_SPEED, 0.0, 1.0, 1.0},               {CONTROL_BITSMODE, 8.0, 16.0, 8.0},
    {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0},         {CONTROL_COOLTEMP, -50.0, 50.0, 0.5},
    {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},       {CONTROL_COOLPWM, 0.0, 255.0, 1.0},
    {CONTROL_MANUALPWM, 0.0, 255.0, 1.0},
};

// The index is the read mode. The count of 3 in kZlvn01Sensor and the modes 0 to 2 in kGainCurves
// have to change together with this list.
constexpr const char* kReadModes[] = {
    "PhotoGraphic DSO 16BIT",
    "High Gain Mode 16BIT",
    "Extend Fullwell Mode",
};

// The bin modes this camera knows and the overscan width each leaves.
struct Bin {
  // The horizontal factor times 10 plus the vertical one, so 2x2 is 22.
  uint32_t key;
  CONTROL_ID id;
  uint32_t bin;
  // The unbinned width of 10 divided by the factor in whole numbers: 5, 3 and 2.
  uint32_t overscan;
};
constexpr Bin kBins[] = {
    {22, CAM_BIN2X2MODE, 2, 5},
    {33, CAM_BIN3X3MODE, 3, 3},
    {44, CAM_BIN4X4MODE, 4, 2},
};
constexpr Bin kBin1{11, CAM_BIN1X1MODE, 1, 10};

// Takes unsigned sizes, the form in which GetLiveFrame hands it to Delivery.
void Realign(uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits) {
  ZLVN01BasePixelReAlignment(raw, static_cast<int>(x), static_cast<int>(y), static_cast<int>(bits));
}

// Waits `ms` on the library's clock in 5 ms steps; false when the stop flag
// rose or the camera went meanwhile.
bool WaitUnlessStopped(ZLVBASE& cam, void* handle, double ms) {
  // The end is fixed once, so sleeps that run long do not add up over the steps.
  const double end = zlvtime::NowMs() + ms;
  while (zlvtime::NowMs() < end) {
    if (cam.flagquit != 0 || ZlvRecordRemoved(handle)) return false;
    zlvtime::SleepMs(5);
  }
  // Asked once more because a stop may arrive during the last sleep. A zero or negative wait skips
  // the loop and still gets its answer here.
  return cam.flagquit == 0 && !ZlvRecordRemoved(handle);
}

}  // namespace

// Leaves the pixels as they are; both the single-frame and the live path still name it as their
// alignment step.
void ZLVN01BasePixelReAlignment(unsigned char* /*buffer*/, int /*width*/, int /*height*/, int /*bits*/) {}

// The camera's first sensor row is 25; row starts are sent odd.
const ZlvnSensor kZlvn01Sensor = {"ZLVN01BASE", 9600, 6422, 25, true, false, 3, kReadModes, nullptr, true, true};

// Keeps a reference to the sensor description, which must therefore outlive the camera.
ZLVN01BASE::ZLVN01BASE(const ZlvnSensor& sensor) : sensor_(sensor) {
  camx = ccdimagew = sensor.width;
  camy = ccdimageh = sensor.height;
  ccdpixelw = ccdpixelh = 3.76;
  ccdchipw = 36.096;
  ccdchiph = 24.14672;
  camtime = 20000.0;
  epbulkin = 0x81;
  camgain = 30.0;
  camoffset = 255.0;
  cambits = 16;
  usbtraffic = 50;
  camchannels = 1;
  zelvicspeed = 0;
  onlyStartX = 24;
  onlyStartY = 34;
  onlySizeX = 9576;
  onlySizeY = 6388;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  streammode = 0;
  readmode = 0;
  // The stop flag starts raised; BeginSingleExposure and BeginLiveExposure lower it.
  flagquit = 1;
  // The frame memory is waited for no longer than the SDK waits for a frame.
  ddrlimitms = kZlvFrameLimitMs;
}

const CONTROL_ID ZLVN01BASE::kModelControls[4] = {CONTROL_CFWSLOTSNUM, CAM_SINGLEMODE, CAM_LIVEMODE, CONTROL_ID60};

int32_t ZLVN01BASE::MonoHasControl(const char* file, CONTROL_ID id) {
  static constexpr CONTROL_ID kMonoControls[] = {CONTROL_DDR, CAM_ISCOLOR};
  return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, kMonoControls, kModelControls}, file, id);
}

// Has to run after the base constructor, since it replaces some of the values set there, such as
// the offset of 255 by 30.
void ZLVN01BASE::ModelDefaults() {
  // The rest of the models' values are the base's.
  onlyStartY = 0;
  // The width is the one SetChipBinMode gives for 1x1, and the height below equals the
  // constructor's onlySizeY.
  overScanSizeX = 10;
  overScanSizeY = 6388;
  camoffset = 30.0;
  camred2green = camgreen = camblue2green = 10.0;
  skipframes = 1;
}

namespace {

// One stretch of a read mode's gain curve, up to and including `upTo`: below
// the analog limit a = (g x scale + add) x mul and the digital factor is 8;
// above it (`full`) a = 4000 and the digital factor is g - digitalFrom.
struct GainRow {
  uint32_t mode;
  double upTo;
  bool full;
  double scale, add, mul, digitalFrom;
  uint16_t m, c;
};
constexpr double kNoLimit = 1e308;
// GainCurve takes the first row that fits, so the rows of a mode must rise in upTo and end with
// kNoLimit. The pieces meet at the analog limit: in mode 0 a gain of 65 gives (65 + 35) x 40 =
// 4000 with digital factor 8, and 66 gives 4000 with 66 - 57 = 9.
constexpr GainRow kGainCurves[] = {
    {0, 25.0, false, 1.0, 60.0, 40.0, 0, 0, 0},
    {0, 65.0, false, 1.0, 35.0, 40.0, 0, 0, 1},
    {0, kNoLimit, true, 0, 0, 0, 57.0, 0, 1},
    {1, 55.0, false, 1.0, 0.0, 40.0, 0, 3, 0},
    {1, 100.0, false, 1.0, -55.0, 88.88888888888889, 0, 2, 1},
    {1, kNoLimit, true, 0, 0, 0, 92.0, 2, 1},
    {2, 100.0, false, 0.4, 60.0, 40.0, 0, 0, 0},
    {2, kNoLimit, true, 0, 0, 0, 92.0, 0, 0},
};

}  // namespace

ZLVN01BASE::GainWords ZLVN01BASE::GainCurve(uint32_t mode, double g) {
  for (const GainRow& r : kGainCurves) {
    // The separate test for kNoLimit lets the last row also take a gain that fails every
    // comparison, such as a NaN or infinity.
    if (r.mode != mode || !(g <= r.upTo || r.upTo == kNoLimit)) continue;
    if (r.full) return {4000, g - r.digitalFrom, r.m, r.c};
    // In these rows the product reaches at most 4000, so 16 bits hold it. Mode 0 with gain 30
    // gives (30 + 35) x 40 = 2600.
    return {static_cast<uint16_t>(ZlvSaturate<uint32_t>((g * r.scale + r.add) * r.mul)), 8.0, r.m, r.c};
  }
  return {0, 0, 0, 0};  // SetReadMode admits no other mode
}


int32_t ZLVN01BASE::RangeWithGain(double maxGain, CONTROL_ID id, double* min, double* max, double* step,
                                  double wbMin, double wbMax) {
  // The gain row must stay first: when wbMax is not above 0, only one row of this table is passed
  // on.
  const ZlvtRange own[] = {{CONTROL_GAIN, 0.0, maxGain, 1.0},
                           {CONTROL_WBRED, wbMin, wbMax, 1.0},
                           {CONTROL_WBBLUE, wbMin, wbMax, 1.0},
                           {CONTROL_WBGREEN, wbMin, wbMax, 1.0}};
  // Without a white-balance range of its own only the gain row comes first.
  return ZlvtRangeOf({{own, wbMax > 0 ? 4u : 1u}, kRanges}, sensor_.name, id, min, max, step);
}

int32_t ZLVN01BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  // The upper end lies well in the digital part of the curves: 200 in mode 0 gives a digital
  // factor of 143.
  return RangeWithGain(200.0, id, min, max, step);
}

// ---------------------------------------------------------------------------
// Setters

int32_t ZLVN01BASE::SetChipExposeTime(void* handle, double us) {
  camtime = us;
  // The exposure is sent in whole microseconds. 32 bits reach about 4294 s, more than the 3600 s
  // of the range table.
  LowLevelA3(handle, ZlvSaturate<uint32_t>(us));
  isexposureupdate = 1;
  return 0;
}

int32_t ZLVN01BASE::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  // The offset is sent times 16: 30 becomes 480, and the top of the range, 255, becomes 4080,
  // which fits the 16-bit argument.
  LowLevelA8(handle, static_cast<uint16_t>(ZlvSaturate<uint32_t>(offset * 16)), 0, 0, 0, 0, 0);
  return 0;
}

int32_t ZLVN01BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  // Without the control nothing is stored or sent.
  if (IsChipHasFunction(CONTROL_USBTRAFFIC) != 0) return -1;
  usbtraffic = traffic;
  ZlvLog(4, sensor_.name, "SetChipUSBTraffic", "SetChipUSBTraffic %d", usbtraffic);
  LowLevelA5(handle, static_cast<uint8_t>(usbtraffic));
  return 0;
}

int32_t ZLVN01BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  // Another depth is ignored but still answered with 0, so the caller cannot tell from the result
  // that the old depth stays.
  if (bits != 8 && bits != 16) return 0;
  // The two depths are kept equal. psize is worked out from cambits in SetChipResolution, so it
  // follows a new depth only when that runs again.
  chipoutputbits = cambits = bits;
  LowLevelA7(handle, bits == 8 ? 0 : 1);
  return 0;
}

int32_t ZLVN01BASE::SetDDR(void* handle, double on) {
  // Any value other than 0 switches the memory on.
  LowLevelA9(handle, on != 0.0 ? 0xFF : 0x00, 0);
  return 0;
}

// Only changes fields and sends nothing; the window in use stays until the next SetChipResolution.
int32_t ZLVN01BASE::SetFocusSetting(void* /*handle*/, uint32_t /*x*/, uint32_t /*y*/) {
  camxbin = camybin = 1;
  camx = 728;
  camy = 512;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Read modes

int32_t ZLVN01BASE::GetNumberOfReadModes(void* /*handle*/, uint32_t* count) {
  *count = sensor_.readModes;
  return 0;
}

int32_t ZLVN01BASE::GetReadModeResolution(void* /*handle*/, uint32_t mode, uint32_t* w, uint32_t* h) {
  const bool known = mode < sensor_.readModes;
  *w = known ? sensor_.width : 0;
  *h = known ? sensor_.height : 0;
  return known ? 0 : -1;
}

// No length is passed, so the caller's buffer must hold the longest name with its end mark, which
// is 23 bytes for kReadModes. An unknown mode still writes a text, along with the -1.
int32_t ZLVN01BASE::GetReadModeName(void* /*handle*/, uint32_t mode, char* name) {
  const bool known = mode < sensor_.readModes;
  if (!known) {
    strcpy(name, "NON-EXIST");
  } else if (sensor_.modeNames != nullptr) {
    strcpy(name, sensor_.modeNames[mode]);
  } else {
    // Sensors without a name table supply a format that receives the mode number as its one
    // argument.
    sprintf(name, sensor_.modeFormat, mode);
  }
  return known ? 0 : -1;
}

int32_t ZLVN01BASE::SetReadMode(void* /*handle*/, uint32_t mode) {
  if (mode >= sensor_.readModes) return -1;
  readmode = mode;  // takes effect at the next gain setting
  return 0;
}

int32_t ZLVN01BASE::GetReadMode(void* /*handle*/, uint32_t* mode) {
  *mode = readmode;
  return 0;
}

// ---------------------------------------------------------------------------
// Geometry

int32_t ZLVN01BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, sensor_.name, F,
         "  -----------------------SetChipResolution----------------xtart ystart xsize ysize %d %d %d %d", x, y,
         xsize, ysize);
  ZlvLog(4, sensor_.name, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  // The window is given in binned pixels: it must fit the sensor as the
  // sensor's pixels, in 64 bits, or the unbinned window and the frame's rows
  // outgrow the frame buffers.
  const uint64_t bx = camxbin, by = camybin;
  // At 2x2 a width of 4800 from x = 0 covers 9600 sensor pixels and passes, while 4801 covers 9602
  // and is refused. Up to here no field has changed, so the previous window stays valid.
  if ((static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    // The classes that fill an overflowing window log its refusal under the
    // operation itself.
    ZlvLog(4, sensor_.name, sensor_.fullOnOverflow ? F : "ERROR:SetChipResolution",
           "x + xsize > ccdimagew || y + ysize > ccdimageh");
    return -1;
  }
  unbinroixstart = x * camxbin;
  unbinroiystart = y * camybin;
  unbinroixsize = xsize * camxbin;
  unbinroiysize = ysize * camybin;
  camx = xsize;
  camy = ysize;
  const uint32_t first = unbinroiystart + sensor_.firstRow;
  // With firstRow 25, a window at row 0 starts at 25. Row 1 gives 26, which is sent as 27.
  const uint16_t ystart = static_cast<uint16_t>(sensor_.oddRows ? first | 1 : first);

  chipoutputx = chipoutputy = 0;
  // The camera windows rows only. Full-width lines arrive, and roixstart and roixsize cut the
  // columns later.
  chipoutputsizex = sensor_.width;
  roixstart = unbinroixstart;
  roixsize = unbinroixsize;
  roiysize = unbinroiysize;
  if (streammode == 1) {
    // Live frames carry the top margin but no bottom one, and the cut starts just below it.
    chipoutputsizey = unbinroiysize + margintop;
    roiystart = margintop;
  } else {
    // With margins that add up to less than 200, a window of 100 rows is still read out as 300.
    // The additional rows lie below the cut, which roiysize limits.
    chipoutputsizey = std::max(margintop + marginbottom + unbinroiysize, kMinSingleRows);
    // The shift past the left margin can push a full-width window over the line end; the checks
    // further down bring it back.
    if (ignoreoverscan) roixstart += marginleft;
    roiystart = margintop;
  }
  LowLevelA2(handle, 0, 0, 0, static_cast<uint16_t>(chipoutputsizey), ystart);
  ZlvLog(4, sensor_.name, F, "LowLevelA2 Y,YSTART, YSTART in regsiter %d %d %d", chipoutputsizey, unbinroiystart,
         first);
  // The frame's size in bytes. 9600 x 6422 at 16 bits gives 123302400, and the product before the
  // division, 986419200, still fits 32 bits.
  psize = chipoutputsizex * chipoutputsizey * cambits / 8;
  totalp = readp = 1;  // the reading progress reads 100
  ZlvLog(4, sensor_.name, F, "chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d", chipoutputx,
         chipoutputy, chipoutputsizex, chipoutputsizey);
  ZlvLog(4, sensor_.name, F, "roixstart=%d roiystart=%d roixsize=%d roiysize=%d", roixstart, roiystart, roixsize,
         roiysize);
  // Two ways to handle a cut that leaves the transferred area. With a start of 100 and a size of
  // 9550 on 9600 columns, this branch takes the whole line, 0 and 9600, while the other keeps the
  // size and moves the start to 50.
  if (sensor_.fullOnOverflow) {
    if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex) {
      ZlvLog(4, sensor_.name, F, "roixstart %d + roixsize %d > chipoutputsizex %d", roixstart, roixsize,
             chipoutputsizex);
      roixstart = 0;
      roixsize = chipoutputsizex;
    }
    if (static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
      ZlvLog(4, sensor_.name, F, "roiystart %d + roiysize %d > chipoutputsizey %d", roiystart, roiysize,
             chipoutputsizey);
      ZlvLog(4, sensor_.name, F, "  roiystart %d + roiysize %d > chipoutputsizey %d", roiystart, roiysize,
             chipoutputsizey);
      roiystart = 0;
      roiysize = chipoutputsizey;
    }
  } else {
    if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex) {
      ZlvLog(4, sensor_.name, "ERROR:SetChipResolution", "roixstart %d + roixsize %d > chipoutputsizex %d", roixstart,
             roixsize, chipoutputsizex);
      // Cannot go below zero: the refusal at the top keeps the size within ccdimagew, which the
      // constructor sets to the sensor width.
      roixstart = chipoutputsizex - roixsize;
      ZlvLog(4, sensor_.name, F, "Correct the above issue by reduce the roixstart to %d and roixsize is %d", roixstart,
             roixsize);
    }
    if (static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
      ZlvLog(4, sensor_.name, "ERROR:SetChipResolution", "ERROR roiystart %d + roiysize %d > chipoutputsizey %d",
             roiystart, roiysize, chipoutputsizey);
      roiystart = chipoutputsizey - roiysize;
    }
  }
  ZlvLog(4, sensor_.name, F,
         "  -----------------------end of SetChipResolution, chipuoutput x,y,xsize,ysize %d %d %d %d", chipoutputx,
         chipoutputy, chipoutputsizex, chipoutputsizey);
  ZlvLog(4, sensor_.name, F,
         "  -----------------------end of SetChipResolution. roi  looks roisize is only used for software crop?");
  ZlvLog(4, sensor_.name, F, "  -----------------------end of SetChipResolution. roi x,y,xsize,ysize %d %d %d %d",
         roixstart, roiystart, roixsize, roiysize);
  return 0;
}

int32_t ZLVN01BASE::SetChipBinMode(void* /*handle*/, uint32_t wbin, uint32_t hbin) {
  const uint32_t key = wbin * 10 + hbin;
  // Pairs without a row, such as 1x2, are treated as 1x1.
  const Bin* mode = &kBin1;
  for (const Bin& b : kBins)
    if (b.key == key) mode = &b;
  // When the mode is not supported, the old factors stay and the areas are worked out for them
  // again. The caller learns it from the returned answer.
  const int32_t answer = IsChipHasFunction(mode->id);
  uint32_t overscan = mode->overscan;
  if (answer == 0) {
    camxbin = camybin = mode->bin;
  } else {
    overscan = 10 / camxbin;
  }
  // These areas are counted in binned pixels, so the margins and the sensor size are divided by
  // the factor now in force.
  onlyStartX = marginleft / camxbin;
  onlyStartY = 0;
  onlySizeX = (sensor_.width - marginleft - marginright) / camxbin;
  onlySizeY = (sensor_.height - margintop - marginbottom) / camybin;
  overScanStartX = overScanStartY = 0;
  overScanSizeX = overscan;
  overScanSizeY = onlySizeY;
  return answer;
}

// ---------------------------------------------------------------------------
// Register set-up

int32_t ZLVN01BASE::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  readnum = 0;
  ZlvLogAs(4, Head("InitChipRegs").c_str(), " ccdimagew = %d ccdimageh = %d", ccdimagew, ccdimageh);
  zelvicspeed = 0;
  // Live mode starts with 8 bits and single mode with 16, whatever depth was set before, so
  // SetChipBitsMode has to follow if another is wanted.
  if (streammode != 0) {
    cambits = chipoutputbits = 8;
    ZlvLog(4, sensor_.name, F, "Init to Single Frame Mode LowLevel A0 00");
    LowLevelA0(handle, 0, 0, 0);
    zlvtime::SleepMs(200);
    skipframes = 1;
  } else {
    cambits = chipoutputbits = 16;
    ZlvLog(4, sensor_.name, F, "Init to Single Frame Mode LowLevel A0 01");
    LowLevelA0(handle, 1, 0, 0);
    if (sensor_.singleStartExposes) WriteFPGA(handle, 98, 0);
    zlvtime::SleepMs(200);
    // This also stores 5 s in camtime, so on such sensors an exposure set before InitChipRegs has
    // to be set again.
    if (sensor_.singleStartExposes) SetChipExposeTime(handle, 5000000.0);
    zlvtime::SleepMs(200);
    skipframes = 0;
  }
  ResetParameters(handle);
  return 0;
}

int32_t ZLVN01BASE::ResetParameters(void* handle) {
  // Sends the stored values again, so they survive a mode change. As a new gain setting, it also
  // puts a mode chosen with SetReadMode into effect.
  SetChipGain(handle, camgain);
  SetChipOffset(handle, camoffset);
  SetChipUSBTraffic(handle, usbtraffic);
  // Single frames always go through the DDR memory.
  return SetDDR(handle, streammode == 1 ? static_cast<double>(ddrvalue) : 1.0);
}

// ---------------------------------------------------------------------------
// Exposures

int32_t ZLVN01BASE::BeginSingleExposure(void* handle) {
  ZlvLog(4, sensor_.name, "BeginSingleExposure", "START");
  skipframes = 0;
  // Must be lowered before the thread starts: WaitUnlessStopped would otherwise give up at once
  // and the low-dark-current state would never be entered.
  flagquit = 0;
  LowLevelA6(handle, 0);
  ThreadCountExposureTimeStart(handle);
  exposurestate = 1;
  ZlvLogAs(4, Head("BeginSingleExposure").c_str(), " END");
  return 0;
}

void ZLVN01BASE::ThreadCountExposureTimeStart(void* handle) {
  // The starter claims the camera's thread flag before the thread exists, so
  // that a cancel or a close right after the start waits for it, and a
  // second start finds it taken.
  countedexposure = camtime;
  ZlvStartCameraThread(handle, &camthread, ThreadCountExposureTime);
}

void* ZLVN01BASE::ThreadCountExposureTime(void* handle) {
  const char* F = "ThreadCountExposureTime";
  // The camera may be gone when the thread gets to run. The null case then falls back to the base
  // sensor's name for the log.
  ZLVN01BASE* cam = ZlvCameraAs<ZLVN01BASE>(handle);
  const char* name = cam != nullptr ? cam->sensor_.name : kZlvn01Sensor.name;
  ZlvLog(4, name, F, "ThreadCountExposureTime begin");
  // Nobody joins this thread. Its end is reported through ZlvCameraThreadEnded, so every way out
  // has to call it, or the claimed thread flag would stay taken.
  pthread_detach(pthread_self());
  if (cam == nullptr) {
    ZlvCameraThreadEnded(handle);
    return nullptr;
  }
  const double start = zlvtime::NowMs();
  // Uses the copy made at the start, so a new exposure time set meanwhile does not move the
  // switching points.
  const double us = cam->countedexposure;
  const int expms = static_cast<int>(ZlvSaturate<int32_t>(us * 0.001));
  // A 60 s exposure enters the low state after 1 s and leaves it after another 55 s, about 4 s
  // before its end. Since only exposures above 10 s come here, the second wait is at least 5 s.
  if (us > kLongExposureUs) {
    ZlvLog(4, name, F, "ThreadCountExposureTime : setup timer event");
    if (WaitUnlessStopped(*cam, handle, 1000)) {
      ZlvLog(4, name, F, "ThreadCountExposureTime : execute the low dark current control");
      cam->WriteOrbinCMOS(handle, 414, 4);
      cam->WriteOrbinFPGA(handle, 49, 0);
      // The result is not needed: whether the wait ran out or was cut short, the normal state has
      // to be restored below.
      WaitUnlessStopped(*cam, handle, expms - 5000.0);
    }
  }
  ZlvLog(4, name, F, "ThreadCountExposureTime : finished the low dark current control");
  // Short exposures never entered the low state, so they skip the restoring writes unless the
  // sensor asks for them every time.
  if (!cam->sensor_.restoreAlways && us <= kLongExposureUs) {
    ZlvCameraThreadEnded(handle);
    return nullptr;
  }
  // Undoes the two writes above in reverse order, the FPGA register before the sensor's.
  cam->WriteOrbinFPGA(handle, 49, 1);
  const int first = static_cast<int>(zlvtime::NowMs() - start);
  cam->WriteOrbinCMOS(handle, 414, 0);
  const int second = static_cast<int>(zlvtime::NowMs() - start);
  ZlvLog(4, name, F, "Time after execution of the first command %d", first);
  ZlvLog(4, name, F, "Time after execution of the second command %d", second);
  ZlvLog(4, name, F, "The exposure time is %d", expms);
  ZlvCameraThreadEnded(handle);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Frames

std::string ZLVN01BASE::Head(const char* function, const char* front) const {
  // Returned by value. Where a caller takes c_str() of the temporary, the text lives only to the
  // end of that logging statement.
  return std::string(front) + " | " + sensor_.name + " | " + function + " |";
}

bool ZLVN01BASE::OpenSingleFrame(uint8_t* buffer, FrameOutput* out, uint32_t* w, uint32_t* h, uint32_t* bpp,
                                 uint32_t* channels) {
  // The lines with blanks around the bars are written whole: the library's
  // line layout has none.
  const std::string head = Head("GetSingleFrame");
  ZlvLogAs(4, head.c_str(), " START");
  // Added in 64 bits, so that two large 32-bit values cannot wrap and pass the test.
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex ||
      static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    ZlvLogAs(4, head.c_str(),
             " ((roixstart + roixsize) > chipoutputsizex) || ((roiystart + roiysize) > chipoutputsizey) %d %d %d %d "
             "%d %d",
             roixstart, roixsize, chipoutputsizex, roiystart, roiysize, chipoutputsizey);
    return false;
  }
  if (!FitMemoryFrame(sensor_.name, "GetSingleFrame", buffer, out, w, h, bpp, channels)) return false;
  badframenum = 0;
  return true;
}

bool ZLVN01BASE::StopStreamForMemory(void* handle) {
  // The frame memory's read never shares the endpoint with the stream's
  // pending transfers: a running stream stops first (a new live start brings
  // it back).
  const bool streaming = ZlvStreamLive(handle);
  if (streaming) {
    StopAsyZCamLive(handle);
    islive = 0;
    // Tells the next BeginLiveExposure to release the idle state before it starts the stream.
    idleafterlive = true;
  }
  return streaming;
}

int32_t ZLVN01BASE::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                   uint8_t* buffer) {
  return ReadHeld([&](double*) -> int32_t {
    FrameOutput out;
    // Checked before the stream is stopped, so a refused request leaves a running stream alone.
    if (!OpenSingleFrame(buffer, &out, w, h, bpp, channels)) return -1;
    const uint32_t bits8 = TransferBits();
    const uint64_t len = TransferFrameBytes();
    // The stream's frame length stays its own.
    const bool streaming = StopStreamForMemory(handle);
    if (StreamRecord* record = ZlvStreamOf(handle); record != nullptr && !streaming)
      record->frameLen = static_cast<uint32_t>(len);
    if (ReadOrbinUnheld(handle, bits8, 1, 1, 0, 2048, 1, 1) != 0) {
      // Cancelled, lost or empty: no frame is made of what arrived.
      ZlvLog(4, sensor_.name, "GetSingleFrame", "no frame from the DDR memory");
      return -1;
    }
    // Reached only after a complete read, so a failed one leaves exposurestate as it was.
    FinishSingleFrame(handle, buffer, out, len);
    return 0;
  });
}

int32_t ZLVN01BASE::ReadClassSingleFrame(void* handle, const zlvtddr::ClassReader& row, bool idle, uint32_t* w,
                                         uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buffer) {
  return ReadHeld([&](double*) -> int32_t {
    FrameOutput out;
    if (!OpenSingleFrame(buffer, &out, w, h, bpp, channels)) return -1;
    // The result is not used, since this path does not set the stream record's frame length.
    StopStreamForMemory(handle);
    const zlvtddr::Fill fill = zlvtddr::ClassFill(row, chipoutputsizex, chipoutputsizey);
    // The fill levels are limited to INT32_MAX before the cast, because these fields are 32-bit
    // and signed.
    ApproxDDR = static_cast<int32_t>(std::min<uint64_t>(fill.approx, INT32_MAX));
    ApproxDDR_Target = static_cast<int32_t>(std::min<uint64_t>(fill.target, INT32_MAX));
    const uint64_t frameBytes = TransferFrameBytes();
    // The exposure itself passes in the fill wait.
    const double exposureMs = std::max(0.0, camtime / 1000.0);
    const zlvtddr::Outcome read =
        WaitUnheld([&] { return zlvtddr::ReadClassFrame(*this, handle, row, fill, frameBytes, exposureMs); });
    if (!read.frame) {
      // A cancelled, lost or empty read is no frame.
      ZlvLogAs(4, Head("GetSingleFrame").c_str(), " no image: %s", read.why);
      return -1;
    }
    FinishSingleFrame(handle, buffer, out, frameBytes, idle);
    return 0;
  });
}

int32_t ZLVN01BASE::BalanceThenExpose(void* handle, double* slot, double value) {
  *slot = value;
  // The balance value is only stored here. The unchanged exposure is sent again, and its answer
  // becomes the result.
  return SetChipExposeTime(handle, camtime);
}

// Both single-frame readers end here. The frame in rawarray is first cut to the roi window and
// then shaped into the caller's buffer, so the two steps cannot change places.
void ZLVN01BASE::FinishSingleFrame(void* handle, uint8_t* buffer, const FrameOutput& out, uint64_t len, bool idle) {
  ZlvLog(4, sensor_.name, "GetSingleFrame",
         "Finished all read work  chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d", static_cast<int>(len));
  ZLVN01BasePixelReAlignment(rawarray, static_cast<int>(chipoutputsizex), static_cast<int>(chipoutputsizey),
                             static_cast<int>(TransferBits()));
  const std::string head = Head("GetSingleFrame"), zelic = Head("GetSingleFrame", "ZELIC");
  ZlvLogAs(4, head.c_str(), " ReadAsyZCamLiveFrame success");
  ZlvLogAs(4, head.c_str(), " chipoutputbits = %d", chipoutputbits);
  // Only a log line; the bytes are not converted at this point.
  if (chipoutputbits == 12 || chipoutputbits == 14 || chipoutputbits == 16) {
    ZlvLogAs(4, head.c_str(), " call SWIFT_MSBLSB%dBITS", chipoutputbits);
  }
  CutMemoryWindow(sensor_.name, "GetSingleFrame", cambits);
  if (debayeronoff) {
    ZlvLogAs(4, zelic.c_str(), " debayer");
  } else {
    ZlvLogAs(4, zelic.c_str(), "no debayer");
    if (camxbin > 1 || camybin > 1) ZlvLogAs(4, zelic.c_str(), " call PixelDataSoftBin");
  }
  ShapeFrame(buffer, out);
  exposurestate = 5;
  ZlvLogAs(4, head.c_str(), " END");
  if (idle) SetIDLE(handle);
}

int32_t ZLVN01BASE::BeginLiveExposure(void* handle) {
  flagquit = 0;
  // Only needed when a memory read stopped an earlier stream. The camera has to leave the idle
  // state before the new stream starts.
  if (idleafterlive) {
    idleafterlive = false;
    ReleaseIDLE(handle);
  }
  // Emptied before the start, so that the new stream does not begin with frames left from an
  // earlier one.
  DiscardQueue(handle);
  StartStream(handle, sensor_.name, "BeginLiveExposure");
  islive = 1;
  return 0;
}

int32_t ZLVN01BASE::StopLiveExposure(void* handle) {
  StopStream(handle);
  return 0;
}

int32_t ZLVN01BASE::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                 uint8_t* buffer) {
  // A sensor may log its live frames under another name; without one its normal name is used.
  Delivery how{sensor_.liveName != nullptr ? sensor_.liveName : sensor_.name, "GetLiveFrame", Realign, false};
  how.skip = " DROPFRAME : SKIP one frame";
  // The format takes six numbers, in the order start, size and limit for x and then for y.
  how.refused =
      "(roixstart=%d + roixsize=%d > chipoutputsizex=%d) || (roiystart=%d + roiysize=%d > chipoutputsizey=%d)";
  how.refusedAfter = " GetLiveFrame  ERROR";
  return DeliverFrame(handle, w, h, bpp, channels, buffer, true, how);
}
