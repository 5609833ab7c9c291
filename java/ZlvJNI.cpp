// Core of the Java binding: the binding state, the load hooks, the USB
// connection of a descriptor that the host opened, the callbacks into Java,
// the two frame buffers shared with Java and the live-capture thread.
#include "ZlvJNI.h"

#include <libusb.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVTIME.h"
#include "ZlvAndroidLog.h"
#include "ZlvJNINames.h"
#include "ZlvUsbAndroid.h"

const char kZlvJniBanner[] = "***********************************************************";

namespace {

constexpr jint kJniVersion = JNI_VERSION_1_2;
constexpr const char* kTag = "ZELVIC";
constexpr double kIdlePollMs = 30;
constexpr double kAfterFrameMs = 10;
// After a live read that gave no frame: the SDK's own retry pause, so that a
// camera without frames (or unplugged) does not keep a core busy.
constexpr double kRetryPauseMs = 2;
constexpr double kStopWaitMs = 1000;
constexpr int kDownloadLines = 8;
const char kDownloadLine[] = "1111111111111111111111111111111111111111111111111111111111111";

// What the callbacks call: the ZlvFunc object of ZELVICInit and its methods.
// A thread that calls back holds the set it found, so that a ZELVICInit on
// another thread never deletes the references under the call; the last holder
// deletes them.
struct Callbacks {
  jobject host = nullptr;      // global reference
  jclass hostClass = nullptr;  // global reference
  jmethodID initImageBuffer = nullptr;
  jmethodID releaseImageBuffer = nullptr;
  jmethodID getImageParamter = nullptr;
  jmethodID getZELVICId = nullptr;
  jmethodID getReadModeParamter = nullptr;
  jmethodID flipPictrue = nullptr;

  Callbacks() = default;
  Callbacks(const Callbacks&) = delete;
  Callbacks& operator=(const Callbacks&) = delete;
  ~Callbacks();
};

// Two frame buffers of one length and the direct ByteBuffers over them. A set
// lives while it is the current one, while a thread reads a frame into it or
// reports one of its frames, and while Java may hold one of its ByteBuffers;
// the last of these frees it, never with a lock held.
struct FrameSet {
  uint8_t* data[2] = {nullptr, nullptr};
  jobject view[2] = {nullptr, nullptr};  // global references
  uint32_t length = 0;                   // bytes of each buffer

  FrameSet() = default;
  FrameSet(const FrameSet&) = delete;
  FrameSet& operator=(const FrameSet&) = delete;
  ~FrameSet();
};
using FrameSetPtr = std::shared_ptr<FrameSet>;

// The values of the last frame or chip-values call: what a call that writes
// none of them reports.
struct FrameShape {
  uint32_t width = 0, height = 0, bpp = 0, channels = 0;
};
struct ChipSizes {
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
};

// The frame buffers and what Java was given of them.
struct Frames {
  FrameSetPtr set;  // the current buffers
  // The sets of the ByteBuffers that InitImageBuffer calls gave Java since the
  // last ReleaseImageBuffer began: Java may still read them. A set goes in
  // when the call returned, so that a release that began during the call does
  // not count for it.
  std::vector<FrameSetPtr> javaHeld;
  void* owner = nullptr;       // the camera handle whose frames they are sized for
  uint8_t index = 0;           // the buffer the next frame read fills
  uint8_t* current = nullptr;  // the current frame pointer
  bool shared = false;         // Java holds a ByteBuffer (until ReleaseImageBuffer)
  int handed = -1;             // the buffer of the ByteBuffer Java was given last
  bool reading = false;        // a frame read fills a buffer of the current set
  FrameShape shape;
  ChipSizes chip;
};

struct JniState {
  JavaVM* vm = nullptr;
  // The environment last handed in (load, ZELVICInit, Init). Only kept: every
  // thread makes its JNI calls with its own.
  std::atomic<JNIEnv*> env{nullptr};
  std::mutex callbackMutex;
  std::shared_ptr<const Callbacks> cb;
  // Guards `frames` only: no frame read, JNI call or callback runs under it.
  std::mutex frameMutex;
  // Signalled when a frame read ends (Frames::reading).
  std::condition_variable frameRead;
  Frames frames;
  std::atomic<uint8_t> quit{0};
  std::atomic<void*> handle{nullptr};
  std::atomic<bool> handleOpen{false};
  std::atomic<uint8_t> liveStarted{0};
  pthread_t liveThread{};
};
JniState jniState;

// 1 idle, 0 the live-capture thread reads live frames.
std::atomic<uint8_t> liveStatus{1};

// The connection's libusb context, the last device built from a descriptor
// and the last usbfs root; one connect at a time.
std::mutex g_connectMutex;
libusb_context* usb_ctx = nullptr;
bool usb_ctx_made = false;
libusb_device* usb_dev = nullptr;
char* mUsbFs = nullptr;

// Unloading and quitting end the process. The library's and the virtual
// machine's threads still run, so no static destructor may run under them.
[[noreturn]] void EndProcess() {
  fflush(nullptr);
  _exit(0);
}

const char* SourceName() {
  const char* slash = strrchr(__FILE__, '/');
  return slash != nullptr ? slash + 1 : __FILE__;
}

int ThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

// The attach calls take void** in the JDK's jni.h and JNIEnv** in Android's.
#ifdef __ANDROID__
JNIEnv** EnvOut(JNIEnv** env) { return env; }
#else
void** EnvOut(JNIEnv** env) { return reinterpret_cast<void**>(env); }
#endif

// The calling thread's environment; a thread of the library joins the
// virtual machine as a daemon, so that it never holds the machine's shutdown.
JNIEnv* ThreadEnv() {
  JavaVM* vm = jniState.vm;
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) == JNI_OK) return env;
  if (vm->AttachCurrentThreadAsDaemon(EnvOut(&env), nullptr) != JNI_OK) return nullptr;
  return env;
}

