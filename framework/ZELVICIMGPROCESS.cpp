#include "ZELVICIMGPROCESS.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ZLVBASE.h"
#include "ZLVLOG.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "16-bit samples are read as native little-endian values"
#endif

#if defined(__GNUC__)
#define ZLV_INLINE inline __attribute__((always_inline))
#else
#define ZLV_INLINE inline
#endif

namespace zlvimg {
namespace {

// Frame buffers carry no alignment promise, so 16-bit samples are moved with
// memcpy; the compiler turns these into plain (vectorisable) loads and stores.
template <typename T>
inline T Load(const uint8_t* base, size_t i) {
  T v;
  std::memcpy(&v, base + i * sizeof(T), sizeof(T));
  return v;
}
template <typename T>
inline void Store(uint8_t* base, size_t i, T v) {
  std::memcpy(base + i * sizeof(T), &v, sizeof(T));
}

// Hot loops run over blocks of this many samples: a trip count the compiler
// knows lets it vectorise them at the project's optimisation level; a scalar
// loop of the same body finishes each row.
constexpr uint32_t kBlock = 64;

// Double to integer of a sample range, saturating (NaN gives 0), so that no
// setting can make the conversion itself overflow.
inline int32_t SaturateTrunc(double v, int32_t full) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(full)) return full;
  return static_cast<int32_t>(v);
}

#if defined(__GNUC__) && defined(__x86_64__)
// x86-64 promises only SSE2, which lacks the shuffles and widths the hottest
// loops want; those loops are also built for AVX2 and chosen at run time.
#define ZLV_X86_AVX2 1
bool HaveAvx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}
#endif

}  // namespace

// ---------------------------------------------------------------- geometry

int ZELVICImageROI(const void* src, uint32_t srcw, uint32_t srch, uint32_t bpp, void* dst,
                   uint32_t xstart, uint32_t ystart, uint32_t xsize, uint32_t ysize) {
  if (src == nullptr || dst == nullptr) {
    ZlvLog(4, "ZLVBASE", "ZELVICImageROI", "No allocated the src or dist memory!!!");
    return -1;
  }
  // 64-bit sums: a start near 2^32 must not wrap into a window that "fits".
  if (static_cast<uint64_t>(xstart) + xsize > srcw || static_cast<uint64_t>(ystart) + ysize > srch) {
    ZlvLog(4, "ZLVBASE", "ZELVICImageROI",
           "roixstart = %d + roixsize = %d > chipoutputsizex = %d "
           "|| roiystart = %d + roiysize = %d > chipoutputsizey = %d",
           xstart, xsize, srcw, ystart, ysize, srch);
    return -1;
  }
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  // memmove: a window moved within one buffer only ever moves towards its start.
  if (xsize == srcw && ysize == srch) {
    std::memmove(d, s, static_cast<size_t>(bpp) * srcw * srch / 8);
    return 0;
  }
  const size_t pitch = static_cast<size_t>(srcw) * bpp / 8;
  const size_t row = static_cast<size_t>(xsize) * bpp / 8;
  s += static_cast<size_t>(ystart) * pitch + static_cast<size_t>(xstart) * bpp / 8;
  for (uint32_t y = 0; y < ysize; ++y, s += pitch, d += row) std::memmove(d, s, row);
  return 0;
}

namespace {

// Sample i of s through the cut into sample i of d.
template <SampleCut CUT>
ZLV_INLINE void CutOne(const uint8_t* s, uint8_t* d, size_t i) {
  const uint16_t v = Load<uint16_t>(s, i);
  if constexpr (CUT == SampleCut::Swap16)
    Store<uint16_t>(d, i, __builtin_bswap16(v));
  else if constexpr (CUT == SampleCut::High8)
    d[i] = static_cast<uint8_t>(v >> 8);
  else
    d[i] = static_cast<uint8_t>(v);
}

// n samples of one row through the cut; src and dst do not overlap.
template <SampleCut CUT>
ZLV_INLINE void CutSpan(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n) {
  if constexpr (CUT == SampleCut::Copy8 || CUT == SampleCut::Copy16) {
    std::memcpy(d, s, n * SampleCutIn(CUT));
  } else {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
      const uint8_t* p = s + 2 * i;
      uint8_t* q = d + i * SampleCutOut(CUT);
#pragma GCC unroll 64
      for (uint32_t k = 0; k < kBlock; ++k) CutOne<CUT>(p, q, k);
    }
    for (; i < n; ++i) CutOne<CUT>(s, d, i);
  }
}

// One sample that a ring's wrap may split: its bytes fetched one by one.
template <SampleCut CUT>
void CutSplitSample(const uint8_t* a, uint64_t first, const uint8_t* b, uint64_t at, uint8_t* d) {
  uint8_t bytes[2];
  for (uint32_t k = 0; k < SampleCutIn(CUT); ++k) bytes[k] = at + k < first ? a[at + k] : b[at + k - first];
  CutSpan<CUT>(bytes, d, 1);
}

template <SampleCut CUT>
ZLV_INLINE void CutWindowBody(const uint8_t* a, uint64_t first, const uint8_t* b, uint32_t srcw, uint32_t xstart,
                              uint32_t ystart, uint32_t xsize, uint32_t ysize, uint8_t* d) {
  constexpr uint32_t zi = SampleCutIn(CUT), zo = SampleCutOut(CUT);
  const uint64_t row = static_cast<uint64_t>(xsize) * zi;
  for (uint32_t y = 0; y < ysize; ++y, d += static_cast<size_t>(xsize) * zo) {
    const uint64_t at = ((static_cast<uint64_t>(ystart) + y) * srcw + xstart) * zi;
    if (at + row <= first) {
      CutSpan<CUT>(a + at, d, xsize);
    } else if (at >= first) {
      CutSpan<CUT>(b + (at - first), d, xsize);
    } else {
      // The row the wrap cuts: the samples before it, the one it may split,
      // the samples after.
      const uint32_t before = static_cast<uint32_t>((first - at) / zi);
      CutSpan<CUT>(a + at, d, before);
      uint64_t next = at + static_cast<uint64_t>(before) * zi;
      uint32_t done = before;
      if (next < first) {
        CutSplitSample<CUT>(a, first, b, next, d + static_cast<size_t>(done) * zo);
        next += zi;
        ++done;
      }
      CutSpan<CUT>(b + (next - first), d + static_cast<size_t>(done) * zo, xsize - done);
    }
  }
}

using CutWindowFn = void (*)(const uint8_t*, uint64_t, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t, uint8_t*);

template <SampleCut CUT>
void CutWindowPlain(const uint8_t* a, uint64_t first, const uint8_t* b, uint32_t srcw, uint32_t xstart,
                    uint32_t ystart, uint32_t xsize, uint32_t ysize, uint8_t* d) {
  CutWindowBody<CUT>(a, first, b, srcw, xstart, ystart, xsize, ysize, d);
}

