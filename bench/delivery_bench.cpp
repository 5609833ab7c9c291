// The whole delivery path fed from memory, not from the simulated bus, in
// the CPU time of the thread doing the work, against one memcpy of the frame
// under the same cache conditions:
// - reader side: one successful live frame read of a camera of the USB3 line
//   (queue, byte swap, window, copy into the host's buffer) against a memcpy
//   of the output frame from a buffer just written, as the queue's frame was;
// - event-thread side: the assembler cutting one frame's packets into the
//   queue against a memcpy of the same packet bytes.
// Rounds of the two alternate; the counter is the median of the per-round
// ratios (x_memcpy), so a disturbed round moves neither side alone. Goal:
// both at most 1.5. Log output is off.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVICSDK.h"
#include "host/fed_camera.h"

namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
  return v;
}

// Times `routine` and `baseline` in alternating rounds, each after its own
// untimed `prepare`; the routine's CPU time is the benchmark's.
template <typename PrepareR, typename Routine, typename PrepareB, typename Baseline>
void Alternate(benchmark::State& state, uint64_t bytes, PrepareR prepareRoutine, Routine routine,
               PrepareB prepareBaseline, Baseline baseline) {
  std::vector<double> ratios;
  double routineTotal = 0, baseTotal = 0;
  for (auto _ : state) {
    prepareRoutine();
    const double t0 = ThreadCpuSeconds();
    if (!routine()) {
      state.SkipWithError("the routine failed");
      return;
    }
    benchmark::ClobberMemory();
    const double r = ThreadCpuSeconds() - t0;
    prepareBaseline();
    const double t1 = ThreadCpuSeconds();
    baseline();
    benchmark::ClobberMemory();
    const double b = ThreadCpuSeconds() - t1;
    state.SetIterationTime(r);
    routineTotal += r;
    baseTotal += b;
    if (b > 0) ratios.push_back(r / b);
  }
  state.counters["x_memcpy"] = Median(ratios);
  state.counters["cpu_ms"] = 1e3 * routineTotal / static_cast<double>(state.iterations());
  state.counters["memcpy_ms"] = 1e3 * baseTotal / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

FedShape Shape(const benchmark::State& s) {
  const uint32_t bits = static_cast<uint32_t>(s.range(2));
  return {static_cast<uint32_t>(s.range(0)), static_cast<uint32_t>(s.range(1)), bits, bits};
}

// Runs `side` on a camera of the benchmark's shape, its ring faulted in
// before timing, with log output off.
template <typename Side>
void OnFedCamera(benchmark::State& state, Side side) {
  EnableZELVICMessage(0);
  FedCamera fed(Shape(state));
  if (fed.ready()) {
    memset(fed.queue().buffer, 0, fed.queue().size);
    side(fed);
  } else {
    state.SkipWithError("stream not prepared");
  }
  EnableZELVICMessage(1);
}

void BM_ReaderSide(benchmark::State& state) {
  OnFedCamera(state, [&](FedCamera& fed) {
    const uint32_t n = fed.frameBytes();
    const std::vector<uint8_t> frame = Pattern(n);
    std::vector<uint8_t> host(fed.cam.GetHostFrameLength(), 1), stage(n, 2), out(n, 3);
    uint32_t w, h, bpp, ch;
    Alternate(
        state, n, [&] { fed.Feed(frame.data()); },
        [&] { return fed.cam.GetLiveFrame(fed.handle(), &w, &h, &bpp, &ch, host.data()) == 0; },
        [&] { memcpy(stage.data(), frame.data(), n); }, [&] { memcpy(out.data(), stage.data(), n); });
  });
}

void BM_EventThreadSide(benchmark::State& state) {
  OnFedCamera(state, [&](FedCamera& fed) {
    static const uint8_t kMarker[4] = {0xEE, 0x11, 0xDD, 0x22};
    const uint32_t n = fed.frameBytes();
    std::vector<uint8_t> wire = Pattern(n);
    wire.insert(wire.end(), kMarker, kMarker + 4);
    std::vector<uint8_t> out(wire.size(), 3);
    UnlockImageQueue& q = fed.queue();
    ZCamImageParsing(0, kMarker, 4);  // in step: what follows a marker is a frame
    Alternate(
        state, n, [&] { q.Discard(); },
        [&] {
          for (size_t at = 0; at < wire.size(); at += ZELVIC_TRANSFER_SIZE)
            ZCamImageParsing(0, wire.data() + at,
                             static_cast<uint32_t>(std::min<size_t>(ZELVIC_TRANSFER_SIZE, wire.size() - at)));
          return q.Held() == n;
        },
        [] {}, [&] { memcpy(out.data(), wire.data(), wire.size()); });
  });
}

void Frames(benchmark::internal::Benchmark* b) {
  for (int bits : {8, 16})
    for (auto wh : {std::pair<int, int>{1920, 1080}, {8000, 6000}}) b->Args({wh.first, wh.second, bits});
  b->ArgNames({"w", "h", "bits"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_ReaderSide)->Apply(Frames);
BENCHMARK(BM_EventThreadSide)->Apply(Frames);

}  // namespace
