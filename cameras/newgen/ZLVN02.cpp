/*
 * Drives a 14304 x 10748 sensor on the shared base, replacing its gain curve, window, start-up and
 * single-frame start. SetChipResolution sends nothing to the camera: it turns a window in binned
 * pixels into sensor pixels and a frame size, and keeps the window so that SetChipBitsMode can
 * apply it again at a new depth. InitChipRegs picks depth and read-out mode from the stream mode;
 * BeginSingleExposure then starts an exposure that GetSingleFrame reads through this sensor's own
 * reader row.
 */
#include "ZLVN02.h"

#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVN02";
// No traffic, filter wheel or white balance.
constexpr CONTROL_ID kControls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,  CONTROL_GAMMA,     CONTROL_GAIN,       CONTROL_OFFSET,
    CONTROL_EXPOSETIME, CONTROL_BITSMODE,  CONTROL_COOLTEMP,  CONTROL_COOLPWM,    CONTROL_MANUALPWM,
    CONTROL_TARGETTEMP, CAM_BIN1X1MODE,    CAM_BIN2X2MODE,    CAM_OUTPUT8BIT,     CAM_OUTPUT16BIT,
    CONTROL_DDR,        CAM_SINGLEMODE,    CAM_LIVEMODE,      CAM_ISCOLOR,        CONTROL_ID60};

}  // namespace

// The live frames' lines name another class.
const ZlvnSensor kZlvn02Sensor = {kFile, 14304, 10748, 0, false, false, 1, nullptr, "", false, false, "ZLVN04"};

void ZLVN02PixelReAlignment(unsigned char* /*buffer*/, int /*width*/, int /*height*/, int /*bits*/) {}

ZLVN02::ZLVN02() : ZLVN01BASE(kZlvn02Sensor) {
  ccdchipw = 53.78304;
  ccdchiph = 40.41248;
  // The base class starts with margins of 24 columns and 34 rows, which must not carry over to
  // this sensor.
  marginleft = marginright = margintop = marginbottom = 0;
  onlyStartX = onlyStartY = 0;
  onlySizeX = 14304;
  onlySizeY = 10748;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  bayerpattern = 0;
}

int32_t ZLVN02::SetChipGain(void* handle, double g) {
  camgain = g;
  // Up to 100 the first word rises by 40 per step and the second stays at 16; above that the first
  // stays at 4000. Gain 50 sends 2000 and 16, gain 100 sends 4000 and 16, gain 101 sends 4000 and
  // 17.
  uint16_t a = 4000, d = 16;
  if (g <= 100.0) {
    a = static_cast<uint16_t>(ZlvSaturate<uint32_t>(g * 40));
  } else {
    d = static_cast<uint16_t>(ZlvSaturate<uint32_t>(g - 84));
  }
  LowLevelA4(handle, a, d, 0, 0, 0, 0);
  return 0;
}

int32_t ZLVN02::SetChipWBRed(void* handle, double red) { return BalanceThenExpose(handle, &camred2green, red); }
int32_t ZLVN02::SetChipWBGreen(void* handle, double green) { return BalanceThenExpose(handle, &camgreen, green); }
int32_t ZLVN02::SetChipWBBlue(void* handle, double blue) { return BalanceThenExpose(handle, &camblue2green, blue); }

int32_t ZLVN02::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  // At the top gain of 339 the digital word is 339 - 84 = 255.
  return RangeWithGain(339.0, id, min, max, step, 1.0, 4000.0);
}

int32_t ZLVN02::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return ZlvtHasControl({kControls}, kFile, id);
}

