// The handle guard of the per-camera C functions: find the handle's record,
// then check that its camera is present and open. Two result conventions:
// A answers 0 for a handle of no record and -1 for a removed or closed camera;
// B answers 0 in all three cases and cuts the camera's result to 16 bits.
// After ZELVICQuit a host's call is refused (A: -1) before it finds a record:
// the host may have ended libusb.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>

#include "ZELVIC.h"
#include "ZELVIC_lifecycle.h"
#include "ZLVBASE.h"

class CameraGuard {
 public:
  enum class State : uint8_t { Unmatched, Removed, NotOpen, Open, Quit };

  // Holds the record in use for the guard's lifetime, so that the camera
  // object outlives the call even when the camera is closed or unplugged
  // meanwhile.
  explicit CameraGuard(void* handle) {
    if (RefusedAfterQuit("CameraGuard")) {
      state_ = State::Quit;
      return;
    }
    index_ = zelvic_handle2index(handle);
    if (index_ < 0) return;
    use_.emplace(index_);
    DeviceRecord& r = cydev[index_];
    // The record may have been taken over by another camera since the lookup.
    if (r.Handle() != handle) {
      state_ = State::Unmatched;
    } else if (r.status.load() == ZELVIC_CAMERA_REMOVED) {
      state_ = State::Removed;
    } else if (r.isopen.load() == 0 || !use_->ok()) {
      state_ = State::NotOpen;
    } else {
      state_ = State::Open;
    }
  }
  CameraGuard(const CameraGuard&) = delete;
  CameraGuard& operator=(const CameraGuard&) = delete;

  State state() const { return state_; }
  bool open() const { return state_ == State::Open; }
  int index() const { return index_; }
  // The camera of an open record; null otherwise.
  ZLVBASE* camera() const { return open() ? use_->camera() : nullptr; }
  // The record's camera whatever its status and open state; null when the
  // handle matches no record or the record holds none.
  ZLVBASE* anyCamera() const { return state_ != State::Unmatched && use_.has_value() ? use_->camera() : nullptr; }

  // Result of a failed guard.
  int32_t FailA() const { return state_ == State::Unmatched ? 0 : -1; }
  // The camera's lock (ZLVBASE::statemutex) for a call that reads or changes
  // its settings, geometry or stream state; unlocked for a guard that failed.
  std::unique_lock<std::recursive_mutex> Lock() const {
    ZLVBASE* cam = anyCamera();
    return cam != nullptr ? std::unique_lock<std::recursive_mutex>(cam->statemutex)
                          : std::unique_lock<std::recursive_mutex>();
  }
  static int32_t FailB() { return 0; }

 private:
  int index_ = -1;
  State state_ = State::Unmatched;
  std::optional<RecordUse> use_;
};

// The low 16 bits of a camera result as an unsigned value: -1 arrives as 65535.
inline int32_t Cut16(int32_t result) { return static_cast<int32_t>(static_cast<uint32_t>(result) & 0xFFFFu); }

// A call of convention A or B: the guard, then `call(camera)`.
template <class Call>
int32_t ForwardA(void* handle, Call&& call) {
  CameraGuard g(handle);
  if (!g.open()) return g.FailA();
  return call(*g.camera());
}
// ForwardA with the camera's lock held for the call.
template <class Call>
int32_t ForwardLockedA(void* handle, Call&& call) {
  CameraGuard g(handle);
  if (!g.open()) return g.FailA();
  const auto lock = g.Lock();
  return call(*g.camera());
}
template <class Call>
int32_t ForwardB(void* handle, Call&& call) {
  CameraGuard g(handle);
  if (!g.open()) return CameraGuard::FailB();
  return Cut16(call(*g.camera()));
}

// Arguments the call cannot take (a null pointer, a length beyond the
// request): logs it under the function's name and answers -1, which
// convention B hands over as 65535.
int32_t RefuseArguments(const char* function, const char* what);
// What a refused call of convention B answers: -1 cut to 16 bits.
constexpr int32_t kRefusedB = 0xFFFF;
