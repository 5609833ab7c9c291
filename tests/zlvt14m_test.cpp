// The cooled 2048 x 2048 monochrome camera of the USB3 line: its command
// packets as the camera receives them, its control ranges and capabilities,
// its window, the read-out order it undoes, and frames through the stream
// and through the C interface, against a simulated camera over the real
// libusb.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <memory>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVT14M.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/line_fixture.h"
#include "host/poll.h"
#include "models/usb3_model.h"

namespace {

using sim::Bytes;
using usb3sim::Geometry;
using usb3sim::Usb3Camera;

constexpr uint32_t kSide = 2048;

// Where a delivered pixel (row, col) of a 2048-wide frame was on the wire,
// worked back from the camera's read-out order: the sample index in the
// stream. Blocks of two rows; 8-bit units of 16 bytes hold a sample of the
// second row in their first 8 bytes and of the first row in their last 8;
// 16-bit units hold 8 samples of one row, even units the second row.
uint64_t WireSample(uint32_t row, uint32_t col, uint32_t bits) {
  const uint64_t block = static_cast<uint64_t>(row / 2) * 2 * kSide;
  const bool second = row % 2 == 1;
  if (bits == 8) {
    const uint32_t c = (col + kSide - 1024) % kSide;  // undo the exchange of the halves
    const uint32_t u = c % 256, k = c / 256;
    return block + 16 * u + (second ? k : 8 + k);
  }
  const uint32_t c = (col + kSide - 512) % kSide;  // undo the rotation by 512 samples
  const uint32_t v = 2 * (c % 256) + (second ? 0 : 1), m = c / 256;
  return block + 8 * v + m;
}

// --- read-out order, as a plain routine ---

TEST(Zlvt14mReadOut, WorkedPositionsOfAnEightBitFrame) {
  std::vector<uint8_t> raw(kSide * 2, 0);
  struct {
    size_t wire;
    uint32_t row, col;
  } const cases[] = {{0, 1, 1024}, {8, 0, 1024}, {17, 1, 1281}};
  for (const auto& c : cases) {
    std::fill(raw.begin(), raw.end(), 0);
    raw[c.wire] = 0xA5;
    ZLVT14MPixelReAlignment(raw.data(), kSide, 2, 8);
    EXPECT_EQ(raw[c.row * kSide + c.col], 0xA5) << "wire byte " << c.wire;
    EXPECT_EQ(std::count(raw.begin(), raw.end(), 0xA5), 1) << "wire byte " << c.wire;
  }
}

// Every byte of a frame of random bytes lands where the read-out order puts
// it, in both depths, and every block of two rows on its own.
TEST(Zlvt14mReadOut, EveryPixelOfBothDepths) {
  std::mt19937 rng(14);
  for (uint32_t bits : {8u, 16u}) {
    const uint32_t rows = 6, bytes = bits / 8;
    std::vector<uint8_t> wire(static_cast<size_t>(kSide) * rows * bytes);
    for (auto& b : wire) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> raw = wire;
    ZLVT14MPixelReAlignment(raw.data(), kSide, rows, bits);
    for (uint32_t r = 0; r < rows; r++) {
      for (uint32_t c = 0; c < kSide; c++) {
        const uint64_t s = WireSample(r, c, bits);
        for (uint32_t b = 0; b < bytes; b++) {
          ASSERT_EQ(raw[(static_cast<size_t>(r) * kSide + c) * bytes + b], wire[s * bytes + b])
              << bits << "-bit row " << r << " col " << c;
        }
      }
    }
  }
}

TEST(Zlvt14mReadOut, LeavesFramesOfOtherShapesAlone) {
  struct {
    uint32_t x, y, bits;
  } const cases[] = {{1024, 4, 8}, {kSide, 3, 8}, {kSide, 2, 12}, {kSide, 2, 0}};
  for (const auto& c : cases) {
    std::vector<uint8_t> raw(static_cast<size_t>(kSide) * 4 * 2);
    for (size_t i = 0; i < raw.size(); i++) raw[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before = raw;
    ZLVT14MPixelReAlignment(raw.data(), c.x, c.y, c.bits);
    EXPECT_EQ(raw, before) << c.x << "x" << c.y << " at " << c.bits;
  }
  ZLVT14MPixelReAlignment(nullptr, kSide, 2, 8);
}

// --- the camera object over a handle ---

class Zlvt14m : public coolsim::LineCameraTest<ZLVT14M, Usb3Camera> {
 protected:
  // The command packets (request 0xD1) the camera received since the last
  // clear; each must have come with wValue 0 and wIndex 0.
  std::vector<Bytes> Commands() {
    std::vector<Bytes> out;
    for (const usb3sim::Write& w : model().Writes(0xD1)) {
      EXPECT_EQ(w.value, 0);
      EXPECT_EQ(w.index, 0);
      out.push_back(w.data);
    }
    return out;
  }
};

TEST_F(Zlvt14m, CommandPacketsOfTheSetters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<int32_t(ZLVT14M&, void*)> call;
    Bytes packet;
  };
  const Case cases[] = {
      {"start-up", [](ZLVT14M& c, void* h) { return c.InitChipRegs(h); }, {0xA0, 0x00}},
      {"exposure below 50 us", [](ZLVT14M& c, void* h) { return c.SetChipExposeTime(h, 20); },
       {0xA3, 0x00, 0x00, 0x00, 0x32, 0x00}},
      {"exposure 1 s", [](ZLVT14M& c, void* h) { return c.SetChipExposeTime(h, 1000000); },
       {0xA3, 0x00, 0x0F, 0x42, 0x40, 0x00}},
      {"exposure 1 h", [](ZLVT14M& c, void* h) { return c.SetChipExposeTime(h, 3600000000.0); },
       {0xA3, 0xD6, 0x93, 0xA4, 0x00, 0x00}},
      {"exposure NaN", [nan](ZLVT14M& c, void* h) { return c.SetChipExposeTime(h, nan); },
       {0xA3, 0x00, 0x00, 0x00, 0x32, 0x00}},
      {"gain 6.7", [](ZLVT14M& c, void* h) { return c.SetChipGain(h, 6.7); }, {0xA4, 0x00, 0x07, 0x00, 0x0A, 0x00}},
      {"gain 0", [](ZLVT14M& c, void* h) { return c.SetChipGain(h, 0); }, {0xA4, 0x00, 0x00, 0x00, 0x08, 0x00}},
      {"gain 4", [](ZLVT14M& c, void* h) { return c.SetChipGain(h, 4); }, {0xA4, 0x00, 0x06, 0x00, 0x08, 0x00}},
      {"gain 17", [](ZLVT14M& c, void* h) { return c.SetChipGain(h, 17); }, {0xA4, 0x00, 0x07, 0x00, 71, 0x00}},
      {"gain 24", [](ZLVT14M& c, void* h) { return c.SetChipGain(h, 24); }, {0xA4, 0x00, 0x07, 0x00, 0xFF, 0x00}},
      {"gain above the range", [](ZLVT14M& c, void* h) { return c.SetChipGain(h, 300); },
       {0xA4, 0x00, 0x07, 0x00, 0xFF, 0x00}},
      {"gain below the range", [](ZLVT14M& c, void* h) { return c.SetChipGain(h, -3); },
       {0xA4, 0x00, 0x00, 0x00, 0x08, 0x00}},
      {"gain NaN", [nan](ZLVT14M& c, void* h) { return c.SetChipGain(h, nan); },
       {0xA4, 0x00, 0x00, 0x00, 0x08, 0x00}},
      {"offset 300", [](ZLVT14M& c, void* h) { return c.SetChipOffset(h, 300); }, {0xA8, 0x01, 0x2C, 0, 0, 0}},
      {"offset 870.9", [](ZLVT14M& c, void* h) { return c.SetChipOffset(h, 870.9); }, {0xA8, 0x03, 0x66, 0, 0, 0}},
      {"offset beyond 16 bits", [](ZLVT14M& c, void* h) { return c.SetChipOffset(h, 1e12); },
       {0xA8, 0xFF, 0xFF, 0, 0, 0}},
      {"8-bit depth", [](ZLVT14M& c, void* h) { return c.SetChipBitsMode(h, 8); }, {0xA7, 0x00}},
      {"16-bit depth", [](ZLVT14M& c, void* h) { return c.SetChipBitsMode(h, 16); }, {0xA7, 0x01}},
      {"other depth", [](ZLVT14M& c, void* h) { return c.SetChipBitsMode(h, 12); }, {0xA7, 0x00}},
  };
  for (const Case& c : cases) {
    model().ClearWrites();
    EXPECT_EQ(c.call(lib(), h()), 0) << c.what;
    EXPECT_EQ(Commands(), std::vector<Bytes>{c.packet}) << c.what;
  }
}

TEST_F(Zlvt14m, SettersKeepWhatTheHostReadsBack) {
  lib().SetChipExposeTime(h(), 20);
  EXPECT_EQ(lib().camtime, 50.0);
  lib().SetChipExposeTime(h(), 1234.5);
  EXPECT_EQ(lib().camtime, 1234.5);
  lib().SetChipGain(h(), 6.7);
  EXPECT_EQ(lib().camgain, 6.7);
  lib().SetChipOffset(h(), 300);
  EXPECT_EQ(lib().camoffset, 300.0) << "the re-send at the next exposure start must send this offset";

  struct {
    uint32_t bits, cambits;
    double actual;
  } const depths[] = {{8, 8, 8.0}, {16, 16, 12.0}, {12, 8, 8.0}};
  for (const auto& d : depths) {
    lib().SetChipBitsMode(h(), d.bits);
    EXPECT_EQ(lib().cambits, d.cambits) << d.bits;
    EXPECT_EQ(lib().outputdataactualbits, d.actual) << d.bits;
  }
}

TEST_F(Zlvt14m, StartUpAndTraffic) {
  lib().readnum = 7;
  EXPECT_EQ(lib().InitChipRegs(h()), 0);
  EXPECT_EQ(lib().readnum, 0);
  EXPECT_EQ(lib().cambits, 8u);
  EXPECT_EQ(lib().zelvicspeed, 1u) << "live mode";

  model().ClearWrites();
  EXPECT_EQ(lib().SetChipUSBTraffic(h(), 40), 0);
  EXPECT_EQ(lib().usbtraffic, 40u);
  lib().streammode = 0;
  EXPECT_EQ(lib().SetChipUSBTraffic(h(), 90), 0);
  EXPECT_EQ(lib().usbtraffic, 40u) << "kept outside live mode";
  EXPECT_TRUE(model().Writes().empty()) << "traffic is not sent";
}

TEST_F(Zlvt14m, ConstructionDefaults) {
  ZLVT14M c;
  EXPECT_EQ(c.cambits, 16u);
  EXPECT_EQ(c.camtime, 20000.0);
  EXPECT_EQ(c.camgain, 1.0);
  EXPECT_EQ(c.epbulkin, 0x82);
  EXPECT_EQ(c.ccdimagew, kSide);
  EXPECT_EQ(c.ccdimageh, kSide);
  EXPECT_EQ(c.ccdpixelw, 11.0);
  EXPECT_EQ(c.ccdchipw, 22.5);
  EXPECT_EQ(c.streammode, 1u);
  EXPECT_EQ(c.chipoutputbits, 8u);
  EXPECT_GE(c.GetChipMemoryLength(), kSide * kSide * 2) << "holds a 16-bit frame";
}

TEST_F(Zlvt14m, ControlRanges) {
  struct {
    CONTROL_ID id;
    double min, max, step;
  } const rows[] = {
      {CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_CONTRAST, -1, 1, 0.1},   {CONTROL_GAMMA, 0, 2, 0.1},
      {CONTROL_GAIN, 0, 24, 1},         {CONTROL_OFFSET, 0, 870, 1},      {CONTROL_EXPOSETIME, 1, 3600000000.0, 1},
      {CONTROL_SPEED, 0, 1, 1},         {CONTROL_BITSMODE, 8, 16, 8},     {CONTROL_USBTRAFFIC, 0, 255, 1},
      {CONTROL_TARGETTEMP, -50, 50, 0.5},
  };
  for (const auto& r : rows) {
    double mn = -9, mx = -9, st = -9;
    ASSERT_EQ(lib().GetControlMinMaxStepValue(r.id, &mn, &mx, &st), 0) << r.id;
    EXPECT_EQ(mn, r.min) << r.id;
    EXPECT_EQ(mx, r.max) << r.id;
    EXPECT_EQ(st, r.step) << r.id;
  }
  for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_COOLTEMP, CONTROL_COOLPWM, CAM_BIN2X2MODE, CONTROL_AMPV}) {
    double mn = -9, mx = -9, st = -9;
    EXPECT_EQ(lib().GetControlMinMaxStepValue(id, &mn, &mx, &st), -1) << id;
    EXPECT_EQ(mn, -9) << id;
  }
}

