/*
 * Turns exposure, gain, offset, colour balance and window requests into sensor register packets
 * and camera commands. SetChipResolution picks one of the two kWindows entries and stores the
 * choice in resolutionmode, which SetChipExposeTime reads to convert a time into frame periods and
 * lines. The requested region is kept as a crop inside that output. InitChipRegs replays the
 * stored speed, exposure and gain, then sets the full window. Only live video can be started here;
 * the single-frame calls return -1.
 */
#include "ZLVS12.h"

#include <algorithm>
#include <cmath>

#include "ZLVLOG.h"
#include "ZLVSAT.h"

namespace {

constexpr const char* kFile = "ZLVS12";

enum : uint8_t {
  kShortPulse = 0x05,
  kPeriodsLow = 0x06,
  kPeriodsHigh = 0x07,
  kLineLow = 0x08,
  kLineHigh = 0x09,
  kGainLow = 0x1C,
  kGainHigh = 0x1D,
  kGainSegment = 0x1E,
  kOffsetLow = 0x1F,
  kOffsetHigh = 0x20,
};

// The gain product where the upper segment ends.
constexpr uint32_t kGainTop = 7169;
// The colour-gain code of white balance 0, which a window change sets.
constexpr uint8_t kNeutralGain = 64;

struct RegValue {
  uint8_t reg, value;
};
// The two output windows: the sensor registers in the order sent, the
// window block's last column and row, and the exposure's lines of a frame
// period (less one) and the period in ms.
struct Window {
  uint32_t w, h;
  RegValue regs[8];
  // How many entries of regs are real; the rest are zero-filled and would write register 0 if they
  // were sent.
  size_t count;
  uint16_t lastColumn, lastRow;
  double lines, periodMs;
};
constexpr Window kWindows[] = {
    {1280, 1024, {{0x01, 0}, {0x7F, 0x5D}, {0x7E, 0xC0}, {0x7D, 0x04}, {0x7C, 0x28}}, 5, 1481, 1050, 1063, 40},
    // 0x16..0x18 hold 380 and 300: the low 8 bits of 380, the low 4 bits of
    // 300 over bits 8..10 of 380, and 300 >> 4.
    {640,
     480,
     {{0x01, 2}, {0x16, 0x7C}, {0x17, 0xC1}, {0x18, 0x12}, {0x7F, 0x38}, {0x7E, 0x40}, {0x7D, 0x02}, {0x7C, 0x00}},
     8,
     841,
     506,
     511,
     11},
};
// Last less first gives the output size: 1481 - 201 = 1280 and 1050 - 26 = 1024, or 841 - 201 =
// 640 and 506 - 26 = 480. A changed start needs the last column and row of both windows changed
// with it.
constexpr uint16_t kFirstColumn = 201, kFirstRow = 26;

// Ranges, result 0.
struct Range {
  CONTROL_ID id;
  double min, max, step;
};
constexpr Range kRanges[] = {
    {CONTROL_WBRED, 1, 100, 1},   {CONTROL_WBBLUE, 1, 100, 1},   {CONTROL_WBGREEN, 1, 100, 1},
    {CONTROL_GAIN, 1, 100, 1},    {CONTROL_OFFSET, 0, 255, 1},   {CONTROL_USBTRAFFIC, 0, 255, 1},
    {CONTROL_EXPOSETIME, 1, 3600000000.0, 1}, {CONTROL_SPEED, 0, 2, 1}, {CONTROL_BITSMODE, 8, 8, 8},
};

// A range in kRanges does not make a control available: CONTROL_USBTRAFFIC and CONTROL_SPEED have
// one but are not listed here.
constexpr CONTROL_ID kAvailable[] = {CONTROL_WBRED,  CONTROL_WBBLUE,    CONTROL_WBGREEN, CONTROL_GAIN,
                                     CONTROL_OFFSET, CONTROL_EXPOSETIME, CONTROL_BITSMODE, CAM_BIN1X1MODE,
                                     CAM_BIN2X2MODE, CAM_OUTPUT8BIT,     CONTROL_VCAMONOFF, CAM_SINGLEMODE,
                                     CAM_LIVEMODE,   CAM_ISCOLOR};

// Balance 0 gives 64, 30 gives 121 (from 121.3), and 100, the top of the range, gives 255, the
// most a byte holds.
uint8_t ColourCode(double v) { return static_cast<uint8_t>(ZlvSaturate<uint32_t>(v * 1.91 + 64) & 0xFF); }

// In 64 bits: a value near the top does not wrap to a small one.
uint64_t RoundUp4(uint32_t v) { return (static_cast<uint64_t>(v) + 3) & ~uint64_t{3}; }

}  // namespace

