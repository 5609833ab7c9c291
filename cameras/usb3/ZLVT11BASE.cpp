#include "ZLVT11BASE.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVT11BASE";
constexpr uint32_t kSensorW = 6088, kSensorH = 4052;
constexpr double kPixelUm = 3.91;
constexpr uint32_t kCropWidth8 = kSensorW / 8;  // the FPGA crop counts 8-pixel groups
constexpr uint8_t kSpiChip = 0x02;
constexpr uint32_t kMaxTraffic = 60;
// Sleep and lock frame counts are 16-bit registers; the lock counts one more.
constexpr uint32_t kMaxSleepFrames = 0xFFFE;
// Longest wait for a throw-away exposure; the SDK gives up on a frame after it.
constexpr double kFlushLimitMs = 60000.0;

// The start-up register table, burst by burst: first register, then the
// values of the registers that follow it.
struct Burst {
  uint8_t first;
  std::vector<uint8_t> values;
};
const Burst kTakePhoto[] = {
    {0x00, {0x04, 0x24, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {0x06, {0x00, 0x00}},
    {0x10, {0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x1E,
            0x00, 0x90, 0x01, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x25, {0x91, 0x06, 0x18, 0x00, 0xE8, 0x04, 0xD8}},
    {0x3D, {0x20, 0x13}},
    {0x41, {0x1E}},
    {0x43, {0x08, 0x02}},
    {0x47, {0x32, 0xA8, 0x01}},
    {0x4C, {0x32, 0x01}},
    {0x4F, {0x81, 0x13}},
    {0x53, {0x3F, 0x0F}},
    {0x56, {0x2C, 0x0A, 0x60}},
    {0x5A, {0x40, 0x14}},
    {0x61, {0x5F, 0x22, 0x20}},
    {0x73, {0x54, 0x27, 0x4C, 0x30, 0x22, 0x5F, 0x1C, 0x78}},
    {0x82, {0x03}},
    {0x8A, {0x22}},
    {0x8D, {0x30, 0x00}},
    {0xDF, {0x60, 0xFB}},
    {0xCB, {0xB8}},
    {0xCE, {0x56}},
    {0x08, {0x00, 0x00}},
    {0x04, {0x02, 0x00}},
    {0xBA, {0x04, 0x07}},
};

constexpr ZlvtRange kRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},
    {CONTROL_CONTRAST, -1.0, 1.0, 0.1},
    {CONTROL_WBRED, 1.0, 255.0, 1.0},
    {CONTROL_WBBLUE, 1.0, 255.0, 1.0},
    {CONTROL_WBGREEN, 1.0, 255.0, 1.0},
    {CONTROL_GAMMA, 0.0, 2.0, 0.1},
    {CONTROL_GAIN, 0.0, 4095.0, 1.0},
    {CONTROL_OFFSET, 0.0, 255.0, 1.0},
    {CONTROL_EXPOSETIME, 1.0, 3600000000.0, 1.0},
    {CONTROL_BITSMODE, 8.0, 16.0, 8.0},
    {CONTROL_USBTRAFFIC, 0.0, static_cast<double>(kMaxTraffic), 1.0},
    {CONTROL_COOLTEMP, -50.0, 50.0, 0.5},
    {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},
    {CONTROL_COOLPWM, 0.0, 255.0, 1.0},
    {CONTROL_MANUALPWM, 0.0, 255.0, 1.0},
};

// Truncation toward zero of a computed line or frame count, saturated to
// 32 bits (NaN gives 0).
int32_t WholeSigned(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint16_t ToU16(double v) {
  const uint32_t u = ZlvSaturate<uint32_t>(v);
  return static_cast<uint16_t>(u > 0xFFFF ? 0xFFFF : u);
}

uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>(v >> 8 & 0xFF); }

}  // namespace

ZLVT11BASE::ZLVT11BASE() {
  epbulkin = 0x81;
  ccdimagew = camx = kSensorW;
  ccdimageh = camy = kSensorH;
  ccdpixelw = ccdpixelh = kPixelUm;
  ccdchipw = 23.80408;
  ccdchiph = 15.84332;
  camtime = 20000.0;
  camred2green = camblue2green = camgreen = 1.0;
  cambits = 16;
  camchannels = 1;
  zelvicspeed = 0;
  usbtraffic = 0;
  streammode = 0;
  bayerpattern = 4;
  flagquit = 1;
  resolutionchanged = 0;
  ZlvLog(4, kFile, "ZLVT11BASE", " ZLVT11BASE()");
}