TEST_F(Zlvt14m, Capabilities) {
  const std::vector<int> has = {0, 1, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 18, 21, 22, 34, 35, 41, 42, 57, 58};
  for (int id = 0; id <= 64; id++) {
    const bool yes = std::find(has.begin(), has.end(), id) != has.end();
    EXPECT_EQ(lib().IsChipHasFunction(static_cast<CONTROL_ID>(id)), yes ? 0 : -1) << id;
  }
}

TEST_F(Zlvt14m, Windows) {
  struct {
    const char* what;
    uint32_t bin, x, y, xsize, ysize;
    int32_t result;
  } const cases[] = {
      {"whole sensor", 1, 0, 0, kSide, kSide, 0},
      {"inside", 1, 100, 200, 300, 400, 0},
      {"right edge passed", 1, 1, 0, kSide, 10, -1},
      {"bottom edge passed", 1, 0, 2000, 10, 49, -1},
      {"wraps in 32 bits", 1, 0xFFFFFFF0u, 0, 0x20, 10, -1},
      {"binned inside", 2, 10, 20, 1014, 1004, 0},
      {"binned, sensor passed", 2, 0, 0, kSide, kSide, -1},
      {"empty", 1, 0, 0, 0, 10, -1},
  };
  for (const auto& c : cases) {
    lib().camxbin = lib().camybin = c.bin;
    lib().lastx = lib().lastxsize = 0;
    lib().roixstart = lib().roixsize = 77;
    EXPECT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.xsize, c.ysize), c.result) << c.what;
    if (c.result != 0) {
      EXPECT_EQ(lib().roixsize, 77u) << c.what << ": a refused window changes nothing";
      continue;
    }
    EXPECT_EQ(lib().chipoutputsizex, kSide) << c.what;
    EXPECT_EQ(lib().chipoutputsizey, kSide) << c.what;
    EXPECT_EQ(lib().roixstart, c.x * c.bin) << c.what;
    EXPECT_EQ(lib().roiystart, c.y * c.bin) << c.what;
    EXPECT_EQ(lib().roixsize, c.xsize * c.bin) << c.what;
    EXPECT_EQ(lib().roiysize, c.ysize * c.bin) << c.what;
    EXPECT_EQ(lib().camx, c.xsize) << c.what;
    EXPECT_EQ(lib().camy, c.ysize) << c.what;
  }
}

