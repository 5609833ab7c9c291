#include "ZLVTCOMMON.h"

#include <iterator>

#include "CMOSDLL.h"

namespace {

constexpr const char* kFile = "ZLVTCOMMON";

constexpr CONTROL_ID kControls[] = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_GAMMA,   CONTROL_GAIN,
                                    CONTROL_OFFSET,     CONTROL_EXPOSETIME, CONTROL_SPEED,   CONTROL_BITSMODE,
                                    CONTROL_USBTRAFFIC, CAM_BIN1X1MODE,     CAM_BIN2X2MODE,  CAM_OUTPUT8BIT,
                                    CAM_OUTPUT16BIT};

constexpr ZlvtRange kRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},  {CONTROL_CONTRAST, -1.0, 1.0, 0.1},
    {CONTROL_WBRED, 1.0, 4000.0, 1.0},     {CONTROL_WBBLUE, 1.0, 4000.0, 1.0},
    {CONTROL_WBGREEN, 1.0, 4000.0, 1.0},   {CONTROL_GAMMA, 0.0, 2.0, 0.1},
    {CONTROL_GAIN, 0.0, 100.0, 1.0},       {CONTROL_OFFSET, 0.0, 2047.0, 1.0},
    {CONTROL_EXPOSETIME, 1.0, 3600000000.0, 1.0}, {CONTROL_SPEED, 0.0, 1.0, 1.0},
    {CONTROL_BITSMODE, 8.0, 16.0, 8.0},    {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0},
    {CONTROL_COOLTEMP, -50.0, 50.0, 0.5},  {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},
    {CONTROL_COOLPWM, 0.0, 255.0, 1.0},    {CONTROL_MANUALPWM, 0.0, 255.0, 1.0},
};

}  // namespace

void ZLVTCOMMONPixelReAlignment(uint8_t*, uint32_t, uint32_t, uint32_t) {}

ZLVTCOMMON::ZLVTCOMMON() {
  epbulkin = 0x81;
  usbtraffic = 50;
  camtime = 20000.0;
  camgain = 30.0;
  camoffset = 255.0;
  camx = ccdimagew = 8000;
  camy = ccdimageh = 6000;
  ccdchipw = 30.4;
  ccdchiph = 22.8;
  ccdpixelw = ccdpixelh = 3.8;
  cambits = 16;
  camchannels = 1;
  zelvicspeed = 0;
  streammode = 0;
  bayerpattern = 4;
  skipframes = 1;
  flagquit = 1;
}

int32_t ZLVTCOMMON::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return ZlvtHasControl(kControls, std::size(kControls), kFile, id);
}

int32_t ZLVTCOMMON::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf(kRanges, std::size(kRanges), kFile, id, min, max, step);
}

int32_t ZLVTCOMMON::SetChipExposeTime(void*, double us) {
  camtime = us;
  return 0;
}

int32_t ZLVTCOMMON::SetChipGain(void* handle, double gain) {
  camgain = gain;
  ZlvLog(4, kFile, "SetChipGain", "camgain %f", gain);
  camred2green = camgreen = camblue2green = 40 * gain;
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVTCOMMON::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  ZlvLog(4, kFile, "SetChipOffset", "camoffset %f", offset);
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVTCOMMON::SetChipWBRed(void* handle, double red) {
  camred2green = red;
  ZlvLog(4, kFile, "SetChipWBRed", "camred2green %f", red);
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVTCOMMON::SetChipWBGreen(void* handle, double green) {
  camgreen = green;
  ZlvLog(4, kFile, "SetChipWBGreen", "camgreen %f", green);
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVTCOMMON::SetChipWBBlue(void* handle, double blue) {
  camblue2green = blue;
  ZlvLog(4, kFile, "SetChipWBBlue", "camblue2green %f", blue);
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVTCOMMON::SetChipBitsMode(void* handle, uint32_t bits) {
  if (bits == 8 || bits == 16) chipoutputbits = cambits = bits;
  // The window in effect, also after a stop emptied the resolution cache:
  // re-applying the empty cache would make an empty frame.
  if (winxsize == 0 || winysize == 0) return 0;
  return SetChipResolution(handle, winx, winy, winxsize, winysize);
}

int32_t ZLVTCOMMON::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  return ApplyWholeFrame(kFile, x, y, xsize, ysize);
}

int32_t ZLVTCOMMON::SetFocusSetting(void*, uint32_t x, uint32_t y) {
  ZlvLog(4, kFile, "SetFocusSetting", "SetFocusSetting focusCenterX=%d focusCenterY=%d", x, y);
  camxbin = camybin = 1;
  camx = 728;
  camy = 512;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  return 0;
}

int32_t ZLVTCOMMON::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "InitChipRegs");
  readnum = 0;
  return ApplySettings(
      kFile, F,
      {{CONTROL_SPEED, false, "InitChipRegs SetChipSpeed error", [&] { return SetChipSpeed(handle, zelvicspeed); }},
       {CONTROL_SPEED, true, "InitChipRegs SetChipResolution error",
        [&] { return SetChipResolution(handle, 0, 0, camx, camy); }},
       {CONTROL_BITSMODE, false, "InitChipRegs SetChipBitsMode error",
        [&] { return SetChipBitsMode(handle, cambits); }}});
}

int32_t ZLVTCOMMON::BeginLiveExposure(void* handle) {
  const char* F = "BeginLiveExposure";
  ZlvLog(4, kFile, F, "  BeginLiveExposure   START   cambits = %d", cambits);
  flagquit = 0;
  DiscardQueue(handle);
  if (StartStream(handle, kFile, F) != 0) {
    flagquit = 1;
    return -1;
  }
  return 0;
}

int32_t ZLVTCOMMON::StopLiveExposure(void* handle) {
  ZlvLog(4, kFile, "StopLiveExposure", "ZLVTCOMMON StopLiveExposure");
  StopStream(handle);
  return 0;
}

int32_t ZLVTCOMMON::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                 uint8_t* buffer) {
  return DeliverFrame(handle, w, h, bpp, channels, buffer, true,
                      {kFile, "GetLiveFrame", ZLVTCOMMONPixelReAlignment, false});
}
