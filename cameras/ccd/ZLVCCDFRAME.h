// The 4x4 frame of the CCD cameras: the camera bins 2x4 and sends big-endian
// samples, the host averages each column pair.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace zlvccd {

// The capabilities (control ids 0..63) that answer 0, as one mask.
constexpr uint64_t IdMask(std::initializer_list<int> ids) {
  uint64_t m = 0;
  for (int id : ids) m |= 1ull << id;
  return m;
}
// The capability answer of a mask: 0 for an id in it, -1 otherwise.
constexpr int32_t AnswerOf(uint64_t mask, uint32_t id) { return id < 64 && (mask >> id & 1) != 0 ? 0 : -1; }

// The camera sent 2w x h big-endian samples after `skip` lead samples; each
// output sample is the mean of a column pair. In place: output i is written
// after inputs 2i, 2i + 1 were read, and no later input lies below it.
inline void PairMeans(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  const uint8_t* in = data + 2u * skip;
  const uint64_t n = static_cast<uint64_t>(w) * h;
  for (uint64_t i = 0; i < n; i++) {
    const uint32_t a = (in[4 * i] << 8) | in[4 * i + 1];
    const uint32_t b = (in[4 * i + 2] << 8) | in[4 * i + 3];
    const uint32_t v = (a + b) / 2;
    data[2 * i] = static_cast<uint8_t>(v);
    data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace zlvccd
