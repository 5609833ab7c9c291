// Image routines as plain functions. Frames live in exactly-sized heap
// vectors, so a build with AddressSanitizer reports any read or write past a
// frame; destinations are pre-filled to show what a refused call left alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ZELVICIMGPROCESS.h"
#include "ZLVBASE.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

// The standard fixes the mt19937 sequence, so a seed gives the same bytes on each run and a
// failure can be repeated. The cast keeps the low 8 bits of a 32-bit draw.
Bytes RandomBytes(size_t n, uint32_t seed) {
  Bytes v(n);
  std::mt19937 gen(seed);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Works like RandomBytes but keeps the low 16 bits of a draw, so both bytes of a sample vary.
Words RandomWords(size_t n, uint32_t seed) {
  Words v(n);
  std::mt19937 gen(seed);
  for (auto& w : v) w = static_cast<uint16_t>(gen());
  return v;
}

// Runs f with the library's log captured and returns what it printed.
template <typename F>
std::string Logged(F&& f) {
  // googletest allows one stderr capture at a time, so calls of Logged must not be nested, and f
  // must return normally for the capture to be closed.
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// ------------------------------------------------------------------ crop

struct RoiCase {
  // The name becomes part of the generated test's name, so it has to be unique and made of
  // letters, digits or underscores.
  const char* name;
  uint32_t srcw, srch, bpp, xs, ys, xsize, ysize;
  bool ok;
};

// googletest finds this overload through the argument's type and shows the name in its reports;
// without it the struct would be printed as raw bytes.
void PrintTo(const RoiCase& c, std::ostream* os) { *os << c.name; }

class RoiTest : public testing::TestWithParam<RoiCase> {};

// Accepted windows are compared byte by byte with the source, so one loop serves both depths.
// Refused windows must return -1, log the window and leave the destination as it was filled.
TEST_P(RoiTest, CopiesTheWindowOrRefusesWithoutTouchingAnything) {
  const RoiCase& c = GetParam();
  const size_t bps = c.bpp / 8;
  const Bytes src = RandomBytes(size_t(c.srcw) * c.srch * bps, 7);
  // A refused window may be absurdly large: its destination is a small
  // sentinel buffer that must stay as it was.
  const size_t window = size_t(c.xsize) * c.ysize * bps;
  // An accepted but empty window (ZeroHeight, 4 x 0) also gets the 64 sentinel bytes. Without them
  // there would be nothing to show that the call copied no data.
  const size_t dstbytes = c.ok && window > 0 ? window : 64;
  Bytes dst(dstbytes, 0xAA);
  int rc = 0;
  const std::string log = Logged([&] {
    rc = zlvimg::ZELVICImageROI(src.data(), c.srcw, c.srch, c.bpp, dst.data(), c.xs, c.ys, c.xsize, c.ysize);
  });
  if (!c.ok) {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(dst, Bytes(dstbytes, 0xAA));
    EXPECT_NE(log.find("ZELVIC|ZLVBASE|ZELVICImageROI|roixstart = "), std::string::npos) << log;
    return;
  }
  ASSERT_EQ(rc, 0);
  if (window == 0) {
    EXPECT_EQ(dst, Bytes(dstbytes, 0xAA));  // copies nothing
  }
  // Output rows are packed at xsize samples while source rows keep the stride srcw. In
  // XStart3Reads16BitByte6 the first output byte comes from source byte (0 * 8 + 3) * 2 = 6. For
  // an empty window the loops do not run.
  for (uint32_t y = 0; y < c.ysize; ++y)
    for (uint32_t x = 0; x < c.xsize; ++x)
      for (size_t b = 0; b < bps; ++b)
        ASSERT_EQ(dst[(size_t(y) * c.xsize + x) * bps + b],
                  src[((size_t(c.ys) + y) * c.srcw + c.xs + x) * bps + b])
            << "x " << x << " y " << y;
}

// A window may end exactly on the frame's edge: RightEdge16 has 4 + 5 = 9 columns and 2 + 3 = 5
// rows. The wrapping cases need a bounds check wider than 32 bits: 0xFFFFFFFF + 2 would wrap to 1
// and 4 + 0xFFFFFFFE to 2, both of which look as if they fit a width of 8.
INSTANTIATE_TEST_SUITE_P(
    Windows, RoiTest,
    testing::Values(RoiCase{"ExactFit8", 8, 4, 8, 0, 0, 8, 4, true},
                    RoiCase{"ExactFit16", 8, 4, 16, 0, 0, 8, 4, true},
                    RoiCase{"Inner8", 10, 6, 8, 2, 1, 5, 3, true},
                    RoiCase{"XStart3Reads16BitByte6", 8, 3, 16, 3, 0, 4, 3, true},
                    RoiCase{"RightEdge16", 9, 5, 16, 4, 2, 5, 3, true},
                    RoiCase{"ZeroHeight", 8, 4, 8, 1, 1, 4, 0, true},
                    RoiCase{"OneColumnTooWide", 8, 4, 8, 1, 0, 8, 4, false},
                    RoiCase{"OneRowTooTall", 8, 4, 16, 0, 1, 8, 4, false},
                    RoiCase{"WideByOne", 8, 4, 8, 0, 0, 9, 4, false},
                    RoiCase{"XStartWrapsA32BitSum", 8, 4, 16, 0xFFFFFFFFu, 0, 2, 4, false},
                    RoiCase{"YStartWrapsA32BitSum", 8, 4, 8, 0, 0xFFFFFFF0u, 4, 0x20, false},
                    RoiCase{"SizeWrapsA32BitSum", 8, 4, 8, 4, 0, 0xFFFFFFFEu, 1, false}),
    [](const testing::TestParamInfo<RoiCase>& i) { return std::string(i.param.name); });

// Here the columns alone are too many (1 + 8 = 9 > 8) while the rows fit exactly, yet the message
// gives the numbers of both axes.
TEST(RoiMessages, RefusalNamesTheWindowAndTheFrame) {
  const Bytes src(32);
  Bytes dst(32);
  const std::string log =
      Logged([&] { EXPECT_EQ(zlvimg::ZELVICImageROI(src.data(), 8, 4, 8, dst.data(), 1, 0, 8, 4), -1); });
  EXPECT_NE(log.find("ZELVIC|ZLVBASE|ZELVICImageROI|roixstart = 1 + roixsize = 8 > chipoutputsizex = 8 || "
                     "roiystart = 0 + roiysize = 4 > chipoutputsizey = 4"),
            std::string::npos)
      << log;
}

TEST(RoiMessages, NullBuffersAreRefused) {
  Bytes buf(16);
  // Pass 0 has a null source and pass 1 a null destination. The 4 x 4 window fits the frame, so
  // the null pointer is the reason for the refusal.
  for (int which = 0; which < 2; ++which) {
    const std::string log = Logged([&] {
      EXPECT_EQ(zlvimg::ZELVICImageROI(which ? buf.data() : nullptr, 4, 4, 8, which ? nullptr : buf.data(), 0,
                                       0, 4, 4),
                -1);
    });
    EXPECT_NE(log.find("ZELVIC|ZLVBASE|ZELVICImageROI|No allocated the src or dist memory!!!"), std::string::npos);
  }
}

// ------------------------------------------------------------------ flip

TEST(Flip, MirrorsRowsInBothFormsForEveryDepthAndChannelCount) {
  // Both forms must turn row i into source row h - 1 - i without mirroring inside the row. The
  // heights are even and odd, because an odd height has a middle row that stays where it is.
  struct Case {
    uint32_t w, h, bpp;
    int ch;
  };
  // 3000 x 3 x 16 bits: rows longer than the in-place swap's stack piece.
  for (const Case c : {Case{5, 4, 8, 1}, Case{5, 3, 16, 1}, Case{4, 5, 8, 3}, Case{3000, 3, 16, 3}, Case{7, 2, 16, 3}}) {
    // Bytes in a packed row, channels included: 3000 pixels of 3 channels at 16 bits make 18000.
    const size_t row = size_t(c.ch) * c.w * c.bpp / 8;
    const Bytes src = RandomBytes(row * c.h, c.w + c.h);
    Bytes copy(row * c.h, 0);
    ASSERT_EQ(zlvimg::ZELVICFlip(src.data(), c.w, c.h, c.bpp, c.ch, copy.data(), 0), 0);
    Bytes inplace = src;
    // The overload without a destination flips the image in its own buffer.
    ASSERT_EQ(zlvimg::ZELVICFlip(inplace.data(), c.w, c.h, c.bpp, c.ch, 0), 0);
    Bytes same = src;  // copying form handed one buffer twice
    ASSERT_EQ(zlvimg::ZELVICFlip(same.data(), c.w, c.h, c.bpp, c.ch, same.data(), 0), 0);
    for (uint32_t i = 0; i < c.h; ++i) {
      // The expected row is cut from the untouched source: with h = 4, output row 0 is bytes 3 *
      // row up to 4 * row. All three results are held against it.
      const Bytes want(src.begin() + (c.h - 1 - i) * row, src.begin() + (c.h - i) * row);
      EXPECT_EQ(Bytes(copy.begin() + i * row, copy.begin() + (i + 1) * row), want) << "row " << i;
      EXPECT_EQ(Bytes(inplace.begin() + i * row, inplace.begin() + (i + 1) * row), want) << "row " << i;
      EXPECT_EQ(Bytes(same.begin() + i * row, same.begin() + (i + 1) * row), want) << "row " << i;
    }
  }
}

// Heights 0 and 1 succeed because there is nothing to swap. Mode 1 is refused with -1 in both
// forms, although the image itself could be flipped.
TEST(Flip, EdgeCases) {
  struct Case {
    const char* name;
    uint32_t h;
    int mode;
    bool inplace;
    int rc;
  };
  const uint32_t w = 4;
  for (const Case c : {Case{"copy height 1", 1, 0, false, 0}, Case{"in place height 0", 0, 0, true, 0},
                       Case{"in place height 1", 1, 0, true, 0}, Case{"copy mode 1", 3, 1, false, -1},
                       Case{"in place mode 1", 3, 1, true, -1}, Case{"copy height 0", 0, 0, false, 0}}) {
    SCOPED_TRACE(c.name);
    // One row even for height 0, so that the buffers are real ones.
    const size_t n = size_t(w) * std::max(c.h, 1u);
    const Bytes src = RandomBytes(n, 3);
    Bytes dst(n, 0x55);
    Bytes img = src;
    const int rc = c.inplace ? zlvimg::ZELVICFlip(img.data(), w, c.h, 8, 1, c.mode)
                             : zlvimg::ZELVICFlip(src.data(), w, c.h, 8, 1, dst.data(), c.mode);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(img, src);  // in place: nothing to change
    if (!c.inplace) {
      // The copying form writes in one of these cases, height 1, where the row arrives unchanged.
      // At height 0 it returns 0 but leaves the 0x55 fill, and so does the refused mode.
      EXPECT_EQ(dst, c.rc == 0 && c.h == 1 ? src : Bytes(n, 0x55));
    }
  }
}

// log is assigned again for the second call, so each search sees the output of its own call: first
// the in-place form with a null image, then the copying form with a null destination.
TEST(Flip, NullBuffersAreRefused) {
  Bytes buf(16);
  std::string log = Logged([&] { EXPECT_EQ(zlvimg::ZELVICFlip(nullptr, 4, 4, 8, 1, 0), -1); });
  EXPECT_NE(log.find("ZELVIC|ZLVBASE|ZELVICFlip|No allocated the src or dist memory!!!"), std::string::npos);
  log = Logged([&] { EXPECT_EQ(zlvimg::ZELVICFlip(buf.data(), 4, 4, 8, 1, nullptr, 0), -1); });
  EXPECT_NE(log.find("ZELVIC|ZLVBASE|ZELVICFlip|No allocated the src or dist memory!!!"), std::string::npos);
}

// ------------------------------------------------------------------ resize

TEST(Resize, SixBySixToThreeByThreeTakesRowsAndColumns0And2And5) {
  Bytes src(36);
  for (int i = 0; i < 36; ++i) src[i] = static_cast<uint8_t>(i);
  Bytes dst(9, 0);
  ASSERT_EQ(zlvimg::ZLVImgResize(src.data(), 8, 1, 6, 6, dst.data(), 3, 3), 0);
  // Target index i takes source index i * (6 - 1) / (3 - 1) in whole numbers: 0, 5 / 2 = 2 and 10
  // / 2 = 5. Each source sample holds its own index, so the value tells where it came from: the
  // centre of the output must be 2 * 6 + 2 = 14.
  const int pick[3] = {0, 2, 5};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(dst[i * 3 + j], pick[i] * 6 + pick[j]);
}

// Reducing 4 to 2 picks indices 0 and 3, which puts the source corners 0 and 15 into outputs 0 and
// 3. The two bytes of each value differ, so a lost or swapped byte would show.
TEST(Resize, SixteenBitSamplesKeepAllTheirBits) {
  Words src(4 * 4, 0);
  src[0] = 0x1234;
  src[15] = 0xFEDC;
  Words dst(2 * 2, 0);
  ASSERT_EQ(zlvimg::ZLVImgResize(src.data(), 16, 1, 4, 4, dst.data(), 2, 2), 0);
  EXPECT_EQ(dst[0], 0x1234);
  EXPECT_EQ(dst[3], 0xFEDC);
}

// The size is unchanged, so the whole buffer can be compared, and a copy that forgot the channel
// count would stop after a third of it.
TEST(Resize, EqualSizesCopyTheFrameWithEveryChannel) {
  const Bytes src = RandomBytes(5 * 4 * 3, 11);
  Bytes dst(src.size(), 0);
  ASSERT_EQ(zlvimg::ZLVImgResize(src.data(), 8, 3, 5, 4, dst.data(), 5, 4), 0);
  EXPECT_EQ(dst, src);
}

TEST(Resize, ThreeChannelPixelsMoveWhole) {
  const Bytes src = RandomBytes(9 * 7 * 3, 12);
  Bytes dst(4 * 3 * 3, 0);
  ASSERT_EQ(zlvimg::ZLVImgResize(src.data(), 8, 3, 9, 7, dst.data(), 4, 3), 0);
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t j = 0; j < 4; ++j) {
      // The first and last rows and columns are kept and the steps between are rounded down: rows
      // 0, 3, 6 of 7 and columns 0, 2, 5, 8 of 9. The factor 3 comes after the pixel index, so a
      // pixel's channels stay together.
      const uint32_t sy = i * 6 / 2, sx = j * 8 / 3;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(dst[(i * 4 + j) * 3 + k], src[(sy * 9 + sx) * 3 + k]);
    }
}

// One side that grows is enough for a refusal: 5 x 4 is too wide and 4 x 5 too tall for a 4 x 4
// source. The destination has room for either, so a stray write would land in the checked fill.
TEST(Resize, RefusesToEnlargeAndLeavesTheDestination) {
  const Bytes src(16, 1);
  Bytes dst(64, 0x77);
  for (auto wh : {std::pair<uint32_t, uint32_t>{5, 4}, {4, 5}}) {
    const std::string log =
        Logged([&] { EXPECT_EQ(zlvimg::ZLVImgResize(src.data(), 8, 1, 4, 4, dst.data(), wh.first, wh.second), -1); });
    EXPECT_NE(log.find("ZELVIC|ZLVBASE|ZLVImgResize|ZLVImgResize can not zoom out the image"), std::string::npos);
    EXPECT_NE(log.find("ZELVIC|ZLVBASE|ZLVImgResize|bpp,channels,sc_width,sc_hegiht,dst_width,dst_height 8 1,4 4"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(dst, Bytes(64, 0x77));
  // 2 x 2 is a size the source can be reduced to, so these two calls fail because of the null
  // pointer.
  EXPECT_EQ(zlvimg::ZLVImgResize(nullptr, 8, 1, 4, 4, dst.data(), 2, 2), -1);
  EXPECT_EQ(zlvimg::ZLVImgResize(src.data(), 8, 1, 4, 4, nullptr, 2, 2), -1);
}

// A target of one row or column has no spacing to divide by: it takes the
// first source row or column.
TEST(Resize, OneRowOrColumnTakesTheFirst) {
  Bytes src(6 * 5);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  Bytes col(5), row(6), one(1);
  ASSERT_EQ(zlvimg::ZLVImgResize(src.data(), 8, 1, 6, 5, col.data(), 1, 5), 0);
  ASSERT_EQ(zlvimg::ZLVImgResize(src.data(), 8, 1, 6, 5, row.data(), 6, 1), 0);
  ASSERT_EQ(zlvimg::ZLVImgResize(src.data(), 8, 1, 6, 5, one.data(), 1, 1), 0);
  // The single column keeps all five rows, so its values step by the source width of 6; the single
  // row is source row 0 as it stands.
  EXPECT_EQ(col, (Bytes{0, 6, 12, 18, 24}));
  EXPECT_EQ(row, (Bytes{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(one[0], 0);
  // A target of 0 x 0 counts as success.
  EXPECT_EQ(zlvimg::ZLVImgResize(src.data(), 8, 1, 6, 5, one.data(), 0, 0), 0);
  Bytes untouched(4, 9);
  // An unhandled depth returns 0 as well, and the 9s that stay show that no sample was written. A
  // result of 0 therefore does not prove that an image was produced.
  EXPECT_EQ(zlvimg::ZLVImgResize(src.data(), 12, 1, 6, 5, untouched.data(), 2, 2), 0);
  EXPECT_EQ(untouched, Bytes(4, 9));
}

// ------------------------------------------------------------------ binning

TEST(SoftBin, EdgeCases) {
  struct Case {
    const char* name;
    uint32_t bpp, w, h, bx, by, value;
    int rc;
    uint32_t outw, out;
  };
  // Binning adds samples up and does not average them: 4 x 10 gives 40. Sums past the depth's full
  // scale are clamped, so 400 becomes 255 and 80000 becomes 65535. Output sizes are rounded down,
  // so width 5 with bin 2 gives 2 columns.
  for (const Case c : {Case{"8-bit 4 x 100 saturates", 8, 2, 2, 2, 2, 100, 0, 1, 255},
                       Case{"16-bit 4 x 20000 saturates", 16, 2, 2, 2, 2, 20000, 0, 1, 65535},
                       Case{"8-bit 4 x 10 is a sum", 8, 2, 2, 2, 2, 10, 0, 1, 40},
                       Case{"16-bit 4 x 10 is a sum", 16, 2, 2, 2, 2, 10, 0, 1, 40},
                       Case{"width 5 bin 2 ignores column 5", 8, 5, 2, 2, 2, 10, 0, 2, 40},
                       Case{"bin 1 x 1 copies", 16, 3, 2, 1, 1, 999, 0, 3, 999}}) {
    SCOPED_TRACE(c.name);
    const size_t n = size_t(c.w) * c.h;
    Bytes src(n * c.bpp / 8);
    for (size_t i = 0; i < n; ++i) {
      if (c.bpp == 8) src[i] = static_cast<uint8_t>(c.value);
      else std::memcpy(&src[2 * i], &c.value, 2);  // little-endian host
    }
    // The fifth column holds something else: it must not reach the output.
    if (c.w == 5) src[4] = src[9] = 200;
    const uint32_t outh = c.h / c.by;
    Bytes dst(size_t(c.outw) * outh * c.bpp / 8, 0xEE);
    ASSERT_EQ(zlvimg::PixelsDataSoftBin(src.data(), dst.data(), c.w, c.h, c.bpp, c.bx, c.by), c.rc);
    for (uint32_t i = 0; i < c.outw * outh; ++i) {
      // Cleared first because the copy fills just the low one or two bytes of v.
      uint32_t v = 0;
      std::memcpy(&v, &dst[i * c.bpp / 8], c.bpp / 8);
      EXPECT_EQ(v, c.out) << "sample " << i;
    }
  }
}

// Covers an unknown depth, a zero bin in each direction and a null source. A bin of 0 has to be
// caught before the frame size is divided by it. The four calls share one destination, so the
// comparison at the end speaks for them together.
TEST(SoftBin, RefusedCallsWriteNothing) {
  const Bytes src(64, 1);
  Bytes dst(64, 0x31);
  EXPECT_EQ(zlvimg::PixelsDataSoftBin(src.data(), dst.data(), 8, 4, 12, 2, 2), -1);
  const std::string log =
      Logged([&] { EXPECT_EQ(zlvimg::PixelsDataSoftBin(src.data(), dst.data(), 8, 4, 8, 0, 2), -1); });
  EXPECT_NE(log.find("ZELVIC|ZLVBASE|PixelsDataSoftBin|bin 0 x 2 not possible"), std::string::npos) << log;
  EXPECT_EQ(zlvimg::PixelsDataSoftBin(src.data(), dst.data(), 8, 4, 16, 2, 0), -1);
  EXPECT_EQ(zlvimg::PixelsDataSoftBin(nullptr, dst.data(), 8, 4, 8, 2, 2), -1);
  EXPECT_EQ(dst, Bytes(64, 0x31));
}

// Block sums of random frames against a direct sum, across the bins that
// have their own loops, widths around the block length, and bins so large
// that a 32-bit sum would overflow.
TEST(SoftBin, MatchesADirectBlockSum) {
  struct Case {
    uint32_t w, h, bx, by;
  };
  // The sizes rarely divide evenly, so leftover columns and rows are covered too: 7 rows with bin
  // 2 give 3 output rows and one row that is ignored.
  std::vector<Case> cases;
  for (uint32_t bx = 1; bx <= 5; ++bx)
    for (uint32_t by = 1; by <= 3; ++by)
      for (uint32_t w : {7u, 130u, 321u}) cases.push_back({w, 7, bx, by});
  // One block of 90000 samples. Random 16-bit samples average about half of full scale, so their
  // sum is near 2.9 billion, and full-scale ones would reach about 5.9 billion, beyond 32 bits.
  cases.push_back({300, 300, 300, 300});
  for (uint32_t bpp : {8u, 16u})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << bpp << " bits " << c.w << "x" << c.h << " bin " << c.bx << "x" << c.by);
      const size_t bps = bpp / 8;
      const Bytes src = RandomBytes(size_t(c.w) * c.h * bps, c.w * 31 + c.bx * 7 + c.by);
      const uint32_t ow = c.w / c.bx, oh = c.h / c.by;
      Bytes dst(size_t(ow) * oh * bps, 0);
      ASSERT_EQ(zlvimg::PixelsDataSoftBin(src.data(), dst.data(), c.w, c.h, bpp, c.bx, c.by), 0);
      const uint64_t full = bpp == 8 ? 255 : 65535;
      for (uint32_t i = 0; i < oh; ++i)
        for (uint32_t j = 0; j < ow; ++j) {
          // 64 bits, so that the reference itself cannot overflow before it is clamped below.
          uint64_t sum = 0;
          for (uint32_t v = 0; v < c.by; ++v)
            for (uint32_t u = 0; u < c.bx; ++u) {
              uint32_t x = 0;
              // Sample (v, u) inside block (i, j): the row is i * by + v and the column j * bx +
              // u, in a source whose rows are c.w samples long.
              std::memcpy(&x, &src[((size_t(i) * c.by + v) * c.w + size_t(j) * c.bx + u) * bps], bps);
              sum += x;
            }
          uint32_t got = 0;
          std::memcpy(&got, &dst[(size_t(i) * ow + j) * bps], bps);
          ASSERT_EQ(got, std::min(sum, full)) << "output " << i << "," << j;
        }
    }
}

// 8-bit sums are kept in 16 bits up to 257 samples a block: full-scale
// blocks at and past that size still saturate at 255, and the sums of the
// pair path stay exact below it.
TEST(SoftBin, FullScale8BitBlocksAroundTheNarrowSumsLimit) {
  struct Case {
    uint32_t w, h, bx, by;
  };
  // 257 samples of 255 add up to 65535, the largest 16-bit value; 258 make 65790, which would wrap
  // to 254 in 16 bits and come out below 255. The block 2 x 128 has 256 samples, just under the
  // limit. Each case yields a single output row.
  const Case cases[] = {{514, 1, 257, 1}, {516, 1, 258, 1}, {64, 128, 2, 128}, {64, 129, 1, 129}, {66, 2, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bin " << c.bx << "x" << c.by);
    const Bytes full(size_t(c.w) * c.h, 0xFF);
    Bytes dst(size_t(c.w / c.bx) * (c.h / c.by), 0);
    ASSERT_EQ(zlvimg::PixelsDataSoftBin(full.data(), dst.data(), c.w, c.h, 8, c.bx, c.by), 0);
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xFF), static_cast<long>(dst.size()));
    // One sample per block: the sum is the sample.
    Bytes one(full.size(), 0);
    // The lone sample sits in the block's first column of row 0 and holds the block number. A sum
    // that picked up a neighbouring block or kept something from an earlier one would differ from
    // j.
    for (uint32_t j = 0; j < c.w / c.bx; ++j) one[size_t(j) * c.bx] = static_cast<uint8_t>(j);
    ASSERT_EQ(zlvimg::PixelsDataSoftBin(one.data(), dst.data(), c.w, c.h, 8, c.bx, c.by), 0);
    for (uint32_t j = 0; j < c.w / c.bx; ++j) EXPECT_EQ(dst[j], static_cast<uint8_t>(j)) << j;
  }
}

TEST(SoftBinColour, TopLeftOfA4x4FrameIsTheMeanOfItsColourSites) {
  Bytes src(16, 0);
  src[0] = 10, src[2] = 20, src[8] = 30, src[10] = 44;  // (0,0) (0,2) (2,0) (2,2)
  Bytes dst(2 * 2, 0xFF);
  ASSERT_EQ(zlvimg::ZLVConvertToSoftBIN22(src.data(), 0, 4, 4, dst.data()), 0);
  // The sites of one colour lie two apart in both directions, at indices 0, 2, 8 and 10. Their sum
  // is 104 and the mean 26, unlike PixelsDataSoftBin, which keeps the sum. Output 1 belongs to the
  // next colour site and stays 0, which shows that colours are not mixed.
  EXPECT_EQ(dst[0], (10 + 20 + 30 + 44) >> 2);
  EXPECT_EQ(dst[1], 0);
}

// A source block of 2n x 2n samples becomes one 2 x 2 mosaic cell. Output site (a, b) is the mean
// of the n x n samples that start at (a, b) in the block and lie two apart, so each site keeps its
// colour.
TEST(SoftBinColour, EveryFactorKeepsTheMosaic) {
  struct Case {
    uint32_t n, w, h;
  };
  for (const Case c : {Case{2, 12, 9}, Case{3, 14, 13}, Case{4, 17, 16}, Case{3, 18, 12}}) {
    SCOPED_TRACE(testing::Message() << "factor " << c.n << " " << c.w << "x" << c.h);
    const Bytes src = RandomBytes(size_t(c.w) * c.h, c.n * 100 + c.w);
    // Blocks that are not complete are dropped: 12 x 9 with factor 2 gives 2 rows and 3 columns of
    // cells, and the ninth source row goes unused.
    const uint32_t rows = c.h / (2 * c.n), cols = c.w / (2 * c.n);
    // With factor 3 the start of a row is computed as r * w / 3 with the division last, so rows
    // need not be evenly spaced: for w = 14 they start at 0, 4, 9 and 14. The other factors use a
    // fixed stride of w / n, 4 for w = 17 and factor 4.
    auto rowstart = [&](uint32_t r) { return c.n == 3 ? size_t(r) * c.w / 3 : size_t(r) * (c.w / c.n); };
    Bytes dst(rowstart(2 * rows), 0);
    auto fn = c.n == 2 ? zlvimg::ZLVConvertToSoftBIN22 : c.n == 3 ? zlvimg::ZLVConvertToSoftBIN33
                                                                  : zlvimg::ZLVConvertToSoftBIN44;
    // The second argument is 12345 here and 0 in the test above, and the expected samples do not
    // depend on it.
    ASSERT_EQ(fn(src.data(), 12345, c.w, c.h, dst.data()), 0);
    for (uint32_t I = 0; I < rows; ++I)
      for (uint32_t J = 0; J < cols; ++J)
        for (uint32_t a = 0; a < 2; ++a)
          for (uint32_t b = 0; b < 2; ++b) {
            uint32_t sum = 0;
            for (uint32_t u = 0; u < c.n; ++u)
              for (uint32_t v = 0; v < c.n; ++v)
                sum += src[(2 * c.n * I + a + 2 * u) * c.w + 2 * c.n * J + b + 2 * v];
            // The mean is rounded down by the integer division. The position goes through
            // rowstart, because a row may begin after a gap.
            EXPECT_EQ(dst[rowstart(2 * I + a) + 2 * J + b], sum / (c.n * c.n));
          }
  }
  // Null pointers are refused by each of the three factors: a null source, a null destination and
  // then both.
  Bytes buf(16);
  EXPECT_EQ(zlvimg::ZLVConvertToSoftBIN22(nullptr, 0, 4, 4, buf.data()), -1);
  EXPECT_EQ(zlvimg::ZLVConvertToSoftBIN33(buf.data(), 0, 4, 4, nullptr), -1);
  EXPECT_EQ(zlvimg::ZLVConvertToSoftBIN44(nullptr, 0, 4, 4, nullptr), -1);
}

// ------------------------------------------------------------------ demosaic

// Where each code sends the colours: green to sample 1, the even rows'
// non-green colour and the odd rows' to the two outer samples.
struct Phase {
  // True if sample (0,0) is green; the green sites are then those where row + column is even,
  // otherwise those where it is odd.
  bool green00;
  int even_to, odd_to;
};
Phase PhaseOf(int code) {
  // Codes 1 and 2 start on green, and codes 1 and 3 send the even rows' colour to sample 0. Code 3
  // thus has its even-row colour at (0,0) and in sample 0. Callers pass 1 to 4; another number
  // would be treated here like code 4, although the library leaves such a frame alone.
  return Phase{code == 1 || code == 2, (code == 1 || code == 3) ? 0 : 2, (code == 1 || code == 3) ? 2 : 0};
}

// The interpolation written out pixel by pixel.
template <typename T>
std::vector<T> ReferenceDemosaic(const std::vector<T>& s, uint32_t w, uint32_t h, int code) {
  // Filled with 0 because the loops below skip the outermost pixels, which must be black in the
  // result. A frame less than 3 wide or tall has no inner pixel and is returned as it is.
  std::vector<T> out(size_t(w) * h * 3, 0);
  if (w < 3 || h < 3) return out;
  const Phase p = PhaseOf(code);
  // Widens each sample to 32 bits, so the sum of four with rounding, at most 4 * 65535 + 2 =
  // 262142, fits.
  auto at = [&](uint32_t r, uint32_t c) -> uint32_t { return s[size_t(r) * w + c]; };
  for (uint32_t r = 1; r + 1 < h; ++r)
    for (uint32_t c = 1; c + 1 < w; ++c) {
      T* o = &out[(size_t(r) * w + c) * 3];
      const bool green = (((r + c) % 2) == 0) == p.green00;
      // The outer sample for the non-green colour found in this row. The outer samples are 0 and
      // 2, so 2 - same is the one for the colour of the rows above and below.
      const int same = r % 2 == 0 ? p.even_to : p.odd_to;
      const int other = 2 - same;
      if (green) {
        o[1] = T(at(r, c));
        // Beside a green site the row's own colour stands left and right and the other colour
        // above and below. The + 1 rounds halves up: 10 and 11 give 11.
        o[same] = T((at(r, c - 1) + at(r, c + 1) + 1) >> 1);
        o[other] = T((at(r - 1, c) + at(r + 1, c) + 1) >> 1);
      } else {
        o[same] = T(at(r, c));
        // Green comes from the four direct neighbours and the remaining colour from the four
        // diagonal ones. Adding 2 before the shift rounds to nearest: 1, 1, 2, 2 give (6 + 2) >> 2
        // = 2. The library's rounding must agree to the bit, since results are compared for
        // equality.
        o[1] = T((at(r - 1, c) + at(r + 1, c) + at(r, c - 1) + at(r, c + 1) + 2) >> 2);
        o[other] = T((at(r - 1, c - 1) + at(r - 1, c + 1) + at(r + 1, c - 1) + at(r + 1, c + 1) + 2) >> 2);
      }
    }
  return out;
}

// Runs the library at the depth of T, 8 or 16 bits. The fill is 0x5A for bytes and 0x5A5A for
// words, so a border the library set to 0 differs from one it did not write, and a refused call
// can be recognised by the fill that remains.
template <typename T>
std::vector<T> Demosaiced(const std::vector<T>& src, uint32_t w, uint32_t h, int code) {
  std::vector<T> out(size_t(w) * h * 3, T(0x5A5A));
  zlvimg::ZELVICDemosaic(src.data(), w, h, 8 * sizeof(T), out.data(), static_cast<uint8_t>(code));
  return out;
}

// A mosaic whose even-row colour, green and odd-row colour each have one
// value: every interior pixel must carry the three values in the samples
// its pattern code names, and the border must be 0.
template <typename T>
void CheckKnownSites(T even_colour, T green, T odd_colour) {
  const uint32_t w = 40, h = 7;  // long enough for the vector path and its tail
  for (int code = 1; code <= 4; ++code) {
    SCOPED_TRACE(testing::Message() << "code " << code << ", " << 8 * sizeof(T) << " bits");
    const Phase p = PhaseOf(code);
    std::vector<T> src(size_t(w) * h);
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t c = 0; c < w; ++c) {
        const bool isgreen = (((r + c) % 2) == 0) == p.green00;
        // Where a site is not green, its row decides the colour. With one value per colour, an
        // average over sites of the same colour returns that value, so a deviation means that a
        // wrong site was read or a sample was misplaced.
        src[r * w + c] = isgreen ? green : (r % 2 == 0 ? even_colour : odd_colour);
      }
    const std::vector<T> out = Demosaiced(src, w, h, code);
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t c = 0; c < w; ++c) {
        const T* o = &out[(size_t(r) * w + c) * 3];
        if (r == 0 || c == 0 || r == h - 1 || c == w - 1) {
          // The three samples are combined with OR, so one check covers them: the result is 0 just
          // when each of them is 0.
          ASSERT_EQ(o[0] | o[1] | o[2], 0) << r << "," << c;
          continue;
        }
        ASSERT_EQ(o[p.even_to], even_colour) << r << "," << c;
        ASSERT_EQ(o[1], green) << r << "," << c;
        ASSERT_EQ(o[p.odd_to], odd_colour) << r << "," << c;
      }
  }
}

// The three values differ, so swapped samples would show. 65535 also tests the width of the sums:
// four such samples and the rounding term must not wrap at 16 bits.
TEST(Demosaic, EveryPatternCodePutsEachColourInItsSample) {
  CheckKnownSites<uint8_t>(10, 128, 250);
  CheckKnownSites<uint16_t>(1000, 40000, 65535);
}

template <typename T>
void CheckGrey(T grey) {
  // An average of equal samples must not drift: (2v + 1) >> 1 and (4v + 2) >> 2 both give v. The
  // loops leave out the border, which is 0 and not grey.
  const uint32_t w = 37, h = 5;
  const std::vector<T> src(size_t(w) * h, grey);
  for (int code = 1; code <= 4; ++code) {
    const std::vector<T> out = Demosaiced(src, w, h, code);
    for (uint32_t r = 1; r + 1 < h; ++r)
      for (uint32_t c = 1; c + 1 < w; ++c)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(out[(size_t(r) * w + c) * 3 + k], grey) << code << " " << r << "," << c;
  }
}

// The full-scale values 255 and 65535 would turn dark if a sum wrapped at the sample's own width.
TEST(Demosaic, UniformGreyStaysGrey) {
  CheckGrey<uint8_t>(117);
  CheckGrey<uint8_t>(255);
  CheckGrey<uint16_t>(33333);
  CheckGrey<uint16_t>(65535);
}

// Random mosaics against the pixel-by-pixel interpolation, over widths that
// end the vector steps anywhere (odd widths included: rows stay packed).
template <typename T>
void CheckAgainstReference() {
  // The widths sit just around multiples of 16 and 32 and include the smallest frame with an inner
  // pixel, so the end of a row falls at different places within a vector step. Whole frames are
  // compared, border included.
  for (uint32_t w : {3u, 4u, 5u, 9u, 16u, 17u, 18u, 19u, 33u, 34u, 63u, 64u, 65u, 66u, 67u, 130u, 201u})
    for (uint32_t h : {3u, 4u, 6u})
      for (int code = 1; code <= 4; ++code) {
        SCOPED_TRACE(testing::Message() << 8 * sizeof(T) << " bits " << w << "x" << h << " code " << code);
        std::vector<T> src(size_t(w) * h);
        // The seed depends on the size and the code, both of which the trace prints, so a failing
        // frame can be built again.
        std::mt19937 gen(w * 131 + h * 7 + code);
        for (auto& v : src) v = static_cast<T>(gen());
        ASSERT_EQ(Demosaiced(src, w, h, code), ReferenceDemosaic(src, w, h, code));
      }
}

TEST(Demosaic, MatchesThePixelByPixelInterpolation) {
  CheckAgainstReference<uint8_t>();
  CheckAgainstReference<uint16_t>();
}

// The interpolation above ran on the rows' vector path wherever the machine
// has the shuffles for it: always on ARM, on x86-64 with AVX2.
TEST(Demosaic, RowsTakeTheVectorPathWhereTheMachineHasIt) {
#if defined(__aarch64__) || defined(__ARM_NEON)
  // The comparisons above pass on the plain path too, so they cannot show that the vector path was
  // missed; the reported name can.
  EXPECT_STREQ(zlvimg::ZELVICDemosaicPath(), "vector");
#elif defined(__x86_64__)
  // Sets up the processor data that __builtin_cpu_supports reads. The expectation follows the
  // machine the test runs on, so both x86-64 outcomes are valid.
  __builtin_cpu_init();
  EXPECT_STREQ(zlvimg::ZELVICDemosaicPath(), __builtin_cpu_supports("avx2") ? "avx2" : "plain");
#else
  GTEST_SKIP() << "no vector path is promised on this machine";
#endif
}

TEST(Demosaic, TooSmallFramesAreAllBorder) {
  for (uint32_t w : {0u, 1u, 2u, 3u, 5u})
    for (uint32_t h : {0u, 1u, 2u})
      for (int code = 1; code <= 4; ++code) {
        // With at most 2 rows there is no inner pixel, so the whole output must be set to 0 over
        // the 0x5A fill. Widths and heights of 0 give empty vectors, for which the call must not
        // touch memory.
        const Bytes src8 = RandomBytes(size_t(w) * h, w + h);
        EXPECT_EQ(Demosaiced(src8, w, h, code), Bytes(size_t(w) * h * 3, 0));
        const Words src16 = RandomWords(size_t(w) * h, w + h);
        EXPECT_EQ(Demosaiced(src16, w, h, code), Words(size_t(w) * h * 3, 0));
      }
  // Frames three wide or three tall with the other side small: still all border.
  const Bytes narrow = RandomBytes(2 * 9, 1);
  EXPECT_EQ(Demosaiced(narrow, 2, 9, 1), Bytes(2 * 9 * 3, 0));
}

TEST(Demosaic, UnknownCodesAndDepthsWriteNothing) {
  const Bytes src = RandomBytes(8 * 4, 2);
  // For an unknown code even the border keeps its fill, so the refusal has to come before the
  // border is cleared.
  for (int code : {0, 5, 255}) EXPECT_EQ(Demosaiced(src, 8, 4, code), Bytes(8 * 4 * 3, 0x5A)) << code;
  // Sized for two bytes a sample, so the check also covers the space that a 16-bit result would
  // take.
  Bytes out(8 * 4 * 3 * 2, 0x5A);
  zlvimg::ZELVICDemosaic(src.data(), 8, 4, 12, out.data(), 1);
  EXPECT_EQ(out, Bytes(out.size(), 0x5A));
}

TEST(Demosaic, SourceAndDestinationMayBeOneBuffer) {
  for (uint32_t bpp : {8u, 16u})
    for (uint32_t w : {5u, 40u})
      for (uint32_t h : {3u, 4u, 9u})
        for (int code = 1; code <= 4; ++code) {
          const size_t bytes = size_t(w) * h * bpp / 8;
          const Bytes src = RandomBytes(bytes, w * h + code);
          // The shared buffer has the size of the output, with the source in its first third. One
          // output row takes three times the bytes of a source row, so writing from the top
          // without care would destroy source rows that are still needed. The result from separate
          // buffers is the reference.
          Bytes apart(bytes * 3), shared(bytes * 3, 0);
          std::memcpy(shared.data(), src.data(), bytes);
          zlvimg::ZELVICDemosaic(src.data(), w, h, bpp, apart.data(), static_cast<uint8_t>(code));
          zlvimg::ZELVICDemosaic(shared.data(), w, h, bpp, shared.data(), static_cast<uint8_t>(code));
          ASSERT_EQ(shared, apart) << bpp << " bits " << w << "x" << h << " code " << code;
        }
}

// ------------------------------------------------------------------ tone table

struct LutCase {
  // One case builds a table from these settings and looks at a single entry, index, which must
  // hold entry.
  uint32_t bits;
  double brightness, contrast, gamma;
  uint32_t index;
  int32_t entry;
};

TEST(Lut, GoldenEntries) {
  // Brightness is a share of full scale, and fractions are dropped: 0.5 at 8 bits adds 127.5, so
  // entry 0 is 127 and entry 127 is 254, while entry 128 is clamped to 255. At 16 bits the same
  // setting turns entry 0 into 32767.
  const LutCase cases[] = {
      // 8 bits
      {8, 0, 0, 1, 0, 0},       {8, 0, 0, 1, 255, 255},       {8, 0.5, 0, 1, 0, 127},
      {8, 0.5, 0, 1, 127, 254}, {8, 0.5, 0, 1, 128, 255},     {8, 0.5, 0, 1, 255, 255},
      {8, 0, 1.0, 1, 0, 0},     {8, 0, 1.0, 1, 100, 72},      {8, 0, 1.0, 1, 200, 255},
      {8, 0, 0, 2.0, 255, 254}, {8, 0, 0, 2.0, 16, 0},        {8, 0.1, 0.5, 0.8, 0, 1},
      {8, 0.1, 0.5, 0.8, 50, 67}, {8, 0.1, 0.5, 0.8, 100, 142}, {8, 0.1, 0.5, 0.8, 200, 255},
      {8, -0.2, 0.3, 1.5, 128, 29}, {8, -0.2, 0.3, 1.5, 250, 204},
      // 16 bits
      {16, 0, 0, 1, 0, 0},          {16, 0, 0, 1, 65535, 65535},     {16, 0, 0, 1, 12345, 12345},
      {16, 0.5, 0, 1, 0, 32767},    {16, 0.5, 0, 1, 32768, 65535},   {16, 0, 1.0, 1, 20000, 7232},
      {16, 0, 1.0, 1, 40000, 47232}, {16, 0, 0, 2.0, 65535, 65534},  {16, 0, 0, 2.0, 256, 0},
      {16, 0.1, 0.5, 0.8, 0, 4},    {16, 0.1, 0.5, 0.8, 30000, 42772}, {16, 0.1, 0.5, 0.8, 60000, 65535},
      {16, -0.2, 0.3, 1.5, 32768, 7704}, {16, -0.2, 0.3, 1.5, 60000, 45162},
  };
  std::vector<int32_t> lut(zlvimg::kLutEntries);
  for (const LutCase& c : cases) {
    // The table is rebuilt for each case, so what a case of the other depth left in it does not
    // matter.
    zlvimg::BuildlLut_Contrast_Brightness_Gamma(lut.data(), c.bits, c.brightness, c.contrast, c.gamma);
    EXPECT_EQ(lut[c.index], c.entry) << c.bits << " bits, b " << c.brightness << " c " << c.contrast << " g "
                                     << c.gamma << " entry " << c.index;
  }
}

TEST(Lut, NeutralSettingsBuildTheIdentityAtBothDepths) {
  // Brightness 0, contrast 0 and gamma 1 are neutral. The fill of -7 lies outside the range of
  // both depths and marks entries that a build did not write.
  std::vector<int32_t> lut(zlvimg::kLutEntries, -7);
  zlvimg::BuildlLut_Contrast_Brightness_Gamma(lut.data(), 8, 0, 0, 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(lut[i], i);
  EXPECT_EQ(lut[256], -7);  // an 8-bit build fills 256 entries
  zlvimg::BuildlLut_Contrast_Brightness_Gamma(lut.data(), 16, 0, 0, 1);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(lut[i], i);
}

TEST(Lut, OtherDepthsLeaveTheTable) {
  std::vector<int32_t> lut(zlvimg::kLutEntries, 3);
  // The settings are not neutral, so a build that went ahead for one of these depths would change
  // the 3s.
  for (uint32_t bits : {0u, 12u, 14u, 32u}) zlvimg::BuildlLut_Contrast_Brightness_Gamma(lut.data(), bits, 0.5, 1, 2);
  EXPECT_EQ(lut, std::vector<int32_t>(zlvimg::kLutEntries, 3));
}

// Settings far outside any useful range saturate every step instead of
// overflowing a conversion or wrapping the result.
TEST(Lut, ExtremeSettingsSaturate) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double b, c, g;
    int32_t all;  // every entry, or -1 for "anything in range"
  };
  for (uint32_t bits : {8u, 16u}) {
    const int32_t full = bits == 8 ? 255 : 65535;
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so each step
    // must be limited before the conversion. A NaN setting is expected to give 0 throughout. For
    // the extreme contrasts just the range 0 to full is checked.
    for (const Case c : {Case{1e300, 0, 1, full}, Case{-1e300, 0, 1, 0}, Case{inf, 0, 1, full}, Case{nan, 0, 1, 0},
                         Case{0, 1e300, 1, -1}, Case{0, -1e300, 1, -1}, Case{0, 0, -1.0, full}, Case{0, 0, -1e300, full},
                         Case{0, 0, 1e300, 0}, Case{0, 0, nan, 0}, Case{0, nan, 1, 0}}) {
      // The fill of -5 is below the range, so an entry the build skipped fails the first check.
      std::vector<int32_t> lut(zlvimg::kLutEntries, -5);
      zlvimg::BuildlLut_Contrast_Brightness_Gamma(lut.data(), bits, c.b, c.c, c.g);
      for (int32_t i = 0; i <= full; ++i) {
        ASSERT_GE(lut[i], 0) << bits << " b " << c.b << " c " << c.c << " g " << c.g << " i " << i;
        ASSERT_LE(lut[i], full);
        if (c.all >= 0) {
          ASSERT_EQ(lut[i], c.all) << bits << " b " << c.b << " c " << c.c << " g " << c.g << " i " << i;
        }
      }
    }
  }
}

TEST(LutMap, MapsEverySampleThroughTheTable) {
  std::vector<int32_t> lut(zlvimg::kLutEntries);
  // Entry i is 0x10000 plus the reversed index. The extra bit lies above 16 bits and must not
  // reach the image. Sample 5 has entry 0x1FFFA, which gives 0xFA in an 8-bit frame and 65530 in a
  // 16-bit one.
  for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<int32_t>(0x10000 + (lut.size() - 1 - i));
  Bytes img8 = RandomBytes(5 * 3, 1);
  const Bytes orig8 = img8;
  const std::string log = Logged([&] { zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut.data(), img8.data(), 5, 3, 8); });
  EXPECT_NE(log.find("ZELVIC|ZELVICIMGPROCESS|ImgProcess_Contrast_Brightness_Gamma|ImgProcess_Contrast_Brightness_Gamma"),
            std::string::npos);
  for (size_t i = 0; i < img8.size(); ++i) EXPECT_EQ(img8[i], static_cast<uint8_t>(lut[orig8[i]]));  // low byte
  Words img16 = RandomWords(7 * 2, 2);
  const Words orig16 = img16;
  zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut.data(), img16.data(), 7, 2, 16);
  for (size_t i = 0; i < img16.size(); ++i) EXPECT_EQ(img16[i], 65535 - orig16[i]);  // low 16 bits
  // A depth of 12 leaves the samples as they were, even though the table would change them.
  Words other = orig16;
  zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut.data(), other.data(), 7, 2, 12);
  EXPECT_EQ(other, orig16);
}

