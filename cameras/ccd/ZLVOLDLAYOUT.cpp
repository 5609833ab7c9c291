/*
 * A per-model profile drives one common camera flow. Setters fill ccdreg, ProgramMode (or
 * SetFocusSetting for a strip) changes the registers together with the host's frame size, window
 * and block size, and BeginSingleExposure sends the block and starts the transfer. GetSingleFrame
 * then reads totalp blocks of psize bytes into rawarray, converts them in place, cuts the window
 * into roiarray and copies it to the caller, so it relies on the geometry staying as it was when
 * the exposure began. The cooler methods share isReadoutData with the frame read to keep off the
 * bus on models that ask for it.
 */
#include "ZLVOLDLAYOUT.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ZLVCCDFRAME.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {
// Indexed like Profile::modes and kRoutine, with ModeIndex supplying the index; the three tables
// must keep the same order.
constexpr uint32_t kBinOf[3] = {1, 2, 4};
constexpr const char* kRoutine[3] = {"InitBIN11Mode", "InitBIN22Mode", "InitBIN44Mode"};
constexpr uint32_t kStripRows = 200;
constexpr uint32_t kStripMargin = 100;  // rows above the chosen one
constexpr uint32_t kMaxExpTime = 0xFFFFFF;  // the packet's 24-bit field, ms
// The range of CONTROL_ID values looked up in the functions mask; keeping the last below 64 keeps
// the shift valid.
constexpr uint32_t kFirstFunction = 6, kLastFunction = 57;

void PutArea(const zlvold::Area& a, uint32_t& x, uint32_t& y, uint32_t& w, uint32_t& h) {
  x = a.x;
  y = a.y;
  w = a.w;
  h = a.h;
}
}  // namespace

