// The four-output colour CCD cameras through the C interface against the
// simulated CCD camera: every pixel of the reassembled frames, named by a
// reference mapping from the camera's quadrant layout to the sample it sent;
// the register blocks of each mode and of the focus strip; the cooler; and
// reads that lose their camera or are cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVQUAD.h"
#include "ZLVRECORD.h"
#include "host/camera_host.h"
#include "host/ccd_host.h"
#include "host/poll.h"
#include "models/ccd_model.h"
#include "models/usb3_model.h"

namespace {

using namespace ccdhost;

// Where the camera's four outputs land: sub-images of the row-pair separated
// image (x, y, mirrored) for each output cell, and the halves of 2x2 and 4x4.
struct Sub {
  uint32_t x, y;
  bool mirrored;
};
struct Camera {
  const char* name;
  uint16_t pid;
  const char* prefix;
  uint32_t W;
  bool oddsFirst;  // odd samples fill the first row of a pair from pixel 1
  uint32_t R[3];   // sub-image rows of 1x1, 2x2, 4x4
  Sub cell[2][2];
  Sub left[3], right[3];
  uint32_t lines[3], skip[3], psize[3];
  uint32_t stripPsize;
  int bayer;
};
const Camera kL07{"ZLVL07", 0x1001, "ZLVL07-C-", 2816, true, {1970, 1970, 985},
                  {{{1408, 4, false}, {1, 1994, true}}, {{0, 12, true}, {1408, 1986, false}}},
                  {{}, {0, 12, true}, {0, 6, true}}, {{}, {1408, 4, false}, {1408, 4, false}},
                  {3964, 1982, 992}, {1050, 1050, 1050}, {28160, 28160, 225280}, 28160, 4};
const Camera kL09{"ZLVL09", 0x1201, "ZLVL09-C-", 3328, false, {2320, 2320, 1160},
                  {{{1664, 14, false}, {1, 2348, true}}, {{0, 8, true}, {1664, 2354, false}}},
                  {{}, {0, 14, true}, {0, 9, true}}, {{}, {1664, 8, false}, {1664, 4, false}},
                  {4680, 2340, 1170}, {1190, 1190, 1190}, {33280, 33280, 133120}, 332800, 3};

struct Reference {
  const Camera& cam;
  const Samples& sample;
  uint32_t width;  // of a camera line pair half: W, or W / 2 for the strip
  uint32_t line;   // samples of a camera line