// Frames long enough for the vector paths (32 bytes and 16 samples at a
// time), tails of every length, and 16-bit frames on both sides of the size
// from which the table is narrowed first (2^22 samples): each sample is its
// table entry's low byte or half, whatever the entry's other bits. A second
// table in turn shows that a frame never maps through what the first left.
TEST(LutMap, LongFramesMapEverySampleOnEveryPath) {
  std::mt19937 gen(11);
  std::vector<int32_t> first(zlvimg::kLutEntries), second(zlvimg::kLutEntries);
  for (auto& e : first) e = static_cast<int32_t>(gen());
  for (auto& e : second) e = static_cast<int32_t>(gen());
  for (const std::vector<int32_t>* lut : {&first, &second}) {
    // Frames have 3 rows, so the last two widths lie on either side of 2^22 = 4194304 samples:
    // 1398101 * 3 = 4194303 and 1398102 * 3 = 4194306. The small widths give 93, 96 and 99 bytes,
    // with and without a rest after blocks of 32.
    for (uint32_t w : {31u, 32u, 33u, 1000u, 4099u, 1398101u, 1398102u}) {
      SCOPED_TRACE(w);
      Bytes img8 = RandomBytes(size_t(w) * 3, w);
      const Bytes orig8 = img8;
      zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut->data(), img8.data(), w, 3, 8);
      for (size_t i = 0; i < img8.size(); ++i) ASSERT_EQ(img8[i], static_cast<uint8_t>((*lut)[orig8[i]])) << i;
      Words img16 = RandomWords(size_t(w) * 3, w + 1);
      const Words orig16 = img16;
      zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut->data(), img16.data(), w, 3, 16);
      for (size_t i = 0; i < img16.size(); ++i) ASSERT_EQ(img16[i], static_cast<uint16_t>((*lut)[orig16[i]])) << i;
    }
  }
}

