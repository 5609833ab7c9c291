#include "ZLVINTERLACE.h"

#include "ZLVCCDFRAME.h"
#include "ZLVOLDMODELS.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace zlvlace {

using C = Convert;

const Lace kZLVL03 = {
    {C::kInterleave, C::kSwap, C::kPairSums},
    {100, 915, 100, 915, 850, 815, 2, 1664, 200, 1120, 26624, 1664, 200, 0, {1590, 7, 50, 180}, true},
    true, 1, false, true};

const Lace kZLVL04 = {
    {C::kLinePairs, C::kPairSums, C::kFourSums},
    {50, 965, 100, 965, 915, 965, 1, 6656, 100, -1, 4096, 3328, 200, 25, {3160, 7, 100, 180}, false},
    false, 0, false, false};

const Lace kZLVS02 = {
    {C::kLinePairs, C::kPairSums, C::kFourSums},
    {50, 965, 100, 965, 915, 965, 1, 6656, 100, -1, 4096, 3328, 200, 25, {3160, 7, 100, 180}, false},
    false, 0, false, false};

// No strip: the focus setting is the base's refusal.
const Lace kZLVS01 = {
    {C::kInterleave, C::kSwap, C::kSwap}, {}, false, 0, true, false};

}  // namespace zlvlace

namespace {
constexpr uint32_t kBayer = 20, kColour = 59;
constexpr uint32_t kReadWaitMs = 1000;  // a frame read waits this long for a tick's transfer
}  // namespace

ZLVINTERLACE::ZLVINTERLACE(const zlvold::Profile& profile, const zlvlace::Lace& lace)
    : ZLVOLDLAYOUT(profile), l_(lace) {}

int32_t ZLVINTERLACE::IsChipHasFunction(CONTROL_ID id) {
  const uint32_t n = static_cast<uint32_t>(id);
  if (l_.colour && n == kBayer) return static_cast<int32_t>(l_.bayer);
  if (l_.colour && n == kColour) return 0;
  return ZLVOLDLAYOUT::IsChipHasFunction(id);
}

int32_t ZLVINTERLACE::BeginSingleExposure(void* handle) {
  // A block that was not sent is no exposure, whatever the start answers.
  const int32_t r = ZLVOLDLAYOUT::BeginSingleExposure(handle);
  if (l_.beginLog)
    ZlvLog(4, profile().name, "BeginSingleFrame", "psize,totalp,patchnumber %d %d %d", psize, totalp, patchnumber);
  return r;
}

int32_t ZLVINTERLACE::SetFocusSetting(void* handle, uint32_t x, uint32_t y) {
  const zlvlace::Strip& s = l_.strip;
  if (s.lineSize == 0) return ZLVOLDLAYOUT::SetFocusSetting(handle, x, y);
  const uint16_t c = static_cast<uint16_t>(2 * y);
  if (c < s.low) {
    ccdreg.SKIP_TOP = 0, ccdreg.SKIP_BOTTOM = s.topBottom;
  } else if (c > s.high) {
    ccdreg.SKIP_TOP = s.bottomTop, ccdreg.SKIP_BOTTOM = 0;
  } else {
    ccdreg.SKIP_TOP = static_cast<uint16_t>(c - s.above);
    ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(s.span - c);
  }
  ccdreg.PKT32 = 0;
  ccdreg.PKT46 = s.pkt46;
  ccdreg.PKT19 = 1;
  ccdreg.SPEED = 1;
  ccdreg.HBIN = ccdreg.VBIN = s.bin;
  ccdreg.LineSize = s.lineSize;
  ccdreg.VericalSize = s.lines;
  if (s.skipPix >= 0) ccdreg.SKIP_PIX = static_cast<uint16_t>(s.skipPix);
  psize = s.psize;
  camxbin = camybin = s.bin;
  camx = s.camx;
  camy = s.camy;
  roixstart = roiystart = 0, roixsize = camx, roiysize = camy;
  onlyStartX = onlyStartY = 0, onlySizeX = camx, onlySizeY = camy;
  overScanStartX = s.overscan.x, overScanStartY = s.overscan.y;
  overScanSizeX = s.overscan.w, overScanSizeY = s.overscan.h;
  return s.sendNow ? SendBlock(handle) : -1;
}

// --- conversions ---

void ZLVINTERLACE::ConvertMode(unsigned m, uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  using C = zlvlace::Convert;
  const C kind = l_.convert[m];
  const uint64_t taken = kind == C::kPairSums ? 2 : kind == C::kFourSums ? 4 : 1;
  // Every sample read lies in the frame buffer, whatever the block said.
  if ((skip + taken * w * h) * 2 > GetChipMemoryLength()) return;
  switch (kind) {
    case C::kSwap:
      ZLVOLDLAYOUT::ConvertDataBIN11(data, w, h, skip);
      break;
    case C::kInterleave:
      zlvccd::Interleave(data, w, h, skip);
      break;
    case C::kLinePairs:
      zlvccd::SplitLinePairs(data, w, h, skip);
      break;
    case C::kPairSums:
    case C::kFourSums:
      zlvccd::Sums(data, w, h, skip, static_cast<uint32_t>(taken));
      break;
  }
}