  // Pixel (x, y) of the separated image: band y / 2, and within the band the
  // even or odd sample the camera's row pairing names.
  uint32_t Separated(uint32_t x, uint32_t y) const {
    uint64_t s;
    if (cam.oddsFirst) {
      if (y % 2 == 0 && x == 0) return 0;
      s = y % 2 == 0 ? 2ull * x - 1 : (x == 0 ? 2ull * width - 1 : 2ull * x);
    } else {
      s = 2ull * x + y % 2;
    }
    const uint64_t n = (y / 2) * 2ull * width + s;
    return sample(static_cast<uint32_t>(n / line), static_cast<uint32_t>(n % line));
  }
  uint32_t Cut(const Sub& c, uint32_t rows, uint32_t i, uint32_t j) const {
    return Separated(c.x + j, c.y + (c.mirrored ? rows - 1 - i : i));
  }
  uint32_t Output(uint32_t bin, uint32_t X, uint32_t Y) const {
    auto sat = [](uint32_t v) { return std::min<uint32_t>(v, 65535); };
    if (bin == 1) return Cut(cam.cell[Y % 2][X % 2], cam.R[0], Y / 2, X / 2);
    const unsigned m = bin == 2 ? 1 : 2;
    auto half = [&](uint32_t j) { return sat(Cut(cam.left[m], cam.R[m], Y, j) + Cut(cam.right[m], cam.R[m], Y, j)); };
    return bin == 2 ? half(X) : sat(half(2 * X) + half(2 * X + 1));
  }
};

class QuadHost : public CcdHostTest {
 protected:
  void* Open(const Camera& c, const Samples& s = Scene) {
    PlugCcd(0x1618, c.pid, s);
    return OpenTheCamera(c.prefix);
  }
};

// --- frames, pixel by pixel ---

struct FrameCase {
  const char* label;
  Camera cam;
  uint32_t bin;       // 99: the focus strip around `focus`
  Window window;      // w 0: the window the bin mode set
  Window delivered;   // of the converted frame
  uint32_t bits;
  Samples sample;
  bool ignoreOverscan = false;
  uint32_t focus = 0;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.label; }

class Frames : public QuadHost, public testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, EveryPixelIsTheSampleItsQuadrantNames) {
  sim::SetTestTimeLimit(std::chrono::seconds(600));
  const FrameCase& c = GetParam();
  void* h = Open(c.cam, c.sample);
  ASSERT_NE(h, nullptr);
  if (c.ignoreOverscan) { ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, 1), 0); }
  if (c.bin == 99) {
    ASSERT_EQ(SetZELVICFocusSetting(h, 0, c.focus), 0);
  } else {
    ASSERT_EQ(SetZELVICBinMode(h, c.bin, c.bin), 0);
    if (c.window.w != 0) { ASSERT_EQ(SetZELVICResolution(h, c.window.x, c.window.y, c.window.w, c.window.h), 0); }
  }
  if (c.bits == 8) { ASSERT_EQ(SetZELVICBitsMode(h, 8), 0); }
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  const Window& win = c.delivered;
  ReadSingleFrame(h, buf, {win.w, win.h, c.bits, 1});

  // The block the camera read out: the whole frame of the mode.
  const Block b = model().LastBlock();
  const unsigned m = c.bin == 99 ? 0 : (c.bin == 1 ? 0 : c.bin == 2 ? 1 : 2);
  const bool strip = c.bin == 99;
  EXPECT_EQ(b.LineSize, c.cam.W);
  EXPECT_EQ(b.VericalSize, strip ? 100u : c.cam.lines[m]);
  EXPECT_EQ(b.SKIP_PIX, strip ? 0u : c.cam.skip[m]);
  EXPECT_EQ(b.HBIN, 1u);
  EXPECT_EQ(b.VBIN, strip ? 99u : (m == 0 ? 1u : m == 1 ? 2u : 4u));
  const uint64_t psize = strip ? c.cam.stripPsize : c.cam.psize[m];
  const uint64_t wire = CcdCamera::WireBytes(b, ccdsim::Layout::Old);
  EXPECT_EQ(wire % psize, 0u) << "the frame is whole blocks of psize";
  EXPECT_LT(wire - b.ImageBytes(), psize);
  EXPECT_EQ(model().FrameBytesSent(), wire);

  const Reference ref{c.cam, c.sample, strip ? c.cam.W / 2 : c.cam.W, c.cam.W};
  ExpectWindowPixels(buf, win, c.bits, [&](uint32_t x, uint32_t y) {
    const uint32_t X = win.x + x, Y = win.y + y;
    return strip ? ref.Separated(X, Y) : ref.Output(c.bin, X, Y);
  });
  ExpectNothingPast(buf, win);
}

const FrameCase kFrameCases[] = {
    {"L07_1x1", kL07, 1, {0, 0, 2816, 3940}, {0, 0, 2816, 3940}, 16, Scene},
    {"L07_2x2", kL07, 2, {0, 0, 1408, 1970}, {0, 0, 1408, 1970}, 16, Quarter},
    {"L07_2x2_saturating", kL07, 2, {}, {0, 0, 1408, 1970}, 16, Scene},
    {"L07_4x4", kL07, 4, {0, 0, 704, 985}, {0, 0, 704, 985}, 16, Quarter},
    {"L07_4x4_window_8bit", kL07, 4, {100, 900, 300, 85}, {100, 900, 300, 85}, 8, Quarter},
    {"L07_focus_strip", kL07, 99, {}, {0, 0, 1408, 200}, 16, Scene, false, 500},
    {"L07_bin_mode_window_clipped_past_the_overscan", kL07, 1, {}, {36, 28, 2780, 3912}, 16, Scene, true},
    {"L09_1x1", kL09, 1, {0, 0, 3328, 4640}, {0, 0, 3328, 4640}, 16, Scene},
    {"L09_1x1_window_8bit", kL09, 1, {101, 33, 640, 480}, {101, 33, 640, 480}, 8, Scene},
    {"L09_2x2", kL09, 2, {0, 0, 1664, 2320}, {0, 0, 1664, 2320}, 16, Quarter},
    {"L09_4x4", kL09, 4, {0, 0, 832, 1160}, {0, 0, 832, 1160}, 16, Quarter},
    {"L09_bin_3x3_is_4x4_at_once", kL09, 3, {}, {0, 0, 832, 1160}, 16, Quarter},
    {"L09_window_past_the_overscan", kL09, 2, {0, 0, 100, 50}, {27, 10, 100, 50}, 16, Quarter, true},
    {"L09_focus_strip", kL09, 99, {}, {0, 0, 1664, 200}, 16, Scene, false, 10},
};
INSTANTIATE_TEST_SUITE_P(Quad, Frames, testing::ValuesIn(kFrameCases), ByLabel());

