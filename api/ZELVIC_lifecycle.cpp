// Library lifecycle: resources, the scan, the hot-plug thread and the release
// of records; the coordination of the threads that fill, use and take down
// device records.
#include "ZELVIC_lifecycle.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVIC_frames.h"
#include "ZELVIC_factory.h"
#include "ZELVIC_identity.h"
#include "ZLVBASE.h"
#include "ZLVLOG.h"
#include "ZLVTIME.h"

namespace {

// Longest wait for another thread to leave a camera: the SDK's frame limit.
constexpr double kInUseLimitMs = kZlvFrameLimitMs;
constexpr double kCloseRescanMs = 1500.0;
constexpr uint32_t kScanPeriodMs = 1000;

std::atomic<uint32_t> g_threadsAlive{0};
// The calling thread is one of the library's own (counted in g_threadsAlive).
thread_local bool tl_libraryThread = false;
// libusb was started by InitZELVICResource and the library was not quit
// since: the calls that list the bus need it.
std::atomic<uint8_t> g_libusbReady{0};
// ZELVICQuit was called and no InitZELVICResource since.
std::atomic<uint8_t> g_quit{0};

std::mutex g_recordMutex;
// Thread that fills or takes down each record (0: none), and the uses of
// each record by other threads.
std::atomic<uintptr_t> g_owner[ZELVIC_MAX_DEVICES];
std::atomic<int32_t> g_users[ZELVIC_MAX_DEVICES];

uintptr_t Me() {
  static thread_local char token;
  return reinterpret_cast<uintptr_t>(&token);
}

bool ValidIndex(int index) { return index >= 0 && index < ZELVIC_MAX_DEVICES; }

uint64_t Param(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

template <class Done>
bool WaitUntil(Done done) {
  const double deadline = zlvtime::NowMs() + kInUseLimitMs;
  while (!done()) {
    if (zlvtime::NowMs() > deadline) return false;
    zlvtime::SleepMs(2);
  }
  return true;
}

struct ThreadStart {
  std::function<void()> body;
};

void* ThreadMain(void* arg) {
  pthread_detach(pthread_self());
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  tl_libraryThread = true;
  start->body();
  start.reset();
  g_threadsAlive.fetch_sub(1);
  return nullptr;
}

void DropNumdev() {
  uint32_t n = numdev.load();
  while (n > 0 && !numdev.compare_exchange_weak(n, n - 1)) {
  }
}

// Records that hold a camera object.
uint32_t CountRecorded() {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  uint32_t n = 0;
  for (const DeviceRecord& r : cydev) n += r.camera != nullptr ? 1 : 0;
  return n;
}

// Undoes a record that the calling thread claimed for a camera that turned
// out not to be one (or could not be opened).
void DiscardRecord(int index) {
  DeviceRecord& r = cydev[index];
  std::lock_guard<std::mutex> lock(g_recordMutex);
  delete r.camera;
  r.camera = nullptr;
  if (r.dev != nullptr) libusb_unref_device(r.dev);
  r.SetHandle(nullptr);
  ResetDeviceRecord(index);
  UnclaimRecord(index);
}

// The first free record, claimed for `dev`, or -1 when all are in use. The
// record keeps its own reference to the device, so that `dev` stays valid
// after the device list is freed.
int TakeFreeRecord(libusb_device* dev, const libusb_device_descriptor& d) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
    DeviceRecord& r = cydev[i];
    if (r.dev != nullptr || !TryClaimRecord(i)) continue;
    r.vid = d.idVendor;
    r.pid = d.idProduct;
    r.dev = libusb_ref_device(dev);
    return i;
  }
  return -1;
}

// A record that already holds this very device (not only its model).
bool HeldByRecord(libusb_device* dev) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  for (const DeviceRecord& r : cydev)
    if (r.dev == dev) return true;
  return false;
}

enum class Fill { Recorded, NotCamera, OpenFailed, NoRecord };

