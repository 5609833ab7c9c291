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
#include <functional>
#include <utility>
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
extern const Layout kZlvn07;
extern const Layout kZlvn06Hdr, kZlvn06Std;  // read mode 0; modes 1 and 2
// ZLVN04 sends its 4096-pixel rows as ZLVN06 sends them in HDR (kZlvn06Hdr).
extern const Layout kZlvn10Hdr, kZlvn10Std;  // rows; row pairs

// The frame in pixel order (width x height pixels of `bytes` bytes) as the
// camera sends it, frame number (little-endian) in bytes 0 to 3. Units the
// layout does not cover, and an odd last row of row pairs, go out as they are.
std::vector<uint8_t> Scramble(const Layout& l, const uint8_t* ordered, uint32_t width, uint32_t height,
                              uint32_t bytes, uint32_t frameNumber);

// The same in place.
void ScrambleInPlace(const Layout& l, uint8_t* frame, uint32_t width, uint32_t height, uint32_t bytes,
                     uint32_t frameNumber);

// The bytes of the ordered frame a host finds changed once it has put the
// frame sent in order: (byte index, value), the frame number's bytes where
// they displaced pixels and, where the host keeps them, in bytes 0 to 3.
std::vector<std::pair<size_t, uint8_t>> Displaced(const Layout& l, uint32_t width, uint32_t height, uint32_t bytes,
                                                  uint32_t frameNumber);

// The bytes of a frame as sent, made a unit at a time on demand from the
// bytes of the ordered frame (for a memory that is read in pieces).
class Source {
 public:
  using Ordered = std::function<void(uint64_t at, uint8_t* out, size_t n)>;
  Source(const Layout& l, uint32_t width, uint32_t height, uint32_t bytes, uint32_t frameNumber, Ordered ordered);
  void Bytes(uint64_t at, uint8_t* out, size_t n);

 private:
  Layout layout_;
  uint32_t width_, height_, bytes_, number_;
  Ordered ordered_;
  uint64_t unitBytes_;
  uint64_t cached_ = UINT64_MAX;
  std::vector<uint8_t> unit_;
};

// What the host holds after putting that frame in order: the frame, except
// that the pixels whose bytes the frame number displaced carry its bytes,
// and bytes 0 to 3 hold it where the host keeps them.
std::vector<uint8_t> Delivered(const Layout& l, const uint8_t* ordered, uint32_t width, uint32_t height,
                               uint32_t bytes, uint32_t frameNumber);

}  // namespace scramble