#ifdef ZLV_X86_AVX2
template <SampleCut CUT>
__attribute__((target("avx2"))) void CutWindowAvx2(const uint8_t* a, uint64_t first, const uint8_t* b,
                                                   uint32_t srcw, uint32_t xstart, uint32_t ystart,
                                                   uint32_t xsize, uint32_t ysize, uint8_t* d) {
  CutWindowBody<CUT>(a, first, b, srcw, xstart, ystart, xsize, ysize, d);
}
#endif

template <SampleCut CUT>
CutWindowFn PickCutWindow() {
#ifdef ZLV_X86_AVX2
  if (HaveAvx2()) return CutWindowAvx2<CUT>;
#endif
  return CutWindowPlain<CUT>;
}

}  // namespace

void ZELVICCutWindow(const uint8_t* a, uint64_t first, const uint8_t* b, uint32_t srcw, uint32_t xstart,
                     uint32_t ystart, uint32_t xsize, uint32_t ysize, SampleCut cut, void* dst) {
  if (a == nullptr || dst == nullptr) return;
  uint8_t* d = static_cast<uint8_t*>(dst);
  switch (cut) {
    case SampleCut::Copy8:
      return PickCutWindow<SampleCut::Copy8>()(a, first, b, srcw, xstart, ystart, xsize, ysize, d);
    case SampleCut::Copy16:
      return PickCutWindow<SampleCut::Copy16>()(a, first, b, srcw, xstart, ystart, xsize, ysize, d);
    case SampleCut::Swap16:
      return PickCutWindow<SampleCut::Swap16>()(a, first, b, srcw, xstart, ystart, xsize, ysize, d);
    case SampleCut::High8:
      return PickCutWindow<SampleCut::High8>()(a, first, b, srcw, xstart, ystart, xsize, ysize, d);
    case SampleCut::SwapHigh8:
      return PickCutWindow<SampleCut::SwapHigh8>()(a, first, b, srcw, xstart, ystart, xsize, ysize, d);
  }
}

int ZELVICFlip(void* img, uint32_t width, uint32_t height, uint32_t bpp, int channels, int mode) {
  if (img == nullptr) {
    ZlvLog(4, "ZLVBASE", "ZELVICFlip", "No allocated the src or dist memory!!!");
    return -1;
  }
  if (mode != 0 || channels < 0) return -1;
  const size_t row = static_cast<size_t>(channels) * (static_cast<size_t>(width) * bpp / 8);
  uint8_t* p = static_cast<uint8_t*>(img);
  // Rows are swapped through a small stack piece instead of a scratch row:
  // nothing to allocate, so nothing that can fail half-way through the frame.
  uint8_t piece[4096];
  for (uint32_t i = 0; i < height / 2; ++i) {
    uint8_t* a = p + i * row;
    uint8_t* b = p + (static_cast<size_t>(height) - 1 - i) * row;
    for (size_t off = 0; off < row; off += sizeof piece) {
      const size_t n = std::min(sizeof piece, row - off);
      std::memcpy(piece, a + off, n);
      std::memcpy(a + off, b + off, n);
      std::memcpy(b + off, piece, n);
    }
  }
  return 0;
}

int ZELVICFlip(const void* src, uint32_t width, uint32_t height, uint32_t bpp, int channels,
               void* dst, int mode) {
  if (src == nullptr || dst == nullptr) {
    ZlvLog(4, "ZLVBASE", "ZELVICFlip", "No allocated the src or dist memory!!!");
    return -1;
  }
  if (mode != 0 || channels < 0) return -1;
  if (src == dst) return ZELVICFlip(dst, width, height, bpp, channels, mode);
  const size_t row = static_cast<size_t>(channels) * (static_cast<size_t>(width) * bpp / 8);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (uint32_t i = 0; i < height; ++i)
    std::memcpy(d + i * row, s + (static_cast<size_t>(height) - 1 - i) * row, row);
  return 0;
}

namespace {

// Source index (i * (n - 1)) / (m - 1) for i = 0, 1, ... without a division
// per step. An output of one sample takes the first source sample.
class PointStep {
 public:
  PointStep(uint32_t srcn, uint32_t dstn)
      : den_(dstn > 1 ? dstn - 1 : 1),
        whole_(dstn > 1 ? (srcn - 1) / den_ : 0),
        part_(dstn > 1 ? (srcn - 1) % den_ : 0) {}
  size_t Index() const { return index_; }
  void Next() {
    index_ += whole_;
    rest_ += part_;
    if (rest_ >= den_) {
      rest_ -= den_;
      ++index_;
    }
  }

 private:
  uint32_t den_;
  uint32_t whole_;
  uint32_t part_;
  size_t index_ = 0;
  uint32_t rest_ = 0;
};

}  // namespace

int ZLVImgResize(const void* src, uint32_t bpp, uint32_t channels, uint32_t srcw, uint32_t srch,
                 void* dst, uint32_t dstw, uint32_t dsth) {
  ZlvLog(4, "ZLVBASE", "ZLVImgResize", "bpp,channels,sc_width,sc_hegiht,dst_width,dst_height %d %d,%d %d %d %d", bpp,
         channels, srcw, srch, dstw, dsth);
  if (src == nullptr || dst == nullptr) return -1;
  if (dstw > srcw || dsth > srch) {
    ZlvLog(4, "ZLVBASE", "ZLVImgResize", "ZLVImgResize can not zoom out the image");
    return -1;
  }
  if (dsth == 0 || dstw == 0 || (bpp != 8 && bpp != 16)) return 0;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  PointStep sy(srch, dsth);
  for (uint32_t i = 0; i < dsth; ++i, sy.Next()) {
    const size_t srow = sy.Index() * srcw;
    const size_t drow = static_cast<size_t>(i) * dstw;
    PointStep sx(srcw, dstw);
    if (bpp == 8) {
      for (uint32_t j = 0; j < dstw; ++j, sx.Next()) {
        const uint8_t* from = s + (srow + sx.Index()) * channels;
        uint8_t* to = d + (drow + j) * channels;
        for (uint32_t k = 0; k < channels; ++k) to[k] = from[k];
      }
    } else {
      for (uint32_t j = 0; j < dstw; ++j, sx.Next())
        Store<uint16_t>(d, drow + j, Load<uint16_t>(s, srow + sx.Index()));
    }
  }
  return 0;
}