// Identifies an accepted device in a free record: open, camera type, driver
// object, id. On success the record is left claimed by the caller. `quiet`:
// failures are not written to the error stream (hot-plug passes). The frame
// size is logged under `function` with `sizeFormat`.
Fill FillRecord(libusb_device* dev, const libusb_device_descriptor& d, bool quiet, const char* function,
                const char* sizeFormat, int* filled) {
  const int index = TakeFreeRecord(dev, d);
  if (index < 0) return Fill::NoRecord;
  // A lookup of the free record that began before the claim ends at once.
  WaitRecordUnused(index);
  DeviceRecord& r = cydev[index];
  libusb_device_handle* h = nullptr;
  const int opened = libusb_open(dev, &h);
  if (opened != 0) {
    if (!quiet) fputs("Open ZELVIC error\n", stderr);
    // The usual cause on Linux: the device node belongs to root.
    if (!quiet && opened == LIBUSB_ERROR_ACCESS) {
      ZlvLog(4, "ZELVIC", function,
             "Camera %04x:%04x on bus %03u, address %03u cannot be opened: permission denied (LIBUSB_ERROR_ACCESS). "
             "Install the udev rules of the library (60-zelvic.rules) and plug the camera in again",
             d.idVendor, d.idProduct, libusb_get_bus_number(dev), libusb_get_device_address(dev));
    }
    DiscardRecord(index);
    return Fill::OpenFailed;
  }
  r.SetHandle(h);
  auto refuse = [&](const char* text) {
    if (!quiet) fputs(text, stderr);
    libusb_close(h);
    DiscardRecord(index);
    return Fill::NotCamera;
  };
  const int32_t camType = ZELVICSeriesMatch(index, h);
  if (camType == -1) return refuse("SDK not support this camera now\n");
  if (InitZELVICClass(static_cast<uint32_t>(camType), static_cast<uint32_t>(index)) != 0 || r.camera == nullptr)
    return refuse("Init ZELVIC class error\n");
  ZlvLog(4, "ZELVIC", function, sizeFormat, r.chipmemlength);
  r.asymode = 3;
  r.camera->usbtype = 3;
  r.conntype = 3;
  r.camera->is_superspeed = libusb_get_device_speed(dev) >= LIBUSB_SPEED_SUPER ? 1 : 0;
  if (camType != 1001 && camType != 2001) GetIdFromUSBCam(h, r.id);
  libusb_close(h);
  r.SetHandle(nullptr);
  r.isopen = 0;
  r.exposing = 0;
  *filled = index;
  return Fill::Recorded;
}

// Sends the id list of a finished scan (n cameras) to the host.
void ReportScan(int32_t n) {
  if (n < 0) return;
  if (n != 0) SendZELVICMessage(nullptr, ZELVIC_MSG_CAMERA_LIST, Param(gl_camIdList), static_cast<uint64_t>(n));
  ZlvLog(4, "ZELVIC", "ScanZELVIC", "numdev =  %d", n);
}

// Before records are set up afresh: records of closed cameras are released
// (their objects deleted); open cameras stay with the host that holds their
// handles.
void ReleaseClosedRecords() {
  for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
    bool take;
    {
      std::lock_guard<std::mutex> lock(g_recordMutex);
      take = cydev[i].camera != nullptr && cydev[i].isopen == 0 && TryClaimRecord(i);
    }
    if (take) ReleaseZELVICResourceOne(i);
  }
}

// The libusb start and record reset shared by both modes of InitZELVICResource.
void InitResourceInside() {
  ZlvLog(4, "ZELVIC", "InitZELVICResourceInside", "InitZELVICResourceInside   START");
  libusb_init(nullptr);
  g_libusbReady = 1;
  ReleaseClosedRecords();
  numdev = CountRecorded();
  ZlvLog(4, "ZELVIC", "InitZELVICResourceInside", "    InitZELVICResourceInside   END");
}

// Known camera: the record that holds this device gets seen := 1.
bool PairKnown(libusb_device* dev, const libusb_device_descriptor& d) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  for (DeviceRecord& r : cydev) {
    if (r.seen == 0 && r.camera != nullptr && r.conntype == 3 && r.vid == d.idVendor && r.pid == d.idProduct &&
        r.dev == dev) {
      r.seen = 1;
      return true;
    }
  }
  return false;
}

