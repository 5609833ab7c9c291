/*
 * Controls two CCD cameras through small register writes sent as USB vendor requests. ZLVSI2CBASE
 * does the common work of exposure, ranges and replaying settings, while each model supplies its
 * gain registers, bin modes and start sequence. InitChipRegs sends the stored exposure, gain and
 * bins again through ApplySettings. A bin mode fixes the transfer size in psize and totalp, which
 * ZLVS05 uses when it reads a frame, so the mode must be chosen before the exposure and left alone
 * until the read is done.
 */
#include "ZLVSI2C.h"

#include <algorithm>
#include <cstring>

#include "ZLVCCDFRAME.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"

namespace {
constexpr uint8_t kByteRequest = 0xB5, kWordRequest = 0xB6, kGainRequest = 0xB4, kFineToneRequest = 0x14;
constexpr uint16_t kByteValue = 2, kWordValue = 3, kDevice = 0x78;
// The models use these registers differently: ZLVS05 puts its choice of bin mode in kStart, while
// ZLVS08 puts the bin in kBin and writes kStart last to begin.
constexpr uint8_t kStart = 0x00, kBin = 0x01;
constexpr uint32_t kStripWidth = 3584, kStripHeight = 200, kStripPsize = 7168;

using zlvccd::IdMask;
}  // namespace

ZLVSI2CBASE::ZLVSI2CBASE(uint8_t exposureHigh, uint8_t exposureLow, uint64_t has)
    : exposureHigh_(exposureHigh), exposureLow_(exposureLow), has_(has) {
  epbulkin = 0x86;
  intreadlen = 4;
  camtime = 1.0;
  camgain = 0.0;
  camoffset = 130.0;
  camxbin = camybin = 1;
  camchannels = 1;
  zelvicspeed = 1;
  chipoutputbits = 8;
  ccdchipw = 36.1;
  ccdchiph = 24.0;
  ccdpixelw = ccdpixelh = 7.4;
  ccdimageh = camy = 3328;
}

int32_t ZLVSI2CBASE::I2CWriteByte(void* handle, uint8_t reg, uint8_t value) {
  uint8_t data[2] = {reg, value};
  return vendTXD_Ex(handle, kByteRequest, kByteValue, kDevice, data, sizeof data);
}

void ZLVSI2CBASE::I2CWriteWord(void* handle, uint8_t reg, uint16_t value) {
  uint8_t data[3] = {reg, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  vendTXD_Ex(handle, kWordRequest, kWordValue, kDevice, data, sizeof data);
}

int32_t ZLVSI2CBASE::WriteGain(void* handle, uint8_t reg, uint8_t value) {
  uint8_t data[2] = {reg, value};
  return vendTXD(handle, kGainRequest, data, sizeof data);
}

uint32_t ZLVSI2CBASE::GainValue(double g) { return ZlvSaturate<uint32_t>(g); }

// Keeps the full value in camtime and sends whole milliseconds, low byte first. For 2000000 us
// that is 2000 ms, 0x07D0, so 0xD0 and then 0x07; 70 seconds is sent as 65535 ms. The result is 0
// whatever the writes return.
int32_t ZLVSI2CBASE::SetChipExposeTime(void* handle, double us) {
  camtime = us;
  // The camera's field holds 16 bits of ms: longer exposures take its longest.
  const uint16_t ms = ZlvSaturate<uint16_t>(us * 0.001);
  I2CWriteByte(handle, exposureLow_, static_cast<uint8_t>(ms));
  I2CWriteByte(handle, exposureHigh_, static_cast<uint8_t>(ms >> 8));
  return 0;
}

int32_t ZLVSI2CBASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  if (min == nullptr || max == nullptr || step == nullptr) return -1;
  if (id == CONTROL_GAIN) {
    *min = 0, *max = 511, *step = 1;
  } else if (id == CONTROL_EXPOSETIME) {
    *min = 1000, *max = kLongestExposureUs, *step = 1000;
  } else {
    return -1;
  }
  return 0;
}

int32_t ZLVSI2CBASE::BeginLiveExposure(void*) { return -1; }
int32_t ZLVSI2CBASE::StopLiveExposure(void*) { return -1; }
int32_t ZLVSI2CBASE::GetLiveFrame(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return -1; }

int32_t ZLVSI2CBASE::IsChipHasFunction(CONTROL_ID id) {
  return zlvccd::AnswerOf(has_, static_cast<uint32_t>(id));
}

// There are two modes, so any pair other than 1x1, for example 2x2, selects 4x4 and still returns
// 0. The bins then read 4, not what was asked for.
int32_t ZLVSI2CBASE::SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  if (wbin == 1 && hbin == 1) {
    InitBIN11Mode(handle);
  } else {
    InitBIN44Mode(handle);
  }
  return 0;
}

