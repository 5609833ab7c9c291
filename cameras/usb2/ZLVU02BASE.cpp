#include "ZLVU02BASE.h"

#include <algorithm>

#include "CMOSDLL.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {

// Sensor registers (8-bit addresses, 16-bit values).
enum : uint16_t {
  kRowStart = 0x01,
  kColumnStart = 0x02,
  kWindowHeight = 0x03,
  kWindowWidth = 0x04,
  kHorizontalBlank = 0x05,
  kVerticalBlank = 0x06,
  kReg08 = 0x08,
  kShutterWidth = 0x09,
  kShutterDelay = 0x0C,
  kRowMode = 0x22,
  kColumnMode = 0x23,
  kGreen1 = 0x2B,
  kBlue = 0x2C,
  kRed = 0x2D,
  kGreen2 = 0x2E,
};

// The blanking the traffic setting always writes beside the row blanking.
constexpr uint16_t kTrafficBlank = 25;

// Minimum horizontal blanking by row bin code (rows) and column bin code
// (columns); codes without an entry take 450.
constexpr uint16_t kMinimumBlanking[3][3] = {{450, 430, 420}, {796, 776, 766}, {1488, 1468, 1458}};

// A gain register value: past the 16 bits it stops at the top (or at 0).
uint16_t Gain16(double v) { return ZlvSaturate<uint16_t>(v); }

}  // namespace

uint32_t ZLVU02BASE::MinimumBlanking(uint32_t rowBin, uint32_t columnBin) {
  return rowBin < 3 && columnBin < 3 ? kMinimumBlanking[rowBin][columnBin] : 450;
}

ZLVU02BASE::ZLVU02BASE(const ZlvU02Row& row) : row_(row) {
  camx = ccdimagew = row.width;
  camy = ccdimageh = row.height;
  usbtraffic = 0;
  zelvicspeed = 0;
  cambits = 8;
  chipoutputbits = 8;
  camchannels = 1;
  epbulkin = 0x82;
  winxsize = row.width;
  winysize = row.height;
  ccdpixelw = ccdpixelh = row.pixel;
  ccdchipw = row.chipw;
  ccdchiph = row.chiph;
  camtime = row.camtime;
  camgain = row.camgain;
  skipframes = row.skipframes;
  streammode = row.streammode;
  if (row.colour) {
    camred2green = camblue2green = camgreen = 50;
    bayerpattern = 4;
  }
}

int32_t ZLVU02BASE::SetChipExposeTime(void* handle, double t) {
  camtime = t;
  isexposureupdate = 1;
  uint8_t none[4] = {0, 0, 0, 0};
  if (row_.exposureClearsFirst) vendTXD(handle, 0xC1, none, 4);
  const double p = zelvicspeed == 1 ? 1.0 / 24 : zelvicspeed == 2 ? 1.0 / 48 : 1.0 / 12;
  uint16_t W = 0, HB = 0, unused = 0, SD = 0, rowMode = 0, columnMode = 0;
  // A timing register that could not be read gives no exposure: its error
  // code would be taken for the register's value.
  if (!ReadSensor(handle, kWindowWidth, &W) || !ReadSensor(handle, kHorizontalBlank, &HB) ||
      !ReadSensor(handle, kReg08, &unused) || !ReadSensor(handle, kShutterWidth, &unused) ||
      !ReadSensor(handle, kShutterDelay, &SD) || !ReadSensor(handle, kRowMode, &rowMode) ||
      !ReadSensor(handle, kColumnMode, &columnMode)) {
    ZlvLog(4, row_.file, "SetChipExposeTime", "the sensor's timing registers could not be read");
    return -1;
  }
  const uint32_t rb = (rowMode >> 4) & 3u, cb = (columnMode >> 4) & 3u;
  const uint32_t active = ((W + 1u) / ((columnMode & 7u) + 1u) / 2u) & 0x7FFFu;
  const uint32_t clocks = std::max<uint32_t>(MinimumBlanking(rb, cb), HB + 1u) + active;
  const double R = 2 * p * std::max<uint32_t>(clocks, 186 * (rb + 1) + 140);
  const double O = 2 * p * static_cast<int16_t>(static_cast<uint16_t>(SD + 208 * rb + 212));
  const double M = kMaxRows * R - O;
  if (t > M) {
    I2CTwoWrite(handle, kShutterWidth, kMaxRows);
    // The whole exposure in milliseconds, at most what the camera's 24-bit
    // count holds.
    const uint32_t n = std::min<uint32_t>(ZlvSaturate<uint32_t>(t * 0.001), 0xFFFFFF);
    uint8_t ms[4] = {0, MSB2(n), MSB1(n), MSB0(n)};
    vendTXD_Ex(handle, 0xC1, 0, 0, ms, 4);
  } else {
    vendTXD_Ex(handle, 0xC1, 0, 0, none, 4);
    zlvtime::SleepMs(100);
    const uint16_t rows = ZlvSaturate<uint16_t>((O + t) / R);
    I2CTwoWrite(handle, kShutterWidth, rows != 0 ? rows : 1);
  }
  return 0;
}