// Takes down a record whose camera left the bus; the record is claimed and
// marked removed. When a read or a use does not end in time the record stays
// claimed by nobody and marked removed, and the next pass tries again.
void RemoveRecord(int index) {
  DeviceRecord& r = cydev[index];
  zlvtime::SleepMs(20);
  if (!WaitUntil([&] { return !FrameReadRunning(r, kBusySingleRead); }) ||
      !WaitUntil([&] { return !FrameReadRunning(r, kBusyLiveRead); })) {
    UnclaimRecord(index);
    return;
  }
  void* handle = r.Handle();
  // A pass that could not take the record down tries again later; the host
  // hears of the removal once.
  AnnounceRemoval(index, handle);
  if (r.streammode == 1) {
    CancelZELVICExposingAndReadout(handle);
  } else if (r.streammode == 2) {
    StopZELVICLive(handle);
  }
  zlvtime::SleepMs(3);
  if (r.isopen) {
    ZlvLog(4, "ZELVIC", "CloseZELVIC", "START");
    CloseClaimedRecord(index);
  } else if (gl_scanPeriod == kScanPeriodMs) {
    ZlvLog(4, "ZELVIC", "ReleaseZELVICResourceOne", "   ReleaseZELVICResource");
    if (r.camera != nullptr) ZlvLog(4, "ZELVIC", "ReleaseZELVICResourceOne", "usbtype:%d", r.camera->usbtype);
    if (numdev != 0) {
      ReleaseZELVICResourceOne(index);
    } else {
      UnclaimRecord(index);
    }
  } else {
    UnclaimRecord(index);
  }
}

// One pass of the hot-plug thread. The bus is read under the scan lock; the
// host hears of arrivals and removals with no lock held.
void HotPlugPass() {
  std::vector<int> arrivals;
  std::vector<int> removals;
  {
    std::lock_guard<std::mutex> scan(gl_scanMutex);
    {
      std::lock_guard<std::mutex> lock(g_recordMutex);
      for (DeviceRecord& r : cydev) r.seen = 0;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 0) {
      // Not a view of the bus: the cameras stay as they are until a listing works.
      ZlvLog(4, "ZELVIC", "CheckLIBUSB", "libusb_get_device_list failed %d", static_cast<int>(count));
      return;
    }
    for (ssize_t k = 0; k < count; k++) {
      libusb_device* dev = list[k];
      libusb_device_descriptor d;
      if (libusb_get_device_descriptor(dev, &d) != 0 || !IsAcceptedCamera(d.idVendor, d.idProduct)) continue;
      ZlvLog(4, "ZELVIC", "LibusbIsZELVIC", "vid = %x pid = %x", d.idVendor, d.idProduct);
      if (PairKnown(dev, d)) continue;
      int index = -1;
      if (FillRecord(dev, d, true, "CheckLIBUSB", "   Scan  init the imagequeue,nSize=%d", &index) != Fill::Recorded)
        continue;
      std::lock_guard<std::mutex> lock(g_recordMutex);
      DeviceRecord& r = cydev[index];
      r.seen = 1;
      r.status = ZELVIC_CAMERA_ARRIVED;
      numdev.fetch_add(1);
      UnclaimRecord(index);
      arrivals.push_back(index);
    }
    libusb_free_device_list(list, 1);
    {
      std::lock_guard<std::mutex> lock(g_recordMutex);
      for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
        DeviceRecord& r = cydev[i];
        // Two tests: as one, the two neighbouring bytes can be compiled into
        // one wide load that also reads `isopen`, which a closing host writes.
        if (r.conntype != 3) continue;
        if (r.seen != 0 || !TryClaimRecord(i)) continue;
        // From now on every call on this camera sees it removed.
        r.status = ZELVIC_CAMERA_REMOVED;
        removals.push_back(i);
      }
    }
    ZlvLog(4, "ZELVIC", "CheckLIBUSB", "CheckLIBUSB ndev=%d", static_cast<int>(count));
  }
  for (int index : arrivals) SendZELVICMessage(nullptr, ZELVIC_CAMERA_ARRIVED, Param(cydev[index].id), 1);
  for (int index : removals) RemoveRecord(index);
}

std::mutex g_rescanMutex;
int g_rescanWindows = 0;

}  // namespace

// --- threads ---

