// Frame-path image routines against a baseline timed in the same benchmark:
// memcpy of the same bytes for the copies and byte-wise passes, OpenCV's
// Bayer-to-BGR conversion for the demosaic (when OpenCV is available), and a
// plain loop for the block sum and the table map. Each benchmark reports the
// routine's time and the ratio to its baseline ("x_memcpy", "x_opencv",
// "x_plain"); a ratio below 1 means the routine is faster. Single-threaded.
// The memcpy comparisons and the table maps run routine and baseline on
// buffers out of the caches ("rounds" sets each); the block sum and OpenCV
// comparisons on one set that both share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ZELVICIMGPROCESS.h"
#include "ZLVLOG.h"

#ifdef ZELVIC_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 gen(seed);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Memory touched between two uses of one set of buffers in ColdCompare: four
// times the largest last-level cache of the machines this runs on (32 MiB).
constexpr size_t kColdBytes = size_t(128) << 20;

// Copies of one buffer, one per round of ColdCompare.
struct Copies {
  std::vector<std::vector<uint8_t>> v;
  Copies(size_t rounds, const std::vector<uint8_t>& like) : v(rounds, like) {}
  uint8_t* operator[](size_t k) { return v[k].data(); }
};

// How many rounds ColdCompare goes through when the routine and its baseline
// together touch `touched` bytes per call: enough that each set of buffers
// is cold when its turn comes; at least four where sets are refreshed, so
// that a set refreshed two rounds ahead of its use is cold again by then.
size_t ColdRounds(size_t touched, bool refreshed = false) {
  return std::max<size_t>(refreshed ? 4 : 2, kColdBytes / touched + 1);
}

// Runs the routine and its baseline alternately; the routine's time is the
// benchmark's, and the baseline's total becomes the ratio counter. Each goes
// round `rounds` sets of its own buffers (routine(k) and baseline(k) use set
// k): with ColdRounds of them both find their input and output out of the
// caches whatever the frame's size, as a goal against one cold memcpy needs.
// refresh(k) (untimed, two rounds ahead) restores set k's input for routines
// that work in place: a table map applied to its own output again and again
// would end up reading one entry.
template <typename Routine, typename Baseline, typename Refresh>
void ColdCompare(benchmark::State& state, const char* counter, size_t bytes, size_t rounds, Routine routine,
                 Baseline baseline, Refresh refresh) {
  for (size_t k = 0; k < rounds; ++k) refresh(k);
  double routine_s = 0, baseline_s = 0;
  size_t k = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    routine(k);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    baseline(k);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    const double r = std::chrono::duration<double>(t1 - t0).count();
    routine_s += r;
    baseline_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(r);
    refresh((k + 2) % rounds);
    k = (k + 1) % rounds;
  }
  state.counters[counter] = baseline_s > 0 ? routine_s / baseline_s : 0;
  state.counters["base_ms"] = 1e3 * baseline_s / static_cast<double>(state.iterations());
  state.counters["rounds"] = static_cast<double>(rounds);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void NoRefresh(size_t) {}

// ColdCompare on one set of buffers, after a first call of each: the routine
// and its baseline share the caches' state, which keeps small frames.
template <typename Routine, typename Baseline>
void Compare(benchmark::State& state, const char* counter, size_t bytes, Routine routine, Baseline baseline) {
  routine();
  baseline();
  ColdCompare(
      state, counter, bytes, 1, [&](size_t) { routine(); }, [&](size_t) { baseline(); }, NoRefresh);
}

// The baseline of a goal against one cold memcpy of `bytes`: its own sets of
// source and destination.
struct ColdMemcpy {
  size_t bytes;
  Copies src, dst;
  ColdMemcpy(size_t rounds, size_t n)
      : bytes(n), src(rounds, std::vector<uint8_t>(n, 3)), dst(rounds, std::vector<uint8_t>(n, 1)) {}
  void operator()(size_t k) { std::memcpy(dst[k], src[k], bytes); }
};

