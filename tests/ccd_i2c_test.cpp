// The CCD cameras with a register file on the camera's I2C bus (ZLVS05,
// ZLVS08), through the C interface against the simulated camera: the
// register and gain writes it decodes, ZLVS05's frames widened to 16 bits
// pixel by pixel, and a frame that loses its camera.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVSI2C.h"
#include "host/camera_host.h"
#include "models/first_ccd_model.h"
#include "models/usb3_model.h"

namespace firstccd {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// RegisterWrite. Without it, a failed comparison of write lists could not show "gain 4 = 1" for
// each entry. The conversion to int prints the register as a number, where an 8-bit type would
// come out as a character.
void PrintTo(const RegisterWrite& w, std::ostream* os) {
  const char* k = w.kind == RegisterWrite::Kind::Byte ? "byte" : w.kind == RegisterWrite::Kind::Word ? "word" : "gain";
  *os << k << " " << int{w.reg} << " = " << w.value;
}
}  // namespace firstccd

namespace {

using firstccd::FirstCcdCamera;
using firstccd::RegisterWrite;
using K = RegisterWrite::Kind;

struct Camera {
  const char* prefix;
  uint16_t vid, pid;
  // The other three follow at consecutive addresses, so the tests reach them as gainFirst + 1 to +
  // 3.
  uint8_t gainFirst;                // the first of the four gain registers
  uint8_t exposureHigh, exposureLow;
};
const Camera kS05{"ZLVS05-M-", 0x1618, 0x1611, 4, 0x18, 0x19};
const Camera kS08{"ZLVS08-M-", 0x04B4, 0x8614, 7, 0x14, 0x15};

// Both cameras run on the same simulated model with the RegisterFile protocol; what tells them
// apart here is the id pair and the prefix given to Open.
class I2cHost : public host::CameraHostTest<FirstCcdCamera> {
 protected:
  // The device goes on the bus before the open, since the open looks for a camera with this
  // prefix. Keeping the model lets a test read back what the camera received.
  void* Open(const Camera& c) {
    model_ = std::make_shared<FirstCcdCamera>(firstccd::Protocol::RegisterFile);
    device_ = bus->Add(firstccd::FirstCcdSpec(c.vid, c.pid, 7, model_));
    return OpenTheCamera(c.prefix);
  }
  // The writes logged from index `from` on, in order. The log is held in one local vector so that
  // both iterators belong to the same object, and the index is clamped to its size, so one past
  // the end gives an empty list rather than an invalid range.
  std::vector<RegisterWrite> WritesSince(size_t from) {
    const std::vector<RegisterWrite> all = model().Writes();
    return std::vector<RegisterWrite>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                      all.end());
  }
};


class Settings : public I2cHost, public testing::WithParamInterface<Camera> {};

void PrintTo(const Camera& c, std::ostream* os) { *os << c.prefix; }