// The profile is held by reference, not copied, so it must outlive the camera object.
ZLVOLDLAYOUT::ZLVOLDLAYOUT(const zlvold::Profile& profile) : ZLVOLDBASE(!profile.standalone), p_(profile) {
  InitSensor(p_.width, p_.height, p_.pixel, p_.chipw, p_.chiph, p_.speed);
  if (p_.setsOutputBits) chipoutputbits = 16;
  epbulkin = 0x82;
  intreadlen = p_.intreadlen;
  pidP = p_.pidP;
  pidI = p_.pidI;
  pidD = p_.pidD;
  ccdreg.PKT19 = p_.pkt19;
  // Only the areas are preset here; the registers, psize and window of a mode wait for
  // ProgramMode.
  const zlvold::Mode& full = p_.modes[0];
  if (p_.presetEffective) PutArea(full.effective, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  if (p_.presetOverscan) PutArea(full.overscan, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
}

// Unsupported pairs are not refused: 3x3 or 1x2 gives index 2, and ProgramMode then records 4x4 as
// the bin in force.
unsigned ZLVOLDLAYOUT::ModeIndex(uint32_t wbin, uint32_t hbin) {
  if (wbin == 1 && hbin == 1) return 0;
  if (wbin == 2 && hbin == 2) return 1;
  return 2;
}

// totalp and patchnumber go by address, so that the sender can set the block count GetSingleFrame
// reads by. psize must already belong to the programmed mode.
int32_t ZLVOLDLAYOUT::SendBlock(void* handle) {
  return sendRegisterZELVICOld(handle, ccdreg, psize, &totalp, &patchnumber);
}

// --- start-up and settings ---

int32_t ZLVOLDLAYOUT::InitChipRegs(void* handle) {
  int32_t r;
  if ((r = InitSettings(handle)) != 0) return r;
  if (p_.initResolution && (r = SetChipResolution(handle, 0, 0, camx, camy)) != 0) return r;
  // Comes after the resolution because it programs the whole frame again, replacing any window set
  // before it.
  if ((r = SetChipBinMode(handle, camxbin, camybin)) != 0) return r;
  if (p_.initSettleMs > 0) zlvtime::SleepMs(p_.initSettleMs);
  // The outcome of this read does not affect the start-up's result.
  if (p_.initTempRead) ReadTemperature(handle, false);
  return 0;
}

// The base setter only stores and cannot fail, so the result is that of the send. After a failed
// send the new gain is still in the block and goes out with the next exposure.
int32_t ZLVOLDLAYOUT::SetChipGain(void* handle, double gain) {
  ZLVOLDBASE::SetChipGain(handle, gain);
  return p_.settersSend ? SendBlock(handle) : 0;
}

int32_t ZLVOLDLAYOUT::SetChipOffset(void* handle, double offset) {
  ZLVOLDBASE::SetChipOffset(handle, offset);
  return p_.settersSend ? SendBlock(handle) : 0;
}

int32_t ZLVOLDLAYOUT::SetChipExposeTime(void* handle, double us) {
  // Only the host's copy changes unit; the register is in ms for every model. 2,500,000 us puts
  // 2500 in EXPTIME, and camtime holds 2500 or 2,500,000.
  camtime = p_.exposureInMs ? us * 0.001 : us;
  // Beyond the packet's 24 bits the longest exposure is sent, not a wrapped one.
  const uint32_t ms = ZlvSaturate<uint32_t>(us * 0.001);
  ccdreg.EXPTIME = ms < kMaxExpTime ? ms : kMaxExpTime;
  if (p_.exposureLog) ZlvLog(4, p_.name, "SetChipExposeTime", " SetExposureTime %f", camtime);
  return p_.settersSend ? SendBlock(handle) : 0;
}

int32_t ZLVOLDLAYOUT::SetChipBitsMode(void* handle, uint32_t bits) {
  if (p_.bitsLog == nullptr) return ZLVBASE::SetChipBitsMode(handle, bits);
  // Without software 8-bit output the frame stays 16 bits: 8 is refused.
  const int32_t r = bits == 8 && !p_.eightBit ? -1 : 0;
  // Any depth other than 8 counts as 16, so a request for 12 succeeds and sets 16. A refusal keeps
  // the old depth, which is what the log then shows.
  if (r == 0) cambits = bits == 8 ? 8 : 16;
  ZlvLog(4, p_.bitsLog, "SetChipBitMode", "cambit=%d", cambits);
  return r;
}

int32_t ZLVOLDLAYOUT::IsChipHasFunction(CONTROL_ID id) {
  const uint32_t n = static_cast<uint32_t>(id);
  // The bounds come before the shift, since shifting a 64-bit mask by 64 or more is undefined. A
  // negative id turns into a large unsigned number and is refused here as well.
  if (n < kFirstFunction || n > kLastFunction) return -1;
  return (p_.functions >> n) & 1 ? 0 : -1;
}

int32_t ZLVOLDLAYOUT::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return Range(id, p_.manualPwmRange, min, max, step);
}

// The caller's size is left as it is; a window that does not fit is refused by SetChipResolution
// instead.
int32_t ZLVOLDLAYOUT::CorrectWH(uint32_t*, uint32_t*) { return 0; }

// --- geometry ---

void ZLVOLDLAYOUT::ProgramMode(unsigned m, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  // Everything describing the frame changes together here: the read length comes from psize, the
  // conversion from camx, camy and SKIP_PIX, and the cut from the roi fields. Changing one without
  // the others would make GetSingleFrame misread the data. Nothing is sent.
  const zlvold::Mode& md = p_.modes[m];
  roixstart = x;
  roiystart = y;
  roixsize = xsize;
  roiysize = ysize;
  // Taken from the table rather than from the request, so the recorded bin always matches the
  // registers.
  camxbin = camybin = kBinOf[m];
  ccdreg.HBIN = md.hbin;
  ccdreg.VBIN = md.vbin;
  ccdreg.LineSize = md.lineSize;
  ccdreg.VericalSize = md.lines;
  ccdreg.SKIP_PIX = md.skipPix;
  // This is what ends a focus strip; without the reset the skipped rows would carry over into the
  // new mode.
  if (p_.modeReset & zlvold::kResetSkips) ccdreg.SKIP_TOP = ccdreg.SKIP_BOTTOM = 0;
  if (p_.modeReset & zlvold::kResetTiming) ccdreg.PKT32 = 1, ccdreg.PKT46 = 30;
  psize = md.psize;
  camx = md.camx;
  camy = md.camy;
  if (!md.keepEffective) PutArea(md.effective, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  PutArea(md.overscan, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
}

bool ZLVOLDLAYOUT::WindowFits(unsigned m, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) const {
  const zlvold::Mode& md = p_.modes[m];
  // 64 bits keep the sums from wrapping: x = 0xFFFFFFFF with xsize = 2 would come to 1 in 32 bits
  // and pass.
  uint64_t x0 = x, y0 = y;
  // The window is cut where it lands, so it is checked there.
  if (p_.shiftByEffective && ignoreoverscan) x0 += md.effective.x, y0 += md.effective.y;
  // The shift counts against the frame: with camx 1000 and an effective start of 20, x = 0 and
  // xsize = 990 ends at 1010 and is refused. camx and camy are those of the frame now programmed,
  // which after a focus strip is only 200 rows high.
  return xsize != 0 && ysize != 0 && x0 + xsize <= camx && y0 + ysize <= camy;
}

// The window must already be known to fit, as SetChipResolution makes sure with WindowFits; here
// it is only shifted and programmed.
int32_t ZLVOLDLAYOUT::InitMode(unsigned m, const char* routine, uint32_t x, uint32_t y, uint32_t xsize,
                               uint32_t ysize) {
  if (p_.resolutionLog) ZlvLog(4, p_.name, routine, "x y xsize ysize %d %d %d %d", x, y, xsize, ysize);
  if (p_.shiftByEffective && ignoreoverscan) x += p_.modes[m].effective.x, y += p_.modes[m].effective.y;
  ProgramMode(m, x, y, xsize, ysize);
  return 0;
}

int32_t ZLVOLDLAYOUT::InitBIN11Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  return InitMode(0, kRoutine[0], x, y, xsize, ysize);
}
int32_t ZLVOLDLAYOUT::InitBIN22Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  return InitMode(1, kRoutine[1], x, y, xsize, ysize);
}
int32_t ZLVOLDLAYOUT::InitBIN44Mode(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  return InitMode(2, kRoutine[2], x, y, xsize, ysize);
}

int32_t ZLVOLDLAYOUT::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  if (p_.resolutionLog) ZlvLog(4, p_.name, "SetChipResolution", "x y xsize ysize");
  // The window belongs to the bin mode in force, so a change of bin has to come before the
  // resolution.
  const unsigned m = ModeIndex(camxbin, camybin);
  // Refused whole, in 64 bits, before anything changes.
  if (!WindowFits(m, x, y, xsize, ysize)) return -1;
  return InitMode(m, kRoutine[m], x, y, xsize, ysize);
}