Callbacks::~Callbacks() {
  JNIEnv* env = ThreadEnv();
  if (env == nullptr) return;
  if (host != nullptr) env->DeleteGlobalRef(host);
  if (hostClass != nullptr) env->DeleteGlobalRef(hostClass);
}

FrameSet::~FrameSet() {
  JNIEnv* env = ThreadEnv();
  for (int i = 0; i < 2; i++) {
    if (view[i] != nullptr && env != nullptr) env->DeleteGlobalRef(view[i]);
    free(data[i]);
  }
}

// Two zeroed buffers of `length` bytes and their ByteBuffers; null without memory.
FrameSetPtr NewFrameSet(JNIEnv* env, uint32_t length) {
  auto set = std::make_shared<FrameSet>();
  set->length = length;
  for (int i = 0; i < 2; i++) {
    set->data[i] = static_cast<uint8_t*>(calloc(length, 1));
    jobject local = set->data[i] != nullptr ? env->NewDirectByteBuffer(set->data[i], length) : nullptr;
    if (local != nullptr) {
      set->view[i] = env->NewGlobalRef(local);
      env->DeleteLocalRef(local);
    }
    if (set->view[i] == nullptr) {
      if (env->ExceptionCheck()) env->ExceptionClear();
      return nullptr;
    }
  }
  return set;
}

