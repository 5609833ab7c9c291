// The frame a host receives from a new-generation camera of the bench.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "models/realign_scrambler.h"
#include "models/usb3_model.h"

namespace newgenhost {

// What the host gets of frame n of a new-generation camera whose sensor
// sends by `layout`: the frame the camera sent, except where its frame
// number took the place of pixels (in the first row or row pair, and bytes
// 0 to 3 where the host keeps them). Windows with bins stay off the first rows.
inline std::vector<uint8_t> Expected(const scramble::Layout& layout, uint64_t n, const usb3sim::Geometry& g,
                                     const usb3sim::Delivery& d) {
  std::vector<uint8_t> out = usb3sim::Expected(n, g, d);
  const uint32_t sb = g.SampleBytes();
  // The samples, high byte first, of the pixels the number changed.
  std::map<size_t, uint16_t> changed;
  for (const auto& [at, v] : scramble::Displaced(layout, g.width, g.height, sb, static_cast<uint32_t>(n))) {
    const size_t p = at / sb;
    const auto it = changed.find(p);
    uint16_t s = it != changed.end() ? it->second : usb3sim::Sample(n, p % g.width, p / g.width, g.bits);
    if (sb == 1) {
      s = v;
    } else {
      s = at % 2 == 0 ? static_cast<uint16_t>(v << 8 | (s & 0xFF)) : static_cast<uint16_t>((s & 0xFF00) | v);
    }
    changed[p] = s;
  }
  const uint32_t ob = d.bits > 8 ? 2 : 1;
  for (const auto& [p, s] : changed) {
    const uint32_t x = p % g.width, y = p / g.width;
    if (x < d.x || x >= d.x + d.w || y < d.y || y >= d.y + d.h) continue;
    EXPECT_TRUE(d.binx <= 1 && d.biny <= 1 && d.pattern == 0) << "a binned window over the frame number";
    const uint32_t v = d.bits == 8 && g.bits > 8 ? s >> 8 : s;
    const size_t o = (static_cast<size_t>(y - d.y) * d.w + (x - d.x)) * ob;
    out[o] = static_cast<uint8_t>(v);
    if (ob == 2) out[o + 1] = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace newgenhost
