// The first-generation CCD cameras of the new register layout, through the C
// interface against the simulated CCD camera: frames pixel by pixel in every
// bin mode and window (the camera windows vertically, the host crops), the
// register blocks the camera decodes, the cooler, wheel and trigger commands,
// and reads that lose their camera or are cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVNEWMODELS.h"
#include "ZLVRECORD.h"
#include "host/camera_host.h"
#include "host/poll.h"
#include "models/ccd_model.h"
#include "models/usb3_model.h"

namespace {

using ccdsim::Block;
using ccdsim::CcdCamera;
using ccdsim::Layout;

// The pid goes into the simulated device's USB description, while the prefix picks the camera to
// open on the host side. The two have to belong to the same model.
struct Camera {
  const char* name;
  uint16_t pid;
  const char* prefix;
};
const Camera kL08{"ZLVL08", 0x1111, "ZLVL08-M-"};
const Camera kL06{"ZLVL06", 0x8303, "ZLVL06-M-"};
const Camera kL10{"ZLVL10", 0x1501, "ZLVL10-M-"};
const Camera kL11{"ZLVL11", 0x1601, "ZLVL11-M-"};
const Camera kL05{"ZLVL05", 0x8301, "ZLVL05-M-"};

// The using-declaration makes ReadSingleFrame public, so that the free functions which serve as
// case bodies can call it without a fixture object.
class CcdNewHost : public host::CameraHostTest<CcdCamera> {
 public:
  using host::CameraHostTest<CcdCamera>::ReadSingleFrame;

 protected:
  // The simulated camera has to be on the bus before the host looks for it. model_ is shared with
  // the device spec, so the tests inspect the same object that answers the USB transfers. The
  // handle may come back null, which each caller checks first.
  void* Open(const Camera& c) {
    model_ = std::make_shared<CcdCamera>(Layout::New);
    device_ = bus->Add(ccdsim::CcdSpec(0x1618, c.pid, 7, model_));
    return OpenTheCamera(c.prefix);
  }
  // One byte longer than the driver asks for and filled with 0xEE, so that ExpectPixels finds a
  // guard byte behind even the largest frame, and a read that delivers nothing leaves a visible
  // pattern.
  std::vector<uint8_t> HostBuffer(void* handle) { return std::vector<uint8_t>(GetZELVICMemLength(handle) + 1u, 0xEE); }
};

// In pixels of the binned frame, not of the sensor: with 2x2 bins on ZLVL08, a window at row 11
// with 300 rows ends at binned row 311.
struct Window {
  uint32_t x, y, w, h;
};

// The host's (x, y) is the camera's sample at sensor row top + y of the
// binned frame, column x.
void ExpectPixels(const std::vector<uint8_t>& buf, uint64_t n, const Window& win, uint32_t bits) {
  // Counts every bad pixel but prints only the first five, as a shifted frame would otherwise give
  // millions of messages. The counter moves only on a mismatch, because && stops before it when
  // the values agree.
  size_t wrong = 0;
  for (uint32_t y = 0; y < win.h; y++) {
    for (uint32_t x = 0; x < win.w; x++) {
      const size_t i = static_cast<size_t>(y) * win.w + x;
      // The sample depends on the exposure number as well as the position, so a frame left over
      // from an earlier exposure fails here too. n counts from 0, hence the Exposures() - 1 at the
      // calls.
      const uint16_t want16 = usb3sim::Raw16(n, win.x + x, win.y + y);
      const uint32_t want = bits == 8 ? want16 >> 8u : want16;
      // 16-bit pixels lie low byte first: 0x34, 0x12 reads back as 0x1234. An 8-bit frame has one
      // byte per pixel, the high byte of the same sample.
      const uint32_t got = bits == 8 ? buf[i] : buf[2 * i] | (buf[2 * i + 1] << 8);
      if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << got << " not " << want;
    }
  }
  EXPECT_EQ(wrong, 0u);
  // 8-bit frames are made in place from the 16-bit one.
  EXPECT_EQ(buf[2ull * win.w * win.h], 0xEE) << "written past the frame";
}

// --- frames, pixel by pixel ---

struct FrameCase {
  // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and no two rows of a table may share it.
  const char* label;
  Camera cam;
  uint32_t bin;
  Window window;   // of the frame of the bin mode
  uint32_t bits;
  // For a model that sends every row from the top this is y + h, as 300 + 500 = 800. Where the
  // camera skips to the window it is h alone, and stripTop holds the rows skipped.
  uint32_t lines;  // the camera reads the lines down to the window's bottom
  // Size in bytes of one transfer block in this bin mode. The exposure is padded up to a whole
  // number of them.
  uint32_t psize;
  uint32_t focus = 0;   // not 0: a focus strip around this centre instead of the window
  uint32_t stripTop = 0;  // SKIP_TOP sent: the first sensor line read
  bool ignoreOverscan = false;
  // Needed where the overscan is left out: the window asked for at (100, 500) comes from (134,
  // 528), 34 columns and 28 rows further in. A width of 0 means that the requested window is the
  // one delivered.
  Window delivered = {0, 0, 0, 0};  // when not the window
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrameCase. Without it a failing case is shown as raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.label; }

class Frames : public CcdNewHost, public testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, EveryPixelIsTheSampleTheCameraSent) {
  const FrameCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  // Has to come before the window is set, because the shift into the effective area is expected of
  // the window call that follows.
  if (c.ignoreOverscan) { ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, 1), 0); }
  // The bin mode goes before the window: the window is given in binned pixels, and a bin mode set
  // later would replace it with its own whole frame.
  ASSERT_EQ(SetZELVICBinMode(h, c.bin, c.bin), 0);
  if (c.bits == 8) { ASSERT_EQ(SetZELVICBitsMode(h, 8), 0); }
  Window win = c.window;
  if (c.focus != 0) {
    ASSERT_EQ(SetZELVICFocusSetting(h, 0, c.focus), 0);
  } else {
    ASSERT_EQ(SetZELVICResolution(h, win.x, win.y, win.w, win.h), 0);
  }
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {win.w, win.h, c.bits, 1});
  const Block b = model().LastBlock();
  EXPECT_EQ(b.VericalSize, c.lines);
  EXPECT_EQ(b.HBIN, c.bin);
  EXPECT_EQ(b.VBIN, c.bin);
  EXPECT_EQ(b.SKIP_TOP, c.stripTop);
  // The camera sends full lines whatever the window's width, so the image size comes from
  // LineSize. For ZLVL06 at 3x3 it is 2 * 1196 * 858 = 2052336 bytes, which rounds up to 2005
  // blocks of 1024, or 2053120 bytes on the wire.
  const uint64_t image = 2ull * b.LineSize * c.lines;
  const uint64_t wire = (image + c.psize - 1) / c.psize * c.psize;
  EXPECT_EQ(CcdCamera::WireBytes(b, Layout::New), wire);
  EXPECT_EQ(model().FrameBytesSent(), wire);
  EXPECT_EQ(model().PatchMismatches(), 0u);
  // The table gives a strip's window with y = 0, as the host sees it, but the samples are numbered
  // by sensor row: centre 300 in the ZLVL08 row starts at 1100.
  if (c.focus != 0) win.y = c.stripTop;  // the strip's rows are the sensor's
  if (c.delivered.w != 0) win = c.delivered;
  ExpectPixels(buf, model().Exposures() - 1, win, c.bits);
  EXPECT_EQ(GetZELVICReadingProgress(h), 100.0);
}