namespace {

// One output row of a block sum. With the horizontal bin BX known at compile
// time (1 to 4), blocks of kBlock outputs first add the biny source rows column
// by column, then the BX neighbours; both loops have fixed trip counts and
// vectorise. BX 0 is the general loop for any bin.
template <typename T, typename Acc, uint32_t BX>
ZLV_INLINE void SoftBinRow(const uint8_t* s, uint8_t* d, uint32_t width, uint32_t outw, uint32_t binx,
                uint32_t biny) {
  constexpr Acc kMax = static_cast<Acc>(T(~T(0)));
  constexpr size_t z = sizeof(T);
  const size_t pitch = static_cast<size_t>(width) * z;
  uint32_t j0 = 0;
#if defined(__GNUC__)
  if constexpr (BX == 2 && sizeof(T) == 1 && sizeof(Acc) == 2) {
    // Pairs of 8-bit samples: a 16-bit lane holds one pair, so its two
    // bytes added are the pair's sum, with no shuffle at all.
    typedef uint16_t V16u16 __attribute__((vector_size(32)));
    typedef uint8_t V16u8b __attribute__((vector_size(16)));
    for (; j0 + 16 <= outw; j0 += 16) {
      const uint8_t* p = s + static_cast<size_t>(j0) * 2;
      V16u16 acc{};
      for (uint32_t v = 0; v < biny; ++v, p += pitch) {
        V16u16 x;
        std::memcpy(&x, p, sizeof x);
        acc += (x & 0xFF) + (x >> 8);
      }
      acc = acc > kMax ? V16u16{} + kMax : acc;
      const V16u8b o = __builtin_convertvector(acc, V16u8b);
      std::memcpy(d + j0, &o, sizeof o);
    }
  }
#endif
  if constexpr (BX != 0) {
    constexpr uint32_t kCols = kBlock * BX;
    for (; j0 + kBlock <= outw; j0 += kBlock) {
      const uint8_t* p = s + static_cast<size_t>(j0) * BX * z;
      Acc col[kCols];
      for (uint32_t k = 0; k < kCols; ++k) col[k] = Load<T>(p, k);
      for (uint32_t v = 1; v < biny; ++v) {
        p += pitch;
        for (uint32_t k = 0; k < kCols; ++k) col[k] += Load<T>(p, k);
      }
      T out[kBlock];
      for (uint32_t j = 0; j < kBlock; ++j) {
        Acc sum = 0;
        for (uint32_t u = 0; u < BX; ++u) sum += col[j * BX + u];
        out[j] = static_cast<T>(std::min(sum, kMax));
      }
      std::memcpy(d + static_cast<size_t>(j0) * z, out, sizeof out);
    }
  }
  for (; j0 < outw; ++j0) {
    Acc sum = 0;
    const uint8_t* p = s + static_cast<size_t>(j0) * binx * z;
    for (uint32_t v = 0; v < biny; ++v, p += pitch)
      for (uint32_t u = 0; u < binx; ++u) sum += Load<T>(p, u);
    Store<T>(d, j0, static_cast<T>(std::min(sum, kMax)));
  }
}

// The rows of a block sum with sums of type Acc.
template <typename T, typename Acc>
ZLV_INLINE void SoftBinRows(const uint8_t* s, uint8_t* d, uint32_t width, uint32_t height, uint32_t binx,
                            uint32_t biny) {
  const uint32_t outw = width / binx;
  const uint32_t outh = height / biny;
  for (uint32_t i = 0; i < outh; ++i) {
    const uint8_t* srow = s + static_cast<size_t>(i) * biny * width * sizeof(T);
    uint8_t* drow = d + static_cast<size_t>(i) * outw * sizeof(T);
    if (binx == 1)
      SoftBinRow<T, Acc, 1>(srow, drow, width, outw, binx, biny);
    else if (binx == 2)
      SoftBinRow<T, Acc, 2>(srow, drow, width, outw, binx, biny);
    else if (binx == 3)
      SoftBinRow<T, Acc, 3>(srow, drow, width, outw, binx, biny);
    else if (binx == 4)
      SoftBinRow<T, Acc, 4>(srow, drow, width, outw, binx, biny);
    else
      SoftBinRow<T, Acc, 0>(srow, drow, width, outw, binx, biny);
  }
}

// The narrowest sum that holds a block: 16 bits hold up to 257 8-bit
// samples, 32 bits up to 65536 of either; lanes half as wide do twice the
// work per instruction.
template <typename T>
ZLV_INLINE void SoftBinBody(const uint8_t* s, uint8_t* d, uint32_t width, uint32_t height, uint32_t binx,
                            uint32_t biny) {
  const uint64_t block = static_cast<uint64_t>(binx) * biny;
  if (sizeof(T) == 1 && block <= 257)
    SoftBinRows<T, uint16_t>(s, d, width, height, binx, biny);
  else if (block <= 65536)
    SoftBinRows<T, uint32_t>(s, d, width, height, binx, biny);
  else
    SoftBinRows<T, uint64_t>(s, d, width, height, binx, biny);
}

template <typename T>
void SoftBinPlain(const uint8_t* s, uint8_t* d, uint32_t width, uint32_t height, uint32_t binx, uint32_t biny) {
  SoftBinBody<T>(s, d, width, height, binx, biny);
}

#ifdef ZLV_X86_AVX2
template <typename T>
__attribute__((target("avx2"))) void SoftBinAvx2(const uint8_t* s, uint8_t* d, uint32_t width, uint32_t height,
                                                 uint32_t binx, uint32_t biny) {
  SoftBinBody<T>(s, d, width, height, binx, biny);
}
#endif

template <typename T>
void SoftBin(const uint8_t* s, uint8_t* d, uint32_t width, uint32_t height, uint32_t binx, uint32_t biny) {
#ifdef ZLV_X86_AVX2
  if (HaveAvx2()) return SoftBinAvx2<T>(s, d, width, height, binx, biny);
#endif
  SoftBinPlain<T>(s, d, width, height, binx, biny);
}

// 2n x 2n blocks of an 8-bit mosaic into 2 x 2 cells of same-colour means.
template <uint32_t N>
int ConvertToSoftBin(const void* src, uint32_t width, uint32_t height, void* dst) {
  if (src == nullptr || dst == nullptr) return -1;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint32_t rows = height / (2 * N);
  const uint32_t cols = width / (2 * N);
  for (uint32_t I = 0; I < rows; ++I) {
    for (uint32_t a = 0; a < 2; ++a) {
      const uint64_t r = 2 * static_cast<uint64_t>(I) + a;
      uint8_t* out = d + (N == 3 ? r * width / 3 : r * (width / N));
      for (uint32_t J = 0; J < cols; ++J) {
        for (uint32_t b = 0; b < 2; ++b) {
          uint32_t sum = 0;
          for (uint32_t u = 0; u < N; ++u) {
            const uint8_t* row = s + (2 * N * static_cast<size_t>(I) + a + 2 * u) * width;
            for (uint32_t v = 0; v < N; ++v) sum += row[2 * N * static_cast<size_t>(J) + b + 2 * v];
          }
          out[2 * J + b] = static_cast<uint8_t>(sum / (N * N));
        }
      }
    }
  }
  return 0;
}

}  // namespace

