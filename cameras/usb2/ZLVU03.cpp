/*
 * Drives a 728 x 512 Bayer sensor by writing its 16-bit registers and sending vendor requests to
 * the camera. SetChipResolution is the centre: it picks a sensor window, runs InitCmos, writes the
 * window and reads the line length back. Exposure is counted in rows of that line length, so
 * SetChipSpeed and SetChipUSBTraffic finish by setting camtime again. Gain and white balance share
 * the colour gain registers, through the two gain stages and the two balance codes.
 * BeginSingleExposure sends the settings and starts the stream, or answers at once when the stream
 * already runs with an unchanged window.
 */
#include "ZLVU03.h"

#include <algorithm>

#include "CMOSDLL.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVU03_C";

// Sensor registers used after the set-up.
enum : uint16_t {
  kFirstRow = 0x3002,
  kFirstColumn = 0x3004,
  kLastRow = 0x3006,
  kLastColumn = 0x3008,
  kFrameLines = 0x300A,
  kLineLength = 0x300C,
  kReg3012 = 0x3012,
  kUpdate = 0x301A,
  kOffset = 0x301E,
  kGreenGain1 = 0x3056,
  kBlueGain = 0x3058,
  kRedGain = 0x305A,
  kGreenGain2 = 0x305C,
  kExposureRows = 0xC840,
  kExposureEnd = 0xC842,
};

// Kept below 65535 so that the count fits the 16-bit row register. An exposure of more rows than
// this takes the long path in SetChipExposeTime.
constexpr uint32_t kMaxRows = 65000;
// The exposure (us) set while the sensor timing changes; the host's
// exposure is set again afterwards.
constexpr double kHoldUs = 20000;

// The sensor set-up, in order; a write marked so is followed by a 20 ms
// pause. A value written to 0x098E names the register written next (its
// top bit cleared).
struct SetupWrite {
  uint16_t reg, value;
  bool pause;
};
// Several entries are registers that the setters own: the four colour gains, kOffset, kLineLength
// (0x01D5 = 469) and kReg3012 (0x33 = 51). The last two equal the values of the 728 x 512 window.
// In the 0x098E pairs, 0x4802 names 0xC802, the entry that follows it.
constexpr SetupWrite kSetup[] = {
    {0x001A, 0x0026, true},  {0x0040, 0x8101, false}, {0xC972, 0x0005, false}, {0x098E, 0x4802, false},
    {0xC802, 0x0000, false}, {0xC800, 0x0000, false}, {0xC806, 0x02D7, false}, {0xC804, 0x01FF, false},
    {0xC80C, 0x00A4, false}, {0xC80E, 0x01B2, false}, {0xC810, 0x0355, false}, {0xC812, 0x0212, false},
    {0xC814, 0x0031, false}, {0xC816, 0x0202, false}, {0xC806, 0x02D7, false}, {0xC86C, 0x0000, false},
    {0xC882, 0x3C00, false}, {0xC884, 0x3C00, false}, {0xC968, 0x02D8, false}, {0xC96A, 0x0200, false},
    {0xC96C, 0x0200, false}, {0x098E, 0x4960, false}, {0xC960, 0x0000, false}, {0xC8FF, 0x0000, false},
    {0xA804, 0x0000, false}, {0xFC00, 0x0000, false}, {0x0040, 0x8606, false}, {0xC864, 0x0001, false},
    {0xC858, 0x0011, false}, {0xC972, 0x0025, false}, {0xC972, 0x0025, false}, {0xC858, 0x0011, false},
    {0xC83D, 0x0002, false}, {0xC83A, 0x0020, false}, {0xC83C, 0x0000, false}, {0x9427, 0x0000, false},
    {0x9427, 0x0000, false}, {0x9427, 0x0000, false}, {0xC850, 0x0000, false}, {0x001E, 0x0302, false},
    {0xFC00, 0x2800, false}, {0x0040, 0x8100, false}, {0x0040, 0x8101, false}, {0x3056, 0x101F, false},
    {0x305C, 0x101F, false}, {0x305A, 0x101F, false}, {0x3058, 0x103B, true},  {0x305A, 0x101F, false},
    {0x3058, 0x103B, false}, {0x301E, 0x0020, false}, {0x300C, 0x01D5, false}, {0x3012, 0x0033, false},
    {0x3040, 0x0041, false}, {0x3015, 0x0000, false},
};
static_assert(sizeof kSetup / sizeof kSetup[0] == 54, "the sensor set-up has 54 writes");

