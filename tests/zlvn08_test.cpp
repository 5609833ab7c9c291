// The cooled 4212 x 2850 colour camera: its row-pair exchange and frame
// repair, its set-up and setters as the camera receives them, the memory
// reader's numbers, and frames through the C interface, live from the
// stream and single from the frame memory, both sent with their rows
// exchanged in pairs and checked pixel by pixel.
#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVN08.h"
#include "ZLVTBASE_ddr.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/ddr_cancel.h"
#include "host/line_fixture.h"
#include "host/newgen_line.h"
#include "host/register_cases.h"
#include "models/newgen_model.h"
#include "watchdog.h"

namespace {

using newgensim::NewgenCamera;
using newgensim::Packet;
using newgensim::ProfileOf;
using regcase::W;
using usb3sim::Delivery;
using usb3sim::Geometry;

constexpr uint16_t kPid = 0xC295;
constexpr uint32_t kW = 4212, kH = 2850;

// ---------------------------------------------------------------------------
// The object on its own

TEST(Zlvn08Object, ConstructionDefaults) {
  ZLVN08 cam;
  EXPECT_EQ(cam.livexoffset, 48u);
  EXPECT_EQ(cam.liveystart, 28u);
  EXPECT_EQ(cam.epbulkin, 0x82);
  EXPECT_EQ(cam.cambits, 8u);
  EXPECT_EQ(cam.ccdimagew, kW);
  EXPECT_EQ(cam.ccdimageh, kH);
  EXPECT_EQ(cam.camred2green, 16.0);
  EXPECT_EQ(cam.streammode, 1);
  EXPECT_EQ(cam.bayerpattern, 4u);
  EXPECT_EQ(cam.flagquit, 1);
}

// Rows 1-2, 3-4, ... trade places; row 0 and an odd last row stay.
TEST(Zlvn08Object, RowPairExchange) {
  struct Case {
    uint32_t rows, bytes;  // bytes a row
    std::vector<uint8_t> order;
  };
  const Case cases[] = {
      {5, 1, {0, 2, 1, 4, 3}}, {4, 1, {0, 2, 1, 3}}, {4, 2, {0, 2, 1, 3}}, {2, 1, {0, 1}}, {1, 3, {0}}, {0, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.bytes);
    std::vector<uint8_t> f(size_t{c.rows} * c.bytes + 1, 0xEE);
    for (uint32_t r = 0; r < c.rows; r++)
      for (uint32_t b = 0; b < c.bytes; b++) f[r * c.bytes + b] = static_cast<uint8_t>(r * 16 + b);
    ZLVN08ExchangeRowPairs(f.data(), c.bytes, c.rows);
    for (uint32_t r = 0; r < c.rows; r++)
      for (uint32_t b = 0; b < c.bytes; b++) EXPECT_EQ(f[r * c.bytes + b], c.order[r] * 16 + b) << r;
    EXPECT_EQ(f.back(), 0xEE) << "nothing past the frame";
  }
}

// The memory's repair in the frame's own depth: the last 26 rows and each
// row's last 4 samples cleared, then the pairs exchanged; an 8-bit frame is
// never cleared past its end.
TEST(Zlvn08Object, FrameRepairPerDepth) {
  for (uint32_t bytes : {1u, 2u}) {
    SCOPED_TRACE(bytes);
    const uint32_t w = 10, rows = 30;
    std::vector<uint8_t> f(size_t{w} * rows * bytes + 8, 0xEE);
    for (size_t i = 0; i < size_t{w} * rows * bytes; i++) f[i] = static_cast<uint8_t>(1 + i % 200);
    const std::vector<uint8_t> before = f;
    ZLVN08RepairFrame(f.data(), w, rows, bytes);
    for (uint32_t r = 0; r < rows; r++) {
      const uint32_t from = NewgenCamera::PairedRow(r, rows);
      for (uint32_t x = 0; x < w; x++)
        for (uint32_t b = 0; b < bytes; b++) {
          const bool cleared = from >= rows - 26 || x >= w - 4;
          const size_t at = (size_t{r} * w + x) * bytes + b, src = (size_t{from} * w + x) * bytes + b;
          EXPECT_EQ(f[at], cleared ? 0 : before[src]) << r << "," << x;
        }
    }
    for (size_t i = size_t{w} * rows * bytes; i < f.size(); i++) EXPECT_EQ(f[i], 0xEE);
  }
}

// The memory reader's numbers: the whole sensor less 512000 bytes, the big
// blocks a fifth of the count less 3, the tail less 50 or 1.
TEST(Zlvn08Object, ReaderNumbers) {
  const zlvtddr::Fill f16 = zlvtddr::Zlvn08Fill(kW, kH, 16);
  EXPECT_EQ(f16.approx, 23496400u);
  EXPECT_EQ(f16.target, 23496300u);
  const zlvtddr::Fill f8 = zlvtddr::Zlvn08Fill(kW, kH, 8);
  EXPECT_EQ(f8.approx, 12004200u - 512000u);
  EXPECT_EQ(zlvtddr::Zlvn08Fill(100, 100, 16).target, 10u) << "a frame below the allowance waits for the floor";
  const zlvtddr::Plan& p = zlvtddr::kZlvn08Reader.plan;
  const auto big = [&](uint64_t count) {
    return static_cast<int64_t>(count * p.unitBytes * p.bigShare.num / (kZlvtDdrBigBlock * p.bigShare.den)) -
           p.bigHeld;
  };
  const auto tail = [&](uint64_t remain) {
    return static_cast<int64_t>(remain * p.unitBytes / kZlvtDdrSmallBlock) -
           (remain < p.smallHeldFrom ? p.smallHeldBelow : p.smallHeld);
  };
  EXPECT_EQ(big(24008400), 290);
  EXPECT_EQ(tail(104447), 49);
  EXPECT_EQ(tail(104448), 1);
  EXPECT_EQ(p.clearBelow, UINT64_MAX) << "a clear at any marker";
  EXPECT_EQ(p.headerBytes, 32u);
}

TEST(Zlvn08Object, CapabilitiesAndRanges) {
  ZLVN08 cam;
  const int offered[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 15, 16, 18, 21, 22, 34, 35, 48, 57, 58, 59};
  for (int id = 0; id <= 70; id++) {
    int want = -1;
    for (int o : offered) want = o == id ? 0 : want;
    if (id == CAM_BAYERPATTERN) want = 4;
    EXPECT_EQ(cam.IsChipHasFunction(static_cast<CONTROL_ID>(id)), want) << id;
  }
  newgenhost::ExpectRanges(cam, {{CONTROL_CONTRAST, 0, -1, 1, 0.1},
                                 {CONTROL_WBRED, 0, 1, 239, 1},
                                 {CONTROL_GAMMA, 0, 0, 2, 0.1},
                                 {CONTROL_GAIN, 0, 0, 3624, 1},
                                 {CONTROL_OFFSET, 0, 0, 80, 1},
                                 {CONTROL_EXPOSETIME, 0, 1, 3600000000.0, 1},
                                 {CONTROL_SPEED, 0, 0, 1, 1},
                                 {CONTROL_BITSMODE, 0, 8, 16, 8},
                                 {CONTROL_MANUALPWM, 0, 0, 255, 1},
                                 {CONTROL_TARGETTEMP, 0, -50, 50, 0.5}});
  double v = 7;
  EXPECT_EQ(cam.GetControlMinMaxStepValue(static_cast<CONTROL_ID>(11), &v, &v, &v), -1);
}

// ---------------------------------------------------------------------------
// The object over a handle: what the camera receives

class Zlvn08Lib : public newgenhost::NewgenLineTest<ZLVN08, kPid, 4054> {
 protected:
  const char* Profile() const override { return "ZLVN08"; }
};

TEST_F(Zlvn08Lib, SettersSendTheirPackets) {
  struct Case {
    const char* name;
    std::function<int32_t(ZLVN08&, void*)> set;
    int32_t result;
    std::vector<sim::Bytes> packets;
    std::function<void(ZLVN08&)> check;
  };
  const Case cases[] = {
      {"exposure below the floor", [](ZLVN08& c, void* h) { return c.SetChipExposeTime(h, 20.0); }, 0,
       {P({0xA3, 0, 0, 0, 50})},
       [](ZLVN08& c) {
         EXPECT_EQ(c.camtime, 50.0);
         EXPECT_EQ(c.lastexposure, 20.0);
       }},
      {"gain and balance in one", [](ZLVN08& c, void* h) { return c.SetChipGain(h, 300.7); }, 0,
       {P({0xA4, 0x01, 0x2C, 0, 16, 0, 0, 0, 16, 0, 0, 0, 16})}, nullptr},
      {"red", [](ZLVN08& c, void* h) { return c.SetChipWBRed(h, 20); }, 0,
       {P({0xA4, 0x01, 0x2C, 0, 20, 0, 0, 0, 16, 0, 0, 0, 16})}, nullptr},
      {"blue", [](ZLVN08& c, void* h) { return c.SetChipWBBlue(h, 30); }, 0,
       {P({0xA4, 0x01, 0x2C, 0, 20, 0, 0, 0, 16, 0, 0, 0, 30})}, nullptr},
      {"offset", [](ZLVN08& c, void* h) { return c.SetChipOffset(h, 20.7); }, 0, {P({0xA8, 0, 20})}, nullptr},
      {"bits 12 refused, traffic re-sent", [](ZLVN08& c, void* h) { return c.SetChipBitsMode(h, 12); }, -1,
       {P({0xA5, 0})}, [](ZLVN08& c) { EXPECT_EQ(c.cambits, 8u); }},
      {"bits 16", [](ZLVN08& c, void* h) { return c.SetChipBitsMode(h, 16); }, 0, {P({0xA7, 1}), P({0xA5, 0})},
       [](ZLVN08& c) { EXPECT_EQ(c.chipoutputbits, 16u); }},
      {"SetDDR 1.0", [](ZLVN08& c, void* h) { return c.SetDDR(h, 1.0); }, 0, {P({0xA9, 0xFF}), P({0xA9, 0x11})},
       nullptr},
      {"SetDDR 2.0", [](ZLVN08& c, void* h) { return c.SetDDR(h, 2.0); }, 0, {P({0xA9, 0})}, nullptr},
      {"full live window", [](ZLVN08& c, void* h) { return c.SetChipResolution(h, 0, 0, 4164, 2796); }, 0,
       {P({0xA2, 0, 0, 0, 0, 0, 0x0B, 0x0E, 0, 0})},
       [](ZLVN08& c) {
         EXPECT_EQ(c.chipoutputsizex, kW);
         EXPECT_EQ(c.chipoutputsizey, 2830u);
         EXPECT_EQ(c.roixstart, 48u);
         EXPECT_EQ(c.roiystart, 28u);
       }},
  };
  lib().ccdimagew = 4164;
  lib().ccdimageh = 2796;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().ClearPackets();
    EXPECT_EQ(c.set(lib(), h()), c.result);
    EXPECT_EQ(Sent(), c.packets);
    if (c.check) c.check(lib());
  }
}

