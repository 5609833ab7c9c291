/*
 * Drives a camera that streams raw frames of a fixed size, from which the host cuts the image.
 * Exposure and gain go out at once as commands, while the speed is only stored until
 * SetChipResolution puts it into tobreg and sends that block. SetChipResolution also sets psize
 * and the lead bytes GetLiveFrame counts on, so it has to run before a frame is read. Start clears
 * flagquit and begins the video; StopLiveExposure and EndLiveRead set the flag so that a waiting
 * read ends.
 */
#include "ZLVL16.h"

#include <cstring>

#include "ZLVCCDFRAME.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {
constexpr uint32_t kWidth = 640, kHeight = 480;
// The cut drops 32 columns on the left and 20 on the right (692 - 32 - 640), and 12 rows both
// above and below (504 - 12 - 480).
constexpr uint32_t kRawWidth = 692, kRawHeight = 504, kImageX = 32, kImageY = 12;
constexpr uint32_t kStripRows = 200, kStripMargin = 100;
constexpr uint8_t kStop = 0xFF;
constexpr uint8_t kGuideRequest = 0x10;
constexpr uint16_t kGuideEnd = 0x18, kGuideEndOther = 0x22;
constexpr double kExposureSettleMs = 10;
// Gains from 64 are the digital steps 0..3 at the top analog code.
constexpr double kDigitalFrom = 64;
constexpr uint16_t kTopGainCode = 1023;
}  // namespace

ZLVL16::ZLVL16() {
  camtime = 1000.0;
  camgain = 0;
  camchannels = 1;
  zelvicspeed = 1;
  camxbin = camybin = 1;
  ccdchipw = 4.46;
  ccdchiph = 3.8;
  ccdpixelw = ccdpixelh = 5.6;
  epbulkin = 0x86;
  cambits = 16;
  camx = ccdimagew = kWidth;
  camy = ccdimageh = kHeight;
  onlyStartX = onlyStartY = 0;
  onlySizeX = kWidth;
  onlySizeY = kHeight;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
}

// The speed is settled before SetChipResolution, which turns it into tobreg.SPEED and sends the
// block last. The first non-zero result ends the sequence and is returned.
int32_t ZLVL16::InitChipRegs(void* handle) {
  int32_t r;
  if ((r = SetChipSpeed(handle, zelvicspeed)) != 0) return r;
  if ((r = SetChipExposeTime(handle, camtime)) != 0) return r;
  if ((r = SetChipGain(handle, camgain)) != 0) return r;
  return SetChipResolution(handle, 0, 0, kWidth, kHeight);
}

int32_t ZLVL16::SetChipSpeed(void*, uint32_t speed) {
  // 16-bit read-out has only the slow speed.
  zelvicspeed = cambits == 16 ? 0 : speed;
  return 0;
}

int32_t ZLVL16::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  // The window is only recorded: neither the block sent below nor the cut in GetLiveFrame depends
  // on it.
  roixstart = x, roiystart = y, roixsize = xsize, roiysize = ysize;
  if (cambits == 8) {
    // psize is the raw frame plus 2 * Patch lead bytes: 692 * 504 + 2 * 208 = 349184 here, and 692
    // * 504 * 2 + 2 * 160 = 697856 at 16 bits. Change Patch and psize together, because
    // GetLiveFrame skips 2 * Patch bytes.
    psize = 349184;
    tobreg.Patch = 208;
    tobreg.PKT42 = 1;
    tobreg.SPEED = zelvicspeed == 1 ? 3 : 0;
  } else if (cambits == 16) {
    zelvicspeed = 0;
    tobreg.SPEED = 0;
    tobreg.Patch = 160;
    tobreg.PKT42 = 0;
    psize = 697856;
  }
  totalp = 1;
  tobreg.LineSize = kRawWidth;
  rawwidth = kRawWidth, rawheight = kRawHeight;
  imagewidth = kWidth, imageheight = kHeight;
  imagex = kImageX, imagey = kImageY;
  tobreg.PKT58 = 32;
  tobreg.PKT59 = tobreg.PKT60 = tobreg.PKT61 = tobreg.PKT32 = tobreg.PKT36 = 0;
  return sendRegisterTobrel(handle, tobreg);
}

int32_t ZLVL16::SetChipExposeTime(void* handle, double us) {
  camtime = us;
  // The split into n and rows works in milliseconds, so 20000 us enters as 20. Its constants
  // follow the PKT60 and SPEED held in tobreg at this moment.
  const double t = us * 0.001;
  const bool slowLines = tobreg.PKT60 == 0;
  const double A = slowLines ? 0.23 : 0.845, B = slowLines ? 3.2 : 3.8, C = slowLines ? 503.0 : 299.0;
  const double D = tobreg.SPEED == 0 ? 0.066 : 0.037;
  uint32_t n = 0;
  int32_t rows = 0;
  getExpSetting(t, &n, &rows, A, B, C, D);
  setTobrelExp_INT(handle, n);
  zlvtime::SleepMs(kExposureSettleMs);
  setTobrelLiveExp_INT(handle, static_cast<uint16_t>(rows));
  return 0;
}

