#include "ZLVTBASE.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "CMOSDLL.h"
#include "ZELVICIMGPROCESS.h"
#include "ZELVICSDK.h"
#include "ZLVLOG.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVTBASE";

// The FPGA takes a multi-byte value over consecutive registers, most
// significant byte first; `regs` lists the registers in that order and in
// the order they are written.
void WriteMsbFirst(ZLVTBASE& cam, void* handle, std::initializer_list<uint16_t> regs, uint32_t value) {
  uint32_t shift = static_cast<uint32_t>(regs.size()) * 8;
  for (uint16_t reg : regs) {
    shift -= 8;
    cam.WriteFPGA(handle, reg, static_cast<uint16_t>((static_cast<uint64_t>(value) >> shift) & 0xFF));
  }
}

}  // namespace

int32_t ZlvtRangeOf(const ZlvtRange* rows, size_t count, const char* file, CONTROL_ID id, double* min, double* max,
                    double* step) {
  for (size_t i = 0; i < count; i++) {
    if (rows[i].id != id) continue;
    if (min != nullptr) *min = rows[i].min;
    if (max != nullptr) *max = rows[i].max;
    if (step != nullptr) *step = rows[i].step;
    return 0;
  }
  ZlvLog(4, file, "GetControlMinMaxStepValue", "GetControlMinMaxStepValue");
  return -1;
}

int32_t ZlvtHasControl(const CONTROL_ID* ids, size_t count, const char* file, CONTROL_ID id) {
  return ZlvtHasControl({ZlvtPart<CONTROL_ID>(ids, count)}, file, id);
}

int32_t ZlvtRangeOf(std::initializer_list<ZlvtPart<ZlvtRange>> parts, const char* file, CONTROL_ID id, double* min,
                    double* max, double* step) {
  for (const ZlvtPart<ZlvtRange>& part : parts) {
    for (size_t i = 0; i < part.count; i++) {
      if (part.rows[i].id == id) return ZlvtRangeOf(part.rows + i, 1, file, id, min, max, step);
    }
  }
  ZlvLog(4, file, "GetControlMinMaxStepValue", "GetControlMinMaxStepValue");
  return -1;
}

int32_t ZlvtHasControl(std::initializer_list<ZlvtPart<CONTROL_ID>> parts, const char* file, CONTROL_ID id) {
  for (const ZlvtPart<CONTROL_ID>& part : parts) {
    for (size_t i = 0; i < part.count; i++) {
      if (part.rows[i] == id) return 0;
    }
  }
  ZlvLog(4, file, "IsChipHasFunction", "IsChipHasFunction");
  return -1;
}

// ---------------------------------------------------------------------------
// FPGA register routines

int32_t ZLVTBASE::WriteFPGA(void* handle, uint16_t reg, uint16_t value) { return WriteOrbinFPGA(handle, reg, value); }

int32_t ZLVTBASE::WriteFPGA2(void* handle, uint16_t reg, uint16_t value) {
  uint8_t zero = 0;
  return vendTXD_Ex(handle, 0xBD, value, reg, &zero, 1);
}

int32_t ZLVTBASE::DDRResetControl(void* handle, uint8_t value) { return WriteFPGA(handle, 1, value); }

void ZLVTBASE::ClearDDRPulse(void* handle) {
  WriteFPGA(handle, 1, 1);
  zlvtime::SleepMs(1);
  WriteFPGA(handle, 1, 0);
}

void ZLVTBASE::SetDDRFullSize(void* handle, uint32_t size) { WriteMsbFirst(*this, handle, {31, 32, 33}, size & 0xFFFF); }
void ZLVTBASE::SetSleepStart(void* handle, uint16_t line) { WriteMsbFirst(*this, handle, {50, 51}, line); }
void ZLVTBASE::SetSleepEnd(void* handle, uint16_t line) { WriteMsbFirst(*this, handle, {52, 53}, line); }
void ZLVTBASE::SetSleepFrames(void* handle, uint16_t frames) { WriteMsbFirst(*this, handle, {56, 57}, frames); }
int32_t ZLVTBASE::SpiPath(void* handle, uint8_t path) { return WriteFPGA(handle, 54, path); }
int32_t ZLVTBASE::SetIDLE(void* handle) { return WriteFPGA(handle, 35, 0); }
int32_t ZLVTBASE::ReleaseIDLE(void* handle) { return WriteFPGA(handle, 35, 1); }

void ZLVTBASE::CMOSReset(void* handle) {
  WriteFPGA(handle, 0, 0);
  zlvtime::SleepMs(1);
  WriteFPGA(handle, 0, 1);
}

void ZLVTBASE::SetLockFrames(void* handle, uint16_t count) { WriteMsbFirst(*this, handle, {37, 38}, count); }
int32_t ZLVTBASE::IgnoreFrames(void* handle, uint8_t count) { return WriteFPGA(handle, 55, count); }
int32_t ZLVTBASE::EnableLock(void* handle) { return WriteFPGA(handle, 36, 1); }
int32_t ZLVTBASE::DisableLock(void* handle) { return WriteFPGA(handle, 36, 0); }
void ZLVTBASE::SetPatchVPosition(void* handle, uint32_t position) {
  WriteMsbFirst(*this, handle, {41, 42, 43, 44}, position);
}
int32_t ZLVTBASE::SetPatchFramePosition(void* handle, uint8_t position) { return WriteFPGA(handle, 40, position); }
int32_t ZLVTBASE::EnableDDR(void* handle) { return WriteFPGA(handle, 30, 1); }
int32_t ZLVTBASE::DisableDDR(void* handle) { return WriteFPGA(handle, 30, 0); }
int32_t ZLVTBASE::EnableReadFromDDR(void* handle) { return WriteFPGA(handle, 34, 0); }
int32_t ZLVTBASE::DisableReadFromDDR(void* handle) { return WriteFPGA(handle, 34, 1); }
void ZLVTBASE::SetHMAX(void* handle, uint32_t value) { WriteMsbFirst(*this, handle, {26, 27, 28, 29}, value); }
void ZLVTBASE::SetVMAX(void* handle, uint32_t value) { WriteMsbFirst(*this, handle, {22, 23, 24, 25}, value); }
int32_t ZLVTBASE::AMPVControl(void* handle, uint8_t value) { return WriteFPGA(handle, 8, value); }
void ZLVTBASE::SetAMPVStartPosition(void* handle, uint32_t position) {
  WriteMsbFirst(*this, handle, {16, 17, 14, 15}, position);
}
void ZLVTBASE::SetAMPVEndPosition(void* handle, uint32_t position) {
  WriteMsbFirst(*this, handle, {12, 13, 9, 10}, position);
}
void ZLVTBASE::SetFPGAOutputBits(void* handle, uint32_t bits) { WriteFPGA(handle, 2, bits == 8 ? 0 : 1); }

