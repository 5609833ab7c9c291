// The interlaced-sensor CCD cameras and the CCD guide camera through the C
// interface against the simulated CCD camera: every pixel of the frames put
// back in order from the camera's fields (the fields one after the other, or
// a row pair in each line) and of the sums where the camera binned less; the
// register blocks the camera decodes; the guide port; the cooler during a
// read; reads that lose their camera or are cancelled; and the guide camera
// brought up from its loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "DOWNLOAD_FX2.h"
#include "ZELVICSDK.h"
#include "ZLVCCDFRAME.h"
#include "ZLVFIRMWARE.h"
#include "ZLVINTERLACE.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/ccd_host.h"
#include "host/poll.h"
#include "models/ccd_model.h"
#include "models/fx_loader_model.h"
#include "models/usb3_model.h"

namespace {

using namespace ccdhost;

// How the host makes a frame of the camera's transfer.
enum class Conv { kSwap, kInterleave, kLinePairs, kPairSums, kFourSums };

// A frame the camera sends: `line` samples a transferred line; the host's
// frame is w x h.
struct Shape {
  Conv conv;
  uint32_t line, w, h;
};

struct Camera {
  const char* name;
  uint16_t pid;
  const char* prefix;
  Shape modes[3];  // 1x1, 2x2, 4x4
  Shape strip;     // the focus strip's frame (line 0: none)
};
const Camera kL03{"ZLVL03", 0x6005, "ZLVL03-C-",
                  {{Conv::kInterleave, 3328, 3328, 2030}, {Conv::kSwap, 1664, 1664, 1015},
                   {Conv::kPairSums, 1664, 832, 508}},
                  {Conv::kSwap, 1664, 1664, 200}};
const Camera kL04{"ZLVL04", 0x6003, "ZLVL04-C-",
                  {{Conv::kLinePairs, 6656, 3328, 2030}, {Conv::kPairSums, 3328, 1664, 1015},
                   {Conv::kFourSums, 3328, 832, 507}},
                  {Conv::kLinePairs, 6656, 3328, 200}};
const Camera kS02{"ZLVS02", 0x6001, "ZLVS02-C-", {kL04.modes[0], kL04.modes[1], kL04.modes[2]}, kL04.strip};
const Camera kS01{"ZLVS01", 0x025A, "ZLVS01-M-",
                  {{Conv::kInterleave, 800, 800, 596}, {Conv::kSwap, 400, 400, 298}, {}},
                  {}};

// What the host gets at (x, y) of the whole frame, by the camera's order of
// the fields: the reference the conversions are held to.
uint32_t Expected(const Shape& s, const Samples& t, uint32_t x, uint32_t y) {
  auto sum = [&](uint32_t n) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < n; k++) v += t(y, n * x + k);
    return std::min<uint32_t>(v, 65535);
  };
  switch (s.conv) {
    case Conv::kSwap:
      return t(y, x);
    case Conv::kInterleave:
      return t(y % 2 == 0 ? y / 2 : s.h / 2 + y / 2, x);
    case Conv::kLinePairs: {
      // Groups of four in the line: B's columns 2m - 1, 2m, then A's 2m, 2m + 1;
      // A's last column is the line's first sample, B's last has none.
      const uint32_t k = y / 2, w = s.w;
      if (y % 2 == 0) return t(k, x == w - 1 ? 0 : (x % 2 == 0 ? 2 * x + 2 : 2 * x + 1));
      if (x == w - 1) return 0;
      return t(k, x == 0 ? 1 : (x % 2 == 1 ? 2 * x + 2 : 2 * x + 1));
    }
    case Conv::kPairSums:
      return sum(2);
    case Conv::kFourSums:
      return sum(4);
  }
  return 0;
}

void ExpectPixels(const std::vector<uint8_t>& buf, const Shape& s, const Samples& t, const Window& win,
                  uint32_t bits) {
  ExpectWindowPixels(buf, win, bits, [&](uint32_t x, uint32_t y) { return Expected(s, t, win.x + x, win.y + y); });
  ExpectNothingPast(buf, win);
}

class LaceHost : public CcdHostTest {
 protected:
  void* Open(const Camera& c, const Samples& s = Scene) {
    Plug(c, s);
    return OpenTheCamera(c.prefix);
  }
  void Plug(const Camera& c, const Samples& s) { PlugCcd(0x1618, c.pid, s); }
  // An exposure read on a thread into `buf` (its result into `result`)
  // while the camera holds the frame at byte `at`, or unplugs there with
  // `unplug`; a held read is waiting for the camera when this returns.
  std::thread HeldRead(void* h, uint64_t at, bool unplug, std::vector<uint8_t>& buf, int32_t& result) {
    if (unplug) {
      model().UnplugAt(at);
    } else {
      model().HoldAt(at);
    }
    EXPECT_EQ(ExpZELVICSingleFrame(h), 0);
    buf = HostBuffer(h);
    std::thread reader = ReadOnThread(h, buf, result);
    if (!unplug) {
      EXPECT_TRUE(host::WaitFor(
          [&] { return model().FrameBytesSent() == at && model().PendingCount(CcdCamera::kFrameEp) > 0; }));
    }
    return reader;
  }
};

