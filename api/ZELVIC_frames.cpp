// Exposures and frames of the C interface: single exposures and their read
// with retries, time limit and the skip of stale frames; live mode; the
// cancels; stream mode, resolution and frame-buffer size; and the bulk
// transfer of the drivers, which resets a failed camera.
#include "ZELVIC_frames.h"

#include <libusb.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_guard.h"
#include "ZLVBASE.h"
#include "ZLVLOG.h"
#include "ZLVTIME.h"

namespace {

// Every frame read ends at this limit, and so does any wait for a reader.
constexpr double kRetryPauseMs = 2.0;
constexpr double kExposurePollMs = 20.0;

// Values of a record's `request`. A getter in message mode reserves the word
// while it fills the frame block, so that the worker never reads half of it.
constexpr int16_t kRequestNone = 0;
constexpr int16_t kRequestFilling = -1;
constexpr int16_t kRequestLive = ZELVIC_MSG_LIVE_FRAME;
constexpr int16_t kRequestSingle = ZELVIC_MSG_SINGLE_FRAME;

// Records whose live read runs on this thread: a host that stops live mode
// from a message sent inside that read must not wait for itself.
thread_local uint32_t tl_liveReads = 0;
// Records whose single read, or whose frame-block callback, runs on this thread.
thread_local uint32_t tl_singleReads = 0;
thread_local uint32_t tl_callbacks = 0;

uint32_t Bit(const DeviceRecord& r) { return 1u << static_cast<unsigned>(&r - cydev); }

template <class... P>
bool AnyNull(P*... p) {
  return ((p == nullptr) || ...);
}

// The settings changed since the last frame are taken into account by it.
void ClearChangeFlags(ZLVBASE& cam) {
  cam.isexposureupdate = 0;
  cam.isgainupdate = 0;
  cam.iswbupdate = 0;
  cam.isoffsetupdate = 0;
  cam.isbitsupdate = 0;
  cam.isspeedupdate = 0;
  cam.isresolutionupdate = 0;
  cam.istrafficupdate = 0;
}

bool Removed(const DeviceRecord& r) { return r.status.load() == ZELVIC_CAMERA_REMOVED; }

// The frame buffers, taken before the camera's lock by a call that starts or
// stops the camera's exposure or stream: it waits for a frame read of another
// thread, which may be waiting for its frame without the camera's lock. Not
// taken inside a read on this thread (a message sent from it).
std::unique_lock<std::mutex> FrameBuffers(const DeviceRecord& r, ZLVBASE& cam) {
  if (((tl_liveReads | tl_singleReads) & Bit(r)) != 0) return {};
  return std::unique_lock<std::mutex>(cam.framemutex);
}

// Message mode: the getter only posts the request with the host's buffer and
// the values its outputs hold; the record's worker reads and answers.
int32_t PostFrameRequest(DeviceRecord& r, int16_t kind, void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp,
                         uint32_t* channels, uint8_t* buf, const char* function) {
  int16_t idle = kRequestNone;
  if (!r.request.compare_exchange_strong(idle, kRequestFilling)) {
    // One frame block serves both kinds: a request never replaces another.
    if (idle != kind) ZlvLog(4, "ZELVIC", function, "another frame request is pending");
    return -1;
  }
  // The block still belongs to the request whose callback runs.
  if (r.incallback.load() != 0) {
    r.request.store(kRequestNone);
    ZlvLog(4, "ZELVIC", function, "another frame request is pending");
    return -1;
  }
  FrameBlock& fb = r.frameblock;
  fb.handle = handle;
  fb.buffer = buf;
  fb.w = *w;
  fb.h = *h;
  fb.bpp = *bpp;
  fb.channels = *channels;
  r.requestseq.fetch_add(1);
  r.request.store(kind);
  return -1;
}

struct SingleRead {
  int32_t result;
  bool timedOut;
};

// Waits for the exposure countdown; also ends when the exposure is
// cancelled or the camera is gone.
void WaitForExposure(const DeviceRecord& r, const ZLVBASE& cam, void* handle) {
  while (GetZELVICExposureRemaining(handle) != 0 && cam.flagquit == 0 && !Removed(r)) zlvtime::SleepMs(kExposurePollMs);
}

// One single-frame read. Failed reads, of any result, are retried every 2 ms
// until the 60 s limit; a frame that the driver asks to skip is never
// delivered, also when the read ends while skipping.
SingleRead ReadSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buf) {
  CameraGuard g(handle);
  if (!g.open()) return {-1, false};
  DeviceRecord& r = cydev[g.index()];
  ZLVBASE& cam = *g.camera();
  if (!ClaimFrameRead(r, kBusySingleRead)) return {-1, false};
  tl_singleReads |= Bit(r);

  WaitForExposure(r, cam, handle);
  const double start = zlvtime::NowMs();
  r.singlestarttime = start;
  ZlvLog(4, "ZELVIC", "GetZELVICSingleFrameInternal", " #1 readnum,badframenum,ret %d %d %d", 0,
         static_cast<int>(cam.badframenum), -1);
  ZlvLog(4, "ZELVIC", "GetZELVICSingleFrameInternal", " #1 flagquit %d", static_cast<int>(cam.flagquit));
  // Frames read in this call, so that up to 255 stale frames are skipped.
  uint32_t readnum = 1;
  SingleRead s{-1, false};
  if (cam.flagquit == 0) {
    ZlvLog(4, "ZELVIC", "GetZELVICSingleFrameInternal", "Enter While Loop");
    for (;;) {
      const double poll = zlvtime::NowMs();
      r.singlepolltime = poll;
      if (Removed(r)) {
        ZlvLog(4, "ZELVIC", "GetZELVICSingleFrameInternal", "CameraStatus:Camera LOSE, error out");
        s.result = -1;
        break;
      }
      ZlvLog(4, "ZELVIC", "GetZELVICSingleFrameInternal", "Call GetSingleFrame in Camera Class START");
      const int32_t rc = cam.GetSingleFrame(handle, w, h, bpp, channels, buf);
      ZlvLog(4, "ZELVIC", "GetZELVICSingleFrameInternal", "Call GetSingleFrame in Camera Class END");
      if (rc == 0) {
        ZlvLog(4, "ZELVIC", "GetZELVICSingleFrameInternal", " #2 readnum = %d badframenum = %d flagquit = %d",
               static_cast<int>(readnum), static_cast<int>(cam.badframenum), static_cast<int>(cam.flagquit));
        if (cam.badframenum < readnum) {
          s.result = 0;
          break;
        }
        // A stale frame: read the next one, unless the exposure was cancelled.
        readnum++;
        if (cam.flagquit != 0) {
          s.result = -1;
          break;
        }
        continue;
      }
      if (poll - start > kZlvFrameLimitMs) {
        s = {-1, true};
        break;
      }
      if (cam.flagquit != 0) {
        s.result = rc;
        break;
      }
      zlvtime::SleepMs(kRetryPauseMs);
      if (cam.flagquit != 0) {
        s.result = rc;
        break;
      }
    }
  }
  ClearChangeFlags(cam);
  tl_singleReads &= ~Bit(r);
  EndFrameRead(r, kBusySingleRead);
  ZlvLog(4, "ZELVIC", "GetZELVICSingleFrameInternal", "ret w h bpp channels %d %d %d %d %d", s.result,
         static_cast<int>(*w), static_cast<int>(*h), static_cast<int>(*bpp), static_cast<int>(*channels));
  ZlvLog(4, "ZELVIC", "GetZELVICSingleFrameInternal", "END");
  return s;
}