// Trailing fields left out of a row take their defaults: no focus strip, no skipped rows, overscan
// kept, and the window itself delivered. A row that sets one of them must spell out all those
// before it.
const FrameCase kFrameCases[] = {
    {"L08_1x1", kL08, 1, {0, 0, 4096, 2720}, 16, 2720, 40960},
    {"L08_vertical_window", kL08, 1, {100, 300, 1000, 500}, 16, 800, 40960},
    {"L08_2x2_window_8bit", kL08, 2, {7, 11, 500, 300}, 8, 311, 20480},
    {"L08_3x3", kL08, 3, {0, 0, 1368, 906}, 16, 906, 10240},
    {"L08_4x4_window", kL08, 4, {20, 600, 1000, 80}, 16, 680, 10240},
    {"L08_focus_strip", kL08, 1, {0, 0, 4096, 200}, 16, 200, 40960, 300, 1100},
    {"L06_1x1", kL06, 1, {0, 0, 3584, 2574}, 16, 2574, 28672},
    {"L06_2x2_window", kL06, 2, {100, 200, 1000, 300}, 16, 500, 7168},
    {"L06_3x3", kL06, 3, {0, 0, 1196, 858}, 16, 858, 1024},
    {"L06_4x4_window_8bit", kL06, 4, {1, 2, 800, 600}, 8, 602, 1024},
    {"L10_1x1_window", kL10, 1, {0, 100, 3108, 200}, 16, 300, 40960},
    {"L10_2x2", kL10, 2, {0, 0, 1556, 1543}, 16, 1543, 40960},
    {"L10_3x3_window", kL10, 3, {5, 5, 1000, 1000}, 16, 1005, 4096},
    {"L10_4x4", kL10, 4, {0, 0, 784, 778}, 16, 778, 4096},
    {"L11_1x1", kL11, 1, {0, 0, 4144, 4128}, 16, 4128, 7168},
    {"L11_2x2_window", kL11, 2, {30, 40, 2000, 2000}, 16, 2040, 7168},
    {"L11_3x3", kL11, 3, {0, 0, 1380, 1376}, 16, 1376, 4096},
    {"L11_4x4_window_8bit", kL11, 4, {3, 3, 1000, 1000}, 8, 1003, 4096},
    // Only the window's lines come: rows from SKIP_TOP.
    {"L05_1x1_window", kL05, 1, {100, 500, 2000, 1000}, 16, 1000, 16384, 0, 500},
    {"L05_window_past_the_overscan", kL05, 1, {100, 500, 2000, 1000}, 16, 1000, 16384, 0, 528, true,
     {134, 528, 2000, 1000}},
    {"L05_2x2", kL05, 2, {0, 0, 1792, 1287}, 16, 1287, 16384},
    {"L05_3x3_window_8bit", kL05, 3, {10, 20, 500, 300}, 8, 300, 1024, 0, 20},
    {"L05_4x4", kL05, 4, {0, 0, 896, 644}, 16, 644, 1024},
};
INSTANTIATE_TEST_SUITE_P(NewLayout, Frames, testing::ValuesIn(kFrameCases),
                         [](const testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.label); });

