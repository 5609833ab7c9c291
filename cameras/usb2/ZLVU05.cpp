/*
 * Drives a 1280 x 960 sensor through its 16-bit registers. SetChipResolution picks a window from a
 * fixed table, sets the PLL through SetPll, writes the window and its row length, and records the
 * software cut. The speed, PLL ratio and row length together give the row time, from which
 * SetChipExposeTime works out the rows and any remainder for the camera to count. Gain, USB
 * traffic and speed changes therefore end by setting camtime again. White balance has no registers
 * of its own: it scales the red and blue words that SetChipGain writes.
 */
#include "ZLVU05.h"

#include "CMOSDLL.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"
#include "ZLVUGAIN.h"

namespace {

constexpr const char* kFile = "ZLVU05";

// Sensor registers (16-bit addresses and values).
enum : uint16_t {
  kRowStart = 0x3002,
  kColumnStart = 0x3004,
  kRowEnd = 0x3006,
  kColumnEnd = 0x3008,
  kFrameLength = 0x300A,
  kRowLength = 0x300C,
  kExposureRows = 0x3012,
  kControl = 0x301A,
  kPll2A = 0x302A,
  kPll2C = 0x302C,
  kPll2E = 0x302E,
  kPllMultiplier = 0x3030,
  kReg3082 = 0x3082,
  kColumnGain = 0x30B0,
  kGlobalGain = 0x305E,
  kReg3064 = 0x3064,
  kAnalogGain = 0x3EE4,
  kGainGb = 0x3056,
  kGainB = 0x3058,
  kGainR = 0x305A,
  kGainGr = 0x305C,
};

constexpr uint16_t kControlStreaming = 4316;
// Row length in clocks of the whole sensor and of the smaller windows.
constexpr uint16_t kRowLengthWhole = 1650, kRowLengthWindow = 1388;

// The PLL multiplier of each mode.
constexpr uint16_t kPllMultipliers[] = {42, 65, 57};

// The live windows, smallest first; the last is the whole sensor. A request
// takes the first that holds it, placed as far towards the request's origin
// as the sensor allows (at most maxx, maxy); the rest is cut in software.
struct Window {
  uint32_t w, h;
  uint32_t mode;  // resolutionmode
  uint8_t pll;
  uint16_t frameLength;
  uint16_t rowEnd, columnEnd;  // last row and column + 3, from the window's origin
  uint32_t maxx, maxy;
};
// Sizes grow down the table and the whole sensor has to stay last, since kWhole is taken from the
// end. The largest origins are the sensor size less the window, for example 1280 - 1024 = 256 and
// 960 - 768 = 192.
constexpr Window kWindows[] = {
    {320, 240, 5, 1, 266, 243, 323, 960, 720},  {640, 480, 4, 1, 506, 483, 643, 640, 480},
    {800, 600, 3, 2, 626, 603, 803, 480, 360},  {1024, 768, 2, 0, 795, 771, 1027, 256, 192},
    {1280, 960, 1, 0, 990, 963, 1283, 0, 0},
};
constexpr const Window& kWhole = kWindows[sizeof kWindows / sizeof kWindows[0] - 1];

}  // namespace

ZLVU05::ZLVU05() {
  camx = ccdimagew = kWidth;
  camy = ccdimageh = kHeight;
  ccdpixelw = ccdpixelh = 3.75;
  ccdchipw = 4.8;
  ccdchiph = 3.6;
  bayerpattern = 2;
  camtime = 20000;
  camgain = 30;
  camred2green = camblue2green = 50;
  usbtraffic = 30;
  zelvicspeed = 0;
  cambits = 8;
  chipoutputbits = 8;
  camchannels = 1;
  streammode = 1;
  flagquit = 1;
  guideportonoff = 1;
  expand8to16 = 1;
  focusmode = 0;
  epbulkin = 0x82;
  intreadlen = 64;
  // The requested size starts as the whole frame, so a change of depth before the first window
  // request still has a size to apply.
  winxsize = kWidth;
  winysize = kHeight;
}

void ZLVU05::InitCmos(void* handle) {
  struct RegValue {
    uint16_t reg, value;
  };
  // A starting state only: SetPll, which follows in SetChipResolution, writes most of these again,
  // with the window's own multiplier and a kGlobalGain of 32 in place of 255.
  constexpr RegValue kStart[] = {{kPll2A, 14},   {kPll2C, 1},          {kPll2E, 3},
                                 {kPllMultiplier, 65}, {kReg3082, 41}, {kColumnGain, 4912},
                                 {kGlobalGain, 255},   {kExposureRows, 32}, {kReg3064, 6146}};
  for (const RegValue& w : kStart) I2CTwoWrite(handle, w.reg, w.value);
}

