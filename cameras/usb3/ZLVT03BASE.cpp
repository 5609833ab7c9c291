#include "ZLVT03BASE.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTBASE_ddr.h"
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

// FPGA registers of the SPI-sleep list that the gain writers fill.
constexpr uint16_t kListRed = 170, kListGreen = 174, kListBlue = 182;

constexpr ZlvtSpiReg kSleepList[] = {{160, 0}, {161, 12}, {162, 1}, {163, 2},
                                     {164, 1}, {165, 2},  {198, 1}, {199, 2}};
// Chip 0x81; shutter 5-6, crop 11-14; register 0 at 12 within one frame,
// the shutter at 1 while asleep; the engine idles after a one-frame set-up;
// standby 2.
constexpr ZlvtSpiSensor kSpi = {0x81, 5, 11, 12, 1, false, 2, kSleepEnd, kSleepList, std::size(kSleepList)};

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
constexpr ZlvtSpiReg kHeadPairs[] = {{0x06, 0x00}, {0x07, 0x00}, {0x08, 0x20}, {0x09, 0x00}, {0x0A, 0x02}};
constexpr ZlvtSpiReg kTailPairs[] = {{0x38, 0x00}, {0x39, 0x00}, {0x3A, 0x00}, {0x01, 0x02}};
// Registers 0x0B-0x3F between them take the image's values.
constexpr uint8_t kMidFirst = 0x0B, kMidLast = 0x3F;
static_assert(std::size(kHeadPairs) + (kMidLast - kMidFirst + 1) + std::size(kTailPairs) == 62, "62 pairs");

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

int32_t ZLVT03BASE::WriteCMOS(void* handle, uint8_t reg, uint16_t value) { return WriteSpi(handle, kSpi, reg, value); }

void ZLVT03BASE::InitSPISleep(void* handle) { InitSleepList(handle, kSpi); }

void ZLVT03BASE::WriteCMOSSHS(void* handle, int32_t v) { WriteSpiShutter(handle, kSpi, static_cast<uint32_t>(v)); }

void ZLVT03BASE::SetCMOSCrop(void* handle, uint32_t start, uint32_t height) {
  WriteSpiCrop(handle, kSpi, start, height);
}

void ZLVT03BASE::WriteCMOSAnalogGainRed(void* handle, uint16_t v) {
  WriteMirrored16(handle, kSpi, 50, kListRed, std::min<uint16_t>(v, 4095));
}

void ZLVT03BASE::WriteCMOSAnalogGainGreen(void* handle, uint16_t v) {
  v = std::min<uint16_t>(v, 4095);
  WriteMirrored(handle, kSpi, kListGreen, {{52, ZlvtLo(v)}, {53, ZlvtHi(v)}, {56, ZlvtLo(v)}, {57, ZlvtHi(v)}});
}

void ZLVT03BASE::WriteCMOSAnalogGainBlue(void* handle, uint16_t v) {
  WriteMirrored16(handle, kSpi, 54, kListBlue, std::min<uint16_t>(v, 4095));
}

void ZLVT03BASE::WriteCMOSOffset(void* handle, uint16_t v) {
  WriteMirrored16(handle, kSpi, 35, kZlvtSpiListOffset, std::min<uint16_t>(v, 2047));
}

int32_t ZLVT03BASE::WriteFPGADigitalGain(void* handle, uint16_t v) { return WriteFPGA(handle, 18, v); }

void ZLVT03BASE::InitRegs(void* handle) {
  for (uint32_t i = 0; i < 256; i++) WriteCMOS(handle, static_cast<uint8_t>(i), kImage.bytes[i]);
  for (const ZlvtSpiReg& p : kHeadPairs) WriteCMOS(handle, p.reg, p.value);
  for (uint32_t reg = kMidFirst; reg <= kMidLast; reg++) WriteCMOS(handle, static_cast<uint8_t>(reg), kImage.bytes[reg]);
  for (const ZlvtSpiReg& p : kTailPairs) WriteCMOS(handle, p.reg, p.value);
}

// ---------------------------------------------------------------------------
// Pixel clock and start-up

