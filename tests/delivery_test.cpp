// The frame reader's passes after the queue, fed from memory: what a live or
// single frame read writes into the host's buffer must be, byte for byte,
// what the separate passes give (byte swap of the whole frame in place, the
// cut to 8 bits, the window copy, the table, then binning, debayer or the
// copy), whether the frame lies whole in the ring or crosses its end, even
// in the middle of a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ZELVICIMGPROCESS.h"
#include "ZELVICSDK.h"
#include "host/fed_camera.h"

namespace {

struct Case {
  const char* name;
  FedShape shape;
  bool live;
  uint32_t x, y, xsize, ysize;  // window
  uint32_t binx = 1, biny = 1;
  bool debayer = false;
  bool tone = false;  // brightness, contrast and gamma through the table
  bool gps = false;
};

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 gen(seed);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

constexpr double kBrightness = 0.05, kContrast = 0.3, kGamma = 0.7;

// The separate passes, each over the whole frame or window, as the reader
// applied them one after the other.
std::vector<uint8_t> StepByStep(ZLVTBASE& cam, const Case& c, const std::vector<uint8_t>& frame,
                                uint64_t outBytes) {
  const FedShape& s = c.shape;
  std::vector<uint8_t> raw(frame);
  // The window routine reads the frame at the delivered depth's pitch.
  raw.resize(std::max<size_t>(raw.size(), size_t(s.w) * s.h * 2));
  if (s.chipbits == 12 || s.chipbits == 14 || s.chipbits == 16) cam.SWIFT_MSBLSB16BITS(raw.data(), s.w, s.h);
  if (c.live && s.cambits == 8 && s.chipbits > 8)
    for (size_t i = 0; i < size_t(s.w) * s.h; i++) raw[i] = raw[2 * i + 1];
  const size_t z = s.cambits / 8;
  std::vector<uint8_t> roi(size_t(c.xsize) * c.ysize * z);
  EXPECT_EQ(zlvimg::ZELVICImageROI(raw.data(), s.w, s.h, s.cambits, roi.data(), c.x, c.y, c.xsize, c.ysize), 0);
  if (c.tone) {
    std::vector<int32_t> lut(zlvimg::kLutEntries);
    zlvimg::BuildlLut_Contrast_Brightness_Gamma(lut.data(), s.cambits, kBrightness, kContrast, kGamma);
    zlvimg::ImgProcess_Contrast_Brightness_Gamma(lut.data(), roi.data(), c.xsize, c.ysize, s.cambits);
  }
  std::vector<uint8_t> out(outBytes);
  if (c.debayer)
    zlvimg::ZELVICDemosaic(roi.data(), c.xsize, c.ysize, s.cambits, out.data(), 1);
  else if (c.binx > 1 || c.biny > 1)
    zlvimg::PixelsDataSoftBin(roi.data(), out.data(), c.xsize, c.ysize, s.cambits, c.binx, c.biny);
  else
    memcpy(out.data(), roi.data(), out.size());
  if (c.live && c.gps) {
    // The header rows as the camera sent them, before any pass.
    const size_t rows = std::min<size_t>({size_t(s.w) * 11, sizeof(ZLVBASE::gpsarray), frame.size(), out.size()});
    memcpy(out.data(), frame.data(), rows);
  }
  return out;
}

const Case kCases[] = {
    // name, {w, h, chipbits, cambits, color}, live, window, bin, debayer, tone, gps
    {"16 of 16 swapped, whole frame", {64, 40, 16, 16}, true, 0, 0, 64, 40},
    {"16 of 16 swapped, window at the right and bottom edges", {64, 40, 16, 16}, true, 21, 9, 43, 31},
    {"16 of 12 swapped, window at the top and left edges", {70, 33, 12, 16}, true, 0, 0, 45, 20},
    {"16 of 14 swapped, one column at the right edge", {70, 33, 14, 16}, false, 69, 0, 1, 33},
    {"16 of 10 not swapped, one row at the bottom edge", {70, 33, 10, 16}, true, 0, 32, 70, 1},
    {"8 of 8, window at every edge", {131, 17, 8, 8}, true, 0, 0, 131, 17},
    {"8 of 8, inner window of odd size", {131, 17, 8, 8}, false, 3, 5, 77, 9},
    {"8 cut from swapped 16, window at the edges", {96, 30, 16, 8}, true, 32, 0, 64, 30},
    {"8 cut from 10 not swapped", {96, 30, 10, 8}, true, 1, 1, 95, 29},
    {"8 of 16 single frame, not cut", {96, 30, 16, 8}, false, 4, 2, 40, 12},
    {"16-bit 2 x 2 binning", {80, 40, 16, 16}, true, 10, 4, 70, 36, 2, 2},
    {"8-bit 3 x 1 binning of a cut frame", {81, 40, 16, 8}, true, 0, 0, 81, 40, 3, 1},
    {"16-bit colour debayered", {66, 34, 16, 16, true}, true, 2, 2, 64, 32, 1, 1, true},
    {"8-bit colour debayered", {66, 34, 8, 8, true}, false, 0, 0, 66, 34, 1, 1, true},
    {"16-bit table", {64, 40, 16, 16}, true, 5, 5, 50, 30, 1, 1, false, true},
    {"8-bit table after the cut", {64, 40, 16, 8}, true, 0, 0, 64, 40, 1, 1, false, true},
    {"GPS rows of a swapped live frame", {64, 40, 16, 16}, true, 0, 0, 64, 40, 1, 1, false, false, true},
    {"GPS rows of a cut frame with a window", {64, 40, 16, 8}, true, 0, 3, 64, 20, 1, 1, false, false, true},
};

TEST(Delivery, FusedPassesGiveTheBytesOfTheSeparatePasses) {
  EnableZELVICMessage(0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FedCamera fed(c.shape);
    ASSERT_TRUE(fed.ready());
    ZLVTBASE& cam = fed.cam;
    fed.Window(c.x, c.y, c.xsize, c.ysize);
    cam.camxbin = c.binx;
    cam.camybin = c.biny;
    cam.debayeronoff = c.debayer;
    cam.bayerpattern = 1;
    cam.gpsonoff = c.gps ? 1 : 0;
    if (c.tone) {
      cam.cambrightness = kBrightness;
      cam.camcontrast = kContrast;
      cam.camgamma = kGamma;
      cam.BuildlLut_Contrast_Brightness_Gamma(c.shape.cambits, kBrightness, kContrast, kGamma);
    }
    const uint32_t n = fed.frameBytes();
    const uint32_t ring = fed.queue().size;
    // Whole in the ring, crossing its end between samples, and in the
    // middle of one.
    const uint32_t starts[] = {0, ring - (n / 2 & ~1u), ring - (n / 2 | 1u)};
    uint32_t seed = 1;
    for (uint32_t at : starts) {
      SCOPED_TRACE("frame at ring byte " + std::to_string(at));
      const std::vector<uint8_t> frame = Noise(n, seed++);
      ASSERT_TRUE(fed.Feed(frame.data(), at));
      std::vector<uint8_t> host(cam.GetHostFrameLength(), 0xEE);
      uint32_t w = 0, h = 0, bpp = 0, ch = 0;
      const int32_t r = c.live ? cam.GetLiveFrame(fed.handle(), &w, &h, &bpp, &ch, host.data())
                               : cam.GetSingleFrame(fed.handle(), &w, &h, &bpp, &ch, host.data());
      ASSERT_EQ(r, 0);
      const uint64_t bytes = uint64_t(w) * h * ch * (bpp / 8);
      ASSERT_EQ(w, c.debayer ? c.xsize : c.xsize / c.binx);
      ASSERT_EQ(h, c.debayer ? c.ysize : c.ysize / c.biny);
      const std::vector<uint8_t> want = StepByStep(cam, c, frame, bytes);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), host.begin()));
      // Nothing past the frame.
      EXPECT_EQ(std::count(host.begin() + static_cast<long>(bytes), host.end(), 0xEE),
                static_cast<long>(host.size() - bytes));
      EXPECT_EQ(fed.queue().Held(), 0u);
    }
  }
  EnableZELVICMessage(1);
}

