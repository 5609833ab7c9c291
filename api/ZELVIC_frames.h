// Frame reads, frame requests of message mode and the record's `busy` word:
// the pieces that the frame functions, the callback workers and the lifecycle
// share.
#pragma once
#include <cstdint>

#include "ZELVIC.h"

// `busy` holds independent marks, each set and cleared atomically, so that a
// read of one kind never clears the mark of the other or the table mark:
//   7  a single-frame read runs (GetZELVICSingleFrameInternal)
//   8  a live-frame read runs (GetZELVICLiveFrameInternal)
//   16 the camera was just opened; its live worker still has to send the
//      control tables (messages 9505 and 9506)
// With one read running alone the word is 7 or 8.
constexpr uint32_t kBusySingleRead = 7;
constexpr uint32_t kBusyLiveRead = 8;
constexpr uint32_t kBusyTablesPending = 16;

// Claims a read of one kind on the record; false when one of that kind runs.
bool ClaimFrameRead(DeviceRecord& r, uint32_t kind);
void EndFrameRead(DeviceRecord& r, uint32_t kind);
// A read of any of `kinds` runs on the record.
inline bool FrameReadRunning(const DeviceRecord& r, uint32_t kinds = kBusySingleRead | kBusyLiveRead) {
  return (r.busy.load() & kinds) != 0;
}

// Called by the open once both control tables are complete: the record's live
// worker sends them once.
inline void ControlTablesReady(DeviceRecord& r) { r.busy.fetch_or(kBusyTablesPending); }
// True once per ControlTablesReady: the caller sends the tables.
inline bool TakeControlTables(DeviceRecord& r) { return (r.busy.fetch_and(~kBusyTablesPending) & kBusyTablesPending) != 0; }

// Message mode: the worker's callback with the record's frame block. Enter
// only while the request of `kind` numbered `seq` is still pending (false
// otherwise: nothing is sent); the block belongs to it until Leave.
bool EnterFrameCallback(DeviceRecord& r, int16_t kind, uint32_t seq);
void LeaveFrameCallback(DeviceRecord& r);
// No callback of the record runs but, perhaps, the calling thread's own.
bool FrameCallbacksIdle(const DeviceRecord& r);
// Waits (bounded, on the time facility) until FrameCallbacksIdle.
bool WaitFrameCallbacks(const DeviceRecord& r);

// Message mode: a callback is set and its flag is neither 0 nor 2.
bool ZELVICMessageMode();

// The reading steps of the two frame getters, for the getters in direct mode
// and for the workers. -1 for a handle that matches no record or a camera that
// is not open and present.
int32_t GetZELVICSingleFrameInternal(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buf);
int32_t GetZELVICLiveFrameInternal(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                   uint8_t* buf);
// The live worker's read: as GetZELVICLiveFrameInternal, made only while the
// record's live request is still pending once the read is claimed, so that a
// stop that cleared the request and then waited for the reader never sees a
// read start after it.
int32_t LiveRequestRead(int index, void* handle);
