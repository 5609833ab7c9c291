// The cooled 14304 x 10748 mono camera: its start-up per stream mode, the
// gain words with the read mode, the read modes, rows sent and windows (also
// binned), single frames from the frame memory through its own reader and
// live frames with the GPS header, cancels and an unplug during a read; over
// the real libusb against the bench's new-generation camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZLVN03.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/ddr_cancel.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/newgen_model.h"

namespace {

using newgensim::NewgenCamera;
using newgensim::Packet;
using newgensim::ProfileOf;
using regcase::Fpga;
using regcase::W;

class Zlvn03Lib : public coolsim::LineCameraTest<ZLVN03, NewgenCamera, 0xC414, 4065> {
  using Base = coolsim::LineCameraTest<ZLVN03, NewgenCamera, 0xC414, 4065>;

 public:
  void TearDown() override {
    lib().CancelExposing(h());
    Base::TearDown();
  }

 protected:
  std::shared_ptr<NewgenCamera> MakeModel() override { return std::make_shared<NewgenCamera>(ProfileOf("ZLVN03")); }
  std::vector<Packet> Packets() { return model().Packets(); }
  static std::vector<uint8_t> Ops(const std::vector<Packet>& p) {
    std::vector<uint8_t> v;
    for (const Packet& k : p) v.push_back(k.op());
    return v;
  }
  // The FPGA and sensor writes since the last clear.
  std::vector<W> Registers() {
    std::vector<W> v;
    for (const W& e : regcase::Ws(model().Writes()))
      if (e.request == 0xB8 || e.request == 0xB9) v.push_back(e);
    return v;
  }
};

// Both modes: A0, then gain (with read mode 0), offset x 16, traffic and
// the DDR switch; single frames neither clear FPGA 98 nor expose.
TEST_F(Zlvn03Lib, StartUpPerStreamMode) {
  struct Case {
    const char* name;
    uint8_t streammode;
    uint8_t a0, a9;
  };
  const Case cases[] = {{"single frames, the memory always on", 0, 1, 0xFF}, {"live stream", 1, 0, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().streammode = c.streammode;
    lib().camtime = 1234.0;
    model().ClearWrites();
    model().ClearPackets();
    EXPECT_EQ(lib().InitChipRegs(h()), 0);
    const std::vector<Packet> p = Packets();
    ASSERT_EQ(Ops(p), (std::vector<uint8_t>{0xA0, 0xA4, 0xA8, 0xA5, 0xA9}));
    EXPECT_EQ(p[0].Be(1, 1), c.a0);
    EXPECT_GE(p[1].ms - p[0].ms, c.streammode ? 200.0 : 400.0);
    EXPECT_EQ(p[1].Words(8), (std::vector<uint16_t>{1200, 8, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(p[2].Words(6), (std::vector<uint16_t>{4080, 0, 0, 0, 0, 0}));
    EXPECT_EQ(p[3].Be(1, 1), 50u);
    EXPECT_EQ(p[4].Be(1, 1), c.a9);
    EXPECT_EQ(Registers(), std::vector<W>{});
    EXPECT_EQ(lib().camtime, 1234.0);
    EXPECT_EQ(lib().cambits, c.streammode ? 8u : 16u);
  }
}

// The gain's words; the read mode rides in the last two.
TEST_F(Zlvn03Lib, GainWordsCarryTheReadMode) {
  struct Case {
    uint32_t mode;
    double gain;
    std::vector<uint16_t> words;
  };
  const Case cases[] = {
      {0, 100, {4000, 8, 0, 0, 0, 0, 0, 0}}, {0, 339, {4000, 247, 0, 0, 0, 0, 0, 0}},
      {5, 50, {2000, 8, 0, 0, 0, 0, 2, 1}},  {6, 10, {400, 8, 0, 0, 0, 0, 3, 0}},
      {7, 101, {4000, 9, 0, 0, 0, 0, 3, 1}}, {1, -5, {0, 8, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " gain " << c.gain);
    ASSERT_EQ(lib().SetReadMode(h(), c.mode), 0);
    model().ClearPackets();
    EXPECT_EQ(lib().SetChipGain(h(), c.gain), 0);
    const std::vector<Packet> p = Packets();
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].bytes.size(), 32u);
    EXPECT_EQ(p[0].op(), 0xA4);
    EXPECT_EQ(p[0].Words(8), c.words);
  }
}

TEST_F(Zlvn03Lib, EightReadModes) {
  uint32_t n = 0, w = 1, hh = 1, mode = 0;
  char name[64];
  ASSERT_EQ(lib().GetNumberOfReadModes(h(), &n), 0);
  EXPECT_EQ(n, 8u);
  for (uint32_t m = 0; m < 8; m++) {
    ASSERT_EQ(lib().GetReadModeName(h(), m, name), 0);
    EXPECT_EQ(std::string(name), "Full Frame Read Mode #" + std::to_string(m));
    ASSERT_EQ(lib().GetReadModeResolution(h(), m, &w, &hh), 0);
    EXPECT_EQ(w, 14304u);
    EXPECT_EQ(hh, 10748u);
  }
  EXPECT_EQ(lib().GetReadModeName(h(), 8, name), -1);
  EXPECT_STREQ(name, "NON-EXIST");
  EXPECT_EQ(lib().GetReadModeResolution(h(), 8, &w, &hh), -1);
  EXPECT_EQ(w + hh, 0u);
  ASSERT_EQ(lib().SetReadMode(h(), 3), 0);
  EXPECT_EQ(lib().SetReadMode(h(), 8), -1);
  ASSERT_EQ(lib().GetReadMode(h(), &mode), 0);
  EXPECT_EQ(mode, 3u);
}

// Rows sent in A2 start 81 down, unforced; single frames read 300 rows at
// least. A window is checked in sensor pixels whatever the bin.
TEST_F(Zlvn03Lib, WindowsAndRowsSent) {
  struct Case {
    const char* name;
    uint8_t streammode;
    uint32_t bin;
    uint32_t x, y, xs, ys;
    bool ignoreoverscan;
    int32_t result;
    uint32_t rows, ystart;  // A2
    uint32_t roix, roiy, roixs, roiys;
  };
  const Case cases[] = {
      {"single, short", 0, 1, 100, 20, 64, 10, false, 0, 300, 101, 100, 92, 64, 10},
      {"single, an even start stays even", 0, 1, 0, 1, 64, 10, false, 0, 300, 82, 0, 92, 64, 10},
      {"single, tall", 0, 1, 0, 0, 14304, 400, false, 0, 492, 81, 0, 92, 14304, 400},
      {"live", 1, 1, 0, 20, 64, 10, false, 0, 102, 101, 0, 92, 64, 10},
      {"full width past the overscan: the whole width", 0, 1, 0, 0, 14304, 10, true, 0, 300, 81, 0, 92, 14304, 10},
      {"2x2 at the sensor's edge", 0, 2, 0, 0, 7152, 5374, false, 0, 10840, 81, 0, 92, 14304, 10748},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().streammode = c.streammode;
    lib().ignoreoverscan = c.ignoreoverscan;
    ASSERT_EQ(lib().SetChipBinMode(h(), c.bin, c.bin), 0);
    model().ClearPackets();
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.xs, c.ys), c.result);
    const std::vector<Packet> p = Packets();
    ASSERT_EQ(Ops(p), std::vector<uint8_t>{0xA2});
    EXPECT_EQ(p[0].Be(6, 2), c.rows);
    EXPECT_EQ(p[0].Be(8, 2), c.ystart);
    EXPECT_EQ(lib().roixstart, c.roix);
    EXPECT_EQ(lib().roiystart, c.roiy);
    EXPECT_EQ(lib().roixsize, c.roixs);
    EXPECT_EQ(lib().roiysize, c.roiys);
  }
  // Binned windows that would outgrow the sensor (and the frame buffers).
  lib().streammode = 0;
  lib().ignoreoverscan = false;
  ASSERT_EQ(lib().SetChipBinMode(h(), 2, 2), 0);
  model().ClearPackets();
  EXPECT_EQ(lib().SetChipResolution(h(), 0, 0, 7152, 5375), -1);
  EXPECT_EQ(lib().SetChipResolution(h(), 0, 0, 7152, 10748), -1);
  EXPECT_EQ(lib().SetChipResolution(h(), 1, 0, 7152, 10), -1);
  EXPECT_TRUE(Packets().empty());
}

TEST_F(Zlvn03Lib, CapabilitiesRangesAndWhiteBalance) {
  for (int id = 0; id < 70; id++) {
    const bool has = (id <= 1) || (id >= 5 && id <= 8) || id == 10 || id == 12 || (id >= 14 && id <= 18) ||
                     id == 21 || id == 22 || id == 34 || id == 35 || id == 44 || id == 48 || (id >= 57 && id <= 60);
    EXPECT_EQ(lib().IsChipHasFunction(static_cast<CONTROL_ID>(id)), id == 20 ? 0 : has ? 0 : -1) << id;
  }
  struct Case {
    CONTROL_ID id;
    double min, max, step;
  };
  const Case ranges[] = {{CONTROL_GAIN, 0, 339, 1},   {CONTROL_WBRED, 1, 4000, 1},
                         {CONTROL_WBBLUE, 1, 4000, 1}, {CONTROL_WBGREEN, 1, 4000, 1},
                         {CONTROL_OFFSET, 0, 255, 1}, {CONTROL_EXPOSETIME, 1, 3600000000.0, 1}};
  for (const Case& c : ranges) {
    double mn = -9, mx = -9, st = -9;
    ASSERT_EQ(lib().GetControlMinMaxStepValue(c.id, &mn, &mx, &st), 0) << c.id;
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(st, c.step);
  }
  // A balance is stored and the exposure sent again.
  lib().camtime = 4321.0;
  model().ClearPackets();
  EXPECT_EQ(lib().SetChipWBRed(h(), 7), 0);
  EXPECT_EQ(lib().SetChipWBBlue(h(), 9), 0);
  EXPECT_EQ(lib().camred2green, 7.0);
  EXPECT_EQ(lib().camblue2green, 9.0);
  const std::vector<Packet> p = Packets();
  ASSERT_EQ(Ops(p), (std::vector<uint8_t>{0xA3, 0xA3}));
  EXPECT_EQ(p[0].Be(1, 4), 4321u);
}

// Up to 10 s the exposure sequence writes nothing at all.
TEST_F(Zlvn03Lib, ShortExposuresWriteNoRegister) {
  lib().camtime = 1000.0;
  model().ClearWrites();
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  ASSERT_TRUE(ZlvWaitCameraThread(h(), kZlvThreadWaitMs));
  EXPECT_EQ(Registers(), std::vector<W>{});
  EXPECT_EQ(Ops(model().Packets(0xA6)), std::vector<uint8_t>{0xA6});
}

// ---------------------------------------------------------------------------
// Through the C interface

class Zlvn03Host : public host::CameraHostTest<NewgenCamera> {
 protected:
  void* Open(uint8_t streammode) {
    Plug(0xC414, std::make_shared<NewgenCamera>(ProfileOf("ZLVN03")));
    return OpenTheCamera("ZLVN03-", [streammode](void* h) { ASSERT_EQ(SetZELVICStreamMode(h, streammode), 0); });
  }
};

// A short window across the whole width: 300 rows read from the memory, the
// window cut below the 92 top rows, pixel by pixel.
TEST_F(Zlvn03Host, SingleFrameOfAShortFullWidthWindow) {
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 40, 14304, 10), 0);
  model().ClearWrites();
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf(14304u * 10 * 2 + 16, 0xEE);
  ReadSingleFrame(h, buf, {14304, 10, 16, 1});
  const usb3sim::Geometry g{14304, 300, 16};
  EXPECT_EQ(model().FrameGeometry(), g);
  ExpectFrame(buf, g, {0, 92, 14304, 10, 16});
  EXPECT_EQ(model().Packets(0xA6).size(), 1u);
  const std::vector<Packet> a2 = model().Packets(0xA2);
  ASSERT_FALSE(a2.empty());
  EXPECT_EQ(a2.back().Be(8, 2), 121u);
  std::vector<W> fpga;
  for (const W& w : regcase::Ws(model().Writes()))
    if (w.request == 0xB9) fpga.push_back(w);
  // FPGA 98 cleared before the transfer, the frame engine idled after it.
  EXPECT_EQ(fpga, (std::vector<W>{Fpga(98, 0), Fpga(35, 0)}));
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// Live frames with GPS: the header's rows are raw; the save area holds
// 110000 of the 11 x 14304 bytes, and nothing is written past the buffer.
TEST_F(Zlvn03Host, LiveFramesWithGps) {
  void* h = Open(1);
  ASSERT_NE(h, nullptr);
  usb3sim::GpsHeader gps;
  gps.on = true;
  model().SetGps(gps);
  model().Run();
  ASSERT_EQ(SetZELVICParam(h, CONTROL_GPSON, 1), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 14304, 20), 0);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  const size_t frame = 14304u * 20, held = 110000;
  std::vector<uint8_t> buf(frame + 1, 0xEE);
  uint32_t w, hh, bpp, ch;
  ASSERT_EQ(host::UntilFrame([&] { return GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()); }), 0);
  EXPECT_EQ(w, 14304u);
  EXPECT_EQ(hh, 20u);
  const usb3sim::Geometry g{14304, 112, 8};
  std::vector<uint8_t> sent(g.FrameBytes());
  bool found = false;
  for (uint64_t n = 0; n <= model().FramesSent() + 1 && !found; n++) {
    usb3sim::Usb3Camera::WireImage(n, g, gps, sent.data());
    found = memcmp(buf.data(), sent.data(), held) == 0 &&
            memcmp(buf.data() + held, sent.data() + 14304u * 92 + held, frame - held) == 0;
  }
  EXPECT_TRUE(found) << "the held header, then the window";
  EXPECT_EQ(buf[frame], 0xEE);
  // Without GPS the frames are the window, pixel by pixel.
  ASSERT_EQ(SetZELVICParam(h, CONTROL_GPSON, 0), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, g, {0, 92, 14304, 20, 8}, {14304, 20, 8, 1}));
  EXPECT_EQ(StopZELVICLive(h), 0);
}

// A cancel in either wait or in the transfer is no frame; so is an unplug in
// the transfer (this camera gets no quit flag from the bus reset).
TEST_F(Zlvn03Host, CancelAndUnplugGiveNoFrame) {
  using K = ddrsim::Event::Kind;
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 640, 10), 0);
  // 300 rows of 14304: 522 big reads, then the tail.
  host::ExpectCancelsGiveNoFrame(model(), h, {{"fill wait", K::Count, 1}, {"block reads", K::Block, 2}, {"tail reads", K::Block, 530}},
                                 640 * 10 * 2, true);
}

}  // namespace
