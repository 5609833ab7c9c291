// Internal registry of the SDK: the eight device records, the registry
// globals, the handle lookup and the host messages.
#pragma once
#include <libusb.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "UNLOCKIMAGEQUEUE.h"
#include "ZLVRECORD.h"
#include "ZELVICSDK.h"

class ZLVBASE;

#define ZELVIC_CONTROL_COUNT 61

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

// A device record: the stream part the lower layers see, and the SDK's own.
struct DeviceRecord : StreamRecord {
  libusb_device* dev;
  uint8_t conntype;
  uint8_t streammode;
  uint8_t seen;
  std::atomic<uint8_t> isopen;
  char id[64];
  std::atomic<int16_t> request;
  double singlestarttime;
  double singlepolltime;
  std::atomic<uint8_t> exposing;
  std::atomic<uint8_t> camthreadalive;
  uint8_t available[ZELVIC_CONTROL_COUNT];
  ControlRange ranges[ZELVIC_CONTROL_COUNT];
  FrameBlock frameblock;
  std::atomic<uint32_t> status;
  std::atomic<uint32_t> busy;
  // Message mode: host callbacks with the frame block that run now, and the
  // number of the request last posted, so that an answer never goes to a
  // request posted after the one it was read for.
  std::atomic<int32_t> incallback;
  std::atomic<uint32_t> requestseq;
  // The host heard of the camera's removal (message 10001): once per record.
  std::atomic<uint8_t> goneannounced;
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
extern std::mutex gl_scanMutex;

// Puts a record into its empty state (does not delete its camera object nor
// touch its frame queue).
void ResetDeviceRecord(int index);
// Load time: the eight records start empty, and DestroyDeviceQueues is
// registered for unload.
void InitDeviceQueues();
// Unload: frees the storage of the frame queues of records 7 down to 0.
void DestroyDeviceQueues();
// Sends 10001 for record `index` with `handle`, unless the host heard of this
// removal already; true when sent.
bool AnnounceRemoval(int index, void* handle);

