// Pixel re-alignment of the new-generation sensors: frames scrambled the way
// the sensors send them come back in pixel order through the engine, at 8
// and 16 bits, per row and per row pair, with the frame number kept in
// bytes 0 to 3 or re-ordered with the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZLVNREALIGN.h"
#include "models/realign_scrambler.h"

namespace {

// A pattern in which every byte of a frame differs from its neighbours.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// One scheme, written once for the engine and once for the bench's sensor.
struct Scheme {
  const char* name;
  uint32_t outputs, groups;
  std::vector<uint8_t> segment;
  uint32_t rows;
  bool keep;

  zlvnrealign::Layout Engine() const {
    zlvnrealign::Layout l{outputs, groups, {}, rows, keep, nullptr, nullptr};
    for (size_t b = 0; b < segment.size(); b++) l.segment[b] = segment[b];
    return l;
  }
  scramble::Layout Sensor() const {
    scramble::Layout l{outputs, groups, {}, rows, keep};
    for (size_t b = 0; b < segment.size(); b++) l.segment[b] = segment[b];
    return l;
  }
};

struct Case {
  Scheme scheme;
  uint32_t width, height;
};

TEST(Realign, ScrambledFramesComeBackInOrder) {
  const Case cases[] = {
      {{"eight outputs, head kept", 8, 12, {7, 6, 3, 2, 0, 4, 5, 1}, 1, true}, 96, 5},
      {{"row pairs, head re-ordered", 8, 6, {0, 4, 1, 5, 2, 6, 3, 7}, 2, false}, 24, 6},
      {{"row pairs, odd height", 8, 6, {0, 4, 1, 5, 2, 6, 3, 7}, 2, false}, 24, 7},
      {{"sixteen outputs, row pairs", 16, 4, {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}, 2, true}, 32, 4},
      {{"four outputs in order", 4, 5, {0, 1, 2, 3}, 1, true}, 20, 3},
      // Wider rows than the scheme covers: only the first N x G pixels move.
      {{"a part of the row", 4, 3, {3, 2, 1, 0}, 1, true}, 16, 3},
      // Rows shorter than the scheme stay as they came.
      {{"rows too short", 8, 12, {7, 6, 3, 2, 0, 4, 5, 1}, 1, true}, 48, 2},
  };
  zlvnrealign::Engine engine;
  for (const Case& c : cases) {
    for (uint32_t bytes : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << c.scheme.name << ", " << 8 * bytes << " bits");
      const std::vector<uint8_t> ordered = Pattern(size_t{c.width} * c.height * bytes, c.width + bytes);
      const scramble::Layout sensor = c.scheme.Sensor();
      std::vector<uint8_t> frame = scramble::Scramble(sensor, ordered.data(), c.width, c.height, bytes, 0x44332211);
      if (c.width * c.scheme.rows >= c.scheme.outputs * c.scheme.groups) {
        EXPECT_NE(frame, ordered);
      }
      engine.Apply(c.scheme.Engine(), frame.data(), static_cast<int>(c.width), static_cast<int>(c.height),
                   bytes == 1 ? 8 : 16);
      EXPECT_EQ(frame, scramble::Delivered(sensor, ordered.data(), c.width, c.height, bytes, 0x44332211));
    }
  }
}

// The camera's own frame: eight outputs over the 7936-pixel row, whatever
// width the caller names, and the frame number kept.
TEST(Realign, Zlvn05WholeRows) {
  constexpr uint32_t kW = 7936, kH = 3;
  zlvnrealign::Engine engine;
  for (int bits : {8, 16, 12}) {
    SCOPED_TRACE(bits);
    const uint32_t bytes = bits == 8 ? 1 : 2;
    const std::vector<uint8_t> ordered = Pattern(size_t{kW} * kH * bytes, bits);
    std::vector<uint8_t> frame = scramble::Scramble(scramble::kZlvn05, ordered.data(), kW, kH, bytes, 0xA1B2C3D4);
    const std::vector<uint8_t> sent = frame;
    engine.Apply(zlvnrealign::kZlvn05Layout, frame.data(), kW, kH, bits);
    EXPECT_EQ(frame, scramble::Delivered(scramble::kZlvn05, ordered.data(), kW, kH, bytes, 0xA1B2C3D4));
    // The first four bytes are those received.
    EXPECT_EQ(memcmp(frame.data(), sent.data(), 4), 0);
    // Pixel 4 of the first group of the second row becomes that row's first
    // pixel: with two bytes a pixel, bytes 8 and 9 of the row move together.
    const size_t row = size_t{kW} * bytes;
    EXPECT_EQ(memcmp(frame.data() + row, sent.data() + row + 4 * bytes, bytes), 0);
    // Segment 1 holds pixel 7 of every group.
    for (uint32_t g = 0; g < 992; g += 97) {
      EXPECT_EQ(memcmp(frame.data() + row + (992 + g) * bytes, sent.data() + row + (8 * g + 7) * bytes, bytes), 0);
    }
  }
}

// Frames too small for the frame number, and no frame at all.
TEST(Realign, TinyFrames) {
  zlvnrealign::Engine engine;
  uint8_t two[2] = {5, 6};
  engine.Apply(zlvnrealign::kZlvn05Layout, two, 2, 1, 8);
  EXPECT_EQ(two[0], 5);
  EXPECT_EQ(two[1], 6);
  engine.Apply(zlvnrealign::kZlvn05Layout, nullptr, 7936, 1, 8);
  engine.Apply(zlvnrealign::kZlvn05Layout, two, 0, 0, 8);
}

}  // namespace