int32_t ZLVOLDLAYOUT::SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  if (p_.binReset & zlvold::kResetTiming) ccdreg.PKT32 = 1, ccdreg.PKT46 = 30;
  // Has to precede ProgramMode, which writes the mode's own SKIP_PIX over this zero.
  if (p_.binReset & zlvold::kResetSkips) ccdreg.SKIP_TOP = ccdreg.SKIP_BOTTOM = 0, ccdreg.SKIP_PIX = 0;
  // The new mode is programmed with its whole frame at once, so that the
  // window always lies in the frame that will be read.
  const unsigned m = ModeIndex(wbin, hbin);
  ProgramMode(m, 0, 0, p_.modes[m].camx, p_.modes[m].camy);
  if (p_.binPrints) printf("Current bin mode is xbin:%d ybin:%d\n", camxbin, camybin);
  return p_.binSends ? SendBlock(handle) : 0;
}

// Each step of y moves the strip by four sensor rows; x is ignored because the strip has full
// width. The strip then takes the place of the frame in every geometry field, until a bin mode is
// programmed again.
int32_t ZLVOLDLAYOUT::SetFocusSetting(void* handle, uint32_t, uint32_t y) {
  const zlvold::Strip& s = p_.strip;
  if (s.lineSize == 0) return ZLVBASE::SetFocusSetting(handle, 0, y);
  const uint32_t c = static_cast<uint16_t>(4 * y);
  // Needs a sensor of at least 200 rows, or the unsigned difference wraps.
  const uint32_t last = ccdimageh - kStripRows;  // the lowest strip start
  // With 3000 rows, last is 2800. y = 500 gives c = 2000, top = 1900 and a bottom skip of 900, and
  // 1900 + 200 + 900 is the full height. Near the upper edge, c = 40 gives top = 0 instead of
  // wrapping below zero.
  uint32_t top = c < kStripMargin ? 0 : c - kStripMargin;
  if (top > last) top = last;
  ccdreg.SKIP_TOP = static_cast<uint16_t>(top);
  ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(last - top);
  if (s.fastRead) ccdreg.PKT32 = 0, ccdreg.PKT46 = 0, ccdreg.SPEED = 1;
  ccdreg.HBIN = ccdreg.VBIN = 1;
  ccdreg.LineSize = s.lineSize;
  ccdreg.VericalSize = kStripRows;
  ccdreg.SKIP_PIX = s.skipPix;
  onlyStartX = onlyStartY = 0;
  onlySizeX = s.lineSize;
  onlySizeY = kStripRows;
  PutArea(s.overscan, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
  roixstart = roiystart = 0;
  roixsize = s.lineSize;
  roiysize = kStripRows;
  camxbin = camybin = 1;
  camx = s.lineSize;
  camy = kStripRows;
  psize = s.psize;
  return s.sendNow ? SendBlock(handle) : 0;
}

// --- exposure and frame ---

int32_t ZLVOLDLAYOUT::BeginSingleExposure(void* handle) {
  // A cancel or a lost frame leaves this at 1, so it has to be cleared before a new exposure
  // starts.
  flagquit = 0;
  // A statement of its own, because the operands of | have no fixed order and the block must reach
  // the camera before the transfer starts.
  const int32_t sent = SendBlock(handle);
  // The transfer is started even when the send failed. The result is 0 only if both succeeded;
  // otherwise it may mix the bits of two codes.
  return sent | beginVideo(handle);
}

int32_t ZLVOLDLAYOUT::BeginLiveExposure(void* handle) {
  return p_.noLive ? -1 : ZLVBASE::BeginLiveExposure(handle);
}

int32_t ZLVOLDLAYOUT::StopLiveExposure(void* handle) { return p_.noLive ? -1 : ZLVBASE::StopLiveExposure(handle); }

int32_t ZLVOLDLAYOUT::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                   uint8_t* buffer) {
  return p_.noLive ? -1 : ZLVBASE::GetLiveFrame(handle, w, h, bpp, channels, buffer);
}