// --- frames, pixel by pixel ---

struct FrameCase {
  const char* label;
  Camera cam;
  uint32_t bin;
  Window window;  // w 0: the whole frame
  uint32_t bits;
  Samples sample;
  uint64_t wire;       // bytes the camera sent: whole blocks
  uint32_t focus = 0;  // not 0: the focus strip around this centre instead of the window
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.label; }

class Frames : public LaceHost, public testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, EveryPixelIsTheSampleItsFieldOrderNames) {
  const FrameCase& c = GetParam();
  void* h = Open(c.cam, c.sample);
  ASSERT_NE(h, nullptr);
  const unsigned m = c.bin == 1 ? 0 : c.bin == 2 ? 1 : 2;
  const Shape& s = c.focus != 0 ? c.cam.strip : c.cam.modes[m];
  ASSERT_EQ(SetZELVICBinMode(h, c.bin, c.bin), 0);
  if (c.bits == 8) { ASSERT_EQ(SetZELVICBitsMode(h, 8), 0); }
  Window win = c.window.w != 0 ? c.window : Window{0, 0, s.w, s.h};
  if (c.focus != 0) {
    // ZLVL03 sends its strip at once; the others only program it.
    SetZELVICFocusSetting(h, 0, c.focus);
    win = {0, 0, s.w, s.h};
  } else {
    ASSERT_EQ(SetZELVICResolution(h, win.x, win.y, win.w, win.h), 0);
  }
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {win.w, win.h, c.bits, 1});
  EXPECT_EQ(Wire(model().LastBlock()), c.wire);
  EXPECT_EQ(model().FrameBytesSent(), c.wire);
  ExpectPixels(buf, s, c.sample, win, c.bits);
  EXPECT_EQ(GetZELVICReadingProgress(h), 100.0);
}

const FrameCase kFrameCases[] = {
    {"L03_1x1", kL03, 1, {}, 16, Scene, 508 * 26624ull},
    {"L03_1x1_window_8bit", kL03, 1, {101, 1013, 640, 20}, 8, Scene, 508 * 26624ull},
    {"L03_2x2_window", kL03, 2, {7, 9, 900, 500}, 16, Scene, 127 * 26624ull},
    {"L03_4x4", kL03, 4, {}, 16, Quarter, 64 * 26624ull},
    {"L03_4x4_window_8bit", kL03, 4, {3, 5, 100, 60}, 8, Quarter, 64 * 26624ull},
    {"L03_strip", kL03, 2, {}, 16, Scene, 26 * 26624ull, 300},
    {"L04_1x1", kL04, 1, {}, 16, Scene, 508 * 26624ull},
    {"L04_1x1_window_8bit", kL04, 1, {1, 3, 333, 77}, 8, Scene, 508 * 26624ull},
    {"L04_2x2", kL04, 2, {}, 16, Scene, 254 * 26624ull},
    {"L04_2x2_window", kL04, 2, {11, 13, 500, 400}, 16, Quarter, 254 * 26624ull},
    {"L04_4x4", kL04, 4, {}, 16, Quarter, 3375104},
    {"L04_strip", kL04, 1, {}, 16, Scene, 326 * 4096ull, 300},
    {"S02_1x1", kS02, 1, {}, 16, Scene, 508 * 26624ull},
    {"S02_2x2_window_8bit", kS02, 2, {5, 6, 70, 80}, 8, Quarter, 254 * 26624ull},
    {"S02_4x4_window", kS02, 4, {100, 20, 300, 200}, 16, Quarter, 3375104},
    {"S01_1x1", kS01, 1, {}, 16, Scene, 954368},
    {"S01_1x1_window", kS01, 1, {100, 100, 200, 150}, 16, Scene, 954368},
    {"S01_2x2", kS01, 2, {}, 16, Scene, 238592},
    {"S01_2x2_window_8bit", kS01, 2, {10, 1, 390, 297}, 8, Scene, 238592},
};
INSTANTIATE_TEST_SUITE_P(Lace, Frames, testing::ValuesIn(kFrameCases), ByLabel());

// The rows named by the camera's field order, with a sample that is its row
// number; and the sums of samples that add to a known value.
struct RowCase {
  const char* label;
  Camera cam;
  uint32_t bin;
  Samples sample;
  std::vector<std::pair<uint32_t, uint32_t>> rows;  // (output row, its value at column 5)
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.label; }

class Rows : public LaceHost, public testing::WithParamInterface<RowCase> {};

TEST_P(Rows, TheOutputRowsComeFromTheirTransferredRows) {
  const RowCase& c = GetParam();
  void* h = Open(c.cam, c.sample);
  ASSERT_NE(h, nullptr);
  const Shape& s = c.cam.modes[c.bin == 1 ? 0 : c.bin == 2 ? 1 : 2];
  ASSERT_EQ(SetZELVICBinMode(h, c.bin, c.bin), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {s.w, s.h, 16, 1});
  for (const auto& [row, value] : c.rows) {
    const size_t i = static_cast<size_t>(row) * s.w + 5;
    EXPECT_EQ(buf[2 * i] | (buf[2 * i + 1] << 8), static_cast<int>(value)) << "row " << row;
  }
}