// A Java string of a text from the library or a camera: bytes that modified
// UTF-8 cannot carry as they are become '?'.
jstring JavaString(JNIEnv* env, const char* text) {
  std::string s(text != nullptr ? text : "");
  for (char& c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  return env->NewStringUTF(s.c_str());
}

// Calls one Java method of the host object with `call(env, host, method)`,
// with no lock held: the method may call any native. Nothing happens before
// ZELVICInit found the method. An exception that the method throws is
// reported and cleared: the caller goes on with its work.
template <class Call>
void CallHost(jmethodID Callbacks::*method, const char* name, Call&& call) {
  JNIEnv* env = ThreadEnv();
  if (env == nullptr || env->ExceptionCheck()) return;
  std::shared_ptr<const Callbacks> cb;
  {
    std::lock_guard<std::mutex> lock(jniState.callbackMutex);
    cb = jniState.cb;
  }
  const jmethodID id = cb != nullptr ? (*cb).*method : nullptr;
  if (id == nullptr || cb->host == nullptr) return;
  call(env, cb->host, id);
  if (env->ExceptionCheck()) {
    ZlvAndroidLog(kZlvLogError, kTag, "exception in %s", name);
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
}

// Hands Java the ByteBuffer over buffer `buffer` of `set`. The caller recorded
// the hand-over in the frame state (handed, current) and holds the set.
void InitImageBuffer(const FrameSetPtr& set, int buffer) {
  jobject view = set->view[buffer];
  CallHost(&Callbacks::initImageBuffer, "InitImageBuffer",
           [&](JNIEnv* env, jobject host, jmethodID id) { env->CallVoidMethod(host, id, view); });
  std::lock_guard<std::mutex> lock(jniState.frameMutex);
  std::vector<FrameSetPtr>& held = jniState.frames.javaHeld;
  if (std::find(held.begin(), held.end(), set) == held.end()) held.push_back(set);
}

void SendImageParamter(double chipw, double chiph, uint32_t w, uint32_t h, double pixelw, double pixelh, uint32_t bpp,
                       uint32_t channels) {
  CallHost(&Callbacks::getImageParamter, "GetImageParamter", [&](JNIEnv* env, jobject host, jmethodID id) {
    env->CallVoidMethod(host, id, chipw, chiph, static_cast<jint>(w), static_cast<jint>(h), pixelw, pixelh,
                        static_cast<jint>(bpp), static_cast<jint>(channels));
  });
}

void flipPictrue() {
  CallHost(&Callbacks::flipPictrue, "FlipPictrue",
           [](JNIEnv* env, jobject host, jmethodID id) { env->CallVoidMethod(host, id); });
  Print("flipPictrue*");
}

// ReleaseImageBuffer: Java drops its ByteBuffer. The current buffers and the
// binding's own references to their ByteBuffers stay for the next
// GetZELVICMemLength; other sets that Java held go once it was told.
void ReleaseImageBuffer() {
  std::vector<FrameSetPtr> letGo;  // destroyed after the call
  {
    std::lock_guard<std::mutex> lock(jniState.frameMutex);
    Frames& f = jniState.frames;
    f.shared = false;
    f.handed = -1;
    f.current = nullptr;
    letGo.swap(f.javaHeld);
  }
  CallHost(&Callbacks::releaseImageBuffer, "ReleaseImageBuffer",
           [](JNIEnv* env, jobject host, jmethodID id) { env->CallVoidMethod(host, id); });
}

enum class Read : uint8_t { kNoBuffers, kBusy, kDone };

// One frame read into the buffer at the index, then its report to Java: the
// ByteBuffer over the frame (when it changed), the frame's values and, for a
// frame that came, FlipPictrue. A live read that gave no frame reports
// nothing. `result` is the interface's answer.
//
// One read at a time fills the buffers: a single frame waits for the read
// under way, the live-capture thread comes back later (kBusy). The read and
// the report run without the frame lock; the set read into stays alive
// through them. A frame read into buffers that GetZELVICMemLength replaced
// meanwhile is lost: it is not reported, and the result is -1.
Read ReadFrame(bool live, int32_t* result) {
  Frames& f = jniState.frames;
  void* handle = ZlvJniHandle();
  FrameSetPtr set;
  int filled = 0;
  FrameShape shape;
  {
    std::unique_lock<std::mutex> lock(jniState.frameMutex);
    if (live && f.reading) return Read::kBusy;
    jniState.frameRead.wait(lock, [&] { return !f.reading; });
    // Another camera's frames may not fit: its GetZELVICMemLength comes first.
    if (f.set == nullptr || handle != f.owner) return Read::kNoBuffers;
    set = f.set;
    filled = f.index;
    shape = f.shape;
    f.reading = true;
  }
  uint8_t* target = set->data[filled];
  const auto read = live ? GetZELVICLiveFrame : GetZELVICSingleFrame;
  const int32_t r = read(handle, &shape.width, &shape.height, &shape.bpp, &shape.channels, target);
  bool report = false;
  bool hand = false;
  double pixelh = 0.0;
  {
    std::lock_guard<std::mutex> lock(jniState.frameMutex);
    f.reading = false;
    f.shape = shape;
    const bool kept = f.set == set;
    *result = kept ? r : -1;
    report = kept && !(live && r != 0);
    if (report) {
      f.current = target;
      f.index = filled == 0 ? 1 : 0;
      f.chip.chipw = f.chip.chiph = f.chip.pixelw = 0.0;
      pixelh = f.chip.pixelh;
      hand = r == 0 && f.shared && f.handed != filled;
      if (hand) f.handed = filled;
    }
  }
  jniState.frameRead.notify_all();
  if (!report) return Read::kDone;
  if (hand) InitImageBuffer(set, filled);
  SendImageParamter(0.0, 0.0, shape.width, shape.height, 0.0, pixelh, shape.bpp, shape.channels);
  if (r == 0) flipPictrue();
  return Read::kDone;
}

void* LiveCaptureThread(void*) {
  for (;;) {
    while (liveStatus.load() == 1) {
      if (jniState.quit.load() == 1) EndProcess();
      zlvtime::SleepMs(kIdlePollMs);
    }
    while (liveStatus.load() == 0) {
      if (jniState.quit.load() == 1) EndProcess();
      int32_t r = -1;
      if (ReadFrame(true, &r) != Read::kDone) {
        // Nothing to read into before GetZELVICMemLength, or a single frame
        // is being read.
        zlvtime::SleepMs(kIdlePollMs);
      } else {
        zlvtime::SleepMs(r == 0 ? kAfterFrameMs : kRetryPauseMs);
      }
    }
  }
  return nullptr;
}

int StartLiveCapture() {
  if (jniState.liveStarted.exchange(1) == 1) return 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const int rc = pthread_create(&jniState.liveThread, &attr, LiveCaptureThread, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    jniState.liveStarted.store(0);
    return -1;
  }
  return 0;
}

// Builds and opens the libusb device of an Android usbfs descriptor.
int ZLVconnect(int vid, int pid, int fd, int busnum, int devaddr, const char* path, bool download) {
  free(mUsbFs);
  mUsbFs = strdup(path != nullptr ? path : "");
  if (mUsbFs == nullptr) return -1;
  if (!usb_ctx_made) {
    int rc;
    if (mUsbFs[0] != '\0') {
      ZlvAndroidLog(kZlvLogDebug, kTag, "[%d*%s:%d:%s]:call #libusb_init2", ThreadId(), SourceName(), __LINE__,
                    "ZLVconnect");
      rc = ZlvUsbInitOnRoot(&usb_ctx, mUsbFs);
    } else {
      ZlvAndroidLog(kZlvLogDebug, kTag, "[%d*%s:%d:%s]:call #libusb_init", ThreadId(), SourceName(), __LINE__,
                    "ZLVconnect");
      rc = libusb_init(&usb_ctx);
    }
    if (rc != 0) return -1;
    usb_ctx_made = true;
  }
  const int copy = dup(fd);
  if (copy < 0) return -1;
  usb_dev = ZlvUsbDeviceWithFd(usb_ctx, vid, pid, nullptr, copy, busnum, devaddr);
  if (usb_dev == nullptr) {
    close(copy);  // no device took it
    return -1;
  }
  libusb_device_handle* handle = nullptr;
  if (ZlvUsbOpen(usb_dev, &handle) != 0 || handle == nullptr) return -1;
  ZlvJniSetHandle(handle, true);
  // Connected: the host can tell this from a failure.
  if (!download) return 0;
  for (int i = 0; i < kDownloadLines; i++) Print(kDownloadLine);
  if (OSXInitZELVICAndroidFirmwareArray(static_cast<uint32_t>(vid), static_cast<uint32_t>(pid), handle) == 0) {
    // Loaded and closed: the camera comes back under its working product id.
    ZlvJniSetHandle(nullptr, false);
  }
  return 0;
}

}  // namespace

// --- shared with the natives ---

void* ZlvJniHandle() { return jniState.handle.load(); }

void ZlvJniSetHandle(void* handle, bool open) {
  jniState.handle.store(handle);
  jniState.handleOpen.store(open && handle != nullptr);
}

void ZlvJniHandleClosed() { jniState.handleOpen.store(false); }

bool ZlvJniHandleOpen() { return jniState.handleOpen.load() && jniState.handle.load() != nullptr; }

void SendZELVICId(const char* text) {
  CallHost(&Callbacks::getZELVICId, "getZELVICId", [&](JNIEnv* env, jobject host, jmethodID id) {
    jstring s = JavaString(env, text);
    if (s == nullptr) return;
    env->CallVoidMethod(host, id, s);
    env->DeleteLocalRef(s);
  });
}

void SendReadModeParamter(int32_t kind, int32_t a, int32_t b, const char* text) {
  CallHost(&Callbacks::getReadModeParamter, "GetZELVICReadModeParamter", [&](JNIEnv* env, jobject host, jmethodID id) {
    jstring s = JavaString(env, text);
    if (s == nullptr) return;
    env->CallVoidMethod(host, id, static_cast<jint>(kind), static_cast<jint>(a), static_cast<jint>(b), s);
    env->DeleteLocalRef(s);
  });
}

void Print(const char* text) { ZlvAndroidLog(kZlvLogError, kTag, "%s", text); }

void Print1(const char* text, int32_t value) { ZlvAndroidLog(kZlvLogError, kTag, "%s: %x", text, value); }

int32_t SendMessage(int32_t code) { return code; }

// --- library hooks ---

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  jniState.vm = vm;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) == JNI_OK) jniState.env = env;
  vm->AttachCurrentThread(EnvOut(&env), nullptr);
  StartLiveCapture();
  return kJniVersion;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) { EndProcess(); }