uint32_t W(const benchmark::State& s) { return static_cast<uint32_t>(s.range(0)); }
uint32_t H(const benchmark::State& s) { return static_cast<uint32_t>(s.range(1)); }
uint32_t Bits(const benchmark::State& s) { return static_cast<uint32_t>(s.range(2)); }
size_t FrameBytes(const benchmark::State& s) { return size_t(W(s)) * H(s) * Bits(s) / 8; }

// A window 32 pixels in from every edge: row-wise copies.
void BM_Crop(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const uint32_t ww = w - 64, wh = h - 64;
  const size_t bytes = size_t(ww) * wh * bits / 8;
  const size_t rounds = ColdRounds(FrameBytes(state) + 3 * bytes);
  Copies src(rounds, Noise(FrameBytes(state), 1)), dst(rounds, std::vector<uint8_t>(bytes));
  ColdMemcpy base(rounds, bytes);
  ColdCompare(
      state, "x_memcpy", bytes, rounds,
      [&](size_t k) { zlvimg::ZELVICImageROI(src[k], w, h, bits, dst[k], 32, 32, ww, wh); }, base, NoRefresh);
}

void BM_FlipCopy(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  const size_t rounds = ColdRounds(4 * bytes);
  Copies src(rounds, Noise(bytes, 2)), dst(rounds, std::vector<uint8_t>(bytes));
  ColdMemcpy base(rounds, bytes);
  ColdCompare(
      state, "x_memcpy", bytes, rounds, [&](size_t k) { zlvimg::ZELVICFlip(src[k], w, h, bits, 1, dst[k], 0); },
      base, NoRefresh);
}

void BM_FlipInPlace(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  const size_t rounds = ColdRounds(3 * bytes);
  Copies img(rounds, Noise(bytes, 3));
  ColdMemcpy base(rounds, bytes);
  ColdCompare(
      state, "x_memcpy", bytes, rounds, [&](size_t k) { zlvimg::ZELVICFlip(img[k], w, h, bits, 1, 0); }, base,
      NoRefresh);
}

// 16-bit frames only: memcpy of the 16-bit frame as the baseline.
void BM_Raw16To8(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state);
  const size_t bytes = size_t(w) * h * 2;
  const size_t rounds = ColdRounds(3 * bytes);
  Copies img(rounds, Noise(bytes, 4));
  ColdMemcpy base(rounds, bytes);
  ColdCompare(
      state, "x_memcpy", bytes, rounds, [&](size_t k) { zlvimg::ImgProcess_RAW16_TO_RAW8(img[k], w, h); }, base,
      NoRefresh);
}

void BM_Stretch(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state);
  const size_t bytes = size_t(w) * h * 2;
  const size_t rounds = ColdRounds(bytes + bytes / 2 + 2 * bytes);
  Copies src(rounds, Noise(bytes, 5)), dst(rounds, std::vector<uint8_t>(size_t(w) * h));
  ColdMemcpy base(rounds, bytes);
  ColdCompare(
      state, "x_memcpy", bytes, rounds,
      [&](size_t k) { zlvimg::Bit16To8_Stretch(src[k], dst[k], w, h, 1000, 30000); }, base, NoRefresh);
}

std::vector<int32_t> Table(uint32_t bits) {
  std::vector<int32_t> lut(zlvimg::kLutEntries);
  zlvimg::BuildlLut_Contrast_Brightness_Gamma(lut.data(), bits, 0.1, 0.2, 0.8);
  return lut;
}

// The table map against the loop one would write first, and against memcpy.
void PlainMap(const int32_t* lut, uint8_t* p, size_t n, uint32_t bits) {
  if (bits == 8) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(lut[p[i]]);
  } else {
    for (size_t i = 0; i < n; ++i) {
      uint16_t v;
      std::memcpy(&v, p + 2 * i, 2);
      v = static_cast<uint16_t>(lut[v]);
      std::memcpy(p + 2 * i, &v, 2);
    }
  }
}