TEST_F(CcdNewHost, EightBitOutputKeepsTheHighByte) {
  void* h = Open(kL08);
  ASSERT_NE(h, nullptr);
  // The two bytes of the constant differ, so output made from the low byte would show as 0x34
  // instead of 0x12.
  model().SetSample([](uint64_t, uint32_t, uint32_t) -> uint16_t { return 0x1234; });
  ASSERT_EQ(SetZELVICBitsMode(h, 8), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 64, 8), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {64, 8, 8, 1});
  EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 64 * 8, [](uint8_t v) { return v == 0x12; }));
}

// --- the register block, as the camera decoded it ---

struct BlockCase {
  // Goes only into the failure trace, so unlike the frame labels it may hold spaces and
  // punctuation.
  const char* label;
  std::function<int32_t(void*)> act;
  int32_t result;
  // Runs on the block of the exposure made after act, also when act was meant to be refused. It
  // then proves that the earlier settings still hold.
  std::function<void(const Block&)> check;
};

// All cases run on one open camera, and each starts from the settings the one before it left.
// Moving, adding or removing a case can change what later ones should expect.
void RunBlockCases(void* h, const std::vector<BlockCase>& cases, CcdCamera& model) {
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Settings may only be stored by the host. The register block goes out with the exposure, so
    // the count must not move during act.
    const size_t before = model.Blocks().size();
    EXPECT_EQ(c.act(h), c.result);
    EXPECT_EQ(model.Blocks().size(), before) << "a setter sent the block";
    // A failed ASSERT returns from this helper and drops the remaining cases, which would have run
    // on an unknown state.
    ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
    c.check(model.LastBlock());
  }
}

// This and the builders below capture by value, because the lambdas are kept in tables that
// outlive the arguments. A reference capture would dangle.
auto Bin(uint32_t w, uint32_t hh) {
  return [=](void* h) { return SetZELVICBinMode(h, w, hh); };
}
auto Res(uint32_t x, uint32_t y, uint32_t w, uint32_t hh) {
  return [=](void* h) { return SetZELVICResolution(h, x, y, w, hh); };
}
auto Param(CONTROL_ID id, double v) {
  return [=](void* h) { return SetZELVICParam(h, id, v); };
}
auto Focus(uint32_t y) {
  return [y](void* h) { return SetZELVICFocusSetting(h, 0, y); };
}
// Blocks of the exposure and the padding field.
auto Blocks(uint64_t count, uint32_t size, uint32_t patch) {
  return [=](const Block& b) {
    EXPECT_EQ(CcdCamera::WireBytes(b, Layout::New), count * size);
    EXPECT_EQ(b.patch, patch);
  };
}
auto Frame(uint16_t line, uint16_t lines, uint8_t hbin, uint8_t vbin) {
  return [=](const Block& b) {
    EXPECT_EQ(b.LineSize, line);
    EXPECT_EQ(b.VericalSize, lines);
    EXPECT_EQ(b.HBIN, hbin);
    EXPECT_EQ(b.VBIN, vbin);
    EXPECT_EQ(b.SKIP_PIX, 0);
  };
}
// A strip is always 200 lines, so top + 200 + bottom is the sensor's height: 1100 + 200 + 1420 =
// 2720 on ZLVL08. The centre is given in quarters of a row number, 300 for row 1200, and the top
// is 100 rows above it, held between 0 and height - 200.
auto Strip(uint16_t top, uint16_t bottom, uint16_t line, uint8_t pkt36, uint32_t exptime) {
  return [=](const Block& b) {
    EXPECT_EQ(b.SKIP_TOP, top);
    EXPECT_EQ(b.SKIP_BOTTOM, bottom);
    EXPECT_EQ(b.LineSize, line);
    EXPECT_EQ(b.VericalSize, 200);
    EXPECT_EQ(b.PKT32, 0);
    EXPECT_EQ(b.SPEED, 1);
    EXPECT_EQ(b.PKT36, pkt36);
    EXPECT_EQ(b.EXPTIME, exptime);
  };
}
// Stops at the first call that fails and returns its code, so a refused first step cannot hide
// behind a second one that succeeds.
auto Then(std::function<int32_t(void*)> a, std::function<int32_t(void*)> c) {
  return [=](void* h) {
    const int32_t r = a(h);
    return r != 0 ? r : c(h);
  };
}
// The register holds whole milliseconds, cut and not rounded: 1500.7 us gives 1 and 500 us gives
// 0.
auto Exptime(uint32_t ms) {
  return [=](const Block& b) { EXPECT_EQ(b.EXPTIME, ms); };
}
auto Both(std::function<void(const Block&)> a, std::function<void(const Block&)> c) {
  return [=](const Block& b) {
    a(b);
    c(b);
  };
}

