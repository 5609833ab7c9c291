// The forwarding natives of ZlvFunc: each takes the binding's camera handle,
// converts the Java arguments, calls the interface function of its name and
// returns its result.
//
// Java strings: a text argument goes in as a copy of its characters, so no
// interface function writes into the virtual machine's memory; a length that
// says how many of its bytes to send must lie within it. An output string
// stands for a buffer of the binding's own, whose contents stay native (Java
// gets the result code).
#include <jni.h>
#include <libusb.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "ZlvAndroidLog.h"
#include "ZlvJNI.h"
#include "ZlvJNINames.h"

namespace {

// Room for what an output string stands for: ids (34 bytes), read-mode names,
// firmware dates (10), filter-wheel and camera status, serial replies.
constexpr size_t kOutBytes = 256;
// The 192 x 130 histogram picture, up to three bytes a pixel.
constexpr size_t kHistogramBytes = 192 * 130 * 3;
// Control ids beyond the enumeration's range become one that no camera serves.
constexpr jint kNoControl = 63;

void* H() { return ZlvJniHandle(); }

uint8_t B8(jint v) { return static_cast<uint8_t>(v & 0xFF); }
uint16_t B16(jint v) { return static_cast<uint16_t>(v & 0xFFFF); }
uint32_t U(jint v) { return static_cast<uint32_t>(v); }
bool Flag(jboolean on) { return on == JNI_TRUE; }

CONTROL_ID ControlId(jint id) { return static_cast<CONTROL_ID>(id >= 0 && id <= kNoControl ? id : kNoControl); }

// The double as an int: toward zero, saturating, NaN as 0.
jint SaturatingInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<jint>(v);
}

int32_t Refuse(const char* native, const char* what) {
  ZlvAndroidLog(kZlvLogError, "ZELVIC", "%s: refused: %s", native, what);
  return -1;
}

// The characters of a call's text strings; ok() is false when the virtual
// machine yields none for one of them (a null string).
class Texts {
 public:
  Texts(JNIEnv* env, std::initializer_list<jstring> strings) {
    for (jstring s : strings) {
      const char* chars = s != nullptr ? env->GetStringUTFChars(s, nullptr) : nullptr;
      if (chars == nullptr) {
        ok_ = false;
        return;
      }
      texts_.emplace_back(chars);
      env->ReleaseStringUTFChars(s, chars);
    }
  }
  bool ok() const { return ok_; }
  char* operator[](size_t i) { return &texts_[i][0]; }
  uint8_t* bytes(size_t i) { return reinterpret_cast<uint8_t*>(&texts_[i][0]); }
  size_t size(size_t i) const { return texts_[i].size(); }

 private:
  std::vector<std::string> texts_;
  bool ok_ = true;
};

// Runs `call(texts)` when every string yielded its characters; otherwise
// SendMessage(1) and -1.
template <class Call>
jint WithTexts(JNIEnv* env, std::initializer_list<jstring> strings, Call&& call) {
  Texts t(env, strings);
  if (!t.ok()) {
    SendMessage(1);
    return -1;
  }
  return call(t);
}

// A length that asks for at most `have` bytes.
bool Within(jint length, uint64_t have) { return length >= 0 && static_cast<uint64_t>(length) <= have; }

// Runs `send(texts)` for a text of which the call sends `length` bytes; a
// length beyond it is refused (`what`).
template <class Send>
jint WithTextOf(JNIEnv* env, jstring text, jint length, const char* native, const char* what, Send&& send) {
  return WithTexts(env, {text}, [&](Texts& t) {
    if (!Within(length, t.size(0))) return Refuse(native, what);
    return send(t);
  });
}

// What an output string stands for: a zeroed buffer of the binding's own, for
// the call's duration.
struct OutBuffer {
  uint8_t bytes[kOutBytes] = {};
  operator uint8_t*() { return bytes; }
  operator char*() { return reinterpret_cast<char*>(bytes); }
};

// An in-out argument whose result the native drops: the Java value as the
// function takes it.
struct Slot {
  uint32_t value;
  operator uint32_t*() { return &value; }
};

// A zeroed native buffer of `n` bytes (at least one); null when there is no memory.
std::unique_ptr<uint8_t[]> Scratch(uint64_t n) {
  if (n == 0) n = 1;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
}

}  // namespace

