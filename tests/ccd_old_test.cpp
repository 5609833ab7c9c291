// The first-generation CCD cameras of the old register layout, through the C
// interface against the simulated CCD camera: the register blocks the camera
// decodes, the frames the host gets pixel by pixel, the cooler, the filter
// wheel, and reads that are cancelled or lose their camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"
#include "host/camera_host.h"
#include "host/ccd_host.h"
#include "host/poll.h"
#include "models/ccd_model.h"
#include "models/usb3_model.h"

namespace {

using namespace ccdhost;

// One supported model: the USB ids to plug into the simulator and the id prefix the host opens it
// by. The name serves only for test names and messages.
struct Camera {
  const char* name;
  uint16_t vid, pid;
  const char* prefix;
};
const Camera kL12{"ZLVL12", 0x1618, 0x6741, "ZLVL12-M-"};
const Camera kL13{"ZLVL13", 0x1618, 0x6941, "ZLVL13-M-"};
const Camera kL14{"ZLVL14", 0x1618, 0x8141, "ZLVL14-M-"};
const Camera kL17{"ZLVL17", 0x1618, 0x2851, "ZLVL17-M-"};
const Camera kL02{"ZLVL02", 0x1618, 0x4023, "ZLVL02-M-"};
const Camera kL15{"ZLVL15", 0x16C0, 0x2971, "ZLVL15-M-"};

class CcdHost : public CcdHostTest {
 protected:
  // Plugs the simulated camera before opening it and returns the handle. Tests check it against
  // null themselves, because a failed assertion in here could not return a value.
  void* Open(const Camera& c) {
    PlugCcd(c.vid, c.pid);
    return OpenTheCamera(c.prefix);
  }
};

// What the host receives at (x, y) of a window at (wx, wy) of the read-out:
// the camera's sample, or in 4x4 the mean of the column pair the camera's
// 2x4 binning sent.
uint16_t Wanted(uint64_t n, uint32_t row, uint32_t column, bool pairs) {
  // Raw16 takes the column before the row, the reverse of this function's own order.
  if (!pairs) return usb3sim::Raw16(n, column, row);
  // Column 5 of a 4x4 frame is the mean of the camera's columns 10 and 11. The row is not doubled,
  // since the camera has already binned by four vertically. The division is on integers and drops
  // the half: 100 and 201 give 150.
  return static_cast<uint16_t>((usb3sim::Raw16(n, 2 * column, row) + usb3sim::Raw16(n, 2 * column + 1, row)) / 2);
}

// Compares a delivered buffer with exposure n. Buffer coordinates start at the window's corner, so
// the corner is added back before the sample is looked up. The check that nothing was written past
// the frame is made for 16-bit frames only.
void ExpectPixels(const std::vector<uint8_t>& buf, uint64_t n, const Window& win, uint32_t bits, bool pairs) {
  ExpectWindowPixels(buf, win, bits, [&](uint32_t x, uint32_t y) { return Wanted(n, win.y + y, win.x + x, pairs); });
  if (bits == 16) { ExpectNothingPast(buf, win); }
}

// --- frames, pixel by pixel ---

struct FrameCase {
  // Becomes part of the gtest name through ByLabel, so it must be unique in its table and hold
  // only letters, digits and underscores.
  const char* label;
  Camera cam;
  uint32_t bin;
  Window window;  // of the frame of the bin mode
  uint32_t bits;
  bool pairs;              // 4x4: the camera's 2x4 binning averaged
  // Compared both with what the decoded register block asks for and with what the camera really
  // sent, so it includes the padding of the last block.
  uint64_t wire;           // bytes the camera sent: whole blocks
  uint32_t focus = 0;      // not 0: a focus strip around this centre instead of the window
  // Zero width means the window itself is what arrives. The position is in the coordinates of the
  // frame the camera sent, not of the whole sensor.
  Window delivered = {0, 0, 0, 0};  // when not the window (strips, shifted windows)
  // Leaves the overscan out, which moves the origin of the requested window: (0, 0) on the ZLVL13
  // then arrives from (50, 19).
  bool ignoreOverscan = false;
};

// Found by gtest through overload lookup. Without it a failing case would be printed as the raw
// bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.label; }

class Frames : public CcdHost, public testing::WithParamInterface<FrameCase> {};

// Sets up each case in the order overscan, bin mode, bit depth, window or strip, exposure. The
// window comes after the bin mode because its coordinates are those of the binned frame.
TEST_P(Frames, EveryPixelIsTheSampleTheCameraSent) {
  const FrameCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  if (c.ignoreOverscan) { ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, 1), 0); }
  ASSERT_EQ(SetZELVICBinMode(h, c.bin, c.bin), 0);
  if (c.bits == 8) { ASSERT_EQ(SetZELVICBitsMode(h, 8), 0); }
  // A strip replaces the window call; the two are never both made for one case.
  if (c.focus != 0) {
    ASSERT_EQ(SetZELVICFocusSetting(h, 0, c.focus), 0);
  } else {
    ASSERT_EQ(SetZELVICResolution(h, c.window.x, c.window.y, c.window.w, c.window.h), 0);
  }
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  // A width of zero in delivered selects the requested window.
  const Window win = c.delivered.w != 0 ? c.delivered : c.window;
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {win.w, win.h, c.bits, 1});
  // The first check is on the size the programmed registers imply, the second on the bytes that
  // left the camera. Together they show that the host drained the frame to the end of its last
  // block.
  EXPECT_EQ(CcdCamera::WireBytes(model().LastBlock(), ccdsim::Layout::Old), c.wire);
  EXPECT_EQ(model().FrameBytesSent(), c.wire);
  // Exposures are numbered from 0, so the latest one is the count less one. Its number feeds the
  // expected samples, and a frame left over from another exposure would not match.
  ExpectPixels(buf, model().Exposures() - 1, win, c.bits, c.pairs);
  EXPECT_EQ(GetZELVICReadingProgress(h), 100.0);
}