// Gain and exposure as the camera's registers took them; an exposure past
// the 16-bit ms field takes its longest, which is also the range's end.
TEST_P(Settings, GainAndExposureRegisters) {
  const Camera& c = GetParam();
  void* h = Open(c);
  ASSERT_NE(h, nullptr);
  const uint8_t g = c.gainFirst;
  // The gain loses its fraction and goes out as four bytes, highest first: 300.7 becomes 300 = 1 *
  // 256 + 44, hence 0, 0, 1, 44. Negative and NaN gains must arrive as 0; NaN needs its own
  // handling, because converting it to an integer is undefined in C++.
  struct GainCase {
    double gain;
    uint8_t bytes[4];
  } gains[] = {{300.7, {0, 0, 1, 44}},
               {0, {0, 0, 0, 0}},
               {511, {0, 0, 1, 255}},
               {-5, {0, 0, 0, 0}},
               {std::nan(""), {0, 0, 0, 0}}};
  for (const GainCase& k : gains) {
    SCOPED_TRACE(k.gain);
    // Taken anew for each case, so the start-up's writes and those of earlier cases stay out of
    // the comparison.
    const size_t from = model().Writes().size();
    ASSERT_EQ(SetZELVICParam(h, CONTROL_GAIN, k.gain), 0);
    EXPECT_EQ(WritesSince(from), (std::vector<RegisterWrite>{{K::Gain, g, k.bytes[0]},
                                                             {K::Gain, static_cast<uint8_t>(g + 1), k.bytes[1]},
                                                             {K::Gain, static_cast<uint8_t>(g + 2), k.bytes[2]},
                                                             {K::Gain, static_cast<uint8_t>(g + 3), k.bytes[3]}}));
  }
  // Microseconds in, whole milliseconds out: 1500000 us is 1500 ms = 0x05DC, sent as 0xDC and then
  // 0x05, while 999 us drops to 0. 70000000 us is 70000 ms, which must stop at 65535; cut to 16
  // bits it would wrap to 4464 ms.
  struct ExposureCase {
    double us;
    uint16_t ms;
  } exposures[] = {{1500000, 0x05DC}, {999, 0}, {65535000, 65535}, {70000000, 65535}, {3600e6, 65535}, {-1, 0}};
  for (const ExposureCase& k : exposures) {
    SCOPED_TRACE(k.us);
    const size_t from = model().Writes().size();
    ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, k.us), 0);
    // Low byte first.
    EXPECT_EQ(WritesSince(from), (std::vector<RegisterWrite>{{K::Byte, c.exposureLow, static_cast<uint8_t>(k.ms)},
                                                             {K::Byte, c.exposureHigh, static_cast<uint8_t>(k.ms >> 8)}}));
  }
  // The reported range starts at 1 ms, yet the setter accepted 999 and -1 above: values outside
  // the range are clamped or truncated, not refused.
  double mn = 0, mx = 0, st = 0;
  ASSERT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_EXPOSETIME, &mn, &mx, &st), 0);
  EXPECT_EQ(mn, 1000);
  EXPECT_EQ(mx, 65535000);
  EXPECT_EQ(st, 1000);
  ASSERT_EQ(GetZELVICParamMinMaxStep(h, CONTROL_GAIN, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 511);
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// Test names may not contain the prefix's dashes, so only its first six characters are used, such
// as ZLVS05.
INSTANTIATE_TEST_SUITE_P(, Settings, testing::Values(kS05, kS08),
                         [](const testing::TestParamInfo<Camera>& p) { return std::string(p.param.prefix, 6); });

// The start-up: exposure, gain and bin set-up, then the start register.
TEST_F(I2cHost, Zlvs05StartUpAndExposureStart) {
  void* h = Open(kS05);
  ASSERT_NE(h, nullptr);
  // These three writes are expected twice: inside the start-up and again after a 2x2 bin mode.
  const std::vector<RegisterWrite> setup{{K::Byte, 0x13, 0}, {K::Word, 0x1C, 0}, {K::Word, 0x1E, 1024}};
  std::vector<RegisterWrite> startUp{{K::Byte, 0x19, 0}, {K::Byte, 0x18, 0}, {K::Gain, 4, 0},
                                     {K::Gain, 5, 0},    {K::Gain, 6, 0},    {K::Gain, 7, 0}};
  startUp.insert(startUp.end(), setup.begin(), setup.end());
  startUp.push_back({K::Byte, 0x00, 1});
  EXPECT_EQ(model().Writes(), startUp);
  // Any pair but 1x1 is the binned set-up; its start register is 1.
  size_t from = model().Writes().size();
  ASSERT_EQ(SetZELVICBinMode(h, 2, 2), 0);
  EXPECT_EQ(WritesSince(from), setup);
  EXPECT_EQ(ZlvCameraOf(h)->camy, 560u);
  from = model().Writes().size();
  // Counted first and compared as a difference, so requests sent before this exposure do not
  // matter.
  const size_t videos = model().Count(sim::Match::ControlOut(0xB3));
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  EXPECT_EQ(model().Count(sim::Match::ControlOut(0xB3)), videos + 1);
  EXPECT_EQ(WritesSince(from), (std::vector<RegisterWrite>{{K::Byte, 0x00, 1}}));
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// ZLVS08: the bin factor before the start, which is always 1.
TEST_F(I2cHost, Zlvs08WritesTheBinFactorBeforeTheStart) {
  void* h = Open(kS08);
  ASSERT_NE(h, nullptr);
  size_t from;
  EXPECT_EQ(model().Writes().back(), (RegisterWrite{K::Byte, 0x01, 1}));
  for (uint32_t bin : {1u, 4u}) {
    ASSERT_EQ(SetZELVICBinMode(h, bin, bin), 0);
    // Read after the bin mode is set, so the two writes compared below belong to the exposure
    // alone. With bin 4 they are 4 to register 0x01, then 1 to 0x00.
    from = model().Writes().size();
    ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
    EXPECT_EQ(WritesSince(from), (std::vector<RegisterWrite>{{K::Byte, 0x01, static_cast<uint16_t>(bin)},
                                                             {K::Byte, 0x00, 1}}));
  }
  ASSERT_EQ(CancelZELVICExposing(h), 0);
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// ZLVS08's fine tone, its cancels (none in live mode) and its frame, which never comes.
TEST_F(I2cHost, Zlvs08FineToneCancelsAndNoFrame) {
  void* h = Open(kS08);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICFineTone(h, 9, 1, 2, 3), 0);
  ASSERT_EQ(model().FineTones().size(), 1u);
  EXPECT_EQ(model().FineTones()[0], (sim::Bytes{0x0F, 0x00, 0x00, 0x30, 0x81}));

  const sim::Match intOut = sim::Match::Endpoint(FirstCcdCamera::kIntOut);
  size_t before = model().Count(intOut);
  ASSERT_EQ(CancelZELVICExposingAndReadout(h), 0);
  std::vector<sim::Request> sent = model().Log(intOut);
  // This has to be fatal: the next lines index the two new entries.
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent[before].data, sim::Bytes{0x00}) << "the stop";
  EXPECT_EQ(sent[before + 1].data, sim::Bytes{0xFF}) << "then the interrupt";
  EXPECT_EQ(ZlvCameraOf(h)->flagquit, 1);

  ASSERT_EQ(SetZELVICStreamMode(h, 1), 0);
  before = model().Count(intOut);
  // The class methods are called directly to see their own -1; the C call after them is judged
  // only by the unchanged transfer count.
  EXPECT_EQ(ZlvCameraAs<ZLVS08>(h)->CancelExposing(h), -1);
  EXPECT_EQ(ZlvCameraAs<ZLVS08>(h)->CancelExposingAndReadout(h), -1);
  CancelZELVICExposing(h);
  EXPECT_EQ(model().Count(intOut), before) << "nothing sent in live mode";
  ASSERT_EQ(SetZELVICStreamMode(h, 0), 0);

  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  // Far smaller than a frame, which works only as long as GetSingleFrame fails before it writes
  // any pixel.
  std::vector<uint8_t> buf(16, 0xEE);
  EXPECT_EQ(ZlvCameraOf(h)->GetSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(buf, std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// ZLVS05's frames: each 8-bit sample the high byte of a 16-bit one, and the
// 1024 pixels past what the camera sends black.
struct FrameCase {
  const char* label;
  uint32_t bin;
  uint32_t height;
  uint64_t sent;  // bytes the camera sent
};

class Frames : public I2cHost, public testing::WithParamInterface<FrameCase> {};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.label; }

TEST_P(Frames, EveryPixelIsTheCamerasByteWidened) {
  const FrameCase& c = GetParam();
  void* h = Open(kS05);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 2000), 0);
  ASSERT_EQ(SetZELVICBinMode(h, c.bin, c.bin), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  const uint64_t pixels = 4960ull * c.height;
  // The 0x77 fill shows up pixels that were never written: 0x7777 is neither black nor a sample
  // with an empty low byte.
  std::vector<uint8_t> buf(GetZELVICMemLength(h), 0x77);
  ASSERT_GE(buf.size(), 2 * pixels + 1);
  ReadSingleFrame(h, buf, {4960, c.height, 16, 1});
  EXPECT_EQ(model().FrameBytesSent(), c.sent);
  EXPECT_EQ(GetZELVICReadingProgress(h), 100.0) << "the blocks are counted";
  // The simulated picture depends on the exposure's number, counted from 0, so the frame must be
  // that of the latest exposure.
  const uint64_t n = model().Exposures() - 1;
  size_t wrong = 0;
  for (uint64_t i = 0; i < pixels; i++) {
    const uint32_t row = static_cast<uint32_t>(i / 4960), column = static_cast<uint32_t>(i % 4960);
    // The camera sends one byte per pixel, so the byte count is also the index of the first black
    // pixel. A sample 0xABCD travels as 0xAB and must arrive as 0xAB00.
    const uint16_t want = i < c.sent ? static_cast<uint16_t>(usb3sim::Raw16(n, column, row) & 0xFF00) : 0;
    const uint16_t got = static_cast<uint16_t>(buf[2 * i] | (buf[2 * i + 1] << 8));
    // The counter moves only on a mismatch; the first five are printed and the rest just counted.
    if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << i << ": " << got << " not " << want;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(buf[2 * pixels], 0x77) << "written past the frame";
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// Whole: 4960 * 3328 = 16506880 pixels against 597 * 27648 = 16505856 bytes. Binned: 4960 * 560 =
// 2777600 against 2776576. Both fall 1024 short. Binning shortens the frame but leaves its width
// at 4960.
const FrameCase kFrameCases[] = {{"whole", 1, 3328, 597ull * 27648}, {"binned", 4, 560, 2776576}};
INSTANTIATE_TEST_SUITE_P(, Frames, testing::ValuesIn(kFrameCases),
                         [](const testing::TestParamInfo<FrameCase>& p) { return p.param.label; });

// A camera unplugged in the middle of the frame: the read ends at once and
// is no frame.
TEST_F(I2cHost, UnplugMidFrameEndsTheRead) {
  void* h = Open(kS05);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  // Set before the exposure starts. The extra 5 bytes put the loss inside a block instead of on
  // its boundary, after about half of the 597 blocks of a whole frame.
  model().UnplugAt(300ull * 27648 + 5);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf(GetZELVICMemLength(h), 0x77);
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  const double start = zlvtime::NowMs();
  EXPECT_EQ(GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_LT(zlvtime::NowMs() - start, 10000.0) << "the read waited on after the camera went";
  EXPECT_EQ(buf[0], 0x77) << "no frame was delivered";
}

}  // namespace
