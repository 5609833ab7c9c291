#include "ZLVTCOMMON.h"

#include "CMOSDLL.h"

namespace {

constexpr const char* kFile = "ZLVTCOMMON";

// Beside the line's common controls, and its common and cooler ranges.
constexpr CONTROL_ID kControls[] = {CONTROL_SPEED};
constexpr ZlvtRange kRanges[] = {
    {CONTROL_WBRED, 1.0, 4000.0, 1.0},    {CONTROL_WBBLUE, 1.0, 4000.0, 1.0}, {CONTROL_WBGREEN, 1.0, 4000.0, 1.0},
    {CONTROL_GAIN, 0.0, 100.0, 1.0},      {CONTROL_OFFSET, 0.0, 2047.0, 1.0}, {CONTROL_SPEED, 0.0, 1.0, 1.0},
    {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0},
};

}  // namespace

void ZLVTCOMMONPixelReAlignment(uint8_t*, uint32_t, uint32_t, uint32_t) {}

ZLVTCOMMON::ZLVTCOMMON() {
  epbulkin = 0x81;
  usbtraffic = 50;
  camtime = 20000.0;
  camgain = 30.0;
  camoffset = 255.0;
  SetSensorSize(8000, 6000, 3.8);
  ccdchipw = 30.4;
  ccdchiph = 22.8;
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
  return ZlvtHasControl({kZlvtCommonControls, kControls}, kFile, id);
}

int32_t ZLVTCOMMON::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kZlvtCommonRanges, kZlvtCoolerRanges, kRanges}, kFile, id, min, max, step);
}

int32_t ZLVTCOMMON::SetChipExposeTime(void*, double us) {
  camtime = us;
  return 0;
}

// The device only stores its settings; each goes through the exposure setter
// as on the sensors that carry it in the exposure's register set.
int32_t ZLVTCOMMON::SetChipGain(void* handle, double gain) {
  camred2green = camgreen = camblue2green = 40 * gain;
  return ExposeSetting(handle, kFile, "SetChipGain", "camgain %f", gain, &camgain, nullptr);
}

int32_t ZLVTCOMMON::SetChipOffset(void* handle, double offset) {
  return ExposeSetting(handle, kFile, "SetChipOffset", "camoffset %f", offset, &camoffset, nullptr);
}

int32_t ZLVTCOMMON::SetChipWBRed(void* handle, double red) {
  return ExposeSetting(handle, kFile, "SetChipWBRed", "camred2green %f", red, &camred2green, nullptr);
}

int32_t ZLVTCOMMON::SetChipWBGreen(void* handle, double green) {
  return ExposeSetting(handle, kFile, "SetChipWBGreen", "camgreen %f", green, &camgreen, nullptr);
}

int32_t ZLVTCOMMON::SetChipWBBlue(void* handle, double blue) {
  return ExposeSetting(handle, kFile, "SetChipWBBlue", "camblue2green %f", blue, &camblue2green, nullptr);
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

int32_t ZLVTCOMMON::SetFocusSetting(void*, uint32_t x, uint32_t y) { return FocusSetting(kFile, x, y); }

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
  return StopStreamLogged(handle, kFile, "StopLiveExposure", "ZLVTCOMMON StopLiveExposure");
}

int32_t ZLVTCOMMON::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                 uint8_t* buffer) {
  // The sensor's re-alignment hook leaves the frame as it is, so the frame
  // is shaped straight from the queue rather than copied whole for it.
  return DeliverFrame(handle, w, h, bpp, channels, buffer, true, {kFile, "GetLiveFrame", nullptr, false});
}