// The wire size is the whole read-out rounded up to blocks, even when the host asks for a small
// window. ZLVL14 in 1x1: 3584 x 2728 x 2 = 19554304 bytes, or 272.8 blocks of 71680, so 273 are
// sent. The ZLVL12 strip is delivered from row 0 because the camera sends only the strip, while
// the ZLVL02 sends everything and its strip starts at row 700.
const FrameCase kFrameCases[] = {
    {"L12_1x1", kL12, 1, {0, 0, 2048, 1500}, 16, false, 2 * 3072000},
    {"L12_2x2_window", kL12, 2, {100, 50, 300, 200}, 16, false, 2 * 768000},
    {"L12_4x4", kL12, 4, {0, 0, 512, 375}, 16, true, 2 * 384000},
    {"L12_1x1_window_8bit", kL12, 1, {10, 20, 64, 32}, 8, false, 2 * 3072000},
    {"L12_focus_strip", kL12, 1, {}, 16, false, 41 * 20480, 200, {0, 0, 2048, 200}},
    {"L13_1x1", kL13, 1, {0, 0, 2856, 2240}, 16, false, 12794880},
    {"L13_2x2", kL13, 2, {0, 0, 1428, 1120}, 16, false, 3198720},
    {"L13_4x4_window", kL13, 4, {1, 2, 700, 500}, 16, true, 1720320},
    {"L13_window_past_the_overscan", kL13, 1, {0, 0, 100, 100}, 16, false, 12794880, 0, {50, 19, 100, 100}, true},
    {"L14_1x1", kL14, 1, {0, 0, 3584, 2728}, 16, false, 273 * 71680},
    {"L14_2x2_window", kL14, 2, {7, 9, 1000, 600}, 16, false, 137 * 35840},
    {"L14_4x4", kL14, 4, {0, 0, 896, 682}, 16, true, 69 * 35840},
    {"L17_1x1", kL17, 1, {0, 0, 1436, 1050}, 16, false, 3015680},
    {"L17_2x2", kL17, 2, {0, 0, 718, 525}, 16, false, 754176},
    {"L17_4x4_window_8bit", kL17, 4, {3, 4, 300, 200}, 8, true, 376320},
    {"L02_1x1", kL02, 1, {0, 0, 2112, 2072}, 16, false, 214 * 40960},
    {"L02_2x2_window", kL02, 2, {30, 6, 1024, 1024}, 16, false, 54 * 40960},
    {"L02_4x4", kL02, 4, {0, 0, 528, 518}, 16, true, 27 * 40960},
    // No strip in the camera: the whole frame, of which 200 rows from row c - 100.
    {"L02_software_strip", kL02, 1, {}, 16, false, 214 * 40960, 200, {0, 700, 2112, 200}},
    {"L15_1x1", kL15, 1, {0, 0, 1440, 1050}, 16, false, 2 * 1513472},
    {"L15_2x2_window", kL15, 2, {100, 100, 200, 300}, 16, false, 756736},
    {"L15_4x4", kL15, 4, {0, 0, 360, 263}, 16, true, 4 * 102400},
};
INSTANTIATE_TEST_SUITE_P(OldLayout, Frames, testing::ValuesIn(kFrameCases), ByLabel());

// The frame cases compute their expectation with the same formula as the helper; this one pins the
// mean to a plain number.
TEST_F(CcdHost, FourByFourAveragesEachColumnPairOfTheCamera) {
  void* h = Open(kL12);
  ASSERT_NE(h, nullptr);
  // The two columns of a pair differ and their sum is odd. Taking either column alone gives 100 or
  // 201, adding them gives 301, and rounding up gives 151; only the truncated mean gives 150.
  model().SetSample([](uint64_t, uint32_t, uint32_t column) -> uint16_t { return column % 2 == 0 ? 100 : 201; });
  ASSERT_EQ(SetZELVICBinMode(h, 4, 4), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 512, 375), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {512, 375, 16, 1});
  for (size_t i = 0; i < 512u * 375u; i++) {
    // Samples arrive low byte first.
    ASSERT_EQ(buf[2 * i] | (buf[2 * i + 1] << 8), 150) << i;
  }
}

// --- the register block, as the camera decoded it ---

