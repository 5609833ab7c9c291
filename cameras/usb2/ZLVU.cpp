/*
 * Programs the sensor's window, blanking, shutter and gain registers, and the camera's millisecond
 * count for long exposures. The row time depends on window width, horizontal blanking and read-out
 * speed, so SetChipUSBTraffic and SetChipSpeed set the exposure again from the stored camtime
 * after their change. SetChipResolution returns early for a window that is already applied;
 * otherwise it writes the registers and has UpdateParameters start the stream with the new frame
 * size.
 */
#include "ZLVU.h"

#include "CMOSDLL.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVU";

// Sensor registers (8-bit addresses, 16-bit values).
enum : uint16_t {
  kRowStart = 0x01,
  kColumnStart = 0x02,
  kWindowHeight = 0x03,
  kWindowWidth = 0x04,
  kHorizontalBlank = 0x05,
  kShutterWidth = 0x09,
  kShutterDelay = 0x0C,
  kReg22 = 0x22,
  kReg23 = 0x23,
  kGain = 0x35,
};

// Rows of the longest exposure the sensor times itself; longer ones go on in
// whole milliseconds counted by the camera.
constexpr uint16_t kMaxRows = 15000;

}  // namespace

// The runs hold 28 + 15 + 26 + 4 = 73 entries, which must agree with kGainEntries. Index 28 gives
// 81, 43 gives 1742 and 69 gives 1788; an index above 72 is held at 72 and gives 1791.
uint16_t ZLVU::GainRegister(uint32_t i) {
  // Runs that rise by 1: 4..31, 81..95, 1742..1767, 1788..1791.
  if (i > kGainEntries - 1) i = kGainEntries - 1;
  if (i < 28) return static_cast<uint16_t>(4 + i);
  if (i < 43) return static_cast<uint16_t>(81 + (i - 28));
  if (i < 69) return static_cast<uint16_t>(1742 + (i - 43));
  return static_cast<uint16_t>(1788 + (i - 69));
}

ZLVU::ZLVU() {
  OutputDebugPrintf(4, "ZELVIC|ZLVU01BASE|ZLVU01BASE()");
  camx = ccdimagew = kWidth;
  camy = ccdimageh = kHeight;
  ccdpixelw = ccdpixelh = 5.2;
  ccdchipw = 6.66;
  ccdchiph = 5.32;
  camtime = 20000;
  camgain = 50;
  cambits = 8;
  camchannels = 1;
  usbtraffic = 30;
  zelvicspeed = 0;
  streammode = 1;
  flagquit = 1;
  guideportonoff = 1;
  dechiprownoise = 0;
  expand8to16 = 0;
  focusmode = 0;
  epbulkin = 0x82;
  intreadlen = 64;
  // The whole sensor, so that SetChipBitsMode has a window size to apply before a host has set
  // one.
  winxsize = kWidth;
  winysize = kHeight;
}