double ZLVOLDLAYOUT::GetReadingProgress(void*) {
  // readp moves on the reading thread while another one asks.
  const uint32_t done = __atomic_load_n(&readp, __ATOMIC_RELAXED);
  // The product is formed in 64 bits, as 100 * done could overflow 32. Integer division gives
  // whole percents, 1 of 3 blocks being 33, and no blocks at all count as 0.
  readprogress = totalp != 0 ? static_cast<double>(100ull * done / totalp) : 0.0;
  return readprogress;
}

void ZLVOLDLAYOUT::ConvertDataBIN11(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  // Source and destination overlap, hence memmove. skip counts 16-bit samples, so 10 of them drop
  // 20 bytes; the source runs to skip + w * h samples, which is what GetSingleFrame checks against
  // the capacity.
  std::memmove(data, data + 2u * skip, 2ull * w * h);
  SWIFT_MSBLSB16BITS(data, w, h);
}

void ZLVOLDLAYOUT::ConvertDataBIN22(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  ConvertDataBIN11(data, w, h, skip);
}

// w is the width after averaging, so the source holds twice as many samples per row.
void ZLVOLDLAYOUT::ConvertDataBIN44(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  zlvccd::PairMeans(data, w, h, skip);
}

// Needs a BeginSingleExposure first, which sends the block that totalp belongs to. Once the
// arguments are accepted, any failure sets flagquit, and it stays set until the next exposure.
int32_t ZLVOLDLAYOUT::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buffer) {
  const char* F = "GetSingleFrame";
  if (w == nullptr || h == nullptr || bpp == nullptr || channels == nullptr || buffer == nullptr) return -1;
  const bool eight = p_.eightBit && cambits == 8;
  *w = roixsize;
  *h = roiysize;
  *channels = camchannels;
  // Models with software 8-bit output fill *bpp only on success; the others have it filled even
  // when the read fails.
  if (!p_.eightBit) *bpp = cambits;
  if (p_.frameLog == zlvold::kFrameLogL13)
    ZlvLog(4, p_.name, F, "pW pH pBpp pChannels %d %d %d %d", *w, *h, eight ? 8 : 16, *channels);
  __atomic_store_n(&readp, 0u, __ATOMIC_RELAXED);
  // The blocks and the converted frame must fit the frame buffers; a frame
  // that cannot be held is lost, and the SDK must not retry into the camera's
  // next transfer.
  const uint64_t capacity = GetChipMemoryLength();
  // 4x4 is averaged from column pairs, so its raw frame is twice the delivered one. For camx 1000,
  // camy 500 and 16 skipped samples the need is (16 + 2 * 500000) * 2 = 2,000,032 bytes. Being 64
  // bits wide, factor also widens the product with camx and camy.
  const uint64_t factor = camxbin == 4 && camybin == 4 ? 2 : 1;
  const uint64_t converted = (ccdreg.SKIP_PIX + factor * camx * camy) * 2;
  if (rawarray == nullptr || roiarray == nullptr || static_cast<uint64_t>(totalp) * psize > capacity ||
      converted > capacity) {
    ZlvLog(4, p_.name, F, "frame of %u blocks of %u bytes does not fit the buffer", totalp, psize);
    flagquit = 1;
    return -1;
  }
  if (p_.clearRaw) std::memset(rawarray, 0, std::min<uint64_t>(2ull * camx * camy, capacity));
  if (p_.frameLog == zlvold::kFrameLogL17)
    ZlvLog(4, p_.name, F, "  getsingleframe readusb2b psize,totalp %d %d", psize, totalp);
  if (p_.guardReadout) isReadoutData = 1;
  const int32_t r = readUSB2B(handle, rawarray, psize, totalp, &readp, 0);
  // Cleared before the result is looked at, so that a failed read cannot leave the cooler paused.
  if (p_.guardReadout) isReadoutData = 0;
  if (p_.frameLog == zlvold::kFrameLogL12)
    ZlvLog(4, p_.name, F, "GetSinleFrame readUSB2B psize totalp readp,camtime %d %d %d", psize, totalp,
           __atomic_load_n(&readp, __ATOMIC_RELAXED));
  if (p_.frameLog == zlvold::kFrameLogL13) ZlvLog(4, p_.name, F, " psize=%d,totalp=%d", psize, totalp);
  if (r != 0) {
    // The rest of this frame is gone: a retry would read the next transfer as this one.
    flagquit = 1;
    return r;
  }
  // The conversion follows the bin in force and works in place. The pair (1, 99) marks a
  // camera-side strip, handled only by classes that override ConvertStrip.
  if (camxbin == 1 && camybin == 1) {
    ConvertDataBIN11(rawarray, camx, camy, ccdreg.SKIP_PIX);
  } else if (camxbin == 2 && camybin == 2) {
    ConvertDataBIN22(rawarray, camx, camy, ccdreg.SKIP_PIX);
  } else if (camxbin == 4 && camybin == 4) {
    ConvertDataBIN44(rawarray, camx, camy, ccdreg.SKIP_PIX);
  } else if (camxbin == 1 && camybin == 99) {
    ConvertStrip(rawarray, ccdreg.SKIP_PIX);
  }
  if (p_.frameLog == zlvold::kFrameLogL17) {
    ZlvLog(4, p_.name, F, "  getSingleFrame software ROI process camx,camy,cambits %d %d %d", camx, camy, cambits);
    ZlvLog(4, p_.name, F, "  getSingleFrame software ROI process roixstart,roiystart,roixsize,roiysize %d %d %d %d",
           roixstart, roiystart, roixsize, roiysize);
  }
  if (p_.frameLog == zlvold::kFrameLogL13)
    ZlvLog(4, p_.name, F, "ROI: camx,camy,chiputoutbits,roixstart,roiystart,roixsize,roiysize %d %d %d %d %d %d %d",
           camx, camy, chipoutputbits, roixstart, roiystart, roixsize, roiysize);
  // The camera's samples are always 16 bits, whatever the output depth.
  if (ZELVICImageROI(rawarray, camx, camy, 16, roiarray, roixstart, roiystart, roixsize, roiysize) != 0) {
    flagquit = 1;
    return -1;
  }
  // The caller's buffer must hold two bytes per pixel even for 8-bit output, since the reduction
  // to 8 bits happens inside it afterwards.
  std::memcpy(buffer, roiarray, 2ull * roixsize * roiysize);
  if (eight) ImgProcess_RAW16_TO_RAW8(buffer, roixsize, roiysize);
  *bpp = eight ? 8 : 16;
  return 0;
}

