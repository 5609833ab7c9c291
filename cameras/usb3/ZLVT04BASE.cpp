#include "ZLVT04BASE.h"

#include <libusb.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTBASE_ddr.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVT04BASE";
constexpr uint32_t kSensorW = 5056, kSensorH = 3358;
constexpr double kPixelMm = 0.0048;
constexpr uint32_t kCropWidth8 = kSensorW / 8;  // the FPGA crop counts 8-pixel groups
constexpr uint32_t kLeft = 4, kRight = 84, kUncounted = 16, kTop = 58, kBottom = 12;
constexpr uint8_t kSpiChip = 0x02;
constexpr uint32_t kMaxTraffic = 60;
constexpr uint32_t kMaxSleepFrames = 0xFFFE;  // 16-bit sleep and lock counts
// The SDK gives up on a frame after this long.
constexpr double kLimitMs = 60000.0;
constexpr uint32_t kLineBytes = kSensorW * 2;  // two bytes per pixel in the DDR

struct Burst {
  uint8_t first;
  std::vector<uint8_t> values;
};
const Burst kTakePhoto[] = {
    {0x00, {0x04}},
    {0x0C, {0x00, 0x22}},
    {0x13, {0x50, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x21, {0x00, 0x00}},
    {0x2A, {0x05, 0x03}},
    {0x2C, {0x30, 0x2B, 0xB2, 0x02, 0xB3, 0x02, 0xB4, 0x02}},
    {0x01, {0x02}},
    {0x06, {0x01, 0x00}},
    {0x0E, {0x0C, 0xA0, 0x00, 0x00, 0x0A}},
    {0x1F, {0x58, 0x02}},
    {0x23, {0x07, 0x10, 0x40, 0x00, 0x06, 0x03, 0x54}},
    {0x3E, {0x33}},
    {0x44, {0x6E, 0x32, 0x3E}},
    {0x4F, {0x28}},
    {0x51, {0x32, 0x00, 0x05, 0x30}},
    {0x57, {0x02, 0x00}},
    {0x5A, {0x00, 0x00, 0x00}},
    {0x67, {0x00, 0x00}},
    {0x6A, {0x00}},
    {0x6F, {0x48, 0x2A, 0x99, 0xA8}},
    {0x76, {0x54}},
    {0x7B, {0x30}},
    {0x8F, {0x05}},
    {0x98, {0x7E}},
    {0xA5, {0xE1, 0x65, 0xA0, 0x81}},
    {0xAB, {0x40, 0x9C}},
    {0xAE, {0x16, 0x42, 0x40, 0x9C}},
    {0xB8, {0x70, 0x70}},
    {0xC0, {0x41}},
    {0xC3, {0x55}},
    {0xE4, {0x02}},
    {0xF8, {0x80}},
    {0xF8, {0x00}},
};

constexpr ZlvtRange kRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},
    {CONTROL_CONTRAST, -1.0, 1.0, 0.1},
    {CONTROL_WBRED, 0.0, 15.0, 1.0},
    {CONTROL_WBBLUE, 0.0, 15.0, 1.0},
    {CONTROL_WBGREEN, 0.0, 15.0, 1.0},
    {CONTROL_GAMMA, 0.0, 2.0, 0.1},
    {CONTROL_GAIN, 1.0, 15.0, 1.0},
    {CONTROL_OFFSET, 0.0, 100.0, 1.0},
    {CONTROL_EXPOSETIME, 1.0, 3600000000.0, 1.0},
    {CONTROL_BITSMODE, 8.0, 16.0, 8.0},
    {CONTROL_USBTRAFFIC, 0.0, static_cast<double>(kMaxTraffic), 1.0},
    {CONTROL_COOLTEMP, -50.0, 50.0, 0.5},
    {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},
    {CONTROL_COOLPWM, 0.0, 255.0, 1.0},
    {CONTROL_MANUALPWM, 0.0, 255.0, 1.0},
};

// Truncation toward zero saturated to 32 bits (NaN gives 0).
int64_t Whole(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int64_t>(v);
}

uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>(v >> 8 & 0xFF); }
int Int(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int>(v); }