TEST_F(CcdHost, Zlvl12KeepsItsSettingsInTheBlockUntilTheExposure) {
  void* h = Open(kL12);
  ASSERT_NE(h, nullptr);
  // Rows run in order on one open camera, so each starts from the state the previous ones left.
  // After the label and the call come the expected return value and whether the call itself sends
  // a block. On this model only the strip does; other settings wait for the exposure. Gain 300
  // becomes 300 - 256 = 44, since the register is one byte.
  RunBlockCases(h, model(),
                {
                    {"gain 300 keeps its low byte", Param(CONTROL_GAIN, 300), 0, false,
                     [](const Block& b) { EXPECT_EQ(b.GAIN, 44); }},
                    {"offset", Param(CONTROL_OFFSET, 21.9), 0, false, [](const Block& b) { EXPECT_EQ(b.OFFSET, 21); }},
                    {"1500.7 us is 1 ms", Param(CONTROL_EXPOSETIME, 1500.7), 0, false,
                     [](const Block& b) { EXPECT_EQ(b.EXPTIME, 1u); }},
                    {"2.5 s", Param(CONTROL_EXPOSETIME, 2500000), 0, false,
                     [](const Block& b) { EXPECT_EQ(b.EXPTIME, 2500u); }},
                    {"500 us is sent as 1 ms", Param(CONTROL_EXPOSETIME, 500), 0, false,
                     [](const Block& b) { EXPECT_EQ(b.EXPTIME, 1u); }},
                    {"speed 1", Param(CONTROL_SPEED, 1), 0, false, [](const Block& b) { EXPECT_EQ(b.SPEED, 1); }},
                    {"speed 2 is refused", Param(CONTROL_SPEED, 2), -1, false,
                     [](const Block& b) { EXPECT_EQ(b.SPEED, 1); }},
                    {"1x1 whole frame in two blocks", Res(0, 0, 2048, 1500), 0, false,
                     [](const Block& b) {
                       // Columns, rows, horizontal and vertical binning, and the extra samples the
                       // camera adds to the image.
                       Lines(2048, 1500, 1, 1, 0)(b);
                       EXPECT_EQ(b.PKT32, 1);
                       EXPECT_EQ(b.PKT46, 30);
                       EXPECT_EQ(b.PKT58, 100);
                       EXPECT_EQ(b.PKT19, 1);
                       // 2048 x 1500 x 2 = 6144000 bytes fill two blocks of 3072000 exactly, so no
                       // padding is asked for.
                       EXPECT_EQ(b.patch, 0u);
                       EXPECT_EQ(Wire(b), 2u * 3072000u);
                     }},
                    {"a window one column too wide", Res(0, 0, 2049, 1500), -1, false, Lines(2048, 1500, 1, 1, 0)},
                    {"a window whose end wraps in 32 bits", Res(1, 0, 0xFFFFFFFFu, 10), -1, false,
                     Lines(2048, 1500, 1, 1, 0)},
                    {"an empty window", Res(0, 0, 0, 10), -1, false, Lines(2048, 1500, 1, 1, 0)},
                    {"4x4 from the camera's 2x4", Bin(4), 0, false, Lines(1024, 375, 2, 4, 0)},
                    {"bins 3 give the 4x4 frame", Bin(3), 0, false, Lines(1024, 375, 2, 4, 0)},
                    {"whose width is 512", Res(0, 0, 513, 375), -1, false, Lines(1024, 375, 2, 4, 0)},
                    {"strip at row 40: from the top", Focus(10), 0, true,
                     [](const Block& b) {
                       // The focus value counts in steps of four rows: 10 means row 40. The strip
                       // of 200 rows would begin at row -60, so it is held at the top, with 1500 -
                       // 200 = 1300 rows skipped below. Row 800 gives 700 above and 600 below; row
                       // 1600 is past the sensor and gives 1300 and 0.
                       Skips(0, 1300)(b);
                       Lines(2048, 200, 1, 1, 234)(b);
                       EXPECT_EQ(b.PKT32, 0);
                       EXPECT_EQ(b.PKT46, 0);
                       EXPECT_EQ(b.SPEED, 1);
                       // 2048 x 200 x 2 = 819200 bytes of rows plus 234 extra samples of two
                       // bytes.
                       EXPECT_EQ(b.ImageBytes(), 819668u);
                       // The rows alone would fill exactly 40 blocks of 20480; the extra samples
                       // push the image into a 41st.
                       EXPECT_EQ(Wire(b), 41u * 20480u);
                     }},
                    {"strip at row 800", Focus(200), 0, true, Skips(700, 600)},
                    {"strip at row 1600: to the bottom", Focus(400), 0, true, Skips(1300, 0)},
                    {"a bin mode ends the strip", Bin(1), 0, false,
                     [](const Block& b) {
                       // The skipped rows must go back to zero and the whole-frame values of PKT32
                       // and PKT46 must return. A strip's leftovers would shorten the next frame.
                       Skips(0, 0)(b);
                       Lines(2048, 1500, 1, 1, 0)(b);
                       EXPECT_EQ(b.PKT32, 1);
                       EXPECT_EQ(b.PKT46, 30);
                     }},
                });
  // The refused speed 2 left the accepted 1 in place.
  EXPECT_EQ(GetZELVICParam(h, CONTROL_SPEED), 1.0);
  // The getter answers the requested microseconds, although the camera was sent 1 ms.
  EXPECT_EQ(GetZELVICParam(h, CONTROL_EXPOSETIME), 500.0);
}

// ZLVL13 and ZLVL14: the strip goes with the next exposure; with the overscan
// left out, windows start in the effective area and must fit there.
void ExpectStripAndShiftedWindows(void* h, CcdCamera& model, bool l13) {
  // The largest number of rows a strip can skip: the sensor's height less the strip's 200, so 2240
  // - 200 or 2728 - 200.
  const uint16_t last = l13 ? 2040 : 2528;
  // Focus 10 is row 40 and focus 700 is row 2800, beyond either sensor, so these rows test both
  // ends of the clamp. None of the calls sends a block by itself.
  RunBlockCases(h, model,
                {
                    {"strip from the top", Focus(10), 0, false,
                     [&](const Block& b) {
                       Skips(0, last)(b);
                       // The strip's line length is that of the model: 3468 columns on the ZLVL14,
                       // shorter than the 3584 of its whole frame.
                       Lines(l13 ? 2856 : 3468, 200, 1, 1, 750)(b);
                       EXPECT_EQ(b.PKT32, 0);
                       EXPECT_EQ(b.SPEED, 1);
                     }},
                    {"strip to the bottom", Focus(700), 0, false, Skips(last, 0)},
                    {"1x1", Bin(1), 0, false,
                     [&](const Block& b) {
                       Skips(0, 0)(b);
                       if (!l13) {
                         Lines(3584, 2728, 1, 1, 1045)(b);
                         // The padding fills the last block. The image is 3584 x 2728 x 2 + 2 x
                         // 1045 = 19556394 bytes, and 273 blocks of 71680 are 19568640, which
                         // leaves 12246.
                         EXPECT_EQ(b.patch, 12246u);
                         EXPECT_EQ(Wire(b), 273u * 71680u);
                       }
                     }},
                });
  ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, 1), 0);
  // With the origin moved right by 50 columns, a window as wide as the sensor would end past it.
  // The widest that fits is 50 less: 2806 or 3534.
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, l13 ? 2856 : 3584, 10), -1);
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, l13 ? 2806 : 3534, 10), 0);
}

