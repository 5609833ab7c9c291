// Pixel re-alignment of a whole 7936 x 6134 frame in place, beside memcpy of
// the same bytes. Goal: the re-alignment takes at most five times memcpy's
// time at 8 bits and four times at 16 (it copies each row and then gathers
// its pixels with a stride, one or two bytes at a time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ZLVLOG.h"
#include "ZLVNREALIGN.h"
#include "memcpy_baseline.h"

namespace {

constexpr int kWidth = 7936, kHeight = 6134;

size_t FrameBytes(const benchmark::State& state) {
  return static_cast<size_t>(kWidth) * kHeight * (state.range(0) == 8 ? 1 : 2);
}

void Depths(benchmark::internal::Benchmark* b) { b->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond); }

void BM_Memcpy(benchmark::State& state) { RunMemcpy(state, FrameBytes(state)); }
BENCHMARK(BM_Memcpy)->Apply(Depths);

void BM_Realign(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const size_t n = FrameBytes(state);
  std::vector<uint8_t> frame(n);
  for (size_t i = 0; i < n; ++i) frame[i] = static_cast<uint8_t>(i * 7);
  zlvnrealign::Engine engine;
  gl_msgEnable = 0;  // the frame-number line of every frame
  for (auto _ : state) {
    engine.Apply(zlvnrealign::kZlvn05Layout, frame.data(), kWidth, kHeight, bits);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Realign)->Apply(Depths);

}  // namespace
