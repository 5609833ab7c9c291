/*
 * Turns camera settings into one register block, ccdreg, and reads back and cuts the frame that
 * block asks for, with the model's differences taken from the profile p_. ProgramMode,
 * ProgramGeneric and SetFocusSetting each set the registers, the sent frame (camx, camy), the
 * host's window (roi fields), the block size and the image areas together, since GetSingleFrame
 * relies on them agreeing. BeginSingleExposure sends the block and obtains totalp, so it must
 * precede GetSingleFrame. The cooler methods switch between manual power and automatic control
 * through flagtempauto.
 */
#include "ZLVNEWLAYOUT.h"

#include <algorithm>
#include <cstring>

#include <sys/time.h>

#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {
constexpr uint32_t kStripRows = 200;
constexpr uint32_t kStripMargin = 100;       // rows above the chosen one
constexpr uint32_t kShortExposureMs = 30;    // the strip's read-out time
constexpr uint32_t kMaxExpTime = 0xFFFFFF;   // the packet's 24-bit field, ms
constexpr uint32_t kFirstFunction = 6, kLastFunction = 57;
constexpr uint8_t kWheelRequest = 0xC1;
constexpr uint8_t kWheelPrefix = 0x5A;
// Any other bin pair: the sensor divided by the factors, in blocks of ten lines.
constexpr zlvnew::Area kGenericEffective{15, 12, 20, 2650};
constexpr zlvnew::Area kGenericOverscan{2, 3, 7, 0};  // full height

void PutArea(const zlvnew::Area& a, uint32_t& x, uint32_t& y, uint32_t& w, uint32_t& h) {
  x = a.x;
  y = a.y;
  w = a.w;
  h = a.h;
}
}  // namespace

