// What the benchmarks on the simulated bus share: the start-up under the
// umockdev preload, the run around one rig (the bus and camera every
// benchmark of the program uses) and the bare libusb reader they are
// measured against.
#pragma once
#include <benchmark/benchmark.h>
#include <libusb.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"

// Re-executes the program under umockdev's preload library when it is not
// loaded yet (the simulated bus needs it); false when that failed.
inline bool SimBenchStart(char** argv) {
  const char* preload = getenv("LD_PRELOAD");
  if (preload == nullptr || strstr(preload, "umockdev-preload") == nullptr) {
    setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
    execv("/proc/self/exe", argv);
    perror("execv");
    return false;
  }
  prctl(PR_SET_TIMERSLACK, 1);
  return true;
}

// Runs the registered benchmarks with `rig` alive around them, the library's
// messages off: what main() of such a program does once it started under
// the preload (SimBenchStart).
template <class Rig>
int SimBenchRun(int argc, char** argv, Rig*& rig) {
  EnableZELVICMessage(0);
  benchmark::Initialize(&argc, argv);
  rig = new Rig;
  benchmark::RunSpecifiedBenchmarks();
  delete rig;
  rig = nullptr;
  benchmark::Shutdown();
  return 0;
}

// The baseline of the streaming benchmarks: the same bulk transfers as the
// library keeps in flight, resubmitted from the callback, bytes only counted.
class BareReader {
 public:
  BareReader(libusb_device_handle* handle, uint8_t ep, int count, int size = 16384)
      : pool_(static_cast<size_t>(count) * size) {
    for (int i = 0; i < count; i++) {
      libusb_transfer* t = libusb_alloc_transfer(0);
      libusb_fill_bulk_transfer(t, handle, ep, pool_.data() + static_cast<size_t>(i) * size, size, Done, this, 0);
      transfers_.push_back(t);
      inflight_.fetch_add(1);
      if (libusb_submit_transfer(t) != 0) inflight_.fetch_sub(1);
    }
    events_ = std::thread([this] {
      while (running_.load() || inflight_.load() > 0) {
        timeval tv{1, 0};
        libusb_handle_events_timeout_completed(nullptr, &tv, nullptr);
      }
    });
  }
  ~BareReader() {
    running_ = false;
    for (libusb_transfer* t : transfers_) libusb_cancel_transfer(t);
    libusb_interrupt_event_handler(nullptr);
    events_.join();
    for (libusb_transfer* t : transfers_) libusb_free_transfer(t);
  }
  BareReader(const BareReader&) = delete;
  BareReader& operator=(const BareReader&) = delete;

  uint64_t bytes() const { return bytes_.load(); }

 private:
  static void LIBUSB_CALL Done(libusb_transfer* t) {
    auto* self = static_cast<BareReader*>(t->user_data);
    if (t->status == LIBUSB_TRANSFER_COMPLETED) self->bytes_.fetch_add(static_cast<uint64_t>(t->actual_length));
    if (self->running_.load() && t->status == LIBUSB_TRANSFER_COMPLETED && libusb_submit_transfer(t) == 0) return;
    self->inflight_.fetch_sub(1);
  }

  std::vector<uint8_t> pool_;
  std::vector<libusb_transfer*> transfers_;
  std::atomic<bool> running_{true};
  std::atomic<int> inflight_{0};
  std::atomic<uint64_t> bytes_{0};
  std::thread events_;
};