uint32_t ZLVU05::SetPll(void* handle, uint8_t mode) {
  ZlvLog(4, kFile, "SetPll", "setpll %d", mode);
  // Guards the index into kPllMultipliers, and comes before any write so that a refused mode
  // leaves the clock as it was.
  if (mode > 2) return 0;
  I2CTwoWrite(handle, kPll2A, 14);
  I2CTwoWrite(handle, kPll2C, 1);
  I2CTwoWrite(handle, kPll2E, 3);
  I2CTwoWrite(handle, kPllMultiplier, kPllMultipliers[mode]);
  I2CTwoWrite(handle, kReg3082, 41);
  // This and the kAnalogGain write below replace what SetChipGain chose, so the host's gain has to
  // be sent after a window and not before it.
  I2CTwoWrite(handle, kColumnGain, 4912);
  I2CTwoWrite(handle, kGlobalGain, 32);
  I2CTwoWrite(handle, kAnalogGain, 53768);
  I2CTwoWrite(handle, kReg3064, 6146);
  return 1;
}

int32_t ZLVU05::SetChipExposeTime(void* handle, double t) {
  const char* F = "SetChipExposeTime";
  ZlvLog(4, kFile, F, "SetChipExposeTime");
  camtime = t;
  uint8_t none[4] = {0, 0, 0, 0};
  // Clears the camera's millisecond count before anything else, so the remainder of an earlier
  // long exposure does not linger, even if the row length then cannot be read.
  vendTXD(handle, 0xC1, none, 4);
  zlvtime::SleepMs(10);
  const double clock = zelvicspeed == 0 ? 12 : zelvicspeed == 1 ? 24 : 48;
  // A row length of 0 is read three times more, the last read used. A read
  // that failed gives no exposure: its error code is no row length.
  uint16_t length = 0;
  bool read = ReadSensor(handle, kRowLength, &length);
  if (read && length == 0)
    for (int i = 0; i < 3 && read; i++) {
      zlvtime::SleepMs(1);
      read = ReadSensor(handle, kRowLength, &length);
    }
  if (!read) {
    ZlvLog(4, kFile, F, "the row length could not be read");
    return -1;
  }
  // Microseconds for one row. At speed 0 a length of 1650 gives 1650 / 12 = 137.5 us, so 20000 us
  // takes 145 rows and the sensor alone reaches 8937500 us.
  const double rowTime = length / (clock * pllratio);
  ZlvLog(4, kFile, F, "RowTime=%f", rowTime);
  const double maxShort = kMaxRows * rowTime;
  ZlvLog(4, kFile, F, "MaxShortExpTime=%f", maxShort);
  const double te = ZlvSaturate<uint32_t>(t);
  if (te > maxShort) {
    ZlvLog(4, kFile, F, "ExpTime > MaxShortExpTime");
    longexposure = 1;
    I2CTwoWrite(handle, kExposureRows, kMaxRows);
    // With a 137.5 us row, 10000000 us leaves 1062500 us, sent as 1062 ms. The 32-bit microseconds
    // hold this to 4294967 at most, which fits the three bytes sent.
    const uint32_t n = ZlvSaturate<uint32_t>(te - maxShort) / 1000;
    uint8_t rest[4] = {0, MSB2(n), MSB1(n), MSB0(n)};
    vendTXD(handle, 0xC1, rest, 4);
  } else {
    longexposure = 0;
    vendTXD(handle, 0xC1, none, 4);
    zlvtime::SleepMs(1);
    const uint16_t rows = static_cast<uint16_t>(ZlvSaturate<uint32_t>(te / rowTime) & 0xFFFF);
    // At least one row is written, so an exposure shorter than a row still exposes.
    I2CTwoWrite(handle, kExposureRows, rows != 0 ? rows : 1);
  }
  return 0;
}

int32_t ZLVU05::SetChipGain(void* handle, double gain) {
  camgain = gain;
  ExposeBriefly(handle, 1000);
  const zlvugain::Choice c = zlvugain::Search(gain);
  // The column code sits in bits 4 and up: code 3 gives 0x1330, the same 4912 that SetPll writes.
  I2CTwoWrite(handle, kColumnGain, static_cast<uint16_t>(0x1300 | c.columnCode << 4));
  I2CTwoWrite(handle, kAnalogGain, c.analogCode);
  // Blue and red take the digital word scaled by their balance, while both greens take it as it is
  // and so serve as the reference.
  I2CTwoWrite(handle, kGainB, zlvugain::Balanced(camblue2green, c.digital));
  I2CTwoWrite(handle, kGainR, zlvugain::Balanced(camred2green, c.digital));
  I2CTwoWrite(handle, kGainGr, c.digital);
  I2CTwoWrite(handle, kGainGb, c.digital);
  zlvtime::SleepMs(10);
  // Ends the 1000 us exposure set at the top by putting camtime back.
  SetChipExposeTime(handle, camtime);
  return 0;
}

int32_t ZLVU05::SetChipWBRed(void* handle, double v) { return BalanceThenGain(handle, &camred2green, v); }