// A camera object: large (its table alone is 256 KiB), so on the heap.
std::unique_ptr<ZLVBASE> Camera() { return std::make_unique<ZLVBASE>(); }

// A camera's table stays matched to the frames it maps: after the bit depth
// changes, frames of the new depth go through a table built for it from the
// latest settings, whatever an earlier build left in the other entries.
TEST(CameraLut, ADepthSwitchMapsThroughATableForTheDepthInUse) {
  auto cam = Camera();
  std::fill(std::begin(cam->lut), std::end(cam->lut), 0x1357);  // stale entries
  cam->BuildlLut_Contrast_Brightness_Gamma(8, 0.5, 0, 1);
  Bytes f8 = {0, 100, 200};
  cam->ImgProcess_Contrast_Brightness_Gamma(f8.data(), 3, 1, 8);
  // Brightness 0.5 adds 127.5 and drops the fraction: 0, 100 and 200 become 127, 227 and, clamped,
  // 255.
  EXPECT_EQ(f8, (Bytes{127, 227, 255}));
  Words f16 = {0, 100, 40000};  // 16 bits now: entries 256 and up were never built
  cam->ImgProcess_Contrast_Brightness_Gamma(f16.data(), 3, 1, 16);
  // 0.5 of 65535 is added this time, and 40000 is clamped. Had the stale entries been used, 40000
  // would have come out as 0x1357 = 4951. No build for 16 bits was asked for: the map call itself
  // has to bring the table up to date.
  EXPECT_EQ(f16, (Words{32767, 32867, 65535}));
  f8 = {0, 100, 200};  // and back to 8 bits
  cam->ImgProcess_Contrast_Brightness_Gamma(f8.data(), 3, 1, 8);
  EXPECT_EQ(f8, (Bytes{127, 227, 255}));
  // A build for a depth that cannot be mapped keeps its settings for the next frame.
  cam->BuildlLut_Contrast_Brightness_Gamma(12, 0, 1.0, 1);
  f8 = {0, 100, 200};
  cam->ImgProcess_Contrast_Brightness_Gamma(f8.data(), 3, 1, 8);
  EXPECT_EQ(f8, (Bytes{0, 72, 255}));
}