// The order of the cases is part of the test. The 1 x 2 frame has to survive four later calls,
// three of them refused, and the strip at row 1200 is set twice to show that the 30 ms come off
// the stored 100 ms and not off the 70 ms already sent.
TEST_F(CcdNewHost, Zlvl08Blocks) {
  void* h = Open(kL08);
  ASSERT_NE(h, nullptr);
  RunBlockCases(h,
                {
                    {"1x1 whole frame", Bin(1, 1), 0,
                     Both(Frame(4096, 2720, 1, 1), Blocks(544, 40960, 16))},
                    {"3x3 whole frame", Bin(3, 3), 0, Both(Frame(1368, 906, 3, 3), Blocks(243, 10240, 4768))},
                    {"generic 1 x 2", Bin(1, 2), 0, Both(Frame(4096, 1360, 1, 2), Blocks(272, 40960, 16))},
                    {"generic bins read their whole frame", Res(0, 0, 4096, 1360), 0, Frame(4096, 1360, 1, 2)},
                    {"a window the generic bins would not deliver", Res(0, 0, 100, 100), -1,
                     Frame(4096, 1360, 1, 2)},
                    {"a bin factor of 0", Bin(0, 2), -1, Frame(4096, 1360, 1, 2)},
                    {"a bin factor beyond its register", Bin(256, 1), -1, Frame(4096, 1360, 1, 2)},
                    {"vertical window", Then(Bin(1, 1), Res(100, 300, 1000, 500)), 0,
                     Both(Frame(4096, 800, 1, 1), Blocks(160, 40960, 16))},
                    {"a larger window waits for the bin mode", Res(0, 0, 4096, 2720), -1, Frame(4096, 800, 1, 1)},
                    {"1500.7 us is 1 ms", Param(CONTROL_EXPOSETIME, 1500.7), 0, Exptime(1)},
                    {"500 us is sent as 0", Param(CONTROL_EXPOSETIME, 500), 0, Exptime(0)},
                    {"20 ms", Param(CONTROL_EXPOSETIME, 20000), 0, Exptime(20)},
                    {"strip at row 40, short exposure kept", Focus(10), 0, Strip(0, 2520, 4096, 1, 20)},
                    {"100 ms", Param(CONTROL_EXPOSETIME, 100000), 0, Exptime(100)},
                    {"strip at row 1200 reads 30 ms shorter", Focus(300), 0, Strip(1100, 1420, 4096, 0, 70)},
                    {"and again, not shorter still", Focus(300), 0, Strip(1100, 1420, 4096, 0, 70)},
                    {"strip at row 2800", Focus(700), 0,
                     Both(Strip(2520, 0, 4096, 0, 70), Blocks(40, 40960, 16))},
                    {"a bin mode ends the strip", Bin(1, 1), 0,
                     [](const Block& b) {
                       // Leaving the strip must restore every register it changed, not only the
                       // frame size: PKT32, for one, is 0 in a strip and 1 here.
                       Frame(4096, 2720, 1, 1)(b);
                       EXPECT_EQ(b.SKIP_TOP, 0);
                       EXPECT_EQ(b.SKIP_BOTTOM, 0);
                       EXPECT_EQ(b.PKT32, 1);
                       EXPECT_EQ(b.PKT46, 30);
                       EXPECT_EQ(b.PKT19, 1);
                       EXPECT_EQ(b.PKT58, 100);
                     }},
                },
                model());
}

// Every model gets a freshly opened camera, but within its list the cases build on each other as
// in RunBlockCases.
struct SisterCase {
  const char* label;
  Camera cam;
  std::vector<BlockCase> cases;
};
void PrintTo(const SisterCase& c, std::ostream* os) { *os << c.label; }

class SisterBlocks : public CcdNewHost, public testing::WithParamInterface<SisterCase> {};

TEST_P(SisterBlocks, TheBlockIsTheModelsOwn) {
  void* h = Open(GetParam().cam);
  ASSERT_NE(h, nullptr);
  RunBlockCases(h, GetParam().cases, model());
}