// --- cooler ---

void ZLVOLDLAYOUT::CoolLog(const char* function) {
  if (!p_.coolLog) return;
  ZlvLog(4, p_.name, function, "currentPWM = %d\n", static_cast<int>(currentPWM));
  ZlvLog(4, p_.name, function, "lastPWM = %d\n", static_cast<int>(lastPWM));
}

int32_t ZLVOLDLAYOUT::SetChipCoolPWM(void* handle, double pwm) {
  // Manual drive ends automatic regulation first, even when a read-out then keeps the PWM from
  // being sent and the answer is -1.
  targetTEMP = -100.0;
  flagtempauto = 0;
  int32_t r = -1;
  if (!(p_.guardReadout && isReadoutData)) {
    bool unchanged = false;
    r = SendManualPwm(handle, pwm, unchanged);
    // Nothing was sent because the value is already in force; models with guardReadout report that
    // as -1 unless repeatPwmOk is set.
    if (unchanged && p_.guardReadout && !p_.repeatPwmOk) r = -1;
  }
  if (p_.pwmLog)
    ZlvLog(4, p_.pwmLogAs != nullptr ? p_.pwmLogAs : p_.name, "SetChipCoolPWM", "lastPWM = %d\n", static_cast<int>(lastPWM));
  return r;
}