void ZLVINTERLACE::ConvertDataBIN11(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  ConvertMode(0, data, w, h, skip);
}
void ZLVINTERLACE::ConvertDataBIN22(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  ConvertMode(1, data, w, h, skip);
}
void ZLVINTERLACE::ConvertDataBIN44(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  ConvertMode(2, data, w, h, skip);
}

// --- cooler ---

int32_t ZLVINTERLACE::SetChipCoolPWM(void* handle, double pwm) {
  if (l_.noCooler) return ZLVBASE::SetChipCoolPWM(handle, pwm);
  targetTEMP = -100.0;
  flagtempauto = 0;
  // Off the bus while a frame is read; an unchanged drive is not sent again.
  if (isReadoutData) return -1;
  bool unchanged = false;
  const int32_t r = SendManualPwm(handle, pwm, unchanged);
  return unchanged ? -1 : r;
}

int32_t ZLVINTERLACE::AutoTempControl(void* handle, double target) {
  if (l_.noCooler) return ZLVBASE::AutoTempControl(handle, target);
  return ZLVOLDLAYOUT::AutoTempControl(handle, target);
}

double ZLVINTERLACE::GetChipCoolTemp(void* handle) {
  if (l_.noCooler) return ZLVBASE::GetChipCoolTemp(handle);
  return ZLVOLDLAYOUT::GetChipCoolTemp(handle);
}

double ZLVINTERLACE::GetChipCoolPWM() {
  if (l_.noCooler) return ZLVBASE::GetChipCoolPWM();
  return ZLVOLDLAYOUT::GetChipCoolPWM();
}

// --- wheel and cancel: the first-generation protocol, or the base's for a
// camera of its own ---

int32_t ZLVINTERLACE::CancelExposing(void* handle) {
  return profile().standalone ? ZLVBASE::CancelExposing(handle) : ZLVOLDLAYOUT::CancelExposing(handle);
}

int32_t ZLVINTERLACE::CancelExposingAndReadout(void* handle) {
  return profile().standalone ? ZLVBASE::CancelExposingAndReadout(handle)
                              : ZLVOLDLAYOUT::CancelExposingAndReadout(handle);
}

int32_t ZLVINTERLACE::SendOrder2CFW(void* handle, char* order, uint32_t length) {
  return profile().standalone ? ZLVBASE::SendOrder2CFW(handle, order, length)
                       : ZLVOLDLAYOUT::SendOrder2CFW(handle, order, length);
}

int32_t ZLVINTERLACE::GetCFWStatus(void* handle, char* status) {
  return profile().standalone ? ZLVBASE::GetCFWStatus(handle, status) : ZLVOLDLAYOUT::GetCFWStatus(handle, status);
}

uint32_t ZLVINTERLACE::GetCFWSlotsNum(void* handle) {
  return profile().standalone ? ZLVBASE::GetCFWSlotsNum(handle) : ZLVOLDLAYOUT::GetCFWSlotsNum(handle);
}

int32_t ZLVINTERLACE::IsCFWPlugged(void* handle) {
  return profile().standalone ? ZLVBASE::IsCFWPlugged(handle) : ZLVOLDLAYOUT::IsCFWPlugged(handle);
}

// --- ZLVL03 ---

ZLVL03::ZLVL03() : ZLVINTERLACE(zlvold::kZLVL03, zlvlace::kZLVL03) { bayerpattern = 3; }

int32_t ZLVL03::SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  ZlvLog(4, "ZLVL03", "SetChipBinMode", "wbin hbin %d %d", wbin, hbin);
  return ZLVINTERLACE::SetChipBinMode(handle, wbin, hbin);
}

int32_t ZLVL03::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, "ZLVL03", F, "x y xsize ysize %d %d %d %d", x, y, xsize, ysize);
  if (ZLVOLDLAYOUT::SetChipResolution(handle, x, y, xsize, ysize) != 0) {
    ZlvLogAs(4, "ZELVIC|ZLVL03|", "SetChipResolution:ERROR (x + xsize > camx OR y + ysize > camy");
    return -1;
  }
  unbinroixstart = x * camxbin;
  unbinroiystart = y * camybin;
  unbinroixsize = xsize * camxbin;
  unbinroiysize = ysize * camybin;
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = ccdreg.LineSize;
  chipoutputsizey = ccdreg.VericalSize;
  ZlvLog(4, "ZLVL03", F, "roixstart,roiystart,roixsize,roiysize %d %d %d %d", roixstart, roiystart, roixsize,
         roiysize);
  ZlvLog(4, "ZLVL03", F, "ccdreg.LineSize,VericalSize,SKIP_TOP,SKIP_BOTTOM %d %d %d %d", ccdreg.LineSize,
         ccdreg.VericalSize, ccdreg.SKIP_TOP, ccdreg.SKIP_BOTTOM);
  ZlvLog(4, "ZLVL03", F, "ccdreg.HBIN VBIN %d %d", ccdreg.HBIN, ccdreg.VBIN);
  ZlvLog(4, "ZLVL03", F, "camx,camy,camxbin,camybin %d %d %d %d", camx, camy, camxbin, camybin);
  return 0;
}