// No build comes before the first map, so a new object must already act as if it had neutral
// settings, at 16 bits and then at 8.
TEST(CameraLut, ANewCameraMapsFramesUnchangedAtBothDepths) {
  auto cam = Camera();
  Words f16 = {0, 1, 300, 65535};
  cam->ImgProcess_Contrast_Brightness_Gamma(f16.data(), 4, 1, 16);
  EXPECT_EQ(f16, (Words{0, 1, 300, 65535}));
  Bytes f8 = {0, 1, 255};
  cam->ImgProcess_Contrast_Brightness_Gamma(f8.data(), 3, 1, 8);
  EXPECT_EQ(f8, (Bytes{0, 1, 255}));
}

// A rebuild on the host's thread never changes the table under a frame being
// mapped: every frame comes out wholly through one setting or the other.
TEST(CameraLut, ARebuildDuringAMapGivesOneWholeTableToTheFrame) {
  auto cam = Camera();
  std::atomic<bool> done{false};
  std::thread setter([&] {
    // Alternates between two settings that are easy to tell apart: brightness 0 leaves samples
    // unchanged, and brightness 1 adds full scale, so each sample ends at 65535.
    for (int i = 0; i < 200 && !done; ++i) cam->BuildlLut_Contrast_Brightness_Gamma(16, i % 2 ? 1.0 : 0.0, 0, 1);
  });
  const uint32_t w = 256, h = 64;
  for (int f = 0; f < 100; ++f) {
    Words frame(size_t(w) * h);
    // The frame has 256 * 64 = 16384 samples with values from 1 to 16384. None is 65535, so an
    // unchanged sample cannot be mistaken for a saturated one.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i % 60000 + 1);
    const Words orig = frame;
    cam->ImgProcess_Contrast_Brightness_Gamma(frame.data(), w, h, 16);
    // The first sample tells which table this frame was given; the rest must agree with it. A
    // table swapped halfway would show as a mixture.
    const bool identity = frame[0] == orig[0];
    for (size_t i = 0; i < frame.size(); ++i)
      ASSERT_EQ(frame[i], identity ? orig[i] : 65535) << "frame " << f << " sample " << i;
  }
  // Lets the setter leave its loop early. The join has to come before the end of the test, because
  // the thread uses cam and done by reference.
  done = true;
  setter.join();
}

