// Byte swap of whole 16-bit frames in place, beside memcpy of the same bytes.
// Goal: the swap takes at most 1.5 times memcpy's time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZLVCAM.h"
#include "memcpy_baseline.h"

namespace {

// Sensor sizes: a USB2 guide camera, a 4K sensor and a large-format sensor.
void FrameSizes(benchmark::internal::Benchmark* b) {
  b->Args({1280, 960})->Args({4144, 2822})->Args({6252, 4176});
  b->Unit(benchmark::kMicrosecond);
}

size_t FrameBytes(const benchmark::State& state) {
  return static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 2;
}

void BM_Memcpy(benchmark::State& state) { RunMemcpy(state, FrameBytes(state)); }
BENCHMARK(BM_Memcpy)->Apply(FrameSizes);

void BM_Swap16(benchmark::State& state) {
  const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  const size_t n = FrameBytes(state);
  std::vector<uint8_t> frame(n);
  for (size_t i = 0; i < n; ++i) frame[i] = static_cast<uint8_t>(i);
  ZLVCAM cam;
  for (auto _ : state) {
    cam.SWIFT_MSBLSB16BITS(frame.data(), w, h);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Swap16)->Apply(FrameSizes);

}  // namespace