int32_t ZLVN02::SetChipResolution(void* /*handle*/, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  // The window is given in binned pixels: it must fit the sensor as the
  // sensor's pixels, in 64 bits, or the frame outgrows the frame buffers.
  const uint64_t bx = camxbin, by = camybin;
  if ((static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    // Nothing is stored before this point, so a refused window leaves the earlier one in effect.
    // At 2 x 2 binning a width of 7152 fits (14304), while 7153 needs 14306 and is refused.
    ZlvLog(4, kFile, "SetChipResolution", "x + xsize > ccdimagew || y + ysize > ccdimageh");
    return -1;
  }
  const uint32_t W = xsize * camxbin, H = ysize * camybin;
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = W;
  chipoutputsizey = H;
  roixstart = roiystart = 0;
  roixsize = W;
  roiysize = H;
  onlyStartX = onlyStartY = 0;
  onlySizeX = xsize;
  onlySizeY = ysize;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  camx = W;
  camy = H;
  // The product is in bits before the division and still fits 32 bits: the full frame at 16 bits
  // is 2,459,830,272 bits, or 307,478,784 bytes.
  psize = W * H * cambits / 8;
  totalp = readp = 1;
  // Kept in binned pixels, as given, because SetChipBitsMode passes them back through this method,
  // which multiplies by the binning again.
  lastx = x;
  lasty = y;
  lastxsize = xsize;
  lastysize = ysize;
  lastcambits = cambits;
  return 0;
}

int32_t ZLVN02::SetChipBitsMode(void* handle, uint32_t bits) {
  if (bits == 8 || bits == 16) {
    // The depth must be set before the window is applied below, since the frame size is computed
    // from it. Other depths change nothing, but the window is still applied again.
    chipoutputbits = cambits = bits;
    LowLevelA7(handle, bits == 8 ? 0 : 1);
  }
  // A stopped stream empties the window cache: the window in effect is kept
  // then, never made 0 x 0.
  if (lastxsize == 0 || lastysize == 0) {
    // The output size is in sensor pixels, so it is divided by the binning first: 14304 at bin 2
    // goes in as 7152.
    return SetChipResolution(handle, 0, 0, chipoutputsizex / camxbin, chipoutputsizey / camybin);
  }
  return SetChipResolution(handle, lastx, lasty, lastxsize, lastysize);
}

int32_t ZLVN02::InitChipRegs(void* handle) {
  readnum = 0;
  if (streammode != 0) {
    cambits = chipoutputbits = 8;
    LowLevelA0(handle, 0, 0, 0);
    zlvtime::SleepMs(200);
    skipframes = 1;
  } else {
    cambits = chipoutputbits = 16;
    LowLevelA0(handle, 1, 0, 0);
    zlvtime::SleepMs(200);
    zlvtime::SleepMs(200);
    skipframes = 0;
  }
  return 0;
}

int32_t ZLVN02::BeginSingleExposure(void* handle) {
  ZlvLog(4, kFile, "BeginSingleExposure", "START");
  skipframes = 0;
  flagquit = 0;
  // One pulse on 63, the memory switch 98, then the exposure's pulse on 57.
  const struct {
    uint16_t reg, value;
    double ms;
  } steps[] = {{63, 0, 50}, {63, 1, 50}, {63, 0, 50}, {98, 1, 50}, {57, 1, 100}, {57, 0, 100}};
  // The order of the steps matters, and each write is given its wait before the next. The waits
  // add up to 400 ms, during which the call blocks.
  for (const auto& s : steps) {
    WriteFPGA(handle, s.reg, s.value);
    zlvtime::SleepMs(s.ms);
  }
  exposurestate = 1;
  ZlvLogAs(4, Head("BeginSingleExposure").c_str(), " END");
  return 0;
}

int32_t ZLVN02::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  // The camera is not set idle after the read.
  return ReadClassSingleFrame(handle, zlvtddr::kZlvn02Reader, false, w, h, bpp, channels, buffer);
}

double ZLVN02::GetDDR(void* handle) {
  return ReportFill(handle, kFile, streammode == 1, &ZLVTBASE::readDDRNumMARVO);
}

// This override and those below go past ZLVN01BASE straight to ZLVTCOOLBASE; without them the
// ZLVN01BASE versions would run for this sensor.
int32_t ZLVN02::SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  return ZLVTCOOLBASE::SetChipBinMode(handle, wbin, hbin);
}
int32_t ZLVN02::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  return ZLVTCOOLBASE::SetChipUSBTraffic(handle, traffic);
}
int32_t ZLVN02::SetDDR(void* handle, double on) { return ZLVTCOOLBASE::SetDDR(handle, on); }
int32_t ZLVN02::GetNumberOfReadModes(void* handle, uint32_t* count) {
  return ZLVTCOOLBASE::GetNumberOfReadModes(handle, count);
}
int32_t ZLVN02::GetReadModeResolution(void* handle, uint32_t mode, uint32_t* w, uint32_t* h) {
  return ZLVTCOOLBASE::GetReadModeResolution(handle, mode, w, h);
}
int32_t ZLVN02::GetReadModeName(void* handle, uint32_t mode, char* name) {
  return ZLVTCOOLBASE::GetReadModeName(handle, mode, name);
}
int32_t ZLVN02::SetReadMode(void* handle, uint32_t mode) { return ZLVTCOOLBASE::SetReadMode(handle, mode); }
int32_t ZLVN02::GetReadMode(void* handle, uint32_t* mode) { return ZLVTCOOLBASE::GetReadMode(handle, mode); }