// The areas at the bins the camera offers; 3x3 is not among them and keeps the bins.
TEST_F(Zlvn08Lib, BinAreas) {
  EXPECT_EQ(lib().SetChipBinMode(h(), 2, 2), 0);
  EXPECT_EQ(lib().camxbin, 2u);
  EXPECT_EQ(lib().onlyStartX, 18u);
  EXPECT_EQ(lib().onlySizeY, 1398u);
  EXPECT_EQ(lib().overScanSizeY, 10u);
  EXPECT_EQ(lib().SetChipBinMode(h(), 3, 3), -1);
  EXPECT_EQ(lib().camxbin, 2u);
}

// The set-up per mode, and the settings re-sent before each exposure.
TEST_F(Zlvn08Lib, InitChipRegsPerMode) {
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  EXPECT_EQ(Sent(), (std::vector<sim::Bytes>{P({0xA7, 0}), P({0xA5, 0}), P({0xA0, 0}), P({0xA9, 0xFF}),
                                             P({0xA9, 0x11})}));
  EXPECT_EQ(lib().ccdimagew, 4164u);
  EXPECT_TRUE(model().Writes(0xB9).empty());

  model().ClearWrites();
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  const std::vector<Packet> p = model().Packets();
  EXPECT_EQ(Sent(), (std::vector<sim::Bytes>{P({0xA7, 1}), P({0xA5, 0}), P({0xA0, 1}), P({0xA9, 0xFF}),
                                             P({0xA9, 0x11}), P({0xA9, 0xFF}), P({0xA9, 0x44})}));
  EXPECT_EQ(regcase::Ws(model().Writes(0xB9)),
            (std::vector<W>{regcase::Fpga(1, 64), regcase::Fpga(57, 3), regcase::Fpga(57, 2)}));
  EXPECT_EQ(model().Exposures(), 1u) << "the memory filled by the init sequence";
  EXPECT_EQ(model().Drained(), 0u) << "no read while the camera is stopped";
  EXPECT_EQ(lib().ccdimagew, kW);
  EXPECT_EQ(lib().cambits, 16u);
  // After an exposure the drain reads the frame out and drops it: the
  // host's window, depth or debayer never apply to it.
  zlvtime::SetScale(1);  // the reads' time-outs run on the library's clock
  lib().flagquit = 0;
  lib().debayeronoff = 1;
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, kW, kH), 0);
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  EXPECT_EQ(model().Exposures(), 2u);
  EXPECT_GE(model().Drained(), 23000000u) << "drained";
  model().ClearPackets();
  lib().debayeronoff = 0;

  // Before each exposure: offset, red, green, blue, gain.
  const std::vector<sim::Bytes> resent = {P({0xA8}), P({0xA4, 0, 1, 0, 16, 0, 0, 0, 16, 0, 0, 0, 16}),
                                          P({0xA4, 0, 1, 0, 16, 0, 0, 0, 16, 0, 0, 0, 16}),
                                          P({0xA4, 0, 1, 0, 16, 0, 0, 0, 16, 0, 0, 0, 16}),
                                          P({0xA4, 0, 1, 0, 16, 0, 0, 0, 16, 0, 0, 0, 16})};
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  std::vector<sim::Bytes> want = resent;
  want.push_back(P({0xA6, 0}));
  EXPECT_EQ(Sent(), want);
}

