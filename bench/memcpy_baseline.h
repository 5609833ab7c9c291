// The baseline of the copy benchmarks: memcpy of n bytes between two buffers
// that stay the same over the run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline void RunMemcpy(benchmark::State& state, size_t n) {
  std::vector<uint8_t> src(n, 3), dst(n, 1);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
