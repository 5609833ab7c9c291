// The cooled 14304 x 10748 mono camera read from the sensor's top-left
// corner: its start-up per stream mode, the exposure's FPGA pulse train on
// the library's clock, windows whose offset is ignored (also binned), the
// bits setter re-applying the window, the gain words, and single frames from
// its memory counted in 4-byte units, cancels and an unplug during a read;
// over the real libusb against the bench's new-generation camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZLVN02.h"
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

class Zlvn02Lib : public coolsim::LineCameraTest<ZLVN02, NewgenCamera, 0xC412, 4060> {
 protected:
  std::shared_ptr<NewgenCamera> MakeModel() override { return std::make_shared<NewgenCamera>(ProfileOf("ZLVN02")); }
  std::vector<uint8_t> Ops() {
    std::vector<uint8_t> v;
    for (const Packet& k : model().Packets()) v.push_back(k.op());
    return v;
  }
  std::vector<usb3sim::Write> Fpgas() {
    std::vector<usb3sim::Write> v;
    for (const usb3sim::Write& w : model().Writes())
      if (w.request == 0xB9) v.push_back(w);
    return v;
  }
};

// A0 only: gain, offset, traffic and the DDR switch are not sent again.
TEST_F(Zlvn02Lib, StartUpPerStreamMode) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    lib().streammode = mode;
    model().ClearWrites();
    model().ClearPackets();
    const double start = zlvtime::NowMs();
    EXPECT_EQ(lib().InitChipRegs(h()), 0);
    EXPECT_GE(zlvtime::NowMs() - start, mode ? 200.0 : 400.0);
    ASSERT_EQ(Ops(), std::vector<uint8_t>{0xA0});
    EXPECT_EQ(model().Packets()[0].Be(1, 1), mode ? 0u : 1u);
    EXPECT_TRUE(Fpgas().empty());
    EXPECT_EQ(lib().cambits, mode ? 8u : 16u);
    EXPECT_EQ(lib().skipframes, mode ? 1 : 0);
  }
}

// One pulse on 63, 98 set, the exposure's pulse on 57, each write followed
// by its pause; no command packet.
TEST_F(Zlvn02Lib, ExposureStartsByFpgaPulses) {
  model().ClearWrites();
  model().ClearPackets();
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  const std::vector<usb3sim::Write> w = Fpgas();
  const std::vector<W> want = {Fpga(63, 0), Fpga(63, 1), Fpga(63, 0), Fpga(98, 1), Fpga(57, 1), Fpga(57, 0)};
  ASSERT_EQ(regcase::Ws(w), want);
  const double pause[] = {50, 50, 50, 50, 100};
  for (size_t i = 0; i + 1 < w.size(); i++) EXPECT_GE(w[i + 1].ms - w[i].ms, pause[i]) << i;
  EXPECT_TRUE(Ops().empty());
  EXPECT_EQ(model().Exposures(), 1u) << "the camera exposes on 57's pulse";
  EXPECT_EQ(lib().exposurestate.load(), 1);
}

// The frame is the top-left corner, checked in sensor pixels whatever the
// bin; nothing is sent.
TEST_F(Zlvn02Lib, WindowsIgnoreTheirOffset) {
  struct Case {
    const char* name;
    uint32_t bin, x, y, xs, ys;
    int32_t result;
    uint32_t w, h;
  };
  const Case cases[] = {
      {"offset ignored", 1, 100, 100, 1000, 1000, 0, 1000, 1000},
      {"whole sensor", 1, 0, 0, 14304, 10748, 0, 14304, 10748},
      {"past the right edge", 1, 1, 0, 14304, 10, -1, 0, 0},
      {"2x2 at the edge", 2, 0, 0, 7152, 5374, 0, 14304, 10748},
      {"2x2 twice the sensor's rows", 2, 0, 0, 7152, 10748, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(lib().SetChipBinMode(h(), c.bin, c.bin), 0);
    model().ClearPackets();
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.xs, c.ys), c.result);
    EXPECT_TRUE(Ops().empty());
    if (c.result != 0) continue;
    EXPECT_EQ(lib().chipoutputsizex, c.w);
    EXPECT_EQ(lib().chipoutputsizey, c.h);
    EXPECT_EQ(lib().roixstart + lib().roiystart, 0u);
    EXPECT_EQ(lib().roixsize, c.w);
    EXPECT_EQ(lib().roiysize, c.h);
    EXPECT_EQ(lib().lastx, c.x);
    EXPECT_EQ(lib().lasty, c.y);
  }
}

