// Library lifecycle, scan and hot-plug; opening and closing cameras: the
// internal pieces that other parts of the SDK call.
#pragma once
#include <libusb.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>

#include "ZELVICSDK.h"

struct DeviceRecord;
class ZLVBASE;

// --- threads of the library ---

// Starts a detached library thread running `body`; -1 when it cannot start.
// The thread counts as alive from before it starts until `body` returned.
// Bodies must not detach themselves: the starter does.
int32_t StartLibraryThread(std::function<void()> body);
// Library threads (callback workers, camera manager) still running.
uint32_t LibraryThreadsAlive();
// True (with the line "ZELVIC|ZELVIC|<function>|refused after ZELVICQuit")
// for a call of the host between ZELVICQuit and the next InitZELVICResource:
// the host may have ended libusb, so nothing of the call may reach it. The
// library's own threads finish their work.
bool RefusedAfterQuit(const char* function);

// The two callback workers of one record; they run until gl_threadQuit.
void LiveFrameCallbackThread(DeviceRecord* record);
void SingleFrameCallbackThread(DeviceRecord* record);
// The hot-plug thread: a pass over the bus every gl_scanPeriod ms.
void* CamManagerThread(void* ignored);

// --- scan and release ---

// Records the accepted cameras of a freshly taken device list (which it
// frees) in free records; the total number of recorded cameras, or -1 when a
// camera could not be opened. Runs with gl_scanMutex held. Fills
// gl_camIdList; the caller sends it (message 9501) after unlocking.
int32_t ScanZELVICInside(libusb_device** list, ssize_t count);
// Releases record `index` that holds a camera object: stream buffers, frame
// queue storage, the object, the device reference; numdev drops by one.
// Waits (bounded) until no other thread is inside one of the object's
// operations; does nothing when another thread is taking the record down.
void ReleaseZELVICResourceOne(int index);

// Local time "YYYY-MM-DD hh:mm:ss:mmm" in one static buffer (not thread-safe).
const char* GetTimeStamp();

// --- using a record's camera from any thread ---

// A call into the camera object of record `index`. While one exists the
// object is not deleted: close, release and removal wait for every use to
// end. ok() is false when the record is being filled or taken down by
// another thread, or holds no camera: the object must not be touched then.
// Hold none while the host callback runs.
class RecordUse {
 public:
  explicit RecordUse(int index);
  // As above, and only while the record still holds `handle` (the record may
  // have passed to another camera since the handle was looked up).
  RecordUse(int index, void* handle);
  ~RecordUse();
  RecordUse(const RecordUse&) = delete;
  RecordUse& operator=(const RecordUse&) = delete;
  bool ok() const { return camera_ != nullptr; }
  ZLVBASE* camera() const { return camera_; }

 private:
  int index_;
  ZLVBASE* camera_ = nullptr;
};

// --- taking a record: filling, closing, releasing ---
// One thread at a time fills or takes down a record: it claims it first, and
// RecordUse refuses other threads while the claim holds. Record fields that
// scans and releases change (dev, id, camera, conntype, seen, vid, pid) are
// written under RecordMutex(), or by the claimant of a record being filled;
// readers of other records' fields hold RecordMutex(). Never wait for uses
// while holding it.

std::mutex& RecordMutex();
// Claims record `index` for the calling thread; false when any thread
// (this one included) holds it.
bool TryClaimRecord(int index);
void UnclaimRecord(int index);
bool RecordClaimed(int index);      // by any thread
bool RecordClaimedByMe(int index);
// Waits (bounded) until no other thread uses record `index`; false at the limit.
bool WaitRecordUnused(int index);
// Waits (bounded) until the record has no frame read (busy 7 or 8), no use
// and no camera worker thread; false at the limit.
bool WaitRecordIdle(int index);
// Ends the record's stream transport while its handle is still open.
void StopRecordStream(int index);
// Sets gl_scanPeriod to 0 for 1.5 s after a close, so that the hot-plug
// thread finds a camera that is still connected again at once.
void FastRescanAfterClose();
// Close of an open record that the caller has claimed (the body of
// CloseZELVIC). The claim ends with it. -1 when the camera stayed in use.
int32_t CloseClaimedRecord(int index);