// Runs the shared checks with the ZLVL13's figures.
TEST_F(CcdHost, Zlvl13SendsItsStripWithTheExposure) {
  void* h = Open(kL13);
  ASSERT_NE(h, nullptr);
  ExpectStripAndShiftedWindows(h, model(), true);
}

// Runs the shared checks with the ZLVL14's figures, including the whole-frame padding that is
// tested for this model only.
TEST_F(CcdHost, Zlvl14SendsItsStripWithTheExposure) {
  void* h = Open(kL14);
  ASSERT_NE(h, nullptr);
  ExpectStripAndShiftedWindows(h, model(), false);
}

TEST_F(CcdHost, Zlvl17SendsFromItsSetters) {
  void* h = Open(kL17);
  ASSERT_NE(h, nullptr);
  // Gain, offset, exposure and speed each send a block at once on this model, while bin mode and
  // window wait for the exposure. A refused speed must neither send nor change the stored value,
  // which is why speed 0 is set just before it.
  RunBlockCases(h, model(),
                {
                    {"gain", Param(CONTROL_GAIN, 5), 0, true, [](const Block& b) { EXPECT_EQ(b.GAIN, 5); }},
                    {"offset", Param(CONTROL_OFFSET, 9), 0, true, [](const Block& b) { EXPECT_EQ(b.OFFSET, 9); }},
                    {"exposure", Param(CONTROL_EXPOSETIME, 40000), 0, true,
                     [](const Block& b) { EXPECT_EQ(b.EXPTIME, 40u); }},
                    {"speed 0", Param(CONTROL_SPEED, 0), 0, true, [](const Block& b) { EXPECT_EQ(b.SPEED, 0); }},
                    {"speed 2 is refused, nothing sent", Param(CONTROL_SPEED, 2), -1, false,
                     [](const Block& b) { EXPECT_EQ(b.SPEED, 0); }},
                    {"2x2 then its whole frame", Bin(2), 0, false, Lines(718, 525, 2, 2, 0)},
                    {"read as 718 x 525", Res(0, 0, 718, 525), 0, false,
                     [](const Block& b) {
                       Lines(718, 525, 2, 2, 0)(b);
                       // 718 x 525 x 2 = 753900 bytes; the camera sends 754176, the size rounded
                       // up for the transfer.
                       EXPECT_EQ(Wire(b), 754176u);
                     }},
                });
}

TEST_F(CcdHost, Zlvl02TakesAnySpeedAndSendsItsBinMode) {
  void* h = Open(kL02);
  ASSERT_NE(h, nullptr);
  // Here speed and exposure wait, but bin mode and strip send their block immediately. Speed 3 is
  // accepted, unlike on the ZLVL12 and ZLVL17, which refuse 2.
  RunBlockCases(h, model(),
                {
                    {"speed 3", Param(CONTROL_SPEED, 3), 0, false, [](const Block& b) { EXPECT_EQ(b.SPEED, 3); }},
                    {"exposure in ms", Param(CONTROL_EXPOSETIME, 2500000), 0, false,
                     [](const Block& b) { EXPECT_EQ(b.EXPTIME, 2500u); }},
                    {"2x2 at once", Bin(2), 0, true,
                     [](const Block& b) {
                       Lines(1056, 1036, 2, 2, 0)(b);
                       EXPECT_EQ(b.PKT19, 0);
                       EXPECT_EQ(b.PKT32, 1);
                       EXPECT_EQ(b.PKT46, 30);
                     }},
                    {"the software strip programs the whole frame at once", Focus(10), 0, true,
                     [](const Block& b) {
                       // The host cuts this strip out of a whole frame, so no rows are skipped in
                       // the camera. The 2x2 mode set by the previous row is replaced by 1x1.
                       Skips(0, 0)(b);
                       Lines(2112, 2072, 1, 1, 0)(b);
                     }},
                });
  // This model's getter answers in milliseconds: 2500000 us was set and 2500 comes back. The
  // ZLVL12 answers what was set.
  EXPECT_EQ(GetZELVICParam(h, CONTROL_EXPOSETIME), 2500.0);
}

TEST_F(CcdHost, Zlvl15StripAndFourByFour) {
  void* h = Open(kL15);
  ASSERT_NE(h, nullptr);
  // The last row checks a refusal: asking for 8 bits returns -1 and must leave the 4x4 frame of
  // the row before it as it was.
  RunBlockCases(h, model(),
                {
                    {"strip at row 400", Focus(100), 0, false,
                     [](const Block& b) {
                       // Focus 100 is row 400, the middle of the strip: 300 rows above, and 1050 -
                       // 300 - 200 = 550 below.
                       Skips(300, 550)(b);
                       Lines(1440, 200, 1, 1, 0)(b);
                       // 1440 x 200 x 2 = 576000 bytes are 140.6 blocks of 4096, so 141 are sent.
                       EXPECT_EQ(Wire(b), 141u * 4096u);
                     }},
                    {"4x4 ends it", Bin(4), 0, false,
                     [](const Block& b) {
                       Skips(0, 0)(b);
                       Lines(720, 263, 2, 4, 0)(b);
                       // 720 x 263 x 2 = 378720 bytes are 3.7 blocks of 102400, so four are sent.
                       EXPECT_EQ(Wire(b), 4u * 102400u);
                     }},
                    {"no 8-bit output: the frame stays 16 bits", [](void* hh) { return SetZELVICBitsMode(hh, 8); }, -1,
                     false, Lines(720, 263, 2, 4, 0)},
                });
  // The refused call must not change the reported depth either.
  EXPECT_EQ(GetZELVICParam(h, CONTROL_BITSMODE), 16.0);
}