int32_t StartLibraryThread(std::function<void()> body) {
  auto* start = new ThreadStart{std::move(body)};
  g_threadsAlive.fetch_add(1);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, ThreadMain, start) != 0) {
    g_threadsAlive.fetch_sub(1);
    delete start;
    return -1;
  }
  return 0;
}

uint32_t LibraryThreadsAlive() { return g_threadsAlive.load(); }

void* CamManagerThread(void*) {
  if (gl_threadQuit) return nullptr;
  do {
    HotPlugPass();
    zlvtime::SleepMs(gl_scanPeriod.load());
    ZlvLog(4, "ZELVIC", "CamManagerThread", " numdev = %x", numdev.load());
  } while (!gl_threadQuit);
  return nullptr;
}

// --- claims and uses ---

std::mutex& RecordMutex() { return g_recordMutex; }

bool TryClaimRecord(int index) {
  if (!ValidIndex(index)) return false;
  uintptr_t none = 0;
  return g_owner[index].compare_exchange_strong(none, Me());
}

void UnclaimRecord(int index) {
  if (ValidIndex(index)) g_owner[index].store(0);
}

bool RecordClaimed(int index) { return ValidIndex(index) && g_owner[index].load() != 0; }
bool RecordClaimedByMe(int index) { return ValidIndex(index) && g_owner[index].load() == Me(); }

bool WaitRecordUnused(int index) {
  return WaitUntil([index] { return g_users[index].load() == 0; });
}

bool WaitRecordIdle(int index) {
  const DeviceRecord& r = cydev[index];
  return WaitUntil([&] {
    return !FrameReadRunning(r) && g_users[index].load() == 0 && r.camthreadalive == 0 && FrameCallbacksIdle(r);
  });
}

RecordUse::RecordUse(int index) : index_(-1) {
  if (!ValidIndex(index)) return;
  // Counted before the owner is read, and a claimant sets the owner before
  // it counts uses: one of the two always sees the other.
  g_users[index].fetch_add(1);
  const uintptr_t owner = g_owner[index].load();
  if (owner == Me()) {
    // The claimant's own calls do not hold up its release.
    g_users[index].fetch_sub(1);
    camera_ = cydev[index].camera;
    return;
  }
  index_ = index;
  if (owner == 0) camera_ = cydev[index].camera;
}

RecordUse::RecordUse(int index, void* handle) : RecordUse(index) {
  if (handle == nullptr || !ValidIndex(index) || cydev[index].Handle() != handle) camera_ = nullptr;
}

RecordUse::~RecordUse() {
  if (index_ >= 0) g_users[index_].fetch_sub(1);
}

void StopRecordStream(int index) {
  DeviceRecord& r = cydev[index];
  void* handle = r.Handle();
  if (handle != nullptr && r.Live) StopAsyZCamLive(handle);
  // Transfers of an earlier stop may still be draining into the pool.
  WaitUntil([&] { return r.iothreadalive == 0; });
}

void FastRescanAfterClose() {
  {
    std::lock_guard<std::mutex> lock(g_rescanMutex);
    if (g_rescanWindows++ == 0) gl_scanPeriod = 0;
  }
  zlvtime::SleepMs(kCloseRescanMs);
  // Closes that overlap keep the fast passes until the last one's time is up.
  std::lock_guard<std::mutex> lock(g_rescanMutex);
  if (--g_rescanWindows == 0) gl_scanPeriod = kScanPeriodMs;
}

// --- scan and release ---