// One live-frame read, into the caller's outputs or, for the live worker
// (`block` set), into the record's frame block while its request is pending.
int32_t ReadLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t* buf,
                      FrameBlock* block) {
  CameraGuard g(handle);
  if (!g.open()) return -1;
  const int index = g.index();
  DeviceRecord& r = cydev[index];
  ZLVBASE& cam = *g.camera();
  if (!ClaimFrameRead(r, kBusyLiveRead)) return -1;
  int32_t rc = -1;
  if (block == nullptr || r.request.load() == kRequestLive) {
    if (block != nullptr) {
      w = &block->w;
      h = &block->h;
      bpp = &block->bpp;
      channels = &block->channels;
      buf = block->buffer;
    }
    tl_liveReads |= 1u << index;
    rc = cam.GetLiveFrame(handle, w, h, bpp, channels, buf);
    tl_liveReads &= ~(1u << index);
    if (rc == 0) {
      __atomic_fetch_add(&r.livecount, 1u, __ATOMIC_RELAXED);
      ClearChangeFlags(cam);
    }
  }
  EndFrameRead(r, kBusyLiveRead);
  return rc;
}

// Until the record's live reader (a worker or another host thread) has left.
void WaitForLiveReader(int index) {
  if ((tl_liveReads & (1u << index)) != 0) return;
  const DeviceRecord& r = cydev[index];
  const double deadline = zlvtime::NowMs() + kZlvFrameLimitMs;
  while (FrameReadRunning(r, kBusyLiveRead) && zlvtime::NowMs() < deadline) zlvtime::SleepMs(1);
}