// --- capabilities and ranges ---

struct Capabilities {
  Camera cam;
  // Numeric control ids the camera must report as available.
  std::vector<int> ids;
  // Tells whether the range of the manual PWM can be asked for; if not, the query must return -1.
  bool manualPwm;
};

void PrintTo(const Capabilities& c, std::ostream* os) { *os << c.cam.name; }

class Controls : public CcdHost, public testing::WithParamInterface<Capabilities> {};

// The four ranges in the loop are the same for each model in the table. Exposure is in
// microseconds, from 1 ms to one hour in steps of 1 ms. Speed is reported as 0 to 1 even for the
// ZLVL02, whose setter accepts 3.
TEST_P(Controls, TheCameraOffersItsControlsAndRanges) {
  const Capabilities& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  ExpectControls(h, c.ids, 62);
  struct Range {
    CONTROL_ID id;
    double min, max, step;
  };
  for (const Range& r : {Range{CONTROL_GAIN, 0, 63, 1}, Range{CONTROL_OFFSET, 0, 255, 1},
                         Range{CONTROL_EXPOSETIME, 1000, 3600000000.0, 1000}, Range{CONTROL_SPEED, 0, 1, 1}}) {
    // Starts from -1, which no expected value equals, so an output the call leaves unwritten fails
    // the comparison.
    double mn = -1, mx = -1, st = -1;
    ASSERT_EQ(GetZELVICParamMinMaxStep(h, r.id, &mn, &mx, &st), 0) << r.id;
    EXPECT_EQ(mn, r.min);
    EXPECT_EQ(mx, r.max);
    EXPECT_EQ(st, r.step);
  }
  double mn = -1, mx = -1, st = -1;
  EXPECT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_MANUALPWM, &mn, &mx, &st), c.manualPwm ? 0 : -1);
  if (c.manualPwm) { EXPECT_EQ(mx, 255.0); }
}

// Shared by the three models whose lists are identical; a change here alters the expectation for
// each of them.
const std::vector<int> kCooled = {6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24, 26, 34, 35, 44, 57};
const Capabilities kCapabilities[] = {
    {kL12, kCooled, true},
    {kL13, kCooled, true},
    {kL14, kCooled, true},
    {kL17, {6, 7, 8, 9, 10, 18, 21, 22, 24, 34, 35, 57}, true},
    {kL02, {6, 7, 8, 9, 17, 18, 21, 22, 24, 35, 44, 57}, true},
    {kL15, {6, 7, 8, 9, 21, 22, 24, 35, 57}, false},
};
// Cases are named after the camera, so a model may appear only once in this table.
INSTANTIATE_TEST_SUITE_P(OldLayout, Controls, testing::ValuesIn(kCapabilities),
                         [](const testing::TestParamInfo<Capabilities>& i) { return std::string(i.param.cam.name); });

// --- what the host is told of the sensor and of each bin mode ---

using ModeAreas = AreaCase<Camera>;

class Areas : public CcdHost, public testing::WithParamInterface<ModeAreas> {};

// The areas are queried through the C interface after opening; the effective and the overscan area
// are checked together for one bin mode.
TEST_P(Areas, EachBinModeReportsItsAreas) {
  const ModeAreas& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  ExpectAreas(h, c.bin, c.effective, c.overscan);
}

// Each row is written out because the areas do not follow from the 1x1 ones by division. The
// ZLVL17 keeps its corner (10, 10) in 4x4, and the ZLVL15 reports an empty effective area in both
// rows. Rows labelled as_opened carry bin 0.
const ModeAreas kModeAreas[] = {
    {"L12_1x1", kL12, 1, {50, 18, 1940, 1460}, {2000, 30, 20, 1400}},
    {"L12_2x2_70_lines", kL12, 2, {30, 10, 970, 70}, {1010, 15, 10, 700}},
    {"L12_4x4", kL12, 4, {14, 6, 480, 360}, {500, 7, 8, 350}},
    {"L13_2x2", kL13, 2, {28, 10, 1380, 1104}, {10, 10, 10, 1104}},
    {"L13_4x4", kL13, 4, {14, 5, 690, 552}, {1, 5, 10, 552}},
    {"L14_1x1", kL14, 1, {50, 25, 3388, 2702}, {17, 25, 20, 2677}},
    {"L14_4x4", kL14, 4, {14, 7, 848, 675}, {4, 22, 8, 650}},
    {"L17_1x1", kL17, 1, {10, 10, 1280, 1024}, {10, 19, 10, 2208}},
    {"L17_4x4", kL17, 4, {10, 10, 320, 240}, {10, 19, 10, 200}},
    {"L02_as_opened", kL02, 0, {50, 12, 2048, 2048}, {8, 30, 20, 1950}},
    {"L02_2x2", kL02, 2, {30, 6, 1024, 1024}, {8, 15, 10, 925}},
    {"L15_as_opened", kL15, 0, {0, 0, 0, 0}, {1424, 30, 10, 1000}},
    {"L15_4x4_effective_unchanged", kL15, 4, {0, 0, 0, 0}, {0, 7, 8, 240}},
};
INSTANTIATE_TEST_SUITE_P(OldLayout, Areas, testing::ValuesIn(kModeAreas), ByLabel());

