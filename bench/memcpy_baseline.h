// The baseline of the copy benchmarks: memcpy of n bytes, over buffers that
// together take as much memory as the routine measured beside it touches
// (`workingSet`), visited in turn. A routine whose working set outgrows the
// caches is then measured against a memcpy that misses them as well, not
// against one that copies between two buffers the cache keeps.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

inline void RunMemcpy(benchmark::State& state, size_t n, size_t workingSet = 0) {
  const size_t pairs = std::max<size_t>(1, workingSet / (2 * n));
  std::vector<std::vector<uint8_t>> src(pairs, std::vector<uint8_t>(n, 3)), dst(pairs, std::vector<uint8_t>(n, 1));
  size_t k = 0;
  for (auto _ : state) {
    memcpy(dst[k].data(), src[k].data(), n);
    benchmark::ClobberMemory();
    k = (k + 1) % pairs;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["buffers"] = static_cast<double>(2 * pairs);
}