TEST_F(Zlvn02Lib, BitsReapplyTheWindow) {
  ASSERT_EQ(lib().SetChipResolution(h(), 10, 10, 640, 20), 0);
  model().ClearPackets();
  EXPECT_EQ(lib().SetChipBitsMode(h(), 12), 0);
  EXPECT_TRUE(Ops().empty()) << "no A7 for 12 bits";
  EXPECT_EQ(lib().SetChipBitsMode(h(), 8), 0);
  ASSERT_EQ(Ops(), std::vector<uint8_t>{0xA7});
  EXPECT_EQ(model().Packets()[0].Be(1, 1), 0u);
  EXPECT_EQ(lib().psize, 640u * 20);
  // A stopped stream empties the window cache: the window in effect stays.
  EXPECT_EQ(lib().StopLiveExposure(h()), 0);
  EXPECT_EQ(lib().SetChipBitsMode(h(), 16), 0);
  EXPECT_EQ(lib().chipoutputsizex, 640u);
  EXPECT_EQ(lib().chipoutputsizey, 20u);
  EXPECT_EQ(lib().psize, 640u * 20 * 2);
}

TEST_F(Zlvn02Lib, GainWordsCapabilitiesAndModes) {
  struct Case {
    double gain;
    std::vector<uint16_t> words;
  };
  const Case cases[] = {{100, {4000, 16, 0, 0, 0, 0}}, {339, {4000, 255, 0, 0, 0, 0}}, {50, {2000, 16, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    model().ClearPackets();
    EXPECT_EQ(lib().SetChipGain(h(), c.gain), 0);
    const std::vector<Packet> p = model().Packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].op(), 0xA4);
    EXPECT_EQ(p[0].Words(6), c.words) << c.gain;
  }
  for (int id = 0; id < 70; id++) {
    const bool has = id <= 1 || (id >= 5 && id <= 8) || id == 10 || id == 14 || id == 15 || id == 16 || id == 18 ||
                     id == 21 || id == 22 || id == 34 || id == 35 || id == 48 || (id >= 57 && id <= 60) || id == 20;
    EXPECT_EQ(lib().IsChipHasFunction(static_cast<CONTROL_ID>(id)), has ? 0 : -1) << id;
  }
  EXPECT_EQ(lib().SetChipUSBTraffic(h(), 10), -1);
  uint32_t n = 0;
  char name[32];
  EXPECT_EQ(lib().GetNumberOfReadModes(h(), &n), 0);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(lib().GetReadModeName(h(), 0, name), 0);
  EXPECT_STREQ(name, "STANDARD MODE");
}

// ---------------------------------------------------------------------------
// Through the C interface

class Zlvn02Host : public host::CameraHostTest<NewgenCamera> {
 protected:
  void* Open() {
    Plug(0xC412, std::make_shared<NewgenCamera>(ProfileOf("ZLVN02")));
    return OpenTheCamera("ZLVN02-", [](void* h) { ASSERT_EQ(SetZELVICStreamMode(h, 0), 0); });
  }
};

// A full-width window 100 rows down: its offset is ignored, the frame is the
// memory's first rows, pixel by pixel; the engine is not set idle.
TEST_F(Zlvn02Host, SingleFrameOfAWindowWhoseOffsetIsIgnored) {
  void* h = Open();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 100, 14304, 8), 0);
  model().ClearWrites();
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf(14304u * 8 * 2 + 16, 0xEE);
  ReadSingleFrame(h, buf, {14304, 8, 16, 1});
  const usb3sim::Geometry g{14304, 40, 16};
  ExpectFrame(buf, g, {0, 0, 14304, 8, 16});
  EXPECT_EQ(model().Exposures(), 1u);
  EXPECT_TRUE(model().Packets(0xA2).empty());
  EXPECT_TRUE(model().Packets(0xA6).empty());
  std::vector<W> fpga;
  for (const W& w : regcase::Ws(model().Writes()))
    if (w.request == 0xB9) fpga.push_back(w);
  const std::vector<W> want = {Fpga(63, 0), Fpga(63, 1), Fpga(63, 0), Fpga(98, 1),
                               Fpga(57, 1), Fpga(57, 0), Fpga(98, 0)};
  EXPECT_EQ(fpga, want) << "98 cleared before the transfer, no idle after it";
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// A cancel in the waits or the transfer is no frame; so is an unplug in the
// transfer (this camera gets no quit flag from the bus reset).
TEST_F(Zlvn02Host, CancelAndUnplugGiveNoFrame) {
  using K = ddrsim::Event::Kind;
  void* h = Open();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 14304, 8), 0);
  // 40 rows of 14304 in the memory: 69 big reads, then the tail.
  host::ExpectCancelsGiveNoFrame(model(), h, {{"fill wait", K::Count, 1}, {"block reads", K::Block, 2}, {"tail reads", K::Block, 71}},
                                 14304u * 8 * 2, true);
}

}  // namespace
