// The pixel order in which a new-generation sensor sends its rows: each row
// (or row pair) leaves the sensor through N parallel outputs, so a unit
// arrives as G groups of N pixels, pixel b of group g being pixel g of the
// sensor's segment s(b). The camera puts its frame number in the first four
// bytes of the frame it sends. The models scramble their pattern frames this
// way, and tests take from here what a host that puts the pixels back in
// order receives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace scramble {

struct Layout {
  uint32_t outputs;     // N
  uint32_t groups;      // G
  uint8_t segment[16];  // s(b)
  uint32_t rows;        // rows in one unit (2: row pairs)
  bool keepsHead;       // the host keeps bytes 0 to 3 in place
};

// The sensors of the bench.
extern const Layout kZlvn05;

// The frame in pixel order (width x height pixels of `bytes` bytes) as the
// camera sends it, frame number (little-endian) in bytes 0 to 3. Units the
// layout does not cover, and an odd last row of row pairs, go out as they are.
std::vector<uint8_t> Scramble(const Layout& l, const uint8_t* ordered, uint32_t width, uint32_t height,
                              uint32_t bytes, uint32_t frameNumber);

// What the host holds after putting that frame in order: the frame, except
// that the pixels whose bytes the frame number displaced carry its bytes,
// and bytes 0 to 3 hold it where the host keeps them.
std::vector<uint8_t> Delivered(const Layout& l, const uint8_t* ordered, uint32_t width, uint32_t height,
                               uint32_t bytes, uint32_t frameNumber);

}  // namespace scramble