void ZLVT11BASE::ResetParameters() {
  pixelperiod = 0.04;
  hmax = 960;
  vmax = 8000;
  shr = 1;
  lastshr = -1;
  lastoutputx = lastoutputy = lastoutputbits = -1;
  skipframes = 1;
  islive = 0;
  ddrvalue = 1;
  camred2green = camgreen = camblue2green = 1.0;
  camgain = 1000.0;
  camoffset = streammode == 0 ? 50.0 : 0.0;
}

// ---------------------------------------------------------------------------
// Sensor and FPGA register routines

void ZLVT11BASE::SetFreqDiv(void* handle, uint8_t divider) {
  WriteFPGA(handle, 11, divider);
  pixelperiod = divider == 3 ? 1.0 / 33.3 : divider == 4 ? 0.04 : 0.02;
}

int32_t ZLVT11BASE::WriteCMOS(void* handle, uint16_t reg, uint16_t value) {
  uint8_t b = static_cast<uint8_t>(value & 0xFF);
  return vendTXD_Ex(handle, 0xB8, 2, reg, &b, 1);
}

void ZLVT11BASE::WriteMirrored(void* handle, uint16_t reg, uint16_t slot, uint32_t value) {
  WriteCMOS(handle, reg, Lo(value));
  WriteCMOS(handle, static_cast<uint16_t>(reg + 1), Hi(value));
  WriteFPGA(handle, slot, reg);
  WriteFPGA(handle, static_cast<uint16_t>(slot + 1), Lo(value));
  WriteFPGA(handle, static_cast<uint16_t>(slot + 2), static_cast<uint16_t>(reg + 1));
  WriteFPGA(handle, static_cast<uint16_t>(slot + 3), Hi(value));
}

void ZLVT11BASE::WriteCMOSGain(void* handle, uint32_t gain) { WriteMirrored(handle, 8, 162, gain > 4095 ? 4095 : gain); }
void ZLVT11BASE::WriteCMOSOffset(void* handle, uint32_t offset) { WriteMirrored(handle, 27, 166, offset); }
void ZLVT11BASE::WriteCMOSSHS(void* handle, uint32_t shs) { WriteMirrored(handle, 4, 186, shs); }

void ZLVT11BASE::SetCMOSCrop(void* handle, uint32_t firstline, uint32_t lines) {
  WriteMirrored(handle, 16, 190, firstline);
  WriteMirrored(handle, 18, 194, lines);
}

void ZLVT11BASE::InitSPISleep(void* handle) {
  WriteFPGA(handle, 160, 0);
  WriteFPGA(handle, 161, 4);
  for (uint16_t reg = 170; reg <= 185; reg++) WriteFPGA(handle, reg, 1);
  WriteFPGA(handle, 198, 1);
  WriteFPGA(handle, 199, 1);
}

void ZLVT11BASE::IMX193_TakePhoto(void* handle) {
  for (const Burst& b : kTakePhoto) {
    uint8_t data[32];
    data[0] = kSpiChip;
    data[1] = b.first;
    memcpy(data + 2, b.values.data(), b.values.size());
    vendTXD_Ex(handle, 0xBA, 2, 0, data, static_cast<uint16_t>(b.values.size() + 2));
  }
  WriteCMOS(handle, 0x19, 0x30);
  WriteCMOS(handle, 1, 1);
}

void ZLVT11BASE::FPGASPIMode(void* handle) {
  WriteCMOSSHS(handle, 1);
  InitSPISleep(handle);
  SetSleepStart(handle, 8000);
  SetSleepEnd(handle, 8);
  SetSleepFrames(handle, 1);
  SpiPath(handle, 1);
}