uint16_t RowNumber(uint32_t row, uint32_t) { return static_cast<uint16_t>(row); }
uint16_t OneTwo(uint32_t, uint32_t column) { return column % 2 == 0 ? 1 : 2; }
uint16_t OneToFour(uint32_t, uint32_t column) { return static_cast<uint16_t>(column % 4 + 1); }
uint16_t High(uint32_t, uint32_t) { return 0x9000; }

const RowCase kRowCases[] = {
    {"L03_fields", kL03, 1, RowNumber, {{0, 0}, {1, 1015}, {2, 1}, {2029, 2029}}},
    {"L03_4x4_pairs", kL03, 4, OneTwo, {{0, 3}, {507, 3}}},
    {"L04_2x2_pairs", kL04, 2, OneTwo, {{0, 3}, {1014, 3}}},
    {"L04_2x2_saturates", kL04, 2, High, {{0, 65535}, {1014, 65535}}},
    {"L04_4x4_fours", kL04, 4, OneToFour, {{0, 10}, {506, 10}}},
    {"S02_2x2_saturates", kS02, 2, High, {{500, 65535}}},
    {"S02_4x4_fours", kS02, 4, OneToFour, {{0, 10}}},
    {"S01_fields", kS01, 1, RowNumber, {{0, 0}, {1, 298}, {594, 297}, {595, 595}}},
};
INSTANTIATE_TEST_SUITE_P(Lace, Rows, testing::ValuesIn(kRowCases), ByLabel());

