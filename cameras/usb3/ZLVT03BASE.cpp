#include "ZLVT03BASE.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVT03BASE";

// The read-out frame and its margins around the light-sensitive area.
constexpr uint32_t kFrameW = 4968, kFrameH = 3378;
constexpr uint32_t kLeft = 4, kRight = 28, kTop = 82, kBottom = 10;
constexpr double kPixelMm = 0.0048;
constexpr double kPeriodDiv2 = 0.04;
constexpr double kPeriodDiv3 = 0.05998800239952009;
// Lines of the frame beyond the rows read out, and the sleep window.
constexpr uint32_t kVmaxExtra = 122;
constexpr uint32_t kSleepBeforeEnd = 12;
constexpr uint16_t kSleepEnd = 58;
constexpr double kPollMs = 30;

// FPGA registers of the SPI-sleep list that each writer fills.
constexpr uint16_t kListOffset = 166, kListRed = 170, kListGreen = 174, kListBlue = 182, kListShs = 186,
                   kListCropStart = 190, kListCropHeight = 194;

uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>(v >> 8 & 0xFF); }

// A host value as a 16-bit register value, saturated.
uint16_t ToU16(double v) { return static_cast<uint16_t>(std::min<uint32_t>(ZlvSaturate<uint32_t>(v), 0xFFFF)); }

// The sensor's power-up register image, written register by register.
struct RegImage {
  uint8_t bytes[256] = {};
  constexpr RegImage() {
    const uint8_t head[] = {0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0xC0, 0x00, 0x0C, 0x00, 0x02};
    const uint8_t tail[] = {0x20, 0x0F, 0xE1, 0x0F, 0x00, 0x00};
    for (size_t i = 0; i < sizeof head; i++) bytes[i] = head[i];
    for (size_t i = 0; i < sizeof tail; i++) bytes[256 - sizeof tail + i] = tail[i];
  }
};
constexpr RegImage kImage;

// The settings written after the image: the timing registers again, then
// the sensor's standby release.
struct RegPair {
  uint8_t reg, value;
};
constexpr RegPair kHeadPairs[] = {{0x06, 0x00}, {0x07, 0x00}, {0x08, 0x20}, {0x09, 0x00}, {0x0A, 0x02}};
constexpr RegPair kTailPairs[] = {{0x38, 0x00}, {0x39, 0x00}, {0x3A, 0x00}, {0x01, 0x02}};
// Registers 0x0B-0x3F between them take the image's values.
constexpr uint8_t kMidFirst = 0x0B, kMidLast = 0x3F;
static_assert(std::size(kHeadPairs) + (kMidLast - kMidFirst + 1) + std::size(kTailPairs) == 62, "62 pairs");

// A thread of this class reaches its camera through the device record.
ZLVT03BASE* CameraOf(void* handle, int* index) {
  *index = zelvic_handle2index(handle);
  if (*index < 0) return nullptr;
  return dynamic_cast<ZLVT03BASE*>(cydev[*index].camera);
}

bool Removed(int index) { return cydev[index].status.load() == ZELVIC_CAMERA_REMOVED; }

}  // namespace

ZLVT03BASE::ZLVT03BASE() {
  overscanleft = kLeft;
  overscanright = kRight;
  overscantop = kTop;
  overscanbottom = kBottom;
  ccdpixelw = ccdpixelh = 4.8;
  ccdchipw = 23.6928;
  ccdchiph = 15.7728;
  ccdimagew = camx = kFrameW - kLeft - kRight;
  ccdimageh = camy = kFrameH - kTop - kBottom;
  ZlvLog(4, kFile, "ZLVT03BASE", " constructor called: ccdimagew x ccdimageh : %d x %d\n\n", ccdimagew, ccdimageh);
  streammode = 0;
  camchannels = 1;
  usbtraffic = 0;
  camtime = 20000.0;
  bayerpattern = 4;
  flagquit = 1;
}

ZLVT03BASE::~ZLVT03BASE() { ZlvLog(4, kFile, "~ZLVT03BASE", "destructor called.\n\n"); }

void ZLVT03BASE::ResetParameters() {
  lastshr = static_cast<int32_t>(0xFFFFFFFF);
  lastsleepframes = 0xFFFF;
  lastoutputx = lastoutputy = lastoutputbits = 0xFFFFFFFF;
  hmax_ref = 720;
  vmax_ref = 3474;
  shr = 1;
  sleepframes = 1;
  camoffset = 45.0;
  camgain = streammode == 1 ? 10.0 : 2000.0;
  camred2green = camgreen = camblue2green = 1.0;
  ddrvalue = 1;
  camampv = 1.0;
  islive = 0;
  skipframes = 1;
}

