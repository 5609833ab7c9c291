/*
 * Turns pixel-ordered frames into the byte stream a multi-output sensor sends, and predicts what a
 * host holds after undoing that. OrderedOf is the one mapping behind both directions: Interleave
 * uses it to rearrange units, Displaced to find where the frame number's bytes end up. Whole
 * frames go through ScrambleInPlace, while Source builds one unit at a time with the same
 * Interleave, so a frame can be read in pieces. In both, the number is written after the pixels
 * are rearranged.
 */
#include "realign_scrambler.h"

#include <algorithm>
#include <cstring>

namespace scramble {

// In each row, outputs times groups fills one unit exactly at the sensor's own width: 8 x 992 =
// 7936 for a single row here, 8 x 528 = 4224 for two rows of 2112 in the next.
const Layout kZlvn05 = {8, 992, {7, 6, 3, 2, 0, 4, 5, 1}, 1, true};
const Layout kZlvn07 = {8, 528, {0, 4, 1, 5, 2, 6, 3, 7}, 2, false};
const Layout kZlvn06Hdr = {8, 512, {0, 1, 2, 3, 4, 5, 6, 7}, 1, true};
const Layout kZlvn06Std = {4, 512, {0, 1, 2, 3}, 1, true};
const Layout kZlvn10Hdr = {16, 256, {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}, 1, true};
const Layout kZlvn10Std = {16, 256, {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}, 2, true};

namespace {

// The pixel of the ordered unit that leaves the sensor as pixel `sent`.
size_t OrderedOf(const Layout& l, size_t sent) {
  // With kZlvn07, sent pixel 9 is group 1, output 1, whose segment is 4: 4 x 528 + 1 = 2113, the
  // second pixel of the pair's second row at width 2112.
  const size_t g = sent / l.outputs, b = sent % l.outputs;
  return static_cast<size_t>(l.segment[b]) * l.groups + g;
}

bool Covers(const Layout& l, uint32_t width) {
  // A unit wider than the layout still counts; its pixels past outputs x groups stay where they
  // are.
  return static_cast<uint64_t>(l.outputs) * l.groups <= static_cast<uint64_t>(width) * l.rows;
}

void Number(uint8_t* at, uint32_t n) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(n >> (8 * i));
}

}  // namespace

namespace {

// The units in the order the sensor sends them, without the frame number.
void Interleave(const Layout& l, uint8_t* frame, uint32_t width, uint32_t height, uint32_t bytes) {
  const size_t unitBytes = static_cast<size_t>(width) * l.rows * bytes;
  if (Covers(l, width)) {
    const size_t pixels = static_cast<size_t>(l.outputs) * l.groups;
    // Where each byte sent comes from, once for all units: whole frames are
    // scrambled for every frame a camera streams.
    std::vector<uint32_t> from(pixels * bytes);
    for (size_t p = 0; p < pixels; p++) {
      // Pixels move whole, so the byte order inside a 16-bit sample is kept.
      for (size_t b = 0; b < bytes; b++) from[p * bytes + b] = static_cast<uint32_t>(OrderedOf(l, p) * bytes + b);
    }
    std::vector<uint8_t> unit(pixels * bytes);
    // The division drops an incomplete last unit, which is left untouched.
    for (size_t u = 0; u < height / l.rows; u++) {
      uint8_t* at = frame + u * unitBytes;
      // The copy is needed because the unit is rewritten in place and later bytes may come from
      // places already overwritten.
      memcpy(unit.data(), at, unit.size());
      for (size_t i = 0; i < from.size(); i++) at[i] = unit[from[i]];
    }
  }
}

}  // namespace

void ScrambleInPlace(const Layout& l, uint8_t* frame, uint32_t width, uint32_t height, uint32_t bytes,
                     uint32_t frameNumber) {
  Interleave(l, frame, width, height, bytes);
  // Written last, since Interleave would otherwise scatter it. A frame under 4 bytes gets no
  // number.
  if (static_cast<uint64_t>(width) * height * bytes >= 4) Number(frame, frameNumber);
}