// Until the record's single read has ended, unless it runs on this thread.
void WaitForSingleReader(const DeviceRecord& r) {
  if ((tl_singleReads & Bit(r)) != 0) return;
  const double deadline = zlvtime::NowMs() + kZlvFrameLimitMs;
  while (FrameReadRunning(r, kBusySingleRead) && zlvtime::NowMs() < deadline) zlvtime::SleepMs(1);
}

int32_t Cancel(void* handle, bool readout) {
  int32_t ret;
  DeviceRecord* record = nullptr;
  bool served = false;
  {
    CameraGuard g(handle);
    if (g.state() == CameraGuard::State::Unmatched) return 0;
    DeviceRecord& r = cydev[g.index()];
    // Also for a removed camera: its exposure is ended all the same.
    ZLVBASE* cam = g.anyCamera();
    if (!r.isopen || cam == nullptr) return -1;
    // A read in progress holds the camera until it ends: the stop flag it
    // watches is raised first, so the cancel does not wait out the read.
    if (readout) cam->flagquit = 1;
    const auto lock = g.Lock();
    if (readout) {
      cam->CancelExposingAndReadout(handle);
    } else {
      cam->CancelExposing(handle);
    }
    ret = cam->StopRemainingTimesCount(handle);
    r.exposing = 0;
    // A single-frame request of message mode ends with the exposure: its
    // worker reads no more into the host's buffer and answers nothing.
    int16_t single = kRequestSingle;
    served = r.request.compare_exchange_strong(single, kRequestNone);
    record = &r;
  }
  if (served) WaitForSingleReader(*record);
  WaitFrameCallbacks(*record);
  ZlvLog(4, "ZELVIC", readout ? "CancelZELVICExposingAndReadout" : "CancelZELVICExposing", "return value=%d", ret);
  return ret;
}

// The two frame getters: refused arguments, the guard and a request of the
// same kind still pending give -1; in message mode the request is posted,
// otherwise `read` reads the frame.
using FrameRead = int32_t (*)(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*);
int32_t GetFrame(void* handle, int16_t kind, const char* function, uint32_t* w, uint32_t* h, uint32_t* bpp,
                 uint32_t* channels, uint8_t* buf, FrameRead read) {
  if (AnyNull(w, h, bpp, channels, buf)) return RefuseArguments(function, "null pointer");
  {
    CameraGuard g(handle);
    if (!g.open()) return -1;
    DeviceRecord& r = cydev[g.index()];
    if (r.request.load() == kind) return -1;
    // Live mode that was cancelled or stopped delivers nothing until it starts again.
    if (kind == kRequestLive && g.camera()->flagquit != 0) return -1;
    if (ZELVICMessageMode()) return PostFrameRequest(r, kind, handle, w, h, bpp, channels, buf, function);
  }
  return read(handle, w, h, bpp, channels, buf);
}

