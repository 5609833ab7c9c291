// Ids and models of the recorded cameras; opening, initialising and closing
// a camera; its firmware date.
#include <cstdlib>
#include <cstring>

#include "ZELVIC.h"
#include "ZELVIC_frames.h"
#include "ZELVIC_lifecycle.h"
#include "ZLVBASE.h"
#include "ZLVLOG.h"

namespace {

// Nothing of the record's stream, exposure or frame requests is in use.
bool RecordAtRest(const DeviceRecord& r) {
  return r.Live == 0 && r.iothreadalive == 0 && r.evtnumflag == 0 && r.camthreadalive == 0 && !FrameReadRunning(r) &&
         r.request == 0;
}

// The open state of a record and the idle form of its stream. A second open
// of a camera at work leaves that state alone: its transfers, driver threads
// and the host's frame request still use it.
void PutOpen(DeviceRecord& r, ZLVBASE* cam, bool wasOpen) {
  r.isopen = 1;
  r.status = ZELVIC_CAMERA_ARRIVED;
  if (wasOpen && !RecordAtRest(r)) return;
  r.exposing = 0;
  r.livecount = 0;
  r.camthreadalive = 0;
  r.tailbyte = 24;
  r.frameblock.buffer = nullptr;
  r.chipmemlength = 0;
  r.endinglen = 0;
  r.frameLen = 0;
  r.headerLen = 0;
  r.sigLen = 0;
  r.streamtype = 0;
  r.framex = 0;
  r.framey = 0;
  r.framedepth = 8;
  // A buffer of an earlier stream goes with it rather than being lost.
  free(r.RawData);
  r.RawData = nullptr;
  r.RawDataLen = -1;
  r.iothreadalive = 0;
  r.picheadfound = 0;
  r.pictailfound = 0;
  if (cam->usbtype == 3) {
    r.evtnumflag = 0;
    free(r.transferpool);
    r.transferpool = nullptr;
  }
}

// Which controls 0 to 60 the camera has, and their ranges.
void FillControlTables(DeviceRecord& r, ZLVBASE* cam) {
  for (int e = 0; e < ZELVIC_CONTROL_COUNT; e++) {
    r.available[e] = cam->IsChipHasFunction(static_cast<CONTROL_ID>(e)) != -1 ? 1 : 0;
    ControlRange& c = r.ranges[e];
    c.camidpad = 0;
    c.camid = r.id;
    c.min = c.max = c.step = 0.0;
  }
  for (int e = 0; e < ZELVIC_CONTROL_COUNT; e++) {
    ControlRange& c = r.ranges[e];
    if (r.available[e]) cam->GetControlMinMaxStepValue(static_cast<CONTROL_ID>(e), &c.min, &c.max, &c.step);
  }
  cam->IsColor = r.available[CAM_ISCOLOR];
}

int32_t CloseEnd(int32_t result) {
  ZlvLog(4, "ZELVIC", "CloseZELVIC", "END return value=%d", result);
  return result;
}

}  // namespace

extern "C" ZELVIC_EXPORT int32_t GetZELVICId(uint32_t index, char* id) {
  ZlvLog(4, "ZELVIC", "GetZELVICId", "GetZELVICId|START");
  if (numdev == 0) {
    ZlvLog(4, "ZELVIC", "GetZELVICId", "ZELVIC  GetZELVICId|return ERROR");
    return -1;
  }
  if (index >= ZELVIC_MAX_DEVICES || id == nullptr) return -1;
  for (int i = static_cast<int>(index); i < ZELVIC_MAX_DEVICES; i++) {
    const DeviceRecord& r = cydev[i];
    // Records being filled or taken down are skipped; the others keep their id meanwhile.
    RecordUse use(i);
    if (!use.ok() || r.id[0] == 0) continue;
    // The whole id and its terminator: a cut id would open no camera. Ids are
    // shorter than 32 characters except prefix "ZLVA10-Series-M-" or
    // "ZLVA09-Series-M-" with a 17-character serial (33 characters).
    const size_t n = strnlen(r.id, sizeof r.id - 1);
    memcpy(id, r.id, n);
    id[n] = 0;
    ZlvLog(4, "ZELVIC", "GetZELVICId", "ZELVIC  GetZELVICId|index=%d id=%s", i, id);
    return 0;
  }
  if (index == 0) ZlvLog(4, "ZELVIC", "GetZELVICId", "ZELVIC  GetZELVICId|return ERROR");
  return -1;
}

extern "C" ZELVIC_EXPORT int32_t GetZELVICModel(const char* id, char* model) {
  ZlvLog(4, "ZELVIC", "GetZELVICModel", "START");
  if (id == nullptr || model == nullptr) return -1;
  // An id never exceeds the record's 64 bytes: nothing beyond is read.
  const size_t len = strnlen(id, sizeof cydev[0].id - 1);
  size_t dash = len;
  for (size_t i = 0; i < len; i++)
    if (id[i] == '-') dash = i;
  if (dash == len) return -1;
  memcpy(model, id, dash);
  model[dash] = 0;
  return 0;
}