// A native whose answer is that of the interface function of its name, for
// the binding's camera and the native's arguments as the function takes them:
// ZLV_FORWARD(name, (Java parameters), arguments after the handle...), and
// ZLV_FORWARD_HANDLE(name) for a function of the camera alone.
#define ZLV_PARAMS(...) __VA_ARGS__
#define ZLV_FORWARD(name, params, ...) \
  JNIEXPORT jint JNICALL ZLVFUNC(name)(JNIEnv*, jobject, ZLV_PARAMS params) { return name(H(), __VA_ARGS__); }
#define ZLV_FORWARD_HANDLE(name) \
  JNIEXPORT jint JNICALL ZLVFUNC(name)(JNIEnv*, jobject) { return name(H()); }

extern "C" {

// --- lifecycle, identity and connection ---

JNIEXPORT jint JNICALL ZLVFUNC(InitZELVICResource)(JNIEnv*, jobject) { return InitZELVICResource(); }

JNIEXPORT jint JNICALL ZLVFUNC(ReleaseZELVICResource)(JNIEnv*, jobject) { return ReleaseZELVICResource(); }

// The count, or -1 (all bits set) for an empty device list.
JNIEXPORT jint JNICALL ZLVFUNC(ScanZELVIC)(JNIEnv*, jobject) { return static_cast<jint>(ScanZELVIC()); }

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICId)(JNIEnv*, jobject, jint index) {
  char id[kOutBytes] = "";
  const int32_t r = GetZELVICId(U(index), id);
  id[sizeof id - 1] = '\0';
  SendZELVICId(id);
  return r;
}

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICModel)(JNIEnv* env, jobject, jstring id, jstring /*model*/) {
  return WithTexts(env, {id}, [](Texts& t) {
    std::vector<char> model(t.size(0) + 1, '\0');
    return GetZELVICModel(t[0], model.data());
  });
}

JNIEXPORT jint JNICALL ZLVFUNC(OpenZELVIC)(JNIEnv* env, jobject, jstring id) {
  return WithTexts(env, {id}, [](Texts& t) {
    void* handle = OpenZELVIC(t[0]);
    ZlvJniSetHandle(handle, handle != nullptr);
    return handle != nullptr ? 0 : -1;
  });
}

JNIEXPORT jint JNICALL ZLVFUNC(CloseZELVIC)(JNIEnv*, jobject) {
  CloseZELVIC(H());
  ZlvJniHandleClosed();
  return 0;
}

ZLV_FORWARD_HANDLE(InitZELVIC)
ZLV_FORWARD_HANDLE(GetZELVICType)
ZLV_FORWARD(GetZELVICFWVersion, (jstring /*buf*/), OutBuffer())

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICSDKVersion)(JNIEnv*, jobject, jint year, jint month, jint day, jint subday) {
  uint32_t y = U(year), m = U(month), d = U(day), s = U(subday);
  return GetZELVICSDKVersion(&y, &m, &d, &s);
}

JNIEXPORT void JNICALL ZLVFUNC(SetZELVICLogLevel)(JNIEnv*, jobject, jint level) { SetZELVICLogLevel(B8(level)); }

JNIEXPORT jint JNICALL ZLVFUNC(OSXInitZELVICFirmwareMem)(JNIEnv*, jobject) {
  Print(kZlvJniBanner);
  Print(kZlvJniBanner);
  return OSXInitZELVICFirmwareArray();
}

JNIEXPORT jint JNICALL ZLVFUNC(OSXInitZELVICFirmware)(JNIEnv* env, jobject, jstring dir) {
  return WithTexts(env, {dir}, [](Texts& t) {
    Print(kZlvJniBanner);
    Print(t[0]);
    Print(kZlvJniBanner);
    OSXInitZELVICFirmware(t[0]);
    return 0;
  });
}

JNIEXPORT jint JNICALL ZLVFUNC(DownloadFX3FirmWare)(JNIEnv* env, jobject, jint vid, jint pid, jstring path) {
  return WithTexts(env, {path}, [&](Texts& t) { return DownloadFX3FirmWare(B16(vid), B16(pid), t[0]); });
}

// --- controls and frame geometry ---