int32_t ZLVSI2CBASE::SetFocusSetting(void*, uint32_t, uint32_t) {
  camxbin = camybin = 1;
  camx = kStripWidth;
  camy = kStripHeight;
  psize = kStripPsize;
  SetEffective(kStripWidth, kStripHeight);
  return -1;
}

void ZLVSI2CBASE::SetEffective(uint32_t w, uint32_t h) {
  onlyStartX = onlyStartY = 0;
  onlySizeX = w;
  onlySizeY = h;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
}

// Sends the stored values back through the normal setters and stops at the first that returns
// nonzero. A newly built object has bins of 1, so its first pass selects the 1x1 mode.
int32_t ZLVSI2CBASE::ApplySettings(void* handle) {
  int32_t r;
  if ((r = SetChipExposeTime(handle, camtime)) != 0) return r;
  if ((r = SetChipGain(handle, camgain)) != 0) return r;
  return SetChipBinMode(handle, camxbin, camybin);
}

// --- ZLVS05 ---

namespace {
constexpr const char* kS05 = "ZLVS05";
constexpr uint8_t kS05ExposureHigh = 0x18, kS05ExposureLow = 0x19;
constexpr uint8_t kS05Setup = 0x13, kS05WordA = 0x1C, kS05WordB = 0x1E;
constexpr uint16_t kS05WordBValue = 1024;
constexpr uint32_t kS05Width = 4960;
}  // namespace

ZLVS05::ZLVS05() : ZLVSI2CBASE(kS05ExposureHigh, kS05ExposureLow, IdMask({6, 8, 21, 24, 57})) {
  ccdimagew = camx = kS05Width;
  cambits = 16;
}

void ZLVS05::Setup(void* handle, uint32_t bin, uint32_t height, uint32_t block, uint32_t blocks) {
  I2CWriteByte(handle, kS05Setup, 0);
  I2CWriteWord(handle, kS05WordA, 0);
  I2CWriteWord(handle, kS05WordB, kS05WordBValue);
  camxbin = camybin = bin;
  camx = kS05Width;
  camy = height;
  psize = block;
  totalp = blocks;
  SetEffective(kS05Width, height);
}

// The width stays 4960 in both modes, at one byte a pixel. 27648 x 597 = 16505856 bytes and the
// single 2776576-byte block each fall 1024 short of width times height, a gap that GetSingleFrame
// fills with black.
void ZLVS05::InitBIN11Mode(void* handle) { Setup(handle, 1, 3328, 27648, 597); }
void ZLVS05::InitBIN44Mode(void* handle) { Setup(handle, 4, 560, 2776576, 1); }

// Spreads the gain over registers 4 to 7, high byte first: 300 goes out as 0, 0, 1, 44.
int32_t ZLVS05::SetChipGain(void* handle, double gain) {
  camgain = gain;
  const uint32_t u = GainValue(gain);
  WriteGain(handle, 4, static_cast<uint8_t>(u >> 24));
  WriteGain(handle, 5, static_cast<uint8_t>(u >> 16));
  WriteGain(handle, 6, static_cast<uint8_t>(u >> 8));
  WriteGain(handle, 7, static_cast<uint8_t>(u));
  return 0;
}

int32_t ZLVS05::InitChipRegs(void* handle) {
  const int32_t r = ApplySettings(handle);
  if (r != 0) return r;
  I2CWriteByte(handle, kStart, 1);
  return 0;
}

int32_t ZLVS05::BeginSingleExposure(void* handle) {
  flagquit = 0;
  beginVideo(handle);
  // SetChipBinMode leaves the bins at 1x1 or 4x4, so one of these writes applies. It replaces the
  // 1 that InitChipRegs put in the same register.
  if (camxbin == 1 && camybin == 1) I2CWriteByte(handle, kStart, 0);
  if (camxbin == 4 && camybin == 4) I2CWriteByte(handle, kStart, 1);
  return 0;
}

int32_t ZLVS05::DisConnectCamera(void* handle) {
  // The exposure goes down to 2 ms while the handle is still open. This also overwrites camtime,
  // so a later InitChipRegs would send 2 ms unless the exposure is set again.
  SetChipExposeTime(handle, 2000.0);
  closeCamera(handle);
  ZlvLog(4, kS05, "DisConnectCamera", "DisConnectCamera");
  return 0;
}

int32_t ZLVS05::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  if (w == nullptr || h == nullptr || bpp == nullptr || channels == nullptr || buffer == nullptr) return -1;
  *w = camx, *h = camy, *bpp = cambits, *channels = camchannels;
  // The blocks are counted where the reading progress looks.
  if (readUSB2B(handle, rawarray, psize, totalp, &readp, 0) != 0) {
    ZlvLog(4, kS05, "GetSingleFrame", "read usb failed\n");
    return -1;
  }
  const uint64_t pixels = static_cast<uint64_t>(camx) * camy;
  if (cambits != 16) {
    memcpy(buffer, rawarray, static_cast<size_t>(pixels * cambits / 8));
    return 0;
  }
  // The camera sends 1024 bytes fewer than the frame has pixels: those
  // pixels are black rather than what the buffer held before.
  const uint64_t got = std::min<uint64_t>(pixels, static_cast<uint64_t>(psize) * totalp);
  // Each camera byte becomes the high half of a little-endian 16-bit pixel, so 128 turns into
  // 32768. The caller's buffer must therefore hold two bytes for each pixel, 33013760 for the 1x1
  // frame.
  for (uint64_t i = 0; i < pixels; i++) {
    buffer[2 * i] = 0;
    buffer[2 * i + 1] = i < got ? rawarray[i] : 0;
  }
  return 0;
}