extern "C" ZELVIC_EXPORT void* OpenZELVIC(const char* id) {
  ZlvLog(4, "ZELVIC", "OpenZELVIC", "START");
  ZlvLog(4, "ZELVIC", "OpenZELVIC", "camid=%s", id != nullptr ? id : "");
  if (id == nullptr || RefusedAfterQuit("OpenZELVIC")) return nullptr;
  // One open at a time, so that two hosts never connect one camera twice.
  std::lock_guard<std::mutex> lock(RecordMutex());
  for (int i = 0; i < ZELVIC_MAX_DEVICES; i++) {
    DeviceRecord& r = cydev[i];
    // Not a camera this thread is taking down either (a host callback of its removal).
    RecordUse use(i);
    if (!use.ok() || RecordClaimedByMe(i) || r.id[0] == 0 || strncmp(r.id, id, sizeof r.id) != 0) continue;
    ZLVBASE* cam = use.camera();
    const bool wasOpen = r.isopen != 0;
    void* handle = r.Handle();
    if (cam->ConnectCamera(r.dev, &handle) != 0) continue;
    r.SetHandle(handle);
    PutOpen(r, cam, wasOpen);
    FillControlTables(r, cam);
    // Last, so that the live worker never sends a half-filled table.
    ControlTablesReady(r);
    return handle;
  }
  return nullptr;
}

extern "C" ZELVIC_EXPORT int32_t InitZELVIC(void* handle) {
  ZlvLog(4, "ZELVIC", "InitZELVIC", "START");
  if (RefusedAfterQuit("InitZELVIC")) return -1;
  const int index = zelvic_handle2index(handle);
  if (index < 0) return 0;
  DeviceRecord& r = cydev[index];
  if (r.status == ZELVIC_CAMERA_REMOVED) return -1;
  ZlvLog(4, "ZELVIC", "InitZELVIC", "ZELVIC_handle2index - index %d", index);
  RecordUse use(index, handle);
  if (r.status != ZELVIC_CAMERA_REMOVED && use.ok()) {
    ZlvLog(4, "ZELVIC", "InitZELVIC", "will init ZELVIC");
    if (r.isopen) {
      // Another host thread may already read frames or change settings.
      std::lock_guard<std::recursive_mutex> lock(use.camera()->statemutex);
      use.camera()->InitRawRoiArray(static_cast<uint32_t>(index));
      const int32_t ret = use.camera()->InitChipRegs(handle);
      ZlvLog(4, "ZELVIC", "InitZELVIC", "Camera Class: InitChipRegs ret=%d", ret);
    }
  }
  ZlvLog(4, "ZELVIC", "InitZELVIC", "END return value=%d", 0);
  return 0;
}

int32_t CloseClaimedRecord(int index) {
  DeviceRecord& r = cydev[index];
  ZLVBASE* cam = r.camera;
  void* handle = r.Handle();
  if (cam == nullptr || !r.isopen) {
    UnclaimRecord(index);
    return CloseEnd(0);
  }
  // Frame reads and the driver's threads end on this; the object goes only
  // when none of them is left.
  cam->flagquit = 1;
  // Message-mode requests end with the camera: their workers answer no more,
  // and the close waits for a callback that runs.
  for (int16_t kind : {int16_t{ZELVIC_MSG_SINGLE_FRAME}, int16_t{ZELVIC_MSG_LIVE_FRAME}}) {
    int16_t pending = kind;
    r.request.compare_exchange_strong(pending, 0);
  }
  if (!WaitRecordIdle(index)) {
    ZlvLog(4, "ZELVIC", "CloseZELVIC", "camera still in use, not closed");
    UnclaimRecord(index);
    return CloseEnd(-1);
  }
  // Transfers are taken back while the handle they run on is still open.
  StopRecordStream(index);
  const int32_t result = cam->DisConnectCamera(handle);
  r.isopen = 0;
  r.exposing = 0;
  if (cam->usbtype != 3) {
    UnclaimRecord(index);
    return CloseEnd(result);
  }
  ZlvLog(4, "ZELVIC", "ReleaseZELVICResourceOne", "   ReleaseZELVICResource");
  ZlvLog(4, "ZELVIC", "ReleaseZELVICResourceOne", "usbtype:%d", cam->usbtype);
  if (numdev != 0) {
    ReleaseZELVICResourceOne(index);
  } else {
    UnclaimRecord(index);
  }
  FastRescanAfterClose();
  return CloseEnd(result);
}

extern "C" ZELVIC_EXPORT int32_t CloseZELVIC(void* handle) {
  ZlvLog(4, "ZELVIC", "CloseZELVIC", "START");
  if (RefusedAfterQuit("CloseZELVIC")) return -1;
  const int index = zelvic_handle2index(handle);
  // A camera that another thread closes or takes down is not open for this one.
  if (index < 0 || !cydev[index].isopen || !TryClaimRecord(index)) return CloseEnd(0);
  if (cydev[index].Handle() != handle) {
    UnclaimRecord(index);
    return CloseEnd(0);
  }
  return CloseClaimedRecord(index);
}

extern "C" ZELVIC_EXPORT int32_t GetZELVICFWVersion(void* handle, uint8_t* buf) {
  if (RefusedAfterQuit("GetZELVICFWVersion")) return -1;
  const int index = zelvic_handle2index(handle);
  if (index < 0) return 0;
  const DeviceRecord& r = cydev[index];
  if (r.status == ZELVIC_CAMERA_REMOVED || !r.isopen) return -1;
  if (buf == nullptr) {
    ZlvLog(4, "ZELVIC", "GetZELVICFWVersion", "no buffer");
    return -1;
  }
  RecordUse use(index, handle);
  if (!use.ok()) return -1;
  return use.camera()->GetFWVersion(handle, buf);
}