ZLVS12::ZLVS12() {
  epbulkin = 0x86;
  camx = ccdimagew = onlySizeX = kWidth;
  camy = ccdimageh = onlySizeY = kHeight;
  onlyStartX = onlyStartY = 0;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  ccdpixelw = ccdpixelh = 3.63;
  ccdchipw = 4.6;
  ccdchiph = 3.7;
  // InitChipRegs sends this time and the gain below; the offset and the colour values stay stored
  // until a setter of theirs runs.
  camtime = 20000;
  camgain = 30;
  camoffset = 10;
  camred2green = camgreen = camblue2green = 30;
  cambits = 8;
  camchannels = 1;
  zelvicspeed = 0;
  camxbin = camybin = 1;
  remaincounting = 0;
  isReadoutData = 0;
  bayerpattern = 3;
}

ZLVS12::~ZLVS12() = default;

int32_t ZLVS12::w_i2c_imx035(void* handle, uint8_t reg, uint8_t value) {
  // The initializer zero-fills bytes 3 to 18, so the packet has its full length for a single value
  // byte.
  uint8_t packet[19] = {0, reg, value};
  return vendTXD(handle, 0xB8, packet, sizeof packet);
}

// The casts drop everything above bit 15, so callers pass at most 0xFFFF. The results of the two
// transfers are not passed on.
void ZLVS12::WritePair(void* handle, uint8_t low, uint8_t high, uint32_t value) {
  w_i2c_imx035(handle, low, static_cast<uint8_t>(value));
  w_i2c_imx035(handle, high, static_cast<uint8_t>(value >> 8));
}

void ZLVS12::SendColourGains(void* handle, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t command[5] = {3, red, green, green, blue};
  sendInterrupt(handle, sizeof command, command);
}

int32_t ZLVS12::DisConnectCamera(void* handle) {
  closeCamera(handle);
  return 0;
}

// Stops at the first nonzero result. The window goes last and is the full sensor, whatever region
// was set before.
int32_t ZLVS12::InitChipRegs(void* handle) {
  int32_t r;
  if ((r = SetChipSpeed(handle, zelvicspeed)) != 0) return r;
  if ((r = SetChipExposeTime(handle, camtime)) != 0) return r;
  if ((r = SetChipGain(handle, camgain)) != 0) return r;
  return SetChipResolution(handle, 0, 0, kWidth, kHeight);
}

int32_t ZLVS12::SetChipExposeTime(void* handle, double t) {
  const double ms = t * 0.001;
  camtime = t;
  // Follows the last SetChipResolution, so the same time gives other register values in the 640 x
  // 480 window.
  const Window& win = kWindows[resolutionmode == 0 ? 0 : 1];
  const double A = win.lines, B = win.periodMs;
  const double e = 1 / B;
  // Whole frame periods: the longest count the registers hold, never its
  // low bits.
  const uint32_t n = std::min<uint32_t>(ZlvSaturate<uint32_t>(ms * e), 0xFFFF);
  const uint32_t g = ZlvSaturate<uint32_t>(A - ((std::fmod(ms, B) * A) * e)) & 0xFFFF;
  WritePair(handle, kPeriodsLow, kPeriodsHigh, n);
  // Register 0x05 is pulsed after the period count is written and before the line position.
  if (B > ms) {
    // Shorter than one period.
    w_i2c_imx035(handle, kShortPulse, 1);
    w_i2c_imx035(handle, kShortPulse, 0);
  }
  WritePair(handle, kLineLow, kLineHigh, g);
  return 0;
}

