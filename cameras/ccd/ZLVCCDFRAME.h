// Frame conversions of the CCD cameras, in place on the frame buffer: the
// camera sends big-endian samples after its lead samples, the host gets
// little-endian ones from the start of the buffer. The 4x4 frame the camera
// bins 2x4 (column-pair means), the sums where the camera binned less than
// the mode, and the two orders of the interlaced sensors.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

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

namespace zlvccd {

inline uint16_t Be16At(const uint8_t* p, uint64_t i) { return static_cast<uint16_t>((p[2 * i] << 8) | p[2 * i + 1]); }

inline void PutLe16(uint8_t* p, uint64_t i, uint16_t v) {
  p[2 * i] = static_cast<uint8_t>(v);
  p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
}

// The camera binned only along its lines, by less than the mode: each output
// sample is the sum of `n` consecutive big-endian samples (after `skip` lead
// samples), saturated at 65535. In place, as PairMeans.
inline void Sums(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip, uint32_t n) {
  const uint8_t* in = data + 2u * skip;
  const uint64_t count = static_cast<uint64_t>(w) * h;
  for (uint64_t i = 0; i < count; i++) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < n; k++) v += Be16At(in, n * i + k);
    PutLe16(data, i, static_cast<uint16_t>(v < 0xFFFF ? v : 0xFFFF));
  }
}

// An interlaced sensor read field by field: the first h/2 lines of the
// transfer are the even image rows, the last h/2 the odd ones.
inline void Interleave(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  const uint8_t* in = data + 2u * skip;
  const uint32_t half = h / 2;
  std::vector<uint16_t> out(static_cast<size_t>(w) * h, 0);
  for (uint32_t k = 0; k < half; k++) {
    for (uint32_t x = 0; x < w; x++) {
      out[static_cast<size_t>(2 * k) * w + x] = Be16At(in, static_cast<uint64_t>(k) * w + x);
      out[static_cast<size_t>(2 * k + 1) * w + x] = Be16At(in, static_cast<uint64_t>(half + k) * w + x);
    }
  }
  for (size_t i = 0; i < out.size(); i++) PutLe16(data, i, out[i]);
}

// An interlaced sensor read a row pair at a time: each transferred line of 2w
// samples carries rows A = 2k and B = 2k + 1 in groups of four, T[4m] and
// T[4m + 1] B's columns 2m - 1 and 2m, T[4m + 2] and T[4m + 3] A's columns 2m
// and 2m + 1; A's last column comes from T[0], and B's last gets no sample.
inline void SplitLinePairs(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  const uint8_t* in = data + 2u * skip;
  std::vector<uint16_t> out(static_cast<size_t>(w) * h, 0);
  for (uint32_t k = 0; k < h / 2; k++) {
    const uint64_t t = static_cast<uint64_t>(k) * 2 * w;
    uint16_t* a = &out[static_cast<size_t>(2 * k) * w];
    uint16_t* b = a + w;
    for (uint32_t m = 0; m < w / 2; m++) {
      a[2 * m] = Be16At(in, t + 4 * m + 2);
      if (2 * m + 1 < w) a[2 * m + 1] = Be16At(in, t + 4 * m + 3);
      if (m == 0) {
        b[0] = Be16At(in, t + 1);
      } else {
        b[2 * m - 1] = Be16At(in, t + 4 * m);
        b[2 * m] = Be16At(in, t + 4 * m + 1);
      }
    }
    if (w > 0) a[w - 1] = Be16At(in, t);
    if (w > 1) b[w - 1] = 0;
  }
  for (size_t i = 0; i < out.size(); i++) PutLe16(data, i, out[i]);
}

}  // namespace zlvccd