// Cameras whose failed bulk transfer resets them.
constexpr uint16_t kResetOnFailure[] = {0xC184, 0xC175, 0xC168, 0x007D, 0xC248, 0xC166, 0xC164, 0xC129, 0xC368,
                                        0xC179, 0xC225, 0xC291, 0xC551, 0x2021, 0x4201, 0x6061, 0x4203, 0x4041};

}  // namespace

bool ClaimFrameRead(DeviceRecord& r, uint32_t kind) {
  uint32_t busy = r.busy.load();
  do {
    if ((busy & kind) != 0) return false;
  } while (!r.busy.compare_exchange_weak(busy, busy | kind));
  return true;
}

void EndFrameRead(DeviceRecord& r, uint32_t kind) { r.busy.fetch_and(~kind); }

bool EnterFrameCallback(DeviceRecord& r, int16_t kind, uint32_t seq) {
  // Counted before the request is looked at, and a stop clears the request
  // before it looks at the count: one of the two always sees the other.
  r.incallback.fetch_add(1);
  if (r.request.load() != kind || r.requestseq.load() != seq) {
    r.incallback.fetch_sub(1);
    return false;
  }
  tl_callbacks |= Bit(r);
  return true;
}

void LeaveFrameCallback(DeviceRecord& r) {
  tl_callbacks &= ~Bit(r);
  r.incallback.fetch_sub(1);
}

bool FrameCallbacksIdle(const DeviceRecord& r) {
  return r.incallback.load() <= ((tl_callbacks & Bit(r)) != 0 ? 1 : 0);
}

bool WaitFrameCallbacks(const DeviceRecord& r) {
  const double deadline = zlvtime::NowMs() + kZlvFrameLimitMs;
  while (!FrameCallbacksIdle(r)) {
    if (zlvtime::NowMs() > deadline) return false;
    zlvtime::SleepMs(1);
  }
  return true;
}

int32_t GetZELVICSingleFrameInternal(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buf) {
  if (AnyNull(w, h, bpp, channels, buf)) return RefuseArguments("GetZELVICSingleFrameInternal", "null pointer");
  const SingleRead s = ReadSingleFrame(handle, w, h, bpp, channels, buf);
  // Sent with the camera no longer in use, so that the host may close it.
  if (s.timedOut) SendZELVICMessage(handle, ZELVIC_MSG_SINGLE_FRAME, ZELVIC_SINGLE_FRAME_TIMEOUT, 0);
  return s.result;
}

int32_t GetZELVICLiveFrameInternal(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                   uint8_t* buf) {
  if (AnyNull(w, h, bpp, channels, buf)) return RefuseArguments("GetZELVICLiveFrameInternal", "null pointer");
  return ReadLiveFrame(handle, w, h, bpp, channels, buf, nullptr);
}

int32_t LiveRequestRead(int index, void* handle) {
  if (index < 0 || index >= ZELVIC_MAX_DEVICES) return -1;
  return ReadLiveFrame(handle, nullptr, nullptr, nullptr, nullptr, nullptr, &cydev[index].frameblock);
}

extern "C" {

ZELVIC_EXPORT int32_t ExpZELVICSingleFrame(void* handle) {
  ZlvLog(4, "ZELVIC", "ExpZELVICSingleFrame (BeginSingleExposure) ", " START");
  CameraGuard g(handle);
  if (!g.open()) return g.FailA();
  ZLVBASE& cam = *g.camera();
  cydev[g.index()].exposing = 1;
  const auto buffers = FrameBuffers(cydev[g.index()], cam);
  const auto lock = g.Lock();
  const int32_t ret = cam.BeginSingleExposure(handle);
  if (ret == 0 || ret == ZELVIC_READ_DIRECTLY) cam.StartRemainingTimesCount(handle);
  ZlvLog(4, "ZELVIC", "ExpZELVICSingleFrame (BeginSingleExposure) ", " return value=%d", ret);
  return ret;
}

ZELVIC_EXPORT int32_t GetZELVICSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                           uint8_t* buf) {
  return GetFrame(handle, kRequestSingle, "GetZELVICSingleFrame", w, h, bpp, channels, buf,
                  GetZELVICSingleFrameInternal);
}