void ZLVTBASE::SetFPGACrop(void* handle, uint32_t first, uint32_t second) {
  WriteMsbFirst(*this, handle, {45, 46}, second & 0xFFFF);
  WriteMsbFirst(*this, handle, {47, 48}, first & 0xFFFF);
}

void ZLVTBASE::WriteFPGADigitalGain(void* handle, uint32_t gain) {
  WriteFPGA(handle, 18, static_cast<uint16_t>(gain & 0xFFFF));
  for (uint16_t reg : {19, 20, 21}) WriteFPGA(handle, reg, 1);
}

int32_t ZLVTBASE::WriteSensor(void* handle, uint16_t reg, uint8_t value) {
  return vendTXD_Ex(handle, 0xB8, 0, reg, &value, 1);
}

void ZLVTBASE::WriteSensorLsbFirst(void* handle, uint16_t reg, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) WriteSensor(handle, static_cast<uint16_t>(reg + i), (value >> (8 * i)) & 0xFF);
}

void ZLVTBASE::HoldSensorTiming(void* handle) {
  uint8_t b = 0;
  vendTXD_Ex(handle, 0xD0, 0, 0, &b, 1);
  b = 1;
  vendTXD_Ex(handle, 0xC8, 0, 0, &b, 1);
}

void ZLVTBASE::TakeSensorTiming(void* handle, uint16_t reg) {
  uint8_t b = 1;
  vendTXD_Ex(handle, 0xD0, 0, reg, &b, 1);
}

void ZLVTBASE::SendAmpv(void* handle, uint16_t index, bool on, uint16_t value) {
  uint8_t b = on ? 1 : 0;
  vendTXD_Ex(handle, 0xF1, value, index, &b, 1);
}

void ZLVTBASE::SendLongFrame(void* handle, uint16_t index, uint32_t lines, uint16_t value) {
  // The low word first, each word most significant byte first.
  uint8_t frame[8] = {0, 0, 0, 0, 0x10, 0, 0, 0};
  frame[0] = static_cast<uint8_t>(lines >> 8);
  frame[1] = static_cast<uint8_t>(lines);
  frame[2] = static_cast<uint8_t>(lines >> 24);
  frame[3] = static_cast<uint8_t>(lines >> 16);
  vendTXD_Ex(handle, 0xF0, value, index, frame, sizeof frame);
}

int32_t ZLVTBASE::ManualAMPON(void* handle) { return WriteFPGA(handle, 49, 1); }
int32_t ZLVTBASE::ManualAMPOFF(void* handle) { return WriteFPGA(handle, 49, 0); }

// ---------------------------------------------------------------------------
// Settings