int32_t ZLVT03BASE::SetFreqDiv(void* handle, uint8_t divider) {
  pixelperiod = divider == 3 ? kPeriodDiv3 : kPeriodDiv2;
  return WriteFPGA(handle, 11, divider);
}

int32_t ZLVT03BASE::CalcFreqDiv(void* handle) { return SetFreqDiv(handle, cambits == 8 ? 2 : 3); }

void ZLVT03BASE::FPGASPIMode(void* handle) {
  GiveSpiToFpga(handle, kSpi, static_cast<uint16_t>(vmax_ref - kSleepBeforeEnd));
}

void ZLVT03BASE::FX3SPIMode(void* handle) {
  TakeSpiToHost(handle, kSpi, hmax_ref, vmax_ref, [&] { CalcFreqDiv(handle); },
                [&] {
                  InitRegs(handle);
                  SendSensorSettings(handle, kSpi);
                });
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

  // The cooler starts without drive.
  std::vector<Setting> settings = BalancedStartUpSettings(handle);
  settings.push_back(CoolerOff(handle, CONTROL_TARGETTEMP));
  return ApplySettings(kFile, F, settings);
}

// ---------------------------------------------------------------------------
// Settings

int32_t ZLVT03BASE::SetChipGain(void* handle, double gain) {
  const uint16_t v = ZlvSaturate<uint16_t>(gain);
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

// White balance is the analog gain of its colour.
int32_t ZLVT03BASE::SetChipWBRed(void* handle, double v) {
  return SetWhiteBalance(kFile, "SetChipWBRed", v, &camred2green,
                         [&](uint16_t g) { WriteCMOSAnalogGainRed(handle, g); });
}

int32_t ZLVT03BASE::SetChipWBGreen(void* handle, double v) {
  return SetWhiteBalance(kFile, "SetChipWBGreen", v, &camgreen,
                         [&](uint16_t g) { WriteCMOSAnalogGainGreen(handle, g); });
}

int32_t ZLVT03BASE::SetChipWBBlue(void* handle, double v) {
  return SetWhiteBalance(kFile, "SetChipWBBlue", v, &camblue2green,
                         [&](uint16_t g) { WriteCMOSAnalogGainBlue(handle, g); });
}

int32_t ZLVT03BASE::SetChipOffset(void* handle, double v) {
  return WriteSetting(kFile, "SetChipOffset", "camoffset %f", v, &camoffset,
                      [&] { WriteCMOSOffset(handle, ZlvSaturate<uint16_t>(v)); });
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
  return SwitchDdr(kFile, on, [&] {
    CalcFreqDiv(handle);
    SetChipExposeTime(handle, camtime);
  });
}

int32_t ZLVT03BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  usbtraffic = streammode == 1 ? traffic : 0;
  SetChipExposeTime(handle, camtime);
  ClearDDRPulse(handle);
  ZlvLog(4, kFile, "SetChipUSBTraffic", "SetChipUSBTraffic %d", traffic);
  return 0;
}

int32_t ZLVT03BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return SpiRangeOf(kFile, {1.0, 4020.0, 1.0, streammode == 1 ? 255.0 : 4020.0, 2047.0, 30.0}, id, min, max, step);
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
  StoreUnbinnedWindow(x, y, xsize, ysize);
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
  // Fitted first, then logged as it stands.
  ClampRoi(kFile, F);
  ZlvLog(4, kFile, F, "chipoutputx %d chipoutputy %d", chipoutputx, chipoutputy);
  ZlvLog(4, kFile, F, "chipoutputsizex %d chipoutputsizey %d", chipoutputsizex, chipoutputsizey);
  ZlvLog(4, kFile, F, "roixstart %d roiystart %d", roixstart, roiystart);
  ZlvLog(4, kFile, F, "roixsize %d roiysize %d", roixsize, roiysize);
  return 0;
}

int32_t ZLVT03BASE::ShutterLine(double us) const {
  return ZlvSaturate<int32_t>(static_cast<double>(vmax) - us / (hmax * pixelperiod));
}

uint16_t ZLVT03BASE::SleepFramesFor(double us) const {
  return ZlvSaturate<uint16_t>(us / (static_cast<double>(hmax) * vmax * pixelperiod));
}

