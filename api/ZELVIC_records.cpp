#include <cstdlib>
#include <cstring>

#include "ZELVIC.h"
#include "ZELVIC_identity.h"
#include "ZLVTIME.h"

DeviceRecord cydev[ZELVIC_MAX_DEVICES];
std::atomic<uint32_t> numdev{0};
std::atomic<uint8_t> gl_autoDetectCamera{1};
std::atomic<uint32_t> gl_scanPeriod{1000};
std::atomic<uint8_t> gl_threadQuit{1};
std::atomic<uint8_t> gl_resourceStarted{0};
char gl_camIdList[ZELVIC_MAX_DEVICES][64];
std::mutex gl_scanMutex;

namespace {
// The queues themselves are members of `cydev`, constructed 0 to 7 before
// this object, so they live from load to unload.
struct RecordsAtLoad {
  RecordsAtLoad() { InitDeviceQueues(); }
} g_recordsAtLoad;
}  // namespace

void InitDeviceQueues() {
  for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) ResetDeviceRecord(i);
  atexit(DestroyDeviceQueues);
}

void DestroyDeviceQueues() {
  for (int i = ZELVIC_MAX_DEVICES - 1; i >= 0; i--) cydev[i].imagequeue.DeInitialize();
}

int zelvic_handle2index(void* handle) {
  if (handle == nullptr) return -1;
  for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
    if (cydev[i].Handle() == handle) return i;
  }
  return -1;
}

void ResetDeviceRecord(int index) {
  if (index < 0 || index >= ZELVIC_MAX_DEVICES) return;
  DeviceRecord& r = cydev[index];
  r.iothreadalive = 0;
  r.dev = nullptr;
  r.SetHandle(nullptr);
  r.camera = nullptr;
  r.isopen = 0;
  r.exposing = 0;
  r.streammode = 0;
  r.seen = 0;
  r.conntype = 0;
  r.vid = 0;
  r.pid = 0;
  memset(r.id, 0, sizeof r.id);
  r.busy = 0;
  r.frameblock.buffer = nullptr;
  r.status = ZELVIC_CAMERA_REMOVED;
  r.RawData = nullptr;
  r.request = 0;
  r.singlestarttime = 0.0;
  r.iostarttime = 0.0;
  r.singlepolltime = 0.0;
  memset(r.available, 0, sizeof r.available);
  for (ControlRange& c : r.ranges) {
    c.camidpad = 0;
    c.min = c.max = c.step = 0.0;
  }
  r.transferpool = nullptr;
  r.incallback = 0;
  r.goneannounced = 0;
}

bool AnnounceRemoval(int index, void* handle) {
  if (index < 0 || index >= ZELVIC_MAX_DEVICES) return false;
  DeviceRecord& r = cydev[index];
  if (r.goneannounced.exchange(1) != 0) return false;
  SendZELVICMessage(handle, ZELVIC_CAMERA_REMOVED, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r.id)), 0);
  return true;
}

bool ZlvAnnounceRemoval(void* handle) {
  const int index = zelvic_handle2index(handle);
  return index >= 0 && AnnounceRemoval(index, handle);
}

void ZlvStreamFoundGone(int index) {
  if (index < 0 || index >= ZELVIC_MAX_DEVICES) return;
  DeviceRecord& r = cydev[index];
  if (r.Handle() != nullptr) r.status = ZELVIC_CAMERA_REMOVED;
}


StreamRecord* ZlvStreamAt(int index) {
  if (index < 0 || index >= ZELVIC_MAX_DEVICES) return nullptr;
  return &cydev[index];
}

StreamRecord* ZlvStreamOf(void* handle) { return ZlvStreamAt(zelvic_handle2index(handle)); }

namespace {
DeviceRecord* RecordOf(void* handle) {
  const int idx = zelvic_handle2index(handle);
  return idx >= 0 ? &cydev[idx] : nullptr;
}
}  // namespace

bool ZlvRecordRemoved(void* handle) {
  const DeviceRecord* r = RecordOf(handle);
  return r != nullptr && r->status.load() == ZELVIC_CAMERA_REMOVED;
}

ZLVBASE* ZlvCameraOf(void* handle) {
  const DeviceRecord* r = RecordOf(handle);
  return r != nullptr ? r->camera : nullptr;
}

bool ZlvStreamLive(void* handle) {
  const DeviceRecord* r = RecordOf(handle);
  return r != nullptr && r->Live.load(std::memory_order_acquire) != 0;
}

const char* ZlvRecordId(void* handle) {
  const DeviceRecord* r = RecordOf(handle);
  return r != nullptr ? r->id : nullptr;
}

int32_t ZlvCameraType(void* handle) { return ZELVICSeriesMatch(zelvic_handle2index(handle), handle); }

int32_t ZlvStartCameraThread(void* handle, pthread_t* thread, void* (*body)(void*)) {
  DeviceRecord* r = RecordOf(handle);
  if (r == nullptr || thread == nullptr) return -1;
  uint8_t idle = 0;
  if (!r->camthreadalive.compare_exchange_strong(idle, 1)) return -1;
  if (pthread_create(thread, nullptr, body, handle) != 0) {
    r->camthreadalive = 0;
    return -1;
  }
  return 0;
}

void ZlvCameraThreadEnded(void* handle) {
  DeviceRecord* r = RecordOf(handle);
  if (r != nullptr) r->camthreadalive = 0;
}

bool ZlvCameraThreadRunning(void* handle) {
  const DeviceRecord* r = RecordOf(handle);
  return r != nullptr && r->camthreadalive.load() == 1;
}

bool ZlvWaitCameraThread(void* handle, double ms) {
  const double deadline = zlvtime::NowMs() + ms;
  while (ZlvCameraThreadRunning(handle)) {
    if (zlvtime::NowMs() >= deadline) return false;
    zlvtime::SleepMs(5);
  }
  return true;
}