// ------------------------------------------------------------------ 16 to 8 bits

TEST(Raw16To8, KeepsTheHighByteAndLeavesTheRestOfTheBuffer) {
  const Words samples = {0x1234, 0, 255, 256, 0x8000, 65535};
  Words img = samples;
  // The six samples shrink to six bytes at the front of the same buffer, which cover the first
  // three words. The added 0xBEEF words stand behind the samples and would show a write that ran
  // too far.
  img.resize(samples.size() * 2, 0xBEEF);
  const std::string log = Logged([&] { zlvimg::ImgProcess_RAW16_TO_RAW8(img.data(), 3, 2); });
  EXPECT_NE(log.find("ZELVIC|ZELVICIMGPROCESS|ImgProcess_RAW16_TO_RAW8|width height 3 2"), std::string::npos);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(img.data());
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0x12, 0, 0, 1, 0x80, 0xFF}));
  for (size_t i = 6; i < samples.size() * 2; ++i) EXPECT_EQ(img[i], 0xBEEF) << i;  // beyond w x h bytes
  EXPECT_EQ(img[4], samples[4]);  // bytes 6.. of the buffer: not touched
}

TEST(Raw16To8, EverySampleCountAroundTheBlockLength) {
  for (uint32_t n : {1u, 63u, 64u, 65u, 127u, 128u, 1000u}) {
    const Words src = RandomWords(n, n);
    Words img = src;
    zlvimg::ImgProcess_RAW16_TO_RAW8(img.data(), n, 1);
    const uint8_t* out = reinterpret_cast<const uint8_t*>(img.data());
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], src[i] >> 8) << n << " " << i;
    // n bytes cover (n + 1) / 2 words, so the samples from there on must still hold their old
    // values: with n = 65, words 0 to 32 are overwritten in whole or in part and words 33 to 64
    // stay.
    for (uint32_t i = (n + 1) / 2; i < n; ++i) ASSERT_EQ(img[i], src[i]) << n << " " << i;
  }
}