const SisterCase kSisters[] = {
    {"ZLVL06", kL06,
     {
         {"1x1 whole frame", Bin(1, 1), 0, Both(Frame(3584, 2574, 1, 1), Blocks(644, 28672, 7184))},
         {"3x3 whole frame", Bin(3, 3), 0, Both(Frame(1196, 858, 3, 3), Blocks(2005, 1024, 408))},
         {"2500 us is 2 ms", Then(Bin(1, 1), Param(CONTROL_EXPOSETIME, 2500)), 0, Exptime(2)},
         {"strip at row 40, exposure untouched", Focus(10), 0,
          [](const Block& b) {
            // The 2 ms set by the case before stay as they are, and the row 40 centre would start
            // at -60, so the top is held at 0 and 2574 - 200 = 2374 rows are left below.
            Strip(0, 2374, 3584, 0, 2)(b);
            EXPECT_EQ(b.PKT46, 25);
            EXPECT_EQ(b.PKT19, 0);
          }},
         {"strip at row 1200", Focus(300), 0, Strip(1100, 1274, 3584, 0, 2)},
         {"strip at row 2600", Focus(650), 0, Strip(2374, 0, 3584, 0, 2)},
         {"a window ends the strip", Res(0, 0, 100, 100), 0,
          [](const Block& b) {
            // The line stays 3584 pixels wide for a window of 100, since the host crops the
            // columns. Only the number of lines follows the window.
            Frame(3584, 100, 1, 1)(b);
            EXPECT_EQ(b.SKIP_TOP, 0);
            EXPECT_EQ(b.PKT19, 1);
            EXPECT_EQ(b.PKT46, 30);
          }},
     }},
    {"ZLVL10", kL10,
     {
         {"window from row 100", Res(0, 100, 3108, 200), 0, Frame(3108, 300, 1, 1)},
         {"2500 us is 2 ms", Param(CONTROL_EXPOSETIME, 2500), 0, Exptime(2)},
         {"strip at row 40", Focus(10), 0, Strip(0, 2886, 3108, 1, 2)},
         {"strip at row 3000", Focus(750), 0, Strip(2886, 0, 3108, 1, 2)},
         {"bins 5 give the 4x4 frame", Bin(5, 5), 0, Frame(784, 778, 4, 4)},
     }},
    {"ZLVL11", kL11,
     {
         {"3x3", Bin(3, 3), 0, Frame(1380, 1376, 3, 3)},
         {"bins 5 give the 4x4 frame", Bin(5, 5), 0, Frame(1036, 1032, 4, 4)},
         {"bins 0 give the 4x4 frame", Bin(0, 0), 0, Frame(1036, 1032, 4, 4)},
         {"100 ms", Param(CONTROL_EXPOSETIME, 100000), 0, Exptime(100)},
         {"strip at row 1200", Focus(300), 0, Strip(1100, 2828, 4144, 0, 70)},
         {"strip at row 4100", Focus(1025), 0, Strip(3928, 0, 4144, 0, 70)},
     }},
};
INSTANTIATE_TEST_SUITE_P(NewLayout, SisterBlocks, testing::ValuesIn(kSisters),
                         [](const testing::TestParamInfo<SisterCase>& i) { return std::string(i.param.label); });

// Each model's own answers, one camera per case.
struct ModelCase {
  const char* label;
  Camera cam;
  // Gets the simulated camera and the open handle, so that it can drive the host side and check
  // what reached the other end.
  std::function<void(CcdCamera&, void*)> body;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.label; }

class PerModel : public CcdNewHost, public testing::WithParamInterface<ModelCase> {};

TEST_P(PerModel, TheModelAnswersAsBuilt) {
  void* h = Open(GetParam().cam);
  ASSERT_NE(h, nullptr);
  GetParam().body(model(), h);
}

// The same 2500 us is read back in the unit the model keeps, as 2500 or as 2.5. Both are exact in
// a double, so a plain comparison will do.
auto ReportsExposure(double kept) {
  return [=](CcdCamera&, void* h) {
    ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 2500), 0);
    EXPECT_EQ(GetZELVICParam(h, CONTROL_EXPOSETIME), kept);
  };
}

// Checks all ids from 0 to 63, so a control wrongly offered fails just like a missing one.
// Available is 0 and not available is -1, the reverse of a boolean.
auto Offers(std::vector<int> ids) {
  return [=](CcdCamera&, void* h) {
    for (int id = 0; id < 64; id++) {
      const bool offered = std::find(ids.begin(), ids.end(), id) != ids.end();
      EXPECT_EQ(IsZELVICControlAvailable(h, static_cast<CONTROL_ID>(id)), offered ? 0 : -1) << id;
    }
    double mn = 0, mx = 0, st = 0;
    ASSERT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_MANUALPWM, &mn, &mx, &st), 0);
    EXPECT_EQ(mx, 255.0);
    ASSERT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_EXPOSETIME, &mn, &mx, &st), 0);
    EXPECT_EQ(mn, 1000.0);
    // The upper limit is in microseconds: 3600000000 is one hour.
    EXPECT_EQ(mx, 3600000000.0);
  };
}

