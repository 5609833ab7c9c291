// The check of a window read from a camera's frame memory: the camera holds
// 16-bit samples high byte first (or samples of one byte), the host gets them
// little-endian in packed rows.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace host {

// The window (x, y, w, h) of `raw`, a frame of `stride` samples a row of
// `bytes` bytes each, as `out` must hold it; names the first pixels that
// differ.
inline void ExpectWindowOf(const std::vector<uint8_t>& out, const std::vector<uint8_t>& raw, uint32_t stride,
                           uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bytes = 2) {
  int bad = 0;
  for (uint32_t r = 0; r < h && bad < 5; r++) {
    for (uint32_t c = 0; c < w && bad < 5; c++) {
      const uint64_t at = ((static_cast<uint64_t>(y) + r) * stride + x + c) * bytes;
      const uint8_t* got = out.data() + (static_cast<uint64_t>(r) * w + c) * bytes;
      if (bytes == 1 ? got[0] != raw[at] : got[0] != raw[at + 1] || got[1] != raw[at]) {
        ADD_FAILURE() << "pixel " << c << "," << r;
        bad++;
      }
    }
  }
}

}  // namespace host