// --- natives of set-up, connection, frame buffers, frames and quit ---

extern "C" {

JNIEXPORT void JNICALL ZLVFUNC(ZELVICInit)(JNIEnv* env, jobject thiz) {
  JNIEnv* attached = nullptr;
  if (jniState.vm != nullptr) jniState.vm->AttachCurrentThread(EnvOut(&attached), nullptr);
  jniState.env = env;
  auto found = std::make_shared<Callbacks>();
  found->host = env->NewGlobalRef(thiz);
  jclass cls = env->GetObjectClass(thiz);
  found->hostClass = cls != nullptr ? static_cast<jclass>(env->NewGlobalRef(cls)) : nullptr;
  if (cls != nullptr) env->DeleteLocalRef(cls);
  const struct {
    jmethodID Callbacks::*id;
    const char* name;
    const char* signature;
  } methods[] = {
      {&Callbacks::releaseImageBuffer, "ReleaseImageBuffer", "()V"},
      {&Callbacks::initImageBuffer, "InitImageBuffer", "(Ljava/nio/ByteBuffer;)V"},
      {&Callbacks::getImageParamter, "GetImageParamter", "(DDIIDDII)V"},
      {&Callbacks::getZELVICId, "getZELVICId", "(Ljava/lang/String;)V"},
      {&Callbacks::getReadModeParamter, "GetZELVICReadModeParamter", "(IIILjava/lang/String;)V"},
      {&Callbacks::flipPictrue, "FlipPictrue", "()V"},
  };
  // A method the class lacks leaves its NoSuchMethodError to the Java caller;
  // the methods found so far are served.
  for (const auto& m : methods) {
    if (found->hostClass == nullptr || env->ExceptionCheck()) break;
    (*found).*(m.id) = env->GetMethodID(found->hostClass, m.name, m.signature);
  }
  std::shared_ptr<const Callbacks> old;  // goes once no callback runs with it
  {
    std::lock_guard<std::mutex> lock(jniState.callbackMutex);
    old = std::move(jniState.cb);
    jniState.cb = std::move(found);
  }
  old.reset();
  Print(kZlvJniBanner);
  Print(kZlvJniBanner);
}

JNIEXPORT jint JNICALL ZLVFUNC(Init)(JNIEnv* env, jobject) {
  if (jniState.vm == nullptr) return JNI_ERR;
  JNIEnv* attached = nullptr;
  const jint r = jniState.vm->AttachCurrentThread(EnvOut(&attached), nullptr);
  jniState.env = env;
  return r;
}

JNIEXPORT jint JNICALL USBFUMC(nativeConnect)(JNIEnv* env, jobject, jint vid, jint pid, jint fd, jint busnum,
                                               jint devaddr, jstring usbfsPath, jboolean download) {
  std::string path;
  bool pathRead = true;
  if (usbfsPath != nullptr) {
    const char* chars = env->GetStringUTFChars(usbfsPath, nullptr);
    pathRead = chars != nullptr;
    if (pathRead) {
      path = chars;
      env->ReleaseStringUTFChars(usbfsPath, chars);
    }
  }
  // Held through the connect and its download, so that a second connect sees
  // the handle of the first; no Java call happens under it.
  std::lock_guard<std::mutex> lock(g_connectMutex);
  if (ZlvJniHandle() != nullptr) return 0;
  if (!pathRead) {
    SendMessage(1);
    return -1;
  }
  if (fd < 1) return -1;
  return ZLVconnect(vid, pid, fd, busnum, devaddr, path.c_str(), download == JNI_TRUE);
}

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICMemLength)(JNIEnv* env, jobject) {
  // A failure of the interface (-1) is no length.
  void* handle = ZlvJniHandle();
  const int32_t length = static_cast<int32_t>(GetZELVICMemLength(handle));
  if (length <= 0) return length;
  const uint32_t bytes = static_cast<uint32_t>(length);
  Frames& f = jniState.frames;
  FrameSetPtr set;
  FrameSetPtr old;
  bool held = false;
  {
    std::lock_guard<std::mutex> lock(jniState.frameMutex);
    if (f.set != nullptr && f.set->length == bytes) {
      set = f.set;
    } else {
      old = std::move(f.set);
      held = f.shared || !f.javaHeld.empty();
    }
  }
  if (set == nullptr) {
    // Java lets go of its ByteBuffer before the memory under it goes.
    if (held) ReleaseImageBuffer();
    old.reset();
    set = NewFrameSet(env, bytes);
    if (set == nullptr) {
      ZlvAndroidLog(kZlvLogError, kTag, "GetZELVICMemLength: no memory for two frames of %u bytes", bytes);
      return -1;
    }
  }
  {
    std::lock_guard<std::mutex> lock(jniState.frameMutex);
    old = std::exchange(f.set, set);  // another thread's set, when two calls met
    f.owner = handle;
    f.index = 0;
    f.shared = true;
    f.handed = 1;
    f.current = set->data[1];
  }
  old.reset();
  InitImageBuffer(set, 1);
  return length;
}