int32_t ScanZELVICInside(libusb_device** list, ssize_t count) {
  int32_t result = 0;
  for (ssize_t k = 0; k < count; k++) {
    libusb_device* dev = list[k];
    libusb_device_descriptor d;
    if (libusb_get_device_descriptor(dev, &d) != 0 || !IsAcceptedCamera(d.idVendor, d.idProduct)) continue;
    ZlvLog(4, "ZELVIC", "DeviceIsLIBUSBZELVIC", "vid = %x pid = %x", d.idVendor, d.idProduct);
    // An open camera kept from an earlier scan is recorded once.
    if (HeldByRecord(dev)) continue;
    int index = -1;
    const Fill f = FillRecord(dev, d, false, "ScanZELVIC", "Scan  init the imagequeue,nSize=%d", &index);
    if (f == Fill::OpenFailed) {
      result = -1;
      break;
    }
    if (f == Fill::NoRecord) break;
    if (f == Fill::Recorded) UnclaimRecord(index);
  }
  libusb_free_device_list(list, 1);
  const uint32_t n = CountRecorded();
  numdev = n;
  ZlvLog(4, "ZELVIC", "ScanZELVIC", "ScanZELVIC numdev=%d", n);
  ZlvLog(4, "ZELVIC", "ScanZELVIC", "Scan  finished. Return nid=%d", n);
  if (result < 0) return result;
  std::lock_guard<std::mutex> lock(g_recordMutex);
  memset(gl_camIdList, 0, sizeof gl_camIdList);
  uint32_t slot = 0;
  for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
    if (cydev[i].camera != nullptr) memcpy(gl_camIdList[slot++], cydev[i].id, sizeof gl_camIdList[0]);
  }
  return static_cast<int32_t>(n);
}

void ReleaseZELVICResourceOne(int index) {
  if (!ValidIndex(index)) return;
  if (!RecordClaimedByMe(index) && !TryClaimRecord(index)) return;
  DeviceRecord& r = cydev[index];
  if (!WaitRecordUnused(index)) {
    ZlvLog(4, "ZELVIC", "ReleaseZELVICResourceOne", "camera in use, not released");
    UnclaimRecord(index);
    return;
  }
  StopRecordStream(index);
  std::lock_guard<std::mutex> lock(g_recordMutex);
  ZLVBASE* cam = r.camera;
  if (cam == nullptr) {
    UnclaimRecord(index);
    return;
  }
  // A drain that did not finish frees the pool itself; its buffers stay.
  if (r.iothreadalive == 0) {
    if (cam->usbtype == 3) {
      free(r.transferpool);
      r.transferpool = nullptr;
    }
    free(r.RawData);
    r.RawData = nullptr;
    r.chipmemlength = 0;
    r.imagequeue.DeInitialize();
  }
  delete cam;
  r.camera = nullptr;
  r.request = 0;
  r.singlestarttime = r.iostarttime = r.singlepolltime = 0.0;
  r.SetHandle(nullptr);
  if (r.dev != nullptr) libusb_unref_device(r.dev);
  ResetDeviceRecord(index);
  DropNumdev();
  UnclaimRecord(index);
}

const char* GetTimeStamp() {
  static char text[128];
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char base[64];
  strftime(base, sizeof base, "%Y-%m-%d %H:%M:%S", &local);
  snprintf(text, sizeof text, "%s:%03d", base, static_cast<int>(now.tv_nsec / 1000000));
  return text;
}

// Ends the library's own threads and waits (bounded) until they are gone; a
// library thread that calls this does not wait for itself. A later
// InitZELVICResource starts them again.
void EndLibraryThreads() {
  gl_threadQuit = 1;
  const uint32_t self = tl_libraryThread ? 1 : 0;
  // A removal in progress may wait the frame limit for a read, then close.
  const double deadline = zlvtime::NowMs() + 2 * kInUseLimitMs + kCloseRescanMs;
  while (g_threadsAlive.load() > self && zlvtime::NowMs() < deadline) zlvtime::SleepMs(2);
  gl_resourceStarted = 0;
}

// --- exported interface ---

bool RefusedAfterQuit(const char* function) {
  if (g_quit.load() == 0 || tl_libraryThread) return false;
  ZlvLog(4, "ZELVIC", function, "refused after ZELVICQuit");
  return true;
}