int PixelsDataSoftBin(const void* src, void* dst, uint32_t width, uint32_t height, uint32_t bpp,
                      uint32_t binx, uint32_t biny) {
  if (bpp != 8 && bpp != 16) return -1;
  if (src == nullptr || dst == nullptr) {
    ZlvLog(4, "ZLVBASE", "PixelsDataSoftBin", "No allocated the src or dist memory!!!");
    return -1;
  }
  if (binx == 0 || biny == 0) {
    ZlvLog(4, "ZLVBASE", "PixelsDataSoftBin", "bin %d x %d not possible", binx, biny);
    return -1;
  }
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  if (bpp == 8)
    SoftBin<uint8_t>(s, d, width, height, binx, biny);
  else
    SoftBin<uint16_t>(s, d, width, height, binx, biny);
  return 0;
}

int ZLVConvertToSoftBIN22(const void* src, uint32_t, uint32_t width, uint32_t height, void* dst) {
  return ConvertToSoftBin<2>(src, width, height, dst);
}
int ZLVConvertToSoftBIN33(const void* src, uint32_t, uint32_t width, uint32_t height, void* dst) {
  return ConvertToSoftBin<3>(src, width, height, dst);
}
int ZLVConvertToSoftBIN44(const void* src, uint32_t, uint32_t width, uint32_t height, void* dst) {
  return ConvertToSoftBin<4>(src, width, height, dst);
}

// ---------------------------------------------------------------- colour