struct ChipCase {
  Camera cam;
  // Chip width and height are in millimetres, the pixel size in micrometres.
  double chipw, chiph, pixel;
  uint32_t w, h;
};

void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.cam.name; }

class Chips : public CcdHost, public testing::WithParamInterface<ChipCase> {};

TEST_P(Chips, TheSensorIsReportedAsBuilt) {
  const ChipCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  // A fatal failure inside a helper only leaves the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(ExpectChip(h, c.chipw, c.chiph, c.pixel, c.w, c.h));
  EXPECT_EQ(GetZELVICParam(h, CONTROL_GAIN), 0.0);
}

// For the first four models the chip size is pixels times pixel size: 2048 x 4.54 um = 9.29792 mm.
// The ZLVL02 and ZLVL15 report figures of their own, so do not recompute them that way.
const ChipCase kChips[] = {
    {kL12, 9.29792, 6.81, 4.54, 2048, 1500},     {kL13, 12.96624, 10.1696, 4.54, 2856, 2240},
    {kL14, 13.22496, 10.06632, 3.69, 3584, 2728}, {kL17, 9.2622, 6.7725, 6.45, 1436, 1050},
    {kL02, 15.15, 15.15, 7.4, 2112, 2072},        {kL15, 10.2, 8.3, 6.45, 1440, 1050},
};
INSTANTIATE_TEST_SUITE_P(OldLayout, Chips, testing::ValuesIn(kChips),
                         [](const testing::TestParamInfo<ChipCase>& i) { return std::string(i.param.cam.name); });

// --- cooler ---

TEST_F(CcdHost, ManualPwmIsSentOnceAndAgainAfterAFailedSend) {
  void* h = Open(kL12);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLPWM), -100.0);  // nothing sent yet
  // 300 is limited to 255. The following request for 255 then equals what the camera already has,
  // and no second command goes out.
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 300), 0);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 255), 0);
  auto sent = CoolerCommands(model());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value, 255u);
  EXPECT_TRUE(sent[0].fan);
  // A send that failed is sent again by the next request.
  model().FailNext(sim::Match::Endpoint(0x01), sim::Fault::IoError());
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 100), -1);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 100), 0);
  sent = CoolerCommands(model());
  // Two in total: the failed send is not in the camera's log, and its value was not remembered as
  // sent, or the repeat would have been dropped.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].value, 100u);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLPWM), 100.0);
}

TEST_F(CcdHost, AFailedTemperatureReadKeepsTheLastReading) {
  void* h = Open(kL12);
  ASSERT_NE(h, nullptr);
  SetColdAt(model(), -12.0);
  // The first reading goes through the thermistor conversion, hence the tolerance. The second must
  // equal it exactly, since it is the stored value and not a new measurement.
  const double t = GetZELVICParam(h, CONTROL_COOLTEMP);
  EXPECT_NEAR(t, -12.0, 0.5);
  // Endpoint 0x81 brings the status back; the getter reports no error when this read fails.
  model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::IoError());
  EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLTEMP), t);
}

// Regulation by the host's periodic calls: the library's loop on the
// thermistor and the PWM command, or, without a cooler, no transfer at all.
TEST_F(CcdHost, RegulationStepsRunTheLoopOnTheCamera) {
  void* h = Open(kL12);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 4; i++) EXPECT_EQ(ControlZELVICTemp(h, -10), 0);
  EXPECT_EQ(CoolerCommands(model()).size(), 1u) << "one PID step in four calls";
  // While the loop owns the cooler the getters answer its values.
  const size_t reads = model().StatusReads();
  GetZELVICParam(h, CONTROL_COOLTEMP);
  GetZELVICParam(h, CONTROL_COOLPWM);
  // Asking for temperature and PWM must cost no transfer while regulation runs, so the count of
  // status reads stays where it was.
  EXPECT_EQ(model().StatusReads(), reads);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_TARGETTEMP), -10.0);
}

TEST_F(CcdHost, WithoutACoolerRegulationMakesNoTransfer) {
  void* h = Open(kL15);
  ASSERT_NE(h, nullptr);
  // Opening the camera makes transfers of its own, so the log is emptied before counting.
  model().ClearLog();
  // The calls still succeed without a cooler; a host that regulates on a timer sees no error.
  for (int i = 0; i < 4; i++) EXPECT_EQ(ControlZELVICTemp(h, -10), 0);
  GetZELVICParam(h, CONTROL_COOLTEMP);
  EXPECT_EQ(CoolerTransfers(model()), 0u);
}

// --- log lines and the bin-mode line on standard output ---

struct LogCase {
  const char* label;
  Camera cam;
  // Receives the handle and the simulated camera, so that a case can prepare the camera before
  // calling the library.
  std::function<void(void*, CcdCamera&)> act;
  bool stdoutLine;  // the line goes to standard output, not the log
  // Searched for as a substring, so what the log puts around it does not matter.
  std::string text;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.label; }

class LogLines : public CcdHost, public testing::WithParamInterface<LogCase> {};

TEST_P(LogLines, TheLineIsWrittenAsTheCameraClassWritesIt) {
  const LogCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  // Captures only while the action runs. Lines written when the camera was opened cannot satisfy
  // the search.
  const std::string out = OutputOf(c.stdoutLine, true, [&] { c.act(h, model()); });
  EXPECT_NE(out.find(c.text), std::string::npos) << out;
}

