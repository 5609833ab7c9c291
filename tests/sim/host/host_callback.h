// A host callback for tests: records every message the library sends, from
// whichever thread sends it, with a copy of its payload taken while the
// callback runs (the frame block, the control tables, the id), and can act
// as a host would from inside the callback.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"

namespace host {

struct Message {
  void* handle = nullptr;
  uint64_t code = 0;
  uint64_t wparam = 0;
  uint64_t lparam = 0;
  std::thread::id thread;
  size_t seq = 0;                    // 0, 1, 2 ... in the order received
  FrameBlock frame{};                // 9503, 9504 with a frame block in lparam
  std::vector<uint8_t> available;    // 9505: the 61 entries
  std::vector<ControlRange> ranges;  // 9506: the 61 entries
  std::string id;                    // 10001, 10002: the id wparam points to
  const void* Pointer() const { return reinterpret_cast<const void*>(static_cast<uintptr_t>(wparam)); }
};

class Recorder {
 public:
  // Makes the recorder the library's callback; flag 0: direct mode (the
  // library stores 2), other values: message mode.
  static void Install(uint32_t flag) { SetZELVICCallBack(&Callback, flag); }

  static std::vector<Message> All() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().messages;
  }
  static std::vector<Message> Of(uint64_t code) {
    std::vector<Message> out;
    for (Message& m : All())
      if (m.code == code) out.push_back(std::move(m));
    return out;
  }
  static size_t Count(uint64_t code) { return Of(code).size(); }
  // Codes of the messages so far, in order.
  static std::vector<uint64_t> Codes() {
    std::vector<uint64_t> out;
    for (const Message& m : All()) out.push_back(m.code);
    return out;
  }
  // Waits until `done` holds for the messages so far; false after `limit`.
  static bool Wait(const std::function<bool(const std::vector<Message>&)>& done,
                   std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(S().mutex);
    return S().changed.wait_for(lock, limit, [&] { return done(S().messages); });
  }
  static bool WaitCount(uint64_t code, size_t n, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return Wait(
        [&](const std::vector<Message>& all) {
          size_t k = 0;
          for (const Message& m : all) k += m.code == code ? 1 : 0;
          return k >= n;
        },
        limit);
  }
  // Runs on the library's thread after each message is recorded, with no
  // lock of the recorder held: what the host does in its callback.
  static void OnMessage(std::function<void(const Message&)> action) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().action = std::move(action);
  }
  static void Clear() {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().messages.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Message> messages;
    std::function<void(const Message&)> action;
  };
  static State& S() {
    static State s;
    return s;
  }

  static int32_t Callback(void* handle, uint64_t code, uint64_t wparam, uint64_t lparam) {
    Message m;
    m.handle = handle;
    m.code = code;
    m.wparam = wparam;
    m.lparam = lparam;
    m.thread = std::this_thread::get_id();
    const auto* wp = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(wparam));
    const auto* lp = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(lparam));
    if ((code == ZELVIC_MSG_LIVE_FRAME || code == ZELVIC_MSG_SINGLE_FRAME) && lp != nullptr)
      memcpy(&m.frame, lp, sizeof m.frame);
    if (code == ZELVIC_MSG_CONTROL_AVAILABLE && wp != nullptr) m.available.assign(wp, wp + ZELVIC_CONTROL_COUNT);
    if (code == ZELVIC_MSG_CONTROL_RANGE && wp != nullptr) {
      m.ranges.resize(ZELVIC_CONTROL_COUNT);
      memcpy(m.ranges.data(), wp, sizeof(ControlRange) * ZELVIC_CONTROL_COUNT);
    }
    if ((code == ZELVIC_CAMERA_REMOVED || code == ZELVIC_CAMERA_ARRIVED) && wp != nullptr)
      m.id.assign(reinterpret_cast<const char*>(wp), strnlen(reinterpret_cast<const char*>(wp), 64));
    std::function<void(const Message&)> action;
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      m.seq = S().messages.size();
      S().messages.push_back(m);
      action = S().action;
      S().changed.notify_all();
    }
    if (action) action(m);
    return 0;
  }
};

}  // namespace host
