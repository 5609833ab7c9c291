// Frame-path image routines against a baseline timed in the same benchmark:
// memcpy of the same bytes for the copies and byte-wise passes, OpenCV's
// Bayer-to-BGR conversion for the demosaic (when OpenCV is available), and a
// plain loop for the block sum and the table map. Each benchmark reports the
// routine's time and the ratio to its baseline ("x_memcpy", "x_opencv",
// "x_plain"); a ratio below 1 means the routine is faster. Single-threaded.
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

// Runs the routine and its baseline alternately; the routine's time is the
// benchmark's, and the baseline's total becomes the ratio counter.
template <typename Routine, typename Baseline>
void Compare(benchmark::State& state, const char* counter, size_t bytes, Routine routine,
             Baseline baseline) {
  routine();
  baseline();
  double routine_s = 0, baseline_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    routine();
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    baseline();
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    const double r = std::chrono::duration<double>(t1 - t0).count();
    routine_s += r;
    baseline_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(r);
  }
  state.counters[counter] = baseline_s > 0 ? routine_s / baseline_s : 0;
  state.counters["base_ms"] = 1e3 * baseline_s / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

uint32_t W(const benchmark::State& s) { return static_cast<uint32_t>(s.range(0)); }
uint32_t H(const benchmark::State& s) { return static_cast<uint32_t>(s.range(1)); }
uint32_t Bits(const benchmark::State& s) { return static_cast<uint32_t>(s.range(2)); }
size_t FrameBytes(const benchmark::State& s) { return size_t(W(s)) * H(s) * Bits(s) / 8; }

// A window 32 pixels in from every edge: row-wise copies.
void BM_Crop(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  auto src = Noise(FrameBytes(state), 1);
  const uint32_t ww = w - 64, wh = h - 64;
  const size_t bytes = size_t(ww) * wh * bits / 8;
  std::vector<uint8_t> dst(bytes), ref(bytes);
  Compare(
      state, "x_memcpy", bytes,
      [&] { zlvimg::ZELVICImageROI(src.data(), w, h, bits, dst.data(), 32, 32, ww, wh); },
      [&] { std::memcpy(ref.data(), src.data(), bytes); });
}

void BM_FlipCopy(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  auto src = Noise(bytes, 2);
  std::vector<uint8_t> dst(bytes), ref(bytes);
  Compare(
      state, "x_memcpy", bytes, [&] { zlvimg::ZELVICFlip(src.data(), w, h, bits, 1, dst.data(), 0); },
      [&] { std::memcpy(ref.data(), src.data(), bytes); });
}

void BM_FlipInPlace(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  auto img = Noise(bytes, 3);
  std::vector<uint8_t> ref(bytes);
  Compare(
      state, "x_memcpy", bytes, [&] { zlvimg::ZELVICFlip(img.data(), w, h, bits, 1, 0); },
      [&] { std::memcpy(ref.data(), img.data(), bytes); });
}

// 16-bit frames only: memcpy of the 16-bit frame as the baseline.
void BM_Raw16To8(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state);
  const size_t bytes = size_t(w) * h * 2;
  auto img = Noise(bytes, 4);
  std::vector<uint8_t> ref(bytes);
  Compare(
      state, "x_memcpy", bytes, [&] { zlvimg::ImgProcess_RAW16_TO_RAW8(img.data(), w, h); },
      [&] { std::memcpy(ref.data(), img.data(), bytes); });
}

void BM_Stretch(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state);
  const size_t bytes = size_t(w) * h * 2;
  auto src = Noise(bytes, 5);
  std::vector<uint8_t> dst(size_t(w) * h), ref(bytes);
  Compare(
      state, "x_memcpy", bytes, [&] { zlvimg::Bit16To8_Stretch(src.data(), dst.data(), w, h, 1000, 30000); },
      [&] { std::memcpy(ref.data(), src.data(), bytes); });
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

void BM_LutMap(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  auto lut = Table(bits);
  auto img = Noise(bytes, 6), ref = img;
  Compare(
      state, "x_plain", bytes,
      [&] { zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut.data(), img.data(), w, h, bits); },
      [&] { PlainMap(lut.data(), ref.data(), size_t(w) * h, bits); });
}

void BM_LutMapVsMemcpy(benchmark::State& state) {
  const uint32_t w = W(state), h = H(state), bits = Bits(state);
  const size_t bytes = FrameBytes(state);
  auto lut = Table(bits);
  auto img = Noise(bytes, 6);
  std::vector<uint8_t> ref(bytes);
  Compare(
      state, "x_memcpy", bytes,
      [&] { zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut.data(), img.data(), w, h, bits); },
      [&] { std::memcpy(ref.data(), img.data(), bytes); });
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
  auto src = Noise(bytes, 7);
  std::vector<uint8_t> dst(bytes / 4), ref(bytes);
  Compare(
      state, "x_memcpy", bytes, [&] { zlvimg::PixelsDataSoftBin(src.data(), dst.data(), w, h, bits, 2, 2); },
      [&] { std::memcpy(ref.data(), src.data(), bytes); });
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
  auto src = Noise(bytes, 8);
  std::vector<uint8_t> dst(bytes * 3), ref(bytes * 3);
  Compare(
      state, "x_memcpy", bytes * 3, [&] { zlvimg::ZELVICDemosaic(src.data(), w, h, bits, dst.data(), 1); },
      [&] { std::memcpy(ref.data(), dst.data(), bytes * 3); });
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

BENCHMARK(BM_Crop)->Apply(Frames);
BENCHMARK(BM_FlipCopy)->Apply(Frames);
BENCHMARK(BM_FlipInPlace)->Apply(Frames);
BENCHMARK(BM_Raw16To8)->Apply(Frames16);
BENCHMARK(BM_Stretch)->Apply(Frames16);
BENCHMARK(BM_LutMap)->Apply(Frames);
BENCHMARK(BM_LutMapVsMemcpy)->Apply(Frames);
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
