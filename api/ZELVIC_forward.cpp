// The per-camera C functions that hand one call to the camera object: geometry
// and modes, cooler, guide port, filter wheel, shutter, humidity, the camera's
// serial port and display, read modes, burst mode, trigger, the image helpers
// and the stream's buffer number.
//
// Exit log lines show the values the call wrote; on a path where nothing was
// written (a failed guard, a refused argument) they show zeros instead of
// reading the caller's pointers.
#include <algorithm>
#include <cstdint>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_guard.h"
#include "ZELVIC_identity.h"
#include "ZLVBASE.h"
#include "ZLVLOG.h"

namespace {
// Shown for a character that nobody wrote.
constexpr char kNoChar = '-';

int32_t RefuseNull(const char* function) { return RefuseArguments(function, "null pointer"); }

template <class... P>
bool AnyNull(P*... p) {
  return ((p == nullptr) || ...);
}

// The two area getters differ only in the camera operation and the log text.
using AreaGetter = int32_t (ZLVBASE::*)(uint32_t*, uint32_t*, uint32_t*, uint32_t*);
int32_t GetArea(void* handle, AreaGetter getter, const char* function, const char* exitFormat, uint32_t* x, uint32_t* y,
                uint32_t* sx, uint32_t* sy) {
  uint32_t v[4] = {0, 0, 0, 0};
  // The camera refuses null pointers; on 0 it wrote all four.
  const int32_t ret = ForwardLockedA(handle, [&](ZLVBASE& cam) {
    const int32_t r = (cam.*getter)(x, y, sx, sy);
    if (r == 0) v[0] = *x, v[1] = *y, v[2] = *sx, v[3] = *sy;
    return r;
  });
  ZlvLog(4, "ZELVIC", function, exitFormat, v[0], v[1], v[2], v[3]);
  return ret;
}

// The read-mode getters of one number differ only in the camera operation
// and the function their lines name.
using NumberGetter = int32_t (ZLVBASE::*)(void*, uint32_t*);
int32_t GetReadModeNumber(void* handle, uint32_t* out, NumberGetter getter, const char* function) {
  ZlvLog(4, "ZELVIC", function, "START");
  uint32_t shown = 0;
  const int32_t ret = ForwardB(handle, [&](ZLVBASE& cam) {
    if (out == nullptr) return RefuseNull(function);
    const int32_t r = (cam.*getter)(handle, out);
    shown = *out;
    return r;
  });
  ZlvLog(4, "ZELVIC", function, "numModes:%d", shown);
  return ret;
}
}  // namespace

int32_t RefuseArguments(const char* function, const char* what) {
  ZlvLog(4, "ZELVIC", function, "%s refused", what);
  return -1;
}

extern "C" {

// --- geometry and modes ---

ZELVIC_EXPORT int32_t SetZELVICBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  ZlvLog(4, "ZELVIC", "SetZELVICBinMode", "START");
  CameraGuard g(handle);
  if (g.state() == CameraGuard::State::Removed) return -1;
  const auto lock = g.Lock();
  const int32_t ret = g.open() ? g.camera()->SetChipBinMode(handle, wbin, hbin) : g.FailA();
  ZlvLog(4, "ZELVIC", "SetZELVICBinMode", "END   ret = %d", ret);
  return ret;
}

ZELVIC_EXPORT int32_t SetZELVICBitsMode(void* handle, uint32_t bits) {
  ZlvLog(4, "ZELVIC", "SetZELVICBitsMode", "START");
  return ForwardLockedA(handle, [&](ZLVBASE& cam) {
    const int32_t ret = cam.SetChipBitsMode(handle, bits);
    ZlvLog(4, "ZELVIC", "SetZELVICBitsMode", "END return value=%d,bits=%d", ret, static_cast<int>(bits));
    return ret;
  });
}

ZELVIC_EXPORT int32_t SetZELVICFocusSetting(void* handle, uint32_t x, uint32_t y) {
  return ForwardLockedA(handle, [&](ZLVBASE& cam) { return cam.SetFocusSetting(handle, x, y); });
}

ZELVIC_EXPORT int32_t GetZELVICChipInfo(void* handle, double* chipw, double* chiph, uint32_t* imagew, uint32_t* imageh,
                                        double* pixelw, double* pixelh, uint32_t* bpp) {
  double cw = 0, ch = 0, pw = 0, ph = 0;
  uint32_t iw = 0, ih = 0, bits = 0;
  // The camera refuses null pointers; on 0 it wrote all seven.
  const int32_t ret = ForwardLockedA(handle, [&](ZLVBASE& cam) {
    const int32_t r = cam.GetChipInfo(chipw, chiph, imagew, imageh, pixelw, pixelh, bpp);
    if (r == 0) cw = *chipw, ch = *chiph, iw = *imagew, ih = *imageh, pw = *pixelw, ph = *pixelh, bits = *bpp;
    return r;
  });
  ZlvLog(4, "ZELVIC", "GetZELVICChipInfo",
         "   GetZELVICChipInfo   chipw,chiph,imagew,imageh,pixelw,pixelh,bpp "
         "%f,%f,%d,%d,%f,%f,%d",
         cw, ch, iw, ih, pw, ph, bits);
  return ret;
}