// ---------------------------------------------------------------------------
// Sensor and SPI-sleep list writes

int32_t ZLVT03BASE::WriteCMOS(void* handle, uint8_t reg, uint16_t value) {
  uint8_t b = Lo(value);
  return vendTXD_Ex(handle, 0xB8, 0x81, reg, &b, 1);
}

void ZLVT03BASE::WriteMirrored(void* handle, uint16_t listAt, std::initializer_list<std::pair<uint8_t, uint8_t>> pairs) {
  for (const auto& p : pairs) WriteCMOS(handle, p.first, p.second);
  for (const auto& p : pairs) {
    WriteFPGA(handle, listAt++, p.first);
    WriteFPGA(handle, listAt++, p.second);
  }
}

void ZLVT03BASE::InitSPISleep(void* handle) {
  static const RegPair kList[] = {{160, 0}, {161, 12}, {162, 1}, {163, 2}, {164, 1}, {165, 2}, {198, 1}, {199, 2}};
  for (const RegPair& p : kList) WriteFPGA(handle, p.reg, p.value);
}

void ZLVT03BASE::WriteCMOSSHS(void* handle, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  WriteMirrored(handle, kListShs, {{5, Lo(u)}, {6, Hi(u)}});
}

void ZLVT03BASE::SetCMOSCrop(void* handle, uint32_t start, uint32_t height) {
  WriteMirrored(handle, kListCropStart, {{11, Lo(start)}, {12, Hi(start)}});
  WriteMirrored(handle, kListCropHeight, {{13, Lo(height)}, {14, Hi(height)}});
}

void ZLVT03BASE::WriteCMOSAnalogGainRed(void* handle, uint16_t v) {
  v = std::min<uint16_t>(v, 4095);
  WriteMirrored(handle, kListRed, {{50, Lo(v)}, {51, Hi(v)}});
}

void ZLVT03BASE::WriteCMOSAnalogGainGreen(void* handle, uint16_t v) {
  v = std::min<uint16_t>(v, 4095);
  WriteMirrored(handle, kListGreen, {{52, Lo(v)}, {53, Hi(v)}, {56, Lo(v)}, {57, Hi(v)}});
}

void ZLVT03BASE::WriteCMOSAnalogGainBlue(void* handle, uint16_t v) {
  v = std::min<uint16_t>(v, 4095);
  WriteMirrored(handle, kListBlue, {{54, Lo(v)}, {55, Hi(v)}});
}

void ZLVT03BASE::WriteCMOSOffset(void* handle, uint16_t v) {
  v = std::min<uint16_t>(v, 2047);
  WriteMirrored(handle, kListOffset, {{35, Lo(v)}, {36, Hi(v)}});
}

int32_t ZLVT03BASE::WriteFPGADigitalGain(void* handle, uint16_t v) { return WriteFPGA(handle, 18, v); }

void ZLVT03BASE::InitRegs(void* handle) {
  for (uint32_t i = 0; i < 256; i++) WriteCMOS(handle, static_cast<uint8_t>(i), kImage.bytes[i]);
  for (const RegPair& p : kHeadPairs) WriteCMOS(handle, p.reg, p.value);
  for (uint32_t reg = kMidFirst; reg <= kMidLast; reg++) WriteCMOS(handle, static_cast<uint8_t>(reg), kImage.bytes[reg]);
  for (const RegPair& p : kTailPairs) WriteCMOS(handle, p.reg, p.value);
}

// ---------------------------------------------------------------------------
// Pixel clock and start-up

int32_t ZLVT03BASE::SetFreqDiv(void* handle, uint8_t divider) {
  pixelperiod = divider == 3 ? kPeriodDiv3 : kPeriodDiv2;
  return WriteFPGA(handle, 11, divider);
}

int32_t ZLVT03BASE::CalcFreqDiv(void* handle) { return SetFreqDiv(handle, cambits == 8 ? 2 : 3); }

void ZLVT03BASE::FPGASPIMode(void* handle) {
  WriteCMOSSHS(handle, 1);
  InitSPISleep(handle);
  SetSleepStart(handle, static_cast<uint16_t>(vmax_ref - kSleepBeforeEnd));
  SetSleepEnd(handle, kSleepEnd);
  SetSleepFrames(handle, 1);
  SpiPath(handle, 1);
}

