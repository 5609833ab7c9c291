// The check of a window read from a camera's frame memory: the camera holds
// 16-bit samples high byte first (or samples of one byte), the host gets them
// little-endian in packed rows, or as their high bytes alone at 8 bits.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace host {

// The w x h pixels from sample (x, y) on of `raw`, a frame of `stride`
// samples a row of `rawBytes` bytes each, as `out` must hold them at `bits`
// (16 or 8) bits a pixel, each the sum of a bin x bin block of samples (at
// most 65535, or 255 for one-byte samples) before a 16-bit sum is cut to 8
// bits; names the first pixels that differ.
inline void ExpectWindowOf(const std::vector<uint8_t>& out, const std::vector<uint8_t>& raw, uint32_t stride,
                           uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bits = 16, uint32_t bin = 1,
                           uint32_t rawBytes = 2) {
  auto sample = [&](uint64_t col, uint64_t row) {
    const uint64_t at = (row * stride + col) * rawBytes;
    return rawBytes == 1 ? static_cast<uint32_t>(raw[at]) : static_cast<uint32_t>(raw[at] << 8 | raw[at + 1]);
  };
  int bad = 0;
  for (uint32_t r = 0; r < h && bad < 5; r++) {
    for (uint32_t c = 0; c < w && bad < 5; c++) {
      uint32_t v = 0;
      for (uint32_t j = 0; j < bin; j++)
        for (uint32_t i = 0; i < bin; i++) v += sample(x + c * bin + i, y + r * bin + j);
      v = std::min<uint32_t>(v, rawBytes == 1 ? 0xFF : 0xFFFF);
      const uint64_t pixel = static_cast<uint64_t>(r) * w + c;
      bool same;
      if (bits == 8) {
        same = out[pixel] == (rawBytes == 1 ? v : v >> 8);
      } else {
        same = out[pixel * 2] == (v & 0xFF) && out[pixel * 2 + 1] == v >> 8;
      }
      if (!same) {
        ADD_FAILURE() << "pixel " << c << "," << r;
        bad++;
      }
    }
  }
}

}  // namespace host