// The offset the host set is the one the exposure start sends again.
TEST_F(Zlvt14m, ExposureStartSendsTheSettingsAgain) {
  model().Run();
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, kSide, kSide), 0);
  lib().SetChipExposeTime(h(), 1000000);
  lib().SetChipGain(h(), 6.7);
  lib().SetChipOffset(h(), 300);
  model().ClearWrites();
  zlvtime::SetScale(1);  // the stream's stops wait for its transfers in real time
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  const std::vector<Bytes> sent = Commands();
  for (const Bytes& want : {Bytes{0xA8, 0x01, 0x2C, 0, 0, 0}, Bytes{0xA3, 0x00, 0x0F, 0x42, 0x40, 0x00},
                            Bytes{0xA4, 0x00, 0x07, 0x00, 0x0A, 0x00}}) {
    EXPECT_NE(std::find(sent.begin(), sent.end(), want), sent.end()) << "command " << int(want[0]);
  }
  lib().StopLiveExposure(h());
}

// Reads until a frame is delivered (drops and misses read again), at most a
// minute; the last result.
int32_t UntilFrame(const std::function<int32_t()>& read) { return host::UntilFrame(read, std::chrono::seconds(60)); }

// The pixel the host must get at (row, col) of frame n of the camera's 2048
// x 2048 frame at `bits`, worked back through the read-out order.
uint16_t ExpectedPixel(uint64_t n, uint32_t row, uint32_t col, uint32_t bits) {
  const uint64_t s = WireSample(row, col, bits);
  return usb3sim::Sample(n, static_cast<uint32_t>(s % kSide), static_cast<uint32_t>(s / kSide), bits);
}