// The class's reader of the frame memory: the line's reader with 16 KiB
// reads of up to 10 s, the SDK's frame limit on the waits and on the
// transfer, a count stored at every 100th block, a tail of the remaining
// count less one, its own texts, and `end` in place of the last count.
zlvtddr::Plan MemoryPlan(void (*end)(ZLVTBASE&, void*, bool)) {
  zlvtddr::Plan p;
  p.file = kFile;
  p.function = "GetSingleFrame";
  p.bigHeld = 6;
  p.smallHeld = 1;
  p.bigTimeoutMs = 10000;
  p.extraTimeoutMs = p.smallTimeoutMs = 100000;
  p.limitMs = kZlvFrameLimitMs;
  p.lostAfter = 0;
  p.goneIsLost = true;
  p.sleepBeforePoll = true;
  p.recountFirst = 100;
  p.recountOnLast = false;
  // An empty memory has nothing to send: no read waits on it.
  p.extraNeedsCount = true;
  p.remainWhileReading = true;
  p.holdStatus = true;
  zlvtddr::ReadTexts& t = p.texts;
  t.fill = " GetSingleFrame  Data In DDR %d ";
  t.stable = "GetSingleFrame wait stable %d ";
  t.begin = "  Begin Transfer Data From DDR to computer DDR  %d";
  t.total = "  TotalRead  %d";
  t.held = nullptr;
  t.block = "totalRead %d";
  t.head = "Found Head, start_position  %d";
  t.failure = "readusb failure";
  t.extra = nullptr;
  t.bigDone = " Finished BIG PACKAGE Read. TotalReadBytes %d";
  t.remain = "  DDR Data Remain  %d";
  t.tailTotal = t.tailBlock = "  DDR Data Remain read : total  %d";
  t.tailHeld = nullptr;
  t.tailFailure = " readusb failure";
  zlvtddr::HeadSearch& s = p.search;
  s.begin = " Error Recovery: No image head found, now try to do global search for rawarray to seek image head";
  s.length = " Error Recovery: raw array length %d";
  s.found = " Error Recovery: Find image head position = %d";
  s.recovered = " Error Recovery: Successfully recovered copy data %d";
  s.lengthOnly = true;
  s.recordLength = false;
  s.onlyWithData = true;
  p.end = end;
  return p;
}

}  // namespace

ZLVT04BASE::ZLVT04BASE() {
  epbulkin = 0x81;
  ccdimagew = camx = kSensorW;
  ccdimageh = camy = kSensorH;
  ccdpixelw = ccdpixelh = 4.8;
  ccdchipw = 24.2688;
  ccdchiph = 16.1184;
  camtime = 20000.0;
  camoffset = 0.0;
  camred2green = camblue2green = camgreen = 0.0;
  cambits = 16;
  camchannels = 1;
  zelvicspeed = 0;
  usbtraffic = 0;
  streammode = 0;
  bayerpattern = 4;
  flagquit = 1;
  onlyStartX = kLeft;
  onlyStartY = kTop;
  onlySizeX = 4952;
  onlySizeY = 3288;
  resolutionchanged = 0;
  ZlvLog(4, kFile, "ZLVT04BASE", "ZLVT04BASE");
}

void ZLVT04BASE::ResetParameters() {
  ZlvLog(4, kFile, "ResetParameters", "%s", "");
  vmax = 8000;
  hmax = 960;
  pixelperiod = 0.02;
  shr = 1;
  lastoutputx = lastoutputy = lastoutputbits = -1;
  skipframes = 1;
  islive = 0;
  ddrvalue = 1;
  camred2green = camgreen = camblue2green = 7.0;
  camgain = streammode == 1 ? 30.0 : 1.0;
}

// ---------------------------------------------------------------------------
// Sensor and FPGA register routines

void ZLVT04BASE::SetFreqDiv(void* handle, uint8_t divider) {
  WriteFPGA(handle, 11, divider);
  pixelperiod = divider == 3 ? 1.0 / 33.33 : 0.02;
}

void ZLVT04BASE::CalcFreqDiv(void* handle) {
  SetFreqDiv(handle, streammode != 0 && cambits == 16 && ddrvalue == 1 ? 3 : 2);
}

void ZLVT04BASE::WriteMirrored8(void* handle, uint16_t reg, uint16_t slot, uint32_t value) {
  WriteCMOS(handle, reg, Lo(value));
  WriteFPGA(handle, slot, reg);
  WriteFPGA(handle, static_cast<uint16_t>(slot + 1), Lo(value));
}

void ZLVT04BASE::WriteMirrored16(void* handle, uint16_t reg, uint16_t slot, uint32_t value) {
  WriteCMOS(handle, reg, Lo(value));
  WriteCMOS(handle, static_cast<uint16_t>(reg + 1), Hi(value));
  WriteFPGA(handle, slot, reg);
  WriteFPGA(handle, static_cast<uint16_t>(slot + 1), Lo(value));
  WriteFPGA(handle, static_cast<uint16_t>(slot + 2), static_cast<uint16_t>(reg + 1));
  WriteFPGA(handle, static_cast<uint16_t>(slot + 3), Hi(value));
}