// The sensor windows, smallest first: size, largest origin, frame lines,
// line length and the value of 0x3012 that go with it.
struct Window {
  uint32_t w, h, x0, y0;
  uint16_t frameLines, lineLength, reg3012;
};
// The order matters: SetChipResolution takes the first entry that holds the request and falls back
// on the last. Each largest origin is the sensor size less the window, for example 728 - 320 = 408
// and 512 - 240 = 272, so a window never reaches past the sensor.
constexpr Window kWindows[] = {
    {320, 240, 408, 272, 269, 265, 90},
    {640, 480, 88, 32, 509, 425, 56},
    {728, 512, 0, 0, 541, 469, 51},
};

// Gain stages by k = gain x 0.09 (0..9).
constexpr uint8_t kStage1[] = {0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
// Up to k = 3 only stage 1 climbs while stage 2 stays 1; from k = 4 stage 1 stays at 3 and stage 2
// climbs to 7.
constexpr uint8_t kStage2[] = {1, 1, 1, 1, 2, 3, 4, 5, 6, 7};

// The controls the camera has (answer 0).
constexpr CONTROL_ID kAvailable[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_WBRED,   CONTROL_WBBLUE,  CONTROL_WBGREEN,   CONTROL_GAMMA,
    CONTROL_GAIN,       CONTROL_OFFSET,     CONTROL_EXPOSETIME, CONTROL_SPEED, CONTROL_BITSMODE, CONTROL_USBTRAFFIC,
    CONTROL_GUIDEPORT,  CAM_BIN1X1MODE,     CAM_BIN2X2MODE,  CAM_OUTPUT8BIT,  CAM_OUTPUT16BIT,   CONTROL_VCAMONOFF,
    CONTROL_GUIDEMODE,  CAM_SINGLEMODE,     CAM_LIVEMODE};

// Ranges; `result` is what the call answers once the values are written.
struct Range {
  CONTROL_ID id;
  double min, max, step;
  int32_t result;
};
constexpr Range kRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1, 0}, {CONTROL_CONTRAST, -1.0, 1.0, 0.1, 0},
    {CONTROL_WBRED, 0, 40, 1, -1},           {CONTROL_WBBLUE, 0, 40, 1, -1},
    {CONTROL_WBGREEN, 0, 40, 1, -1},         {CONTROL_GAMMA, 0, 2.0, 0.1, 0},
    {CONTROL_GAIN, 0, 100, 1, 0},            {CONTROL_OFFSET, 0, 255, 1, -1},
    {CONTROL_EXPOSETIME, 1, 3600000000.0, 1, 0}, {CONTROL_SPEED, 0, 2, 1, 0},
    {CONTROL_USBTRAFFIC, 0, 255, 1, 0},
};

// The 6-bit white-balance part of `v`.
uint32_t BalanceCode(double v) { return v <= 39 ? ZlvSaturate<uint32_t>(v * 1.6) : 63; }

}  // namespace

ZLVU03_C::ZLVU03_C() {
  ZlvLog(4, kFile, "ZLVU03_C", "ZLVU03_C");
  camx = ccdimagew = kWidth;
  camy = ccdimageh = kHeight;
  ccdpixelw = ccdpixelh = 5.6;
  ccdchipw = 4.077;
  ccdchiph = 3.136;
  camtime = 20000;
  camgain = 50;
  // Equal to the 0x0020 that the set-up writes to kOffset, so the kept value and the sensor agree
  // before the host sets an offset.
  camoffset = 32;
  camred2green = camblue2green = camgreen = 20;
  bayerpattern = 2;
  usbtraffic = 30;
  zelvicspeed = 0;
  cambits = 8;
  chipoutputbits = 8;
  camchannels = 1;
  skipframes = 1;
  expand8to16 = 1;
  guideportonoff = 1;
  // Marks the stream as not running, so the first BeginSingleExposure cannot take its shortcut and
  // has to start it.
  flagquit = 1;
  streammode = 1;
  epbulkin = 0x82;
  intreadlen = 64;
  // The requested size starts as the whole frame, so that SetChipBitsMode has a window to apply
  // even before the host has asked for one.
  winxsize = kWidth;
  winysize = kHeight;
}