// Whether `buf` holds the w x h pixels of one frame the camera sent from
// sensor pixel (x, y) on, each the sum of a bin x bin block, and nothing past
// them.
void ExpectWindow(const std::vector<uint8_t>& buf, uint64_t sent, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                  uint32_t bits, uint32_t bin = 1) {
  const uint32_t bytes = bits / 8;
  auto at = [&](uint32_t r, uint32_t c) {
    const size_t i = (static_cast<size_t>(r) * w + c) * bytes;
    return bytes == 1 ? buf[i] : static_cast<uint16_t>(buf[i] | buf[i + 1] << 8);
  };
  auto want = [&](uint64_t n, uint32_t r, uint32_t c) {
    uint32_t sum = 0;
    for (uint32_t j = 0; j < bin; j++)
      for (uint32_t i = 0; i < bin; i++) sum += ExpectedPixel(n, y + r * bin + j, x + c * bin + i, bits);
    return static_cast<uint16_t>(std::min<uint32_t>(sum, (1u << bits) - 1));
  };
  // The pixels that match frame n before the first that does not. Frames
  // 64 apart share whole rows, so a frame is told by all its pixels.
  auto matching = [&](uint64_t n) {
    uint64_t i = 0;
    while (i < static_cast<uint64_t>(w) * h && at(i / w, i % w) == want(n, i / w, i % w)) i++;
    return i;
  };
  // Frames cut short by a stream restart take numbers too.
  uint64_t best = 0, frame = 0;
  for (uint64_t n = sent + 64; n-- > 0 && best < static_cast<uint64_t>(w) * h;) {
    const uint64_t m = matching(n);
    if (m >= best) best = m, frame = n;
  }
  ASSERT_GT(best, 0u) << "no frame the camera sent";
  const uint32_t r = static_cast<uint32_t>(best / w), c = static_cast<uint32_t>(best % w);
  if (r < h) {
    ASSERT_EQ(at(r, c), want(frame, r, c)) << "row " << r << " col " << c << " of the frame most like it";
  }
  EXPECT_EQ(buf[static_cast<size_t>(w) * h * bytes], 0xEE) << "written past the frame";
}