// The wheel call takes a pointer to non-const characters, so a string literal will not do. At
// namespace scope the lambdas can use it without a capture.
char g_three[] = "3";
// The class tag in a line need not match the camera's model: the wheel logs under ZLVOLDBASE and
// the bit mode of the ZLVL17 under ZLVL06. Spacing counts too, as in the two blanks before
// SetChipSpeed.
const LogCase kLogCases[] = {
    {"wheel_order", kL12, [](void* h, CcdCamera&) { SendOrder2ZELVICCFW(h, g_three, 1); }, false,
     "ZELVIC|ZLVOLDBASE|Send VendRequest 0XC1|buf[0] 3"},
    {"wheel_status", kL12,
     [](void* h, CcdCamera& m) {
       // The camera counts slots from 1 and the host from 0, so slot 4 is logged as status 3,
       // number 4.
       m.SetWheelSlot(4);
       char st = 0;
       GetZELVICCFWStatus(h, &st);
     },
     false, "ZELVIC|ZLVOLDBASE|GetCFWStatus|cfw status(range 0-n) 3 number:4"},
    {"bits_of_zlvl17", kL17, [](void* h, CcdCamera&) { SetZELVICBitsMode(h, 8); }, false,
     "ZELVIC|ZLVL06|SetChipBitMode|cambit=8"},
    {"trigger_of_zlvl13", kL13, [](void* h, CcdCamera&) { SetZELVICTrigerFunction(h, true); }, false,
     "ZELVIC|ZLVL13|SetTrigerFunction|SetTrigerFunction"},
    {"speed_of_zlvl17", kL17, [](void* h, CcdCamera&) { SetZELVICParam(h, CONTROL_SPEED, 1); }, false,
     "ZELVIC|ZLVL17|SetChipSpeed|  SetChipSpeed API ret=0"},
    {"bin_mode_of_zlvl15", kL15, [](void* h, CcdCamera&) { SetZELVICBinMode(h, 2, 2); }, true,
     "Current bin mode is xbin:2 ybin:2\n"},
};
INSTANTIATE_TEST_SUITE_P(OldLayout, LogLines, testing::ValuesIn(kLogCases), ByLabel());

// --- filter wheel ---

TEST_F(CcdHost, TheWheelMovesByRequestAndReportsItsSlot) {
  void* h = Open(kL12);
  ASSERT_NE(h, nullptr);
  char three[] = "3", twoChars[] = "35", two[] = "2", five[] = "5", seven[] = "7";
  EXPECT_EQ(SendOrder2ZELVICCFW(h, three, 1), 0);
  // The host passes the character '3'; the camera receives the number 3.
  EXPECT_EQ(model().WheelOrders(), std::vector<uint8_t>{3});
  // Orders are one character long. A longer one is refused before anything is sent.
  EXPECT_EQ(SendOrder2ZELVICCFW(h, twoChars, 2), -1);
  EXPECT_EQ(model().WheelOrders().size(), 1u) << "a refused order was sent";
  model().SetWheelSlot(4);
  char status = 0;
  EXPECT_EQ(GetZELVICCFWStatus(h, &status), 0);
  // Slot 4 of the camera is position 3 for the host, given as a character.
  EXPECT_EQ(status, '3');
  // A failed read answers the order before the last one.
  EXPECT_EQ(SendOrder2ZELVICCFW(h, two, 1), 0);
  EXPECT_EQ(SendOrder2ZELVICCFW(h, five, 1), 0);
  model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::IoError());
  EXPECT_NE(GetZELVICCFWStatus(h, &status), 0);
  // Orders 2 and then 5 were sent, so the one before the last is 2. The call fails but still
  // writes the status.
  EXPECT_EQ(status, '2');
  // The refused order is still the one remembered.
  EXPECT_EQ(SendOrder2ZELVICCFW(h, twoChars, 2), -1);
  EXPECT_EQ(SendOrder2ZELVICCFW(h, seven, 1), 0);
  model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::IoError());
  EXPECT_NE(GetZELVICCFWStatus(h, &status), 0);
  // The refused "35" took its place in the memory of orders, so after 7 the one before the last is
  // "35", and its first character is the answer.
  EXPECT_EQ(status, '3');
  // The camera itself saw only the four accepted orders.
  EXPECT_EQ(model().WheelOrders(), (std::vector<uint8_t>{3, 2, 5, 7}));
}

// --- commands on the command endpoint ---

TEST_F(CcdHost, TriggerAndCancelsAreCommandsOfTheCamera) {
  void* h = Open(kL12);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SetZELVICTrigerFunction(h, true), 0);
  EXPECT_EQ(CancelZELVICExposing(h), 0);
  using K = ccdsim::Command::Kind;
  const auto commands = model().CcdCommands();
  // Exactly two, in the order of the calls: neither call may add a command of its own.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, K::Trigger);
  EXPECT_EQ(commands[0].value, 1);
  EXPECT_EQ(commands[1].kind, K::Cancel);
}

TEST_F(CcdHost, Zlvl17HasNoLiveModeNorTrigger) {
  void* h = Open(kL17);
  ASSERT_NE(h, nullptr);
  // Both requests must fail without reaching the camera: no command on the command endpoint and no
  // 0xD0 request, which would start a stream.
  EXPECT_EQ(BeginZELVICLive(h), -1);
  EXPECT_NE(SetZELVICTrigerFunction(h, true), 0);
  EXPECT_TRUE(model().CcdCommands().empty());
  EXPECT_EQ(model().Count(sim::Match::ControlOut(0xD0)), 0u) << "a stream was started";
}

// --- reads that end early ---

