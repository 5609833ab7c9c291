// The two callback workers of each device record: in message mode they serve
// the frame requests that the getters post, and the live worker sends the
// control tables of a camera just opened. They poll until the library quits.
#include <cstdint>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_frames.h"
#include "ZELVIC_lifecycle.h"
#include "ZLVBASE.h"
#include "ZLVTIME.h"

namespace {

constexpr double kCycleMs = 20.0;

uint64_t Param(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

int IndexOf(const DeviceRecord* record) { return static_cast<int>(record - cydev); }

// The record holds no camera object. One that another thread is filling or
// taking down has one but is left alone until that thread is done.
bool NoCamera(int index) {
  if (RecordUse(index).ok()) return false;
  return !RecordClaimed(index);
}

// A request of `kind` for a record without a camera is dropped and answered
// with 9509.
bool DropRequestWithoutCamera(DeviceRecord& r, int16_t kind) {
  int16_t pending = kind;
  if (!r.request.compare_exchange_strong(pending, 0)) return false;
  SendZELVICMessage(nullptr, ZELVIC_MSG_NO_CAMERA, 0, 0);
  return true;
}

// What the live worker found to do in one cycle.
enum class LiveStep { Idle, NoFrame, Frame };

LiveStep LiveCycle(DeviceRecord& r, int index) {
  if (r.request.load() != ZELVIC_MSG_LIVE_FRAME) return LiveStep::Idle;
  {
    RecordUse use(index);
    if (!use.ok() || use.camera()->flagquit != 0) return LiveStep::Idle;
  }
  return LiveRequestRead(index, r.Handle()) == 0 ? LiveStep::Frame : LiveStep::NoFrame;
}

}  // namespace

void SingleFrameCallbackThread(DeviceRecord* record) {
  DeviceRecord& r = *record;
  const int index = IndexOf(record);
  while (!gl_threadQuit) {
    if (r.request.load() == ZELVIC_MSG_SINGLE_FRAME) {
      if (NoCamera(index)) {
        DropRequestWithoutCamera(r, ZELVIC_MSG_SINGLE_FRAME);
      } else {
        // Also for a camera being taken down: the read refuses and the host
        // hears of the failure.
        FrameBlock& fb = r.frameblock;
        void* handle = r.Handle();
        const uint32_t seq = r.requestseq.load();
        const int32_t result = GetZELVICSingleFrameInternal(handle, &fb.w, &fb.h, &fb.bpp, &fb.channels, fb.buffer);
        // A request that a cancel or close ended meanwhile is not answered.
        if (EnterFrameCallback(r, ZELVIC_MSG_SINGLE_FRAME, seq)) {
          SendZELVICMessage(handle, ZELVIC_MSG_SINGLE_FRAME,
                            result == 0 ? ZELVIC_SINGLE_FRAME_OK : ZELVIC_SINGLE_FRAME_FAIL, Param(&fb));
          // Only after the answer: the host reads the frame block in it.
          int16_t served = ZELVIC_MSG_SINGLE_FRAME;
          r.request.compare_exchange_strong(served, 0);
          LeaveFrameCallback(r);
        }
      }
    }
    zlvtime::SleepMs(kCycleMs);
  }
}

void LiveFrameCallbackThread(DeviceRecord* record) {
  DeviceRecord& r = *record;
  const int index = IndexOf(record);
  while (!gl_threadQuit) {
    if (NoCamera(index)) {
      DropRequestWithoutCamera(r, ZELVIC_MSG_LIVE_FRAME);
      zlvtime::SleepMs(kCycleMs);
    } else {
      const uint32_t seq = r.requestseq.load();
      switch (LiveCycle(r, index)) {
        case LiveStep::Idle:
          zlvtime::SleepMs(kCycleMs);
          break;
        case LiveStep::NoFrame:
          zlvtime::SleepMs(5);
          break;
        case LiveStep::Frame:
          // The request stays: frames keep coming into the same buffer until
          // live mode stops.
          // Not for a request that a stop ended since the read.
          if (EnterFrameCallback(r, ZELVIC_MSG_LIVE_FRAME, seq)) {
            SendZELVICMessage(r.Handle(), ZELVIC_MSG_LIVE_FRAME, ZELVIC_LIVE_FRAME_OK, Param(&r.frameblock));
            LeaveFrameCallback(r);
          }
          zlvtime::SleepMs(10);
          break;
      }
    }
    void* handle = r.Handle();
    if (handle != nullptr && TakeControlTables(r)) {
      zlvtime::SleepMs(10);
      SendZELVICMessage(handle, ZELVIC_MSG_CONTROL_AVAILABLE, Param(r.available), 0);
      zlvtime::SleepMs(5);
      SendZELVICMessage(handle, ZELVIC_MSG_CONTROL_RANGE, Param(r.ranges), 0);
    }
  }
}