namespace {

// Interior pixels c0 .. c0 + n - 1 of one output row. u, m and d point at
// column c0 - 1 of the rows above, at and below; o at output pixel c0. Green
// sites are those whose k has parity gpar; SAME is the output sample that takes
// the colour of this row's non-green sites. N, when not 0, is n known at
// compile time.
template <typename T, typename Acc, int SAME, uint32_t N>
inline void DemosaicSpan(const uint8_t* __restrict u, const uint8_t* __restrict m,
                         const uint8_t* __restrict d, uint8_t* __restrict o, uint32_t n, uint32_t gpar) {
  const uint32_t count = N != 0 ? N : n;
  for (uint32_t k = 0; k < count; ++k) {
    const Acc vs = Acc(Load<T>(u, k + 1)) + Load<T>(d, k + 1);
    const Acc hs = Acc(Load<T>(m, k)) + Load<T>(m, k + 2);
    const Acc dg = Acc(Load<T>(u, k)) + Load<T>(u, k + 2) + Load<T>(d, k) + Load<T>(d, k + 2);
    const T own = Load<T>(m, k + 1);
    const bool green = (k & 1) == gpar;
    const T g = green ? own : T((vs + hs + 2) >> 2);
    const T same = green ? T((hs + 1) >> 1) : own;
    const T other = green ? T((vs + 1) >> 1) : T((dg + 2) >> 2);
    Store<T>(o, 3 * k + SAME, same);
    Store<T>(o, 3 * k + 1, g);
    Store<T>(o, 3 * k + 2 - SAME, other);
  }
}

#if defined(__GNUC__)
// Sixteen-byte vectors of the compiler's vector extension: the same source is
// NEON on ARM and SSE/AVX on x86.
typedef uint8_t V16u8 __attribute__((vector_size(16)));
typedef uint16_t V8u16 __attribute__((vector_size(16)));
typedef uint32_t V4u32 __attribute__((vector_size(16)));

template <typename V>
ZLV_INLINE V LoadV(const uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
ZLV_INLINE void StoreV(uint8_t* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Three vectors of L lanes interleaved into 3 x L lanes (a0 b0 c0 a1 ...), each
// output vector built by two two-source shuffles: a and b first, then c.
#define ZLV_AB(L, n, j) ((((n) * L + (j)) % 3) == 1 ? L + ((n) * L + (j)) / 3 : ((n) * L + (j)) / 3)
#define ZLV_TC(L, n, j) ((((n) * L + (j)) % 3) == 2 ? L + ((n) * L + (j)) / 3 : (j))
#define ZLV_8(F, L, n) F(L, n, 0), F(L, n, 1), F(L, n, 2), F(L, n, 3), F(L, n, 4), F(L, n, 5), F(L, n, 6), F(L, n, 7)
#define ZLV_16(F, L, n)                                                                                  \
  ZLV_8(F, L, n), F(L, n, 8), F(L, n, 9), F(L, n, 10), F(L, n, 11), F(L, n, 12), F(L, n, 13), F(L, n, 14), \
      F(L, n, 15)

ZLV_INLINE void Interleave3(V16u8 a, V16u8 b, V16u8 c, uint8_t* o) {
  StoreV(o, __builtin_shufflevector(__builtin_shufflevector(a, b, ZLV_16(ZLV_AB, 16, 0)), c, ZLV_16(ZLV_TC, 16, 0)));
  StoreV(o + 16,
         __builtin_shufflevector(__builtin_shufflevector(a, b, ZLV_16(ZLV_AB, 16, 1)), c, ZLV_16(ZLV_TC, 16, 1)));
  StoreV(o + 32,
         __builtin_shufflevector(__builtin_shufflevector(a, b, ZLV_16(ZLV_AB, 16, 2)), c, ZLV_16(ZLV_TC, 16, 2)));
}
ZLV_INLINE void Interleave3(V8u16 a, V8u16 b, V8u16 c, uint8_t* o) {
  StoreV(o, __builtin_shufflevector(__builtin_shufflevector(a, b, ZLV_8(ZLV_AB, 8, 0)), c, ZLV_8(ZLV_TC, 8, 0)));
  StoreV(o + 16, __builtin_shufflevector(__builtin_shufflevector(a, b, ZLV_8(ZLV_AB, 8, 1)), c, ZLV_8(ZLV_TC, 8, 1)));
  StoreV(o + 32, __builtin_shufflevector(__builtin_shufflevector(a, b, ZLV_8(ZLV_AB, 8, 2)), c, ZLV_8(ZLV_TC, 8, 2)));
}

// One vector of pixels from column c on (u, m, d, o point at column c). A
// lane of W holds an even column's sample in its low half and the next odd
// column's in its high half, so loads one sample to the left and right give
// every neighbour with masks and shifts alone, and the results go back to
// pixel order by one shift and or. GFIRST: column c is a green site.
template <typename W, typename SV, int BITS, bool GFIRST, int SAME>
ZLV_INLINE void DemosaicVector(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o) {
  constexpr size_t z = BITS / 8;
  const W lo = W{} + ((1u << BITS) - 1);
  struct Row {
    W prevodd, even, odd, nexteven;
  };
  auto split = [&](const uint8_t* p) {
    const W l = LoadV<W>(p - z), c = LoadV<W>(p), r = LoadV<W>(p + z);
    return Row{l & lo, c & lo, c >> BITS, r >> BITS};
  };
  const Row a = split(u), b = split(m), e = split(d);
  W se, ge, oe, so, go, oo;
  if constexpr (GFIRST) {
    se = (b.prevodd + b.odd + 1) >> 1;
    ge = b.even;
    oe = (a.even + e.even + 1) >> 1;
    so = b.odd;
    go = (a.odd + e.odd + b.even + b.nexteven + 2) >> 2;
    oo = (a.even + a.nexteven + e.even + e.nexteven + 2) >> 2;
  } else {
    se = b.even;
    ge = (a.even + e.even + b.prevodd + b.odd + 2) >> 2;
    oe = (a.prevodd + a.odd + e.prevodd + e.odd + 2) >> 2;
    so = (b.even + b.nexteven + 1) >> 1;
    go = b.odd;
    oo = (a.odd + e.odd + 1) >> 1;
  }
  const SV same = (SV)(se | (so << BITS));
  const SV green = (SV)(ge | (go << BITS));
  const SV other = (SV)(oe | (oo << BITS));
  if constexpr (SAME == 0)
    Interleave3(same, green, other, o);
  else
    Interleave3(other, green, same, o);
}
#endif

#if defined(__GNUC__) && (defined(__ARM_NEON) || defined(__aarch64__))
constexpr bool kNativeShuffles = true;
#else
// Without byte shuffles (x86 before SSSE3) the vector path is slower than the
// plain loop; x86 gets it through the AVX2 build of the row below.
constexpr bool kNativeShuffles = false;
#endif

template <typename T, typename Acc, int SAME, bool VEC>
ZLV_INLINE void DemosaicRowBody(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o,
                                uint32_t width, uint32_t gpar) {
  constexpr size_t z = sizeof(T);
  uint32_t c = 1;
#if defined(__GNUC__)
  if constexpr (VEC) {
    using W = std::conditional_t<sizeof(T) == 1, V8u16, V4u32>;
    using SV = std::conditional_t<sizeof(T) == 1, V16u8, V8u16>;
    constexpr uint32_t B = 16 / sizeof(T);
    // Column 1 is green when gpar is 1; steps of B keep the parity.
    if (gpar == 1)
      for (; c + B < width; c += B)
        DemosaicVector<W, SV, 8 * sizeof(T), true, SAME>(u + c * z, m + c * z, d + c * z, o + 3 * c * z);
    else
      for (; c + B < width; c += B)
        DemosaicVector<W, SV, 8 * sizeof(T), false, SAME>(u + c * z, m + c * z, d + c * z, o + 3 * c * z);
  }
#endif
  for (; c + kBlock < width; c += kBlock)
    DemosaicSpan<T, Acc, SAME, kBlock>(u + (c - 1) * z, m + (c - 1) * z, d + (c - 1) * z, o + 3 * c * z,
                                       0, gpar ^ (c & 1));
  DemosaicSpan<T, Acc, SAME, 0>(u + (c - 1) * z, m + (c - 1) * z, d + (c - 1) * z, o + 3 * c * z,
                                width - 1 - c, gpar ^ (c & 1));
}

using DemosaicRowFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t, uint32_t);

template <typename T, typename Acc, int SAME>
void DemosaicRow(const uint8_t* u, const uint8_t* m, const uint8_t* d, uint8_t* o, uint32_t width,
                 uint32_t gpar) {
  DemosaicRowBody<T, Acc, SAME, kNativeShuffles>(u, m, d, o, width, gpar);
}

#ifdef ZLV_X86_AVX2
template <typename T, typename Acc, int SAME>
__attribute__((target("avx2"))) void DemosaicRowAvx2(const uint8_t* u, const uint8_t* m, const uint8_t* d,
                                                     uint8_t* o, uint32_t width, uint32_t gpar) {
  DemosaicRowBody<T, Acc, SAME, true>(u, m, d, o, width, gpar);
}
#endif

// The rows' path on this machine.
enum class RowPath { Plain, Vector, Avx2 };
RowPath DemosaicRowPath() {
#ifdef ZLV_X86_AVX2
  if (HaveAvx2()) return RowPath::Avx2;
#endif
  return kNativeShuffles ? RowPath::Vector : RowPath::Plain;
}

// The row routine for this machine: [0] puts the row colour in sample 0, [1] in sample 2.
template <typename T, typename Acc>
void PickDemosaicRows(DemosaicRowFn rows[2]) {
  rows[0] = DemosaicRow<T, Acc, 0>;
  rows[1] = DemosaicRow<T, Acc, 2>;
#ifdef ZLV_X86_AVX2
  if (DemosaicRowPath() == RowPath::Avx2) {
    rows[0] = DemosaicRowAvx2<T, Acc, 0>;
    rows[1] = DemosaicRowAvx2<T, Acc, 2>;
  }
#endif
}

template <typename T, typename Acc>
void Demosaic(const uint8_t* s, uint32_t width, uint32_t height, uint8_t* o, uint8_t pattern) {
  const size_t srow = static_cast<size_t>(width) * sizeof(T);
  const size_t orow = 3 * srow;
  if (width < 3 || height < 3) {
    // No pixel has the neighbours the interpolation needs: all border.
    std::memset(o, 0, orow * height);
    return;
  }
  // Codes 1 and 2 start with a green site; codes 1 and 3 put the even rows'
  // colour into sample 0.
  const uint32_t gshift = (pattern == 1 || pattern == 2) ? 0 : 1;
  const int evensame = (pattern == 1 || pattern == 3) ? 0 : 2;
  DemosaicRowFn rows[2];
  PickDemosaicRows<T, Acc>(rows);
  auto interior = [&](uint32_t r) {
    uint8_t* out = o + r * orow;
    std::memset(out, 0, 3 * sizeof(T));
    std::memset(out + orow - 3 * sizeof(T), 0, 3 * sizeof(T));
    const uint8_t* m = s + r * srow;
    const uint32_t gpar = (r + gshift) & 1;
    const int same = (r & 1) == 0 ? evensame : 2 - evensame;
    rows[same == 0 ? 0 : 1](m - srow, m, m + srow, out, width, gpar);
  };
  if (s == o) {
    // In place: output rows are three times as long as source rows, so going
    // bottom-up each output row lands only on source rows already used.
    std::memset(o + (height - 1) * orow, 0, orow);
    for (uint32_t r = height - 2; r >= 1; --r) interior(r);
    std::memset(o, 0, orow);
  } else {
    std::memset(o, 0, orow);
    for (uint32_t r = 1; r + 1 < height; ++r) interior(r);
    std::memset(o + (height - 1) * orow, 0, orow);
  }
}

}  // namespace

void ZELVICDemosaic(const void* src, uint32_t width, uint32_t height, uint32_t bpp, void* dst,
                    uint8_t pattern) {
  if (src == nullptr || dst == nullptr || pattern < 1 || pattern > 4) return;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* o = static_cast<uint8_t*>(dst);
  if (bpp == 8)
    Demosaic<uint8_t, uint16_t>(s, width, height, o, pattern);
  else if (bpp == 16)
    Demosaic<uint16_t, uint32_t>(s, width, height, o, pattern);
}

const char* ZELVICDemosaicPath() {
  switch (DemosaicRowPath()) {
    case RowPath::Vector:
      return "vector";
    case RowPath::Avx2:
      return "avx2";
    default:
      return "plain";
  }
}

void BuildlLut_Contrast_Brightness_Gamma(int32_t* lut, uint32_t bits, double brightness,
                                         double contrast, double gamma) {
  if (lut == nullptr || (bits != 8 && bits != 16)) return;
  const int32_t full = bits == 8 ? 255 : 65535;
  const double middle = bits == 8 ? 128.0 : 32768.0;
  const double scale = bits == 8 ? 256.0 : 65536.0;
  const double lift = brightness * full;
  const double factor = contrast + 1.0;
  // Each step is clamped in double precision before it becomes an integer,
  // so settings far out of range saturate instead of overflowing.
  for (int32_t i = 0; i <= full; ++i) {
    int32_t e = SaturateTrunc(i + lift, full);
    e = SaturateTrunc((e - middle) * factor + middle, full);
    e = SaturateTrunc(std::pow((e + 0.5) / scale, gamma) * scale - 0.5, full);
    lut[i] = e;
  }
}

namespace {

// The 8-bit map: a 256-entry byte table looked up as sixteen 16-entry
// tables (t + 16k), one byte shuffle each, whose results are picked by the
// sample's top four bits in a tree of blends: each level keeps, per byte, the
// half its next bit selects.
#if defined(__GNUC__)
ZLV_INLINE V16u8 MapBytes16(const V16u8* tables, V16u8 x) {
  const V16u8 lo = x & 15;
  V16u8 level[16];
  for (int k = 0; k < 16; ++k) level[k] = __builtin_shuffle(tables[k], lo);
  for (int bit = 4, n = 16; bit < 8; ++bit, n /= 2) {
    const V16u8 pick = (V16u8)(((x >> bit) & 1) != 0);
    for (int k = 0; k < n / 2; ++k) level[k] = (pick & level[2 * k + 1]) | (~pick & level[2 * k]);
  }
  return level[0];
}
#endif

void MapBytesPlain(const uint8_t* t, uint8_t* p, size_t n) {
  size_t i = 0;
#if defined(__GNUC__)
  if (kNativeShuffles) {
    V16u8 tables[16];
    for (int k = 0; k < 16; ++k) tables[k] = LoadV<V16u8>(t + 16 * k);
    for (; i + 16 <= n; i += 16) StoreV(p + i, MapBytes16(tables, LoadV<V16u8>(p + i)));
  }
#endif
  for (; i < n; ++i) p[i] = t[p[i]];
}

#ifdef ZLV_X86_AVX2
// The same tree on 32 bytes at a time: the AVX2 byte shuffle looks up within
// each 16-byte half, so each table is held in both halves.
__attribute__((target("avx2"))) void MapBytesAvx2(const uint8_t* t, uint8_t* p, size_t n) {
  __m256i tables[16];
  for (int k = 0; k < 16; ++k)
    tables[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * k)));
  const __m256i low = _mm256_set1_epi8(15);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i lo = _mm256_and_si256(x, low);
    __m256i level[16];
    for (int k = 0; k < 16; ++k) level[k] = _mm256_shuffle_epi8(tables[k], lo);
    // The blend reads each byte's top bit: bit 4 + j of the sample moved there.
    const __m256i pick[4] = {_mm256_slli_epi16(x, 3), _mm256_slli_epi16(x, 2), _mm256_slli_epi16(x, 1), x};
    for (int j = 0, m = 8; j < 4; ++j, m /= 2)
      for (int k = 0; k < m; ++k) level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], pick[j]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), level[0]);
  }
  for (; i < n; ++i) p[i] = t[p[i]];
}
#endif