// The live start re-sends the settings too, then only the host side starts.
TEST_F(Zlvn08Lib, TheLiveStartReSendsTheSettings) {
  ASSERT_NO_FATAL_FAILURE(StartTheStream(0));
  lib().camoffset = 3;
  model().ClearPackets();
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  const sim::Bytes a4 = P({0xA4, 0, 1, 0, 16, 0, 0, 0, 16, 0, 0, 0, 16});
  EXPECT_EQ(Sent(), (std::vector<sim::Bytes>{P({0xA8, 0, 3}), a4, a4, a4, a4}));
  EXPECT_EQ(lib().skipframes, 1);
  EXPECT_EQ(lib().StopLiveExposure(h()), 0);
  EXPECT_EQ(lib().flagquit, 1);
}

// A cancel in the wait or in the reads gives -1, nothing written.
TEST_F(Zlvn08Lib, ACancelIsNoFrame) {
  // The block reads' time-outs run on the library's clock: on the fast one a
  // slow bulk read would end the read before the cancel.
  zlvtime::SetScale(1);
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 10), 0);
  for (size_t at : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
    // At or past the event: the indexes count from the exposure, which the
    // bench may have begun before the hook is in place.
    std::atomic<bool> raised{false};
    model().SetHook([this, at, &raised](const ddrsim::Event& e) {
      if ((at == 1 && e.kind == ddrsim::Event::Kind::Count && e.index >= 1) ||
          (at == 4 && e.kind == ddrsim::Event::Kind::Block && e.index >= 4)) {
        lib().flagquit = 1;
        raised = true;
      }
    });
    std::vector<uint8_t> buf(64 * 10 * 2, 0xEE);
    uint32_t w, hh, bpp, ch;
    EXPECT_EQ(lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
    EXPECT_EQ(buf[0], 0xEE);
    model().SetHook(nullptr);
    EXPECT_TRUE(raised);
  }
}

