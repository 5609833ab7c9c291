// The 1x1 reassembly of the four-output colour cameras on a whole frame,
// beside memcpy of the same bytes. The reassembly separates the row pairs
// into an intermediate image and then gathers the four quadrants pixel by
// pixel, one 16-bit sample at a time (about fifteen times memcpy's time when
// it was written).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ZLVLOG.h"
#include "ZLVQUAD.h"
#include "memcpy_baseline.h"

namespace {

template <class Model>
size_t FrameBytes() {
  Model cam;
  return (cam.profile().modes[0].skipPix + static_cast<size_t>(cam.profile().modes[0].lineSize) *
                                                cam.profile().modes[0].lines) * 2;
}

template <class Model>
void BM_Memcpy(benchmark::State& state) {
  RunMemcpy(state, FrameBytes<Model>());
}

template <class Model>
void BM_Reassemble11(benchmark::State& state) {
  Model cam;
  const zlvold::Mode& m = cam.profile().modes[0];
  std::vector<uint8_t> raw(cam.GetChipMemoryLength());
  const size_t n = FrameBytes<Model>();
  gl_msgEnable = 0;
  for (auto _ : state) {
    // The conversion works in place: each run starts from the camera's bytes.
    state.PauseTiming();
    for (size_t i = 0; i < n; ++i) raw[i] = static_cast<uint8_t>(i * 7);
    state.ResumeTiming();
    cam.ConvertDataBIN11(raw.data(), m.camx, m.camy, m.skipPix);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK_TEMPLATE(BM_Memcpy, ZLVL07)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Reassemble11, ZLVL07)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Memcpy, ZLVL09)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Reassemble11, ZLVL09)->Unit(benchmark::kMillisecond);

}  // namespace