// The 16-bit map, eight samples per step: loads the compiler can schedule
// side by side. Samples of a wide spread of values miss the first-level cache
// on nearly every entry, so the map runs at the pace the second-level cache
// refills it; a gather of eight entries is no faster.
template <typename E>
void MapWordsBody(const E* lut, uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint16_t v[8];
    std::memcpy(v, p + 2 * i, sizeof v);
    for (int k = 0; k < 8; ++k) v[k] = static_cast<uint16_t>(lut[v[k]]);
    std::memcpy(p + 2 * i, v, sizeof v);
  }
  for (; i < n; ++i) Store<uint16_t>(p, i, static_cast<uint16_t>(lut[Load<uint16_t>(p, i)]));
}

// Entries narrowed to the 16 bits a sample keeps take half the cache lines of
// the 32-bit table: fewer refills per sample. Narrowing is one pass over the
// table, paid back from this many samples on, even where the frame's values
// keep to a few lines of the table.
constexpr size_t kNarrowFrom = size_t(1) << 22;

// One narrowed table per thread that maps large frames, made on its first
// such frame: no allocation per frame, and threads mapping frames of
// different cameras do not share it.
uint16_t* NarrowTable() {
  thread_local std::unique_ptr<uint16_t[]> table(new uint16_t[kLutEntries]);
  return table.get();
}

void MapWords(const int32_t* lut, uint8_t* p, size_t n) {
  if (n < kNarrowFrom) return MapWordsBody(lut, p, n);
  uint16_t* t = NarrowTable();
  for (size_t i = 0; i < kLutEntries; ++i) t[i] = static_cast<uint16_t>(lut[i]);
  MapWordsBody(t, p, n);
}

}  // namespace