// ---------------------------------------------------------------------------
// Through the C interface

// What the host gets of a memory frame: the frame the camera exposed with
// each row's last 4 samples and the bottom 26 rows as sent cleared (before
// the pairs go back, so the row pair across the border trades a cleared row
// for one with data).
std::vector<uint8_t> MemoryExpected(uint64_t n, const Geometry& g, const Delivery& d) {
  std::vector<uint8_t> out = usb3sim::Expected(n, g, d);
  const uint32_t ob = d.bits > 8 ? 2 : 1;
  for (uint32_t y = 0; y < d.h; y++)
    for (uint32_t x = 0; x < d.w; x++)
      if (NewgenCamera::PairedRow(d.y + y, g.height) >= g.height - 26 || d.x + x >= g.width - 4) memset(&out[(size_t{y} * d.w + x) * ob], 0, ob);
  return out;
}

class Zlvn08Host : public host::CameraHostTest<NewgenCamera> {
 protected:
  void* Open(uint8_t streammode) {
    sim::SetTestTimeLimit(std::chrono::seconds(280));  // whole 24 MB frames, slow under the sanitizers
    Plug(kPid, std::make_shared<NewgenCamera>(ProfileOf("ZLVN08"))).SetInLogLimit(0);
    return OpenTheCamera("ZLVN08-", [streammode](void* h) { ASSERT_EQ(SetZELVICStreamMode(h, streammode), 0); });
  }
};