// Live frames at both depths: the stream starts on the 2048 x 2048 frame of
// the depth set, the FPGA output width follows it, and every delivered
// pixel is the one the read-out order puts there.
TEST_F(Zlvt14m, LiveFramesAtBothDepths) {
  zlvtime::SetScale(1);  // the stream's stops wait for its transfers in real time
  model().SetInLogLimit(0);
  model().Run();
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  struct {
    uint32_t bits, fpga;
    uint32_t x, y, w, h;
  } const cases[] = {{8, 0, 0, 0, kSide, kSide}, {16, 1, 0, 0, kSide, kSide}, {8, 0, 1000, 3, 48, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    model().SetGeometry({kSide, kSide, c.bits});
    ASSERT_EQ(lib().SetChipBitsMode(h(), c.bits), 0);
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.w, c.h), 0);
    ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
    EXPECT_EQ(model().Fpga()[2], c.fpga) << "FPGA output width";
    std::vector<uint8_t> buf(lib().GetChipMemoryLength(), 0xEE);
    uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
    ASSERT_EQ(UntilFrame([&] { return lib().GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }), 0);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(hh, c.h);
    EXPECT_EQ(bpp, c.bits);
    EXPECT_EQ(ch, 1u);
    ExpectWindow(buf, model().FramesSent(), c.x, c.y, c.w, c.h, c.bits);
    lib().StopLiveExposure(h());
  }
}

// A single frame outside live mode at 8 bits: the camera then sends one
// byte per sample, and the host expects exactly that.
TEST_F(Zlvt14m, SingleFrameAtEightBits) {
  zlvtime::SetScale(1);  // the stream's stops wait for its transfers in real time
  model().SetInLogLimit(0);
  model().Run();
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  model().SetGeometry({kSide, kSide, 8});
  ASSERT_EQ(lib().SetChipBitsMode(h(), 8), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 8, 1, 40, 7), 0);
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0x2001);
  std::vector<uint8_t> buf(lib().GetChipMemoryLength(), 0xEE);
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  ASSERT_EQ(UntilFrame([&] { return lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data()); }), 0);
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(hh, 7u);
  EXPECT_EQ(bpp, 8u);
  ExpectWindow(buf, model().FramesSent(), 8, 1, 40, 7, 8);
  lib().CancelExposing(h());
}

// --- through the C interface ---