int32_t ZLVOLDLAYOUT::AutoTempControl(void* handle, double target) {
  targetTEMP = target;
  // Forgets the last manual value, so that a later return to the same PWM is sent again and not
  // taken as unchanged.
  lastPWM = -100.0;
  // The first regulation step runs at once, unless a guarded frame read has the bus; the target
  // and the automatic flag are set either way.
  if (!(p_.guardReadout && isReadoutData)) ControlCamTemp(handle, 255.0);
  flagtempauto = 1;
  return 0;
}

double ZLVOLDLAYOUT::GetChipCoolTemp(void* handle) {
  if (p_.guardReadout && isReadoutData) return currentTEMP;
  CoolLog("GetChipCoolTemp");
  // Under regulation the ticks keep currentTEMP up to date, so no extra read goes on the bus. In
  // manual mode it is read now, and a failed read answers the previous temperature.
  if (flagtempauto) return currentTEMP;
  ReadTemperature(handle, p_.coolWait);
  return currentTEMP;
}

double ZLVOLDLAYOUT::GetChipCoolPWM() {
  // In manual mode the drive in force is the last PWM sent; under regulation currentPWM is
  // answered as it stands.
  if (!flagtempauto) currentPWM = lastPWM;
  CoolLog("GetChipCoolPWM");
  return currentPWM;
}

// --- accessories ---

int32_t ZLVOLDLAYOUT::IsCFWPlugged(void* handle) { return p_.cfwPlugged ? 0 : ZLVOLDBASE::IsCFWPlugged(handle); }

int32_t ZLVOLDLAYOUT::SetTrigerFunction(void* handle, bool on) {
  if (!p_.trigger) return ZLVBASE::SetTrigerFunction(handle, on);
  ZlvLog(4, p_.name, "SetTrigerFunction", "SetTrigerFunction");
  // FE 01 turns the trigger on and FE 00 off, on the same endpoint as the cancel commands.
  uint8_t cmd[2] = {0xFE, static_cast<uint8_t>(on ? 1 : 0)};
  return iTXD_Ex(handle, cmd, sizeof cmd, epout);
}