// A transferred line t0..t7 of a 4-pixel-wide frame gives rows t2 t3 t6 t0
// and t1 t4 t5 0, after the lead samples.
TEST(LinePairs, EachLineSplitsIntoItsTwoRows) {
  std::vector<uint8_t> data;
  for (uint16_t v : {0xAAAA, 0xBBBB}) data.insert(data.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  for (uint16_t t = 0; t < 8; t++) data.insert(data.end(), {static_cast<uint8_t>(0x10 + t), static_cast<uint8_t>(t)});
  zlvccd::SplitLinePairs(data.data(), 4, 2, 2);
  auto t = [](int k) { return 0x1000 + 0x100 * k + k; };
  const int want[8] = {t(2), t(3), t(6), t(0), t(1), t(4), t(5), 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(data[2 * i] | (data[2 * i + 1] << 8), want[i]) << i;
}

// --- the register block, as the camera decoded it ---

auto Timing(uint8_t pkt32, uint8_t pkt46, uint8_t speed) {
  return [=](const Block& b) {
    EXPECT_EQ(b.PKT32, pkt32);
    EXPECT_EQ(b.PKT46, pkt46);
    EXPECT_EQ(b.SPEED, speed);
    EXPECT_EQ(b.PKT19, 1);
    EXPECT_EQ(b.PKT58, 100);
  };
}

TEST_F(LaceHost, Zlvl03ReadsWholeFramesAndSendsItsStripAtOnce) {
  void* h = Open(kL03);
  ASSERT_NE(h, nullptr);
  RunBlockCases(h, model(),
                {
                    {"1x1 in 508 blocks", Bin(1), 0, false,
                     Both(Lines(3328, 2030, 1, 1, 1200, 508 * 26624ull), [](const Block& b) {
                       EXPECT_EQ(b.patch, 10912u);
                       Timing(1, 30, 0)(b);
                       EXPECT_EQ(b.EXPTIME, 1u);
                     })},
                    {"a window is cut on the host", Res(10, 20, 30, 40), 0, false,
                     Lines(3328, 2030, 1, 1, 1200, 508 * 26624ull)},
                    {"2x2", Bin(2), 0, false, Lines(1664, 1015, 2, 2, 1120, 127 * 26624ull)},
                    {"4x4 from the camera's 2x4", Bin(4), 0, false, Lines(1664, 508, 2, 4, 0, 64 * 26624ull)},
                    {"strip at 20: from the top", Focus(20), 0, true,
                     Both(Skips(0, 915), Both(Lines(1664, 200, 2, 2, 1120, 26 * 26624ull), Timing(0, 0, 1)))},
                    {"strip at 300", Focus(300), 0, true, Skips(500, 315)},
                    {"strip at 450: to the bottom", Focus(450), 0, true, Skips(815, 0)},
                    {"a bin mode ends the strip", Bin(1), 0, false,
                     Both(Skips(0, 0), Both(Lines(3328, 2030, 1, 1, 1200, 508 * 26624ull), Timing(1, 30, 1)))},
                    {"2.5 s", Param(CONTROL_EXPOSETIME, 2500000), 0, false,
                     [](const Block& b) { EXPECT_EQ(b.EXPTIME, 2500u); }},
                });
  EXPECT_EQ(GetZELVICParam(h, CONTROL_EXPOSETIME), 2500000.0);
}

// ZLVL04 and ZLVS02: the strip is programmed but answered -1; it goes with the next exposure.
void ExpectRowPairBlocks(void* h, CcdCamera& model) {
  RunBlockCases(h, model,
                {
                    {"1x1: a line per row pair", Bin(1), 0, false,
                     Both(Lines(6656, 1015, 1, 1, 1500, 508 * 26624ull), Timing(1, 30, 1))},
                    {"2x2 binned 2x1", Bin(2), 0, false, Lines(3328, 1015, 2, 1, 1250, 254 * 26624ull)},
                    {"4x4 binned 2x2, one block", Bin(4), 0, false, Lines(3328, 507, 2, 2, 0, 3375104)},
                    {"a window past the frame", Res(0, 0, 833, 10), -1, false, Lines(3328, 507, 2, 2, 0, 3375104)},
                    {"strip at 300", Focus(300), -1, false,
                     Both(Skips(550, 365), Both(Lines(6656, 100, 1, 1, 0, 325 * 4096ull), [](const Block& b) {
                       EXPECT_EQ(b.PKT32, 0);
                       EXPECT_EQ(b.PKT46, 25);
                       EXPECT_EQ(b.SPEED, 1);
                     }))},
                    {"strip at 20: from the top", Focus(20), -1, false, Skips(0, 965)},
                    {"strip at 460: to the bottom", Focus(460), -1, false, Skips(965, 0)},
                    {"a bin mode ends the strip", Bin(1), 0, false,
                     Both(Skips(0, 0), Both(Lines(6656, 1015, 1, 1, 1500, 508 * 26624ull), Timing(1, 30, 1)))},
                });
}

TEST_F(LaceHost, Zlvl04ReadsALinePerRowPair) {
  void* h = Open(kL04);
  ASSERT_NE(h, nullptr);
  ExpectRowPairBlocks(h, model());
}

TEST_F(LaceHost, Zlvs02SpeaksTheProtocolOfZlvl04) {
  void* h = Open(kS02);
  ASSERT_NE(h, nullptr);
  ExpectRowPairBlocks(h, model());
}

TEST_F(LaceHost, Zlvs01SendsOneBlockPerFrame) {
  void* h = Open(kS01);
  ASSERT_NE(h, nullptr);
  RunBlockCases(h, model(),
                {
                    {"1x1", Bin(1), 0, false,
                     Both(Lines(800, 596, 1, 1, 0, 954368), [](const Block& b) { EXPECT_EQ(b.patch, 768u); })},
                    {"2x2", Bin(2), 0, false,
                     Both(Lines(400, 298, 2, 2, 0, 238592), [](const Block& b) { EXPECT_EQ(b.patch, 192u); })},
                    {"bins 3 keep the 2x2 geometry", Bin(3), 0, false, Lines(400, 298, 2, 2, 0, 238592)},
                    {"a window past the 2x2 frame", Res(1, 0, 400, 10), -1, false, Lines(400, 298, 2, 2, 0, 238592)},
                    {"1.5 ms is 1 ms", Param(CONTROL_EXPOSETIME, 1500), 0, false,
                     [](const Block& b) { EXPECT_EQ(b.EXPTIME, 1u); }},
                    {"gain", Param(CONTROL_GAIN, 33), 0, false, [](const Block& b) { EXPECT_EQ(b.GAIN, 33); }},
                    {"speed 2 is refused", Param(CONTROL_SPEED, 2), -1, false,
                     [](const Block& b) { EXPECT_EQ(b.SPEED, 1); }},
                });
  // The exposure is kept in ms; the start-up made the constructor's 1000 into 1 ms.
  EXPECT_EQ(GetZELVICParam(h, CONTROL_EXPOSETIME), 1.5);
  // The bins-3 frame is the 2x2 one.
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {400, 298, 16, 1});
  ExpectPixels(buf, kS01.modes[1], Scene, {0, 0, 400, 298}, 16);
}

// --- the guide camera ---

struct GuideCase {
  uint32_t direction;
  uint16_t ms;
  std::vector<uint8_t> sent;
};

TEST_F(LaceHost, Zlvs01PulsesItsGuidePortInTenMsUnits) {
  void* h = Open(kS01);
  ASSERT_NE(h, nullptr);
  const GuideCase cases[] = {
      {2, 250, {0x40, 25}}, {5, 100, {0x00, 10}}, {0, 30, {0x20, 3}}, {1, 19, {0x10, 1}}, {3, 2550, {0x80, 255}},
      // Longer than the byte holds: the longest pulse, not 440 ms.
      {0, 3000, {0x20, 255}},
  };
  std::vector<sim::Bytes> want;
  for (const GuideCase& c : cases) {
    EXPECT_EQ(ControlZELVICGuide(h, c.direction, c.ms), 0) << c.direction << " " << c.ms;
    want.push_back(sim::Bytes(c.sent.begin(), c.sent.end()));
  }
  EXPECT_EQ(model().GuidePulses(), want);
  EXPECT_EQ(model().Count(sim::Match::ControlOut(0xC9)), std::size(cases));
}

TEST_F(LaceHost, Zlvs01BeforeAnyBinModeDeliversNothing) {
  void* h = Open(kS01);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  EXPECT_EQ(model().LastBlock().LineSize, 0u);
  std::vector<uint8_t> buf = HostBuffer(h);
  uint32_t w, hh, bpp, ch;
  EXPECT_EQ(GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_TRUE(Untouched(buf)) << "an empty buffer was delivered as a frame";
  EXPECT_EQ(model().Count(sim::Match::Endpoint(0x82)), 0u);
  // With a bin mode the frame comes.
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  ReadSingleFrame(h, buf, {800, 596, 16, 1});
  ExpectPixels(buf, kS01.modes[0], Scene, {0, 0, 800, 596}, 16);
}

// The camera starts in its controller's loader state: the library loads its
// firmware, and the camera comes back under its own id.
class Zlvs01Loader : public LaceHost {
 protected:
  void SetUp() override {
    LaceHost::SetUp();
    image_ = fxsim::HexImage{fxsim::HexRecord(0x0100, name_), fxsim::HexEnd()};
    helper_ = fxsim::HexImage{fxsim::HexRecord(0x0000, {0x02, 0x00, 0x80}), fxsim::HexEnd()};
    table_ = {{"/ZLVS01.HEX", nullptr, 0, image_.Table()},
              {FX2_VENDAX_IMAGE, nullptr, 0, helper_.Table()},
              {nullptr, nullptr, 0, nullptr}};
    ZlvSetFirmwareTable(table_.data());
  }
  void TearDown() override {
    ZlvSetFirmwareTable(nullptr);
    LaceHost::TearDown();
  }
  const std::vector<uint8_t> name_{'Z', 'L', 'V', 'S', '0', '1'};
  fxsim::HexImage image_, helper_;
  std::vector<ZlvFirmwareImage> table_;
};

TEST_F(Zlvs01Loader, TheCameraIsBroughtUpAndFoundUnderItsOwnId) {
  auto loader = std::make_shared<fxsim::Fx2Loader>();
  sim::Device* loading = fxsim::PlugLoader(*bus, loader, 0x0259, 3);
  zlvtime::SetScale(1000);  // the download's pauses
  ASSERT_EQ(OSXInitZELVICFirmwareArray(), 0);
  zlvtime::SetScale(1);
  EXPECT_EQ(loader->Ram(0x0100, name_.size()), sim::Bytes(name_.begin(), name_.end()));
  EXPECT_FALSE(loader->InReset()) << "the controller was not started";
  // The controller re-enumerates as the camera.
  bus->Unplug(loading);
  Plug(kS01, Scene);
  void* h = OpenTheCamera(kS01.prefix);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  ASSERT_EQ(SetZELVICResolution(h, 100, 100, 200, 150), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {200, 150, 16, 1});
  ExpectPixels(buf, kS01.modes[0], Scene, {100, 100, 200, 150}, 16);
  EXPECT_EQ(buf[60000], 0xEE);
}

// --- controls, sensor and areas ---

struct ControlCase {
  Camera cam;
  std::vector<int> available;  // ids 0..63 that answer 0
  int bayer;                   // what CAM_BAYERPATTERN answers
  bool manualPwm;              // the manual PWM has a range
  double chipw, chiph, pixel;
  uint32_t w, h;
  uint32_t slots;  // filter-wheel slots
};
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.cam.name; }

class Controls : public LaceHost, public testing::WithParamInterface<ControlCase> {};

TEST_P(Controls, CapabilitiesRangesAndSensor) {
  const ControlCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  ExpectControls(h, c.available, 63, c.bayer);
  double mn = -1, mx = -1, st = -1;
  ASSERT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_EXPOSETIME, &mn, &mx, &st), 0);
  EXPECT_EQ(mn, 1000.0);
  EXPECT_EQ(mx, 3600000000.0);
  EXPECT_EQ(st, 1000.0);
  ASSERT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_GAIN, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 63.0);
  EXPECT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_MANUALPWM, &mn, &mx, &st), c.manualPwm ? 0 : -1);
  ASSERT_NO_FATAL_FAILURE(ExpectChip(h, c.chipw, c.chiph, c.pixel, c.w, c.h));
  EXPECT_EQ(GetZELVICParam(h, CONTROL_CFWSLOTSNUM), static_cast<double>(c.slots));
}