ZLV_FORWARD(IsZELVICControlAvailable, (jint id), ControlId(id))
ZLV_FORWARD(SetZELVICParam, (jint id, jdouble value), ControlId(id), value)

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICParam)(JNIEnv*, jobject, jint id) {
  return SaturatingInt(GetZELVICParam(H(), ControlId(id)));
}

ZLV_FORWARD(GetZELVICParamMinMaxStep, (jint id, jdouble min, jdouble max, jdouble step), ControlId(id), &min, &max,
            &step)
ZLV_FORWARD(SetZELVICResolution, (jint x, jint y, jint xsize, jint ysize), U(x), U(y), U(xsize), U(ysize))
ZLV_FORWARD(SetZELVICBinMode, (jint wbin, jint hbin), U(wbin), U(hbin))
ZLV_FORWARD(SetZELVICBitsMode, (jint bits), U(bits))
ZLV_FORWARD(SetZELVICStreamMode, (jint mode), B8(mode))
ZLV_FORWARD(GetZELVICEffectiveArea, (jint startx, jint starty, jint sizex, jint sizey), Slot{U(startx)},
            Slot{U(starty)}, Slot{U(sizex)}, Slot{U(sizey)})
ZLV_FORWARD(GetZELVICOverScanArea, (jint startx, jint starty, jint sizex, jint sizey), Slot{U(startx)},
            Slot{U(starty)}, Slot{U(sizex)}, Slot{U(sizey)})
ZLV_FORWARD(SetZELVICFocusSetting, (jint x, jint y), U(x), U(y))
ZLV_FORWARD(SetZELVICDebayerOnOff, (jboolean on), Flag(on))
ZLV_FORWARD(SetZELVICFineTone, (jint a, jint b, jint c, jint d), B8(a), B8(b), B8(c), B8(d))

// --- exposure and frames ---

ZLV_FORWARD_HANDLE(ExpZELVICSingleFrame)
ZLV_FORWARD_HANDLE(CancelZELVICExposing)
ZLV_FORWARD_HANDLE(CancelZELVICExposingAndReadout)

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICExposureRemaining)(JNIEnv*, jobject) {
  return static_cast<jint>(GetZELVICExposureRemaining(H()));
}

JNIEXPORT jdouble JNICALL ZLVFUNC(GetZELVICReadingProgress)(JNIEnv*, jobject) {
  return std::trunc(GetZELVICReadingProgress(H()));
}

ZLV_FORWARD_HANDLE(BeginZELVICLive)

// --- cooler, guide port, filter wheel, shutter and humidity ---

ZLV_FORWARD(ControlZELVICTemp, (jdouble target), target)
ZLV_FORWARD(TestZELVICPIDParas, (jdouble p, jdouble i, jdouble d), p, i, d)
ZLV_FORWARD(ControlZELVICGuide, (jint direction, jint duration), U(direction), B16(duration))

JNIEXPORT jint JNICALL ZLVFUNC(SendOrder2ZELVICCFW)(JNIEnv* env, jobject, jstring order, jint length) {
  return WithTextOf(env, order, length, "SendOrder2ZELVICCFW", "length beyond the order",
                    [&](Texts& t) { return SendOrder2ZELVICCFW(H(), t[0], U(length)); });
}

ZLV_FORWARD(GetZELVICCFWStatus, (jstring /*status*/), OutBuffer())
ZLV_FORWARD_HANDLE(IsZELVICCFWPlugged)
ZLV_FORWARD_HANDLE(GetZELVICShutterStatus)
ZLV_FORWARD(ControlZELVICShutter, (jint status), B8(status))
ZLV_FORWARD(GetZELVICHumidity, (jdouble humidity), &humidity)
ZLV_FORWARD(SetZELVICTrigerMode, (jint mode), U(mode))
ZLV_FORWARD(SetZELVICTrigerFunction, (jboolean on), Flag(on))

// --- camera display, serial port and camera status ---

ZLV_FORWARD(SetZELVICInterCamSerialParam, (jint param), U(param))

JNIEXPORT jint JNICALL ZLVFUNC(ZELVICInterCamSerialTX)(JNIEnv* env, jobject, jstring buf, jint length) {
  return WithTextOf(env, buf, length, "ZELVICInterCamSerialTX", "length beyond the text",
                    [&](Texts& t) { return ZELVICInterCamSerialTX(H(), t[0], U(length)); });
}

