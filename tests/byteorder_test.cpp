// Sample byte order and widening of whole frames, and the row-noise
// correction of the USB2 CMOS line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ZLVCAM.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a routine on a frame (w*h samples) stored in `buf`.
using Routine = std::function<void(ZLVCAM&, Bytes& buf, uint32_t w, uint32_t h)>;

Routine InPlace(void (ZLVCAM::*fn)(uint8_t*, uint32_t, uint32_t)) {
  return [fn](ZLVCAM& c, Bytes& buf, uint32_t w, uint32_t h) { (c.*fn)(buf.data(), w, h); };
}

// Widening with the destination the source itself (buf holds the 8-bit frame
// and room for the 16-bit one).
void WidenInPlace(ZLVCAM& c, Bytes& buf, uint32_t w, uint32_t h) {
  c.ZLVU_SWIFT_8BitsTo16Bits(buf.data(), buf.data(), w, h);
}
// Widening from a separate source buffer.
void WidenApart(ZLVCAM& c, Bytes& buf, uint32_t w, uint32_t h) {
  size_t n = static_cast<size_t>(w) * h;
  Bytes src(buf.begin(), buf.begin() + n);
  std::fill(buf.begin(), buf.begin() + 2 * n, 0xEE);
  c.ZLVU_SWIFT_8BitsTo16Bits(buf.data(), src.data(), w, h);
}
// Widening into a destination that starts one byte below its source.
void WidenOverlapBelow(ZLVCAM& c, Bytes& buf, uint32_t w, uint32_t h) {
  size_t n = static_cast<size_t>(w) * h;
  buf.insert(buf.begin(), 0xEE);  // source now at buf+1, destination at buf
  c.ZLVU_SWIFT_8BitsTo16Bits(buf.data(), buf.data() + 1, w, h);
  buf.erase(buf.begin() + 2 * n);  // drop the extra byte after the frame
}

Bytes Swapped16(const Bytes& in) {
  Bytes out(in);
  for (size_t i = 0; i + 1 < in.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}
Bytes Ramp(size_t n, uint8_t first = 0) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + 7 * i);
  return v;
}
Bytes Repeat(const Bytes& unit, size_t times) {
  Bytes v;
  for (size_t i = 0; i < times; ++i) v.insert(v.end(), unit.begin(), unit.end());
  return v;
}
Bytes Widened(const Bytes& in8) {
  Bytes out(2 * in8.size());
  for (size_t i = 0; i < in8.size(); ++i) out[2 * i + 1] = in8[i];
  return out;
}
// The 8-bit frame followed by as many spare bytes, as the widening needs.
Bytes WithRoom(const Bytes& in8) {
  Bytes v(in8);
  v.resize(2 * in8.size(), 0x55);
  return v;
}

struct Case {
  const char* name;
  Routine run;
  Bytes input;
  uint32_t w, h;
  Bytes expected;
};

TEST(ByteOrder, RoutinesRewriteExactlyTheFrame) {
  const auto swap16 = InPlace(&ZLVCAM::SWIFT_MSBLSB16BITS);
  const auto swap12 = InPlace(&ZLVCAM::SWIFT_MSBLSB12BITS);
  const auto swap14 = InPlace(&ZLVCAM::SWIFT_MSBLSB14BITS);
  const auto usb2_12 = InPlace(&ZLVCAM::ZLVU_SWIFT_MSBLSB12BITS);
  const auto usb2_14 = InPlace(&ZLVCAM::ZLVU_SWIFT_MSBLSB14BITS);
  // Odd sample counts, short ones and ones beyond a few vector widths.
  const Bytes r66 = Ramp(66), r130 = Ramp(130, 3), r258 = Ramp(258, 1), r5 = Ramp(5, 0xF0), r33 = Ramp(33, 9), r97 = Ramp(97);
  const Case cases[] = {
      {"16-bit swap", swap16, {0x12, 0x34, 0x56, 0x78}, 2, 1, {0x34, 0x12, 0x78, 0x56}},
      {"16-bit swap, one sample", swap16, {0xAB, 0xCD}, 1, 1, {0xCD, 0xAB}},
      {"16-bit swap, 3x1", swap16, Ramp(6), 3, 1, Swapped16(Ramp(6))},
      {"16-bit swap, 11x3 (33 samples)", swap16, r66, 11, 3, Swapped16(r66)},
      {"16-bit swap, 13x5 (65 samples)", swap16, r130, 13, 5, Swapped16(r130)},
      {"16-bit swap, 43x3 (129 samples)", swap16, r258, 43, 3, Swapped16(r258)},
      {"16-bit swap, width 0", swap16, {1, 2}, 0, 1, {1, 2}},
      {"16-bit swap, height 0", swap16, {1, 2}, 1, 0, {1, 2}},
      {"12-bit swap", swap12, {0x12, 0x34, 0x56, 0x78}, 2, 1, {0x34, 0x12, 0x78, 0x56}},
      {"12-bit swap, 11x3", swap12, r66, 11, 3, Swapped16(r66)},
      {"14-bit swap", swap14, {0x12, 0x34, 0x56, 0x78}, 2, 1, {0x34, 0x12, 0x78, 0x56}},
      {"14-bit swap, 13x5", swap14, r130, 13, 5, Swapped16(r130)},
      {"USB2 12-bit, 43x3", usb2_12, Bytes(258, 0x3C), 43, 3, Repeat({0xC0, 0x3C}, 129)},
      {"USB2 12-bit", usb2_12, {0xAB, 0x0C}, 1, 1, {0xC0, 0xAB}},
      {"USB2 12-bit, high bits of b1 dropped", usb2_12, {0x01, 0xFF, 0x80, 0x21}, 2, 1, {0xF0, 0x01, 0x10, 0x80}},
      {"USB2 14-bit", usb2_14, {0xAB, 0x0C}, 1, 1, {0x30, 0xAB}},
      {"USB2 14-bit, high bits of b1 dropped", usb2_14, {0x01, 0xFF, 0x80, 0x21}, 2, 1, {0xFC, 0x01, 0x84, 0x80}},
      {"widen in place", WidenInPlace, WithRoom({0x01, 0x80, 0xFF}), 3, 1, {0, 0x01, 0, 0x80, 0, 0xFF}},
      {"widen in place, 33 samples", WidenInPlace, WithRoom(r33), 33, 1, Widened(r33)},
      {"widen in place, 1x97", WidenInPlace, WithRoom(r97), 1, 97, Widened(r97)},
      {"widen apart", WidenApart, WithRoom(r5), 5, 1, Widened(r5)},
      {"widen apart, 33 samples", WidenApart, WithRoom(r33), 11, 3, Widened(r33)},
      {"widen into a destination below its source", WidenOverlapBelow, WithRoom(r33), 33, 1, Widened(r33)},
      {"widen nothing", WidenInPlace, {7, 8}, 0, 5, {7, 8}},
  };
  ZLVCAM cam;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A guard after the frame shows any write past it.
    Bytes buf(c.input);
    const Bytes guard = {0xA5, 0x5A, 0xA5, 0x5A};
    buf.insert(buf.end(), guard.begin(), guard.end());
    c.run(cam, buf, c.w, c.h);
    Bytes want(c.expected);
    want.insert(want.end(), guard.begin(), guard.end());
    EXPECT_EQ(buf, want);
  }
}

