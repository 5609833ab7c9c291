#include "ZLVL01.h"

#include <cstring>

#include "ZELVICSDK.h"
#include "ZLVCCDFRAME.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {
constexpr uint8_t kSensorRequest = 0x13, kSetupRequest = 0x14, kApplyRequest = 0x16, kExposeRequest = 0x12;
constexpr uint16_t kSetupValue = 12440;
constexpr uint32_t kRowMargin = 244, kRowsMargin = 26;
constexpr uint32_t kWidth = 1280, kHeight = 1024, kStripRows = 200, kStripMargin = 100;
constexpr double kSensorSettleMs = 20, kSetupSettleMs = 10;
// The exposure request carries 16 bits of ms.
constexpr double kLongestExposureUs = 65535000.0;

// Sensor gain codes, indexed by gain x 0.74 rounded.
constexpr uint16_t kGainCodes[74] = {
    0,     4,     5,     6,     7,     8,     9,     10,    11,    12,    13,    14,    15,    16,    17,
    18,    19,    20,    21,    22,    23,    24,    25,    26,    27,    28,    29,    30,    31,    0x51,
    0x52,  0x53,  0x54,  0x55,  0x56,  0x57,  0x58,  0x59,  0x5A,  0x5B,  0x5C,  0x5D,  0x5E,  0x5F,  0x6CE,
    0x6CF, 0x6D0, 0x6D1, 0x6D2, 0x6D3, 0x6D4, 0x6D5, 0x6D6, 0x6D7, 0x6D8, 0x6D9, 0x6DA, 0x6DB, 0x6DC, 0x6DD,
    0x6DE, 0x6DF, 0x6E0, 0x6E1, 0x6E2, 0x6E3, 0x6E4, 0x6E5, 0x6E6, 0x6E7, 0x6FC, 0x6FD, 0x6FE, 0x6FF};

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
}  // namespace

ZLVL01::ZLVL01() {
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | ZLVL01() Class");
  epbulkin = 0x82;
  camgain = 10.0;
  cambits = 8;
  camchannels = 1;
  camtime = 20000.0;
  ccdchipw = 6.6;
  ccdchiph = 5.32;
  ccdpixelw = ccdpixelh = 5.2;
  camx = ccdimagew = kWidth;
  camy = ccdimageh = kHeight;
  roixstart = roiystart = 0;
  roixsize = kWidth;
  roiysize = kHeight;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
}

uint16_t ZLVL01::Gain16() const { return ZlvSaturate<uint16_t>(camgain); }

bool ZLVL01::setParameters(void* handle, uint32_t, uint32_t, uint32_t width, uint32_t height, uint16_t gain) {
  uint32_t index = static_cast<uint32_t>(gain * 74 * 0.01 + 0.5);
  if (index > 73) index = 73;
  const uint16_t code = kGainCodes[index];
  const uint32_t h4 = height & ~3u;
  framebytes = (width + kRowMargin) * (h4 + kRowsMargin);
  uint8_t packet[18];
  for (int i = 0; i < 4; i++) Put16(packet + 2 * i, code);
  Put16(packet + 8, 12);
  Put16(packet + 10, 20);
  Put16(packet + 12, static_cast<uint16_t>(h4 - 1));
  Put16(packet + 14, static_cast<uint16_t>(width - 1));
  Put16(packet + 16, static_cast<uint16_t>(h4 + 25));
  if (vendTXD_Ex(handle, kSensorRequest, static_cast<uint16_t>(framebytes), static_cast<uint16_t>(framebytes >> 16),
                 packet, sizeof packet) != 0)
    return false;
  zlvtime::SleepMs(kSensorSettleMs);
  if (vendTXD_Ex(handle, kSetupRequest, kSetupValue, 0, nullptr, 0) != 0) return false;
  zlvtime::SleepMs(kSetupSettleMs);
  vendTXD_Ex(handle, kApplyRequest, 0, 0, nullptr, 0);
  return true;
}

int32_t ZLVL01::SetChipGain(void*, double gain) {
  camgain = gain;
  return 0;
}

int32_t ZLVL01::SetChipExposeTime(void*, double us) {
  camtime = us;
  return 0;
}

int32_t ZLVL01::ReSetParams2cam(void* handle) {
  const int32_t r = SetChipExposeTime(handle, camtime);
  return r != 0 ? r : SetChipGain(handle, camgain);
}

int32_t ZLVL01::InitChipRegs(void* handle) {
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | InitChipRegs");
  uint8_t cmd = 0x00;
  iTXD_Ex(handle, &cmd, 1, epout);
  int32_t r;
  if ((r = SetChipResolution(handle, 0, 0, camx, camy)) != 0) return r;
  if ((r = SetChipExposeTime(handle, camtime)) != 0) return r;
  return SetChipGain(handle, camgain);
}