ZLVU03_C::~ZLVU03_C() { ZlvLog(4, kFile, "~ZLVU03_C", "~ZLVU03_C"); }

uint32_t ZLVU03_C::GetChipMemoryLength() {
  // With the constructor's size this is (728 x 3 + 300) x (512 + 100) = 1520208 bytes.
  // GetHostFrameLength needs 728 x 512 x 6 = 2236416, so there the larger, fixed size wins.
  const uint32_t n = (ccdimagew * 3 + 300) * (ccdimageh + 100);
  ZlvLog(4, kFile, "GetChipMemoryLength", "GetChipMemoryLength %d", n);
  return n;
}

uint32_t ZLVU03_C::GetHostFrameLength() {
  // A whole 16-bit three-channel frame.
  return std::max<uint32_t>(GetChipMemoryLength(), kWidth * kHeight * 3 * 2);
}

int32_t ZLVU03_C::IsChipHasFunction(CONTROL_ID id) {
  ZlvLog(4, kFile, "IsChipHasFunction", "IsChipHasFunction");
  for (CONTROL_ID a : kAvailable)
    if (a == id) return 0;
  // A positive answer here is the pattern number, 2 from the constructor, and not the plain 0 of
  // the other controls.
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  ZlvLog(4, kFile, "IsChipHasFunction", "IsChipHasFunction");
  return -1;
}

int32_t ZLVU03_C::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  ZlvLog(4, kFile, "GetControlMinMaxStepValue", "GetControlMinMaxStepValue");
  // Answered before the pointers are looked at: nothing is written, and the caller's three values
  // stay as they were.
  if (id == CONTROL_BITSMODE) return 0;
  for (const Range& r : kRanges) {
    if (r.id != id) continue;
    // One missing pointer refuses the whole call, so the three values are written together or not
    // at all.
    if (min == nullptr || max == nullptr || step == nullptr) return -1;
    *min = r.min;
    *max = r.max;
    *step = r.step;
    // The white-balance and offset rows answer -1 although their three values have just been
    // written, so -1 does not tell a caller that nothing was filled in.
    return r.result;
  }
  ZlvLog(4, kFile, "GetControlMinMaxStepValue", "GetControlMinMaxStepValue");
  return -1;
}

void ZLVU03_C::InitCmos(void* handle) {
  ZlvLog(4, kFile, "InitCmos", "InitCmos");
  // The brief exposure stands in while the registers change; the closing SetChipExposeTime puts
  // camtime back. The gain and offset registers keep the table's values until their setters run
  // again.
  ExposeBriefly(handle, kHoldUs);
  for (const SetupWrite& w : kSetup) {
    I2CTwoWrite(handle, w.reg, w.value);
    if (w.pause) zlvtime::SleepMs(20);
  }
  SetChipExposeTime(handle, camtime);
}