ZELVIC_EXPORT int32_t GetZELVICEffectiveArea(void* handle, uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                                             uint32_t* sizey) {
  return GetArea(handle, &ZLVBASE::GetEffectiveArea, "GetZELVICEffectiveArea",
                 "   GetEffectiveArea startx starty sizex sizey %d %d %d %d", startx, starty, sizex, sizey);
}

ZELVIC_EXPORT int32_t GetZELVICOverScanArea(void* handle, uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                                            uint32_t* sizey) {
  return GetArea(handle, &ZLVBASE::GetOverScanArea, "GetZELVICOverScanArea",
                 "    GetOverscanArea startx starty sizex sizey %d %d %d %d", startx, starty, sizex, sizey);
}

ZELVIC_EXPORT int32_t SetZELVICDebayerOnOff(void* handle, bool on) {
  ZlvLog(4, "ZELVIC", "SetZELVICDebayerOnOff", "   SetZELVICDebayerOnOff   START");
  return ForwardB(handle, [&](ZLVBASE& cam) {
    const std::lock_guard<std::recursive_mutex> lock(cam.statemutex);
    return cam.SetDebayerOnOff(on);
  });
}

ZELVIC_EXPORT int32_t GetZELVICType(void* handle) {
  CameraGuard g(handle);
  if (!g.open()) return CameraGuard::FailB();
  return Cut16(ZELVICSeriesMatch(g.index(), handle));
}

// --- cooler ---

ZELVIC_EXPORT int32_t ControlZELVICTemp(void* handle, double target) {
  ZlvLog(4, "ZELVIC", "ControlZELVICTemp", "START");
  // The tick reads and writes the regulation's settings, which the setters
  // change under the camera's lock; frame readers do not hold it while they
  // wait, so the tick never waits out a frame.
  return ForwardLockedA(handle, [&](ZLVBASE& cam) { return cam.AutoTempControl(handle, target); });
}

ZELVIC_EXPORT int32_t TestZELVICPIDParas(void* handle, double P, double I, double D) {
  return ForwardB(handle, [&](ZLVBASE& cam) {
    const std::lock_guard<std::recursive_mutex> lock(cam.statemutex);
    return cam.SetPIDParas(handle, P, I, D);
  });
}

// --- guide port ---

ZELVIC_EXPORT int32_t ControlZELVICGuide(void* handle, uint32_t direction, uint16_t duration) {
  ZlvLog(4, "ZELVIC", "ControlZELVICGuide", "direction,duration %d %d", static_cast<int>(direction),
         static_cast<int>(duration));
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.Send2GuiderPort(handle, direction, duration); });
}

// --- filter wheel ---

ZELVIC_EXPORT int32_t GetZELVICCFWStatus(void* handle, char* status) {
  char shown = kNoChar;
  const int32_t ret = ForwardA(handle, [&](ZLVBASE& cam) {
    if (status == nullptr) return RefuseNull("GetZELVICCFWStatus");
    const int32_t r = cam.GetCFWStatus(handle, status);
    shown = status[0];
    return r;
  });
  ZlvLog(4, "ZELVIC", "GetZELVICCFWStatus", "status[0] %c", shown);
  return ret;
}

ZELVIC_EXPORT int32_t IsZELVICCFWPlugged(void* handle) {
  const int32_t ret = ForwardA(handle, [&](ZLVBASE& cam) { return cam.IsCFWPlugged(handle); });
  ZlvLog(4, "ZELVIC", "IsZELVICCFWPlugged", "ret %d", ret);
  return ret;
}

ZELVIC_EXPORT int32_t SendOrder2ZELVICCFW(void* handle, char* order, uint32_t length) {
  const int32_t ret = ForwardA(handle, [&](ZLVBASE& cam) {
    if (order == nullptr) return RefuseNull("SendOrder2ZELVICCFW");
    return cam.SendOrder2CFW(handle, order, length);
  });
  // An order of no characters has no first one to show.
  const char shown = order != nullptr && length > 0 ? order[0] : kNoChar;
  ZlvLog(4, "ZELVIC", "SendOrder2ZELVICCFW", "order[0] %c length %d", shown, static_cast<int>(length));
  return ret;
}

// --- shutter and humidity ---