// The reference's own anchors: three pixels of the 1x1 frame named sample by
// sample, and pixel 0 of every even separated row.
TEST(QuadReference, Zlvl07AnchorsAreTheSamplesTheLayoutNames) {
  const Samples s = [](uint32_t row, uint32_t column) { return static_cast<uint16_t>(row * 7 + column); };
  const Reference ref{kL07, s, 2816, 2816};
  auto sample = [&](uint32_t band, uint32_t k) { return s(2 * band + k / 2816, k % 2816); };
  EXPECT_EQ(ref.Output(1, 0, 0), sample(2, 2815));
  EXPECT_EQ(ref.Output(1, 1, 0), sample(1981, 2));
  EXPECT_EQ(ref.Output(1, 0, 1), sample(990, 5631));
  for (uint32_t y = 0; y < 3964; y += 2) ASSERT_EQ(ref.Separated(0, y), 0u) << y;
}

// Sums of the halves: saturating at 16 bits, exact below.
struct SumCase {
  uint16_t left, right;
  uint32_t sum;
};
class Sums : public QuadHost, public testing::WithParamInterface<SumCase> {};

TEST_P(Sums, TwoByTwoAddsTheHalves) {
  const SumCase c = GetParam();
  // Even camera lines come out in the left half, odd ones in the right.
  void* h = Open(kL07, [c](uint32_t row, uint32_t) { return row % 2 == 0 ? c.left : c.right; });
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 2, 2), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {1408, 1970, 16, 1});
  for (uint32_t y : {0u, 1u, 985u, 1969u}) {
    const size_t i = static_cast<size_t>(y) * 1408 + 700;
    EXPECT_EQ(buf[2 * i] | (buf[2 * i + 1] << 8), c.sum) << y;
  }
}
INSTANTIATE_TEST_SUITE_P(Quad, Sums, testing::Values(SumCase{40000, 30000, 65535}, SumCase{100, 200, 300}));

// --- register blocks ---

struct StripCase {
  Camera cam;
  uint32_t centre;
  uint16_t top, bottom;
};
class Strips : public QuadHost, public testing::WithParamInterface<StripCase> {};

TEST_P(Strips, TheStripSkipsAroundItsCentre) {
  const StripCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICFocusSetting(h, 0, c.centre), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  const Block b = model().LastBlock();
  EXPECT_EQ(b.SKIP_TOP, c.top);
  EXPECT_EQ(b.SKIP_BOTTOM, c.bottom);
  EXPECT_EQ(b.VBIN, 99u);
  EXPECT_EQ(b.SPEED, 1u);
  EXPECT_EQ(b.PKT46, 25u);
  EXPECT_EQ(b.PKT32, 0u);
  // A bin mode ends the strip.
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  EXPECT_EQ(model().LastBlock().SKIP_TOP, 0u);
  EXPECT_EQ(model().LastBlock().SKIP_BOTTOM, 0u);
  EXPECT_EQ(model().LastBlock().PKT46, 30u);
}
INSTANTIATE_TEST_SUITE_P(Quad, Strips,
                         testing::Values(StripCase{kL07, 10, 0, 941}, StripCase{kL07, 500, 450, 491},
                                         StripCase{kL07, 900, 941, 0}, StripCase{kL09, 10, 0, 1120},
                                         StripCase{kL09, 500, 450, 670}, StripCase{kL09, 1100, 1120, 0}));

TEST_F(QuadHost, AWindowPastTheFrameIsRefused) {
  void* h = Open(kL07);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SetZELVICResolution(h, 1, 0, 2816, 3940), -1);
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, 2816, 3940), 0);
  // With the overscan ignored the window starts at (36, 28): the whole frame
  // no longer fits and is refused rather than cut from outside the image.
  ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, 1), 0);
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, 2816, 3940), -1);
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, 2780, 3912), 0);
}