int32_t ZLVU03_C::SetChipExposeTime(void* handle, double t) {
  const char* F = "SetChipExposeTime";
  ZlvLog(4, kFile, F, "SetChipExposeTime %f", t);
  isexposureupdate = 1;
  camtime = t;
  uint8_t none[4] = {0, 0, 0, 0};
  // Clears the camera's millisecond count, which uses the same request as the long path below.
  // Without this a short exposure would keep the remainder of an earlier long one.
  vendTXD(handle, 0xC1, none, 4);
  // Pixel period (us) by depth and speed.
  double p;
  if (cambits == 8)
    p = zelvicspeed == 1 ? 1.0 / 24 : 1.0 / 48;
  else
    p = zelvicspeed == 0 ? 1.0 / 12 : 1.0 / 24;
  // The line length is read three times and only the third answer is used.
  I2CTwoRead(handle, kLineLength);
  I2CTwoRead(handle, kLineLength);
  const uint16_t L = I2CTwoRead(handle, kLineLength);
  // Row time in microseconds. In 8-bit mode at speed 2 a line length of 469 gives 469 / 48 = 9.77
  // us, so the rows alone reach about 635104 us, and an exposure of 20000 us takes about 2047
  // rows.
  const double R = L * p;
  const double M = kMaxRows * R;
  if (t <= M) {
    // A line length of 0 makes 0/0 at t = 0, which counts as no rows: the
    // register never gets 0.
    const uint32_t n = ZlvSaturate<uint32_t>(t / R) & 0xFFFF;
    ZlvLog(4, kFile, F, "ExpTime < MaxShortExpTime   REG3012 = %d", n);
    I2CTwoWrite(handle, kExposureRows, static_cast<uint16_t>(n != 0 ? n : 1));
    zlvtime::SleepMs(10);
    I2CTwoWrite(handle, kExposureEnd, 0xFFFF);
    return 0;
  }
  ZlvLog(4, kFile, F, "ExpTime > MaxShortExpTime=%f", M);
  I2CTwoWrite(handle, kExposureRows, kMaxRows);
  zlvtime::SleepMs(10);
  I2CTwoWrite(handle, kExposureEnd, 0xFFFF);
  // What is left for the camera to count, after the 65000 rows and a further 65535 pixel periods.
  // With a 9.77 us row and t = 2000000 this is 2000000 - 635104 - 1365, about 1363531 us.
  const double E = t - M - 65535 * p;
  ZlvLog(4, kFile, F, "ExpTime=%f", E);
  // Whole milliseconds the camera counts on: never negative (an exposure
  // just above the rows' longest), and at most what the three bytes carry.
  const uint32_t m = std::min<uint32_t>(ZlvSaturate<uint32_t>(E * 0.001), 0xFFFFFF);
  uint8_t rest[4] = {0, MSB2(m), MSB1(m), MSB0(m)};
  vendTXD(handle, 0xC1, rest, 4);
  return 0;
}

int32_t ZLVU03_C::SetChipGain(void* handle, double gain) {
  isgainupdate = 1;
  ZlvLog(4, kFile, "SetChipGain", "SetChipGain");
  camgain = gain;
  const uint32_t k = ZlvSaturate<uint32_t>(gain * 0.09);
  // A k of 10 or more lies outside the tables, so the stages of the previous gain stay in effect.
  // Gain 100 gives k = 9, stages 3 and 7, and a base of 7 x 4096 + 3 x 64 = 0x70C0.
  if (k < 10) {
    gainstage1 = kStage1[k];
    gainstage2 = kStage2[k];
  }
  const uint16_t b = GainBase();
  // The base has its low six bits clear, so a balance code can be put in without touching the
  // stages. Both codes are sent again here because the stages share their registers. Green takes a
  // fixed 16 in the same bits.
  I2CTwoWrite(handle, kBlueGain, static_cast<uint16_t>(b | wbbluecode));
  I2CTwoWrite(handle, kRedGain, static_cast<uint16_t>(b | wbredcode));
  I2CTwoWrite(handle, kGreenGain1, static_cast<uint16_t>(b + 16));
  I2CTwoWrite(handle, kGreenGain2, static_cast<uint16_t>(b + 16));
  return 0;
}

int32_t ZLVU03_C::SetBalance(void* handle, const char* function, double v, double* value, uint32_t* code,
                             uint16_t reg) {
  ZlvLog(4, kFile, function, "%s", function);
  iswbupdate = 1;
  *value = v;
  *code = BalanceCode(v);
  // The code has to stay within six bits, or it would run into stage 1: 40 x 1.6 would be 64,
  // which is why values above 39 give 63. A value of 10 gives 16, the same as green, and 20 gives
  // 32.
  return I2CTwoWrite(handle, reg, static_cast<uint16_t>(GainBase() | *code));
}

int32_t ZLVU03_C::SetChipWBRed(void* handle, double v) {
  return SetBalance(handle, "SetChipWBRed", v, &camred2green, &wbredcode, kRedGain);
}

int32_t ZLVU03_C::SetChipWBBlue(void* handle, double v) {
  return SetBalance(handle, "SetChipWBBlue", v, &camblue2green, &wbbluecode, kBlueGain);
}