// Works from registers read back from the sensor. With W = 1279, HB = 1509 and SD = 0 at speed 0,
// a row takes (1280 + 1509 - 17 + 242) / 12 = 251.17 us and M is about 3.77 s; 50 ms then gives
// 50015 / 251.17, or 199 rows.
int32_t ZLVU::SetChipExposeTime(void* handle, double t) {
  ZlvLog(4, kFile, "SetChipExposeTime", "ZLVU SetChipExposeTime %f", t);
  camtime = t;
  isexposureupdate = 1;
  // Pixel period and the sensor's fixed offset by read-out speed (us).
  double p = 1.0 / 12, K = 15;
  if (zelvicspeed == 1) p = 1.0 / 24, K = 7.5;
  if (zelvicspeed == 2) p = 1.0 / 48, K = 3.75;
  const uint16_t W = I2CTwoRead(handle, kWindowWidth);
  const uint16_t HB = I2CTwoRead(handle, kHorizontalBlank);
  I2CTwoRead(handle, kShutterWidth);
  const uint16_t SD = I2CTwoRead(handle, kShutterDelay);
  // The width register holds the columns less one, hence the 1 added back.
  const double R = (W + 1.0 + HB - 17 + 242) * p;
  const double O = 4.0 * SD * p;
  const double M = kMaxRows * R - K - O;
  const double te = ZlvSaturate<uint32_t>(t);
  if (te > M) {
    I2CTwoWrite(handle, kShutterWidth, kMaxRows);
    // With the row time of that example, 10 s leaves 6232 whole milliseconds after the sensor's
    // 15000 rows.
    const uint32_t n = ZlvSaturate<uint32_t>(te - M) / 1000;
    uint8_t rest[4] = {0, MSB2(n), MSB1(n), MSB0(n)};
    vendTXD(handle, 0xC1, rest, 4);
  } else {
    // Clears a count sent for an earlier long exposure before the new row count is written.
    uint8_t none[4] = {0, 0, 0, 0};
    vendTXD(handle, 0xC1, none, 4);
    zlvtime::SleepMs(10);
    const uint32_t rows = ZlvSaturate<uint32_t>((K + te + O) / R);
    // Here te is at most M, so rows is at most 15000 and the mask cuts nothing off. A count of 0
    // is sent as 1.
    const uint16_t reg = static_cast<uint16_t>(rows & 0xFFFF);
    I2CTwoWrite(handle, kShutterWidth, reg != 0 ? reg : 1);
  }
  return 0;
}

// Gain 50 is table index 36 and register value 89; gain 100 is index 72, the last entry.
int32_t ZLVU::SetChipGain(void* handle, double gain) {
  ZlvLog(4, kFile, "SetChipGain", "ZLVU SetChipGain %f", gain);
  isgainupdate = 1;
  camgain = gain;
  // Gains past the range end at the table's last entry.
  return I2CTwoWrite(handle, kGain, GainRegister(ZlvSaturate<uint32_t>(gain * 0.72)));
}

int32_t ZLVU::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  ZlvLog(4, kFile, "SetChipUSBTraffic", "ZLVU SetChipUSBTraffic %d", traffic);
  istrafficupdate = 1;
  usbtraffic = traffic;
  // The blanking changes the row time: a short exposure while it changes,
  // then the exposure set again with the new rows.
  const double keep = camtime;
  SetChipExposeTime(handle, 1000);
  // Undoes the 1000 that the call above stored in camtime.
  camtime = keep;
  // Traffic 30 gives 1509; the result fits the 16-bit register up to traffic 1310.
  const int32_t w = I2CTwoWrite(handle, kHorizontalBlank, static_cast<uint16_t>(traffic * 50 + 9));
  return w | SetChipExposeTime(handle, camtime);
}

int32_t ZLVU::SetChipSpeed(void* handle, uint32_t speed) {
  ZlvLog(4, kFile, "SetChipSpeed", "ZLVU SetChipSpeed %d", speed);
  isspeedupdate = 1;
  // Single frames are read at the slowest speed.
  uint8_t v = streammode == 1 ? static_cast<uint8_t>(speed) : 0;
  // Stored before the exposure is set, which picks its pixel period by this value.
  zelvicspeed = v;
  const int32_t r = vendTXD(handle, 0xC8, &v, 1);
  return r | SetChipExposeTime(handle, camtime);
}

// Every request ends at 8 bits, whatever was asked. The value returned is that of ReSetParams2cam
// alone.
int32_t ZLVU::SetChipBitsMode(void* handle, uint32_t bits) {
  ZlvLog(4, kFile, "SetChipBitsMode", "ZLVU SetChipBitsMode %d", bits);
  isbitsupdate = 1;
  cambits = 8;
  uint8_t eight = 0;
  vendTXD_Ex(handle, 0xCD, 0, 0, &eight, 1);
  SetChipResolution(handle, winx, winy, winxsize, winysize);
  return ReSetParams2cam(handle);
}