const std::vector<int> kL04Has = {6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 24, 34, 35, 57};
const ControlCase kControls[] = {
    {kL03, {6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 24, 34, 35, 37, 57, 59}, 1, true, 25.9584, 15.834, 7.8, 3328,
     2030, 9},
    {kL04, kL04Has, -1, true, 24.0, 16.4, 7.8, 3328, 2030, 9},
    {kS02, {}, -1, true, 24.0, 16.4, 7.8, 3328, 2030, 0},
    {kS01, {6, 7, 8, 9, 10, 19, 21, 22, 34, 35, 57}, -1, false, 5.0, 3.725, 6.25, 800, 596, 0},
};
INSTANTIATE_TEST_SUITE_P(Lace, Controls, testing::ValuesIn(kControls),
                         [](const testing::TestParamInfo<ControlCase>& i) { return std::string(i.param.cam.name); });

using AreaCase = ccdhost::AreaCase<Camera>;
class Areas : public LaceHost, public testing::WithParamInterface<AreaCase> {};

TEST_P(Areas, EachBinModeReportsItsAreas) {
  const AreaCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  ExpectAreas(h, c.bin, c.effective, c.overscan);
}

const AreaCase kAreas[] = {
    {"L03_1x1", kL03, 1, {60, 4, 3040, 2024}, {3160, 30, 100, 1950}},
    {"L03_2x2", kL03, 2, {34, 2, 1520, 1012}, {1590, 15, 50, 925}},
    {"L03_4x4", kL03, 4, {17, 1, 760, 506}, {790, 7, 25, 480}},
    {"L04_1x1", kL04, 1, {28, 12, 3040, 2016}, {3160, 30, 100, 1950}},
    {"L04_2x2", kL04, 2, {17, 6, 1520, 1008}, {1590, 15, 50, 925}},
    {"S02_4x4", kS02, 4, {17, 2, 760, 504}, {790, 7, 25, 480}},
};
INSTANTIATE_TEST_SUITE_P(Lace, Areas, testing::ValuesIn(kAreas), ByLabel());