void ImgProcess_Contrast_Brightness_Gamma(const int32_t* lut, void* img, uint32_t width,
                                          uint32_t height, uint32_t bits) {
  ZlvLog(4, "ZELVICIMGPROCESS", "ImgProcess_Contrast_Brightness_Gamma", "ImgProcess_Contrast_Brightness_Gamma");
  if (lut == nullptr || img == nullptr) return;
  uint8_t* p = static_cast<uint8_t*>(img);
  const size_t n = static_cast<size_t>(width) * height;
  if (bits == 8) {
    uint8_t t[256];
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(lut[i]);
#ifdef ZLV_X86_AVX2
    if (HaveAvx2()) return MapBytesAvx2(t, p, n);
#endif
    MapBytesPlain(t, p, n);
  } else if (bits == 16) {
    MapWords(lut, p, n);
  }
}

void BuildTrackedLut(int32_t* lut, uint32_t& builtbits, double settings[3], uint32_t bits, double brightness,
                     double contrast, double gamma) {
  settings[0] = brightness;
  settings[1] = contrast;
  settings[2] = gamma;
  BuildlLut_Contrast_Brightness_Gamma(lut, bits, brightness, contrast, gamma);
  // Another depth leaves the table as it is, no longer matching the settings.
  builtbits = (bits == 8 || bits == 16) ? bits : 0;
}

void ApplyTrackedLut(int32_t* lut, uint32_t& builtbits, const double settings[3], void* img, uint32_t width,
                     uint32_t height, uint32_t bits) {
  // The entries of the other depth hold whatever an earlier build left:
  // a frame of this depth gets a table made for it first.
  if ((bits == 8 || bits == 16) && bits != builtbits) {
    BuildlLut_Contrast_Brightness_Gamma(lut, bits, settings[0], settings[1], settings[2]);
    builtbits = bits;
  }
  ImgProcess_Contrast_Brightness_Gamma(lut, img, width, height, bits);
}

void ImgProcess_RAW16_TO_RAW8(void* img, uint32_t width, uint32_t height) {
  ZlvLog(4, "ZELVICIMGPROCESS", "ImgProcess_RAW16_TO_RAW8", "width height %d %d", width, height);
  if (img == nullptr) return;
  uint8_t* p = static_cast<uint8_t*>(img);
  const size_t n = static_cast<size_t>(width) * height;
  // Done in place without a scratch frame: output byte i never lies beyond
  // input byte 2i, and each block is read whole before it is written.
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint8_t out[kBlock];
    for (uint32_t k = 0; k < kBlock; ++k) out[k] = static_cast<uint8_t>(Load<uint16_t>(p, i + k) >> 8);
    std::memcpy(p + i, out, kBlock);
  }
  for (; i < n; ++i) p[i] = static_cast<uint8_t>(Load<uint16_t>(p, i) >> 8);
}

namespace {

// (v - black) * factor truncated into 0 .. 255 (0 at or below the black point,
// where the product is not positive either). |v * factor| stays below 2^24,
// so the conversion cannot overflow and the clamp can follow it in integers.
// Products and bytes are separate loops: each keeps to one lane width.
template <uint32_t N>
ZLV_INLINE void StretchSpan(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t n, int32_t black,
                            double factor) {
  const uint32_t count = N != 0 ? N : n;
  int32_t q[N != 0 ? N : kBlock];
  for (uint32_t j = 0; j < count; ++j) {
    const int32_t v = static_cast<int32_t>(Load<uint16_t>(s, j)) - black;
    q[j] = std::min(std::max(static_cast<int32_t>(v * factor), 0), 255);
  }
  for (uint32_t j = 0; j < count; ++j) d[j] = static_cast<uint8_t>(q[j]);
}

ZLV_INLINE void StretchBody(const uint8_t* s, uint8_t* d, size_t n, int32_t black, double factor) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) StretchSpan<kBlock>(s + 2 * i, d + i, 0, black, factor);
  StretchSpan<0>(s + 2 * i, d + i, static_cast<uint32_t>(n - i), black, factor);
}

void StretchFrame(const uint8_t* s, uint8_t* d, size_t n, int32_t black, double factor) {
  StretchBody(s, d, n, black, factor);
}

#ifdef ZLV_X86_AVX2
__attribute__((target("avx2"))) void StretchFrameAvx2(const uint8_t* s, uint8_t* d, size_t n, int32_t black,
                                                      double factor) {
  StretchBody(s, d, n, black, factor);
}
#endif

}  // namespace

void Bit16To8_Stretch(const void* src16, void* dst8, uint32_t width, uint32_t height, uint16_t black,
                      uint16_t white) {
  ZlvLog(4, "ZLVBASE", "Bit16To8_Stretch", "Bit16To8_Stretch");
  if (src16 == nullptr || dst8 == nullptr) return;
  double k = (static_cast<int32_t>(white) - static_cast<int32_t>(black)) / 256.0;
  if (k == 0.0) k = 1.0;
  const double factor = 1.0 / k;
  const int32_t b = black;
  const uint8_t* s = static_cast<const uint8_t*>(src16);
  uint8_t* d = static_cast<uint8_t*>(dst8);
  const size_t n = static_cast<size_t>(width) * height;
  if (factor < 0) {
    // A white point below the black point: every sample is at or below the
    // black point or maps below 0.
    std::memset(d, 0, n);
    return;
  }
#ifdef ZLV_X86_AVX2
  if (HaveAvx2()) return StretchFrameAvx2(s, d, n, b, factor);
#endif
  StretchFrame(s, d, n, b, factor);
}

namespace {

// Defect repair on one sample type. Neighbours that fall outside the frame are
// replaced by the one on the other side, so defects at the edges are repaired
// from what the frame has and nothing outside it is touched.
template <typename T>
void RepairColumns(uint8_t* p, uint32_t width, uint32_t height, uint32_t x, uint32_t firstrow,
                   uint32_t type, uint32_t endrow, bool fast) {
  constexpr double kSqrt2 = 1.4142135623730951;
  constexpr double kSqrt5 = 2.23606797749979;
  constexpr int32_t kFull = static_cast<int32_t>(T(~T(0)));
  const uint32_t span = type == 1 ? 1 : 2;  // defect columns
  if (static_cast<uint64_t>(x) + span > width) return;
  const bool hasleft = x > 0;
  const bool hasright = static_cast<uint64_t>(x) + span < width;
  if (!hasleft && !hasright) return;
  const size_t lc = hasleft ? x - 1 : x + span;
  const size_t rc = hasright ? x + span : x - 1;
  const uint32_t end = std::min(endrow, height);
  auto at = [&](size_t row, size_t col) { return static_cast<int32_t>(Load<T>(p, row * width + col)); };
  auto set = [&](size_t row, size_t col, int32_t v) { Store<T>(p, row * width + col, static_cast<T>(v)); };
  auto put = [&](size_t row, size_t col, double v) { set(row, col, SaturateTrunc(v, kFull)); };
  for (uint32_t row = firstrow; row < end; ++row) {
    const size_t up = row > 0 ? row - 1 : (row + 1 < height ? row + 1 : row);
    const size_t dn = row + 1 < height ? row + 1 : (row > 0 ? row - 1 : row);
    const int32_t l = at(row, lc);
    const int32_t r = at(row, rc);
    if (type == 1 && fast) {
      set(row, x, l / 2 + r / 2);
    } else if (type == 1) {
      const double v = (at(up, rc) + at(up, lc) + at(dn, lc) + at(dn, rc) + kSqrt2 * l + kSqrt2 * r) *
                       0.14644660940672624;
      put(row, x, v);
    } else if (fast) {
      set(row, x, (2 * l) / 3 + r / 3);
      set(row, x + 1, (2 * r) / 3 + l / 3);
    } else if (sizeof(T) == 2) {
      const int32_t ul = at(up, lc), dl = at(dn, lc), ur2 = at(up, rc), dr2 = at(dn, rc);
      put(row, x, (kSqrt5 * l + ur2 + kSqrt2 * r + dr2 + 2 * ul + 2 * dl) * 0.10362391976526439);
      put(row, x + 1, (kSqrt2 * l + ul + kSqrt5 * r + dl + 2 * ur2 + 2 * dr2) * 0.10362391976526439);
    }
  }
}

}  // namespace