int32_t ZLVTBASE::ExposeSetting(void* handle, const char* file, const char* function, const char* format, double value,
                                double* member, std::atomic<uint8_t>* changed) {
  *member = value;
  if (changed != nullptr) *changed = 1;
  ZlvLog(4, file, function, format, value);
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVTBASE::UpdateSetting(void* handle, const char* file, const char* function, const char* format, double value,
                                double* member) {
  *member = value;
  ZlvLog(4, file, function, format, value);
  UpdateParameters(handle);
  return 0;
}

void ZLVTBASE::TakeDepth(const char* file, const char* function, uint32_t bits, uint32_t deep, const char* log16,
                         const char* log8, bool actual) {
  const bool wide = bits == 16;
  cambits = wide ? 16 : 8;
  chipoutputbits = wide ? deep : 8;
  if (actual) outputdataactualbits = chipoutputbits;
  if (wide) {
    ZlvLog(4, file, function, "%s", log16);
  } else if (bits == 8) {
    ZlvLog(4, file, function, "%s", log8);
  }
}

void ZLVTBASE::SetFocusWindow() {
  camxbin = camybin = 1;
  camx = 728;
  camy = 512;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
}

int32_t ZLVTBASE::FocusSetting(const char* file, uint32_t x, uint32_t y) {
  ZlvLog(4, file, "SetFocusSetting", "SetFocusSetting focusCenterX=%d focusCenterY=%d", x, y);
  SetFocusWindow();
  return 0;
}

int32_t ZLVTBASE::CheckNewWindow(const char* file, const char* F, uint32_t x, uint32_t y, uint32_t xsize,
                                 uint32_t ysize, bool bins) {
  if (xsize == 0 || ysize == 0) {
    ZlvLog(4, file, F, "the window %ux%u is empty", xsize, ysize);
    return -1;
  }
  if (x == lastx && y == lasty && xsize == lastxsize && ysize == lastysize && cambits == lastcambits &&
      (!bins || (camxbin == lastcamxbin && camybin == lastcamybin))) {
    ZlvLog(4, file, F, "the resolution seems like the last time");
    return 0;
  }
  return 1;
}

int32_t ZLVTBASE::TakeBinnedWindow(const char* file, const char* F, uint32_t x, uint32_t y, uint32_t xsize,
                                   uint32_t ysize) {
  // 64-bit sums with the bins applied, so a huge start or size never wraps
  // into range.
  const uint64_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
  if ((static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    ZlvLog(4, file, F, "x + xsize > %d || y + ysize > %d", ccdimagew, ccdimageh);
    return -1;
  }
  // The bin factors count too: the same window at other bins is another
  // part of the sensor.
  const int32_t fresh = CheckNewWindow(file, F, x, y, xsize, ysize, true);
  if (fresh <= 0) return fresh;
  StoreWindow(x, y, xsize, ysize, static_cast<uint32_t>(xsize * bx), static_cast<uint32_t>(ysize * by), xsize, ysize);
  psize = static_cast<uint32_t>(static_cast<uint64_t>(cambits) * chipoutputsizex * chipoutputsizey / 8);
  roixstart = static_cast<uint32_t>(x * bx);
  roiystart = static_cast<uint32_t>(y * by);
  return 1;
}

int32_t ZLVTBASE::ReapplyWindow(void* handle) {
  if (winxsize == 0 || winysize == 0) return SetChipResolution(handle, 0, 0, camx, camy);
  return SetChipResolution(handle, winx, winy, winxsize, winysize);
}

void ZLVTBASE::SendDepth(void* handle, const char* file, const char* function) {
  uint8_t deep = cambits == 16 ? 1 : 0;
  if (vendTXD_Ex(handle, 0xD1, 0, 0, &deep, 1) != 0) ZlvLog(4, file, function, "SetChipBitsMode");
}

int32_t ZLVTBASE::RaiseStopFlag(const char* file, const char* function) {
  ZlvLog(4, file, function, "CancelExposing");
  flagquit = 1;
  return 0;
}

double ZLVTBASE::ReportFill(void* handle, const char* file, bool live, uint32_t (ZLVTBASE::*fill)(void*)) {
  uint16_t v = ddrvalue;
  if (live) {
    const uint32_t count = (this->*fill)(handle);
    ddrfill = ZlvSaturate<uint16_t>(count);
    v = ddrfill;
  }
  ZlvLog(4, file, "GetDDR", "GetDDR %d", v);
  return v;
}

void ZLVTBASE::SetSensorSize(uint32_t w, uint32_t h, double pixel) {
  camx = ccdimagew = w;
  camy = ccdimageh = h;
  ccdpixelw = ccdpixelh = pixel;
}

int32_t ZLVTBASE::SetChipSpeed(void*, uint32_t speed) {
  if (IsChipHasFunction(CONTROL_SPEED) != 0) return -1;
  ZlvLog(4, kFile, "SetChipSpeed", "SetChipSpeed %d", speed);
  zelvicspeed = speed;
  return 0;
}

int32_t ZLVTBASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  if (IsChipHasFunction(CONTROL_USBTRAFFIC) != 0) return -1;
  usbtraffic = traffic;
  ZlvLog(4, kFile, "SetChipUSBTraffic", "SetChipUSBTraffic %d", traffic);
  // The sensors' line time depends on the traffic.
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVTBASE::SetChipWBRed(void* handle, double red) {
  camred2green = red;
  ZlvLog(4, kFile, "SetChipWBRed", "SetChipWBRed %f", red);
  uint8_t b = static_cast<uint8_t>(ZlvSaturate<uint32_t>(red) & 0xFF);
  return vendTXD(handle, 0xF7, &b, 1);
}

int32_t ZLVTBASE::SetChipWBBlue(void* handle, double blue) {
  camblue2green = blue;
  ZlvLog(4, kFile, "SetChipWBBlue", "SetChipWBBlue %f", blue);
  uint8_t b = static_cast<uint8_t>(ZlvSaturate<uint32_t>(blue) & 0xFF);
  return vendTXD(handle, 0xF6, &b, 1);
}

int32_t ZLVTBASE::SetChipWBGreen(void* handle, double green) {
  camgreen = green;
  ZlvLog(4, kFile, "SetChipWBGreen", "SetChipWBGreen %f", green);
  uint8_t b = static_cast<uint8_t>(ZlvSaturate<uint32_t>(green) & 0xFF);
  vendTXD(handle, 0xF5, &b, 1);
  return vendTXD(handle, 0xF8, &b, 1);
}

const ZLVTBASE::BinMode* ZLVTBASE::FindBinMode(uint32_t wbin, uint32_t hbin) {
  // 64 bits: huge bins never alias a supported key.
  const uint64_t key = static_cast<uint64_t>(wbin) * 10 + hbin;
  static const BinMode kModes[] = {
      {11, CAM_BIN1X1MODE, 1}, {22, CAM_BIN2X2MODE, 2}, {33, CAM_BIN3X3MODE, 3}, {44, CAM_BIN4X4MODE, 4}};
  for (const BinMode& m : kModes) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

int32_t ZLVTBASE::TakeBinMode(const char* file, const BinMode& m) {
  const int32_t r = IsChipHasFunction(m.id);
  if (r != 0) {
    ZlvLog(4, file, "SetChipBinMode", "IsChipHasFunction(CAM_BIN%uX%uMODE) ?", m.bin, m.bin);
    return r;
  }
  camxbin = camybin = m.bin;
  return 0;
}

int32_t ZLVTBASE::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  ZlvLog(4, kFile, "SetChipBinMode", "SetChipBinMode BIN%d%d", wbin, hbin);
  if (const BinMode* m = FindBinMode(wbin, hbin)) return TakeBinMode(kFile, *m);
  const int32_t r = IsChipHasFunction(CAM_BIN1X1MODE);
  if (r != 0) return r;
  ZlvLog(4, kFile, "SetChipBinMode", "the settings not support,using the defaut binmode %d%d", wbin, hbin);
  camxbin = camybin = 1;
  return 0;
}

int32_t ZLVTBASE::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  return ApplyWholeFrame(kFile, x, y, xsize, ysize);
}

int32_t ZLVTBASE::ApplyWholeFrame(const char* file, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, file, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  // The window is in binned pixels; the sensor delivers it unbinned. 64-bit
  // sums, so a huge start or size never wraps into range.
  const uint64_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
  if ((static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    ZlvLog(4, file, F, "x + xsize > %d || y + ysize > %d", ccdimagew, ccdimageh);
    return -1;
  }
  const uint64_t W = xsize * bx, H = ysize * by;
  const uint64_t bytes = W * H * std::max<uint32_t>(TransferBits(), cambits) / 8;
  if (W == 0 || H == 0 || bytes > GetChipMemoryLength()) {
    // An empty window would make every frame an empty "success".
    ZlvLog(4, file, F, "the window %llux%llu gives no frame the buffers hold", static_cast<unsigned long long>(W),
            static_cast<unsigned long long>(H));
    return -1;
  }
  ZlvLog(4, file, F, "the real resolution is %dx%d", static_cast<uint32_t>(W), static_cast<uint32_t>(H));
  psize = static_cast<uint32_t>(W * H * cambits / 8);
  chipoutputsizex = roixsize = camx = static_cast<uint32_t>(W);
  chipoutputsizey = roiysize = camy = static_cast<uint32_t>(H);
  chipoutputx = chipoutputy = roixstart = roiystart = 0;
  onlyStartX = onlyStartY = 0;
  onlySizeX = xsize;
  onlySizeY = ysize;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  totalp = readp = 1;
  lastcambits = cambits;
  lastx = winx = x;
  lasty = winy = y;
  lastxsize = winxsize = xsize;
  lastysize = winysize = ysize;
  ZlvLog(4, file, F, "chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d", chipoutputx, chipoutputy,
          chipoutputsizex, chipoutputsizey);
  ZlvLog(4, file, F, "roixstart=%d roiystart=%d roixsize=%d roiysize=%d", roixstart, roiystart, roixsize, roiysize);
  return 0;
}

int32_t ZLVTBASE::Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms) {
  ZlvLog(4, kFile, "Send2GuiderPort", "Send2GuiderPort");
  if (IsChipHasFunction(CONTROL_GUIDEPORT) != 0) return -1;
  static const struct {
    uint8_t data;
    uint16_t index;
  } kLines[] = {{0x80, 0x20}, {0x10, 0x40}, {0x20, 0x10}, {0x40, 0x80}};
  const uint8_t data = direction < 4 ? kLines[direction].data : 0;
  const uint16_t index = direction < 4 ? kLines[direction].index : 0;
  uint8_t b = data;
  int32_t r = vendTXD_Ex(handle, 0xC0, 0, index, &b, 1);
  // The pulse is held for its whole length, unless the camera goes away.
  const int64_t end = zlvtime::NowUs() + static_cast<int64_t>(ms) * 1000;
  for (int64_t left; (left = end - zlvtime::NowUs()) > 0 && !ZlvRecordRemoved(handle);) {
    zlvtime::SleepUs(std::min<int64_t>(left, 10000));
  }
  b = static_cast<uint8_t>(data | 1);
  return r | vendTXD_Ex(handle, 0xC0, 0, index, &b, 1);
}

// ---------------------------------------------------------------------------
// Start-up and re-send

int32_t ZLVTBASE::ApplySettings(const char* file, const char* function, const std::vector<Setting>& settings,
                                int* mid) {
  for (const Setting& s : settings) {
    if (s.always || IsChipHasFunction(s.id) == 0) {
      const int32_t r = s.apply();
      if (r != 0) {
        ZlvLog(4, file, function, "%s", s.error);
        return r;
      }
    }
    if (mid != nullptr) ZlvLog(4, file, function, "MID%d", ++*mid);
  }
  return 0;
}

std::vector<ZLVTBASE::Setting> ZLVTBASE::StartUpSettings(void* handle, std::function<int32_t()> gain) {
  if (!gain) gain = [this, handle] { return SetChipGain(handle, camgain); };
  const char* const kError[] = {"InitChipRegs SetChipSpeed error",      "InitChipRegs SetChipResolution error",
                                "InitChipRegs SetChipUSBTraffic error", "InitChipRegs SetChipGain error",
                                "InitChipRegs SetChipOffset error",     "InitChipRegs SetChipBitsMode error",
                                "InitChipRegs SetChipExposeTime error"};
  return {Resend(CONTROL_SPEED, false, kError[0], &ZLVBASE::SetChipSpeed, &ZLVBASE::zelvicspeed, handle),
          {CONTROL_SPEED, true, kError[1], [this, handle] { return SetChipResolution(handle, 0, 0, camx, camy); }},
          Resend(CONTROL_USBTRAFFIC, false, kError[2], &ZLVBASE::SetChipUSBTraffic, &ZLVBASE::usbtraffic, handle),
          {CONTROL_GAIN, false, kError[3], gain},
          Resend(CONTROL_OFFSET, false, kError[4], &ZLVBASE::SetChipOffset, &ZLVBASE::camoffset, handle),
          Resend(CONTROL_BITSMODE, false, kError[5], &ZLVBASE::SetChipBitsMode, &ZLVBASE::cambits, handle),
          Resend(CONTROL_EXPOSETIME, false, kError[6], &ZLVBASE::SetChipExposeTime, &ZLVBASE::camtime, handle)};
}

std::vector<ZLVTBASE::Setting> ZLVTBASE::WhiteBalanceSettings(void* handle, bool always) {
  return {Resend(CONTROL_WBRED, always, "InitChipRegs SetChipWBRed error", &ZLVBASE::SetChipWBRed,
                 &ZLVBASE::camred2green, handle),
          Resend(CONTROL_WBGREEN, always, "InitChipRegs SetChipWBGreen error", &ZLVBASE::SetChipWBGreen,
                 &ZLVBASE::camgreen, handle),
          Resend(CONTROL_WBBLUE, always, "InitChipRegs SetChipWBBlue error", &ZLVBASE::SetChipWBBlue,
                 &ZLVBASE::camblue2green, handle)};
}

std::vector<ZLVTBASE::Setting> ZLVTBASE::BalancedStartUpSettings(void* handle, std::function<int32_t()> gain) {
  std::vector<Setting> all = StartUpSettings(handle, std::move(gain));
  for (Setting& s : WhiteBalanceSettings(handle, false)) all.push_back(std::move(s));
  return all;
}

ZLVTBASE::Setting ZLVTBASE::CoolerOff(void* handle, CONTROL_ID id) {
  return {id, false, "SetChipCoolPWM error", [this, handle] { return SetChipCoolPWM(handle, 0.0); }};
}

std::vector<ZLVTBASE::Setting> ZLVTBASE::CooledStartUpSettings(void* handle, std::function<int32_t()> gain) {
  std::vector<Setting> all = BalancedStartUpSettings(handle, std::move(gain));
  all.push_back(CoolerOff(handle, CONTROL_COOLPWM));
  return all;
}

int32_t ZLVTBASE::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "InitChipRegs");
  ZlvLog(4, kFile, F, "  InitChipoRegs   START");
  readnum = 0;
  cambits = streammode ? 8 : 16;
  uint8_t one = 1;
  vendTXD(handle, 0xD0, &one, 1);
  int mid = 0;
  ZlvLog(4, kFile, F, "MID%d", ++mid);
  int32_t r = ApplySettings(kFile, F, StartUpSettings(handle), &mid);
  if (r != 0) return r;
  for (uint16_t reg : {18, 19, 20, 21}) {
    uint8_t v = 64;
    vendTXD_Ex(handle, 0xB9, 64, reg, &v, 1);
    ZlvLog(4, kFile, F, "MID%d", ++mid);
  }
  r = ApplySettings(kFile, F, WhiteBalanceSettings(handle, true), &mid);
  if (r != 0) return r;
  r = ApplySettings(kFile, F, {CoolerOff(handle, CONTROL_TARGETTEMP)});
  if (r != 0) return r;
  ZlvLog(4, kFile, F, "END");
  return 0;
}