// With the overscan left out, ZLVL03's windows start in the effective area
// and must fit the frame where they land.
TEST_F(LaceHost, Zlvl03WindowsPastTheOverscanAreCheckedWhereTheyLand) {
  void* h = Open(kL03);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, 1), 0);
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, 3328 - 59, 10), -1);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 100, 80), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {100, 80, 16, 1});
  ExpectPixels(buf, kL03.modes[0], Scene, {60, 4, 100, 80}, 16);
}

// A bin mode programs its whole frame as the window: a window of the frame
// before is never cut out of the new one.
class BinChanges : public LaceHost, public testing::WithParamInterface<Camera> {};

TEST_P(BinChanges, ABinModeChangeDeliversTheNewWholeFrame) {
  const Camera& c = GetParam();
  void* h = Open(c);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  ASSERT_EQ(SetZELVICResolution(h, c.modes[0].w - 300, c.modes[0].h - 200, 300, 200), 0);
  ASSERT_EQ(SetZELVICBinMode(h, 2, 2), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {c.modes[1].w, c.modes[1].h, 16, 1});
  ExpectPixels(buf, c.modes[1], Scene, {0, 0, c.modes[1].w, c.modes[1].h}, 16);
}
INSTANTIATE_TEST_SUITE_P(Lace, BinChanges, testing::Values(kL03, kS01), ByName());

// A register block the camera did not take is no exposure, whatever the
// start request answers; the next one goes through.
class EveryCamera : public LaceHost, public testing::WithParamInterface<Camera> {};

TEST_P(EveryCamera, AFailedBlockIsNoStartedExposure) {
  const Camera& c = GetParam();
  void* h = Open(c);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 2, 2), 0);
  // The block goes twice; the second send's answer is the sender's.
  model().FailNext(sim::Match::ControlOut(0xB5), sim::Fault::IoError(), 1, 1);
  EXPECT_NE(ExpZELVICSingleFrame(h), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {c.modes[1].w, c.modes[1].h, 16, 1});
  ExpectPixels(buf, c.modes[1], Scene, {0, 0, c.modes[1].w, c.modes[1].h}, 16);
}
INSTANTIATE_TEST_SUITE_P(Lace, EveryCamera, testing::Values(kL03, kL04, kS02, kS01), ByName());

// ZLVL04, ZLVS02 and ZLVS01 have no live mode: every live call is -1 and
// nothing starts on the camera.
class WithoutLive : public LaceHost, public testing::WithParamInterface<Camera> {};

TEST_P(WithoutLive, LiveCallsAreRefusedWithoutATransfer) {
  void* h = Open(GetParam());
  ASSERT_NE(h, nullptr);
  model().ClearLog();
  EXPECT_EQ(BeginZELVICLive(h), -1);
  std::vector<uint8_t> buf = HostBuffer(h);
  uint32_t w, hh, bpp, ch;
  EXPECT_EQ(GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_TRUE(Untouched(buf));
  EXPECT_EQ(model().Count(sim::Match::ControlOut(0xD0)) + model().Count(sim::Match::ControlOut(0xB3)), 0u);
}
INSTANTIATE_TEST_SUITE_P(Lace, WithoutLive, testing::Values(kL04, kS02, kS01), ByName());

// --- ZLVS02: no control announced, exposure in ms ---

TEST_F(LaceHost, Zlvs02HoldsItsLargestFrameAndKeepsItsExposureInMs) {
  void* h = Open(kS02);
  ASSERT_NE(h, nullptr);
  // Monochrome buffers, enough for the largest transfer (508 blocks).
  EXPECT_EQ(GetZELVICMemLength(h), (3328u + 100) * (2030 + 100) * 2);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_EXPOSETIME), 1.0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  EXPECT_EQ(model().LastBlock().EXPTIME, 1u);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {3328, 2030, 16, 1});
  ExpectPixels(buf, kS02.modes[0], Scene, {0, 0, 3328, 2030}, 16);
  EXPECT_TRUE(std::all_of(buf.begin() + 2 * 3328 * 2030, buf.end(), [](uint8_t b) { return b == 0xEE; }));
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 2000000), 0);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_EXPOSETIME), 2000.0);
  EXPECT_EQ(SetZELVICBitsMode(h, 12), 0);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_BITSMODE), 16.0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 8, 8), 0);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  ReadSingleFrame(h, buf, {8, 8, 16, 1});
}