int32_t ZLVL01::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  if (static_cast<uint64_t>(x) + xsize > camx || static_cast<uint64_t>(y) + ysize > camy) return -1;
  roixstart = lastx = x;
  roiystart = lasty = y;
  roixsize = lastxsize = xsize;
  roiysize = lastysize = ysize;
  onlyStartX = onlyStartY = 0;
  onlySizeX = xsize;
  onlySizeY = ysize;
  psize = xsize * ysize * cambits / 8;
  totalp = 1;
  return 0;
}

int32_t ZLVL01::SetChipBinMode(void* handle, uint32_t, uint32_t) {
  // Only 1x1; this also ends a focus strip.
  roixstart = lastx;
  roiystart = lasty;
  roixsize = lastxsize;
  roiysize = lastysize;
  setParameters(handle, 0, 0, camx, camy, Gain16());
  return 0;
}

int32_t ZLVL01::SetFocusSetting(void* handle, uint32_t, uint32_t y) {
  uint32_t r = y < kStripMargin ? 0 : y - kStripMargin;
  if (r > kHeight - kStripRows) r = kHeight - kStripRows;
  roixstart = 0;
  roiystart = r;
  roixsize = kWidth;
  roiysize = kStripRows;
  camxbin = camybin = 1;
  camx = kWidth;
  camy = kHeight;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  setParameters(handle, 0, 0, kWidth, kHeight, Gain16());
  return 0;
}

int32_t ZLVL01::BeginSingleExposure(void* handle) {
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | BeginSingleExposure");
  flagquit = 0;
  const uint16_t gain = Gain16();
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | Call setParameters camgain %d", gain);
  // A sensor that was not programmed gives no frame to read.
  if (!setParameters(handle, 0, 0, camx, camy, gain)) return -1;
  // The exposure itself starts inside the frame read.
  return ZELVIC_READ_DIRECTLY;
}

int32_t ZLVL01::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | GetSingleFrame | Begin ");
  if (w == nullptr || h == nullptr || bpp == nullptr || channels == nullptr || buffer == nullptr) return -1;
  *w = roixsize, *h = roiysize, *bpp = cambits, *channels = camchannels;
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | GetSingleFrame | pW pH pBpp pChannels %d %d %d %d", *w, *h, *bpp, *channels);
  const uint16_t e = ZlvSaturate<uint16_t>(camtime * 0.001);
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | GetSingleFrame | vendRXD 0x12 (set exposure) %d", e);
  uint8_t zero[2] = {0, 0};
  // Without a started exposure no frame will come: no wait for one.
  if (framebytes == 0 || vendTXD_Ex(handle, kExposeRequest, e, 0, zero, sizeof zero) != 0) return -1;
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | GetSingleFrame | readUSB2B start");
  const int32_t r = readUSB2B(handle, rawarray, framebytes, 1, &readp, 0);
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | GetSingleFrame | readUSB2B end");
  if (r != 0) return r;
  ZELVICImageROI(rawarray, camx + kRowMargin, camy, cambits, roiarray, roixstart, roiystart, roixsize, roiysize);
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | GetSingleFrame | roi end");
  memcpy(buffer, roiarray, static_cast<size_t>(roixsize) * roiysize * cambits / 8);
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | GetSingleFrame | memcpy end");
  OutputDebugPrintf(4, "ZELVIC| ZLVL01 | GetSingleFrame | End");
  return 0;
}

int32_t ZLVL01::Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) {
  SendGuidePulse(handle, direction, ms);
  return 0;
}

int32_t ZLVL01::IsChipHasFunction(CONTROL_ID id) {
  constexpr uint64_t kHas = zlvccd::IdMask({0, 1, 5, 6, 8, 19, 21, 34, 57});
  return zlvccd::AnswerOf(kHas, static_cast<uint32_t>(id));
}

int32_t ZLVL01::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  if (min == nullptr || max == nullptr || step == nullptr) return -1;
  switch (id) {
    case CONTROL_BRIGHTNESS:
    case CONTROL_CONTRAST:
      *min = -1.0, *max = 1.0, *step = 0.1;
      break;
    case CONTROL_GAMMA:
      *min = 0, *max = 2.0, *step = 0.1;
      break;
    case CONTROL_GAIN:
      *min = 0, *max = 100, *step = 1;
      break;
    case CONTROL_EXPOSETIME:
      *min = 1000, *max = kLongestExposureUs, *step = 1000;
      break;
    default:
      return -1;
  }
  return 0;
}
