// Sample byte order: the cameras send 16-bit samples high byte first (the
// USB2 CMOS sensors pack 12 and 14 bits into two bytes); frames are delivered
// as little-endian 16-bit samples with the significant bits at the top.
#include <cstddef>
#include <cstring>

#include "ZLVCAM.h"

namespace {

// Samples handled per block: a fixed count lets the compiler turn the inner
// loop into vector code without a run-time epilogue.
constexpr size_t kBlock = 64;

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

inline void Store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

// Rewrites each 16-bit sample of the frame in place with op(sample).
template <typename Op>
void ForEachSample(uint8_t* buffer, uint32_t w, uint32_t h, Op op) {
  if (buffer == nullptr) return;
  size_t n = static_cast<size_t>(w) * h;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint8_t* p = buffer + 2 * i;
#pragma GCC unroll 64
    for (size_t k = 0; k < kBlock; ++k) Store16(p + 2 * k, op(Load16(p + 2 * k)));
  }
  for (; i < n; ++i) Store16(buffer + 2 * i, op(Load16(buffer + 2 * i)));
}

// The USB2 CMOS samples: b0 holds the top eight bits of the value and b1 its
// remaining low bits (4 of 12-bit data, 6 of 14-bit data); left-align the
// value as a little-endian 16-bit sample.
template <unsigned kShift>
void Packed2Bytes(uint8_t* buffer, uint32_t w, uint32_t h) {
  ForEachSample(buffer, w, h, [](uint16_t v) {
    // v is read in host (little-endian) order: b0 in the low byte, b1 above.
    uint16_t b0 = v & 0xFF;
    uint16_t b1 = v >> 8;
    return static_cast<uint16_t>((b0 << 8) | ((b1 << kShift) & 0xFF));
  });
}

}  // namespace

void ZLVCAM::SWIFT_MSBLSB16BITS(uint8_t* buffer, uint32_t w, uint32_t h) {
  ForEachSample(buffer, w, h, [](uint16_t v) { return __builtin_bswap16(v); });
}

// The camera already left-aligns 12- and 14-bit samples: only the byte order differs.
void ZLVCAM::SWIFT_MSBLSB12BITS(uint8_t* buffer, uint32_t w, uint32_t h) { SWIFT_MSBLSB16BITS(buffer, w, h); }

void ZLVCAM::SWIFT_MSBLSB14BITS(uint8_t* buffer, uint32_t w, uint32_t h) { SWIFT_MSBLSB16BITS(buffer, w, h); }

void ZLVCAM::ZLVU_SWIFT_MSBLSB12BITS(uint8_t* buffer, uint32_t w, uint32_t h) { Packed2Bytes<4>(buffer, w, h); }

void ZLVCAM::ZLVU_SWIFT_MSBLSB14BITS(uint8_t* buffer, uint32_t w, uint32_t h) { Packed2Bytes<2>(buffer, w, h); }

// Widens in place without a temporary frame: destination holds 2*w*h bytes
// and may be the source itself. Working back to front never overwrites a
// source byte before it is read when destination starts at or after source.
void ZLVCAM::ZLVU_SWIFT_8BitsTo16Bits(uint8_t* destination, uint8_t* source, uint32_t w, uint32_t h) {
  if (destination == nullptr || source == nullptr) return;
  size_t n = static_cast<size_t>(w) * h;
  uintptr_t d = reinterpret_cast<uintptr_t>(destination);
  uintptr_t s = reinterpret_cast<uintptr_t>(source);
  if (d < s && d + 2 * n > s) {
    // Destination overlaps the source from below: move the samples into the
    // top half of the destination first, then widen front to back from there.
    memmove(destination + n, source, n);
    const uint8_t* src = destination + n;
    for (size_t i = 0; i < n; ++i) Store16(destination + 2 * i, static_cast<uint16_t>(src[i] << 8));
    return;
  }
  for (size_t i = n; i-- > 0;) Store16(destination + 2 * i, static_cast<uint16_t>(source[i] << 8));
}

// Row offset correction of the 1312-pixel-wide 8-bit frames of the USB2 CMOS
// line: 23 reference pixels at the row edges pull each row to a black level of 10.
int32_t ZLVCAM::ZLVU_DeNoise(uint8_t* image, uint32_t w, uint32_t h, double gain) {
  const int32_t limit = gain * 10 > 800 ? 200 : 245;
  if (image == nullptr || w != 1312) return limit;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = image + static_cast<size_t>(y) * w;
    int32_t s = 0;
    for (uint32_t x = 0; x <= 14; ++x) s += row[x];
    for (uint32_t x = 1304; x <= 1311; ++x) s += row[x];
    const int32_t a = 10 - s / 23;
    for (uint32_t x = 15; x <= 1311; ++x) {
      int32_t v = row[x] + a;
      row[x] = v > limit ? 255 : v < 0 ? 0 : static_cast<uint8_t>(v);
    }
  }
  return limit;
}