void ZLVT04BASE::WriteCMOSAnalogGainRed(void* handle, uint32_t gain) { WriteMirrored8(handle, 45, 170, gain); }
void ZLVT04BASE::WriteCMOSAnalogGainGreen(void* handle, uint32_t gain) {
  WriteMirrored8(handle, 47, 174, gain);
  WriteMirrored8(handle, 51, 178, gain);
}
void ZLVT04BASE::WriteCMOSAnalogGainBlue(void* handle, uint32_t gain) { WriteMirrored8(handle, 49, 182, gain); }
void ZLVT04BASE::WriteCMOSOffset(void* handle, uint32_t offset) {
  WriteMirrored16(handle, 31, 166, offset > 2047 ? 2047 : offset);
}
void ZLVT04BASE::WriteCMOSSHS(void* handle, uint32_t shs) { WriteMirrored16(handle, 6, 186, shs); }

void ZLVT04BASE::SetCMOSCrop(void* handle, uint32_t firstline, uint32_t lines) {
  ZlvLog(4, kFile, "SetCMOSCrop", "  SetCMOSCrop %d %d", firstline, lines);
  WriteMirrored16(handle, 8, 190, firstline);
  WriteMirrored16(handle, 10, 194, lines);
}

void ZLVT04BASE::InitSPISleep(void* handle) {
  WriteFPGA(handle, 160, 0);
  WriteFPGA(handle, 161, 0);
  // Unused pairs replay a harmless write of 2 to register 1.
  for (uint16_t reg : {162, 164, 166, 168, 172, 176, 180, 184, 198}) {
    WriteFPGA(handle, reg, 1);
    WriteFPGA(handle, static_cast<uint16_t>(reg + 1), 2);
  }
}

void ZLVT04BASE::IMX071_TakePhoto(void* handle) {
  for (const Burst& b : kTakePhoto) {
    uint8_t data[32];
    data[0] = kSpiChip;
    data[1] = b.first;
    memcpy(data + 2, b.values.data(), b.values.size());
    vendTXD_Ex(handle, 0xBA, 2, 0, data, static_cast<uint16_t>(b.values.size() + 2));
  }
}

void ZLVT04BASE::FPGASPIMode(void* handle) {
  WriteCMOSSHS(handle, 1);
  InitSPISleep(handle);
  SetSleepStart(handle, 3370);
  SetSleepEnd(handle, 58);
  SetSleepFrames(handle, 1);
  SpiPath(handle, 1);
}

void ZLVT04BASE::FX3SPIMode(void* handle) {
  SpiPath(handle, 0);
  SetIDLE(handle);
  EnableDDR(handle);
  SetDDRFullSize(handle, 60000);
  SetPatchVPosition(handle, 0xFFFFFFFF);
  SetFreqDiv(handle, 2);
  CMOSReset(handle);
  SetHMAX(handle, hmax_ref);
  SetVMAX(handle, vmax_ref);
  ZLVTBASE::SetFPGACrop(handle, kCropWidth8, 3400);
  SetChipBitsMode(handle, 16);
  IMX071_TakePhoto(handle);
  SetChipOffset(handle, camoffset);
  WriteFPGADigitalGain(handle, ZlvSaturate<uint32_t>(camgain));
  WriteCMOSAnalogGainRed(handle, ZlvSaturate<uint32_t>(17.0 * camred2green));
  WriteCMOSAnalogGainGreen(handle, ZlvSaturate<uint32_t>(camgreen));
  WriteCMOSAnalogGainBlue(handle, ZlvSaturate<uint32_t>(camblue2green));
  WriteCMOS(handle, 0, 4);
  WriteCMOS(handle, 0, 0);
  WriteCMOS(handle, 1, 2);
  DisableLock(handle);
  AMPVControl(handle, 0);
  InitSPISleep(handle);
  ReleaseIDLE(handle);
}

// ---------------------------------------------------------------------------
// Start-up