// Only stores the mode. The next SetChipResolution applies it, even for an unchanged window,
// because lastrownoise is part of its comparison. Values other than 1 turn it off.
int32_t ZLVU::DeChipRowNoise(void*, uint32_t on) {
  ZlvLog(4, kFile, "DeChipRowNoise", "ZLVU DeChipRowNoise %d", on);
  dechiprownoise = on == 1 ? 1 : 0;
  return 0;
}

int32_t ZLVU::SetFocusSetting(void*, uint32_t, uint32_t) { return 0; }

int32_t ZLVU::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  if (!WindowFits(x, y, xsize, ysize, kWidth, kHeight)) {
    ZlvLog(4, kFile, F,
           "(x + xsize) * camxbin > ZLVU_MAX_WIDTH || (y + ysize) * camybin > ZLVU_MAX_HEIGHT");
    return -1;
  }
  // An equal request leaves the registers and the running stream alone.
  if (x == lastx && y == lasty && xsize == lastxsize && ysize == lastysize && cambits == lastcambits &&
      camxbin == lastcamxbin && camybin == lastcamybin && dechiprownoise == lastrownoise) {
    ZlvLog(4, kFile, F, "the resolution params seems like the last time");
    return 0;
  }
  ZlvLog(4, kFile, F, "SetChipResolution x=%d,y=%d,xsize=%d,ysize=%d\n", x, y, xsize, ysize);
  isresolutionupdate = 1;
  chipoutputsizey = ysize * camybin;
  chipoutputy = y * camybin;
  if (dechiprownoise) {
    // The whole row with its dark columns; the crop skips the first 15.
    chipoutputsizex = kRowNoiseWidth;
    chipoutputx = 0;
    I2CTwoWrite(handle, kShutterWidth, 200);
    I2CTwoWrite(handle, kRowStart, static_cast<uint16_t>(chipoutputy + 8));
    I2CTwoWrite(handle, kColumnStart, 0);
    I2CTwoWrite(handle, kWindowHeight, static_cast<uint16_t>(chipoutputsizey - 1));
    I2CTwoWrite(handle, kWindowWidth, kRowNoiseWidth - 1);
    // The sensor has already cut the rows, so only the columns need a crop: x = 100 unbinned
    // starts at column 115 of the 1312.
    roiystart = 0;
    roixstart = x * camxbin + kRowNoiseFirst;
  } else {
    chipoutputsizex = xsize * camxbin;
    chipoutputx = x * camxbin;
    // Window position 0 is sensor row 8 and column 16; the two size registers take the count less
    // one.
    I2CTwoWrite(handle, kRowStart, static_cast<uint16_t>(chipoutputy + 8));
    I2CTwoWrite(handle, kColumnStart, static_cast<uint16_t>(chipoutputx + 16));
    I2CTwoWrite(handle, kWindowHeight, static_cast<uint16_t>(chipoutputsizey - 1));
    I2CTwoWrite(handle, kWindowWidth, static_cast<uint16_t>(chipoutputsizex - 1));
    roixstart = roiystart = 0;
  }
  I2CTwoWrite(handle, kReg22, 0);
  I2CTwoWrite(handle, kReg23, 0);
  psize = chipoutputsizex * chipoutputsizey * cambits / 8;
  totalp = 1;
  roixsize = camx = xsize * camxbin;
  roiysize = camy = ysize * camybin;
  KeepWindow(x, y, xsize, ysize);
  // KeepWindow is not given the mode, so it is recorded here for the next comparison.
  lastrownoise = dechiprownoise;
  UpdateParameters(handle);
  FitWindowToFrame(kFile);
  return 0;
}

void ZLVU::UpdateParameters(void* handle) {
  ZlvLog(4, kFile, "UpdateParameters",
         "oldchipoutputsizex != chipoutputsizex || oldchipoutputsizey != chipoutputsizey || oldchipoutputbits != "
         "chipoutputbits || islive == 0");
  // Every applied window (re)starts the stream with its frame.
  StartStream(handle);
  beginVideo(handle);
}