int32_t ZLVU02BASE::SetChipGain(void* handle, double gain) {
  isgainupdate = 1;
  // The gain changes under the shortest exposure.
  ExposeBriefly(handle, 1);
  SetColorGain(handle, gain, (camred2green + row_.balanceBase) * 0.01, (camblue2green + row_.balanceBase) * 0.01);
  SetChipExposeTime(handle, camtime);
  return 0;
}

int32_t ZLVU02BASE::SetColorGain(void* handle, double gain, double rf, double bf) {
  camgain = gain;
  const double x = gain * 1.26;
  // Digital gain codes of red and blue.
  const double dr = ZlvSaturate<int32_t>((rf * 2.25 - 1) * 8), db = ZlvSaturate<int32_t>((bf * 2.25 - 1) * 8);
  double green, red, blue;
  if (x <= 17.71875) {
    const double a = ZlvSaturate<int32_t>(x * 32 / 9);
    green = a + 0xA00;
    red = a + dr * 256;
    blue = a + db * 256;
  } else if (x <= 26.4375) {
    const double a = ZlvSaturate<int32_t>(x * 16 / 9);
    green = a + 0xA40;
    red = a + 0x40 + dr * 256;
    blue = a + 0x40 + db * 256;
  } else {
    const double d = ZlvSaturate<int32_t>((x * 4 / 31 - 1) * 8);
    green = d * 256 + 0x5F;
    red = d * 256 + 0x40 + ZlvSaturate<int32_t>(rf * 31);
    blue = d * 256 + 0x40 + ZlvSaturate<int32_t>(bf * 31);
  }
  I2CTwoWrite(handle, kGreen1, Gain16(green));
  I2CTwoWrite(handle, kGreen2, Gain16(green));
  I2CTwoWrite(handle, kRed, Gain16(red));
  I2CTwoWrite(handle, kBlue, Gain16(blue));
  return 0;
}

int32_t ZLVU02BASE::SetChipWBRed(void* handle, double v) { return BalanceThenGain(handle, &camred2green, v); }

int32_t ZLVU02BASE::SetChipWBGreen(void*, double v) {
  camgreen = v;
  return 0;
}

int32_t ZLVU02BASE::SetChipWBBlue(void* handle, double v) { return BalanceThenGain(handle, &camblue2green, v); }

