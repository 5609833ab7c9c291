// Frame queue throughput: whole 12-24 MB frames put by one thread and taken
// by another, beside memcpy of the same bytes over as much memory as the
// queue's run touches (ring of two frames, source and destination: four
// frames), so both miss the caches alike. Goal: the queue moves frames at
// least at half memcpy's rate (each frame is copied twice).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "UNLOCKIMAGEQUEUE.h"
#include "ZELVICSDK.h"
#include "memcpy_baseline.h"

namespace {

void FrameSizes(benchmark::internal::Benchmark* b) {
  for (int64_t mb : {12, 16, 24}) b->Arg(mb * 1000 * 1000);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

std::vector<uint8_t> Frame(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31);
  return v;
}

void BM_Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  RunMemcpy(state, n, 4 * n);
}
BENCHMARK(BM_Memcpy)->Apply(FrameSizes);

// The stream's use: the producer puts a frame only when it fits whole, the
// consumer takes one only when it is held whole; the ring holds two frames.
void BM_QueuePutGet(benchmark::State& state) {
  EnableZELVICMessage(0);  // Put and Get log every call
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  UnlockImageQueue q;
  if (!q.Initialize(static_cast<int32_t>(2 * n))) {
    state.SkipWithError("no memory for the ring");
    return;
  }
  memset(q.buffer, 0, q.size);  // fault the ring in before timing
  std::vector<uint8_t> src = Frame(n), dst(n, 1);
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (q.size - q.Held() >= n)
        q.Put(src.data(), n);
      else
        std::this_thread::yield();
    }
  });
  for (auto _ : state) {
    while (q.Held() < n) std::this_thread::yield();
    if (q.Get(dst.data(), n) != n) state.SkipWithError("short frame");
    benchmark::ClobberMemory();
  }
  stop = true;
  producer.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
  EnableZELVICMessage(1);
}
BENCHMARK(BM_QueuePutGet)->Apply(FrameSizes);

}  // namespace