// --- cooler and capabilities ---

class Models : public QuadHost, public testing::WithParamInterface<Camera> {};

TEST_P(Models, ManualPwmIsLimitedSentOnceAndAgainAfterATick) {
  void* h = Open(GetParam());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLPWM), -100.0);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 300), 0);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 255), 0);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, -5), 0);
  auto sent = CoolerCommands(model());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].value, 255u);
  EXPECT_EQ(sent[1].value, 0u);
  EXPECT_EQ(ControlZELVICTemp(h, -10), 0);
  const size_t before = CoolerCommands(model()).size();
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 0), 0);
  EXPECT_EQ(CoolerCommands(model()).size(), before + 1) << "the tick forgot the manual value";
}

TEST_P(Models, CapabilitiesAndRanges) {
  const Camera& c = GetParam();
  void* h = Open(c);
  ASSERT_NE(h, nullptr);
  ExpectControls(h, {6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 24, 34, 35, 37, 57, 59}, 62, c.bayer);
  double mn = -1, mx = -1, st = -1;
  ASSERT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_MANUALPWM, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 255.0);
  ASSERT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_EXPOSETIME, &mn, &mx, &st), 0);
  EXPECT_EQ(mn, 1000.0);
  EXPECT_EQ(mx, 3600000000.0);
}

// An unplug at a block, or a cancel while the camera holds a full frame back:
// -1 at once, no frame, and the read-out flags clear.
struct LostRead {
  const char* label;
  bool unplug;
};
class LostReads : public QuadHost, public testing::WithParamInterface<LostRead> {};

TEST_P(LostReads, TheFrameIsLostAndTheFlagsClear) {
  void* h = Open(kL07);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  auto* cam = ZlvCameraAs<ZLVL07>(h);
  ASSERT_NE(cam, nullptr);
  const uint64_t at = 7 * 28160ull;
  if (GetParam().unplug) {
    model().UnplugAt(at);
  } else {
    model().HoldAt(at);
  }
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf = HostBuffer(h);
  int32_t result = 0;
  std::thread reader = ReadOnThread(h, buf, result);
  if (!GetParam().unplug) {
    ASSERT_TRUE(host::WaitFor([&] { return model().FrameBytesSent() == at; }));
    EXPECT_EQ(cam->isReadoutData.load(), 1u);
    EXPECT_EQ(cam->usbreading.load(), 1u);
    // The cooler keeps off the bus while the frame is read.
    model().ClearLog();
    for (int i = 0; i < 5; i++) EXPECT_EQ(ControlZELVICTemp(h, -10), 0);
    EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 80), -1);
    GetZELVICParam(h, CONTROL_COOLTEMP);
    EXPECT_EQ(CoolerTransfers(model()), 0u);
    EXPECT_EQ(CancelZELVICExposingAndReadout(h), 0);
  }
  reader.join();
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Untouched(buf)) << "a frame was delivered";
  if (!GetParam().unplug) {
    EXPECT_EQ(cam->isReadoutData.load(), 0u);
    EXPECT_EQ(cam->usbreading.load(), 0u);
    model().Release();
  }
}
INSTANTIATE_TEST_SUITE_P(Quad, LostReads,
                         testing::Values(LostRead{"unplug_at_block_7", true}, LostRead{"cancel", false}), ByLabel());

INSTANTIATE_TEST_SUITE_P(Quad, Models, testing::Values(kL07, kL09), ByName());

// ZLVL07's own regulation tick: the phases from construction, and the PID
// step on the millivolt error.
TEST_F(QuadHost, Zlvl07TicksStepReadNothingReadStep) {
  void* h = Open(kL07);
  ASSERT_NE(h, nullptr);
  ExpectTicks(h, model(), -10, kStepReadNothingReadStep);
}

// A thermistor read that fails keeps the last temperature and feeds no 0 mV
// into the next step.
TEST_F(QuadHost, Zlvl07TickKeepsTheLastReadingWhenAReadFails) {
  void* h = Open(kL07);
  ASSERT_NE(h, nullptr);
  SetColdAt(model(), -12.0);
  ASSERT_EQ(ControlZELVICTemp(h, -12), 0);  // step
  ASSERT_EQ(ControlZELVICTemp(h, -12), 0);  // read
  const double t = GetZELVICParam(h, CONTROL_COOLTEMP);
  EXPECT_LT(t, -10.0);  // the sensor as the camera reports it, cooled by the first step
  ASSERT_EQ(ControlZELVICTemp(h, -12), 0);  // nothing
  model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::IoError());
  ASSERT_EQ(ControlZELVICTemp(h, -12), 0);  // the failed read
  EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLTEMP), t);
  const size_t before = CoolerCommands(model()).size();
  ASSERT_EQ(ControlZELVICTemp(h, -12), 0);  // step on the kept reading: no full drive
  const auto sent = CoolerCommands(model());
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_LT(sent.back().value, 255u);
}