int32_t ZLVTBASE::ReSetParams2cam(void* handle) {
  const char* F = "ReSetParams2cam";
  ZlvLog(4, kFile, F, "ReSetParams2cam");
  const int32_t r = ApplySettings(
      kFile, F,
      {{CONTROL_USBTRAFFIC, false, "ReSetChipUSBTraffic", [&] { return SetChipUSBTraffic(handle, usbtraffic); }},
       {CONTROL_SPEED, false, "ReSetChipSpeed", [&] { return SetChipSpeed(handle, zelvicspeed); }},
       {CONTROL_OFFSET, false, "ReSetChipOffset", [&] { return SetChipOffset(handle, camoffset); }},
       {CONTROL_EXPOSETIME, false, "ReSetChipExposeTime", [&] { return SetChipExposeTime(handle, camtime); }},
       {CONTROL_WBRED, false, "ReSetChipWBRed", [&] { return SetChipWBRed(handle, camred2green); }},
       {CONTROL_WBGREEN, false, "ReSetChipWBGreen", [&] { return SetChipWBGreen(handle, camgreen); }},
       {CONTROL_WBBLUE, false, "ReSetChipWBBlue", [&] { return SetChipWBBlue(handle, camblue2green); }}});
  if (r != 0) return r;
  const int32_t has = IsChipHasFunction(CONTROL_GAIN);
  return has != 0 ? has : SetChipGain(handle, camgain);
}