int32_t ZLVU05::SetChipWBGreen(void*, double v) {
  // Only kept: no register depends on it, because the green words are never scaled.
  camgreen = v;
  return 0;
}

int32_t ZLVU05::SetChipWBBlue(void* handle, double v) { return BalanceThenGain(handle, &camblue2green, v); }

int32_t ZLVU05::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  if (!WindowFits(x, y, xsize, ysize, kWidth, kHeight)) {
    ZlvLog(4, kFile, F, "x + xsize > ZLVU05_MAX_WIDTH || y + ysize > ZLVU05_MAX_HEIGHT");
    return -1;
  }
  if (SameWindow(x, y, xsize, ysize)) {
    ZlvLog(4, kFile, F, "the resolution seems like the last time");
    return 0;
  }
  const uint32_t ux = x * camxbin, uy = y * camybin, W = xsize * camxbin, H = ysize * camybin;
  const Window* win = &kWhole;
  if (streammode == 1)
    for (const Window& w : kWindows)
      if (W <= w.w && H <= w.h) {
        win = &w;
        break;
      }
  // The 1024 x 768 window keeps the sensor set-up while it stays in effect
  // at the same depth.
  if (win->mode != 2 || resolutionmode != 2 || cambits != lastcambits) InitCmos(handle);
  resolutionmode = win->mode;
  ZlvLog(4, kFile, F, "real resolution is %dx%d", win->w, win->h);
  chipoutputx = ux <= win->maxx ? ux : win->maxx;
  roixstart = ux - chipoutputx;
  chipoutputy = uy <= win->maxy ? uy : win->maxy;
  roiystart = uy - chipoutputy;
  // The table holds PLL modes 0 to 2 only, so the answer is 1. A 0 here would make the row time in
  // SetChipExposeTime a division by zero.
  pllratio = SetPll(handle, win->pll);
  // The sensor's first used row and column are 4, and the ends are inclusive. The 640 x 480 window
  // at 100, 50 runs over rows 54 to 533 and columns 104 to 743.
  I2CTwoWrite(handle, kRowStart, static_cast<uint16_t>(chipoutputy + 4));
  I2CTwoWrite(handle, kColumnStart, static_cast<uint16_t>(chipoutputx + 4));
  I2CTwoWrite(handle, kRowEnd, static_cast<uint16_t>(chipoutputy + win->rowEnd));
  I2CTwoWrite(handle, kColumnEnd, static_cast<uint16_t>(chipoutputx + win->columnEnd));
  I2CTwoWrite(handle, kFrameLength, win->frameLength);
  I2CTwoWrite(handle, kControl, kControlStreaming);
  // Writes the bare length; SetChipUSBTraffic adds the traffic on top and has to choose between
  // the same two lengths.
  I2CTwoWrite(handle, kRowLength, win == &kWhole ? kRowLengthWhole : kRowLengthWindow);
  chipoutputsizex = win->w;
  chipoutputsizey = win->h;
  roixsize = camx = W;
  roiysize = camy = H;
  psize = chipoutputsizex * chipoutputsizey * cambits / 8;
  totalp = 1;
  KeepWindow(x, y, xsize, ysize);
  FitWindowToFrame(kFile);
  return 0;
}

int32_t ZLVU05::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  ZlvLog(4, kFile, "SetChipUSBTraffic", "SetChipUSBTraffic %d", traffic);
  ExposeBriefly(handle, 1000);
  usbtraffic = traffic;
  const double base = chipoutputsizex == kWidth ? kRowLengthWhole : kRowLengthWindow;
  // Worked in floating point and saturated, so a huge traffic value cannot wrap to a short row.
  // Traffic 30 on the whole sensor gives 1500 + 1650 = 3150.
  const int32_t r = I2CTwoWrite(handle, kRowLength, ZlvSaturate<uint16_t>(traffic * 50.0 + base));
  SetChipExposeTime(handle, camtime);
  return r;
}

int32_t ZLVU05::SetChipSpeed(void* handle, uint32_t speed) {
  ZlvLog(4, kFile, "SetChipSpeed", "SetChipSpeed %d", speed);
  // 12-bit transfers run at speed 0 or 1.
  uint8_t sent = cambits == 16 && speed != 0 ? 1 : static_cast<uint8_t>(speed);
  // Stored before the exposure is set, because SetChipExposeTime takes its clock from here.
  zelvicspeed = speed;
  vendTXD(handle, 0xC8, &sent, 1);
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVU05::SetChipBitsMode(void* handle, uint32_t bits) {
  // The two answers are joined with OR, so a failure of either step shows, and the window is
  // applied even when the depth request failed.
  const int32_t r = SendBitsMode(handle, kFile, bits);
  // The window the host asked for, which a stop does not forget.
  return r | SetChipResolution(handle, winx, winy, winxsize, winysize);
}