// A higher gain means a lower code, in two segments that each run down to 512. Product 3584 gives
// 4096 - 3584 = 512 in segment 0; 3585 opens the upper segment at 7681 - 3585 = 4096; gain 100 is
// capped at 7169 and gives 512 again, with segment 63.
int32_t ZLVS12::SetChipGain(void* handle, double gain) {
  camgain = gain;
  // The top of the range programs the top of the upper segment.
  const uint32_t v = std::min<uint32_t>(ZlvSaturate<uint32_t>(gain * 71.7), kGainTop);
  const bool upper = v > 3584;
  WritePair(handle, kGainLow, kGainHigh, upper ? 7681 - v : 4096 - v);
  w_i2c_imx035(handle, kGainSegment, upper ? 63 : 0);
  return 0;
}

int32_t ZLVS12::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  const uint32_t v = ZlvSaturate<uint32_t>(offset) & 0xFFFF;
  ZlvLog(4, kFile, "SetChipOffset", "SetChipOffset camoffset=%f", offset);
  WritePair(handle, kOffsetLow, kOffsetHigh, v);
  return 0;
}

int32_t ZLVS12::SetChipWBRed(void* handle, double v) {
  ZlvLog(4, kFile, "SetChipWBRed", "SetChipWBRed camred2green=%f", v);
  return SetBalance(handle, &camred2green, v);
}

int32_t ZLVS12::SetChipWBGreen(void* handle, double v) {
  ZlvLog(4, kFile, "SetChipWBGreen", "SetChipWBGreen camgreen=%f", v);
  return SetBalance(handle, &camgreen, v);
}

int32_t ZLVS12::SetChipWBBlue(void* handle, double v) {
  ZlvLog(4, kFile, "SetChipWBBlue", "SetChipWBBlue camblue2green=%f", v);
  return SetBalance(handle, &camblue2green, v);
}

// Here value points at one of the three stored colours, so it is set before the codes are worked
// out: one command carries all of them.
int32_t ZLVS12::SetBalance(void* handle, double* value, double v) {
  *value = v;
  // All three codes from the stored values; the transfer's result is not
  // looked at.
  SendColourGains(handle, ColourCode(camred2green), ColourCode(camgreen), ColourCode(camblue2green));
  return 0;
}

int32_t ZLVS12::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  for (const Range& r : kRanges) {
    if (r.id != id) continue;
    // Checked only once the id is known; with one null pointer nothing is written at all.
    if (min == nullptr || max == nullptr || step == nullptr) return -1;
    *min = r.min;
    *max = r.max;
    *step = r.step;
    return 0;
  }
  ZlvLog(4, kFile, "GetControlMinMaxStepValue", "GetControlMinMaxStepValue");
  return -1;
}

int32_t ZLVS12::IsChipHasFunction(CONTROL_ID id) {
  ZlvLog(4, kFile, "IsChipHasFunction", "IsChipHasFunction CONTROL_ID=%d", id);
  for (CONTROL_ID a : kAvailable)
    if (a == id) return 0;
  // Answers with the pattern number itself, 3 here, so a caller must test for -1 and not for
  // nonzero.
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return -1;
}

