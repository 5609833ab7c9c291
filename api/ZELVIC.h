// Internal registry of the SDK: the eight device records, the registry
// globals, the handle lookup and the host messages.
#pragma once
#include <libusb.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "UNLOCKIMAGEQUEUE.h"
#include "ZELVICSDK.h"

class ZLVBASE;

#define ZELVIC_MAX_DEVICES 8
#define ZELVIC_CONTROL_COUNT 61
#define ZELVIC_MAX_OVERLAPS 4096

// One entry of the control-range table sent with message 9506 (32 bytes).
struct ControlRange {
  union {
    char* camid;
    uint64_t camidpad;  // keeps the layout at 32 bytes on 32-bit hosts
  };
  double min;
  double max;
  double step;
};
static_assert(sizeof(ControlRange) == 32, "ControlRange is 32 bytes");

// Payload of messages 9503 and 9504.
#pragma pack(push, 4)
struct FrameBlock {
  void* handle;
  uint8_t* buffer;
  uint32_t w;
  uint32_t h;
  uint32_t bpp;
  uint32_t channels;
};
#pragma pack(pop)

struct DeviceRecord {
  libusb_device* dev;
  void* handle;
  uint8_t conntype;
  uint8_t streammode;
  uint8_t seen;
  uint16_t vid;
  uint16_t pid;
  std::atomic<uint8_t> isopen;
  char id[64];
  ZLVBASE* camera;
  std::atomic<int16_t> request;
  double singlestarttime;
  double iostarttime;
  double singlepolltime;
  std::atomic<uint8_t> exposing;
  // stream state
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
  std::atomic<uint8_t> camthreadalive;
  uint32_t rawarraylen;
  int32_t ddrsamecount;
  uint8_t available[ZELVIC_CONTROL_COUNT];
  ControlRange ranges[ZELVIC_CONTROL_COUNT];
  FrameBlock frameblock;
  pthread_t iothread;
  std::atomic<uint32_t> status;
  std::atomic<uint32_t> busy;
};

extern DeviceRecord cydev[ZELVIC_MAX_DEVICES];
extern std::atomic<uint32_t> numdev;
extern std::atomic<uint8_t> gl_autoDetectCamera;
extern std::atomic<uint32_t> gl_scanPeriod;
extern std::atomic<uint8_t> gl_threadQuit;
extern std::atomic<uint8_t> gl_resourceStarted;
extern std::atomic<ZELVICMsgCallBack> gl_msgCallback;
extern std::atomic<uint32_t> MsgSendFlag;
extern char gl_camIdList[ZELVIC_MAX_DEVICES][64];
extern pthread_mutex_t gl_scanMutex;

// Index of the record whose handle equals `handle`; -1 for NULL or no match.
int zelvic_handle2index(void* handle);
// Puts a record into its empty state (does not delete its camera object nor
// touch its frame queue).
void ResetDeviceRecord(int index);
// Load time: the eight records start empty, and DestroyDeviceQueues is
// registered for unload.
void InitDeviceQueues();
// Unload: frees the storage of the frame queues of records 7 down to 0.
void DestroyDeviceQueues();

// Delivers a message to the host callback on the calling thread; -1 when no
// callback is set.
int32_t SendZELVICMessage(void* handle, uint64_t message, uint64_t wparam, uint64_t lparam);