// ---------------------------------------------------------------------------
// Stream starts and stops

void ZLVTBASE::DiscardQueue(void* handle) { DiscardAsyZCamFrames(handle); }

int32_t ZLVTBASE::StartStream(void* handle, const char* file, const char* function) {
  const uint64_t len = TransferFrameBytes();
  const uint32_t bits = TransferBits();
  // InitAsyZCamLive restarts a running stream only when the geometry changed.
  if (len == 0 || len > 0x7FFFFFFFu || InitAsyZCamLive(handle, static_cast<int32_t>(chipoutputsizex),
                                                       static_cast<int32_t>(chipoutputsizey),
                                                       static_cast<int32_t>(bits), static_cast<int32_t>(len)) != 0 ||
      BeginAsyZCamLive(handle) != 1) {
    ZlvLog(4, file, function, "the stream of %dx%d %d-bit frames did not start", chipoutputsizex, chipoutputsizey,
            bits);
    if (islive == 1) restartlive = true;
    islive = 0;
    return -1;
  }
  restartlive = false;
  lastlivex = chipoutputsizex;
  lastlivey = chipoutputsizey;
  lastlivebits = bits;
  islive = 1;
  return 0;
}

void ZLVTBASE::StopStream(void* handle) {
  StopAsyZCamLive(handle);
  islive = 0;
  restartlive = false;
  flagquit = 1;
  lastx = lasty = lastxsize = lastysize = lastcambits = 0;
  lastlivex = lastlivey = lastlivebits = 0;
}

bool ZLVTBASE::StartWithSettings(void* handle, const char* function, int32_t* sent) {
  uint8_t one = 1;
  *sent = vendTXD(handle, 0xD0, &one, 1);
  ReSetParams2cam(handle);
  if (StartStream(handle, kFile, function) == 0) return true;
  flagquit = 1;
  return false;
}

int32_t ZLVTBASE::BeginLiveExposure(void* handle) {
  const char* F = "BeginLiveExposure";
  ZlvLog(4, kFile, F, " START");
  flagquit = 0;
  DiscardQueue(handle);
  int32_t r;
  if (!StartWithSettings(handle, F, &r)) return -1;
  ZlvLog(4, kFile, F, " END");
  return r;
}

int32_t ZLVTBASE::BeginSingleExposure(void* handle) {
  const char* F = "BeginSingleExposure";
  ZlvLog(4, kFile, F, "START");
  DiscardQueue(handle);
  // Only a stream that really runs can serve the frame; a cleared abort flag
  // alone (a fresh object, a stop that left it) is no stream.
  if (flagquit == 0 && islive) {
    ZlvLog(4, kFile, F, "ZELVIC_READ_DIRECTLY");
    return ZELVIC_READ_DIRECTLY;
  }
  int32_t r;
  if (!StartWithSettings(handle, F, &r)) return -1;
  flagquit = 0;
  ZlvLog(4, kFile, F, "BeginSingleExposure and start thread");
  return r != 0 ? r : ZELVIC_READ_DIRECTLY;
}

int32_t ZLVTBASE::StopStreamLogged(void* handle, const char* file, const char* function, const char* text) {
  ZlvLog(4, file, function, "%s", text);
  StopStream(handle);
  return 0;
}

int32_t ZLVTBASE::StopLiveExposure(void* handle) {
  return StopStreamLogged(handle, kFile, "StopLiveExposure", "StopLiveExposure");
}

int32_t ZLVTBASE::CancelExposing(void* handle) {
  return StopStreamLogged(handle, kFile, "CancelExposing", "CancelExposing");
}

int32_t ZLVTBASE::CancelExposingAndReadout(void* handle) {
  return StopStreamLogged(handle, kFile, "CancelExposingAndReadout", "CancelExposingAndReadout");
}

int32_t ZLVTBASE::StartThreadLogged(void* handle, void* (*body)(void*), const char* file, const char* function,
                                    const char* failed, const char* started) {
  // Without a record, or while a thread of this camera runs, nothing starts
  // and nothing is logged; a failure past this point (the thread was not
  // created, or another starter came first) is logged.
  if (ZlvStreamOf(handle) == nullptr || ZlvCameraThreadRunning(handle)) return -1;
  if (ZlvStartCameraThread(handle, &camthread, body) != 0) {
    ZlvLog(4, file, function, "%s", failed);
    return -1;
  }
  ZlvLog(4, file, function, "%s", started);
  return 0;
}

int32_t ZLVTBASE::ThreadCancelExposingAndReadoutStart(void* handle) {
  return StartThreadLogged(handle, ThreadCancelExposingAndReadout, kFile, "ThreadCancelExposingAndReadoutStart",
                           "create ThreadCancelExposingAndReadout failed",
                           "create ThreadCancelExposingAndReadout success");
}