int32_t ZLVL16::SetChipGain(void* handle, double gain) {
  camgain = gain;
  // Negative and NaN gains are the lowest one.
  if (!(gain >= kDigitalFrom)) {
    // The digital step goes back to 0 so that one from an earlier high gain does not stay on. The
    // analog code is 16 per unit: 10 gives 160 and 63 gives 1008, while 64 would give 1024, just
    // past the top code.
    setTobrelDigitalGain_INT(handle, 0);
    setTobrelGain_INT(handle, ZlvSaturate<uint16_t>(gain * 16));
  } else if (gain == 64 || gain == 65 || gain == 66 || gain == 67) {
    // A gain of 66 sends digital step 2 with analog code 1023.
    setTobrelDigitalGain_INT(handle, static_cast<uint8_t>(gain - kDigitalFrom));
    setTobrelGain_INT(handle, kTopGainCode);
  }
  return 0;
}

int32_t ZLVL16::Start(void* handle) {
  // A stopped or cancelled live mode delivers again once started.
  flagquit = 0;
  uint8_t stop = kStop;
  sendInterrupt(handle, 1, &stop);
  return beginVideo(handle);
}

int32_t ZLVL16::BeginLiveExposure(void* handle) { return Start(handle); }
int32_t ZLVL16::BeginSingleExposure(void* handle) { return Start(handle); }

int32_t ZLVL16::StopLiveExposure(void* handle) {
  // A live read waiting for a frame ends on it: none comes after the stop.
  flagquit = 1;
  uint8_t stop = kStop;
  return sendInterrupt(handle, 1, &stop);
}

int32_t ZLVL16::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                             uint8_t* buffer) {
  if (w == nullptr || h == nullptr || bpp == nullptr || channels == nullptr || buffer == nullptr) return -1;
  if (rawarray == nullptr || roiarray == nullptr) return -1;
  *w = camx, *h = camy, *bpp = cambits, *channels = camchannels;
  readp = 0;
  memset(rawarray, 0, static_cast<size_t>(camx) * camy * cambits / 8);
  const int32_t r = readUSB2B(handle, rawarray, psize, totalp, &readp, 0);
  // The image starts after the frame's lead bytes; samples go on as sent.
  ZELVICImageROI(rawarray + 2u * tobreg.Patch, kRawWidth, kRawHeight, cambits, roiarray, kImageX, kImageY, kWidth,
                 kHeight);
  // The caller's buffer must hold the full 640 x 480 image, 614400 bytes at 16 bits. It is filled
  // whatever the read returned, so only r tells whether the transfer succeeded.
  memcpy(buffer, roiarray, static_cast<size_t>(kWidth) * kHeight * cambits / 8);
  return r;
}

int32_t ZLVL16::GetSingleFrame(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return -1; }

int32_t ZLVL16::SetChipBinMode(void*, uint32_t, uint32_t) { return 0; }

int32_t ZLVL16::SetFocusSetting(void*, uint32_t, uint32_t y) {
  // The strip starts 100 rows above y and is held inside the image: y = 250 gives 150, y = 50
  // gives 0, and y = 400 gives 280 instead of 300.
  uint32_t r = y < kStripMargin ? 0 : y - kStripMargin;
  if (r > kHeight - kStripRows) r = kHeight - kStripRows;
  roixstart = 0, roiystart = r, roixsize = kWidth, roiysize = kStripRows;
  return 0;
}

int32_t ZLVL16::Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) {
  // The closing request follows the pulse, and its value depends on whether SendGuidePulse knew
  // the direction.
  const bool known = SendGuidePulse(handle, direction, ms);
  vendRXD_Ex(handle, kGuideRequest, 0, known ? kGuideEnd : kGuideEndOther, nullptr, 0);
  return 0;
}

int32_t ZLVL16::DisConnectCamera(void* handle) {
  // The exposure command needs the open handle, so it goes before closeCamera.
  setTobrelExp_INT(handle, 0);
  closeCamera(handle);
  return 0;
}

int32_t ZLVL16::IsChipHasFunction(CONTROL_ID id) {
  constexpr uint64_t kHas = zlvccd::IdMask({6, 8, 9, 19, 21, 35, 57, 58});
  return zlvccd::AnswerOf(kHas, static_cast<uint32_t>(id));
}

int32_t ZLVL16::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  if (min == nullptr || max == nullptr || step == nullptr) return -1;
  switch (id) {
    // The gain range matches SetChipGain: 0 to 63 are analog, 64 to 67 the digital steps.
    case CONTROL_GAIN:
      *min = 0, *max = 67, *step = 1;
      break;
    case CONTROL_EXPOSETIME:
      *min = 1, *max = 3600000000.0, *step = 1;
      break;
    case CONTROL_SPEED:
      *min = 0, *max = 1, *step = 1;
      break;
    default:
      return -1;
  }
  return 0;
}