TEST_F(LaceHost, Zlvs02SendsAManualPwmOnceAndHasNoWheel) {
  void* h = Open(kS02);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 128), 0);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 128), -1);
  const auto sent = CoolerCommands(model());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value, 128u);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLPWM), 128.0);
  char three[] = "3";
  EXPECT_EQ(SendOrder2ZELVICCFW(h, three, 1), -1);
  EXPECT_TRUE(model().WheelOrders().empty());
}

TEST_F(LaceHost, Zlvs02ProgressFollowsTheBlocks) {
  void* h = Open(kS02);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetZELVICReadingProgress(h), 0.0);
  std::vector<uint8_t> buf;
  int32_t result = -2;
  std::thread reader = HeldRead(h, 254 * 26624ull, false, buf, result);
  // 254 of 508 blocks asked for, 253 counted as read.
  ASSERT_TRUE(host::WaitFor([&] { return GetZELVICReadingProgress(h) > 0; }));
  EXPECT_EQ(GetZELVICReadingProgress(h), 49.0);
  model().Release();
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(GetZELVICReadingProgress(h), 100.0);
}

// --- cooler ---

// ZLVL03's regulation on the shared tick: the phases from construction, a
// failed reading kept, and an integral time of 0 taken as none.
TEST_F(LaceHost, Zlvl03TicksStepReadNothingReadStep) {
  void* h = Open(kL03);
  ASSERT_NE(h, nullptr);
  SetColdAt(model(), -12.0);
  EXPECT_NEAR(GetZELVICParam(h, CONTROL_COOLTEMP), -12.0, 0.5);
  ASSERT_EQ(TestZELVICPIDParas(h, 0.4, 0, 0), 0);
  ExpectTicks(h, model(), -12, kStepReadNothingReadStep);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_TARGETTEMP), -12.0);
  const double t = GetZELVICParam(h, CONTROL_COOLTEMP);
  model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::IoError());
  ASSERT_EQ(ControlZELVICTemp(h, -12), 0);  // the failed read
  EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLTEMP), t);
  ASSERT_EQ(ControlZELVICTemp(h, -12), 0);  // nothing
  model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::IoError());
  ASSERT_EQ(ControlZELVICTemp(h, -12), 0);  // another failed read
  ASSERT_EQ(ControlZELVICTemp(h, -12), 0);  // step on the kept reading, not on 0 mV
  const auto sent = CoolerCommands(model());
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& c : sent) EXPECT_LT(c.value, 255u) << "a step on a lost reading or a division by 0";
}

// During a held read ZLVL03's cooler keeps off the bus.
TEST_F(LaceHost, Zlvl03CoolerKeepsOffTheBusDuringARead) {
  void* h = Open(kL03);
  ASSERT_NE(h, nullptr);
  auto* cam = ZlvCameraAs<ZLVL03>(h);
  ASSERT_NE(cam, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 2, 2), 0);
  std::vector<uint8_t> buf;
  int32_t result = -2;
  std::thread reader = HeldRead(h, 50 * 26624ull, false, buf, result);
  EXPECT_EQ(cam->isReadoutData.load(), 1u);
  model().ClearLog();
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 80), -1);
  for (int i = 0; i < 5; i++) EXPECT_EQ(ControlZELVICTemp(h, -10), 0);
  GetZELVICParam(h, CONTROL_COOLTEMP);
  GetZELVICParam(h, CONTROL_COOLPWM);
  EXPECT_EQ(CoolerTransfers(model()), 0u);
  model().Release();
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(cam->isReadoutData.load(), 0u);
  ExpectPixels(buf, kL03.modes[1], Scene, {0, 0, 1664, 1015}, 16);
  // Paused, not used up: the next tick is the first, a PID step.
  ASSERT_EQ(ControlZELVICTemp(h, -10), 0);
  EXPECT_EQ(CoolerCommands(model()).size(), 1u);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 80), 0);
}

// --- reads that end early ---

struct LostRead {
  const char* label;
  Camera cam;
  uint32_t bin;
  uint64_t at;  // the frame byte where the camera stops or unplugs
  bool unplug;
  bool commandOnCancel;  // the first-generation cancel goes to the camera
};
void PrintTo(const LostRead& c, std::ostream* os) { *os << c.label; }

class LostReads : public LaceHost, public testing::WithParamInterface<LostRead> {};