int32_t ZLVS12::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  // The check uses the rounded values: x = 1 with xsize = 1277 becomes 4 + 1280 = 1284 and is
  // refused. A refusal comes before any command is sent or any state changes.
  if (RoundUp4(x) + RoundUp4(xsize) > kWidth || RoundUp4(y) + RoundUp4(ysize) > kHeight) {
    ZlvLog(4, kFile, F, "x + xsize > ZLVS12_MAX_WIDTH || y + ysize > ZLVS12_MAX_HEIGHT");
    return -1;
  }
  // The casts lose nothing, as the check has bounded the sums. The start is rounded up too: x = 10
  // begins at column 12.
  const auto xa = static_cast<uint32_t>(RoundUp4(x)), ya = static_cast<uint32_t>(RoundUp4(y));
  const auto xs = static_cast<uint32_t>(RoundUp4(xsize)), ys = static_cast<uint32_t>(RoundUp4(ysize));
  // The region must end inside the top-left 640 x 480: 100 columns from x = 600 already take the
  // full output.
  const bool small = xa + xs <= 640 && ya + ys <= 480;
  const Window& win = kWindows[small ? 1 : 0];
  if (!small) ZlvLog(4, kFile, F, "chipoutput resolution is 1280x1024");
  uint8_t stop[1] = {0};
  sendInterrupt(handle, sizeof stop, stop);
  for (size_t i = 0; i < win.count; i++) w_i2c_imx035(handle, win.regs[i].reg, win.regs[i].value);
  // First and last column and row, big-endian.
  uint8_t block[64] = {0};
  const uint16_t fields[4] = {kFirstColumn, win.lastColumn, kFirstRow, win.lastRow};
  for (size_t i = 0; i < 4; i++) {
    // Byte 0 stays zero and the fields fill bytes 1 to 8; column 1481 is 0x05C9, sent as 0x05,
    // then 0xC9.
    block[1 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
    block[2 + 2 * i] = static_cast<uint8_t>(fields[i]);
  }
  vendTXD(handle, 0xB5, block, sizeof block);
  resolutionmode = small ? 1 : 0;
  // Repeats the low byte of the first column and both bytes of the last column, so the block must
  // be filled first.
  uint8_t readout[5] = {4, 10, block[2], block[3], block[4]};
  sendInterrupt(handle, sizeof readout, readout);
  SendColourGains(handle, kNeutralGain, kNeutralGain, kNeutralGain);
  if (small) ZlvLog(4, kFile, F, "chipoutput resolution is 640x480");
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = win.w;
  chipoutputsizey = win.h;
  psize = win.w * win.h;
  totalp = readp = 1;
  onlyStartX = onlyStartY = 0;
  onlySizeX = xs;
  onlySizeY = ys;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  // The output starts at 0, so the region's own start is the crop inside it.
  roixstart = xa;
  roiystart = ya;
  roixsize = camx = xs;
  roiysize = camy = ys;
  ZlvLog(4, kFile, F, "chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d", chipoutputx,
         chipoutputy, chipoutputsizex, chipoutputsizey);
  ZlvLog(4, kFile, F, "roixstart=%d roiystart=%d roixsize=%d roiysize=%d", roixstart, roiystart, roixsize, roiysize);
  lastx = xa;
  lasty = ya;
  lastxsize = xs;
  lastysize = ys;
  lastcambits = cambits;
  return 0;
}

int32_t ZLVS12::BeginSingleExposure(void*) { return -1; }
int32_t ZLVS12::CancelExposing(void*) { return -1; }
int32_t ZLVS12::CancelExposingAndReadout(void*) { return -1; }

int32_t ZLVS12::BeginLiveExposure(void* handle) {
  flagquit = 0;
  return beginVideo(handle);
}

int32_t ZLVS12::StopLiveExposure(void*) {
  // Only the flag changes; no command goes to the camera from here.
  flagquit = 1;
  return 0;
}

int32_t ZLVS12::SetChipSpeed(void*, uint32_t speed) {
  zelvicspeed = speed;
  return 0;
}

int32_t ZLVS12::SetChipBitsMode(void*, uint32_t) {
  cambits = 8;
  return 0;
}

int32_t ZLVS12::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  ZlvLog(4, kFile, "SetChipBinMode", "SetChipBinMode %d %d", wbin, hbin);
  // Recorded for the caller; the window and the sensor stay as they are.
  const uint64_t key = static_cast<uint64_t>(wbin) * 10 + hbin;
  // Key 22 (2 x 2) selects 2; requests such as 1 x 1 or 2 x 1 fall back to 1 and also return 0.
  // The 64-bit key keeps a huge wbin from wrapping round.
  camxbin = camybin = key == 22 ? 2 : 1;
  focusmode = 0;
  return 0;
}

// Tells whether a buffer of w x h bytes is all zero: 1 if so, 0 otherwise. An empty size counts as
// all zero even with a null buffer, because that test comes first.
int32_t ZLVS12::ReservedFunction(uint32_t w, uint32_t h, uint32_t, uint32_t, uint8_t* buffer) {
  const uint64_t n = static_cast<uint64_t>(w) * h;
  if (n == 0) return 1;
  if (buffer == nullptr) return 0;
  return std::all_of(buffer, buffer + n, [](uint8_t b) { return b == 0; }) ? 1 : 0;
}

int32_t ZLVS12::GetSingleFrame(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return -1; }