int32_t ZLVT04BASE::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "InitChipRegs");
  ResetParameters();
  if (handle != nullptr) libusb_reset_device(static_cast<libusb_device_handle*>(handle));
  if (streammode == 1) {
    ccdimagew = kSensorW - kUncounted - kLeft - kRight;
    ccdimageh = kSensorH - kTop - kBottom;
    ccdchipw = ccdimagew * kPixelMm;
    ccdchiph = ccdimageh * kPixelMm;
  } else {
    ccdimagew = kSensorW - kUncounted;
    ccdimageh = kSensorH - kBottom;
    ccdchipw = ccdimagew * kPixelMm;
    ccdchiph = 16.0608;
  }
  ccdpixelw = ccdpixelh = 4.8;
  camx = ccdimagew;
  camy = ccdimageh;
  vmax_ref = 3456;
  hmax_ref = 1518;
  FPGASPIMode(handle);
  FX3SPIMode(handle);

  struct Step {
    CONTROL_ID id;
    bool always;
    const char* error;
    int32_t (*apply)(ZLVT04BASE& c, void* h);
  };
  static const Step kSteps[] = {
      {CONTROL_SPEED, false, "InitChipRegs SetChipSpeed error",
       [](ZLVT04BASE& c, void* h) { return c.SetChipSpeed(h, c.zelvicspeed); }},
      {CONTROL_SPEED, true, "InitChipRegs SetChipResolution error",
       [](ZLVT04BASE& c, void* h) { return c.SetChipResolution(h, 0, 0, c.camx, c.camy); }},
      {CONTROL_USBTRAFFIC, false, "InitChipRegs SetChipUSBTraffic error",
       [](ZLVT04BASE& c, void* h) { return c.SetChipUSBTraffic(h, c.usbtraffic); }},
      {CONTROL_GAIN, false, "",
       [](ZLVT04BASE& c, void* h) {
         c.WriteFPGADigitalGain(h, ZlvSaturate<uint32_t>(c.camgain));
         return 0;
       }},
      {CONTROL_OFFSET, false, "InitChipRegs SetChipOffset error",
       [](ZLVT04BASE& c, void* h) { return c.SetChipOffset(h, c.camoffset); }},
      {CONTROL_BITSMODE, false, "InitChipRegs SetChipBitsMode error",
       [](ZLVT04BASE& c, void* h) { return c.SetChipBitsMode(h, c.cambits); }},
      {CONTROL_EXPOSETIME, false, "InitChipRegs SetChipExposeTime error",
       [](ZLVT04BASE& c, void* h) { return c.SetChipExposeTime(h, c.camtime); }},
      {CONTROL_WBRED, false, "InitChipRegs SetChipWBRed error",
       [](ZLVT04BASE& c, void* h) { return c.SetChipWBRed(h, c.camred2green); }},
      {CONTROL_WBGREEN, false, "InitChipRegs SetChipWBGreen error",
       [](ZLVT04BASE& c, void* h) { return c.SetChipWBGreen(h, c.camgreen); }},
      {CONTROL_WBBLUE, false, "InitChipRegs SetChipWBBlue error",
       [](ZLVT04BASE& c, void* h) { return c.SetChipWBBlue(h, c.camblue2green); }},
  };
  for (const Step& s : kSteps) {
    if (!s.always && IsChipHasFunction(s.id) != 0) continue;
    const int32_t r = s.apply(*this, handle);
    if (r != 0) {
      ZlvLog(4, kFile, F, "%s", s.error);
      return r;
    }
  }
  bitsreset = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Settings

int32_t ZLVT04BASE::SetChipGain(void* handle, double gain) {
  if (!(gain >= 1.0)) gain = 1.0;  // NaN too
  camgain = gain;
  if (streammode == 1) {
    WriteFPGADigitalGain(handle, ZlvSaturate<uint32_t>(gain));
  } else {
    camgreen = camblue2green = gain;
    camred2green = 17.0 * gain;
    WriteCMOSAnalogGainRed(handle, ZlvSaturate<uint32_t>(17.0 * gain));
    WriteCMOSAnalogGainGreen(handle, ZlvSaturate<uint32_t>(gain));
    WriteCMOSAnalogGainBlue(handle, ZlvSaturate<uint32_t>(gain));
    WriteFPGADigitalGain(handle, 1);
  }
  ZlvLog(4, kFile, "SetChipGain", " camgain %f", gain);
  return 0;
}

int32_t ZLVT04BASE::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  uint32_t code = ZlvSaturate<uint32_t>(offset);
  if (code > 100) code = 100;
  WriteCMOSOffset(handle, code);
  ZlvLog(4, kFile, "SetChipOffset", "camoffset %d", code);
  return 0;
}

int32_t ZLVT04BASE::SetChipWBRed(void* handle, double red) {
  camred2green = red;
  WriteCMOSAnalogGainRed(handle, ZlvSaturate<uint32_t>(17.0 * red));
  return 0;
}

int32_t ZLVT04BASE::SetChipWBGreen(void* handle, double green) {
  camgreen = green;
  WriteCMOSAnalogGainGreen(handle, ZlvSaturate<uint32_t>(green));
  return 0;
}

int32_t ZLVT04BASE::SetChipWBBlue(void* handle, double blue) {
  camblue2green = blue;
  WriteCMOSAnalogGainBlue(handle, ZlvSaturate<uint32_t>(blue));
  return 0;
}