ZELVIC_EXPORT int32_t GetZELVICLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                         uint8_t* buf) {
  return GetFrame(handle, kRequestLive, "GetZELVICLiveFrame", w, h, bpp, channels, buf, GetZELVICLiveFrameInternal);
}

ZELVIC_EXPORT int32_t BeginZELVICLive(void* handle) {
  ZlvLog(4, "ZELVIC", "BeginZELVICLive", "index=%d", zelvic_handle2index(handle));
  CameraGuard g(handle);
  if (g.state() == CameraGuard::State::Unmatched) return 0;
  DeviceRecord& r = cydev[g.index()];
  int32_t ret = -1;
  if (g.open()) {
    r.exposing = 1;
    const auto buffers = FrameBuffers(r, *g.camera());
    const auto lock = g.Lock();
    ret = g.camera()->BeginLiveExposure(handle);
    ZlvLog(4, "ZELVIC", "BeginZELVICLive", "return value=%d", ret);
  }
  __atomic_store_n(&r.livecount, 0u, __ATOMIC_RELAXED);
  return ret;
}

ZELVIC_EXPORT int32_t StopZELVICLive(void* handle) {
  int32_t ret;
  {
    CameraGuard g(handle);
    if (g.state() == CameraGuard::State::Unmatched) return 0;
    const int index = g.index();
    DeviceRecord& r = cydev[index];
    // Ends a message-mode live request; a single-frame request stays.
    int16_t live = kRequestLive;
    r.request.compare_exchange_strong(live, kRequestNone);
    // The stream goes only once nobody reads from it, and the stop returns
    // only once no callback holds the frame block.
    if (ZLVBASE* c = g.anyCamera(); c != nullptr && g.open()) c->EndLiveRead();
    WaitForLiveReader(index);
    WaitFrameCallbacks(r);
    ZLVBASE* cam = g.anyCamera();
    std::unique_lock<std::mutex> buffers;
    if (cam != nullptr) buffers = FrameBuffers(r, *cam);
    const auto lock = g.Lock();
    if (g.state() == CameraGuard::State::Removed) {
      // A camera that is gone still has its stream taken down, so that no
      // transfer or buffer of it outlives the camera.
      if (cam != nullptr && r.isopen) cam->StopLiveExposure(handle);
      r.exposing = 0;
      return 0;
    }
    if (!g.open()) return 0;
    ret = cam->StopLiveExposure(handle);
    r.exposing = 0;
  }
  SendZELVICMessage(handle, ZELVIC_MSG_LIVE_FRAME, ZELVIC_LIVE_STOPPED, 0);
  ZlvLog(4, "ZELVIC", "StopZELVICLive", "return value=%d", ret);
  return ret;
}

ZELVIC_EXPORT int32_t CancelZELVICExposing(void* handle) { return Cancel(handle, false); }

ZELVIC_EXPORT int32_t CancelZELVICExposingAndReadout(void* handle) { return Cancel(handle, true); }

