// ZLVL05: the new-layout scheme with the window programmed in the camera by
// skipped lines, a shutter, and most operations logged at start and end.
#include "ZLVNEWMODELS.h"

namespace {
constexpr const char* kName = "ZLVL05";
constexpr uint8_t kShutterRequest = 0xC7;
constexpr uint8_t kShutterOther = 2;  // any state but open/closed
}  // namespace

ZLVL05::ZLVL05() : ZLVNEWLAYOUT(zlvnew::kZLVL05) {
  camxbin = camybin = 1;
  intreadlen = 4;
  pidI = 90.0;
}

int32_t ZLVL05::InitChipRegs(void* handle) {
  ZlvLog(4, kName, "InitChipRegs", "  InitChipRegs   START");
  int32_t r;
  if ((r = InitSettings(handle)) != 0) return r;
  if ((r = SetChipBinMode(handle, camxbin, camybin)) != 0) return r;
  // The whole frame until the host sets a window, so that a first frame is
  // never an empty one answered as read.
  if ((r = SetChipResolution(handle, 0, 0, camx, camy)) != 0) return r;
  ReadTemperature(handle, false);
  ZlvLog(4, kName, "InitChipRegs", "  InitChipRegs   END");
  return 0;
}

int32_t ZLVL05::SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  const int m = ModeIndex(wbin, hbin);
  const zlvnew::Mode& md = profile().modes[m];
  camxbin = camybin = static_cast<uint32_t>(m + 1);
  ccdreg.HBIN = ccdreg.VBIN = static_cast<uint8_t>(m + 1);
  ccdreg.LineSize = static_cast<uint16_t>(md.width);
  camx = md.width;
  camy = md.height;
  if (ccdreg.VericalSize == 0) ccdreg.VericalSize = static_cast<uint16_t>(md.height);
  psize = md.psize;
  ccdreg.PKT46 = 30, ccdreg.SKIP_PIX = 0, ccdreg.PKT32 = 1, ccdreg.PKT19 = 1;
  // A kept window must lie in the new frame; one that does not becomes the
  // whole frame rather than a crop that cannot be made.
  if (static_cast<uint64_t>(roixstart) + roixsize > camx || static_cast<uint64_t>(ccdreg.SKIP_TOP) + ccdreg.VericalSize > camy ||
      roiysize > camy)
    return SetChipResolution(handle, 0, 0, camx, camy);
  return 0;
}

int32_t ZLVL05::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  auto state = [&](const char* at) {
    ZlvLog(4, kName, F, "%s|roixstart,roiystart,roixsize,roiysize %d %d %d %d", at, roixstart, roiystart, roixsize,
           roiysize);
    ZlvLog(4, kName, F, "%s|ccdreg.LineSize,VericalSize,SKIP_TOP,SKIP_BOTTOM %d %d %d %d", at, ccdreg.LineSize,
           ccdreg.VericalSize, ccdreg.SKIP_TOP, ccdreg.SKIP_BOTTOM);
    ZlvLog(4, kName, F, "%s|ccdreg.HBIN VBIN %d %d", at, ccdreg.HBIN, ccdreg.VBIN);
    ZlvLog(4, kName, F, "%s|camx,camy,camxbin,camybin %d %d %d %d", at, camx, camy, camxbin, camybin);
  };
  ZlvLog(4, kName, F, "Begin|SetChipResolution(h,x,y,xsize,ysize) %d %d %d %d", x, y, xsize, ysize);
  state("Begin");
  const zlvnew::Mode& md = profile().modes[ModeIndex(camxbin, camybin)];
  // Checked where the window lands: with the overscan left out it moves into
  // the effective area, and must still lie in the frame.
  const uint64_t dx = ignoreoverscan ? md.effective.x : 0, dy = ignoreoverscan ? md.effective.y : 0;
  if (xsize == 0 || ysize == 0 || x + dx + xsize > camx || y + dy + ysize > md.height) return -1;
  // Also the end of a focus strip: the frame is the bin mode's again.
  camy = md.height;
  unbinroixstart = camxbin * x;
  unbinroiystart = camybin * y;
  unbinroixsize = camxbin * xsize;
  unbinroiysize = camybin * ysize;
  ccdreg.VericalSize = static_cast<uint16_t>(ysize);
  ccdreg.SKIP_TOP = static_cast<uint16_t>(y + dy);
  ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(md.height - y - ysize);
  onlyStartX = md.effective.x, onlyStartY = md.effective.y, onlySizeX = md.effective.w, onlySizeY = md.effective.h;
  overScanStartX = md.overscan.x, overScanStartY = md.overscan.y;
  overScanSizeX = md.overscan.w, overScanSizeY = md.overscan.h;
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = ccdreg.LineSize;
  chipoutputsizey = ysize;
  // The camera sends only the window's lines.
  roixstart = static_cast<uint32_t>(x + dx);
  roiystart = 0;
  roixsize = xsize;
  roiysize = ysize;
  state("END");
  return 0;
}

int32_t ZLVL05::BeginSingleExposure(void* handle) {
  ZlvLog(4, kName, "BeginSingleExposure", "START");
  const int32_t r = ZLVNEWLAYOUT::BeginSingleExposure(handle);
  ZlvLog(4, kName, "BeginSingleExposure", " END");
  return r;
}

int32_t ZLVL05::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  ZlvLog(4, kName, "GetSingleFrame", "  GetSingleFrame   START");
  // The cooler loop keeps off the bus while the frame comes.
  isReadoutData = 1;
  const int32_t r = ZLVNEWLAYOUT::GetSingleFrame(handle, w, h, bpp, channels, buffer);
  isReadoutData = 0;
  if (w != nullptr && h != nullptr && bpp != nullptr && channels != nullptr)
    ZlvLog(4, kName, "GetSingleFrame", "  GetSingleFrame   END   %d %d %d %d", *w, *h, *bpp, *channels);
  return r;
}

int32_t ZLVL05::ControlShutter(void* handle, uint8_t state) {
  ZlvLog(4, kName, "ControlShutter", "  ControlShutter   START");
  const bool known = state == 0 || state == 1;
  ccdreg.SHUTTER = known ? state : 0;
  uint8_t data = known ? state : kShutterOther;
  const int32_t r = vendTXD(handle, kShutterRequest, &data, 1);
  ZlvLog(4, kName, "ControlShutter", "  ControlShutter   END");
  return r;
}

int32_t ZLVL05::SetChipCoolPWM(void* handle, double pwm) {
  ZlvLog(4, kName, "SetChipCoolPWM", "  SetChipCoolPWM   START");
  const int32_t r = ZLVNEWLAYOUT::SetChipCoolPWM(handle, pwm);
  ZlvLog(4, kName, "SetChipCoolPWM", "  SetChipCoolPWM   END");
  return r;
}

int32_t ZLVL05::AutoTempControl(void* handle, double target) {
  const char* F = "AutoTempControl";
  ZlvLog(4, kName, F, "  AutoTempControl   START");
  lastPWM = -100.0;
  targetTEMP = target;
  ZlvLog(4, kName, F, "Target Cam Temperatue:%f", target);
  // A read-out pauses the cycle: no tick is used up while it runs.
  LoggedRegulationTick(handle, kName);
  flagtempauto = 1;
  ZlvLog(4, kName, F, "  AutoTempControl   END");
  return 0;
}

double ZLVL05::GetChipCoolTemp(void* handle) {
  ZlvLog(4, kName, "GetChipCoolTemp", "Begin");
  return ZLVNEWLAYOUT::GetChipCoolTemp(handle);
}
