// What the transfer layer and the camera classes see of the device records.
// The SDK layer owns the eight records and implements these calls; nothing
// below it indexes the records itself.
#pragma once
#include <libusb.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "UNLOCKIMAGEQUEUE.h"

class ZLVBASE;

// The SDK layer's records: indexes 0..ZELVIC_MAX_DEVICES-1.
#define ZELVIC_MAX_DEVICES 8
#define ZELVIC_MAX_OVERLAPS 4096

// A record's stream state and the identity the stream reads: the part of a
// device record that the transfer layer and the camera classes share.
struct StreamRecord {
  // Every thread that looks a handle up reads it: the library reads and
  // writes it only through Handle() and SetHandle().
  void* handle;
  uint16_t vid;
  uint16_t pid;
  ZLVBASE* camera;
  double iostarttime;
  libusb_transfer* transfers[ZELVIC_MAX_OVERLAPS];
  uint8_t* transferpool;
  // Transfers in flight; wide enough for thousands of transfers.
  std::atomic<int32_t> evtnumflag;
  uint8_t sigMarker[16];
  uint8_t sigMarker2[16];
  uint32_t endinglen;
  uint32_t frameLen;
  uint32_t headerLen;
  uint32_t sigLen;
  int32_t streamtype;
  uint32_t framex;
  uint32_t framey;
  uint32_t framedepth;
  uint8_t* RawData;
  uint32_t asymode;
  std::atomic<uint8_t> Live;
  std::atomic<uint8_t> iothreadalive;
  uint8_t picheadfound;
  uint8_t pictailfound;
  uint32_t chipmemlength;
  uint32_t livecount;
  UnlockImageQueue imagequeue;
  int64_t RawDataLen;
  // Written by the stream's assembler, read by the USB2 drivers.
  std::atomic<uint8_t> tailbyte;
  uint32_t rawarraylen;
  // Successive frame-memory fill counts that did not change.
  int32_t ddrsamecount;
  pthread_t iothread;

  void* Handle() const { return __atomic_load_n(&handle, __ATOMIC_ACQUIRE); }
  void SetHandle(void* h) { __atomic_store_n(&handle, h, __ATOMIC_RELEASE); }
};

// Index of the record whose handle equals `handle`; -1 for NULL or no match.
int zelvic_handle2index(void* handle);
// The stream state of record `index` (0..7), or of `handle`'s record; nullptr
// when there is no such record.
StreamRecord* ZlvStreamAt(int index);
StreamRecord* ZlvStreamOf(void* handle);

// True when `handle` belongs to a record marked removed (its camera unplugged).
bool ZlvRecordRemoved(void* handle);
// The stream of record `index` found its camera gone (its transfers end with
// no device): from now on the record counts as removed, so that exposures
// refuse and waits end, whether or not the hot-plug thread runs.
void ZlvStreamFoundGone(int index);
// Tells the host (message 10001) that `handle`'s camera is gone, unless it
// heard of this removal already: once per removal, however many transfers
// find the device gone. False when nothing was sent.
bool ZlvAnnounceRemoval(void* handle);
// The camera object of `handle`'s record; nullptr when no record holds it.
ZLVBASE* ZlvCameraOf(void* handle);
template <typename T>
T* ZlvCameraAs(void* handle) {
  return dynamic_cast<T*>(ZlvCameraOf(handle));
}
// True while the record's stream runs.
bool ZlvStreamLive(void* handle);
// The id string of `handle`'s record, the one the host opens the camera by;
// nullptr when no record holds the handle.
const char* ZlvRecordId(void* handle);
// The camera type that the scan derives for `handle`'s record from its
// product id (and, for the USB3 line, the model block); -1 when unknown or
// when no record holds the handle.
int32_t ZlvCameraType(void* handle);

// A record runs at most one camera thread. The starter claims the record's
// flag before the thread exists, so that a disconnect never misses it and two
// starters never both start one: -1 when there is no record, the flag is
// taken, or the thread could not be created (the flag is given back). The
// thread runs body(handle) and calls ZlvCameraThreadEnded(handle) last.
int32_t ZlvStartCameraThread(void* handle, pthread_t* thread, void* (*body)(void*));
void ZlvCameraThreadEnded(void* handle);
bool ZlvCameraThreadRunning(void* handle);
// Waits on the time facility until the record's camera thread has ended or
// `ms` have passed; true when it ended (or there is none).
bool ZlvWaitCameraThread(void* handle, double ms);

// Delivers a message to the host callback on the calling thread; -1 when no
// callback is set.
int32_t SendZELVICMessage(void* handle, uint64_t message, uint64_t wparam, uint64_t lparam);