// The cut alone, against the same passes on a frame in one piece, with the
// frame split at every byte of its first rows.
TEST(Delivery, CutWindowReadsAFrameSplitAnywhere) {
  using zlvimg::SampleCut;
  const uint32_t w = 37, h = 5;
  const std::vector<uint8_t> frame = Noise(size_t(w) * h * 2, 9);
  const SampleCut cuts[] = {SampleCut::Copy8, SampleCut::Copy16, SampleCut::Swap16, SampleCut::High8,
                            SampleCut::SwapHigh8};
  for (SampleCut cut : cuts) {
    const uint32_t zi = zlvimg::SampleCutIn(cut), zo = zlvimg::SampleCutOut(cut);
    const size_t n = size_t(w) * h * zi;
    std::vector<uint8_t> whole(frame.begin(), frame.begin() + static_cast<long>(n));
    // The separate passes: swap, then keep one byte per sample, then the window.
    std::vector<uint8_t> passed(whole);
    for (size_t i = 0; zi == 2 && i < n; i += 2) {
      if (cut == SampleCut::Swap16 || cut == SampleCut::SwapHigh8) std::swap(passed[i], passed[i + 1]);
    }
    if (cut == SampleCut::High8 || cut == SampleCut::SwapHigh8)
      for (size_t i = 0; i < size_t(w) * h; i++) passed[i] = passed[2 * i + 1];
    const uint32_t x = 3, y = 1, xs = 30, ys = 3;
    std::vector<uint8_t> want(size_t(xs) * ys * zo);
    zlvimg::ZELVICImageROI(passed.data(), w, h, zo * 8, want.data(), x, y, xs, ys);
    for (uint64_t first = 0; first <= n; ++first) {
      SCOPED_TRACE("cut " + std::to_string(static_cast<int>(cut)) + " split at " + std::to_string(first));
      // Each part holds only its own bytes; what lies beyond them is wrong.
      std::vector<uint8_t> head(n, 0xCC), tail(n, 0xCC);
      std::copy(whole.begin(), whole.begin() + static_cast<long>(first), head.begin());
      std::copy(whole.begin() + static_cast<long>(first), whole.end(), tail.begin());
      std::vector<uint8_t> got(want.size(), 0xEE);
      zlvimg::ZELVICCutWindow(head.data(), first, tail.data(), w, x, y, xs, ys, cut, got.data());
      ASSERT_EQ(got, want);
    }
  }
}

}  // namespace