int32_t ZLVT03BASE::SetChipExposeTime(void* handle, double t) {
  camtime = t;
  hmax = hmax_ref + (is_superspeed ? 256 : 768) * usbtraffic;
  vmax = vmax_ref;
  shr = ShutterLine(t);
  if (streammode == 1) {
    const bool oneFrame = shr >= 1 && shr <= static_cast<int64_t>(vmax);
    const uint32_t shutter = static_cast<uint32_t>(shr);
    uint32_t frames = sleepframes;
    if (!oneFrame) {
      // Longer than a frame: the sensor sleeps through whole frames.
      shr = 1;
      frames = SleepFramesFor(t);
    }
    ArmSpiExposure(handle, kSpi, true, oneFrame, shutter, &frames);
    sleepframes = static_cast<uint16_t>(frames);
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
    const bool oneFrame = shr >= 1 && shr <= static_cast<int64_t>(vmax);
    const uint32_t shutter = static_cast<uint32_t>(shr);
    if (!oneFrame) shr = 1;
    uint32_t frames = sleepframes;
    ArmSpiExposure(handle, kSpi, false, oneFrame, shutter, &frames);
    sleepframes = static_cast<uint16_t>(frames);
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

// A running thread already counts.
int32_t ZLVT03BASE::ThreadCountExposureTimeStart(void* handle) {
  return StartThreadLogged(handle, ThreadCountExposureTime, kFile, "ThreadCountExposureTimeStart",
                           "\nCan't create thread", "\n Thread created successfully...\n");
}

void* ZLVT03BASE::ThreadCountExposureTime(void* handle) {
  pthread_detach(pthread_self());
  StreamRecord* record = ZlvStreamOf(handle);
  if (record == nullptr) return nullptr;
  ZLVT03BASE* cam = ZlvCameraAs<ZLVT03BASE>(handle);
  ZlvLog(4, kFile, "ThreadCountExposureTime", "ThreadCancelExposingAndReadout");
  record->ddrsamecount = 0;
  uint32_t previous = 0;
  // Also ends when the camera is gone: no one would raise the flag then.
  while (cam != nullptr && cam->flagquit == 0 && !ZlvRecordRemoved(handle)) {
    zlvtime::SleepMs(kPollMs);
    uint32_t count = 0;
    if (cam->GetUsedDdr(handle, &count) != 0) {
      ZlvLog(4, kFile, "ThreadCountExposureTime", " vendRXD_Ex ERROR");
      continue;
    }
    cam->ddrbuffercap = count;
    record->ddrsamecount = previous != 0 && count == previous ? record->ddrsamecount + 1 : 0;
    previous = count;
  }
  ZlvCameraThreadEnded(handle);
  return nullptr;
}

int32_t ZLVT03BASE::GetUsedDdr(void* handle, uint32_t* count) {
  int32_t r = 0;
  const uint32_t c = zlvtddr::FillCount(*this, handle, zlvtddr::CountForm::Units24, &r);
  if (r == 0 && count != nullptr) *count = c;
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
  return StopStreamLogged(handle, kFile, "StopLiveExposure", "StopLiveExposure");
}

// ---------------------------------------------------------------------------
// Single frame

int32_t ZLVT03BASE::GetSingleFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                   uint8_t* buffer) {
  return ReadHeld([&](double*) -> int32_t {
    const char* F = "GetSingleFrame";
    ZlvLog(4, kFile, F, "GetSingleFrame   START");
    FrameOutput out;
    if (!BeginDdrFrame(kFile, buffer, &out, pw, ph, pbpp, pchannels)) return -1;
    const uint64_t frame = TransferFrameBytes();
    badframenum = 0;
    memset(rawarray, 0, static_cast<size_t>(frame));
    if (ReadOrbinUnheld(handle, TransferBits(), 1, 0, 1, 2048, 0, 0) != 0) {
      // A cancelled, lost or empty read is no frame.
      ZlvLog(4, kFile, F, "GetSingleFrame no frame");
      return -1;
    }
    CutDdrFrame(kFile);
    ZlvLog(4, kFile, F, debayeronoff ? "debayer" : "no debayer");
    ShapeFrame(buffer, out);
    exposurestate = 5;
    ZlvLog(4, kFile, F, "GetSingleFrame   END");
    return 0;
  });
}