void ZLVT03BASE::FX3SPIMode(void* handle) {
  SpiPath(handle, 0);
  SetIDLE(handle);
  EnableDDR(handle);
  SetDDRFullSize(handle, 60000);
  SetPatchVPosition(handle, 0xFFFFFFFF);
  CalcFreqDiv(handle);
  CMOSReset(handle);
  SetHMAX(handle, hmax_ref);
  SetVMAX(handle, vmax_ref);
  InitRegs(handle);
  SetChipOffset(handle, camoffset);
  SetChipGain(handle, camgain);
  SetChipWBBlue(handle, camblue2green);
  SetChipWBRed(handle, camred2green);
  SetChipWBGreen(handle, camgreen);
  WriteCMOS(handle, 1, 2);
  DisableLock(handle);
  AMPVControl(handle, 0);
  InitSPISleep(handle);
  ReleaseIDLE(handle);
}

int32_t ZLVT03BASE::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "InitChipRegs");
  ResetParameters();
  // The buffers were sized for the geometry before this start-up; the
  // single-frame geometry needs more.
  const uint32_t before = GetChipMemoryLength();
  if (streammode == 1) {
    ccdimagew = kFrameW - kLeft - kRight;
    ccdimageh = kFrameH - kTop - kBottom;
    ccdchipw = ccdimagew * kPixelMm;
    ccdchiph = ccdimageh * kPixelMm;
    onlyStartX = onlyStartY = 0;
    onlySizeX = ccdimagew;
    onlySizeY = ccdimageh;
  } else {
    ccdimagew = kFrameW;
    ccdimageh = kFrameH;
    onlyStartX = kLeft;
    onlyStartY = kTop;
    onlySizeX = kFrameW - kLeft - kRight;
    onlySizeY = kFrameH - kTop - kBottom;
    ccdchipw = 23.8464;
    ccdchiph = 16.2144;
  }
  if (rawarray != nullptr && GetChipMemoryLength() > before) {
    free(rawarray);
    free(roiarray);
    rawarray = roiarray = nullptr;
    if (InitRawRoiArray(0) != 0) {
      ZlvLog(4, kFile, F, "no frame buffers of %u bytes", GetChipMemoryLength());
      return -1;
    }
  }
  camx = ccdimagew;
  camy = ccdimageh;
  ccdpixelw = ccdpixelh = 4.8;
  ZlvLog(4, kFile, F, "InitChipRegs: ccdimagew  x ccdimageh  : %d x %d\n", ccdimagew, ccdimageh);
  ZlvLog(4, kFile, F, "InitChipRegs: onlyStartX x onlyStartY : %d x %d\n", onlyStartX, onlyStartY);
  ZlvLog(4, kFile, F, "InitChipRegs: onlySizeX  x onlySizeY  : %d x %d\n", onlySizeX, onlySizeY);
  ZlvLog(4, kFile, F, "InitChipRegs: camx       x camy       : %d x %d\n\n", camx, camy);
  hmax_ref = 720;
  vmax_ref = ccdimageh + kVmaxExtra;
  FPGASPIMode(handle);
  FX3SPIMode(handle);

  struct Setting {
    CONTROL_ID id;
    bool always;
    const char* error;
    int32_t (*apply)(ZLVT03BASE& c, void* h);
  };
  static const Setting kSettings[] = {
      {CONTROL_SPEED, false, "InitChipRegs SetChipSpeed error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipSpeed(h, c.zelvicspeed); }},
      {CONTROL_SPEED, true, "InitChipRegs SetChipResolution error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipResolution(h, 0, 0, c.camx, c.camy); }},
      {CONTROL_USBTRAFFIC, false, "InitChipRegs SetChipUSBTraffic error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipUSBTraffic(h, c.usbtraffic); }},
      {CONTROL_GAIN, false, "InitChipRegs SetChipGain error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipGain(h, c.camgain); }},
      {CONTROL_OFFSET, false, "InitChipRegs SetChipOffset error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipOffset(h, c.camoffset); }},
      {CONTROL_BITSMODE, false, "InitChipRegs SetChipBitsMode error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipBitsMode(h, c.cambits); }},
      {CONTROL_EXPOSETIME, false, "InitChipRegs SetChipExposeTime error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipExposeTime(h, c.camtime); }},
      {CONTROL_WBRED, false, "InitChipRegs SetChipWBRed error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipWBRed(h, c.camred2green); }},
      {CONTROL_WBGREEN, false, "InitChipRegs SetChipWBGreen error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipWBGreen(h, c.camgreen); }},
      {CONTROL_WBBLUE, false, "InitChipRegs SetChipWBBlue error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipWBBlue(h, c.camblue2green); }},
      {CONTROL_TARGETTEMP, false, "SetChipCoolPWM error",
       [](ZLVT03BASE& c, void* h) { return c.SetChipCoolPWM(h, 0.0); }},
  };
  for (const Setting& s : kSettings) {
    if (!s.always && IsChipHasFunction(s.id) != 0) continue;
    const int32_t r = s.apply(*this, handle);
    if (r != 0) {
      ZlvLog(4, kFile, F, "%s", s.error);
      return r;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Settings

int32_t ZLVT03BASE::SetChipGain(void* handle, double gain) {
  const uint16_t v = ToU16(gain);
  if (streammode == 1) {
    WriteFPGADigitalGain(handle, v);
  } else {
    // Single frames take the gain on the sensor's analog stage, on all
    // three colours alike.
    WriteCMOSAnalogGainRed(handle, v);
    WriteCMOSAnalogGainGreen(handle, v);
    WriteCMOSAnalogGainBlue(handle, v);
    camred2green = camgreen = camblue2green = gain;
    WriteFPGADigitalGain(handle, 1);
  }
  camgain = gain;
  ZlvLog(4, kFile, "SetChipGain", "camgain %f", gain);
  return 0;
}

int32_t ZLVT03BASE::SetWhiteBalance(void* handle, const char* function, double v, double* member,
                                    void (ZLVT03BASE::*write)(void*, uint16_t)) {
  *member = v;
  ZlvLog(4, kFile, function, "%s %f", function, v);
  (this->*write)(handle, ToU16(v));
  return 0;
}

int32_t ZLVT03BASE::SetChipWBRed(void* handle, double v) {
  return SetWhiteBalance(handle, "SetChipWBRed", v, &camred2green, &ZLVT03BASE::WriteCMOSAnalogGainRed);
}

int32_t ZLVT03BASE::SetChipWBGreen(void* handle, double v) {
  return SetWhiteBalance(handle, "SetChipWBGreen", v, &camgreen, &ZLVT03BASE::WriteCMOSAnalogGainGreen);
}

int32_t ZLVT03BASE::SetChipWBBlue(void* handle, double v) {
  return SetWhiteBalance(handle, "SetChipWBBlue", v, &camblue2green, &ZLVT03BASE::WriteCMOSAnalogGainBlue);
}

int32_t ZLVT03BASE::SetChipOffset(void* handle, double v) {
  camoffset = v;
  WriteCMOSOffset(handle, ToU16(v));
  ZlvLog(4, kFile, "SetChipOffset", "camoffset %f", v);
  return 0;
}

int32_t ZLVT03BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  if (bits == 8) {
    cambits = chipoutputbits = 8;
    outputdataactualbits = 8.0;
    ZlvLog(4, kFile, F, "8bits mode");
  } else {
    cambits = 16;
    chipoutputbits = 12;
    outputdataactualbits = 12.0;
    ZlvLog(4, kFile, F, "16bits mode");
  }
  SetFPGAOutputBits(handle, cambits);
  CalcFreqDiv(handle);
  SetChipExposeTime(handle, camtime);
  return 0;
}

int32_t ZLVT03BASE::SetDDR(void* handle, double on) {
  ZlvLog(4, kFile, "SetDDR", " SetDDR %f", on);
  ddrvalue = on != 0 ? 1 : 0;
  CalcFreqDiv(handle);
  SetChipExposeTime(handle, camtime);
  return 0;
}

int32_t ZLVT03BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  usbtraffic = streammode == 1 ? traffic : 0;
  SetChipExposeTime(handle, camtime);
  ClearDDRPulse(handle);
  ZlvLog(4, kFile, "SetChipUSBTraffic", "SetChipUSBTraffic %d", traffic);
  return 0;
}

int32_t ZLVT03BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  const ZlvtRange rows[] = {
      {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},  {CONTROL_CONTRAST, -1.0, 1.0, 0.1},
      {CONTROL_WBRED, 1.0, 4020.0, 1.0},     {CONTROL_WBBLUE, 1.0, 4020.0, 1.0},
      {CONTROL_WBGREEN, 1.0, 4020.0, 1.0},   {CONTROL_GAMMA, 0.0, 2.0, 0.1},
      {CONTROL_GAIN, 1.0, streammode == 1 ? 255.0 : 4020.0, 1.0},
      {CONTROL_OFFSET, 0.0, 2047.0, 1.0},    {CONTROL_EXPOSETIME, 1.0, 3600000000.0, 1.0},
      {CONTROL_BITSMODE, 8.0, 16.0, 8.0},    {CONTROL_USBTRAFFIC, 0.0, 30.0, 1.0},
      {CONTROL_COOLTEMP, -50.0, 50.0, 0.5},  {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},
      {CONTROL_COOLPWM, 0.0, 255.0, 1.0},    {CONTROL_MANUALPWM, 0.0, 255.0, 1.0},
  };
  return ZlvtRangeOf(rows, std::size(rows), kFile, id, min, max, step);
}

// ---------------------------------------------------------------------------
// Window and exposure

int32_t ZLVT03BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "SetChipResolution: x = %d,y = %d, xsize = %d, ysize = %d\n", x, y, xsize, ysize);
  // The window is in binned pixels; 64-bit sums, so a huge start or size
  // never wraps into range.
  const uint64_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
  if (xsize == 0 || ysize == 0 || (static_cast<uint64_t>(x) + xsize) * bx > ccdimagew ||
      (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    ZlvLog(4, kFile, F, "the window leaves the %d x %d sensor or is empty", ccdimagew, ccdimageh);
    return -1;
  }
  unbinroixstart = static_cast<uint32_t>(x * bx);
  unbinroiystart = static_cast<uint32_t>(y * by);
  unbinroixsize = roixsize = static_cast<uint32_t>(xsize * bx);
  unbinroiysize = roiysize = static_cast<uint32_t>(ysize * by);
  camx = xsize;
  camy = ysize;
  overScanStartX = 4;
  overScanStartY = 66;
  overScanSizeX = 4936;
  overScanSizeY = 3302;
  chipoutputsizex = kFrameW;
  if (streammode == 1) {
    chipoutputsizey = kTop + kBottom + roiysize;
    roixstart = unbinroixstart + kLeft;
    roiystart = kTop;
    vmax_ref = roiysize + kVmaxExtra;
  } else {
    chipoutputsizey = kFrameH;
    vmax_ref = 3500;
    roixstart = unbinroixstart + (ignoreoverscan ? kLeft : 0);
    roiystart = unbinroiystart + (ignoreoverscan ? kTop : 0);
    SetCMOSCrop(handle, 0, 3346);
  }
  chipoutputx = chipoutputy = 0;
  SetSleepStart(handle, static_cast<uint16_t>(vmax_ref - kSleepBeforeEnd));
  SetSleepEnd(handle, kSleepEnd);
  SetChipExposeTime(handle, camtime);
  psize = static_cast<uint32_t>(static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * cambits / 8);
  totalp = readp = 1;
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex) {
    ZlvLog(4, kFile, F, "roixstart %d + roixsize %d > chipoutputsizex %d", roixstart, roixsize, chipoutputsizex);
    roixstart = 0;
    roixsize = chipoutputsizex;
  }
  if (static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    ZlvLog(4, kFile, F, "roiystart %d + roiysize %d > chipoutputsizey %d", roiystart, roiysize, chipoutputsizey);
    roiystart = 0;
    roiysize = chipoutputsizey;
  }
  ZlvLog(4, kFile, F, "chipoutputx %d chipoutputy %d", chipoutputx, chipoutputy);
  ZlvLog(4, kFile, F, "chipoutputsizex %d chipoutputsizey %d", chipoutputsizex, chipoutputsizey);
  ZlvLog(4, kFile, F, "roixstart %d roiystart %d", roixstart, roiystart);
  ZlvLog(4, kFile, F, "roixsize %d roiysize %d", roixsize, roiysize);
  return 0;
}

int32_t ZLVT03BASE::ShutterLine(double us) const {
  const double s = static_cast<double>(vmax) - us / (hmax * pixelperiod);
  if (!(s == s)) return 0;  // NaN
  return static_cast<int32_t>(std::clamp(s, -2147483648.0, 2147483647.0));
}

uint16_t ZLVT03BASE::SleepFramesFor(double us) const {
  return ToU16(us / (static_cast<double>(hmax) * vmax * pixelperiod));
}

int32_t ZLVT03BASE::SetChipExposeTime(void* handle, double t) {
  camtime = t;
  hmax = hmax_ref + (is_superspeed ? 256 : 768) * usbtraffic;
  vmax = vmax_ref;
  shr = ShutterLine(t);
  if (streammode == 1) {
    if (shr < 1 || shr > static_cast<int64_t>(vmax)) {
      // Longer than a frame: the sensor sleeps through whole frames.
      shr = 1;
      sleepframes = SleepFramesFor(t);
      WriteCMOSSHS(handle, 1);
      SetIDLE(handle);
      sleepframes = std::max<uint16_t>(sleepframes, 2);
      SetSleepFrames(handle, sleepframes);
      SpiPath(handle, 1);
      AMPVControl(handle, 1);
    } else {
      SpiPath(handle, 0);
      WriteCMOS(handle, 0, 12);
      WriteCMOSSHS(handle, shr);
      SetSleepFrames(handle, 1);
      AMPVControl(handle, 0);
      SetIDLE(handle);
    }
    SetHMAX(handle, hmax);
    SetVMAX(handle, vmax);
    SetCMOSCrop(handle, (unbinroiystart + 1) & ~1u, unbinroiysize + 60);
    ReleaseIDLE(handle);
  }
  ZlvLog(4, kFile, "SetChipExposeTime", "SetChipExposeTime: time: %f, pllratio: %f, vmax: %d, hmax: %d, shr: %d\n", t,
          pixelperiod, vmax, hmax, shr);
  return 0;
}

int32_t ZLVT03BASE::BeginSingleExposure(void* handle) {
  const char* F = "BeginSingleExposure";
  flagquit = 0;
  ZlvLog(4, kFile, F, "BeginSingleExposure   START");
  ZlvLog(4, kFile, F, "BeginSingleExposure");
  SetFreqDiv(handle, 3);
  hmax = hmax_ref + 256 * usbtraffic;
  vmax = vmax_ref;
  shr = ShutterLine(camtime);
  sleepframes = SleepFramesFor(camtime);
  ZlvLog(4, kFile, F, "BeginSingleExposure   MID1");
  if (shr != lastshr || sleepframes != lastsleepframes) {
    lastshr = shr;
    lastsleepframes = sleepframes;
    if (shr < 1 || shr > static_cast<int64_t>(vmax)) {
      sleepframes = std::max<uint16_t>(sleepframes, 2);
      shr = 1;
      SetIDLE(handle);
      WriteCMOSSHS(handle, 1);
      SetSleepFrames(handle, sleepframes);
      SpiPath(handle, 1);
      AMPVControl(handle, 1);
    } else {
      sleepframes = std::max<uint16_t>(sleepframes, 1);
      SpiPath(handle, 0);
      WriteCMOS(handle, 0, 12);
      WriteCMOSSHS(handle, shr);
      AMPVControl(handle, 0);
      SetSleepFrames(handle, 1);
    }
    // The lock holds the frame after the sleep; the count stays within 16 bits.
    SetLockFrames(handle, static_cast<uint16_t>(std::min<uint32_t>(sleepframes + 1u, 0xFFFF)));
    EnableLock(handle);
    IgnoreFrames(handle, 2);
  }
  ZlvLog(4, kFile, F, "BeginSingleExposure   MID2");
  ReleaseIDLE(handle);
  zlvtime::SleepMs(10);
  SetIDLE(handle);
  SetHMAX(handle, hmax);
  SetVMAX(handle, vmax);
  ClearDDRPulse(handle);
  ReleaseIDLE(handle);
  ThreadCountExposureTimeStart(handle);
  exposurestate = 1;
  ZlvLog(4, kFile, F, "BeginSingleExposure   END");
  return 0;
}

int32_t ZLVT03BASE::ThreadCountExposureTimeStart(void* handle) {
  const char* F = "ThreadCountExposureTimeStart";
  const int idx = zelvic_handle2index(handle);
  if (idx < 0) return -1;
  // Claimed before the thread exists, so that a cancel or disconnect never
  // misses it and two starts never make two threads.
  uint8_t idle = 0;
  if (!cydev[idx].camthreadalive.compare_exchange_strong(idle, 1)) return -1;
  if (pthread_create(&camthread, nullptr, ThreadCountExposureTime, handle) != 0) {
    cydev[idx].camthreadalive = 0;
    ZlvLog(4, kFile, F, "\nCan't create thread");
    return -1;
  }
  ZlvLog(4, kFile, F, "\n Thread created successfully...\n");
  return 0;
}

void* ZLVT03BASE::ThreadCountExposureTime(void* handle) {
  pthread_detach(pthread_self());
  int idx = -1;
  ZLVT03BASE* cam = CameraOf(handle, &idx);
  if (idx < 0) return nullptr;
  ZlvLog(4, kFile, "ThreadCountExposureTime", "ThreadCancelExposingAndReadout");
  cydev[idx].ddrsamecount = 0;
  uint32_t previous = 0;
  // Also ends when the camera is gone: no one would raise the flag then.
  while (cam != nullptr && cam->flagquit == 0 && !Removed(idx)) {
    zlvtime::SleepMs(kPollMs);
    uint32_t count = 0;
    if (cam->GetUsedDdr(handle, &count) != 0) {
      ZlvLog(4, kFile, "ThreadCountExposureTime", " vendRXD_Ex ERROR");
      continue;
    }
    cam->ddrbuffercap = count;
    cydev[idx].ddrsamecount = previous != 0 && count == previous ? cydev[idx].ddrsamecount + 1 : 0;
    previous = count;
  }
  cydev[idx].camthreadalive = 0;
  return nullptr;
}

int32_t ZLVT03BASE::GetUsedDdr(void* handle, uint32_t* count) {
  uint8_t b[3] = {0, 0, 0};
  const int32_t r = vendRXD_Ex(handle, 0xBC, 0, 4, b, 3);
  if (r == 0 && count != nullptr) *count = static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
  return r;
}

uint32_t ZLVT03BASE::GeDDRBufferThreshold() { return 10000; }

// ---------------------------------------------------------------------------
// Live

void ZLVT03BASE::UpdateParameters(void* handle) {
  if (streammode != 1) return;
  if (chipoutputsizex == lastoutputx && chipoutputsizey == lastoutputy && chipoutputbits == lastoutputbits &&
      islive != 0) {
    return;
  }
  lastoutputx = chipoutputsizex;
  lastoutputy = chipoutputsizey;
  lastoutputbits = chipoutputbits;
  // A stream of the same geometry goes on untouched; another is restarted.
  StartStream(handle, kFile, "UpdateParameters");
}

int32_t ZLVT03BASE::BeginLiveExposure(void* handle) {
  flagquit = 0;
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure");
  UpdateParameters(handle);
  // Emptied from the reader's side, so a running stream is not disturbed.
  DiscardQueue(handle);
  if (streammode == 1 && islive == 0) {
    lastoutputx = lastoutputy = lastoutputbits = 0xFFFFFFFF;
    flagquit = 1;
    return -1;
  }
  return 0;
}

int32_t ZLVT03BASE::StopLiveExposure(void* handle) {
  ZlvLog(4, kFile, "StopLiveExposure", "StopLiveExposure");
  StopStream(handle);
  return 0;
}

// ---------------------------------------------------------------------------
// Single frame

int32_t ZLVT03BASE::GetSingleFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                   uint8_t* buffer) {
  const char* F = "GetSingleFrame";
  ZlvLog(4, kFile, F, "GetSingleFrame   START");
  if (!WindowInFrame(kFile, F)) return -1;
  FrameOutput out;
  if (!FitFrameOutput(kFile, F, buffer, &out)) return -1;
  ReportFrameOutput(out, pw, ph, pbpp, pchannels);
  const uint64_t frame = TransferFrameBytes();
  badframenum = 0;
  memset(rawarray, 0, static_cast<size_t>(frame));
  if (ReadImageInDDR_Orbin(handle, chipoutputsizex, chipoutputsizey, TransferBits(), 1, 0, 1, 2048, 0, rawarray, 0) !=
      0) {
    // A cancelled, lost or empty read is no frame.
    ZlvLog(4, kFile, F, "GetSingleFrame no frame");
    return -1;
  }
  ZlvLog(4, kFile, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
  SwapFrameSamples(kFile, F, false);
  ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, cambits, roiarray, roixstart, roiystart, roixsize,
                 roiysize);
  ZlvLog(4, kFile, F, debayeronoff ? "debayer" : "no debayer");
  ShapeFrame(buffer, out);
  exposurestate = 5;
  ZlvLog(4, kFile, F, "GetSingleFrame   END");
  return 0;
}