std::vector<cmdsim::InterruptCommand> CoolerCommands(CcdCamera& m) {
  std::vector<cmdsim::InterruptCommand> out;
  for (const auto& c : m.Commands())
    if (c.kind == cmdsim::InterruptCommand::Kind::Cooler) out.push_back(c);
  return out;
}

// The same PWM twice sends once; a failed send is not remembered, so the retry goes out.
auto PwmOnce(int32_t repeat) {
  return [=](CcdCamera& t, void* h) {
    EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLPWM), -100.0);
    EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 100), 0);
    EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 100), repeat);
    t.FailNext(sim::Match::Endpoint(0x01), sim::Fault::IoError());
    // 300 is above the register's range and is sent as 255. The fault hits this call alone, so the
    // same value goes through on the next line.
    EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 300), -1);
    EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 300), 0);
    const auto sent = CoolerCommands(t);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value, 100u);
    EXPECT_EQ(sent[1].value, 255u);
    EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLPWM), 255.0);
  };
}

// A block the camera did not take fails the exposure: no frame is read for it.
void FailedSendIsReported(CcdCamera& t, void* h) {
  t.FailNext(sim::Match::ControlOut(0xB5), sim::Fault::Stall(), 2);
  EXPECT_NE(ExpZELVICSingleFrame(h), 0);
}

// Must stay above kModelCases: objects in one source file are initialised in order of definition,
// and Offers copies the list while that table is being built.
const std::vector<int> kCommon = {6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 21, 22, 23, 24, 34, 35, 44, 57};
const ModelCase kModelCases[] = {
    {"L06_exposure_in_us", kL06, ReportsExposure(2500.0)},
    {"L10_exposure_in_ms", kL10, ReportsExposure(2.5)},
    {"L08_exposure_in_ms", kL08, ReportsExposure(2.5)},
    {"L08_controls", kL08, Offers({6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 21, 22, 23, 24, 34, 35, 37, 44, 57})},
    {"L06_controls", kL06, Offers(kCommon)},
    {"L10_controls", kL10, Offers(kCommon)},
    {"L11_controls", kL11, Offers({6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24, 25, 26, 34, 35, 44, 57})},
    {"L08_pwm_again_is_0", kL08, PwmOnce(0)},
    {"L06_pwm_again_is_refused", kL06, PwmOnce(-1)},
    {"L08_failed_block_send", kL08, FailedSendIsReported},
    {"L06_failed_block_send", kL06, FailedSendIsReported},
    {"L11_trigger", kL11,
     [](CcdCamera& t, void* h) {
       EXPECT_EQ(SetZELVICTrigerFunction(h, true), 0);
       const auto commands = t.CcdCommands();
       ASSERT_EQ(commands.size(), 1u);
       EXPECT_EQ(commands[0].kind, ccdsim::Command::Kind::Trigger);
       EXPECT_EQ(commands[0].value, 1);
     }},
    {"L08_no_trigger", kL08,
     [](CcdCamera& t, void* h) {
       // A model without a trigger input has to refuse the call before anything goes out, so the
       // command list is checked as well as the result.
       EXPECT_NE(SetZELVICTrigerFunction(h, true), 0);
       EXPECT_TRUE(t.CcdCommands().empty());
     }},
};
// ZLVL05's window as the camera takes it, its shutter and its first frame.
void Zlvl05FirstFrameIsTheWholeFrame(CcdCamera& t, void* h) {
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf(GetZELVICMemLength(h) + 1u, 0xEE);
  CcdNewHost::ReadSingleFrame(h, buf, {3584, 2574, 16, 1});
  ExpectPixels(buf, t.Exposures() - 1, {0, 0, 3584, 2574}, 16);
}

void Zlvl05Shutter(CcdCamera& t, void* h) {
  EXPECT_EQ(ControlZELVICShutter(h, 1), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  EXPECT_EQ(t.LastBlock().SHUTTER, 1);
  // An argument other than 1 is taken too: for 7 the block carries 0 and the request's byte is 2,
  // where opening with 1 gives 1 in both.
  EXPECT_EQ(ControlZELVICShutter(h, 7), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  EXPECT_EQ(t.LastBlock().SHUTTER, 0);
  const auto sent = t.Log(sim::Match::ControlOut(0xC7));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].data, sim::Bytes{1});
  EXPECT_EQ(sent[1].data, sim::Bytes{2});
}