// Both maps work in place on frames of noise that are refreshed before each
// use, and both go round cold sets.
void BM_LutMap(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  const size_t rounds = ColdRounds(2 * bytes, true);
  auto lut = Table(bits);
  const auto noise = Noise(bytes, 6);
  Copies img(rounds, noise), ref(rounds, noise);
  ColdCompare(
      state, "x_plain", bytes, rounds,
      [&](size_t k) { zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut.data(), img[k], w, h, bits); },
      [&](size_t k) { PlainMap(lut.data(), ref[k], size_t(w) * h, bits); },
      [&](size_t k) {
        std::memcpy(img[k], noise.data(), bytes);
        std::memcpy(ref[k], noise.data(), bytes);
      });
}

void BM_LutMapVsMemcpy(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  const size_t rounds = ColdRounds(3 * bytes, true);
  auto lut = Table(bits);
  const auto noise = Noise(bytes, 6);
  Copies img(rounds, noise);
  ColdMemcpy base(rounds, bytes);
  ColdCompare(
      state, "x_memcpy", bytes, rounds,
      [&](size_t k) { zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut.data(), img[k], w, h, bits); }, base,
      [&](size_t k) { std::memcpy(img[k], noise.data(), bytes); });
}

// 16-bit frames whose samples keep to their low `spread` bits, as a 12- or
// 14-bit sensor's do: the table map's speed depends on how many of the
// table's lines the frame's values touch; the noise above touches them all.
void BM_LutMapSpreadVsMemcpy(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), spread = static_cast<uint32_t>(state.range(2));
  const size_t bytes = size_t(w) * h * 2;
  const size_t rounds = ColdRounds(3 * bytes, true);
  auto lut = Table(16);
  auto noise = Noise(bytes, 6);
  for (size_t i = 1; i < bytes; i += 2) noise[i] = static_cast<uint8_t>(noise[i] & ((1u << (spread - 8)) - 1));
  Copies img(rounds, noise);
  ColdMemcpy base(rounds, bytes);
  ColdCompare(
      state, "x_memcpy", bytes, rounds,
      [&](size_t k) { zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut.data(), img[k], w, h, 16); }, base,
      [&](size_t k) { std::memcpy(img[k], noise.data(), bytes); });
}

template <typename T>
void PlainBin(const uint8_t* s, uint8_t* d, uint32_t w, uint32_t h, uint32_t bx, uint32_t by) {
  const uint32_t ow = w / bx, oh = h / by;
  const uint32_t full = T(~T(0));
  for (uint32_t i = 0; i < oh; ++i)
    for (uint32_t j = 0; j < ow; ++j) {
      uint32_t sum = 0;
      for (uint32_t v = 0; v < by; ++v)
        for (uint32_t u = 0; u < bx; ++u) {
          T x;
          std::memcpy(&x, s + ((size_t(i) * by + v) * w + size_t(j) * bx + u) * sizeof(T), sizeof(T));
          sum += x;
        }
      const T out = static_cast<T>(std::min(sum, full));
      std::memcpy(d + (size_t(i) * ow + j) * sizeof(T), &out, sizeof(T));
    }
}

void BM_SoftBin22(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  auto src = Noise(bytes, 7);
  std::vector<uint8_t> dst(bytes / 4), ref(bytes / 4);
  Compare(
      state, "x_plain", bytes, [&] { zlvimg::PixelsDataSoftBin(src.data(), dst.data(), w, h, bits, 2, 2); },
      [&] {
        if (bits == 8)
          PlainBin<uint8_t>(src.data(), ref.data(), w, h, 2, 2);
        else
          PlainBin<uint16_t>(src.data(), ref.data(), w, h, 2, 2);
      });
}