int ZLVBadLineProc(void* img, uint32_t width, uint32_t height, uint32_t bpp, uint32_t x,
                   uint32_t firstrow, uint32_t type, uint32_t endrow, bool fast) {
  ZlvLog(4, "ZLVBASE", "ZLVBadLineProc", "start=%d,end=%d\n", x + width * firstrow, x + width * endrow);
  if (img == nullptr || (type != 1 && type != 2)) return 0;
  uint8_t* p = static_cast<uint8_t*>(img);
  if (bpp == 16)
    RepairColumns<uint16_t>(p, width, height, x, firstrow, type, endrow, fast);
  else
    RepairColumns<uint8_t>(p, width, height, x, firstrow, type, endrow, fast);
  return 0;
}

}  // namespace zlvimg

// ---------------------------------------------------------------- ZLVBASE

static_assert(ZLVBASE_LUT_SIZE == zlvimg::kLutEntries, "a camera's table holds every 16-bit sample");

int32_t ZLVBASE::ZELVICImageROI(const void* src, uint32_t srcw, uint32_t srch, uint32_t bpp, void* dst,
                                uint32_t xstart, uint32_t ystart, uint32_t xsize, uint32_t ysize) {
  return zlvimg::ZELVICImageROI(src, srcw, srch, bpp, dst, xstart, ystart, xsize, ysize);
}
int32_t ZLVBASE::ZELVICFlip(const void* src, uint32_t width, uint32_t height, uint32_t bpp, int32_t channels,
                            void* dst, int32_t mode) {
  return zlvimg::ZELVICFlip(src, width, height, bpp, channels, dst, mode);
}
int32_t ZLVBASE::ZELVICFlip(void* img, uint32_t width, uint32_t height, uint32_t bpp, int32_t channels,
                            int32_t mode) {
  return zlvimg::ZELVICFlip(img, width, height, bpp, channels, mode);
}
int32_t ZLVBASE::ZLVImgResize(const void* src, uint32_t bpp, uint32_t channels, uint32_t srcw, uint32_t srch,
                              void* dst, uint32_t dstw, uint32_t dsth) {
  return zlvimg::ZLVImgResize(src, bpp, channels, srcw, srch, dst, dstw, dsth);
}
int32_t ZLVBASE::PixelsDataSoftBin(const void* src, void* dst, uint32_t width, uint32_t height, uint32_t bpp,
                                   uint32_t binx, uint32_t biny) {
  return zlvimg::PixelsDataSoftBin(src, dst, width, height, bpp, binx, biny);
}
int32_t ZLVBASE::ZLVConvertToSoftBIN22(const void* src, uint32_t unused, uint32_t width, uint32_t height,
                                       void* dst) {
  return zlvimg::ZLVConvertToSoftBIN22(src, unused, width, height, dst);
}
int32_t ZLVBASE::ZLVConvertToSoftBIN33(const void* src, uint32_t unused, uint32_t width, uint32_t height,
                                       void* dst) {
  return zlvimg::ZLVConvertToSoftBIN33(src, unused, width, height, dst);
}
int32_t ZLVBASE::ZLVConvertToSoftBIN44(const void* src, uint32_t unused, uint32_t width, uint32_t height,
                                       void* dst) {
  return zlvimg::ZLVConvertToSoftBIN44(src, unused, width, height, dst);
}
// Placeholders that keep their results and do nothing else.
int32_t ZLVBASE::PixelsDataSoftBinTo32BIT(const void*, void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return -1;
}
int32_t ZLVBASE::RoiTwoChannels2OneImage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                         uint8_t*) {
  return 0;
}
void ZLVBASE::ZELVICDemosaic(const void* src, uint32_t width, uint32_t height, uint32_t bpp, void* dst,
                             uint8_t pattern) {
  zlvimg::ZELVICDemosaic(src, width, height, bpp, dst, pattern);
}
void ZLVBASE::BuildlLut_Contrast_Brightness_Gamma(uint32_t bits, double brightness, double contrast,
                                                  double gamma) {
  std::lock_guard<std::mutex> lock(lutmutex);
  zlvimg::BuildTrackedLut(lut, lutbits, lutsettings, bits, brightness, contrast, gamma);
}
void ZLVBASE::ImgProcess_Contrast_Brightness_Gamma(void* img, uint32_t width, uint32_t height, uint32_t bits) {
  std::lock_guard<std::mutex> lock(lutmutex);
  zlvimg::ApplyTrackedLut(lut, lutbits, lutsettings, img, width, height, bits);
}
void ZLVBASE::ImgProcess_RAW16_TO_RAW8(void* img, uint32_t width, uint32_t height) {
  zlvimg::ImgProcess_RAW16_TO_RAW8(img, width, height);
}
void ZLVBASE::Bit16To8_Stretch(const void* src16, void* dst8, uint32_t width, uint32_t height, uint16_t black,
                               uint16_t white) {
  zlvimg::Bit16To8_Stretch(src16, dst8, width, height, black, white);
}
int32_t ZLVBASE::ZLVBadLineProc(void* img, uint32_t width, uint32_t height, uint32_t bpp, uint32_t x,
                                uint32_t firstrow, uint32_t type, uint32_t endrow, bool fast) {
  return zlvimg::ZLVBadLineProc(img, width, height, bpp, x, firstrow, type, endrow, fast);
}
void ZLVBASE::HistInfo(uint32_t, uint32_t, uint8_t*, uint8_t*) {}
void ZLVBASE::calibration_difference(uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                     uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ZLVBASE::CalibrateOverScan(uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