void* ZLVTBASE::ThreadCancelExposingAndReadout(void* handle) {
  pthread_detach(pthread_self());
  StopAsyZCamLive(handle);
  ZlvLog(4, kFile, "ThreadCancelExposingAndReadout", "ThreadCancelExposingAndReadout done");
  ZlvCameraThreadEnded(handle);
  return nullptr;
}

int32_t ZLVTBASE::DisConnectCamera(void* handle) {
  flagquit = 1;
  ZlvWaitCameraThread(handle, kZlvThreadWaitMs);
  if (islive == 1) StopAsyZCamLive(handle);
  closeCamera(handle);
  lastx = lasty = lastxsize = lastysize = lastcambits = 0;
  islive = 0;
  ZlvLog(4, kFile, "DisConnectCamera", "DisConnectCamera");
  return 0;
}

// ---------------------------------------------------------------------------
// Frame delivery

int32_t ZLVTBASE::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  return DeliverFrame(handle, w, h, bpp, channels, buffer, true, {kFile, "GetLiveFrame", nullptr, true});
}

int32_t ZLVTBASE::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                 uint8_t* buffer) {
  return DeliverFrame(handle, w, h, bpp, channels, buffer, false, {kFile, "GetSingleFrame", nullptr, true});
}

namespace {

void LogGps(const char* file, const char* function, const uint8_t* gps, uint32_t held) {
  auto be = [gps](uint32_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) v = (v << 8) | gps[at + i];
    return v;
  };
  if (held < 41) return;  // too short for the header fields
  ZlvLog(4, file, function, "GPS|seqNumber:%d", be(0, 4));
  ZlvLog(4, file, function, "GPS|tempNumber:%d", be(4, 1));
  ZlvLog(4, file, function, "GPS|width:%d", be(5, 2));
  ZlvLog(4, file, function, "GPS|height:%d", be(7, 2));
  ZlvLog(4, file, function, "GPS|latitude:%d", be(9, 4));
  ZlvLog(4, file, function, "GPS|longitude %d", be(13, 4));
  ZlvLog(4, file, function, "GPS|start flag sec us: %d %d %d", be(17, 1), be(18, 4), be(22, 3));
  ZlvLog(4, file, function, "GPS|end flag sec us: %d %d %d", be(25, 1), be(26, 4), be(30, 3));
  ZlvLog(4, file, function, "GPS|now flag sec us: %d %d %d", be(33, 1), be(34, 4), be(38, 3));
  // The raw-data block: marker, length, text; only what the header holds is read.
  static const uint8_t kMarker[4] = {0x11, 0x22, 0x33, 0x66};
  int64_t last = -1;
  for (uint32_t p = 34; p <= 1023 && p + 4 <= held; p++) {
    if (memcmp(gps + p, kMarker, 4) != 0) continue;
    ZlvLog(4, file, function, "GPS|raw head position: %d", p);
    last = p;
  }
  if (last < 0 || static_cast<uint64_t>(last) + 8 > held) return;
  const uint32_t p = static_cast<uint32_t>(last);
  const uint32_t n = be(p + 4, 4);
  ZlvLog(4, file, function, "GPS|raw data length: %d", n);
  const uint64_t end = static_cast<uint64_t>(p) + 8 + n;
  if (end < 1024 && end <= held) {
    char text[1024];
    memcpy(text, gps + p + 8, n);
    text[n] = 0;
    ZlvLog(4, file, function, "GPS|-----start of raw data-------");
    ZlvLog(4, file, function, "GPS|%s", text);
  }
}

}  // namespace

bool ZLVTBASE::FitFrameOutput(const char* file, const char* function, const uint8_t* buffer, FrameOutput* out) {
  return ZlvFitFrameOutput(*this, file, function, buffer, TransferFrameBytes(), out);
}

bool ZLVTBASE::WindowInFrame(const char* file, const char* function) {
  if (static_cast<uint64_t>(roixstart) + roixsize <= chipoutputsizex &&
      static_cast<uint64_t>(roiystart) + roiysize <= chipoutputsizey)
    return true;
  ZlvLog(4, file, function,
          "((roixstart + roixsize) > chipoutputsizex) || ((roiystart + roiysize) > chipoutputsizey) %d %d %d %d %d %d",
          roixstart, roixsize, chipoutputsizex, roiystart, roiysize, chipoutputsizey);
  return false;
}

void ZLVTBASE::ReportFrameOutput(const FrameOutput& out, uint32_t* pw, uint32_t* ph, uint32_t* pbpp,
                                 uint32_t* pchannels) {
  camchannels = out.channels;
  if (pw != nullptr) *pw = out.w;
  if (ph != nullptr) *ph = out.h;
  if (pbpp != nullptr) *pbpp = cambits;
  if (pchannels != nullptr) *pchannels = camchannels;
}

bool ZLVTBASE::FitMemoryFrame(const char* file, const char* function, uint8_t* buffer, FrameOutput* out, uint32_t* pw,
                              uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels) {
  if (!FitFrameOutput(file, function, buffer, out)) return false;
  ReportFrameOutput(*out, pw, ph, pbpp, pchannels);
  memset(rawarray, 0, static_cast<size_t>(TransferFrameBytes()));
  return true;
}

void ZLVTBASE::CutMemoryWindow(const char* file, const char* function, uint32_t bits) {
  SwapFrameSamples(file, function, false);
  ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, bits, roiarray, roixstart, roiystart, roixsize, roiysize);
}

const char* ZLVTBASE::SwapName() const {
  switch (chipoutputbits) {
    case 12:
      return "SWIFT_MSBLSB12BITS";
    case 14:
      return "SWIFT_MSBLSB14BITS";
    case 16:
      return "SWIFT_MSBLSB16BITS";
    default:
      return nullptr;
  }
}

void ZLVTBASE::SwapFrameSamples(const char* file, const char* function, bool log) {
  const char* name = SwapName();
  if (name == nullptr) return;
  if (log) ZlvLog(4, file, function, "%s", name);
  switch (chipoutputbits) {
    case 12:
      SWIFT_MSBLSB12BITS(rawarray, chipoutputsizex, chipoutputsizey);
      break;
    case 14:
      SWIFT_MSBLSB14BITS(rawarray, chipoutputsizex, chipoutputsizey);
      break;
    default:
      SWIFT_MSBLSB16BITS(rawarray, chipoutputsizex, chipoutputsizey);
      break;
  }
}