// Only a reference to the profile is kept, so the profile must outlive the camera object. The
// preset areas hold until a bin mode or the focus strip is programmed.
ZLVNEWLAYOUT::ZLVNEWLAYOUT(const zlvnew::Profile& profile) : p_(profile) {
  InitSensor(p_.width, p_.height, p_.pixel, p_.chipw, p_.chiph, p_.speed);
  chipoutputbits = 16;
  epbulkin = 0x86;
  pidP = 0.4;
  pidI = 30.0;
  pidD = 0.0;
  ccdreg.PKT19 = 1;
  PutArea(p_.presetEffective, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  PutArea(p_.presetOverscan, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
}

// --- start-up and settings ---

int32_t ZLVNEWLAYOUT::InitChipRegs(void* handle) {
  int32_t r;
  if ((r = InitSettings(handle)) != 0) return r;
  // Programs the full frame of the current bin pair, so the geometry is complete before the first
  // exposure.
  if ((r = SetChipBinMode(handle, camxbin, camybin)) != 0) return r;
  ReadTemperature(handle, false);
  return 0;
}

int32_t ZLVNEWLAYOUT::SetChipExposeTime(void*, double us) {
  camtime = p_.exposureInMs ? us * 0.001 : us;
  // Beyond the packet's 24 bits the longest exposure is sent, not a wrapped one.
  ccdreg.EXPTIME = std::min(ZlvSaturate<uint32_t>(us * 0.001), kMaxExpTime);
  return 0;
}

int32_t ZLVNEWLAYOUT::SetChipBitsMode(void*, uint32_t bits) {
  // Any depth other than 8 becomes 16. No register changes: the camera keeps sending 16-bit
  // samples and GetSingleFrame reduces them at the end.
  cambits = bits == 8 ? 8 : 16;
  if (p_.name != nullptr) ZlvLog(4, p_.name, "SetChipBitMode", "cambit=%d", cambits);
  return 0;
}

int32_t ZLVNEWLAYOUT::IsChipHasFunction(CONTROL_ID id) {
  const uint32_t n = static_cast<uint32_t>(id);
  // The range check also keeps the shift below within the 64 bits of the mask.
  if (n < kFirstFunction || n > kLastFunction) return -1;
  return (p_.functions >> n) & 1 ? 0 : -1;
}

int32_t ZLVNEWLAYOUT::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return Range(id, true, min, max, step);
}

int32_t ZLVNEWLAYOUT::CorrectWH(uint32_t*, uint32_t*) { return 0; }

// --- geometry ---

int ZLVNEWLAYOUT::ModeIndex(uint32_t wbin, uint32_t hbin) const {
  // 2x2 gives 1. A pair such as 2x1 gives -1 on a model with generic bins and 3 on the others,
  // where ProgramMode then sets both factors to 4.
  if (wbin == hbin && wbin >= 1 && wbin <= 4) return static_cast<int>(wbin) - 1;
  return p_.genericBins ? -1 : 3;
}

void ZLVNEWLAYOUT::ProgramMode(unsigned m, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const zlvnew::Mode& md = p_.modes[m];
  roixstart = x;
  roiystart = y;
  roixsize = xsize;
  roiysize = ysize;
  camxbin = camybin = m + 1;
  ccdreg.HBIN = ccdreg.VBIN = static_cast<uint8_t>(m + 1);
  ccdreg.LineSize = static_cast<uint16_t>(md.width);
  camx = md.width;
  // camy is the number of lines the camera sends, not the window's height: a window at y = 1000
  // with 500 lines makes it send 1500, and GetSingleFrame drops the first 1000. Columns are not
  // skipped by the camera, so camx stays the mode's full width.
  camy = y + ysize;
  ccdreg.VericalSize = static_cast<uint16_t>(camy);
  ccdreg.SKIP_PIX = 0;
  // Undoes what SetFocusSetting left in these registers. Profiles without this flag have the strip
  // bytes reset in SetChipBinMode instead.
  if (p_.modeEndsStrip) {
    ccdreg.SKIP_TOP = ccdreg.SKIP_BOTTOM = 0;
    ccdreg.PKT32 = 1, ccdreg.PKT19 = 1, ccdreg.PKT46 = 30;
  }
  psize = md.psize;
  PutArea(md.effective, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  PutArea(md.overscan, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
}

void ZLVNEWLAYOUT::ProgramGeneric(uint32_t wbin, uint32_t hbin) {
  camxbin = wbin;
  camybin = hbin;
  ccdreg.HBIN = static_cast<uint8_t>(wbin);
  ccdreg.VBIN = static_cast<uint8_t>(hbin);
  // Both factors must be non-zero, which SetChipBinMode checks. The divisions round down: 4096 x
  // 2720 at 5x5 gives 819 x 544 and blocks of 8190 bytes.
  camx = p_.width / wbin;
  camy = p_.height / hbin;
  ccdreg.LineSize = static_cast<uint16_t>(camx);
  ccdreg.VericalSize = static_cast<uint16_t>(camy);
  ccdreg.SKIP_PIX = 0;
  psize = 10 * camx;
  roixstart = roiystart = 0;
  roixsize = camx;
  roiysize = camy;
  PutArea(kGenericEffective, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  PutArea(kGenericOverscan, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
  // Replaces the table's height of 0, as the full height is known only after the division.
  overScanSizeY = camy;
}

int32_t ZLVNEWLAYOUT::InitBIN11Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  ProgramMode(0, x, y, xsize, ysize);
  return 0;
}
int32_t ZLVNEWLAYOUT::InitBIN22Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  ProgramMode(1, x, y, xsize, ysize);
  return 0;
}
int32_t ZLVNEWLAYOUT::InitBIN33Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  ProgramMode(2, x, y, xsize, ysize);
  return 0;
}
int32_t ZLVNEWLAYOUT::InitBIN44Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  ProgramMode(3, x, y, xsize, ysize);
  return 0;
}

int32_t ZLVNEWLAYOUT::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  // Refused whole, in 64 bits, before anything changes.
  if (xsize == 0 || ysize == 0 || static_cast<uint64_t>(x) + xsize > camx ||
      static_cast<uint64_t>(y) + ysize > camy)
    return -1;
  const int m = ModeIndex(camxbin, camybin);
  if (m < 0) {
    // A generic bin mode reads its whole frame: any other window would be
    // answered as set and not delivered.
    if (x != 0 || y != 0 || xsize != camx || ysize != camy) return -1;
    ProgramGeneric(camxbin, camybin);
    return 0;
  }
  ProgramMode(static_cast<unsigned>(m), x, y, xsize, ysize);
  return 0;
}