TEST(ByteOrder, NullBuffersAreIgnored) {
  ZLVCAM cam;
  cam.SWIFT_MSBLSB16BITS(nullptr, 10, 10);
  cam.ZLVU_SWIFT_MSBLSB12BITS(nullptr, 10, 10);
  uint8_t b[4] = {1, 2, 3, 4};
  cam.ZLVU_SWIFT_8BitsTo16Bits(nullptr, b, 2, 1);
  cam.ZLVU_SWIFT_8BitsTo16Bits(b, nullptr, 2, 1);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(cam.ZLVU_DeNoise(nullptr, 1312, 4, 0), 245);
}

// Frame of `rows` rows of width w: the 23 reference pixels of each row set
// to `ref`, every other pixel to `pixel`.
Bytes DeNoiseFrame(uint32_t w, uint32_t rows, uint8_t ref, uint8_t pixel) {
  Bytes f(static_cast<size_t>(w) * rows, pixel);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (x < 15 || (x >= 1304 && x < 1312)) f[static_cast<size_t>(y) * w + x] = ref;
  return f;
}

TEST(ByteOrder, DeNoiseShiftsEachRowByItsReferencePixels) {
  struct DCase {
    const char* name;
    uint32_t w;
    double gain;
    uint8_t ref, pixel;
    int32_t limit;
    uint8_t pixel_after;
  };
  const DCase cases[] = {
      // a = 10 - 0/23 = 10
      {"offset up", 1312, 0, 0, 100, 245, 110},
      {"gain 90 limits at 200: 201 becomes 255", 1312, 90, 0, 191, 200, 255},
      {"gain 90: 200 stays", 1312, 90, 0, 190, 200, 200},
      {"gain 80 is not above 800: limit 245", 1312, 80, 0, 235, 245, 245},
      {"gain 80 limit: 246 becomes 255", 1312, 80, 0, 236, 245, 255},
      {"gain 80.5 limit 200", 1312, 80.5, 0, 191, 200, 255},
      // s = 23*230 = 5290, a = 10 - 230 = -220
      {"offset down, clamped at 0", 1312, 0, 230, 200, 245, 0},
      {"offset down", 1312, 0, 230, 250, 245, 30},
      // a = 10 - (23*12)/23 = -2
      {"small offset", 1312, 0, 12, 50, 245, 48},
      {"width 1280 unchanged", 1280, 0, 0, 100, 245, 100},
      {"width 1313 unchanged", 1313, 90, 0, 100, 200, 100},
  };
  ZLVCAM cam;
  for (const DCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t rows = 3;
    Bytes f = DeNoiseFrame(c.w, rows, c.ref, c.pixel);
    Bytes before = f;
    EXPECT_EQ(cam.ZLVU_DeNoise(f.data(), c.w, rows, c.gain), c.limit);
    if (c.w != 1312) {
      EXPECT_EQ(f, before);
      continue;
    }
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* row = f.data() + static_cast<size_t>(y) * c.w;
      EXPECT_EQ(row[0], c.ref);
      EXPECT_EQ(row[14], c.ref);
      EXPECT_EQ(row[15], c.pixel_after);
      EXPECT_EQ(row[1303], c.pixel_after);
      // The right-edge reference pixels are corrected too, to the black level.
      EXPECT_EQ(row[1304], 10);
      EXPECT_EQ(row[1311], 10);
    }
  }
}

TEST(ByteOrder, DeNoiseRowsAreCorrectedIndependently) {
  ZLVCAM cam;
  const uint32_t w = 1312;
  Bytes f = DeNoiseFrame(w, 2, 0, 100);
  // Row 1: reference sum 23*46, offset 10 - 46 = -36.
  for (uint32_t x = 0; x < w; ++x)
    if (x < 15 || x >= 1304) f[w + x] = 46;
  cam.ZLVU_DeNoise(f.data(), w, 2, 0);
  EXPECT_EQ(f[20], 110);
  EXPECT_EQ(f[w + 20], 64);
  EXPECT_EQ(f[w + 1304], 10);
  EXPECT_EQ(f[w + 0], 46);
}

}  // namespace
