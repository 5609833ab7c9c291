#include "realign_scrambler.h"

#include <cstring>

namespace scramble {

const Layout kZlvn05 = {8, 992, {7, 6, 3, 2, 0, 4, 5, 1}, 1, true};

namespace {

// The pixel of the ordered unit that leaves the sensor as pixel `sent`.
size_t OrderedOf(const Layout& l, size_t sent) {
  const size_t g = sent / l.outputs, b = sent % l.outputs;
  return static_cast<size_t>(l.segment[b]) * l.groups + g;
}

bool Covers(const Layout& l, uint32_t width) {
  return static_cast<uint64_t>(l.outputs) * l.groups <= static_cast<uint64_t>(width) * l.rows;
}

void Number(uint8_t* at, uint32_t n) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(n >> (8 * i));
}

}  // namespace

std::vector<uint8_t> Scramble(const Layout& l, const uint8_t* ordered, uint32_t width, uint32_t height,
                              uint32_t bytes, uint32_t frameNumber) {
  const size_t unitBytes = static_cast<size_t>(width) * l.rows * bytes;
  std::vector<uint8_t> sent(ordered, ordered + static_cast<size_t>(width) * height * bytes);
  if (Covers(l, width)) {
    const size_t pixels = static_cast<size_t>(l.outputs) * l.groups;
    for (size_t u = 0; u < height / l.rows; u++) {
      const uint8_t* from = ordered + u * unitBytes;
      uint8_t* to = sent.data() + u * unitBytes;
      for (size_t p = 0; p < pixels; p++) memcpy(to + p * bytes, from + OrderedOf(l, p) * bytes, bytes);
    }
  }
  if (sent.size() >= 4) Number(sent.data(), frameNumber);
  return sent;
}

std::vector<uint8_t> Delivered(const Layout& l, const uint8_t* ordered, uint32_t width, uint32_t height,
                               uint32_t bytes, uint32_t frameNumber) {
  std::vector<uint8_t> got(ordered, ordered + static_cast<size_t>(width) * height * bytes);
  if (got.size() < 4) return got;
  uint8_t number[4];
  Number(number, frameNumber);
  // Byte i of the frame sent belongs to pixel i / bytes of the first unit.
  for (size_t i = 0; i < 4; i++) {
    const size_t pixel = i / bytes;
    const size_t home = Covers(l, width) && height >= l.rows ? OrderedOf(l, pixel) : pixel;
    got[home * bytes + i % bytes] = number[i];
  }
  if (l.keepsHead) memcpy(got.data(), number, 4);
  return got;
}

}  // namespace scramble
