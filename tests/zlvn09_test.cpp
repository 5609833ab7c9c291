// The cooled 2496 x 2080 colour camera: its start-up per stream mode, the
// setters' command packets, the bin areas and the window cache, single
// frames from its memory with the column band cleared (16 and 8 bits), with
// and without the units it sends past its count, live frames across a window
// change that restarts the stream, and a cancel; over the real libusb against
// the bench's new-generation camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZLVN09.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/ddr_cancel.h"
#include "host/line_fixture.h"
#include "models/newgen_model.h"

namespace {

using newgensim::NewgenCamera;
using newgensim::Packet;
using newgensim::ProfileOf;

class Zlvn09Lib : public coolsim::LineCameraTest<ZLVN09, NewgenCamera, 0xC551, 4057> {
 protected:
  std::shared_ptr<NewgenCamera> MakeModel() override { return std::make_shared<NewgenCamera>(ProfileOf("ZLVN09")); }
  std::vector<uint8_t> Ops() {
    std::vector<uint8_t> v;
    for (const Packet& k : model().Packets()) v.push_back(k.op());
    return v;
  }
};

// Single frames: the whole sensor at 16 bits, speed 0 sent; live: the
// effective area, rows sent in A2, 8 bits.
TEST_F(Zlvn09Lib, StartUpPerStreamMode) {
  struct Case {
    const char* name;
    uint8_t streammode;
    std::vector<uint8_t> ops;
    uint32_t a0, a7, w, h, outy;
  };
  const Case cases[] = {
      {"single frames", 0, {0xA0, 0xA1, 0xA7}, 1, 1, 2496, 2080, 2080},
      {"live", 1, {0xA0, 0xA1, 0xA2, 0xA7}, 0, 0, 2456, 2068, 2080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().streammode = c.streammode;
    lib().camx = c.w;
    lib().camy = c.h;
    model().ClearPackets();
    EXPECT_EQ(lib().InitChipRegs(h()), 0);
    const std::vector<Packet> p = model().Packets();
    ASSERT_EQ(Ops(), c.ops);
    EXPECT_EQ(p[0].Be(1, 1), c.a0);
    EXPECT_EQ(p[1].Be(1, 1), 0u) << "speed 0";
    EXPECT_EQ(p.back().Be(1, 1), c.a7);
    EXPECT_EQ(lib().ccdimagew, c.w);
    EXPECT_EQ(lib().ccdimageh, c.h);
    EXPECT_EQ(lib().chipoutputsizex, 2496u);
    EXPECT_EQ(lib().chipoutputsizey, c.outy);
    EXPECT_EQ(lib().zelvicspeed, 0u);
  }
  // A window outside the live image fails the start-up.
  lib().camx = 2496;
  EXPECT_EQ(lib().InitChipRegs(h()), -1);
}

TEST_F(Zlvn09Lib, SettersSendTheirPackets) {
  struct Case {
    const char* name;
    uint8_t streammode;
    std::function<int32_t(ZLVN09&, void*)> call;
    uint8_t op;
    std::vector<uint16_t> words;  // the 16-bit words after the opcode, or the first byte alone
  };
  const Case cases[] = {
      {"gain 511", 0, [](ZLVN09& c, void* h) { return c.SetChipGain(h, 511); }, 0xA4, {511, 64, 0, 64, 0, 64}},
      {"gain 600", 0, [](ZLVN09& c, void* h) { return c.SetChipGain(h, 600); }, 0xA4, {511, 153, 0, 153, 0, 153}},
      {"offset as it is", 0, [](ZLVN09& c, void* h) { return c.SetChipOffset(h, 300); }, 0xA8, {300, 0, 0, 0, 0, 0}},
      {"12 bits are 8", 0, [](ZLVN09& c, void* h) { return c.SetChipBitsMode(h, 12); }, 0xA7, {0}},
      {"speed 2 in single frames is 0", 0, [](ZLVN09& c, void* h) { return c.SetChipSpeed(h, 2); }, 0xA1, {0}},
      {"speed 2 live", 1, [](ZLVN09& c, void* h) { return c.SetChipSpeed(h, 2); }, 0xA1, {2}},
      {"DDR 0.5 is off", 0, [](ZLVN09& c, void* h) { return c.SetDDR(h, 0.5); }, 0xA9, {0}},
      {"DDR 1 is on", 0, [](ZLVN09& c, void* h) { return c.SetDDR(h, 1.0); }, 0xA9, {1}},
      {"traffic", 0, [](ZLVN09& c, void* h) { return c.SetChipUSBTraffic(h, 7); }, 0xA5, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().streammode = c.streammode;
    model().ClearPackets();
    EXPECT_EQ(c.call(lib(), h()), 0);
    const std::vector<Packet> p = model().Packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].op(), c.op);
    if (c.words.size() == 1) {
      EXPECT_EQ(p[0].Be(1, 1), c.words[0]);
    } else {
      EXPECT_EQ(p[0].Words(c.words.size()), c.words);
    }
  }
  EXPECT_EQ(lib().zelvicspeed, 2u);
  lib().streammode = 0;
  EXPECT_EQ(lib().SetChipSpeed(h(), 2), 0);
  EXPECT_EQ(lib().zelvicspeed, 0u);
  EXPECT_EQ(lib().cambits, 8u);
}

// The same window again: the cache answers, live still sends its rows.
TEST_F(Zlvn09Lib, WindowCacheAndRows) {
  lib().streammode = 1;
  lib().ccdimagew = 2456;
  lib().ccdimageh = 2068;
  ASSERT_EQ(lib().SetChipResolution(h(), 10, 20, 64, 30), 0);
  EXPECT_EQ(lib().roixstart, 18u);
  EXPECT_EQ(lib().roiystart, 12u);
  EXPECT_EQ(lib().chipoutputsizey, 42u);
  lib().isresolutionupdate = 0;
  model().ClearPackets();
  ASSERT_EQ(lib().SetChipResolution(h(), 10, 20, 64, 30), 0);
  ASSERT_EQ(Ops(), std::vector<uint8_t>{0xA2});
  EXPECT_EQ(model().Packets()[0].Be(6, 2), 42u);
  EXPECT_EQ(model().Packets()[0].Be(8, 2), 20u);
  EXPECT_EQ(lib().isresolutionupdate, 0);
  EXPECT_EQ(lib().SetChipResolution(h(), 2400, 0, 57, 10), -1);
  // 2x2: the window in sensor pixels.
  ASSERT_EQ(lib().SetChipBinMode(h(), 2, 2), 0);
  EXPECT_EQ(lib().SetChipResolution(h(), 0, 0, 1229, 10), -1);
  EXPECT_EQ(lib().SetChipResolution(h(), 0, 0, 1228, 10), 0);
}

TEST_F(Zlvn09Lib, BinAreas) {
  struct Case {
    uint32_t bin;
    uint32_t only[4], over[4];
  };
  const Case cases[] = {{2, {4, 6, 1228, 1034}, {4, 1, 1228, 5}}, {1, {8, 12, 2456, 2068}, {8, 2, 2456, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bin);
    ASSERT_EQ(lib().SetChipBinMode(h(), c.bin, c.bin), 0);
    EXPECT_EQ(lib().camxbin, c.bin);
    const uint32_t only[4] = {lib().onlyStartX, lib().onlyStartY, lib().onlySizeX, lib().onlySizeY};
    const uint32_t over[4] = {lib().overScanStartX, lib().overScanStartY, lib().overScanSizeX, lib().overScanSizeY};
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(only[i], c.only[i]) << i;
      EXPECT_EQ(over[i], c.over[i]) << i;
    }
  }
  EXPECT_EQ(lib().SetChipBinMode(h(), 3, 3), 0);
  EXPECT_EQ(lib().camxbin, 1u);
}

TEST_F(Zlvn09Lib, Capabilities) {
  for (int id = 0; id < 70; id++) {
    const bool has = id <= 1 || (id >= 5 && id <= 10) || id == 12 || (id >= 14 && id <= 19) || id == 21 ||
                     id == 22 || id == 34 || id == 35 || id == 44 || id == 48 || (id >= 57 && id <= 59);
    EXPECT_EQ(lib().IsChipHasFunction(static_cast<CONTROL_ID>(id)), id == 20 ? 4 : has ? 0 : -1) << id;
  }
}

// ---------------------------------------------------------------------------
// Through the C interface

class Zlvn09Host : public host::CameraHostTest<NewgenCamera> {
 protected:
  void* Open(uint8_t streammode) {
    Plug(0xC551, std::make_shared<NewgenCamera>(ProfileOf("ZLVN09")));
    return OpenTheCamera("ZLVN09-", [streammode](void* h) { SetZELVICStreamMode(h, streammode); });
  }
  // Single frames have pixels 2472 to 2479 of every row cleared.
  std::vector<uint8_t> ExpectedFrame(uint64_t n, const usb3sim::Geometry& g, const usb3sim::Delivery& d) override {
    std::vector<uint8_t> v = usb3sim::Expected(n, g, d);
    if (!band_) return v;
    const uint32_t bytes = d.bits / 8;
    for (uint32_t y = 0; y < d.h; y++)
      for (uint32_t x = 2472; x < 2480; x++)
        if (x >= d.x && x < d.x + d.w)
          for (uint32_t b = 0; b < bytes; b++) v[(uint64_t{y} * d.w + (x - d.x)) * bytes + b] = 0;
    return v;
  }
  bool band_ = false;
};

// The whole sensor at 16 bits, the band cleared, pixel by pixel; with
// the units past the count and without them (the first read that times out
// ends the tail).
TEST_F(Zlvn09Host, FullSingleFramesWithTheBandCleared) {
  struct Case {
    const char* name;
    uint32_t bits;
    bool padding;
  };
  const Case cases[] = {{"16 bits", 16, true}, {"no units past the count", 16, false}};
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  band_ = true;
  // No stream runs here: the tail's 100 s time-out passes in 10 s.
  zlvtime::SetScale(10);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().SetPadding(c.padding);
    ASSERT_EQ(SetZELVICBitsMode(h, c.bits), 0);
    ASSERT_EQ(SetZELVICResolution(h, 0, 0, 2496, 2080), 0);
    ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
    std::vector<uint8_t> buf(2496u * 2080 * 2 + 16, 0xEE);
    ReadSingleFrame(h, buf, {2496, 2080, c.bits, 1});
    const usb3sim::Geometry g{2496, 2080, c.bits};
    ExpectFrame(buf, g, {0, 0, 2496, 2080, c.bits});
    EXPECT_EQ(model().Drained(), model().Content()) << "the memory read out";
  }
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// A window change while streaming restarts the stream with the new rows.
TEST_F(Zlvn09Host, LiveFramesAcrossAWindowChange) {
  void* h = Open(1);
  ASSERT_NE(h, nullptr);
  model().Run();
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 100, 20, 64, 10), 0);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, {2496, 22, 8}, {108, 12, 64, 10, 8}, {64, 10, 8, 1}));
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 32, 40), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, {2496, 52, 8}, {8, 12, 32, 40, 8}, {32, 40, 8, 1}));
  EXPECT_EQ(StopZELVICLive(h), 0);
}

TEST_F(Zlvn09Host, CancelAndUnplugGiveNoFrame) {
  using K = ddrsim::Event::Kind;
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 64, 10), 0);
  // 2080 rows of 2496: 632 big reads, then the tail.
  host::ExpectCancelsGiveNoFrame(model(), h, {{"fill wait", K::Count, 1}, {"block reads", K::Block, 2}, {"tail reads", K::Block, 640}},
                                 64 * 10 * 2, true);
}

}  // namespace