// --- ZLVS08 ---

namespace {
constexpr const char* kS08 = "ZLVS08";
constexpr uint8_t kS08ExposureHigh = 0x14, kS08ExposureLow = 0x15;
constexpr uint32_t kS08Width = 5120;
}  // namespace

ZLVS08::ZLVS08() : ZLVSI2CBASE(kS08ExposureHigh, kS08ExposureLow, IdMask({6, 8, 17, 21, 24, 29, 57})) {
  ccdimagew = 4980;
  camx = kS08Width;
  cambits = 8;
}

// Changes host fields alone; the camera learns of the bin when BeginSingleExposure writes kBin.
void ZLVS08::Setup(uint32_t bin, uint32_t height, uint32_t bytes) {
  camxbin = camybin = bin;
  chipoutputsizex = kS08Width;
  chipoutputsizey = height;
  chipoutputbits = 8;
  psize = bytes;
  totalp = 1;
  SetEffective(kS08Width, height);
}

// These byte counts are not plain products: 17034240 is 5120 x 3327, one line under the frame, and
// 4258816 is 1024 less than 5120 x 832.
void ZLVS08::InitBIN11Mode(void*) { Setup(1, 3328, 17034240); }
void ZLVS08::InitBIN44Mode(void*) { Setup(4, 832, 4258816); }

int32_t ZLVS08::SetChipGain(void* handle, double gain) {
  camgain = gain;
  const uint32_t u = GainValue(gain);
  WriteGain(handle, 7, 0);
  WriteGain(handle, 8, 0);
  WriteGain(handle, 9, static_cast<uint8_t>(u / 256));
  WriteGain(handle, 10, static_cast<uint8_t>(u & 0xFF));
  return 0;
}

int32_t ZLVS08::InitChipRegs(void* handle) {
  const int32_t r = ApplySettings(handle);
  if (r != 0) return r;
  I2CWriteByte(handle, kBin, 1);
  return 0;
}

// Bins are not sent again here, since BeginSingleExposure writes them before each exposure.
int32_t ZLVS08::ReSetParams2cam(void* handle) {
  const int32_t r = SetChipExposeTime(handle, camtime);
  return r != 0 ? r : SetChipGain(handle, camgain);
}

int32_t ZLVS08::SetChipResolution(void*, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t ZLVS08::SetChipBitsMode(void*, uint32_t) { return 0; }

int32_t ZLVS08::BeginSingleExposure(void* handle) {
  flagquit = 0;
  if (camxbin == 1 && camybin == 1) I2CWriteByte(handle, kBin, 1);
  if (camxbin == 4 && camybin == 4) I2CWriteByte(handle, kBin, 4);
  beginVideo(handle);
  I2CWriteByte(handle, kStart, 1);
  return 0;
}

// Refuses with -1, touching nothing, while streammode is nonzero. Otherwise flagquit stays set
// until BeginSingleExposure clears it; the function argument serves the log alone.
int32_t ZLVS08::Cancel(void* handle, const char* function) {
  if (streammode != 0) return -1;
  ZlvLog(4, kS08, function, "%s", function);
  flagquit = 1;
  sendForceStop(handle);
  uint8_t stop = 0xFF;
  sendInterrupt(handle, 1, &stop);
  return 0;
}

int32_t ZLVS08::CancelExposing(void* handle) { return Cancel(handle, "CancelExposing"); }
int32_t ZLVS08::CancelExposingAndReadout(void* handle) { return Cancel(handle, "CancelExposingAndReadout"); }

int32_t ZLVS08::SetFineTone(void* handle, uint8_t, uint8_t b, uint8_t c, uint8_t d) {
  // Packs three values at steps of 64, six bits each, and sends the sum high byte first; the first
  // tone argument is unused. With b = 1, c = 2 and d = 3 the sum is 1 + 128 + 12288 = 12417, sent
  // as 0, 0, 0x30, 0x81. A value above 63 carries into the next field.
  const uint32_t v = b + 64u * c + 4096u * d;
  uint8_t data[5] = {0x0F, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                     static_cast<uint8_t>(v)};
  return vendTXD(handle, kFineToneRequest, data, sizeof data);
}

// This camera delivers no frame: a single-frame request ends with the SDK's time-out.
int32_t ZLVS08::GetSingleFrame(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return -1; }