void Zlvl05Windows(CcdCamera& t, void* h) {
  struct Case {
    uint32_t x, y, w, hh;
    int32_t result;
    uint16_t top, lines, bottom;
  };
  // The middle row asks for 2575 lines of a 2574-line frame, so it is refused and the block keeps
  // the numbers of the first: 500 + 1000 + 1074 = 2574.
  const Case cases[] = {
      {100, 500, 2000, 1000, 0, 500, 1000, 1074},
      {0, 0, 3584, 2575, -1, 500, 1000, 1074},
      {0, 0, 3584, 2574, 0, 0, 2574, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(SetZELVICResolution(h, c.x, c.y, c.w, c.hh), c.result);
    ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
    EXPECT_EQ(t.LastBlock().SKIP_TOP, c.top);
    EXPECT_EQ(t.LastBlock().VericalSize, c.lines);
    EXPECT_EQ(t.LastBlock().SKIP_BOTTOM, c.bottom);
  }
  // With the overscan left out the window moves into the effective area,
  // and is refused when it then leaves the frame.
  ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, 1), 0);
  // Fits the frame as given, but not after the move: 34 + 3584 columns reach past the right edge
  // at 3584.
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, 3584, 10), -1);
  EXPECT_EQ(SetZELVICResolution(h, 100, 500, 2000, 1000), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  EXPECT_EQ(t.LastBlock().SKIP_TOP, 528);
  EXPECT_EQ(t.LastBlock().SKIP_BOTTOM, 1074);
  // A 4x4 mode after a large 1x1 window gets its whole frame, not a crop that cannot be made.
  ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, 0), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 3584, 2574), 0);
  ASSERT_EQ(SetZELVICBinMode(h, 4, 4), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf(GetZELVICMemLength(h) + 1u, 0xEE);
  CcdNewHost::ReadSingleFrame(h, buf, {896, 644, 16, 1});
  ExpectPixels(buf, t.Exposures() - 1, {0, 0, 896, 644}, 16);
}

// A focus strip, then a window: the window's frame comes whole.
void Zlvl05StripThenWindow(CcdCamera& t, void* h) {
  ASSERT_EQ(SetZELVICFocusSetting(h, 0, 10), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  EXPECT_EQ(t.LastBlock().SKIP_TOP, 0);
  EXPECT_EQ(t.LastBlock().SKIP_BOTTOM, 2374);
  EXPECT_EQ(t.LastBlock().PKT46, 25);
  std::vector<uint8_t> buf(GetZELVICMemLength(h) + 1u, 0xEE);
  CcdNewHost::ReadSingleFrame(h, buf, {3584, 200, 16, 1});
  ExpectPixels(buf, t.Exposures() - 1, {0, 0, 3584, 200}, 16);
  ASSERT_EQ(SetZELVICResolution(h, 8, 1000, 3000, 300), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  EXPECT_EQ(t.LastBlock().SKIP_TOP, 1000);
  EXPECT_EQ(t.LastBlock().VericalSize, 300);
  // Clears the strip's frame out of the reused buffer, so that none of its bytes can pass for
  // pixels of the new one.
  std::fill(buf.begin(), buf.end(), 0xEE);
  CcdNewHost::ReadSingleFrame(h, buf, {3000, 300, 16, 1});
  ExpectPixels(buf, t.Exposures() - 1, {8, 1000, 3000, 300}, 16);
}

const ModelCase kZlvl05Cases[] = {
    {"L05_strip_then_window", kL05, Zlvl05StripThenWindow},
    {"L05_first_frame_is_the_whole_frame", kL05, Zlvl05FirstFrameIsTheWholeFrame},
    {"L05_shutter", kL05, Zlvl05Shutter},
    {"L05_windows", kL05, Zlvl05Windows},
    {"L05_pwm_again_is_refused", kL05, PwmOnce(-1)},
    {"L05_failed_block_send", kL05, FailedSendIsReported},
    {"L05_controls", kL05, Offers({6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 34, 35, 44, 57})},
};
// The same PerModel test is instantiated twice, from two tables. Each instantiation needs its own
// prefix, here Zlvl05 and below NewLayout, to keep the test names apart.
INSTANTIATE_TEST_SUITE_P(Zlvl05, PerModel, testing::ValuesIn(kZlvl05Cases),
                         [](const testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.label); });

INSTANTIATE_TEST_SUITE_P(NewLayout, PerModel, testing::ValuesIn(kModelCases),
                         [](const testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.label); });

// The ASCII digit is turned into its value behind the 0x5A prefix, so "4" travels as 5A 04. An
// order of two characters is refused without a request, and the status comes back as a character
// again.
TEST_F(CcdNewHost, Zlvl06WheelOrderCarriesItsPrefix) {
  void* h = Open(kL06);
  ASSERT_NE(h, nullptr);
  char four[] = "4", two[] = "42";
  EXPECT_EQ(SendOrder2ZELVICCFW(h, four, 1), 0);
  EXPECT_EQ(SendOrder2ZELVICCFW(h, two, 2), -1);
  ASSERT_EQ(model().WheelRequests().size(), 1u);
  EXPECT_EQ(model().WheelRequests()[0], (sim::Bytes{0x5A, 0x04}));
  char status = 0;
  EXPECT_EQ(GetZELVICCFWStatus(h, &status), 0);
  EXPECT_EQ(status, '4');
}

