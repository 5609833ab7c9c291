// Polling for what the library does on its own threads: frames that arrive,
// flags that change. The limits only keep a broken test from hanging; what a
// test proves never depends on them.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace host {

// Waits until `done()` holds, polling; false after `limit`.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Calls a frame getter until it answers something other than -1 ("no frame
// yet"), and returns that answer (a drop count too); -1 after `limit`.
inline int32_t NextAnswer(const std::function<int32_t()>& read, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int32_t r;
  while ((r = read()) == -1 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  return r;
}

// Calls a frame getter until it delivers a frame (0), past drop counts, and
// returns its last answer. The limit allows for the largest sensors' frames
// (nearly 100 MB) under the sanitizers on a loaded machine; the test's own
// watchdog still ends a hang.
inline int32_t UntilFrame(const std::function<int32_t()>& read, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int32_t r;
  while ((r = read()) != 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  return r;
}

}  // namespace host