std::vector<uint8_t> Scramble(const Layout& l, const uint8_t* ordered, uint32_t width, uint32_t height,
                              uint32_t bytes, uint32_t frameNumber) {
  std::vector<uint8_t> sent(ordered, ordered + static_cast<size_t>(width) * height * bytes);
  ScrambleInPlace(l, sent.data(), width, height, bytes, frameNumber);
  return sent;
}

std::vector<std::pair<size_t, uint8_t>> Displaced(const Layout& l, uint32_t width, uint32_t height, uint32_t bytes,
                                                  uint32_t frameNumber) {
  std::vector<std::pair<size_t, uint8_t>> v;
  if (static_cast<uint64_t>(width) * height * bytes < 4) return v;
  uint8_t number[4];
  Number(number, frameNumber);
  // Byte i of the frame sent belongs to pixel i / bytes of the first unit.
  for (size_t i = 0; i < 4; i++) {
    const size_t pixel = i / bytes;
    // Where nothing was rearranged, a pixel's home is its own place. With kZlvn05 at 8 bits the
    // four number bytes land at 6944, 5952, 2976 and 1984, the starts of segments 7, 6, 3 and 2.
    const size_t home = Covers(l, width) && height >= l.rows ? OrderedOf(l, pixel) : pixel;
    v.emplace_back(home * bytes + i % bytes, number[i]);
  }
  if (l.keepsHead) {
    // These come after the displaced bytes, so they win in Delivered if an index occurs twice.
    for (size_t i = 0; i < 4; i++) v.emplace_back(i, number[i]);
  }
  return v;
}

std::vector<uint8_t> Delivered(const Layout& l, const uint8_t* ordered, uint32_t width, uint32_t height,
                               uint32_t bytes, uint32_t frameNumber) {
  std::vector<uint8_t> got(ordered, ordered + static_cast<size_t>(width) * height * bytes);
  for (const auto& [at, value] : Displaced(l, width, height, bytes, frameNumber)) got[at] = value;
  return got;
}

Source::Source(const Layout& l, uint32_t width, uint32_t height, uint32_t bytes, uint32_t frameNumber,
               Ordered ordered)
    : layout_(l),
      width_(width),
      height_(height),
      bytes_(bytes),
      number_(frameNumber),
      ordered_(std::move(ordered)),
      unitBytes_(static_cast<uint64_t>(width) * l.rows * bytes) {}

void Source::Bytes(uint64_t at, uint8_t* out, size_t n) {
  const uint64_t units = height_ / layout_.rows;
  while (n > 0) {
    // A zero unit size takes the pass-through branch below instead of dividing by zero.
    const uint64_t u = unitBytes_ != 0 ? at / unitBytes_ : units;
    if (u >= units) {
      // An odd last row of row pairs goes out as it is.
      ordered_(at, out, n);
      return;
    }
    // The last unit built is kept, so consecutive small reads within it neither call ordered_ nor
    // interleave again. cached_ starts at UINT64_MAX, which no unit index reaches.
    if (u != cached_) {
      unit_.resize(static_cast<size_t>(unitBytes_));
      ordered_(u * unitBytes_, unit_.data(), unit_.size());
      // Passing layout_.rows as the height makes this exactly one unit.
      Interleave(layout_, unit_.data(), width_, layout_.rows, bytes_);
      // Only the frame's first unit carries the number.
      if (u == 0 && unit_.size() >= 4) Number(unit_.data(), number_);
      cached_ = u;
    }
    const uint64_t off = at - u * unitBytes_;
    // Stops at the unit's end: with units of 8448 bytes, 1000 bytes from 8000 are 448 from unit 0,
    // then 552 from unit 1.
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, unitBytes_ - off));
    memcpy(out, unit_.data() + off, k);
    out += k;
    at += k;
    n -= k;
  }
}

}  // namespace scramble