// --- ZLVL05's regulation cycle ---

TEST_F(CcdNewHost, Zlvl05RegulationStepsReadsAndPausesForAReadOut) {
  void* h = Open(kL05);
  ASSERT_NE(h, nullptr);
  ZLVL05* cam = ZlvCameraAs<ZLVL05>(h);
  ASSERT_NE(cam, nullptr);
  // The worked step: e = 20 mV, PWM 100, last error 10: 100 - 4 + 0.4 x 20.89 = 104.36.
  cam->currentmV = cam->DegreeTomV(-10) + 20;
  cam->currentPWM = 100;
  cam->piderr1 = 10;
  cam->piderr2 = 0;
  enum What { kStep, kRead, kNothing };
  // Tells from the outside what one call did. A step is recognised by its cooler command, so a
  // step that sent nothing would count as kNothing. Step and sensor read must not share a tick.
  auto tick = [&] {
    const size_t reads = model().StatusReads(), sent = CoolerCommands(model()).size();
    EXPECT_EQ(ControlZELVICTemp(h, -10), 0);
    const bool stepped = CoolerCommands(model()).size() != sent, read = model().StatusReads() != reads;
    EXPECT_FALSE(stepped && read);
    return stepped ? kStep : read ? kRead : kNothing;
  };
  ASSERT_EQ(tick(), kStep);
  // The computed 104.36 goes out as a whole number, with the fraction dropped.
  EXPECT_EQ(CoolerCommands(model()).back().value, 104u);
  // The pattern repeats every four ticks, with the step on the fourth. The first tick was already
  // used above, which is why the messages count from i + 2.
  const What cycle[] = {kRead, kNothing, kRead, kStep, kRead, kNothing, kRead, kStep};
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(tick(), cycle[i]) << "tick " << i + 2;
  // A read-out pauses the cycle without using up its ticks.
  cam->isReadoutData = 1;
  EXPECT_EQ(tick(), kNothing);
  EXPECT_EQ(tick(), kNothing);
  cam->isReadoutData = 0;
  // Has to go on with cycle[4] as if the two paused calls had not happened. Had they counted, the
  // step would come two ticks early.
  for (size_t i = 4; i < 8; i++) EXPECT_EQ(tick(), cycle[i]) << "tick " << i + 2;
  EXPECT_EQ(GetZELVICParam(h, CONTROL_TARGETTEMP), -10.0);
}

// --- failures ---

TEST_F(CcdNewHost, ACancelFromAnotherThreadEndsAHeldRead) {
  void* h = Open(kL08);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 4096, 100), 0);  // 20 blocks
  // Stops the camera after 5 of the 20 blocks, so the reader is certain to be waiting in the
  // middle of a frame. It must be set before the exposure starts the data.
  model().HoldAt(5 * 40960);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  int32_t result = 0;
  std::thread reader([&] {
    uint32_t w, hh, bpp, ch;
    result = GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data());
  });
  // Without this wait the cancel could come before the read had begun, and the test would no
  // longer cover a held transfer.
  ASSERT_TRUE(host::WaitFor([&] { return model().FrameBytesSent() == 5 * 40960; }));
  EXPECT_EQ(CancelZELVICExposingAndReadout(h), 0);
  // The join also makes it legal to read result and buf here, which the other thread wrote without
  // a lock.
  reader.join();
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xEE; })) << "a frame was delivered";
  model().Release();
  // The camera must be usable after a cancel: a full new frame has to arrive, with none of the
  // five blocks of the cancelled one in front of it.
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  ReadSingleFrame(h, buf, {4096, 100, 16, 1});
  ExpectPixels(buf, model().Exposures() - 1, {0, 0, 4096, 100}, 16);
}

TEST_F(CcdNewHost, AnUnplugMidFrameDeliversNothing) {
  void* h = Open(kL10);
  ASSERT_NE(h, nullptr);
  // The camera vanishes after 7 whole blocks, 286720 bytes, so the host already holds part of a
  // frame when the read fails. None of it may reach the caller's buffer.
  model().UnplugAt(7 * 40960ull);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  uint32_t w, hh, bpp, ch;
  EXPECT_EQ(GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xEE; })) << "a frame was delivered";
  EXPECT_FALSE(device_->present());
  // Exactly one message: the failed read and the removal itself must not each report the loss.
  EXPECT_EQ(standin::MessagesOf(ZELVIC_CAMERA_REMOVED).size(), 1u);
}

}  // namespace