ZLV_FORWARD(ZELVICInterCamSerialRX, (jstring /*buf*/), OutBuffer())
ZLV_FORWARD(ZELVICInterCamOledOnOff, (jint on), B8(on))
ZLV_FORWARD(SetZELVICInterCamOledBrightness, (jint brightness), B8(brightness))

JNIEXPORT jint JNICALL ZLVFUNC(SendFourLine2ZELVICInterCamOled)(JNIEnv* env, jobject, jstring line1, jstring line2,
                                                                 jstring line3, jstring line4) {
  return WithTexts(env, {line1, line2, line3, line4},
                   [](Texts& t) { return SendFourLine2ZELVICInterCamOled(H(), t[0], t[1], t[2], t[3]); });
}

JNIEXPORT jint JNICALL ZLVFUNC(SendTwoLine2ZELVICInterCamOled)(JNIEnv* env, jobject, jstring line1, jstring line2) {
  return WithTexts(env, {line1, line2}, [](Texts& t) { return SendTwoLine2ZELVICInterCamOled(H(), t[0], t[1]); });
}

JNIEXPORT jint JNICALL ZLVFUNC(SendOneLine2ZELVICInterCamOled)(JNIEnv* env, jobject, jstring line) {
  return WithTexts(env, {line}, [](Texts& t) { return SendOneLine2ZELVICInterCamOled(H(), t[0]); });
}

ZLV_FORWARD(GetZELVICCameraStatus, (jstring /*buf*/), OutBuffer())

// --- GPS ---

ZLV_FORWARD(SetZELVICGPSVCOXFreq, (jint freq), static_cast<uint16_t>(freq))
ZLV_FORWARD(SetZELVICGPSLedCalMode, (jint mode), B8(mode))
ZLV_FORWARD(SetZELVICGPSLedCal, (jint pos, jint width), U(pos), B8(width))
ZLV_FORWARD(SetZELVICGPSPOSA, (jint mode, jint pos, jint width), B8(mode), U(pos), B8(width))
ZLV_FORWARD(SetZELVICGPSMasterSlave, (jint mode), B8(mode))
ZLV_FORWARD(SetZELVICGPSSlaveModeParameter, (jint a, jint b, jint c, jint d, jint e), U(a), U(b), U(c), U(d), U(e))

// --- raw access and image routines ---

ZLV_FORWARD(ZELVICI2CTwoWrite, (jint addr, jint value), B16(addr), B16(value))

JNIEXPORT jdouble JNICALL ZLVFUNC(ZELVICI2CTwoRead)(JNIEnv*, jobject, jint addr) {
  return static_cast<jdouble>(ZELVICI2CTwoRead(H(), B16(addr)));
}

JNIEXPORT jint JNICALL ZLVFUNC(ZELVICVendRequestWrite)(JNIEnv* env, jobject, jint req, jint value, jint index,
                                                        jint length, jstring data) {
  return WithTextOf(env, data, length, "ZELVICVendRequestWrite", "length beyond the data", [&](Texts& t) {
    return ZELVICVendRequestWrite(H(), B8(req), B16(value), B16(index), U(length), t.bytes(0));
  });
}

// ZELVICReadUSB_SYNC: the '_' of the Java name is "_1" in the native's.
JNIEXPORT jint JNICALL ZLVFUNC(ZELVICReadUSB_1SYNC)(JNIEnv*, jobject, jint endpoint, jint length, jstring /*data*/,
                                                     jint timeout) {
  if (length < 0) return Refuse("ZELVICReadUSB_SYNC", "negative length");
  std::unique_ptr<uint8_t[]> data = Scratch(static_cast<uint64_t>(length));
  if (!data) return Refuse("ZELVICReadUSB_SYNC", "no memory for the data");
  return ZELVICReadUSB_SYNC(H(), B8(endpoint), U(length), data.get(), U(timeout));
}

