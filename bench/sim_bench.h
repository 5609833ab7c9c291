// What the benchmarks on the simulated bus share: the start-up under the
// umockdev preload, the run around one rig (the bus and camera every
// benchmark of the program uses) and the bare libusb reader they are
// measured against.
#pragma once
#include <benchmark/benchmark.h>
#include <libusb.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <map>
#include <string>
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

// Library rounds against bare rounds run alternately (see RegisterRounds):
// each library round's rate over the rate of the bare round just before it.
// The benchmark library calls a benchmark again while it settles the
// iteration count; each call overwrites its round's entry, so the rounds'
// final runs are what count.
struct RoundRatios {
  std::map<std::string, double> bare;                           // latest bare rate per case
  std::map<std::string, std::map<int64_t, double>> ratios;      // library / bare per case and round
};
inline RoundRatios& Rounds() {
  static RoundRatios r;
  return r;
}
inline void BareRound(const std::string& key, double rate) { Rounds().bare[key] = rate; }
// The round's ratio (0 before any bare round of the case). The round is the
// benchmark's second argument (RegisterRounds).
inline double LibraryRound(const benchmark::State& state, const std::string& key, double rate) {
  const auto b = Rounds().bare.find(key);
  if (b == Rounds().bare.end() || b->second <= 0) return 0;
  Rounds().ratios[key][state.range(1)] = rate / b->second;
  return rate / b->second;
}

// Registers `rounds` pairs of a bare and a library benchmark, bare first in
// each pair, for each of the arguments `args` (the first argument; the round
// is the second); the run's end prints the median of each case's ratios.
template <typename Bare, typename Library>
void RegisterRounds(const char* bareName, Bare bare, const char* libraryName, Library library,
                    const std::vector<int64_t>& args, int rounds, double minTime) {
  auto shape = [&](benchmark::internal::Benchmark* b, int64_t a, int64_t round) {
    b->Args({a, round})->ArgNames({"", "round"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime);
  };
  for (int64_t round = 0; round < rounds; round++) {
    for (int64_t a : args) {
      shape(benchmark::RegisterBenchmark(bareName, bare), a, round);
      shape(benchmark::RegisterBenchmark(libraryName, library), a, round);
    }
  }
}

inline void PrintRoundMedians() {
  for (auto& [key, byRound] : Rounds().ratios) {
    std::vector<double> s;
    for (auto& [round, ratio] : byRound) s.push_back(ratio);
    std::sort(s.begin(), s.end());
    if (!s.empty())
      printf("median vs_bare %s over %zu alternating rounds: %.3f (min %.3f, max %.3f)\n", key.c_str(), s.size(),
             s[s.size() / 2], s.front(), s.back());
  }
}

// What both sides of a comparison do after a poll that found nothing: a
// short sleep, as drivers do, so that neither takes a core from the bus's
// threads.
inline void PollPause() { std::this_thread::sleep_for(std::chrono::microseconds(100)); }

// The rate of `count` units since `start`, per second.
inline double RateSince(std::chrono::steady_clock::time_point start, double count) {
  const std::chrono::duration<double> s = std::chrono::steady_clock::now() - start;
  return s.count() > 0 ? count / s.count() : 0;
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
  PrintRoundMedians();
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