// ------------------------------------------------------------------ stretch

uint8_t StretchOne(uint16_t black, uint16_t white, uint16_t v) {
  // A frame of one pixel. The fill 0xCC is not an expected result in the table below, so a pixel
  // that was not written fails its case.
  Words src = {v};
  Bytes dst = {0xCC};
  zlvimg::Bit16To8_Stretch(src.data(), dst.data(), 1, 1, black, white);
  return dst[0];
}

TEST(Stretch, Boundaries) {
  struct Case {
    uint16_t black, white, v;
    uint8_t out;
  };
  // The factor is 256 / (white - black). For 1000 and 1256 it is 1, so 1254 gives 254 and 1300 is
  // clamped to 255. For 0 and 255 it is slightly above 1, and 254 gives 254.99, which is cut to
  // 254. Values at or below black give 0.
  for (const Case c : {Case{1000, 1256, 1000, 0}, Case{1000, 1256, 1001, 1}, Case{1000, 1256, 1300, 255},
                       Case{1000, 1256, 0, 0}, Case{1000, 1256, 999, 0}, Case{1000, 1256, 1255, 255},
                       Case{1000, 1256, 1254, 254}, Case{1000, 1256, 65535, 255},
                       // black = white: the factor is 1
                       Case{500, 500, 500, 0}, Case{500, 500, 501, 1}, Case{500, 500, 600, 100}, Case{500, 500, 755, 255},
                       Case{500, 500, 65535, 255},
                       // the whole range
                       Case{0, 65535, 0, 0}, Case{0, 65535, 255, 0}, Case{0, 65535, 256, 1}, Case{0, 65535, 65535, 255},
                       Case{0, 255, 1, 1}, Case{0, 255, 254, 254}, Case{0, 255, 255, 255},
                       // black above white: a black frame
                       Case{2000, 1000, 65535, 0}, Case{2000, 1000, 2001, 0}, Case{2000, 1000, 1500, 0},
                       Case{65535, 0, 65535, 0}, Case{1, 0, 65535, 0},
                       // white point three steps of 256: products that land exactly on whole numbers
                       Case{0, 768, 3, 1}, Case{0, 768, 6, 2}, Case{0, 768, 300, 100}}) {
    EXPECT_EQ(StretchOne(c.black, c.white, c.v), c.out) << c.black << " " << c.white << " " << c.v;
  }
  const std::string log = Logged([] { StretchOne(0, 1, 0); });
  EXPECT_NE(log.find("ZELVIC|ZLVBASE|Bit16To8_Stretch|Bit16To8_Stretch"), std::string::npos);
}