ZELVIC_EXPORT int32_t GetZELVICShutterStatus(void* handle) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.GetShutterStatus(handle); });
}

ZELVIC_EXPORT int32_t ControlZELVICShutter(void* handle, uint8_t state) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.ControlShutter(handle, state); });
}

ZELVIC_EXPORT int32_t GetZELVICHumidity(void* handle, double* humidity) {
  return ForwardA(handle, [&](ZLVBASE& cam) {
    if (humidity == nullptr) return RefuseNull("GetZELVICHumidity");
    *humidity = cam.GetChipHumidity(handle);
    return 0;
  });
}

// --- exposure progress and trigger ---

ZELVIC_EXPORT uint32_t GetZELVICExposureRemaining(void* handle) {
  CameraGuard g(handle);
  if (!g.open()) return 0;
  if (IsZELVICControlAvailable(handle, CONTROL_EXPOSETIME) != 0) return 0;
  return g.camera()->ExposureRemaining(handle);
}

ZELVIC_EXPORT double GetZELVICReadingProgress(void* handle) {
  CameraGuard g(handle);
  if (!g.open()) return 0.0;
  return g.camera()->GetReadingProgress(handle);
}

ZELVIC_EXPORT int32_t SetZELVICTrigerFunction(void* handle, bool on) {
  return ForwardB(handle, [&](ZLVBASE& cam) { return cam.SetTrigerFunction(handle, on); });
}

ZELVIC_EXPORT int32_t SetZELVICTrigerMode(void* /*handle*/, uint32_t /*mode*/) { return -1; }

ZELVIC_EXPORT int32_t SetZELVICFineTone(void* handle, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return ForwardB(handle, [&](ZLVBASE& cam) { return cam.SetFineTone(handle, a, b, c, d); });
}

// --- the camera's serial port and display ---

ZELVIC_EXPORT int32_t SetZELVICInterCamSerialParam(void* handle, uint32_t param) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.SetInterCamSerialParam(handle, param); });
}

ZELVIC_EXPORT int32_t ZELVICInterCamSerialTX(void* handle, char* buffer, uint32_t length) {
  return ForwardA(handle, [&](ZLVBASE& cam) {
    if (buffer == nullptr) return RefuseNull("ZELVICInterCamSerialTX");
    return cam.InterCamSerialTX(handle, buffer, length);
  });
}

ZELVIC_EXPORT int32_t ZELVICInterCamSerialRX(void* handle, char* buffer) {
  return ForwardA(handle, [&](ZLVBASE& cam) {
    if (buffer == nullptr) return RefuseNull("ZELVICInterCamSerialRX");
    return cam.InterCamSerialRX(handle, buffer);
  });
}

ZELVIC_EXPORT int32_t ZELVICInterCamOledOnOff(void* handle, uint8_t on) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.InterCamOledOnOff(handle, on); });
}

ZELVIC_EXPORT int32_t SetZELVICInterCamOledBrightness(void* handle, uint8_t brightness) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.SetInterCamOledBrightness(handle, brightness); });
}

ZELVIC_EXPORT int32_t SendFourLine2ZELVICInterCamOled(void* handle, char* line1, char* line2, char* line3,
                                                      char* line4) {
  return ForwardA(handle, [&](ZLVBASE& cam) {
    if (AnyNull(line1, line2, line3, line4)) return RefuseNull("SendFourLine2ZELVICInterCamOled");
    return cam.SendFourLine2InterCamOled(handle, line1, line2, line3, line4);
  });
}

ZELVIC_EXPORT int32_t SendTwoLine2ZELVICInterCamOled(void* handle, char* line1, char* line2) {
  return ForwardA(handle, [&](ZLVBASE& cam) {
    if (AnyNull(line1, line2)) return RefuseNull("SendTwoLine2ZELVICInterCamOled");
    return cam.SendTwoLine2InterCamOled(handle, line1, line2);
  });
}

ZELVIC_EXPORT int32_t SendOneLine2ZELVICInterCamOled(void* handle, char* line) {
  return ForwardA(handle, [&](ZLVBASE& cam) {
    if (line == nullptr) return RefuseNull("SendOneLine2ZELVICInterCamOled");
    return cam.SendOneLine2InterCamOled(handle, line);
  });
}

ZELVIC_EXPORT int32_t GetZELVICCameraStatus(void* handle, uint8_t* status) {
  return ForwardA(handle, [&](ZLVBASE& cam) {
    if (status == nullptr) return RefuseNull("GetZELVICCameraStatus");
    return cam.GetCameraStatus(handle, status);
  });
}

// --- read modes ---

ZELVIC_EXPORT int32_t GetZELVICNumberOfReadModes(void* handle, uint32_t* count) {
  return GetReadModeNumber(handle, count, &ZLVBASE::GetNumberOfReadModes, "GetZELVICNumberOfReadModes");
}