class Zlvt14mHost : public host::CameraHostTest<Usb3Camera> {
 protected:
  // Plugs the camera in and opens it; its frames carry a copy of the stream
  // marker in front.
  void* OpenCamera() {
    Usb3Camera::Options options;
    options.headCopy = true;
    Plug(0x4201, std::make_shared<Usb3Camera>(options)).SetInLogLimit(0);
    model().Run();
    return OpenTheCamera("ZLVN11-");
  }
  // A single frame into `buf` (filled with 0xEE), with the geometry `want`.
  static void SingleFrame(void* handle, std::vector<uint8_t>& buf, const host::FrameShape& want) {
    const int32_t started = ExpZELVICSingleFrame(handle);
    EXPECT_TRUE(started == 0 || started == ZELVIC_READ_DIRECTLY) << started;
    buf.assign(GetZELVICMemLength(handle), 0xEE);
    host::FrameShape got;
    ASSERT_EQ(
        UntilFrame([&] { return GetZELVICSingleFrame(handle, &got.w, &got.h, &got.bpp, &got.channels, buf.data()); }),
        0);
    ASSERT_NO_FATAL_FAILURE(host::ExpectShape(got, want));
  }
};

// Scan, open and initialise the camera; settings arrive as command packets,
// and a single frame of a window comes back at 16 bits with every pixel in
// place.
TEST_F(Zlvt14mHost, FromScanToASingleFrame) {
  void* handle = OpenCamera();
  ASSERT_NE(handle, nullptr);
  const auto commands = [&] {
    std::vector<Bytes> out;
    for (const usb3sim::Write& w : model_->Writes(0xD1)) out.push_back(w.data);
    model_->ClearWrites();
    return out;
  };
  const std::vector<Bytes> startup = commands();
  ASSERT_FALSE(startup.empty());
  EXPECT_EQ(startup.front(), (Bytes{0xA0, 0x00})) << "the start-up command comes first";

  EXPECT_EQ(SetZELVICParam(handle, CONTROL_EXPOSETIME, 1000000.0), 0);
  EXPECT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 6.7), 0);
  EXPECT_EQ(commands(), (std::vector<Bytes>{{0xA3, 0x00, 0x0F, 0x42, 0x40, 0x00}, {0xA4, 0x00, 0x07, 0x00, 0x0A, 0x00}}));
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_EXPOSETIME), 1000000.0);
  double mn = 0, mx = 0, st = 0;
  ASSERT_EQ(GetZELVICParamMinMaxStep(handle, CONTROL_OFFSET, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 870.0);

  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  EXPECT_EQ(commands(), (std::vector<Bytes>{{0xA7, 0x01}}));
  model_->SetGeometry({kSide, kSide, 16});
  ASSERT_EQ(SetZELVICResolution(handle, 512, 1021, 64, 6), 0);
  EXPECT_EQ(SetZELVICResolution(handle, 2000, 0, 64, 6), -1);
  SetZELVICParam(handle, CONTROL_EXPOSETIME, 1000.0);
  std::vector<uint8_t> buf;
  ASSERT_NO_FATAL_FAILURE(SingleFrame(handle, buf, {64, 6, 16, 1}));
  ExpectWindow(buf, model().FramesSent(), 512, 1021, 64, 6, 16);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// The same window at other bin factors is another part of the sensor: a bin
// change takes it again. The camera is sent nothing for either, as it always
// sends the whole sensor; the host gets the window's pixels summed in blocks.
TEST_F(Zlvt14mHost, ABinChangeTakesTheSameWindowAgain) {
  void* handle = OpenCamera();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  model().SetGeometry({kSide, kSide, 16});
  SetZELVICParam(handle, CONTROL_EXPOSETIME, 1000.0);
  for (uint32_t bin : {1u, 2u, 1u}) {
    SCOPED_TRACE(bin);
    ASSERT_EQ(SetZELVICBinMode(handle, bin, bin), 0);
    model().ClearWrites();
    ASSERT_EQ(SetZELVICResolution(handle, 256, 509, 32, 3), 0);
    EXPECT_TRUE(model().Writes().empty()) << "the window is not sent";
    std::vector<uint8_t> buf;
    ASSERT_NO_FATAL_FAILURE(SingleFrame(handle, buf, {32, 3, 16, 1}));
    ExpectWindow(buf, model().FramesSent(), 256 * bin, 509 * bin, 32, 3, 16, bin);
  }
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

}  // namespace