int32_t ZLVT04BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  ZlvLog(4, kFile, F, "  -----------------------setChipBitMode-------------------------");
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
  CalcFreqDiv(handle);
  SetChipExposeTime_Internal(handle, camtime);
  return 0;
}

int32_t ZLVT04BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  const char* F = "SetChipUSBTraffic";
  if (traffic > kMaxTraffic) {
    ZlvLog(4, kFile, F, "the traffic %u is beyond %u", traffic, kMaxTraffic);
    return -1;
  }
  usbtraffic = streammode == 1 ? traffic : 0;
  SetChipExposeTime_Internal(handle, camtime);
  ClearDDRPulse(handle);
  ZlvLog(4, kFile, F, "SetChipUSBTraffic %d", usbtraffic);
  return 0;
}

int32_t ZLVT04BASE::SetChipExposeTime(void* handle, double us) {
  ZlvLog(4, kFile, "SetChipExposeTime", "  -------------------SetChipExposureTime------------------- %f", us);
  camtime = us;
  SetChipExposeTime_Internal(handle, us);
  return 0;
}

int32_t ZLVT04BASE::SetDDR(void* handle, double on) {
  ZlvLog(4, kFile, "SetDDR", " SetDDR %f", on);
  ddrvalue = on != 0.0 ? 1 : 0;
  CalcFreqDiv(handle);
  SetChipExposeTime_Internal(handle, camtime);
  return 0;
}

double ZLVT04BASE::GetDDR(void* handle) {
  if (streammode == 1) ddrvalue = static_cast<uint16_t>(readDDRNum(handle) & 0xFFFF);
  ZlvLog(4, kFile, "GetDDR", "GetDDR %d", ddrvalue);
  return ddrvalue;
}

uint32_t ZLVT04BASE::GeDDRBufferThreshold() { return ApproxDDR_Target; }

void ZLVT04BASE::SetChipExposeTime_Internal(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  ZlvLog(4, kFile, F, "  SetChipExposureTime_Internal------------SetChipExposure------------------- %f", us);
  const bool live = streammode == 1;
  if (live) {
    hmax = is_superspeed == 1 ? hmax_ref + 256 * usbtraffic : 6 * hmax_ref + 768 * usbtraffic;
  } else {
    hmax = hmax_ref;
  }
  vmax = vmax_ref;
  const int64_t lines = Whole(static_cast<double>(vmax) - us / (hmax * pixelperiod));
  const double frametime = static_cast<double>(static_cast<uint64_t>(vmax) * hmax) * pixelperiod;
  const int64_t frames = Whole(us / frametime);
  sleepframes = frames < 0 ? 0 : static_cast<uint32_t>(frames);
  if (sleepframes > kMaxSleepFrames) {
    // Beyond the 16-bit counts the frames would wrap to a short exposure.
    ZlvLog(4, kFile, F, "sleepframes %u cut to %u", sleepframes, kMaxSleepFrames);
    sleepframes = kMaxSleepFrames;
  }
  if (live) {
    shr = static_cast<int32_t>(lines);
    ZlvLog(4, kFile, F, " hmax,hmax_ref,usbtraffic %d %d %d", hmax, hmax_ref, usbtraffic);
    if (shr > 1 && static_cast<int64_t>(shr) <= vmax) {
      SetIDLE(handle);
      SpiPath(handle, 0);
      WriteCMOS(handle, 0, 0);
      WriteCMOSSHS(handle, static_cast<uint32_t>(shr));
      SetSleepFrames(handle, 1);
      AMPVControl(handle, 0);
    } else {
      shr = 1;
      WriteCMOSSHS(handle, 1);
      SetIDLE(handle);
      if (sleepframes < 2) sleepframes = 2;
      SetSleepFrames(handle, static_cast<uint16_t>(sleepframes));
      SpiPath(handle, 1);
      AMPVControl(handle, 1);
    }
    SetHMAX(handle, hmax);
    SetVMAX(handle, vmax);
    ReleaseIDLE(handle);
  } else {
    shr = lines < 0 ? 0 : static_cast<int32_t>(lines);
    ZlvLog(4, kFile, F, "  hmax %d vmax %d SHR %d frametime %d sleepframes %d", hmax, vmax, shr,
            static_cast<int>(Whole(frametime)), sleepframes);
    if (shr > 0 && static_cast<int64_t>(shr) <= vmax) {
      SetIDLE(handle);
      if (sleepframes == 0) sleepframes = 1;
      SpiPath(handle, 0);
      WriteCMOS(handle, 0, 0);
      WriteCMOSSHS(handle, static_cast<uint32_t>(shr));
      AMPVControl(handle, 0);
      SetSleepFrames(handle, 1);
    } else {
      if (sleepframes < 2) sleepframes = 2;
      SetIDLE(handle);
      WriteCMOSSHS(handle, 1);
      SetSleepFrames(handle, static_cast<uint16_t>(sleepframes));
      SpiPath(handle, 1);
      AMPVControl(handle, 1);
    }
    SetLockFrames(handle, static_cast<uint16_t>(sleepframes + 1));
    EnableLock(handle);
    IgnoreFrames(handle, 2);
    SetIDLE(handle);
    SetHMAX(handle, hmax);
    SetVMAX(handle, vmax);
    ClearDDRPulse(handle);
    ReleaseIDLE(handle);
    WriteCMOS(handle, 0, 4);
  }
  ZlvLog(4, kFile, F, "SetChipExposeTime %f,pllratio=%f,vmax = %d,hmax=%d,shr=%d", us, pixelperiod, vmax, hmax, shr);
}