// Every input value for a spread of black and white points against the
// straight double-precision formula.
TEST(Stretch, EveryValueMatchesTheFormula) {
  // Each sample's value is its index, so one 256 x 256 frame holds the full 16-bit range and
  // out[v] is the result for input v.
  Words all(65536);
  for (uint32_t i = 0; i < 65536; ++i) all[i] = static_cast<uint16_t>(i);
  const std::pair<uint16_t, uint16_t> points[] = {{0, 65535}, {1000, 30000}, {0, 768}, {100, 868},   {7, 7},
                                                  {0, 1},     {0, 3},        {12345, 12599}, {40000, 39000}, {0, 29000},
                                                  {3, 65534}, {0, 6553}};
  for (auto [black, white] : points) {
    Bytes out(65536, 0xCC);
    zlvimg::Bit16To8_Stretch(all.data(), out.data(), 256, 256, black, white);
    // The range is divided into 256 steps, not 255. Equal points give k = 0, replaced by 1 to
    // avoid a division by zero. With white below black k is negative, so values above black come
    // out negative and are raised to 0.
    double k = (int32_t(white) - int32_t(black)) / 256.0;
    if (k == 0) k = 1;
    // The reference multiplies by the reciprocal instead of dividing. The two can round
    // differently where a product lands on a whole number, and the truncation that follows would
    // turn that into a difference of 1.
    const double f = 1.0 / k;
    for (int32_t v = 0; v < 65536; ++v) {
      int32_t want = 0;
      if (v > black) {
        const double t = (v - black) * f;
        want = t >= 255 ? 255 : t < 0 ? 0 : static_cast<int32_t>(t);
      }
      ASSERT_EQ(out[v], want) << "black " << black << " white " << white << " v " << v;
    }
  }
}