int32_t ZLVU03_C::SetChipWBGreen(void* handle, double v) {
  ZlvLog(4, kFile, "SetChipWBGreen", "SetChipWBGreen");
  iswbupdate = 1;
  camgreen = v;
  // The green gain follows the gain stages only.
  I2CTwoWrite(handle, kGreenGain1, static_cast<uint16_t>(GainBase() + 16));
  return I2CTwoWrite(handle, kGreenGain2, static_cast<uint16_t>(GainBase() + 16));
}

int32_t ZLVU03_C::SetChipOffset(void* handle, double offset) {
  ZlvLog(4, kFile, "SetChipOffset", "SetChipOffset");
  isoffsetupdate = 1;
  // Kept, so that the getter and every re-send carry what was set.
  camoffset = offset;
  // The mask keeps the low 16 bits, so an offset above 65535 would wrap; the range offered to the
  // host ends at 255.
  return I2CTwoWrite(handle, kOffset, static_cast<uint16_t>(ZlvSaturate<uint32_t>(offset) & 0xFFFF));
}

int32_t ZLVU03_C::SetChipSpeed(void* handle, uint32_t speed) {
  ZlvLog(4, kFile, "SetChipSpeed", "SetChipSpeed %d", speed);
  uint8_t b;
  if (cambits == 8)
    b = speed > 1 ? 2 : 1;
  else
    b = speed != 0 ? 1 : 0;
  // Stored before the exposure is set, since SetChipExposeTime picks the pixel period from it. In
  // 16-bit mode, going from speed 0 to 1 halves the row time, so the same camtime needs twice the
  // rows.
  zelvicspeed = speed;
  isspeedupdate = 1;
  const int32_t r = vendTXD(handle, 0xC9, &b, 1);
  // The row time of the new speed.
  return r | SetChipExposeTime(handle, camtime);
}

int32_t ZLVU03_C::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  ExposeBriefly(handle, kHoldUs);
  istrafficupdate = 1;
  usbtraffic = traffic;
  ZlvLog(4, kFile, "SetChipUSBTraffic", "SetChipUSBTraffic %d", traffic);
  // Counted from linelengthbase and not from the register, so repeated calls do not add up.
  // Traffic 30 on a base of 469 gives 1969; the highest offered, 255, gives 13219, which still
  // fits 16 bits. Longer rows mean fewer of them for the same time, hence the exposure set again.
  const int32_t w =
      I2CTwoWrite(handle, kLineLength, static_cast<uint16_t>((linelengthbase + static_cast<uint64_t>(traffic) * 50)));
  return w | SetChipExposeTime(handle, camtime);
}

int32_t ZLVU03_C::SetChipBitsMode(void* handle, uint32_t bits) {
  ZlvLog(4, kFile, "SetChipBitsMode", "SetChipBitsMode");
  isbitsupdate = 1;
  SendBitsMode(handle, kFile, bits);
  // The window the host asked for, which a stop does not forget; a changed
  // depth applies it again.
  return SetChipResolution(handle, winx, winy, winxsize, winysize);
}

int32_t ZLVU03_C::SetFocusSetting(void*, uint32_t centerx, uint32_t centery) {
  // Does nothing outside single-frame mode. Only the vertical centre is used, as the strip spans
  // the full width.
  if (streammode != 0) return 0;
  ZlvLog(4, kFile, "SetFocusSetting", "SetFocusSetting focusCenterX=%d focusCenterY=%d", centerx, centery);
  FocusStrip(728, 512, centery);
  return 0;
}