// The raw transfer uses the handle as it is: only while it is open.
JNIEXPORT jint JNICALL ZLVFUNC(ZELVICLibusbBulkTransfer)(JNIEnv* env, jobject, jint endpoint, jstring data,
                                                          jint length, jint transferred, jint timeout) {
  const char* F = "ZELVICLibusbBulkTransfer";
  if (H() != nullptr && !ZlvJniHandleOpen()) {
    Refuse(F, "the camera was closed");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (length < 0) {
    Refuse(F, "negative length");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  int32_t done = transferred;
  const uint8_t ep = B8(endpoint);
  if ((ep & LIBUSB_ENDPOINT_IN) != 0) {
    std::unique_ptr<uint8_t[]> in = Scratch(static_cast<uint64_t>(length));
    if (!in) return Refuse(F, "no memory for the data");
    return ZELVICLibusbBulkTransfer(H(), ep, in.get(), length, &done, U(timeout));
  }
  return WithTexts(env, {data}, [&](Texts& t) {
    if (!Within(length, t.size(0))) {
      Refuse(F, "length beyond the data");
      return static_cast<int32_t>(LIBUSB_ERROR_INVALID_PARAM);
    }
    return ZELVICLibusbBulkTransfer(H(), ep, t.bytes(0), length, &done, U(timeout));
  });
}

JNIEXPORT void JNICALL ZLVFUNC(Bits16ToBits8)(JNIEnv* env, jobject, jstring src, jstring /*dst*/, jint width,
                                              jint height, jint black, jint white) {
  WithTexts(env, {src}, [&](Texts& t) {
    if (width < 0 || height < 0) return Refuse("Bits16ToBits8", "negative size");
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixels * 2 > t.size(0)) return Refuse("Bits16ToBits8", "image beyond the source text");
    std::unique_ptr<uint8_t[]> dst = Scratch(pixels);
    if (!dst) return Refuse("Bits16ToBits8", "no memory for the output");
    Bits16ToBits8(H(), t.bytes(0), dst.get(), U(width), U(height), B16(black), B16(white));
    return 0;
  });
}

JNIEXPORT void JNICALL ZLVFUNC(HistInfo192x130)(JNIEnv* env, jobject, jint width, jint height, jstring src,
                                                jstring /*dst*/) {
  WithTexts(env, {src}, [&](Texts& t) {
    if (width < 0 || height < 0) return Refuse("HistInfo192x130", "negative size");
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > t.size(0))
      return Refuse("HistInfo192x130", "image beyond the source text");
    std::unique_ptr<uint8_t[]> dst = Scratch(kHistogramBytes);
    if (!dst) return Refuse("HistInfo192x130", "no memory for the output");
    HistInfo192x130(H(), U(width), U(height), t.bytes(0), dst.get());
    return 0;
  });
}

// --- read modes: the values go back through GetZELVICReadModeParamter ---

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICNumberOfReadModes)(JNIEnv*, jobject, jint count) {
  uint32_t n = U(count);
  const int32_t r = GetZELVICNumberOfReadModes(H(), &n);
  SendReadModeParamter(1, static_cast<int32_t>(n), 0, "NUMBEROFREADMODES");
  return r;
}

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICReadModeResolution)(JNIEnv*, jobject, jint mode, jint width, jint height) {
  uint32_t w = U(width), h = U(height);
  const int32_t r = GetZELVICReadModeResolution(H(), U(mode), &w, &h);
  SendReadModeParamter(2, static_cast<int32_t>(w), static_cast<int32_t>(h), "READMODERESOLUTION");
  return r;
}

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICReadModeName)(JNIEnv*, jobject, jint mode) {
  char name[kOutBytes] = "";
  const int32_t r = GetZELVICReadModeName(H(), U(mode), name);
  name[sizeof name - 1] = '\0';
  SendReadModeParamter(3, 0, 0, name);
  return r;
}

ZLV_FORWARD(SetZELVICReadMode, (jint mode), U(mode))

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICReadMode)(JNIEnv*, jobject, jint mode) {
  uint32_t m = U(mode);
  const int32_t r = GetZELVICReadMode(H(), &m);
  SendReadModeParamter(4, static_cast<int32_t>(m), 0, "READMODE");
  return r;
}

// --- burst mode ---

ZLV_FORWARD(SetZELVICBurstModeStartEnd, (jint start, jint end), B16(start), B16(end))
ZLV_FORWARD(EnableZELVICBurstCountFun, (jboolean on), Flag(on))
ZLV_FORWARD(EnableZELVICBurstMode, (jboolean on), Flag(on))
ZLV_FORWARD_HANDLE(ResetZELVICFrameCounter)
ZLV_FORWARD_HANDLE(SetZELVICBurstIDLE)
ZLV_FORWARD_HANDLE(ReleaseZELVICBurstIDLE)

}  // extern "C"