int32_t ZLVNEWLAYOUT::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  const int m = ModeIndex(wbin, hbin);
  // A factor of 0 has no frame and one above 255 does not fit its register.
  if (m < 0 && (wbin == 0 || hbin == 0 || wbin > 255 || hbin > 255)) return -1;
  if (!p_.modeEndsStrip) {
    ccdreg.PKT32 = 1, ccdreg.PKT46 = 30;
    ccdreg.SKIP_PIX = ccdreg.SKIP_TOP = ccdreg.SKIP_BOTTOM = 0;
  }
  if (m < 0) {
    ProgramGeneric(wbin, hbin);
  } else {
    // A new bin mode always starts from its full frame; a smaller window needs a later
    // SetChipResolution.
    ProgramMode(static_cast<unsigned>(m), 0, 0, p_.modes[m].width, p_.modes[m].height);
  }
  return 0;
}

int32_t ZLVNEWLAYOUT::SetFocusSetting(void*, uint32_t, uint32_t y) {
  const zlvnew::Strip& s = p_.strip;
  const uint32_t c = static_cast<uint16_t>(4 * y);
  const uint32_t last = p_.height - kStripRows;  // the lowest strip start
  // The strip starts 100 rows above row 4 * y and is kept on the sensor. With 2574 rows, y = 300
  // means row 1200: 1100 rows skipped above, 200 read and 1274 skipped below. For y = 10 the top
  // is 0, and for y = 640 it is held at 2374 with nothing skipped below.
  uint32_t top = c < kStripMargin ? 0 : c - kStripMargin;
  if (top > last) top = last;
  ccdreg.SKIP_TOP = static_cast<uint16_t>(top);
  ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(last - top);
  ccdreg.LineSize = static_cast<uint16_t>(p_.width);
  ccdreg.VericalSize = kStripRows;
  ccdreg.PKT32 = 0;
  ccdreg.PKT46 = s.pkt46;
  if (s.pkt19 >= 0) ccdreg.PKT19 = static_cast<uint16_t>(s.pkt19);
  ccdreg.HBIN = ccdreg.VBIN = 1;
  ccdreg.SPEED = 1;
  if (s.shortExposures) {
    ccdreg.SKIP_PIX = 0;
    // From the exposure as set, so that another strip call does not shorten it again.
    const uint32_t ms = std::min(ZlvSaturate<uint32_t>(p_.exposureInMs ? camtime : camtime * 0.001), kMaxExpTime);
    // 20 ms is sent as 20 with PKT36 set, and 100 ms as 70 with it clear.
    ccdreg.PKT36 = ms <= kShortExposureMs ? 1 : 0;
    ccdreg.EXPTIME = ms <= kShortExposureMs ? ms : ms - kShortExposureMs;
  }
  camx = p_.width;
  camy = kStripRows;
  camxbin = camybin = 1;
  psize = s.psize;
  roixstart = roiystart = 0;
  roixsize = p_.width;
  roiysize = kStripRows;
  PutArea(s.effective, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  PutArea(s.overscan, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
  return 0;
}

// --- exposure and frame ---

int32_t ZLVNEWLAYOUT::BeginSingleExposure(void* handle) {
  // A flag left by an earlier failed or ended read would otherwise still be set for this frame.
  flagquit = 0;
  // A block the camera did not take is reported: no frame would come for it.
  const int32_t sent = sendRegisterZELVICNew(handle, ccdreg, psize, &totalp, &patchnumber);
  // The bitwise or runs beginVideo even when the block was not sent, and gives a non-zero result
  // if either call failed.
  return sent | beginVideo(handle);
}

int32_t ZLVNEWLAYOUT::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buffer) {
  if (w == nullptr || h == nullptr || bpp == nullptr || channels == nullptr || buffer == nullptr) return -1;
  *w = roixsize;
  *h = roiysize;
  *channels = camchannels;
  __atomic_store_n(&readp, 0u, __ATOMIC_RELAXED);
  // The blocks must fit the frame buffer; a frame that cannot be held is lost.
  const uint64_t capacity = GetChipMemoryLength();
  // Transfer and frame are checked separately because a frame need not fill whole blocks: 3584 x
  // 2574 samples take 18450432 bytes, or 643.5 blocks of 28672.
  if (rawarray == nullptr || roiarray == nullptr || static_cast<uint64_t>(totalp) * psize > capacity ||
      2ull * camx * camy > capacity) {
    ZlvLog(4, "ZLVNEWLAYOUT", "GetSingleFrame", "frame of %u blocks of %u bytes does not fit the buffer", totalp,
           psize);
    flagquit = 1;
    return -1;
  }
  std::memset(rawarray, 0, 2ull * camx * camy);
  const int32_t r = readUSB2B(handle, rawarray, psize, totalp, &readp, 0);
  if (r != 0) {
    // The rest of this frame is gone: a retry would read the next transfer as this one.
    flagquit = 1;
    return r;
  }
  if (ZELVICImageROI(rawarray, camx, camy, 16, roiarray, roixstart, roiystart, roixsize, roiysize) != 0) {
    flagquit = 1;
    return -1;
  }
  // The window is copied at 16 bits and reduced in place, so the caller's buffer needs two bytes
  // per pixel even in 8-bit mode: 1000000 bytes for a 1000 x 500 window.
  std::memcpy(buffer, roiarray, 2ull * roixsize * roiysize);
  if (cambits == 8) ImgProcess_RAW16_TO_RAW8(buffer, roixsize, roiysize);
  *bpp = cambits == 8 ? 8 : 16;
  return 0;
}

// --- cooler ---

int32_t ZLVNEWLAYOUT::SetChipCoolPWM(void* handle, double pwm) {
  // Manual power ends automatic control first, also when the strict checks below then answer -1.
  targetTEMP = -100.0;
  flagtempauto = 0;
  if (p_.strictPwm && isReadoutData) return -1;
  bool unchanged = false;
  const int32_t r = SendManualPwm(handle, pwm, unchanged);
  return unchanged && p_.strictPwm ? -1 : r;
}

int32_t ZLVNEWLAYOUT::AutoTempControl(void* handle, double target) {
  targetTEMP = target;
  lastPWM = -100.0;
  ControlCamTemp(handle, 255.0);
  flagtempauto = 1;
  return 0;
}

double ZLVNEWLAYOUT::GetChipCoolTemp(void* handle) {
  if (p_.coolTempLog != nullptr) {
    ZlvLog(4, p_.coolTempLog, "GetChipCoolTemp", "currentPWM = %d\n", static_cast<int>(currentPWM));
    ZlvLog(4, p_.coolTempLog, "GetChipCoolTemp", "lastPWM = %d\n", static_cast<int>(lastPWM));
  }
  // Under automatic control no reading is made here and the last stored temperature is returned.
  if (!flagtempauto) ReadTemperature(handle, true);
  return currentTEMP;
}

double ZLVNEWLAYOUT::GetChipCoolPWM() {
  // In manual mode the reported power is the last one in lastPWM; under automatic control
  // currentPWM is returned as it stands.
  if (!flagtempauto) currentPWM = lastPWM;
  if (p_.coolPwmLog != nullptr) {
    ZlvLog(4, p_.coolPwmLog, "GetChipCoolPWM", "currentPWM = %d\n", static_cast<int>(currentPWM));
    ZlvLog(4, p_.coolPwmLog, "GetChipCoolPWM", "lastPWM = %d\n", static_cast<int>(lastPWM));
  }
  return currentPWM;
}

// --- accessories ---

int32_t ZLVNEWLAYOUT::IsCFWPlugged(void*) { return 0; }

int32_t ZLVNEWLAYOUT::SendOrder2CFW(void* handle, char* order, uint32_t length) {
  if (!p_.wheelPrefix) return ZLVOLDBASE::SendOrder2CFW(handle, order, length);
  if (order == nullptr || length != 1) return -1;
  // The SDK passes one character, not a terminated text: its digit is the slot.
  uint8_t cmd[2] = {kWheelPrefix, static_cast<uint8_t>(order[0] >= '0' && order[0] <= '9' ? order[0] - '0' : 0)};
  const int32_t r = vendTXD(handle, kWheelRequest, cmd, sizeof cmd);
  if (r == -1) return r;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // The time in milliseconds and both orders change only after a send that did not return -1, so a
  // failed order leaves the previous state. lastcfworder must be saved before cfworder is
  // overwritten.
  lastcfwtime = static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
  lastcfworder = cfworder;
  cfworder = order[0];
  return r;
}

int32_t ZLVNEWLAYOUT::SetTrigerFunction(void* handle, bool on) {
  // Models without the trigger use the ZLVBASE version directly.
  if (!p_.trigger) return ZLVBASE::SetTrigerFunction(handle, on);
  uint8_t cmd[2] = {0xFE, static_cast<uint8_t>(on ? 1 : 0)};
  return iTXD_Ex(handle, cmd, sizeof cmd, epout);
}