int32_t ZLVU03_C::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  if (!WindowFits(x, y, xsize, ysize, kWidth, kHeight)) {
    ZlvLog(4, kFile, F, "(x %d + xsize %d) * camxbin %d > 728 || (y %d + ysize %d) * camybin %d > 512", x, xsize,
           camxbin, y, ysize, camybin);
    return -1;
  }
  // Leaves before InitCmos, so an unchanged window disturbs no register.
  if (SameWindow(x, y, xsize, ysize)) {
    ZlvLog(4, kFile, F, "the resolution seems like the last time");
    return 0;
  }
  isresolutionupdate = 1;
  const uint32_t w = xsize * camxbin, h = ysize * camybin, ux = x * camxbin, uy = y * camybin;
  const Window* win = &kWindows[sizeof kWindows / sizeof kWindows[0] - 1];
  if (streammode == 1)
    for (const Window& c : kWindows)
      if (w <= c.w && h <= c.h) {
        win = &c;
        break;
      }
  // Has to come before the window writes: the set-up's own line length and kReg3012 would
  // otherwise replace those of a smaller window.
  InitCmos(handle);
  ZlvLog(4, kFile, F, "real resolution is %dx%d", win->w, win->h);
  if (win->x0 == 0 && win->y0 == 0) {
    chipoutputx = chipoutputy = 0;
    roixstart = ux;
    roiystart = uy;
  } else {
    // The window moves towards the request as far as it can and the rest becomes the software cut.
    // A 100 x 100 request at 500, 300 puts the 320 x 240 window at 408, 272 and cuts from 92, 28.
    // The cut stays inside the window because the request ends within the sensor.
    chipoutputx = ux <= win->x0 ? ux : win->x0;
    roixstart = ux - chipoutputx;
    chipoutputy = uy <= win->y0 ? uy : win->y0;
    roiystart = uy - chipoutputy;
  }
  I2CTwoWrite(handle, kUpdate, 0x10D0);
  zlvtime::SleepMs(1);
  I2CTwoWrite(handle, kFirstRow, static_cast<uint16_t>(chipoutputy));
  I2CTwoWrite(handle, kFirstColumn, static_cast<uint16_t>(chipoutputx));
  I2CTwoWrite(handle, kFrameLines, win->frameLines);
  // Last row and column are inclusive, hence the - 1: the 320 x 240 window at 408, 272 ends at row
  // 511 and column 727.
  I2CTwoWrite(handle, kLastRow, static_cast<uint16_t>(chipoutputy + win->h - 1));
  I2CTwoWrite(handle, kLastColumn, static_cast<uint16_t>(chipoutputx + win->w - 1));
  I2CTwoWrite(handle, kLineLength, win->lineLength);
  // Read right after the window's own length is written, so the base holds no USB traffic.
  linelengthbase = I2CTwoRead(handle, kLineLength);
  I2CTwoWrite(handle, kReg3012, win->reg3012);
  I2CTwoWrite(handle, kReg3012, win->reg3012);
  zlvtime::SleepMs(4);
  I2CTwoWrite(handle, kUpdate, 0x10D0);
  zlvtime::SleepMs(1);
  I2CTwoWrite(handle, kUpdate, 0x10D4);
  chipoutputsizex = win->w;
  chipoutputsizey = win->h;
  camx = roixsize = w;
  camy = roiysize = h;
  // Bytes of the whole sensor window, before the software cut: 640 x 480 takes 307200 at 8 bits
  // and twice that at 16.
  psize = win->w * win->h * cambits / 8;
  totalp = 1;
  KeepWindow(x, y, xsize, ysize);
  // The whole sensor window is effective, not only the request.
  onlySizeX = win->w;
  onlySizeY = win->h;
  FitWindowToFrame(kFile);
  return 0;
}

int32_t ZLVU03_C::BeginSingleExposure(void* handle) {
  const char* F = "BeginSingleExposure";
  DiscardAsyZCamFrames(handle);
  ZlvLog(4, kFile, F, "BeginSingleExposure");
  if (flagquit == 0 && isresolutionupdate == 0) {
    ZlvLog(4, kFile, F, "ZELVIC_READ_DIRECTLY");
    return ZELVIC_READ_DIRECTLY;
  }
  // The stream runs at the gain the host set.
  SetChipGain(handle, camgain);
  // A failed start sets this back to 1. Otherwise the next call would take the shortcut above and
  // promise frames from a stream that is not running.
  flagquit = 0;
  beginVideo(handle);
  ZlvLog(4, kFile, F, "BeginSingleExposure");
  ReSetParams2cam(handle);
  islive = 1;
  if (StartStream(handle) != 0) {
    // No frame can come: refused rather than waited for.
    flagquit = 1;
    return -1;
  }
  return ZELVIC_READ_DIRECTLY;
}