// ------------------------------------------------------------------ defect columns

TEST(BadLine, Repairs) {
  struct Case {
    const char* name;
    uint32_t bpp, type;
    bool fast;
    // Row above, defect row, row below (6 columns, defect at column 2).
    uint16_t rows[3][6];
    // Expected values of the defect row at columns 2 and 3. Type 1 repairs column 2, so column 3
    // then keeps its input; type 2 repairs both.
    uint16_t want2, want3;
  };
  // The fast pair repair interpolates in thirds between columns 1 and 4: 30 and 60 give 40 and 50.
  // The fast single repair halves each neighbour before adding, so 31 and 61 give 15 + 30 = 45,
  // not 46. The slow repairs also use the rows above and below.
  const Case cases[] = {
      {"type 2 fast", 16, 2, true, {{0}, {0, 30, 9, 9, 60, 0}, {0}}, 40, 50},
      {"type 2 fast 8-bit", 8, 2, true, {{0}, {0, 30, 9, 9, 60, 0}, {0}}, 40, 50},
      {"type 1 fast halves", 16, 1, true, {{0}, {0, 31, 9, 61, 0, 0}, {0}}, 45, 61},
      {"type 1 neighbours 100", 16, 1, false, {{0, 100, 0, 100, 0, 0}, {0, 100, 9, 100, 0, 0}, {0, 100, 0, 100, 0, 0}}, 100, 100},
      {"type 1 weights", 8, 1, false, {{0, 10, 0, 20, 0, 0}, {0, 50, 9, 60, 0, 0}, {0, 30, 0, 40, 0, 0}}, 37, 60},
      {"type 2 weights", 16, 2, false,
       {{0, 5000, 0, 0, 2000, 0}, {0, 1000, 9, 9, 3000, 0}, {0, 6000, 0, 0, 4000, 0}}, 3572, 3225},
      {"type 2 slow 8-bit changes nothing", 8, 2, false, {{0}, {0, 30, 9, 9, 60, 0}, {0}}, 9, 9},
      {"type 3 changes nothing", 16, 3, true, {{0}, {0, 30, 9, 9, 60, 0}, {0}}, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t w = 6, h = 3;
    Bytes img(w * h * c.bpp / 8);
    // put and get hide the sample depth. Both work on img by reference, which the swap further
    // down relies on.
    auto put = [&](uint32_t i, uint16_t v) {
      if (c.bpp == 16) std::memcpy(&img[2 * i], &v, 2);
      else img[i] = static_cast<uint8_t>(v);
    };
    auto get = [&](uint32_t i) -> uint16_t {
      uint16_t v = 0;
      std::memcpy(&v, &img[i * c.bpp / 8], c.bpp / 8);
      return v;
    };
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t x = 0; x < w; ++x) put(r * w + x, c.rows[r][x]);
    Bytes want = img;
    // Column 2 and rows 1 up to but not including 2, so a single row is repaired; the type stands
    // between the two row numbers in the argument list.
    EXPECT_EQ(zlvimg::ZLVBadLineProc(img.data(), w, h, c.bpp, 2, 1, c.type, 2, c.fast), 0);
    EXPECT_EQ(get(w + 2), c.want2);
    EXPECT_EQ(get(w + 3), c.want3);
    // want still holds the input frame. put writes into img, so the two are swapped to place the
    // expected samples into that copy and then swapped back. The comparison then covers the whole
    // frame, not just the two columns.
    std::swap(img, want);
    put(w + 2, c.want2);
    put(w + 3, c.want3);
    std::swap(img, want);
    EXPECT_EQ(img, want);  // nothing else changed
  }
}

TEST(BadLine, LogsTheSampleRangeAndSkipsAnEmptyRange) {
  Words img(6 * 3, 7);
  const Words before = img;
  // First row and end row are both 1, so the range is empty. The log gives sample indices: 1 * 6 +
  // 2 = 8 for the start and the end alike.
  const std::string log = Logged([&] { EXPECT_EQ(zlvimg::ZLVBadLineProc(img.data(), 6, 3, 16, 2, 1, 1, 1, true), 0); });
  EXPECT_NE(log.find("ZELVIC|ZLVBASE|ZLVBadLineProc|start=8,end=8\n"), std::string::npos) << log;
  EXPECT_EQ(img, before);
}

// Defects on the frame's edges are repaired from the neighbours that exist
// (the missing side takes the other side's value); defects outside the frame
// change nothing. Exactly-sized frames: nothing outside is read or written.
TEST(BadLine, EdgeDefectsStayInsideTheFrame) {
  struct Case {
    const char* name;
    // end is the row after the last one to repair. The order here differs from the call, where the
    // type comes before the end row.
    uint32_t x, first, end, type;
    bool fast;
    int32_t changed_x;  // column expected to change (-1: none)
  };
  const uint32_t w = 5, h = 4;
  // A pair that is partly outside is left alone altogether: column 4 of 5 would need column 5. For
  // column 0xFFFFFFFF the second column wraps to 0 in 32 bits, so a check on x + 1 alone would
  // take it for a column inside the frame.
  for (const Case c : {Case{"left column", 0, 0, 4, 1, true, 0}, Case{"right column", 4, 0, 4, 1, true, 4},
                       Case{"left column slow, top and bottom rows", 0, 0, 4, 1, false, 0},
                       Case{"right pair", 3, 0, 4, 2, true, 3}, Case{"left pair slow", 0, 0, 4, 2, false, 0},
                       Case{"rows beyond the frame", 2, 2, 1000, 1, false, 2},
                       Case{"pair sticking out", 4, 0, 4, 2, true, -1}, Case{"column outside", 5, 0, 4, 1, true, -1},
                       Case{"column near 2^32", 0xFFFFFFFFu, 0, 4, 2, false, -1},
                       Case{"rows outside", 2, 4, 9, 1, false, -1}}) {
    SCOPED_TRACE(c.name);
    for (uint32_t bpp : {8u, 16u}) {
      Bytes img(w * h * bpp / 8);
      for (uint32_t r = 0; r < h; ++r)
        for (uint32_t x = 0; x < w; ++x) {
          // Defect columns start at 0 and the rest at 100, so a row the repair missed is far from
          // the expected 100.
          const uint16_t v = static_cast<uint16_t>(x == c.x || (c.type == 2 && x == c.x + 1) ? 0 : 100);
          std::memcpy(&img[(r * w + x) * bpp / 8], &v, bpp / 8);
        }
      const Bytes before = img;
      EXPECT_EQ(zlvimg::ZLVBadLineProc(img.data(), w, h, bpp, c.x, c.first, c.type, c.end, c.fast), 0);
      if (c.changed_x < 0 || (c.type == 2 && !c.fast && bpp == 8)) {  // the slow pair repair is 16-bit only
        EXPECT_EQ(img, before);
        continue;
      }
      // All neighbours hold 100: the repaired samples come out near 100.
      for (uint32_t r = std::min(c.first, h); r < std::min(c.end, h); ++r) {
        // Rows are limited to the frame: with first 2 and end 1000, rows 2 and 3 are checked. For
        // a pair this reads its first column.
        uint16_t v = 0;
        std::memcpy(&v, &img[(r * w + c.changed_x) * bpp / 8], bpp / 8);
        EXPECT_GE(v, 99) << "row " << r;
        EXPECT_LE(v, 100) << "row " << r;
      }
    }
  }
}

// Pins the return values, -1 and 0. The two buffers have different fills, so a copy from one to
// the other would show as well as a write of new data.
TEST(Placeholders, KeepTheirResultsAndDoNothing) {
  auto cam = Camera();
  Bytes a(8, 1), b(8, 2);
  EXPECT_EQ(cam->PixelsDataSoftBinTo32BIT(a.data(), b.data(), 1, 2, 3, 4, 5), -1);
  EXPECT_EQ(cam->RoiTwoChannels2OneImage(1, 2, 3, 4, 5, 6, 7, a.data()), 0);
  cam->HistInfo(192, 130, a.data(), b.data());
  cam->calibration_difference(a.data(), b.data(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
  cam->CalibrateOverScan(a.data(), b.data(), 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(a, Bytes(8, 1));
  EXPECT_EQ(b, Bytes(8, 2));
}

}  // namespace