void ZLVTBASE::ShapeFrame(uint8_t* buffer, const FrameOutput& out) { ZlvShapeFrame(*this, buffer, out); }

ZLVTBASE::FrameSettings ZLVTBASE::TakeFrameSettings() const {
  return {chipoutputsizex, chipoutputsizey, chipoutputbits, cambits,      camchannels, roixstart,
          roiystart,       roixsize,        roiysize,       camxbin,      camybin,     bayerpattern,
          debayeronoff,    gpsonoff,        cambrightness,  camcontrast,  camgamma};
}

void ZLVTBASE::PutFrameSettings(const FrameSettings& s) {
  chipoutputsizex = s.chipoutputsizex;
  chipoutputsizey = s.chipoutputsizey;
  chipoutputbits = s.chipoutputbits;
  cambits = s.cambits;
  camchannels = s.camchannels;
  roixstart = s.roixstart;
  roiystart = s.roiystart;
  roixsize = s.roixsize;
  roiysize = s.roiysize;
  camxbin = s.camxbin;
  camybin = s.camybin;
  bayerpattern = s.bayerpattern;
  debayeronoff = s.debayeronoff;
  gpsonoff = s.gpsonoff;
  cambrightness = s.cambrightness;
  camcontrast = s.camcontrast;
  camgamma = s.camgamma;
}

int32_t ZLVTBASE::DeliverFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                               uint8_t* buffer, bool live, const Delivery& how) {
  // One frame at a time through the frame buffers, shaped and reported by
  // the settings in effect when it was read: setters wait for it, and it
  // waits for a setter. The read only takes a frame the stream holds.
  return ReadHeld([&](double* pause) {
    bool miss = false;
    const int32_t result = DeliverHeldFrame(handle, pw, ph, pbpp, pchannels, buffer, live, how, &miss);
    if (miss) *pause = 1;
    return result;
  });
}

int32_t ZLVTBASE::DeliverHeldFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                   uint8_t* buffer, bool live, const Delivery& how, bool* pause) {
  const char* file = how.file;
  const char* F = how.function;
  // The window must lie in the transferred frame, and what this path writes
  // must fit the buffers. Checked in 64 bits.
  auto check = [&](FrameOutput* out) {
    if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex ||
        static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
      DeliveryLine(how,
                   how.refused != nullptr ? how.refused
                                          : "roixstart + roixsize > chipoutputsizex || roiystart + roiysize > "
                                            "chipoutputsizey %d %d %d %d %d %d",
                   roixstart, roixsize, chipoutputsizex, roiystart, roiysize, chipoutputsizey);
      if (how.refusedAfter != nullptr) DeliveryLine(how, "%s", how.refusedAfter);
      return false;
    }
    if (!FitFrameOutput(file, F, buffer, out)) return false;
    ReportFrameOutput(*out, pw, ph, pbpp, pchannels);
    return true;
  };
  FrameOutput out;
  if (!check(&out)) return -1;
  badframenum = SettingsChanged() ? skipframes.load() : 0;
  if (islive == 1 || (live && restartlive)) {
    UpdateParameters(handle);
    if (!check(&out)) return -1;
    // The stream must carry frames of the size read here: after a window or
    // depth change it is restarted with the new geometry.
    if (lastlivex != chipoutputsizex || lastlivey != chipoutputsizey || lastlivebits != TransferBits()) {
      if (!how.quiet) {
        ZlvLog(4, file, F, "restart the stream for %dx%d %d-bit frames", chipoutputsizex, chipoutputsizey,
               TransferBits());
      }
      StartStream(handle, file, F);
    }
  }

  // The frame is worked on where the queue holds it and given back after.
  int32_t result = -1;
  bool taken = false;
  auto use = [&](const UnlockImageQueue::Span& frame) {
    taken = true;
    result = DeliverTakenFrame(frame, buffer, live, how, out, pause);
  };
  const uint32_t r = ReadAsyZCamLiveFrameInPlace(
      handle, [](void* c, const UnlockImageQueue::Span& f) { (*static_cast<decltype(use)*>(c))(f); }, &use);
  if (!taken) {
    LogReadResult(how, r);
    *pause = !live || camtime >= 10000;
  }
  return result;
}

void ZLVTBASE::LogReadResult(const Delivery& how, uint32_t got) {
  if (how.got != nullptr) {
    DeliveryLine(how, how.got, got, static_cast<uint32_t>(TransferFrameBytes()));
  } else if (!how.quiet) {
    ZlvLog(4, how.file, how.function, "GetLiveFrame ret=%d chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d",
           got, static_cast<uint32_t>(TransferFrameBytes()));
  }
}

namespace {

// n bytes from offset `at` of a frame held in two parts (the first `first`
// bytes at a, the rest at b) into dst.
void CopyFramePart(const UnlockImageQueue::Span& f, uint64_t at, uint64_t n, uint8_t* dst) {
  const uint64_t head = at < f.first ? std::min<uint64_t>(n, f.first - at) : 0;
  if (head != 0) memcpy(dst, f.a + at, static_cast<size_t>(head));
  if (n > head) memcpy(dst + head, f.b + (at + head - f.first), static_cast<size_t>(n - head));
}

}  // namespace