int32_t ZLVL03::AutoTempControl(void* handle, double target) {
  targetTEMP = target;
  // A read-out pauses the cycle: no tick is used up, nothing is logged.
  if (!isReadoutData) {
    ZlvLog(4, "ZLVL03", "AutoTempControl", "Target Cam Temperatue:%f", target);
    if (LoggedRegulationTick(handle, "ZLVL03", tickbusy)) lastPWM = currentPWM;
  }
  flagtempauto = 1;
  return 0;
}

double ZLVL03::GetChipCoolPWM() {
  // During a read the last value stands; the log names only the drive.
  if (isReadoutData) return currentPWM;
  if (!flagtempauto) currentPWM = lastPWM;
  ZlvLog(4, "ZLVL03", "GetChipCoolPWM", "currentPWM = %d\n", static_cast<int>(currentPWM));
  return currentPWM;
}

int32_t ZLVL03::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  ZlvLog(4, "ZLVL03", "GetSingleFrame", "START");
  // The cooler keeps off the bus from here; a tick already on it ends first.
  isReadoutData = 1;
  const double until = zlvtime::NowMs() + kReadWaitMs;
  while (tickbusy != 0 && zlvtime::NowMs() < until) zlvtime::SleepMs(1);
  const int32_t r = ZLVOLDLAYOUT::GetSingleFrame(handle, w, h, bpp, channels, buffer);
  isReadoutData = 0;
  return r;
}

// --- ZLVL04, ZLVS02 ---

ZLVL04::ZLVL04() : ZLVINTERLACE(zlvold::kZLVL04, zlvlace::kZLVL04) {}

ZLVS02::ZLVS02() : ZLVINTERLACE(zlvold::kZLVS02, zlvlace::kZLVS02) {}

int32_t ZLVS02::SetChipBitsMode(void*, uint32_t bits) {
  cambits = bits == 8 ? 8 : 16;
  return 0;
}

// --- ZLVS01 ---

namespace {
constexpr uint8_t kGuideRequest = 0xC9;
constexpr uint32_t kGuideUnitMs = 10;
constexpr uint32_t kGuideMaxUnits = 0xFF;  // one byte on the wire
}  // namespace

ZLVS01::ZLVS01() : ZLVINTERLACE(zlvold::kZLVS01, zlvlace::kZLVS01) {}

// The base's start-up: the controls it has, through the operations above,
// and its four start-up requests; no bin mode.
int32_t ZLVS01::InitChipRegs(void* handle) { return ZLVBASE::InitChipRegs(handle); }

int32_t ZLVS01::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  // The camera sends the whole frame: the window is only where the host cuts.
  if (xsize == 0 || ysize == 0 || static_cast<uint64_t>(x) + xsize > camx ||
      static_cast<uint64_t>(y) + ysize > camy)
    return -1;
  roixstart = x;
  roiystart = y;
  roixsize = xsize;
  roiysize = ysize;
  return 0;
}

int32_t ZLVS01::SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  const bool known = (wbin == 1 && hbin == 1) || (wbin == 2 && hbin == 2);
  return known ? ZLVINTERLACE::SetChipBinMode(handle, wbin, hbin) : 0;
}

int32_t ZLVS01::Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) {
  static constexpr uint8_t kCodes[4] = {0x20, 0x10, 0x40, 0x80};
  const uint32_t units = ms / kGuideUnitMs;
  // A pulse longer than the byte holds is the longest one, not a wrapped short one.
  uint8_t data[2] = {direction < 4 ? kCodes[direction] : uint8_t{0},
                     static_cast<uint8_t>(units < kGuideMaxUnits ? units : kGuideMaxUnits)};
  return vendTXD_Ex(handle, kGuideRequest, 0, 0, data, sizeof data);
}

int32_t ZLVS01::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  // Before a bin mode the block announces an empty frame: nothing would be
  // read, and the buffer holds no picture.
  if (totalp == 0) {
    ZlvLog(4, "ZLVS01", "GetSingleFrame", "no bin mode: no frame to read");
    flagquit = 1;
    return -1;
  }
  return ZLVINTERLACE::GetSingleFrame(handle, w, h, bpp, channels, buffer);
}