void BM_SoftBin22VsMemcpy(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  const size_t rounds = ColdRounds(bytes + bytes / 4 + 2 * bytes);
  Copies src(rounds, Noise(bytes, 7)), dst(rounds, std::vector<uint8_t>(bytes / 4));
  ColdMemcpy base(rounds, bytes);
  ColdCompare(
      state, "x_memcpy", bytes, rounds,
      [&](size_t k) { zlvimg::PixelsDataSoftBin(src[k], dst[k], w, h, bits, 2, 2); }, base, NoRefresh);
}

#ifdef ZELVIC_HAVE_OPENCV
void BM_Demosaic(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  auto src = Noise(bytes, 8);
  std::vector<uint8_t> dst(bytes * 3);
  const int type = bits == 8 ? CV_8UC1 : CV_16UC1;
  cv::Mat in(static_cast<int>(h), static_cast<int>(w), type, src.data());
  cv::Mat out;
  Compare(
      state, "x_opencv", bytes, [&] { zlvimg::ZELVICDemosaic(src.data(), w, h, bits, dst.data(), 1); },
      [&] { cv::cvtColor(in, out, cv::COLOR_BayerGB2BGR); });
}
#endif

void BM_DemosaicVsMemcpy(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  const size_t rounds = ColdRounds(bytes + 3 * bytes + 6 * bytes);
  Copies src(rounds, Noise(bytes, 8)), dst(rounds, std::vector<uint8_t>(bytes * 3));
  ColdMemcpy base(rounds, bytes * 3);
  ColdCompare(
      state, "x_memcpy", bytes * 3, rounds,
      [&](size_t k) { zlvimg::ZELVICDemosaic(src[k], w, h, bits, dst[k], 1); }, base, NoRefresh);
}

void Frames(benchmark::internal::Benchmark* b) {
  for (int bits : {8, 16})
    for (auto wh : {std::pair<int, int>{1280, 960}, {3000, 2000}, {6000, 4000}})
      b->Args({wh.first, wh.second, bits});
  b->ArgNames({"w", "h", "bits"})->UseManualTime()->Unit(benchmark::kMillisecond);
}

void Frames16(benchmark::internal::Benchmark* b) {
  for (auto wh : {std::pair<int, int>{1280, 960}, {3000, 2000}, {6000, 4000}})
    b->Args({wh.first, wh.second, 16});
  b->ArgNames({"w", "h", "bits"})->UseManualTime()->Unit(benchmark::kMillisecond);
}

void Spreads(benchmark::internal::Benchmark* b) {
  for (int spread : {12, 14})
    for (auto wh : {std::pair<int, int>{3000, 2000}, {6000, 4000}}) b->Args({wh.first, wh.second, spread});
  b->ArgNames({"w", "h", "spread"})->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Crop)->Apply(Frames);
BENCHMARK(BM_FlipCopy)->Apply(Frames);
BENCHMARK(BM_FlipInPlace)->Apply(Frames);
BENCHMARK(BM_Raw16To8)->Apply(Frames16);
BENCHMARK(BM_Stretch)->Apply(Frames16);
BENCHMARK(BM_LutMap)->Apply(Frames);
BENCHMARK(BM_LutMapVsMemcpy)->Apply(Frames);
BENCHMARK(BM_LutMapSpreadVsMemcpy)->Apply(Spreads);
BENCHMARK(BM_SoftBin22)->Apply(Frames);
BENCHMARK(BM_SoftBin22VsMemcpy)->Apply(Frames);
#ifdef ZELVIC_HAVE_OPENCV
BENCHMARK(BM_Demosaic)->Apply(Frames);
#endif
BENCHMARK(BM_DemosaicVsMemcpy)->Apply(Frames);

}  // namespace

int main(int argc, char** argv) {
  // The routines log at the library's default level; a benchmark wants none.
  gl_msgEnable = 0;
#ifdef ZELVIC_HAVE_OPENCV
  cv::setNumThreads(1);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