int32_t ZLVTBASE::DeliverTakenFrame(const UnlockImageQueue::Span& frame, uint8_t* buffer, bool live,
                                    const Delivery& how, const FrameOutput& out, bool* pause) {
  const char* file = how.file;
  const char* F = how.function;
  const bool realigns = how.realign != nullptr || how.realignMode != nullptr;
  auto realign = [&] {
    if (how.realignMode != nullptr) {
      how.realignMode(rawarray, chipoutputsizex, chipoutputsizey, TransferBits(), how.readmode);
    } else {
      how.realign(rawarray, chipoutputsizex, chipoutputsizey, TransferBits());
    }
  };
  const uint32_t frameLen = static_cast<uint32_t>(TransferFrameBytes());
  const uint32_t r = frame.length;
  LogReadResult(how, r);
  // Lines of the steps; a quiet delivery has none.
  const bool say = !how.quiet;
  if (r != frameLen) {
    *pause = !live || camtime >= 10000;
    return -1;
  }
  const bool narrow = live && cambits == 8 && chipoutputbits > 8;
  // Swap, narrowing and window cut go in one pass where the window's samples
  // are the transferred ones: 8 bits of 8, 16 of 16, or 8 cut from 16.
  const bool fused = TransferBits() == (narrow ? 16u : cambits);
  // A re-alignment or the separate passes need the frame whole in rawarray.
  UnlockImageQueue::Span src = frame;
  if (realigns || !fused) {
    CopyFramePart(frame, 0, frameLen, rawarray);
    src = UnlockImageQueue::Span{rawarray, frameLen, rawarray, frameLen};
  }
  if (realigns && !how.alignLate && !how.alignAfterSwap) realign();

  uint32_t gpsheld = 0;
  if (live) {
    ++readnum;
    if (say && how.countLog) ZlvLog(4, file, F, "readnum,badframenum %d %d", readnum, badframenum.load());
    if (readnum <= badframenum) {
      if (how.skip != nullptr) DeliveryLine(how, "%s", how.skip);
      return static_cast<int32_t>(std::min<uint32_t>(frameLen, 0x7FFFFFFF));
    }
    readnum = 0;
    if (realigns && how.alignLate) realign();
    if (gpsonoff == 1) {
      if (say) ZlvLog(4, file, F, "copy gps info to gpsarray");
      // The header rows, as far as the save area and the frame hold them.
      gpsheld = static_cast<uint32_t>(std::min<uint64_t>(
          {static_cast<uint64_t>(chipoutputsizex) * 11, sizeof gpsarray, static_cast<uint64_t>(frameLen)}));
      CopyFramePart(src, 0, gpsheld, gpsarray);
    }
  } else {
    if (say) ZlvLog(4, file, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
  }

  const bool tone = cambrightness != 0 || camcontrast != 0 || camgamma != 1.0;
  // Nothing after the cut: it writes the host's buffer itself.
  const bool direct = fused && !tone && !debayeronoff && camxbin <= 1 && camybin <= 1;
  bool swap = SwapName() != nullptr;
  if (!fused || (realigns && how.alignAfterSwap)) {
    SwapFrameSamples(file, F, say);
    swap = false;
    if (realigns && how.alignAfterSwap) realign();
  } else if (swap && say) {
    ZlvLog(4, file, F, "%s", SwapName());
  }
  if (say && narrow && how.narrow != nullptr) ZlvLog(4, file, F, "%s", how.narrow);
  if (fused) {
    using zlvimg::SampleCut;
    const SampleCut cut = cambits == 16 ? (swap ? SampleCut::Swap16 : SampleCut::Copy16)
                          : narrow      ? (swap ? SampleCut::SwapHigh8 : SampleCut::High8)
                                        : SampleCut::Copy8;
    zlvimg::ZELVICCutWindow(src.a, src.first, src.b, chipoutputsizex, roixstart, roiystart, roixsize, roiysize, cut,
                            direct ? buffer : roiarray);
  } else {
    if (narrow) {
      // Keep the high byte of each now little-endian sample.
      const uint64_t n = static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey;
      for (uint64_t i = 0; i < n; i++) rawarray[i] = rawarray[2 * i + 1];
    }
    ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, cambits, roiarray, roixstart, roiystart, roixsize,
                   roiysize);
  }
  if (tone) ImgProcess_Contrast_Brightness_Gamma(roiarray, roixsize, roiysize, cambits);
  if (say && debayeronoff && how.debayer != nullptr) ZlvLog(4, file, F, "%s", how.debayer);
  if (say && !debayeronoff) {
    if (how.debayerlog) ZlvLog(4, file, F, "no debayer");
    ZlvLog(4, file, F, "roixsize %d roiysize %d camxbin %d camybin %d", roixsize, roiysize, camxbin, camybin);
  }
  if (!direct) ShapeFrame(buffer, out);
  if (!live) {
    if (say) ZlvLog(4, file, F, " END");
    return 0;
  }
  if (gpsonoff == 1) {
    if (say) ZlvLog(4, file, F, "copy gps info to ImgData");
    memcpy(buffer, gpsarray, static_cast<size_t>(std::min<uint64_t>(gpsheld, out.bytes)));
    if (say) LogGps(file, F, gpsarray, gpsheld);
  }
  if (say) ZlvLog(4, file, F, "GetLiveFrame pW=%d pH=%d pBpp=%d pChannels=%d", out.w, out.h, cambits, camchannels);
  return 0;
}

void ZLVTBASE::KeepWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize, uint32_t W, uint32_t H, uint32_t camx,
                          uint32_t camy) {
  lastx = x;
  lasty = y;
  lastxsize = xsize;
  lastysize = ysize;
  lastcambits = cambits;
  // The bin factors belong to the cache too, or a repeated window is never
  // recognised.
  lastcamxbin = camxbin;
  lastcamybin = camybin;
  roixsize = W;
  roiysize = H;
  this->camx = camx;
  this->camy = camy;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  onlyStartX = x;
  onlyStartY = y;
  onlySizeX = xsize;
  onlySizeY = ysize;
}

void ZLVTBASE::StoreWindow(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize, uint32_t W, uint32_t H,
                           uint32_t camx, uint32_t camy) {
  KeepWindow(x, y, xsize, ysize, W, H, camx, camy);
  // The window in effect, which a stop's emptied cache does not forget.
  winx = x;
  winy = y;
  winxsize = xsize;
  winysize = ysize;
  totalp = readp = 1;
  isresolutionupdate = 1;
}

void ZLVTBASE::FitRoi(const char* file, const char* F) {
  ZlvLog(4, file, F, "chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d", chipoutputx,
          chipoutputy, chipoutputsizex, chipoutputsizey);
  ZlvLog(4, file, F, "roixstart=%d roiystart=%d roixsize=%d roiysize=%d", roixstart, roiystart, roixsize,
          roiysize);
  ClampRoi(file, F);
}

void ZLVTBASE::ClampRoi(const char* file, const char* F) {
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex) {
    ZlvLog(4, file, F, "roixstart %d + roixsize %d > chipoutputsizex %d", roixstart, roixsize,
            chipoutputsizex);
    roixstart = 0;
    roixsize = chipoutputsizex;
  }
  if (static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    ZlvLog(4, file, F, "roiystart %d + roiysize %d > chipoutputsizey %d", roiystart, roiysize,
            chipoutputsizey);
    roiystart = 0;
    roiysize = chipoutputsizey;
  }
}