ZELVIC_EXPORT int32_t GetZELVICReadModeResolution(void* handle, uint32_t mode, uint32_t* width, uint32_t* height) {
  ZlvLog(4, "ZELVIC", "GetZELVICReadModeResolution", "START");
  uint32_t w = 0, h = 0;
  const int32_t ret = ForwardB(handle, [&](ZLVBASE& cam) {
    if (AnyNull(width, height)) return RefuseNull("GetZELVICReadModeResolution");
    const int32_t r = cam.GetReadModeResolution(handle, mode, width, height);
    w = *width, h = *height;
    return r;
  });
  ZlvLog(4, "ZELVIC", "GetZELVICReadModeResolution", "modeNumber:%d width:%d height:%d", mode, w, h);
  return ret;
}

ZELVIC_EXPORT int32_t GetZELVICReadModeName(void* handle, uint32_t mode, char* name) {
  ZlvLog(4, "ZELVIC", "GetZELVICReadModeName", "START");
  bool written = false;
  const int32_t ret = ForwardB(handle, [&](ZLVBASE& cam) {
    if (name == nullptr) return RefuseNull("GetZELVICReadModeName");
    // Terminated even when the camera writes nothing, so the log line below
    // never reads past what the caller handed in.
    name[0] = '\0';
    written = true;
    return cam.GetReadModeName(handle, mode, name);
  });
  ZlvLog(4, "ZELVIC", "GetZELVICReadModeName", "modeNumber:%d name:%s", mode, written ? name : "");
  return ret;
}

ZELVIC_EXPORT int32_t SetZELVICReadMode(void* handle, uint32_t mode) {
  ZlvLog(4, "ZELVIC", "SetZELVICReadMode", "START");
  const int32_t ret = ForwardB(handle, [&](ZLVBASE& cam) {
    const std::lock_guard<std::recursive_mutex> lock(cam.statemutex);
    return cam.SetReadMode(handle, mode);
  });
  ZlvLog(4, "ZELVIC", "SetZELVICReadMode", "numModes:%d", mode);
  return ret;
}

ZELVIC_EXPORT int32_t GetZELVICReadMode(void* handle, uint32_t* mode) {
  return GetReadModeNumber(handle, mode, &ZLVBASE::GetReadMode, "GetZELVICReadMode");
}

// --- burst mode ---

ZELVIC_EXPORT int32_t SetZELVICBurstModeStartEnd(void* handle, uint16_t start, uint16_t end) {
  return ForwardA(handle, [&](ZLVBASE& cam) {
    cam.BurstModeStart(handle, start);
    return cam.BurstModeEnd(handle, end);
  });
}

ZELVIC_EXPORT int32_t EnableZELVICBurstCountFun(void* handle, bool on) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.EnableBurstCountFun(handle, on); });
}

ZELVIC_EXPORT int32_t EnableZELVICBurstMode(void* handle, bool on) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.EnableBurstMode(handle, on); });
}

ZELVIC_EXPORT int32_t ResetZELVICFrameCounter(void* handle) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.ResetFrameCounter(handle); });
}

ZELVIC_EXPORT int32_t SetZELVICBurstIDLE(void* handle) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.SetBurstIDLE(handle); });
}

ZELVIC_EXPORT int32_t ReleaseZELVICBurstIDLE(void* handle) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.ReleaseBurstIDLE(handle); });
}

// --- image helpers ---

ZELVIC_EXPORT void Bits16ToBits8(void* handle, uint8_t* src16, uint8_t* dst8, uint32_t width, uint32_t height,
                                 uint16_t black, uint16_t white) {
  CameraGuard g(handle);
  if (!g.open()) return;
  // The stretch itself does nothing with a missing buffer.
  g.camera()->Bit16To8_Stretch(src16, dst8, width, height, black, white);
}

ZELVIC_EXPORT void HistInfo192x130(void* handle, uint32_t width, uint32_t height, uint8_t* input, uint8_t* output) {
  CameraGuard g(handle);
  if (!g.open()) return;
  g.camera()->HistInfo(width, height, input, output);
}

// --- without a guard ---

ZELVIC_EXPORT int32_t DownloadFX3FirmWare(uint16_t /*vid*/, uint16_t /*pid*/, const char* /*path*/) { return 0; }

// The stream reads the count only when it allocates its transfers and a stop
// cancels every transfer it holds, so a change while a camera streams takes
// effect at that camera's next start.
ZELVIC_EXPORT int32_t SetZELVICBufferNumber(uint32_t count) {
  OVERLAPS.store(std::clamp<uint32_t>(count, 512, ZELVIC_MAX_OVERLAPS));
  return static_cast<int32_t>(count);
}

}  // extern "C"