// Live frames: the window at column 48 + x and row 28 of frames of the
// window's rows and 34 more, the marker copy skipped, the rows put back.
TEST_F(Zlvn08Host, LiveFrames) {
  zlvtime::SetScale(1);
  void* h = Open(1);
  ASSERT_NE(h, nullptr);
  model().Run();
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 10, 0, 640, 5), 0);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, {kW, 39, 8}, {58, 28, 640, 5, 8}, {640, 5, 8, 1}));
  ASSERT_EQ(SetZELVICResolution(h, 0, 100, 4164, 4), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, {kW, 38, 8}, {48, 28, 4164, 4, 8}, {4164, 4, 8, 1}, 1));
  EXPECT_EQ(StopZELVICLive(h), 0);
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// Single frames from the memory after the start-up in single-frame mode (the
// drain), at 16 and 8 bits, and with debayer on.
TEST_F(Zlvn08Host, SingleFrames) {
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(model().Exposures(), 1u) << "the start-up's frame";
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  struct Case {
    uint32_t bits, x, y, w, h;
  };
  for (const Case& c : {Case{16, 0, 0, 4212, 3}, Case{16, 4100, 2800, 112, 50}, Case{8, 5, 1, 4207, 2849}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.x << "," << c.y);
    ASSERT_EQ(SetZELVICBitsMode(h, c.bits), 0);
    ASSERT_EQ(SetZELVICResolution(h, c.x, c.y, c.w, c.h), 0);
    ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
    const uint32_t ob = c.bits / 8;
    std::vector<uint8_t> buf(size_t{c.w} * c.h * ob + 1, 0xEE);
    uint32_t w, hh, bpp, ch;
    int32_t r;
    // A frame after a change is dropped by the SDK.
    while ((r = GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data())) != 0) {
      ASSERT_GT(r, 0);
      ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
    }
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(bpp, c.bits);
    const std::vector<uint8_t> want =
        MemoryExpected(model().Exposures() - 1, {kW, kH, c.bits}, {c.x, c.y, c.w, c.h, c.bits});
    size_t bad = 0;
    for (size_t i = 0; i < want.size(); i++) bad += buf[i] != want[i];
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(buf[want.size()], 0xEE);
  }
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// An unplug in the middle of the memory's read ends it: no frame, nothing
// written (0xC295 is reset by nothing and recovered by nothing).
TEST_F(Zlvn08Host, UnplugDuringTheReadEndsIt) {
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 64, 10), 0);
  ASSERT_NO_FATAL_FAILURE(host::ExpectUnplugGivesNoFrame(model(), h, 64 * 10 * 2));
  EXPECT_EQ(model().Count(sim::Match::Endpoint(0x81)), 21u);
}

}  // namespace