JNIEXPORT jint JNICALL ZLVFUNC(ReleaseZELVICBuffer)(JNIEnv*, jobject) {
  ReleaseImageBuffer();
  return 0;
}

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICSingleFrame)(JNIEnv*, jobject) {
  int32_t r = -1;
  if (ReadFrame(false, &r) == Read::kNoBuffers) {
    ZlvAndroidLog(kZlvLogError, kTag,
                  "GetZELVICSingleFrame: no frame buffers for this camera (GetZELVICMemLength first)");
    return -1;
  }
  return r;
}

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICChipInfo)(JNIEnv*, jobject) {
  Frames& f = jniState.frames;
  FrameShape shape;
  ChipSizes chip;
  {
    std::lock_guard<std::mutex> lock(jniState.frameMutex);
    shape = f.shape;
    chip = f.chip;
  }
  const int32_t r = GetZELVICChipInfo(ZlvJniHandle(), &chip.chipw, &chip.chiph, &shape.width, &shape.height,
                                      &chip.pixelw, &chip.pixelh, &shape.bpp);
  shape.channels = 0;
  {
    std::lock_guard<std::mutex> lock(jniState.frameMutex);
    f.shape = shape;
    f.chip = chip;
  }
  SendImageParamter(chip.chipw, chip.chiph, shape.width, shape.height, chip.pixelw, chip.pixelh, shape.bpp, 0);
  return r;
}

JNIEXPORT jint JNICALL ZLVFUNC(GetZELVICLiveFrame)(JNIEnv*, jobject) {
  liveStatus.store(0);
  return -1;
}

JNIEXPORT jint JNICALL ZLVFUNC(StopZELVICLive)(JNIEnv*, jobject) {
  liveStatus.store(1);
  zlvtime::SleepMs(kStopWaitMs);
  return StopZELVICLive(ZlvJniHandle());
}

JNIEXPORT void JNICALL ZLVFUNC(ZELVICQuit)(JNIEnv*, jobject) {
  jniState.quit.store(1);
  // Without the live-capture thread nothing else would end the process.
  if (jniState.liveStarted.load() == 0) EndProcess();
}

}  // extern "C"