ZELVIC_EXPORT int32_t SetZELVICStreamMode(void* handle, uint8_t mode) {
  ZlvLog(4, "ZELVIC", "SetZELVICStreamMode", "START");
  ZlvLog(4, "ZELVIC", "SetZELVICStreamMode", "mode=%d", static_cast<int>(mode));
  {
    CameraGuard g(handle);
    if (!g.open()) return g.FailA();
  }
  // Not under a guard: both send messages to the host.
  if (mode == 0) {
    StopZELVICLive(handle);
  } else if (mode == 1) {
    CancelZELVICExposingAndReadout(handle);
  } else {
    return -1;
  }
  CameraGuard g(handle);
  if (!g.open()) return g.FailA();
  {
    // The hot-plug pass reads the record's fields under this lock; a camera
    // it is taking down keeps the mode its removal goes by.
    std::lock_guard<std::mutex> lock(RecordMutex());
    if (RecordClaimed(g.index())) return -1;
    cydev[g.index()].streammode = mode == 0 ? 1 : 2;
  }
  const int32_t ret = [&] {
    const auto buffers = FrameBuffers(cydev[g.index()], *g.camera());
    const auto lock = g.Lock();
    return g.camera()->SetStreamMode(handle, mode);
  }();
  ZlvLog(4, "ZELVIC", "SetZELVICStreamMode", "END return value=%d", ret);
  return ret;
}

ZELVIC_EXPORT int32_t SetZELVICResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  ZlvLog(4, "ZELVIC", "SetZELVICResolution", "SetZELVICResolution|x = %d y = %d xsize = %d ysize = %d",
         static_cast<int>(x), static_cast<int>(y), static_cast<int>(xsize), static_cast<int>(ysize));
  int32_t ret;
  {
    CameraGuard g(handle);
    const auto lock = g.Lock();
    ret = g.open() ? g.camera()->SetChipResolution(handle, x, y, xsize, ysize) : g.FailA();
  }
  ZlvLog(4, "ZELVIC", "SetZELVICResolution", "END   ret = %d", ret);
  return ret;
}

ZELVIC_EXPORT uint32_t GetZELVICMemLength(void* handle) {
  ZlvLog(4, "ZELVIC", "GetZELVICMemLength", "START");
  uint32_t length;
  {
    CameraGuard g(handle);
    const auto lock = g.Lock();
    length = g.open() ? g.camera()->GetHostFrameLength() : static_cast<uint32_t>(g.FailA());
  }
  ZlvLog(4, "ZELVIC", "GetZELVICMemLengt", "length=%d", static_cast<int>(length));
  return length;
}

ZELVIC_EXPORT int32_t ZELVICLibusbBulkTransfer(void* handle, uint8_t endpoint, uint8_t* data, int32_t length,
                                               int32_t* transferred, uint32_t timeout) {
  if (handle == nullptr || length < 0 || (data == nullptr && length > 0)) return LIBUSB_ERROR_INVALID_PARAM;
  int index;
  {
    // Only the handle of an open camera reaches libusb: any other pointer
    // (a closed camera's, one of no record) could be freed memory. A camera
    // that is gone answers as libusb would.
    CameraGuard g(handle);
    if (g.state() == CameraGuard::State::Removed) return LIBUSB_ERROR_NO_DEVICE;
    if (!g.open()) {
      ZlvLog(4, "ZELVIC", "ZELVICLibusbBulkTransfer", "not the handle of an open camera");
      return LIBUSB_ERROR_INVALID_PARAM;
    }
    index = g.index();
  }
  auto* h = static_cast<libusb_device_handle*>(handle);
  const int r = libusb_bulk_transfer(h, endpoint, data, length, transferred, timeout);
  if (r == 0) return 0;
  libusb_device_descriptor d{};
  if (libusb_get_device_descriptor(libusb_get_device(h), &d) != 0 || d.idVendor != 0x1618 ||
      std::find(std::begin(kResetOnFailure), std::end(kResetOnFailure), d.idProduct) == std::end(kResetOnFailure))
    return r;
  ZlvLog(4, "ZELVIC", "ZELVICLibusbBulkTransfer", "Error CODE %d", r);
  const int reset = libusb_reset_device(h);
  if (reset != LIBUSB_ERROR_NO_DEVICE && reset != LIBUSB_ERROR_NOT_FOUND) return r;
  {
    RecordUse use(index, handle);
    if (use.ok()) use.camera()->flagquit = 1;
  }
  AnnounceRemoval(index, handle);
  return r;
}

}  // extern "C"