int32_t ZLVT04BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  const int32_t r = ZlvtRangeOf(kRanges, std::size(kRanges), kFile, id, min, max, step);
  if (r == 0 && id == CONTROL_GAIN && streammode == 1 && max != nullptr) *max = 255.0;
  return r;
}

// ---------------------------------------------------------------------------
// Region of interest and bin modes

int32_t ZLVT04BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "  -----------------------SetChipResolution----------------xtart ystart xsize ysize %d %d %d %d",
          x, y, xsize, ysize);
  ZlvLog(4, kFile, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  const uint64_t bx = camxbin != 0 ? camxbin : 1, by = camybin != 0 ? camybin : 1;
  if ((static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    ZlvLog(4, kFile, F, "x + xsize > ccdimagew || y + ysize > ccdimageh");
    return -1;
  }
  if (xsize == 0 || ysize == 0) {
    ZlvLog(4, kFile, F, "the window %ux%u is empty", xsize, ysize);
    return -1;
  }
  unbinroixstart = static_cast<uint32_t>(x * bx);
  unbinroiystart = static_cast<uint32_t>(y * by);
  unbinroixsize = static_cast<uint32_t>(xsize * bx);
  unbinroiysize = static_cast<uint32_t>(ysize * by);
  camx = xsize;
  camy = ysize;
  roixsize = unbinroixsize;
  roiysize = unbinroiysize;
  const uint32_t Y = roiysize;
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = kSensorW;
  if (streammode == 1) {
    chipoutputsizey = Y + 70;
    roiystart = 70;
    roixstart = unbinroixstart + kLeft;
    vmax_ref = vmax = Y + 120;
    SetIDLE(handle);
    WriteCMOS(handle, 1, 2);
    ZLVTBASE::SetFPGACrop(handle, kCropWidth8, chipoutputsizey);
    SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
    SetVMAX(handle, vmax);
  } else {
    if (ignoreoverscan) {
      chipoutputsizey = Y + 120;
      roiystart = 70;
      roixstart = unbinroixstart + kLeft;
    } else {
      chipoutputsizey = Y + 50;
      roiystart = 12;
      roixstart = unbinroixstart;
    }
    if (chipoutputsizey < 200) chipoutputsizey = 300;
    SetIDLE(handle);
    WriteCMOS(handle, 1, 2);
    ZLVTBASE::SetFPGACrop(handle, kCropWidth8, chipoutputsizey);
    vmax = vmax_ref = chipoutputsizey + 100;
    SetVMAX(handle, vmax);
    SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
  }
  SetSleepStart(handle, static_cast<uint16_t>(vmax_ref - 12));
  SetSleepEnd(handle, 58);
  ReleaseIDLE(handle);
  SetChipExposeTime_Internal(handle, camtime);
  SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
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
    ZlvLog(4, kFile, F, "  roiystart %d + roiysize %d > chipoutputsizey %d", roiystart, roiysize, chipoutputsizey);
    roiystart = 0;
    roiysize = chipoutputsizey;
  }
  resolutionchanged = 1;
  ZlvLog(4, kFile, F, "  -----------------------end of SetChipResolution, chipuoutput x,y,xsize,ysize %d %d %d %d",
          chipoutputx, chipoutputy, chipoutputsizex, chipoutputsizey);
  ZlvLog(4, kFile, F, "  -----------------------end of SetChipResolution. roi  looks roisize is only used for software crop?");
  ZlvLog(4, kFile, F, "  -----------------------end of SetChipResolution. roi x,y,xsize,ysize %d %d %d %d", roixstart,
          roiystart, roixsize, roiysize);
  return 0;
}