int32_t ZLVU02BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  const char* file = row_.windowFile;
  ZlvLog(4, file, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  if (!WindowFits(x, y, xsize, ysize, row_.width, row_.height)) {
    ZlvLog(4, file, F, "x + xsize > %s_MAX_WIDTH || y + ysize > %s_MAX_HEIGHT", file, file);
    return -1;
  }
  if (SameWindow(x, y, xsize, ysize)) {
    ZlvLog(4, file, F, "the resolution seems like the last time");
    return 0;
  }
  const uint32_t ux = x * camxbin, uy = y * camybin, W = xsize * camxbin, H = ysize * camybin;
  if (row_.singleReadsWholeSensor && streammode == 0) {
    // The whole sensor, the window cut from it.
    chipoutputx = chipoutputy = 0;
    chipoutputsizex = row_.width;
    chipoutputsizey = row_.height;
    roixstart = ux;
    roiystart = uy;
  } else {
    chipoutputx = ux;
    chipoutputy = uy;
    chipoutputsizex = W;
    chipoutputsizey = H;
    roixstart = roiystart = 0;
  }
  isresolutionupdate = 1;
  I2CTwoWrite(handle, kRowStart, static_cast<uint16_t>(chipoutputy + row_.rowMargin));
  I2CTwoWrite(handle, kColumnStart, static_cast<uint16_t>(chipoutputx + row_.columnMargin));
  I2CTwoWrite(handle, kWindowHeight, static_cast<uint16_t>(chipoutputsizey - 1));
  I2CTwoWrite(handle, kWindowWidth, static_cast<uint16_t>(chipoutputsizex - 1));
  I2CTwoWrite(handle, kRowMode, 0);
  I2CTwoWrite(handle, kColumnMode, 0);
  roixsize = camx = W;
  roiysize = camy = H;
  psize = chipoutputsizex * chipoutputsizey * cambits / 8;
  totalp = 1;
  KeepWindow(x, y, xsize, ysize);
  FitWindowToFrame(file);
  return 0;
}

int32_t ZLVU02BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  if (row_.trafficFlagged) istrafficupdate = 1;
  usbtraffic = traffic;
  // The blanking changes the row time: a short exposure while it changes,
  // then the exposure set again with the new rows.
  ExposeBriefly(handle, 1000);
  I2CTwoWrite(handle, kHorizontalBlank, ZlvSaturate<uint16_t>(traffic * 70.0 + 409));
  I2CTwoWrite(handle, kVerticalBlank, kTrafficBlank);
  SetChipExposeTime(handle, camtime);
  return 0;
}

int32_t ZLVU02BASE::SetChipSpeed(void* handle, uint32_t speed) {
  if (row_.speedLogged) ZlvLog(4, row_.file, "SetChipSpeed", "SetChipSpeed %d", speed);
  if (row_.speedFlagged) isspeedupdate = 1;
  uint8_t sent = static_cast<uint8_t>(speed);
  switch (row_.speed) {
    case ZlvU02Row::kSixteenBitsAtOne:
      // 12-bit transfers run at speed 0 or 1.
      if (cambits == 16 && speed != 0) sent = 1;
      zelvicspeed = speed;
      break;
    case ZlvU02Row::kAsAsked:
      zelvicspeed = speed;
      break;
    case ZlvU02Row::kLiveOnly:
      // Single frames are read at the slowest speed.
      if (streammode != 1) sent = 0;
      zelvicspeed = sent;
      break;
  }
  const int32_t r = vendTXD(handle, 0xC8, &sent, 1);
  return r | SetChipExposeTime(handle, camtime);
}

int32_t ZLVU02BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  // The 8-bit camera takes 16 bits as any depth it lacks: 8 bits, its
  // single frames not widened.
  const int32_t r = SendBitsMode(handle, row_.file, row_.eightBitsOnly && bits == 16 ? 0 : bits);
  if (row_.eightBitsOnly) return r;
  isbitsupdate = 1;
  if (row_.depthWindowLiveOnly && streammode != 1) return r;
  // The window the host asked for, which a stop does not forget.
  return r | SetChipResolution(handle, winx, winy, winxsize, winysize);
}

int32_t ZLVU02BASE::SetFocusSetting(void*, uint32_t, uint32_t centery) {
  if (!row_.focusInBothModes && streammode != 0) return 0;
  FocusStrip(row_.width, row_.height, centery);
  if (!row_.focusInBothModes) focusmode = 1;
  return 0;
}
