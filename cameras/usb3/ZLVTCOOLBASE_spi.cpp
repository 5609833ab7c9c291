// The shared body of the cooled sensors that sleep their SPI link
// (ZLVTCOOLBASE_spi.h): their register writes and the SPI-sleep list, the
// hand-over of the link between host and FPGA, the set-up of an exposure,
// the flush of the frame memory, and the start-up settings and control
// ranges they share.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ZLVRECORD.h"
#include "ZLVTCOOLBASE.h"
#include "ZLVTIME.h"

namespace {

// The ranges every such sensor has; each class adds white balance, gain,
// offset and traffic.
constexpr ZlvtRange kSharedRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},        {CONTROL_CONTRAST, -1.0, 1.0, 0.1},
    {CONTROL_GAMMA, 0.0, 2.0, 0.1},              {CONTROL_EXPOSETIME, 1.0, 3600000000.0, 1.0},
    {CONTROL_BITSMODE, 8.0, 16.0, 8.0},          {CONTROL_COOLTEMP, -50.0, 50.0, 0.5},
    {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},      {CONTROL_COOLPWM, 0.0, 255.0, 1.0},
    {CONTROL_MANUALPWM, 0.0, 255.0, 1.0},
};

// The settings a start-up sends again, in this order; the gain step is
// the fourth.
constexpr size_t kGainStep = 3;
const ZlvtStartSetting kStartSettings[] = {
    {CONTROL_SPEED, false, "InitChipRegs SetChipSpeed error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipSpeed(h, c.zelvicspeed); }},
    {CONTROL_SPEED, true, "InitChipRegs SetChipResolution error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipResolution(h, 0, 0, c.camx, c.camy); }},
    {CONTROL_USBTRAFFIC, false, "InitChipRegs SetChipUSBTraffic error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipUSBTraffic(h, c.usbtraffic); }},
    {CONTROL_GAIN, false, "InitChipRegs SetChipGain error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipGain(h, c.camgain); }},
    {CONTROL_OFFSET, false, "InitChipRegs SetChipOffset error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipOffset(h, c.camoffset); }},
    {CONTROL_BITSMODE, false, "InitChipRegs SetChipBitsMode error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipBitsMode(h, c.cambits); }},
    {CONTROL_EXPOSETIME, false, "InitChipRegs SetChipExposeTime error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipExposeTime(h, c.camtime); }},
    {CONTROL_WBRED, false, "InitChipRegs SetChipWBRed error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipWBRed(h, c.camred2green); }},
    {CONTROL_WBGREEN, false, "InitChipRegs SetChipWBGreen error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipWBGreen(h, c.camgreen); }},
    {CONTROL_WBBLUE, false, "InitChipRegs SetChipWBBlue error",
     [](ZLVTCOOLBASE& c, void* h) { return c.SetChipWBBlue(h, c.camblue2green); }},
};

}  // namespace

int32_t ZLVTCOOLBASE::WriteSpi(void* handle, const ZlvtSpiSensor& s, uint16_t reg, uint16_t value) {
  uint8_t b = ZlvtLo(value);
  return vendTXD_Ex(handle, 0xB8, s.chip, reg, &b, 1);
}

void ZLVTCOOLBASE::WriteMirrored(void* handle, const ZlvtSpiSensor& s, uint16_t slot,
                                 std::initializer_list<ZlvtSpiReg> pairs) {
  for (const ZlvtSpiReg& p : pairs) WriteSpi(handle, s, p.reg, p.value);
  for (const ZlvtSpiReg& p : pairs) {
    WriteFPGA(handle, slot++, p.reg);
    WriteFPGA(handle, slot++, ZlvtLo(p.value));
  }
}

void ZLVTCOOLBASE::WriteMirrored16(void* handle, const ZlvtSpiSensor& s, uint16_t reg, uint16_t slot,
                                   uint32_t value) {
  WriteMirrored(handle, s, slot, {{reg, ZlvtLo(value)}, {static_cast<uint16_t>(reg + 1), ZlvtHi(value)}});
}

void ZLVTCOOLBASE::WriteSpiShutter(void* handle, const ZlvtSpiSensor& s, uint32_t value) {
  WriteMirrored16(handle, s, s.shutterReg, kZlvtSpiListShutter, value);
}

void ZLVTCOOLBASE::WriteSpiCrop(void* handle, const ZlvtSpiSensor& s, uint32_t first, uint32_t lines) {
  WriteMirrored16(handle, s, s.cropReg, kZlvtSpiListCrop, first);
  WriteMirrored16(handle, s, static_cast<uint16_t>(s.cropReg + 2), kZlvtSpiListCrop + 4, lines);
}

void ZLVTCOOLBASE::InitSleepList(void* handle, const ZlvtSpiSensor& s) {
  for (size_t i = 0; i < s.sleepListLength; i++) WriteFPGA(handle, s.sleepList[i].reg, s.sleepList[i].value);
}

void ZLVTCOOLBASE::SendBursts(void* handle, const ZlvtSpiSensor& s, const ZlvtSpiBurst* bursts, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const ZlvtSpiBurst& b = bursts[i];
    uint8_t data[32];
    const size_t n = std::min(b.values.size(), sizeof data - 2);
    data[0] = s.chip;
    data[1] = b.first;
    memcpy(data + 2, b.values.data(), n);
    vendTXD_Ex(handle, 0xBA, s.chip, 0, data, static_cast<uint16_t>(n + 2));
  }
}

void ZLVTCOOLBASE::GiveSpiToFpga(void* handle, const ZlvtSpiSensor& s, uint16_t sleepStart) {
  WriteSpiShutter(handle, s, 1);
  InitSleepList(handle, s);
  SetSleepStart(handle, sleepStart);
  SetSleepEnd(handle, s.sleepEnd);
  SetSleepFrames(handle, 1);
  SpiPath(handle, 1);
}

void ZLVTCOOLBASE::TakeSpiToHost(void* handle, const ZlvtSpiSensor& s, uint32_t hmaxRef, uint32_t vmaxRef,
                                 const std::function<void()>& clock, const std::function<void()>& program) {
  SpiPath(handle, 0);
  SetIDLE(handle);
  EnableDDR(handle);
  SetDDRFullSize(handle, kZlvtDdrFullSize);
  SetPatchVPosition(handle, 0xFFFFFFFF);
  clock();
  CMOSReset(handle);
  SetHMAX(handle, hmaxRef);
  SetVMAX(handle, vmaxRef);
  program();
  DisableLock(handle);
  AMPVControl(handle, 0);
  InitSleepList(handle, s);
  ReleaseIDLE(handle);
}

void ZLVTCOOLBASE::SendSensorSettings(void* handle, const ZlvtSpiSensor& s) {
  SetChipOffset(handle, camoffset);
  SetChipGain(handle, camgain);
  SetChipWBBlue(handle, camblue2green);
  SetChipWBRed(handle, camred2green);
  SetChipWBGreen(handle, camgreen);
  WriteSpi(handle, s, 1, s.standby);
}

void ZLVTCOOLBASE::ArmSpiExposure(void* handle, const ZlvtSpiSensor& s, bool live, bool oneFrame, uint32_t shutter,
                                  uint32_t* frames) {
  if (oneFrame) {
    // The sensor runs its own shutter; the FPGA sleeps it for no frame.
    if (s.idleBeforeFrame) SetIDLE(handle);
    if (!live) *frames = std::max<uint32_t>(*frames, 1);
    SpiPath(handle, 0);
    WriteSpi(handle, s, 0, s.frameMode);
    WriteSpiShutter(handle, s, shutter);
    if (live) {
      SetSleepFrames(handle, 1);
      AMPVControl(handle, 0);
      if (!s.idleBeforeFrame) SetIDLE(handle);
    } else {
      AMPVControl(handle, 0);
      SetSleepFrames(handle, 1);
    }
  } else {
    // The FPGA sleeps the sensor through whole frames, at least two.
    *frames = std::max<uint32_t>(*frames, 2);
    if (live) {
      WriteSpiShutter(handle, s, s.sleepShutter);
      SetIDLE(handle);
    } else {
      SetIDLE(handle);
      WriteSpiShutter(handle, s, s.sleepShutter);
    }
    SetSleepFrames(handle, static_cast<uint16_t>(*frames));
    SpiPath(handle, 1);
    AMPVControl(handle, 1);
  }
  if (live) return;
  // The lock holds the frame after the sleep; the count stays within 16 bits.
  SetLockFrames(handle, static_cast<uint16_t>(std::min<uint32_t>(*frames + 1, 0xFFFF)));
  EnableLock(handle);
  IgnoreFrames(handle, 2);
}

void ZLVTCOOLBASE::FlushSpiMemory(void* handle, const char* file, const std::function<void()>& expose) {
  SetIDLE(handle);
  expose();
  ClearDDRPulse(handle);
  ReleaseIDLE(handle);
  // The memory holds data of the exposure once its count stands still; a
  // cancel, an unplug or the SDK's frame limit ends the wait.
  const double deadline = zlvtime::NowMs() + kZlvFrameLimitMs;
  auto over = [&] { return flagquit != 0 || ZlvRecordRemoved(handle) || zlvtime::NowMs() >= deadline; };
  uint32_t n = readDDRNum(handle);
  while (n == 0 && !over()) {
    zlvtime::SleepMs(200);
    ZlvLog(4, file, "BeginSingleExposure", "  $$$$$$$$$$$$$$$ After ROI 1st BeginSingleExposure  $$$$$$$$$$$$$$");
    n = readDDRNum(handle);
  }
  while (n != 0 && !over()) {
    zlvtime::SleepMs(200);
    const uint32_t again = readDDRNum(handle);
    ZlvLog(4, file, "BeginSingleExposure", "  $$$$$$$$$$$$$ wait to ddr data stable  $$$$$$$$$ %d", again);
    if (again == n) break;
    n = again;
  }
  ClearDDRPulse(handle);
}

int32_t ZLVTCOOLBASE::SendStartSettings(void* handle, const char* file, const ZlvtStartSetting* gain,
                                        const ZlvtStartSetting* last) {
  for (size_t i = 0; i <= std::size(kStartSettings); i++) {
    const ZlvtStartSetting* s = i == std::size(kStartSettings) ? last
                                : i == kGainStep && gain != nullptr ? gain
                                                                     : &kStartSettings[i];
    if (s == nullptr || (!s->always && IsChipHasFunction(s->id) != 0)) continue;
    const int32_t r = s->apply(*this, handle);
    if (r != 0) {
      ZlvLog(4, file, "InitChipRegs", "%s", s->error);
      return r;
    }
  }
  return 0;
}

int32_t ZLVTCOOLBASE::SpiRangeOf(const char* file, const ZlvtSpiRanges& own, CONTROL_ID id, double* min,
                                 double* max, double* step) {
  const ZlvtRange rows[] = {
      {CONTROL_WBRED, own.wbMin, own.wbMax, 1.0},     {CONTROL_WBBLUE, own.wbMin, own.wbMax, 1.0},
      {CONTROL_WBGREEN, own.wbMin, own.wbMax, 1.0},   {CONTROL_GAIN, own.gainMin, own.gainMax, 1.0},
      {CONTROL_OFFSET, 0.0, own.offsetMax, 1.0},      {CONTROL_USBTRAFFIC, 0.0, own.trafficMax, 1.0},
  };
  for (const ZlvtRange& r : rows) {
    if (r.id == id) return ZlvtRangeOf(&r, 1, file, id, min, max, step);
  }
  return ZlvtRangeOf(kSharedRanges, std::size(kSharedRanges), file, id, min, max, step);
}

int32_t ZLVTCOOLBASE::SetWhiteBalance(const char* file, const char* function, double v, double* member,
                                      const std::function<void(uint16_t)>& write) {
  *member = v;
  ZlvLog(4, file, function, "%s %f", function, v);
  write(ZlvSaturate<uint16_t>(v));
  return 0;
}

void ZLVTCOOLBASE::StoreUnbinnedWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const uint32_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
  unbinroixstart = x * bx;
  unbinroiystart = y * by;
  unbinroixsize = roixsize = xsize * bx;
  unbinroiysize = roiysize = ysize * by;
  camx = xsize;
  camy = ysize;
}

bool ZLVTCOOLBASE::BeginDdrFrame(const char* file, const uint8_t* buffer, FrameOutput* out, uint32_t* w,
                                 uint32_t* h, uint32_t* bpp, uint32_t* channels) {
  const char* F = "GetSingleFrame";
  if (!WindowInFrame(file, F) || !FitFrameOutput(file, F, buffer, out)) return false;
  ReportFrameOutput(*out, w, h, bpp, channels);
  return true;
}

void ZLVTCOOLBASE::CutDdrFrame(const char* file) {
  const char* F = "GetSingleFrame";
  ZlvLog(4, file, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
  SwapFrameSamples(file, F, false);
  ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, cambits, roiarray, roixstart, roiystart, roixsize,
                 roiysize);
}