extern "C" ZELVIC_EXPORT int32_t InitZELVICResource(void) {
  g_quit = 0;
  if (!gl_resourceStarted) {
    gl_threadQuit = 0;
    for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
      DeviceRecord* r = &cydev[i];
      if (StartLibraryThread([r] { LiveFrameCallbackThread(r); }) != 0) return -1;
      if (StartLibraryThread([r] { SingleFrameCallbackThread(r); }) != 0) return -1;
    }
  }
  if (!gl_autoDetectCamera) {
    std::lock_guard<std::mutex> scan(gl_scanMutex);
    InitResourceInside();
    gl_resourceStarted = 1;
    return 0;
  }
  if (gl_resourceStarted) {
    ZlvLog(4, "ZELVIC", "InitZELVICResource", " Already started");
    return 0;
  }
  ZlvLog(4, "ZELVIC", "InitZELVICResource", " START");
  int32_t found = -1;
  {
    std::lock_guard<std::mutex> scan(gl_scanMutex);
    InitResourceInside();
    ZlvLog(4, "ZELVIC", "ScanZELVIC", "START");
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count > 0) {
      found = ScanZELVICInside(list, count);
    } else if (count == 0) {
      libusb_free_device_list(list, 1);
    }
  }
  ReportScan(found);
  gl_threadQuit = 0;
  if (StartLibraryThread([] { CamManagerThread(nullptr); }) != 0) return -1;
  ZlvLog(4, "ZELVIC", "InitZELVICResource", " END");
  gl_resourceStarted = 1;
  return 0;
}

extern "C" ZELVIC_EXPORT uint32_t ScanZELVIC(void) {
  if (RefusedAfterQuit("ScanZELVIC")) return 0xFFFFFFFFu;
  if (gl_autoDetectCamera) return numdev;
  // No listing without the library's libusb: before InitZELVICResource or
  // after ZELVICQuit, when the host may have ended it.
  if (!g_libusbReady) return 0xFFFFFFFFu;
  int32_t found;
  {
    std::lock_guard<std::mutex> scan(gl_scanMutex);
    ReleaseClosedRecords();
    numdev = CountRecorded();
    ZlvLog(4, "ZELVIC", "ScanZELVIC", "START");
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count <= 0) {
      if (count == 0) libusb_free_device_list(list, 1);
      return 0xFFFFFFFFu;
    }
    found = ScanZELVICInside(list, count);
  }
  ReportScan(found);
  return static_cast<uint32_t>(found);
}

namespace {
// The records' part of ReleaseZELVICResource; false when an open camera keeps
// everything.
bool ReleaseRecords() {
  std::lock_guard<std::mutex> scan(gl_scanMutex);
  ZlvLog(4, "ZELVIC", "ReleaseZELVICResource", "ReleaseZELVICResource");
  {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    if (cydev[0].camera != nullptr && !RecordClaimed(0))
      ZlvLog(4, "ZELVIC", "ReleaseZELVICResource", "usbtype:%d", cydev[0].camera->usbtype);
  }
  if (numdev == 0) return true;
  // Every record counts: closes leave gaps anywhere in the table.
  for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
    if (cydev[i].isopen) {
      ZlvLog(4, "ZELVIC", "ReleaseZELVICResource", "isopen:%d", i);
      return false;
    }
  }
  ReleaseClosedRecords();
  numdev = CountRecorded();
  return true;
}
}  // namespace

extern "C" ZELVIC_EXPORT int32_t ReleaseZELVICResource(void) {
  // The records' release hands their devices back to libusb.
  if (RefusedAfterQuit("ReleaseZELVICResource")) return -1;
  if (gl_autoDetectCamera) return 0;
  // Outside the scan lock: a library thread may wait for it.
  if (ReleaseRecords()) EndLibraryThreads();
  return 0;
}

extern "C" ZELVIC_EXPORT void ZELVICQuit(void) {
  g_libusbReady = 0;
  g_quit = 1;
  EndLibraryThreads();
}

extern "C" ZELVIC_EXPORT uint8_t SetZELVICAutoDetectCamera(uint8_t on) {
  gl_autoDetectCamera = on;
  return on;
}

extern "C" ZELVIC_EXPORT int32_t GetZELVICSDKVersion(uint32_t* year, uint32_t* month, uint32_t* day,
                                                     uint32_t* subday) {
  const uint32_t v[4] = {20, 2, 3, 0};
  uint32_t* out[4] = {year, month, day, subday};
  for (int i = 0; i < 4; i++)
    if (out[i] != nullptr) *out[i] = v[i];
  ZlvLog(4, "ZELVIC", "GetZELVICSDKVersion", "%d %d %d %d", v[0], v[1], v[2], v[3]);
  return 0;
}