namespace {

// The assembler writes a frame's image straight into the queue when it fits
// there as the image begins, and into the assembly buffer otherwise (two
// frames still waiting); either way the frame that ends whole arrives whole,
// also when the reader made room meanwhile.
TEST(Delivery, AssembledFramesArriveWholeWhetherTheQueueHadRoomOrNot) {
  EnableZELVICMessage(0);
  static const uint8_t kMarker[4] = {0xEE, 0x11, 0xDD, 0x22};
  FedCamera fed({40, 30, 16, 16});
  ASSERT_TRUE(fed.ready());
  const uint32_t n = fed.frameBytes();
  UnlockImageQueue& q = fed.queue();
  std::vector<uint8_t> got(n);
  uint32_t seed = 20;
  // Frames 0 and 1 find room; frame 2 begins with both waiting, and the
  // reader takes one before it ends; frame 3 begins with room again (frame 1
  // read before it).
  std::vector<std::vector<uint8_t>> sent;
  // The stream keeps what follows a marker.
  ZCamImageParsing(0, kMarker, 4);
  for (int f = 0; f < 4; f++) {
    SCOPED_TRACE("frame " + std::to_string(f));
    std::vector<uint8_t> frame = Noise(n, seed++);
    sent.push_back(frame);
    frame.insert(frame.end(), kMarker, kMarker + 4);
    const uint32_t half = n / 2;
    ZCamImageParsing(0, frame.data(), half);
    if (f == 2) {
      ASSERT_EQ(ReadAsyZCamLiveFrame(fed.handle(), got.data(), nullptr), n);
      EXPECT_EQ(got, sent[0]);
    }
    ZCamImageParsing(0, frame.data() + half, static_cast<uint32_t>(frame.size() - half));
    if (f == 2) {
      ASSERT_EQ(ReadAsyZCamLiveFrame(fed.handle(), got.data(), nullptr), n);
      EXPECT_EQ(got, sent[1]);
    }
    if (f == 3) {
      for (int k = 2; k <= 3; k++) {
        ASSERT_EQ(ReadAsyZCamLiveFrame(fed.handle(), got.data(), nullptr), n);
        EXPECT_EQ(got, sent[k]) << "read " << k;
      }
    }
  }
  EXPECT_EQ(q.Held(), 0u);
  EnableZELVICMessage(1);
}

}  // namespace