struct PidCase {
  const char* label;
  double D, err1, pwm, error;
  uint32_t sent;
};
class PidSteps : public QuadHost, public testing::WithParamInterface<PidCase> {};

TEST_P(PidSteps, TheStepSendsItsDrive) {
  const PidCase& c = GetParam();
  void* h = Open(kL07);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(TestZELVICPIDParas(h, 0.4, 25, c.D), 0);
  auto* cam = ZlvCameraAs<ZLVL07>(h);
  ASSERT_NE(cam, nullptr);
  const double target = -10;
  cam->currentmV = cam->DegreeTomV(target) + c.error;
  ASSERT_EQ(cam->currentmV - cam->DegreeTomV(target), c.error);
  cam->piderr1 = c.err1;
  cam->currentPWM = c.pwm;
  EXPECT_EQ(ControlZELVICTemp(h, target), 0);  // the first tick is a PID step
  const auto sent = CoolerCommands(model());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value, c.sent);
}
// 20 mV from rest: 0.4 x 1.16 x 20 = 9.28. With D 2 (B 2, A 1.66), a
// previous error of 10 and the drive at 100: 10 mV weighs it by P / B
// (100 - 2 + 6.64), 10.5 mV by P x B (100 - 8 + 6.972).
INSTANTIATE_TEST_SUITE_P(Quad, PidSteps,
                         testing::Values(PidCase{"far_from_rest", 0, 0, 0, 20, 9}, PidCase{"exactly_near", 2, 10, 100, 10, 104},
                                         PidCase{"just_far", 2, 10, 100, 10.5, 98}), ByLabel());

// --- log lines ---

struct LogCase {
  const char* label;
  Camera cam;
  std::function<void(void*)> act;
  std::string text;
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.label; }

class LogLines : public QuadHost, public testing::WithParamInterface<LogCase> {};

TEST_P(LogLines, TheLineIsWrittenAsTheCameraClassWritesIt) {
  const LogCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  const std::string out = OutputOf(false, true, [&] { c.act(h); });
  EXPECT_NE(out.find(c.text), std::string::npos) << out;
}

const LogCase kLogCases[] = {
    {"pwm_of_zlvl07", kL07, [](void* h) { SetZELVICParam(h, CONTROL_MANUALPWM, 300); },
     "ZELVIC|ZLVA09|SetChipCoolPWM|lastPWM = 255\n"},
    {"frame_of_zlvl07", kL07, ReadOneFrame, "ZELVIC|ZLVL03|GetSingleFrame|START"},
    {"tick_of_zlvl07", kL07, [](void* h) { ControlZELVICTemp(h, -10); },
     "ZELVIC|ZLVL07|AutoTempControl|Target Cam Temperatue:-10.000000"},
    {"pwm_read_of_zlvl09", kL09, [](void* h) { GetZELVICParam(h, CONTROL_COOLPWM); },
     "ZELVIC|ZLVL09|GetChipCoolPWM|currentPWM = -100\n"},
    {"bits_of_zlvl09", kL09, [](void* h) { SetZELVICBitsMode(h, 8); }, "ZELVIC|ZLVL09|SetChipBitMode|cambit=8"},
    {"window_of_zlvl09", kL09, [](void* h) { SetZELVICResolution(h, 1, 2, 30, 40); },
     "ZELVIC|ZLVL03|SetChipResolution|x y xsize ysize 1 2 30 40"},
    {"refused_window_of_zlvl09", kL09, [](void* h) { SetZELVICResolution(h, 1, 0, 3328, 10); },
     "ZELVIC|ZLVL03|SetChipResolution:ERROR (x + xsize > camx OR y + ysize > camy"},
};
INSTANTIATE_TEST_SUITE_P(Quad, LogLines, testing::ValuesIn(kLogCases), ByLabel());

}  // namespace