int32_t ZLVT04BASE::SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  const int32_t r = ZLVT11BASE::SetChipBinMode(handle, wbin, hbin);
  const uint32_t bx = camxbin != 0 ? camxbin : 1, by = camybin != 0 ? camybin : 1;
  // The 1x1 areas scaled down by the bins in effect.
  overScanStartX = 4974 / bx;
  overScanStartY = 62 / by;
  overScanSizeX = 20 / bx;
  overScanSizeY = 3280 / by;
  onlyStartX = kLeft / bx;
  onlyStartY = kTop / by;
  onlySizeX = 4952 / bx;
  onlySizeY = 3288 / by;
  return r;
}

// ---------------------------------------------------------------------------
// Single frames

uint32_t ZLVT04BASE::ReadFill(void* handle) {
  const uint32_t n = readDDRNum(handle);
  ddrbuffercap = n;
  return n;
}

void ZLVT04BASE::WaitFlush(void* handle) {
  const double deadline = zlvtime::NowMs() + kLimitMs;
  auto over = [&] { return flagquit != 0 || ZlvRecordRemoved(handle) || zlvtime::NowMs() >= deadline; };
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

int32_t ZLVT04BASE::BeginSingleExposure(void* handle) {
  const char* F = "BeginSingleExposure";
  flagquit = 0;
  ZlvLog(4, kFile, F, "  -------------------BeginSingleCapture-------------------");
  ZlvLog(4, kFile, F, "BeginSingleExposure");
  if (bitsreset == 1) {
    bitsreset = 0;
    SetChipBitsMode(handle, 16);
  }
  if (resolutionchanged == 1) {
    resolutionchanged = 0;
    // A throw-away exposure empties the memory of frames of the old window.
    SetIDLE(handle);
    SetChipExposeTime_Internal(handle, 100000.0);
    SetChipExposeTime_Internal(handle, 500000.0);
    ClearDDRPulse(handle);
    ReleaseIDLE(handle);
    WaitFlush(handle);
    ClearDDRPulse(handle);
  }
  ZlvLog(4, kFile, F, "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
  ZlvLog(4, kFile, F, "camtime %f", camtime);
  SetChipExposeTime_Internal(handle, camtime);
  SetIDLE(handle);
  zlvtime::SleepMs(10);
  ClearDDRPulse(handle);
  ReleaseIDLE(handle);
  zlvtime::SleepMs(10);
  SetIDLE(handle);
  zlvtime::SleepMs(10);
  ClearDDRPulse(handle);
  ReleaseIDLE(handle);
  exposurestate = 1;
  return 0;
}

void ZLVT04BASE::AfterMemoryRead(ZLVTBASE& base, void* handle, bool lost) {
  ZLVT04BASE& cam = static_cast<ZLVT04BASE&>(base);
  const char* F = "GetSingleFrame";
  const uint32_t r = lost ? 1 : cam.ReadFill(handle);
  ZlvLog(4, kFile, F, "  DDR remain after usb read %d", r);
  if (r != 0) return;
  // The memory was read empty: the next frame may start shifted, so a 1 us
  // exposure puts data in it.
  ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!!Next Frame maybe shifted, enable patch solution");
  const double kept = cam.camtime;
  cam.SetChipExposeTime_Internal(handle, 1.0);
  uint32_t now = cam.ReadFill(handle);
  for (int i = 0; i < 5 && now == 0 && !ZlvRecordRemoved(handle); i++) {
    ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!! begin single exposure exp = 1us");
    cam.ReleaseIDLE(handle);
    zlvtime::SleepMs(100);
    ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!! setIDLE");
    cam.SetIDLE(handle);
    zlvtime::SleepMs(50);
    now = cam.ReadFill(handle);
    ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!! nowDDR = %d", now);
  }
  ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!!Final DDR number");
  cam.camtime = kept;
}

int32_t ZLVT04BASE::GetSingleFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                   uint8_t* buffer) {
  const char* F = "GetSingleFrame";
  ZlvLog(4, kFile, F, "  -------------------GetSingleFrame-------------------");
  if (!WindowInFrame(kFile, F)) return -1;
  FrameOutput out;
  if (!FitFrameOutput(kFile, F, buffer, &out)) return -1;
  ReportFrameOutput(out, pw, ph, pbpp, pchannels);
  const uint32_t bx = camxbin != 0 ? camxbin : 1, by = camybin != 0 ? camybin : 1;
  ZlvLog(4, kFile, F, " GetSingleFrame  roixsize/camxbin %d %d", roixsize / bx, camxbin);
  ZlvLog(4, kFile, F, " GetSingleFrame  roiysize/camybin %d %d", roiysize / by, camybin);
  ZlvLog(4, kFile, F, " GetSingleFrame  cambits %d", cambits);
  ZlvLog(4, kFile, F, " GetSingleFrame  Channels %d", out.channels);
  ZlvLog(4, kFile, F, "GetSingleFrame: roixsize/camxbin %d", roixsize / bx);
  ZlvLog(4, kFile, F, "GetSingleFrame: roiysize/camybin %d", roiysize / by);
  ZlvLog(4, kFile, F, "GetSingleFrame: cambits %d", cambits);
  ZlvLog(4, kFile, F, "GetSingleFrame: Channels %d", out.channels);
  const bool changed = isexposureupdate || isgainupdate || iswbupdate || isoffsetupdate || isbitsupdate ||
                       isspeedupdate || isresolutionupdate || istrafficupdate;
  badframenum = changed ? skipframes.load() : 0;

  const uint64_t frameBytes = TransferFrameBytes();
  memset(rawarray, 0, static_cast<size_t>(frameBytes));
  ZlvLog(4, kFile, F, " GetSingleFrame  chipoutputsizex %d", chipoutputsizex);
  ZlvLog(4, kFile, F, " GetSingleFrame  chipoutputsizey %d", chipoutputsizey);
  ApproxDDR = static_cast<uint32_t>(static_cast<uint64_t>(chipoutputsizey) * kLineBytes / kZlvtDdrSmallBlock);
  ApproxDDR_Target = ApproxDDR < 111 ? 10 : ApproxDDR - 100;
  ZlvLog(4, kFile, F, " GetSingleFrame  Approx DDR %d ", ApproxDDR);
  ZlvLog(4, kFile, F, " GetSingleFrame  Approx DDR Target %d ", ApproxDDR_Target);
  ZlvLog(4, kFile, F, "GetSingleFrame: ApproxDDR ZLVT04BASE_MAX_WIDTH * chipoutputsizey * 2 / 2048: %d\n", ApproxDDR);
  ZlvLog(4, kFile, F, "GetSingleFrame: ApproxDDR_Target                           : %d\n", ApproxDDR_Target);
  exposurestate = 2;
  // Every wait and read also ends when the camera is gone and at the SDK's
  // frame limit, so a camera that stops answering never holds the caller.
  static const zlvtddr::Plan kPlan = MemoryPlan(&AfterMemoryRead);
  const zlvtddr::Outcome read = zlvtddr::ReadFrame(*this, handle, kPlan, ApproxDDR_Target, frameBytes);
  ZlvLog(4, kFile, F, ".........Finished all data read chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d",
          Int(frameBytes));
  if (!read.frame) {
    // A cancelled, lost or empty read is no frame.
    ZlvLog(4, kFile, F, " no image: %s", read.why);
    return -1;
  }
  uint8_t fw[10] = {};
  vendRXD(handle, 0xC2, fw, sizeof fw);
  ZlvLog(4, kFile, F, ".........FW Version: %d %d %d", fw[0], fw[1], fw[2]);
  ZlvLog(4, kFile, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
  SwapFrameSamples(kFile, F, false);
  ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, cambits, roiarray, roixstart, roiystart, roixsize,
                 roiysize);
  ZlvLog(4, kFile, F, "GetSingleFrame  SOFTROI  chipoutputsizex chipoutputsize y %d %d", chipoutputsizex,
          chipoutputsizey);
  ZlvLog(4, kFile, F, "GetSingleFrame  SOFTROI  roixstart roiystart  %d %d", roixstart, roiystart);
  ZlvLog(4, kFile, F, "GetSingleFrame  SOFTROI  roixsize roiysize  %d %d", roixsize, roiysize);
  if (!debayeronoff && bx == 1 && by == 1) {
    ZlvLog(4, kFile, F, "GetSingleFrame: Copy Image   : %d x %d, bits: %d, size: %d\n", out.w, out.h, cambits,
            Int(out.bytes));
  }
  ShapeFrame(buffer, out);
  exposurestate = 5;
  if (resolutionchanged == 1) resolutionchanged = 0;
  ZlvLog(4, kFile, F, "  -------end of GetSingleFrame W , H, Bpp, Channels %d %d %d %d", out.w, out.h, cambits,
          out.channels);
  return 0;
}

// ---------------------------------------------------------------------------
// Live stream

int32_t ZLVT04BASE::BeginLiveExposure(void* handle) {
  flagquit = 0;
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure");
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure()");
  SetChipExposeTime_Internal(handle, camtime);
  UpdateParameters(handle);
  return 0;
}

int32_t ZLVT04BASE::StopLiveExposure(void* handle) {
  ZlvLog(4, kFile, "StopLiveExposure", "StopLiveExposure() ");
  StopAsyZCamLive(handle);
  islive = 0;
  flagquit = 1;
  return 0;
}