void ZLVT11BASE::FX3SPIMode(void* handle) {
  hmax_ref = 1280;
  vmax_ref = 8016;
  SpiPath(handle, 0);
  SetIDLE(handle);
  EnableDDR(handle);
  SetDDRFullSize(handle, 60000);
  SetPatchVPosition(handle, 0xFFFFFFFF);
  SetFreqDiv(handle, 3);
  CMOSReset(handle);
  SetHMAX(handle, hmax_ref);
  SetVMAX(handle, vmax_ref);
  SetFPGACrop(handle, kCropWidth8, kSensorH);
  IMX193_TakePhoto(handle);
  SetChipOffset(handle, camoffset);
  SetChipGain(handle, camgain);
  SetChipWBBlue(handle, camblue2green);
  SetChipWBRed(handle, camred2green);
  SetChipWBGreen(handle, camgreen);
  WriteCMOS(handle, 1, 1);
  DisableLock(handle);
  AMPVControl(handle, 0);
  InitSPISleep(handle);
  ReleaseIDLE(handle);
}

// ---------------------------------------------------------------------------
// Start-up

int32_t ZLVT11BASE::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "InitChipRegs");
  LowLevelA0(handle, 0, 1, 1);
  ResetParameters();
  if (streammode == 1) {
    ccdimagew = kSensorW - rightmargin - leftmargin;
    ccdimageh = kSensorH - bottommargin - topmargin;
    ccdpixelw = ccdpixelh = kPixelUm;
    ccdchipw = ccdimagew * 0.00391;
    ccdchiph = ccdimageh * 0.00391;
    ZlvLog(4, kFile, F, "InitChipRegs ccdimagew ccdimageh %d %d", ccdimagew, ccdimageh);
  } else {
    ccdimagew = kSensorW;
    ccdimageh = kSensorH;
    ccdchipw = 23.80408;
    ccdchiph = 15.84332;
    ccdpixelw = ccdpixelh = kPixelUm;
    onlyStartX = leftmargin;
    onlyStartY = topmargin;
    onlySizeX = kSensorW - rightmargin - leftmargin;
    onlySizeY = kSensorH - bottommargin - topmargin;
  }
  camx = ccdimagew;
  camy = ccdimageh;
  FPGASPIMode(handle);
  FX3SPIMode(handle);

  struct Step {
    CONTROL_ID id;
    bool always;
    const char* error;
    int32_t (*apply)(ZLVT11BASE& c, void* h);
  };
  static const Step kSteps[] = {
      {CONTROL_SPEED, false, "InitChipRegs SetChipSpeed error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipSpeed(h, c.zelvicspeed); }},
      {CONTROL_SPEED, true, "InitChipRegs SetChipResolution error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipResolution(h, 0, 0, c.camx, c.camy); }},
      {CONTROL_USBTRAFFIC, false, "InitChipRegs SetChipUSBTraffic error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipUSBTraffic(h, c.usbtraffic); }},
      {CONTROL_GAIN, false, "InitChipRegs SetChipGain error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipGain(h, c.camgain); }},
      {CONTROL_OFFSET, false, "InitChipRegs SetChipOffset error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipOffset(h, c.camoffset); }},
      {CONTROL_BITSMODE, false, "InitChipRegs SetChipBitsMode error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipBitsMode(h, c.cambits); }},
      {CONTROL_EXPOSETIME, false, "InitChipRegs SetChipExposeTime error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipExposeTime(h, c.camtime); }},
      {CONTROL_WBRED, false, "InitChipRegs SetChipWBRed error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipWBRed(h, c.camred2green); }},
      {CONTROL_WBGREEN, false, "InitChipRegs SetChipWBGreen error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipWBGreen(h, c.camgreen); }},
      {CONTROL_WBBLUE, false, "InitChipRegs SetChipWBBlue error",
       [](ZLVT11BASE& c, void* h) { return c.SetChipWBBlue(h, c.camblue2green); }},
  };
  for (const Step& s : kSteps) {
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

int32_t ZLVT11BASE::SetChipGain(void* handle, double gain) {
  camgain = gain;
  WriteCMOSGain(handle, ZlvSaturate<uint32_t>(gain));
  ZlvLog(4, kFile, "SetChipGain", "camgain %f", gain);
  return 0;
}

int32_t ZLVT11BASE::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  WriteCMOSOffset(handle, ZlvSaturate<uint32_t>(offset));
  ZlvLog(4, kFile, "SetChipOffset", "camoffset %f", offset);
  return 0;
}

int32_t ZLVT11BASE::SetChipWBRed(void* handle, double red) {
  camred2green = red;
  ZlvLog(4, kFile, "SetChipWBRed", "SetChipWBRed %f", red);
  WriteFPGA(handle, 20, ToU16(red));
  return 0;
}

int32_t ZLVT11BASE::SetChipWBGreen(void* handle, double green) {
  camgreen = green;
  ZlvLog(4, kFile, "SetChipWBGreen", "SetChipWBGreen %f", green);
  WriteFPGA(handle, 18, ToU16(green));
  WriteFPGA(handle, 21, ToU16(green));
  return 0;
}

int32_t ZLVT11BASE::SetChipWBBlue(void* handle, double blue) {
  camblue2green = blue;
  ZlvLog(4, kFile, "SetChipWBBlue", "SetChipWBBlue %f", blue);
  WriteFPGA(handle, 19, ToU16(blue));
  return 0;
}

int32_t ZLVT11BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  if (bits == 8) {
    cambits = chipoutputbits = 8;
    outputdataactualbits = 8.0;
    SetFPGAOutputBits(handle, 8);
    ZlvLog(4, kFile, F, "8bits mode");
  } else {
    cambits = 16;
    chipoutputbits = 14;
    outputdataactualbits = 14.0;
    SetFPGAOutputBits(handle, 16);
    ZlvLog(4, kFile, F, "16bits mode");
  }
  UpdateParameters(handle);
  return 0;
}

int32_t ZLVT11BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  const char* F = "SetChipUSBTraffic";
  if (traffic > kMaxTraffic) {
    // Beyond the range the line length would overflow.
    ZlvLog(4, kFile, F, "the traffic %u is beyond %u", traffic, kMaxTraffic);
    return -1;
  }
  usbtraffic = streammode == 1 ? traffic : 0;
  SetChipExposeTime(handle, camtime);
  ClearDDRPulse(handle);
  ZlvLog(4, kFile, F, "SetChipUSBTraffic %d", usbtraffic);
  return 0;
}

int32_t ZLVT11BASE::SetChipExposeTime(void* handle, double us) {
  camtime = us;
  SetChipExposeTime_Internal(handle, us);
  return 0;
}

void ZLVT11BASE::SetChipExposeTime_Internal(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  const bool live = streammode == 1;
  if (live) {
    hmax = is_superspeed == 1 ? hmax_ref + 256 * usbtraffic : 5 * hmax_ref + 512 * usbtraffic;
  } else {
    hmax = hmax_ref;
  }
  vmax = vmax_ref;
  shr = WholeSigned(static_cast<double>(vmax) - us / (hmax * pixelperiod));
  const bool oneframe = shr > 4 && static_cast<int64_t>(shr) <= vmax;
  const double frametime = static_cast<double>(static_cast<uint64_t>(vmax) * hmax) * pixelperiod;
  // A frame count beyond the 16-bit sleep and lock registers would wrap to
  // a short exposure: the longest one they hold is taken.
  const int32_t frames = WholeSigned(us / frametime);
  sleepframes = frames < 0 ? 0 : static_cast<uint32_t>(frames);
  if (sleepframes > kMaxSleepFrames) {
    ZlvLog(4, kFile, F, "sleepframes %u cut to %u", sleepframes, kMaxSleepFrames);
    sleepframes = kMaxSleepFrames;
  }
  if (live) {
    ZlvLog(4, kFile, F, " hmax,hmax_ref,usbtraffic %d %d %d", hmax, hmax_ref, usbtraffic);
    if (oneframe) {
      SpiPath(handle, 0);
      WriteCMOS(handle, 0, 4);
      WriteCMOSSHS(handle, static_cast<uint32_t>(shr / 2 - 2));
      SetSleepFrames(handle, 1);
      AMPVControl(handle, 0);
      SetIDLE(handle);
    } else {
      shr = 4;
      WriteCMOSSHS(handle, 0);
      SetIDLE(handle);
      if (sleepframes <= 1) sleepframes = 2;
      SetSleepFrames(handle, static_cast<uint16_t>(sleepframes));
      SpiPath(handle, 1);
      AMPVControl(handle, 1);
    }
    SetHMAX(handle, hmax);
    SetVMAX(handle, vmax);
    ReleaseIDLE(handle);
  } else {
    ZlvLog(4, kFile, F, "  hmax %d vmax %d SHR %d frametime %d sleepframes %d", hmax, vmax, shr,
            WholeSigned(frametime), sleepframes);
    if (shr != lastshr || sleepframes != lastsleepframes) {
      lastshr = shr;
      lastsleepframes = sleepframes;
      if (oneframe) {
        if (sleepframes == 0) sleepframes = 1;
        SpiPath(handle, 0);
        WriteCMOS(handle, 0, 4);
        WriteCMOSSHS(handle, static_cast<uint32_t>(shr / 2 - 2));
        AMPVControl(handle, 0);
        SetSleepFrames(handle, 1);
      } else {
        if (sleepframes <= 1) sleepframes = 2;
        SetIDLE(handle);
        WriteCMOSSHS(handle, 0);
        SetSleepFrames(handle, static_cast<uint16_t>(sleepframes));
        SpiPath(handle, 1);
        AMPVControl(handle, 1);
      }
      SetLockFrames(handle, static_cast<uint16_t>(sleepframes + 1));
      EnableLock(handle);
      IgnoreFrames(handle, 2);
    }
    zlvtime::SleepMs(10);
    SetHMAX(handle, hmax);
    SetVMAX(handle, vmax);
    ClearDDRPulse(handle);
    ReleaseIDLE(handle);
  }
  ZlvLog(4, kFile, F, "SetChipExposeTime %f,pllratio=%f,vmax = %d,hmax=%d,shr=%d", us, pixelperiod, vmax, hmax, shr);
}

int32_t ZLVT11BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  const int32_t r = ZlvtRangeOf(kRanges, std::size(kRanges), kFile, id, min, max, step);
  if (r == 0 && (id == CONTROL_WBRED || id == CONTROL_WBBLUE || id == CONTROL_WBGREEN)) {
    ZlvLog(4, kFile, "GetControlMinMaxStepValue", " default RGB max min step %f %f %f", 1.0, 255.0, 1.0);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Region of interest and bin modes

int32_t ZLVT11BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  const uint64_t bx = camxbin != 0 ? camxbin : 1, by = camybin != 0 ? camybin : 1;
  // In sensor pixels and 64 bits: a binned window must fit the sensor too.
  if ((static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    ZlvLog(4, kFile, F, "x + xsize > ccdimagew || y + ysize > ccdimageh");
    return -1;
  }
  if (xsize == 0 || ysize == 0) {
    // An empty window would make every frame an empty "success".
    ZlvLog(4, kFile, F, "the window %ux%u is empty", xsize, ysize);
    return -1;
  }
  unbinroixstart = static_cast<uint32_t>(x * bx);
  unbinroiystart = static_cast<uint32_t>(y * by);
  unbinroixsize = roixsize = static_cast<uint32_t>(xsize * bx);
  unbinroiysize = roiysize = static_cast<uint32_t>(ysize * by);
  camx = static_cast<uint32_t>(roixsize / bx);
  camy = static_cast<uint32_t>(roiysize / by);

  chipoutputx = chipoutputy = 0;
  chipoutputsizex = kSensorW;
  chipoutputsizey = topmargin + bottommargin + 116 + roiysize;
  if (chipoutputsizey < 300) chipoutputsizey = 300;
  if (streammode == 1) {
    roiystart = topmargin + 76;
    roixstart = unbinroixstart + leftmargin - 2;
    SetFPGACrop(handle, kCropWidth8, chipoutputsizey);
    SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
    vmax_ref = (chipoutputsizey + 16) * 2;
    ZlvLog(4, kFile, F, " Live Streaming mode chipoutputx=%d chipoutputy=%d", chipoutputsizex, chipoutputsizey);
    ZlvLog(4, kFile, F, " Live Streaming mode roixtat=%d roiystart=%d", roixstart, roiystart);
  } else {
    if (ignoreoverscan) {
      roiystart = topmargin + 76;
      roixstart = unbinroixstart + leftmargin;
    } else {
      roiystart = 76;
      roixstart = unbinroixstart;
    }
    SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
    SetFPGACrop(handle, kCropWidth8, chipoutputsizey);
    vmax_ref = (chipoutputsizey + 16) * 2;
    ZlvLog(4, kFile, F, " cmos crop start,size %d %d", unbinroiystart, chipoutputsizey);
  }
  SetSleepStart(handle, static_cast<uint16_t>(vmax_ref - 16));
  SetSleepEnd(handle, 8);
  SetChipExposeTime(handle, camtime);
  psize = static_cast<uint32_t>(static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * cambits / 8);
  totalp = 1;
  readp = 1;
  ZlvLog(4, kFile, F, "chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d", chipoutputx, chipoutputy,
          chipoutputsizex, chipoutputsizey);
  ZlvLog(4, kFile, F, "roixstart=%d roiystart=%d roixsize=%d roiysize=%d", roixstart, roiystart, roixsize, roiysize);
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
  resolutionchanged = 1;
  return 0;
}

void ZLVT11BASE::SetBinAreas() {
  const uint32_t bx = camxbin != 0 ? camxbin : 1, by = camybin != 0 ? camybin : 1;
  // The 1x1 areas scaled down by the bins.
  overScanStartX = 8 / bx;
  overScanStartY = 40 / by;
  overScanSizeX = 36 / bx;
  overScanSizeY = 4000 / by;
  onlyStartX = leftmargin / bx;
  onlyStartY = topmargin / by;
  onlySizeX = (kSensorW - leftmargin - rightmargin) / bx;
  onlySizeY = (kSensorH - topmargin - bottommargin) / by;
}

int32_t ZLVT11BASE::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  const char* F = "SetChipBinMode";
  ZlvLog(4, kFile, F, "SetChipBinMode BIN%d%d", wbin, hbin);
  // 64 bits: huge bins never alias a supported key.
  const uint64_t key = static_cast<uint64_t>(wbin) * 10 + hbin;
  static const struct {
    uint64_t key;
    CONTROL_ID id;
    uint32_t bin;
  } kModes[] = {{11, CAM_BIN1X1MODE, 1}, {22, CAM_BIN2X2MODE, 2}, {33, CAM_BIN3X3MODE, 3}, {44, CAM_BIN4X4MODE, 4}};
  int32_t r = 0;
  bool known = false;
  for (const auto& m : kModes) {
    if (m.key != key) continue;
    known = true;
    r = IsChipHasFunction(m.id);
    if (r == 0) {
      camxbin = camybin = m.bin;
    } else {
      ZlvLog(4, kFile, F, "IsChipHasFunction(CAM_BIN%uX%uMODE) ?", m.bin, m.bin);
    }
  }
  if (!known) {
    r = IsChipHasFunction(CAM_BIN1X1MODE);
    if (r == 0) {
      camxbin = camybin = 1;
    } else {
      ZlvLog(4, kFile, F, "the settings not support,using the defaut binmode %d%d", camxbin, camybin);
    }
  }
  SetBinAreas();
  return r;
}

// ---------------------------------------------------------------------------
// Single frames

void ZLVT11BASE::WaitFlushData(void* handle) {
  const double deadline = zlvtime::NowMs() + kFlushLimitMs;
  auto over = [&] {
    return flagquit != 0 || ZlvRecordRemoved(handle) || zlvtime::NowMs() >= deadline;
  };
  uint32_t n = readDDRNum(handle);
  while (n == 0 && !over()) {
    zlvtime::SleepMs(200);
    ZlvLog(4, kFile, "BeginSingleExposure", "  $$$$$$$$$$$$$$$ After ROI 1st BeginSingleExposure  $$$$$$$$$$$$$$");
    n = readDDRNum(handle);
  }
  while (n != 0 && !over()) {
    zlvtime::SleepMs(200);
    const uint32_t again = readDDRNum(handle);
    ZlvLog(4, kFile, "BeginSingleExposure", "  $$$$$$$$$$$$$ wait to ddr data stable  $$$$$$$$$ %d", again);
    if (again == n) break;
    n = again;
  }
}

int32_t ZLVT11BASE::BeginSingleExposure(void* handle) {
  flagquit = 0;
  ZlvLog(4, kFile, "BeginSingleExposure", " BeginSingleExposure");
  WriteFPGA(handle, 49, 1);
  if (resolutionchanged == 1) {
    resolutionchanged = 0;
    // Two throw-away exposures empty the memory of frames of the old window.
    for (double us : {100000.0, 600000.0}) {
      SetIDLE(handle);
      SetChipExposeTime_Internal(handle, us);
      ClearDDRPulse(handle);
      ReleaseIDLE(handle);
      WaitFlushData(handle);
      ClearDDRPulse(handle);
    }
    SetChipExposeTime_Internal(handle, camtime);
  }
  for (int i = 0; i < 2; i++) {
    SetIDLE(handle);
    ClearDDRPulse(handle);
    zlvtime::SleepMs(10);
    ReleaseIDLE(handle);
    zlvtime::SleepMs(i == 0 ? 10 : 30);
  }
  exposurestate = 1;
  return 0;
}

int32_t ZLVT11BASE::GetSingleFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                   uint8_t* buffer) {
  const char* F = "GetSingleFrame";
  if (!WindowInFrame(kFile, F)) return -1;
  FrameOutput out;
  if (!FitFrameOutput(kFile, F, buffer, &out)) return -1;
  ReportFrameOutput(out, pw, ph, pbpp, pchannels);
  const uint64_t frame = TransferFrameBytes();
  const uint32_t T = TransferBits();
  const bool changed = isexposureupdate || isgainupdate || iswbupdate || isoffsetupdate || isbitsupdate ||
                       isspeedupdate || isresolutionupdate || istrafficupdate;
  badframenum = changed ? skipframes.load() : 0;

  memset(rawarray, 0, static_cast<size_t>(frame));
  const int32_t r =
      ReadImageInDDR_Orbin(handle, chipoutputsizex, chipoutputsizey, T, 1, 1, 1, 2048, 0, rawarray, 0);
  SetIDLE(handle);
  ZlvLog(4, kFile, F, "GetLiveFrame ret=%d chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d", r,
          static_cast<int>(frame));
  if (r != 0) {
    // A cancelled or lost read is no frame.
    ZlvLog(4, kFile, F, "GetSingleFrame ReadImageInDDR_Orbin failed");
    return -1;
  }
  ZlvLog(4, kFile, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
  SwapFrameSamples(kFile, F, false);
  ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, cambits, roiarray, roixstart, roiystart, roixsize,
                 roiysize);
  ZlvLog(4, kFile, F, "  ZLVT11BASE GetSingleFrame  SOFTROI  chipoutputsizex chipoutputsize y %d %d", chipoutputsizex,
          chipoutputsizey);
  ZlvLog(4, kFile, F, "  ZLVT11BASE GetSingleFrame  SOFTROI  roixstart roiystart  %d %d", roixstart, roiystart);
  ZlvLog(4, kFile, F, "  ZLVT11BASE GetSingleFrame  SOFTROI  roixsize roiysize  %d %d", roixsize, roiysize);
  ZlvLog(4, kFile, F, debayeronoff ? "debayer" : "no debayer");
  ShapeFrame(buffer, out);
  WriteFPGA(handle, 49, 0);
  exposurestate = 5;
  return 0;
}

// ---------------------------------------------------------------------------
// Live stream

int32_t ZLVT11BASE::BeginLiveExposure(void* handle) {
  flagquit = 0;
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure");
  WriteFPGA(handle, 49, 1);
  SetChipExposeTime(handle, camtime);
  UpdateParameters(handle);
  return 0;
}

int32_t ZLVT11BASE::StopLiveExposure(void* handle) {
  ZlvLog(4, kFile, "StopLiveExposure", "StopLiveExposure");
  StopAsyZCamLive(handle);
  islive = 0;
  flagquit = 1;
  return 0;
}

void ZLVT11BASE::UpdateParameters(void* handle) {
  const char* F = "UpdateParameters";
  if (streammode != 1) return;
  if (static_cast<int64_t>(chipoutputsizex) == lastoutputx && static_cast<int64_t>(chipoutputsizey) == lastoutputy &&
      static_cast<int64_t>(chipoutputbits) == lastoutputbits && islive) {
    return;
  }
  lastoutputx = static_cast<int32_t>(chipoutputsizex);
  lastoutputy = static_cast<int32_t>(chipoutputsizey);
  lastoutputbits = static_cast<int32_t>(chipoutputbits);
  ZlvLog(4, kFile, F, " updateParameter chipoutputsize x,y,bit %d %d %d", chipoutputsizex, chipoutputsizey,
          chipoutputbits);
  if (cambits == 8) {
    chipoutputbits = 8;
    ZlvLog(4, kFile, F, "8bits mode");
    SetFPGAOutputBits(handle, 8);
  } else {
    chipoutputbits = 14;
    ZlvLog(4, kFile, F, "16bits mode");
    SetFPGAOutputBits(handle, 16);
  }
  // A running stream of another geometry is stopped before it restarts.
  StartStream(handle, kFile, F);
}