TEST_P(LostReads, TheFrameIsLostAndTheNextOneComes) {
  const LostRead& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, c.bin, c.bin), 0);
  auto* cam = ZlvCameraAs<ZLVINTERLACE>(h);
  ASSERT_NE(cam, nullptr);
  const size_t removals = standin::MessagesOf(ZELVIC_CAMERA_REMOVED).size();
  std::vector<uint8_t> buf;
  int32_t result = 0;
  std::thread reader = HeldRead(h, c.at, c.unplug, buf, result);
  if (!c.unplug) { EXPECT_EQ(CancelZELVICExposingAndReadout(h), 0); }
  reader.join();
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Untouched(buf)) << "a frame was delivered";
  EXPECT_EQ(cam->isReadoutData.load(), 0u);
  if (c.unplug) {
    EXPECT_FALSE(device_->present());
    EXPECT_EQ(standin::MessagesOf(ZELVIC_CAMERA_REMOVED).size(), removals + 1);
    return;
  }
  const auto commands = model().CcdCommands();
  EXPECT_EQ(!commands.empty() && commands.back().kind == ccdsim::Command::Kind::CancelReadout, c.commandOnCancel);
  model().Release();
  const Shape& s = c.cam.modes[c.bin == 1 ? 0 : 1];
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  ReadSingleFrame(h, buf, {s.w, s.h, 16, 1});
  ExpectPixels(buf, s, Scene, {0, 0, s.w, s.h}, 16);
}

const LostRead kLostReads[] = {
    {"L03_unplug_at_block_7", kL03, 1, 7 * 26624ull, true, false},
    {"L03_cancel_held", kL03, 1, 7 * 26624ull, false, true},
    {"L04_unplug_at_block_100", kL04, 2, 100 * 26624ull, true, false},
    {"L04_cancel_held", kL04, 2, 100 * 26624ull, false, true},
    {"S02_unplug_at_block_3", kS02, 1, 3 * 26624ull, true, false},
    {"S02_cancel_held", kS02, 2, 3 * 26624ull, false, false},
    {"S01_unplug_in_the_block", kS01, 1, 100000, true, false},
    {"S01_cancel_held", kS01, 2, 0, false, false},
};
INSTANTIATE_TEST_SUITE_P(Lace, LostReads, testing::ValuesIn(kLostReads), ByLabel());

// --- log lines and the bin-mode line on standard output ---

struct LogCase {
  const char* label;
  Camera cam;
  std::function<void(void*)> act;
  bool stdoutLine;  // the line goes to standard output, with the log off
  std::string text;
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.label; }

class LogLines : public LaceHost, public testing::WithParamInterface<LogCase> {};

TEST_P(LogLines, TheLineIsWrittenAsTheCameraClassWritesIt) {
  const LogCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  const std::string out = OutputOf(c.stdoutLine, !c.stdoutLine, [&] { c.act(h); });
  EXPECT_NE(out.find(c.text), std::string::npos) << out;
}

const LogCase kLogCases[] = {
    {"bin_mode_of_zlvl04", kL04, [](void* h) { SetZELVICBinMode(h, 2, 2); }, true,
     "Current bin mode is xbin:2 ybin:2\n"},
    {"bin_mode_of_zlvs02", kS02, [](void* h) { SetZELVICBinMode(h, 4, 4); }, true,
     "Current bin mode is xbin:4 ybin:4\n"},
    {"exposure_of_zlvl03", kL03, ReadOneFrame, false,
     "ZELVIC|ZLVL03|BeginSingleFrame|psize,totalp,patchnumber 26624 508 10912"},
    {"frame_of_zlvl03", kL03, ReadOneFrame, false, "ZELVIC|ZLVL03|GetSingleFrame|START"},
    {"bin_mode_of_zlvl03", kL03, [](void* h) { SetZELVICBinMode(h, 3, 3); }, false,
     "ZELVIC|ZLVL03|SetChipBinMode|wbin hbin 3 3"},
    {"window_of_zlvl03", kL03, [](void* h) { SetZELVICResolution(h, 1, 2, 30, 40); }, false,
     "ZELVIC|ZLVL03|SetChipResolution|ccdreg.LineSize,VericalSize,SKIP_TOP,SKIP_BOTTOM 3328 2030 0 0"},
    {"refused_window_of_zlvl03", kL03, [](void* h) { SetZELVICResolution(h, 1, 0, 3328, 10); }, false,
     "ZELVIC|ZLVL03|SetChipResolution:ERROR (x + xsize > camx OR y + ysize > camy"},
    {"tick_of_zlvl03", kL03, [](void* h) { ControlZELVICTemp(h, -10); }, false,
     "ZELVIC|ZLVL03|AutoTempControl|Target Cam Temperatue:-10.000000"},
    {"pwm_read_of_zlvl03", kL03, [](void* h) { GetZELVICParam(h, CONTROL_COOLPWM); }, false,
     "ZELVIC|ZLVL03|GetChipCoolPWM|currentPWM = -100\n"},
    {"pwm_read_of_zlvl04", kL04, [](void* h) { GetZELVICParam(h, CONTROL_COOLPWM); }, false,
     "ZELVIC|ZLVL04|GetChipCoolPWM|lastPWM = -100\n"},
    {"temperature_of_zlvl04", kL04, [](void* h) { GetZELVICParam(h, CONTROL_COOLTEMP); }, false,
     "ZELVIC|ZLVL04|GetChipCoolTemp|currentPWM = 0\n"},
    {"bits_of_zlvs01", kS01, [](void* h) { SetZELVICBitsMode(h, 8); }, false, "ZELVIC|ZLVL04|SetChipBitMode|cambit=8"},
};
INSTANTIATE_TEST_SUITE_P(Lace, LogLines, testing::ValuesIn(kLogCases), ByLabel());

}  // namespace