TEST_F(CcdHost, ACancelFromAnotherThreadEndsAHeldRead) {
  void* h = Open(kL12);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 2048, 1500), 0);
  // The camera stops after the first block, so the read is certain to be waiting when the cancel
  // comes.
  model().HoldAt(3072000);  // the first of two blocks
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  // Starts at 0, so the -1 expected later can only come from the read.
  int32_t result = 0;
  std::thread reader = ReadOnThread(h, buf, result);
  // Waits until the camera has really sent the first block. A cancel before that would test an
  // idle camera instead of a held read.
  ASSERT_TRUE(host::WaitFor([&] { return model().FrameBytesSent() == 3072000; }));
  EXPECT_EQ(CancelZELVICExposingAndReadout(h), 0);
  // The buffer and the result belong to the reader thread until it has been joined.
  reader.join();
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Untouched(buf)) << "a frame was delivered";
  ASSERT_FALSE(model().CcdCommands().empty());
  // The last command must be the one that cancels the read-out, not the plain cancel of an
  // exposure.
  EXPECT_EQ(model().CcdCommands().back().kind, ccdsim::Command::Kind::CancelReadout);
  // The next exposure works.
  model().Release();
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  ReadSingleFrame(h, buf, {2048, 1500, 16, 1});
  ExpectPixels(buf, model().Exposures() - 1, {0, 0, 2048, 1500}, 16, false);
}

// A read that loses its data fails at once, delivers nothing, and the next
// exposure (when the camera is still there) delivers its whole frame.
struct ReadFailure {
  const char* label;
  std::function<void(CcdCamera&)> inject;
  // Set when the failure takes the camera away: the removal message is then expected and no second
  // exposure is tried.
  bool unplugs;
};

void PrintTo(const ReadFailure& f, std::ostream* os) { *os << f.label; }

class ReadFailures : public CcdHost, public testing::WithParamInterface<ReadFailure> {};

TEST_P(ReadFailures, TheFrameIsLostWholeAndTheNextOneComes) {
  void* h = Open(kL14);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 3584, 2728), 0);
  // Injected before the exposure, so that it strikes during the read of that frame.
  GetParam().inject(model());
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  uint32_t w, hh, bpp, ch;
  // Called directly, not through ReadSingleFrame, because the call is expected to fail.
  EXPECT_EQ(GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  // Several blocks may have arrived before the failure; none of their bytes may reach the host's
  // buffer.
  EXPECT_TRUE(Untouched(buf)) << "a frame was delivered";
  EXPECT_EQ(device_->present(), !GetParam().unplugs);
  if (GetParam().unplugs) {
    // One message for one removal, however many transfers fail because of it.
    EXPECT_EQ(standin::MessagesOf(ZELVIC_CAMERA_REMOVED).size(), 1u);
    return;
  }
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  ReadSingleFrame(h, buf, {3584, 2728, 16, 1});
  // Comparing the pixels shows that no data of the lost frame was put at the start of this one.
  ExpectPixels(buf, model().Exposures() - 1, {0, 0, 3584, 2728}, 16, false);
}

// A whole frame of this model is 273 blocks of 71680 bytes, so the unplug after five blocks comes
// well inside the read.
const ReadFailure kReadFailures[] = {
    {"unplug_at_block_5", [](CcdCamera& m) { m.UnplugAt(5 * 71680ull); }, true},
    {"transfer_error", [](CcdCamera& m) { m.FailNext(sim::Match::Endpoint(0x82), sim::Fault::IoError(), 1, 20); },
     false},
    {"short_block", [](CcdCamera& m) { m.FailNext(sim::Match::Endpoint(0x82), sim::Fault::Short(100), 1, 20); },
     false},
};
INSTANTIATE_TEST_SUITE_P(OldLayout, ReadFailures, testing::ValuesIn(kReadFailures), ByLabel());

TEST_F(CcdHost, Zlvl02CoolerKeepsOffTheBusDuringARead) {
  void* h = Open(kL02);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 2112, 2072), 0);
  EXPECT_EQ(GetZELVICReadingProgress(h), 0.0);
  // Stops the camera after 100 of the frame's 214 blocks, a state in which progress must lie
  // strictly between 0 and 100.
  model().HoldAt(100 * 40960ull);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  // Starts at -2, a value different from both success and the -1 of a failed read.
  int32_t result = -2;
  std::thread reader = ReadOnThread(h, buf, result);
  ASSERT_TRUE(host::WaitFor([&] { return model().FrameBytesSent() == 100 * 40960ull; }));
  // The camera's count of sent bytes can run ahead of the progress the host has recorded, so this
  // needs a wait of its own.
  ASSERT_TRUE(host::WaitFor([&] { return GetZELVICReadingProgress(h) > 0; }));
  const double held = GetZELVICReadingProgress(h);
  EXPECT_GT(held, 0.0);
  EXPECT_LT(held, 100.0);
  // The request is refused at once; it neither waits for the read to end nor is kept for later.
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 50), -1);
  EXPECT_TRUE(CoolerCommands(model()).empty()) << "the cooler was sent to during a read";
  model().Release();
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(GetZELVICReadingProgress(h), 100.0);
  // The refused cooler request must not have disturbed the frame it fell into.
  ExpectPixels(buf, model().Exposures() - 1, {0, 0, 2112, 2072}, 16, false);
  // After a failed read the cooler works again.
  model().FailNext(sim::Match::Endpoint(0x82), sim::Fault::IoError());
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  uint32_t w, hh, bpp, ch;
  EXPECT_EQ(GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  // A failed read must also end the state that keeps the cooler off the bus. The same value 50 is
  // sent now, so the earlier refusal was not recorded as a send.
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 50), 0);
  // One command in the whole test: the request during the read never reached the camera, even
  // after the read ended.
  EXPECT_EQ(CoolerCommands(model()).size(), 1u);
}

}  // namespace
