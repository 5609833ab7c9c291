// The camera of the ZLVN05 design with three read modes: its modes, gain
// words, ranges and re-alignment, and what the camera receives at set-up
// per mode; its frames through the C interface are rows of newgen_host_test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ZLVN06.h"
#include "host/line_fixture.h"
#include "host/newgen_line.h"
#include "host/register_cases.h"
#include "models/newgen_model.h"
#include "models/realign_scrambler.h"

namespace {

using newgensim::Packet;

TEST(Zlvn06Object, ReadModes) {
  ZLVN06 cam;
  newgenhost::ExpectReadModes(cam, 3,
                              {{0, 0, 4096, 2048, "HDR MODE"},
                               {1, 0, 2048, 2048, "STD MODE LGC"},
                               {2, 0, 2048, 2048, "STD MODE HGC"},
                               {3, -1, 0, 0, "NON-EXIST"},
                               {5, -1, 0, 0, "NON-EXIST"}});
}

TEST(Zlvn06Object, ConstructionGainAndRanges) {
  ZLVN06 cam;
  EXPECT_EQ(cam.ccdchipw, 13.3);
  EXPECT_EQ(cam.ccdpixelw, 6.5);
  EXPECT_EQ(cam.ccdimagew, 4096u);
  EXPECT_EQ(cam.ccdimageh, 2048u);
  EXPECT_EQ(cam.epbulkin, 0x82);
  EXPECT_EQ(cam.readmode, 0u);
  struct Gain {
    double gain;
    uint16_t analog, digital;
  };
  for (const Gain& g : {Gain{63.0, 63, 8}, Gain{64.0, 63, 9}, Gain{263.0, 63, 208}, Gain{10.5, 10, 8}}) {
    const ZLVN05GainWords w = ZLVN05GainOf(g.gain, 63);
    EXPECT_EQ(w.analog, g.analog) << g.gain;
    EXPECT_EQ(w.digital, g.digital) << g.gain;
  }
  struct Range {
    CONTROL_ID id;
    int32_t result;
    double min, max;
  };
  const Range ranges[] = {{CONTROL_GAIN, 0, 0, 263},          {CONTROL_SPEED, 0, 0, 4},
                          {CONTROL_OFFSET, 0, 0, 31},         {CONTROL_TARGETTEMP, 0, -50, 50},
                          {CONTROL_USBTRAFFIC, 0, 0, 255},    {CONTROL_COOLTEMP, -1, 7, 7},
                          {CONTROL_COOLPWM, -1, 7, 7},        {CONTROL_MANUALPWM, -1, 7, 7}};
  for (const Range& r : ranges) {
    double mn = 7, mx = 7, st = 7;
    EXPECT_EQ(cam.GetControlMinMaxStepValue(r.id, &mn, &mx, &st), r.result) << r.id;
    EXPECT_EQ(mn, r.min) << r.id;
    EXPECT_EQ(mx, r.max) << r.id;
  }
  // The list of ZLVN05.
  ZLVN05 base;
  for (int id = 0; id <= CONTROL_ID60; id++) {
    EXPECT_EQ(cam.IsChipHasFunction(static_cast<CONTROL_ID>(id)), base.IsChipHasFunction(static_cast<CONTROL_ID>(id)))
        << id;
  }
}

// In read mode 1 a 16-bit row's pixel 1 becomes pixel 512; bytes 0 to 3
// stay; a mode past the three leaves the rows.
TEST(Zlvn06Object, Realignment) {
  std::vector<uint8_t> row(2048 * 2);
  for (size_t i = 0; i < row.size(); i++) row[i] = static_cast<uint8_t>(i * 13 + 1);
  std::vector<uint8_t> got = row;
  ZLVN06PixelReAlignment(got.data(), 2048, 1, 16, 1);
  EXPECT_EQ(got[512 * 2], row[2]);
  EXPECT_EQ(got[512 * 2 + 1], row[3]);
  EXPECT_TRUE(std::equal(row.begin(), row.begin() + 4, got.begin()));
  got = row;
  ZLVN06PixelReAlignment(got.data(), 2048, 1, 16, 3);
  EXPECT_EQ(got, row);
  // Round trips in every mode at 8 and 16 bits.
  for (int mode = 0; mode < 3; mode++) {
    const scramble::Layout& l = mode == 0 ? scramble::kZlvn06Hdr : scramble::kZlvn06Std;
    const uint32_t w = mode == 0 ? 4096 : 2048;
    for (uint32_t bytes : {1u, 2u}) {
      std::vector<uint8_t> ordered(size_t{w} * 3 * bytes);
      for (size_t i = 0; i < ordered.size(); i++) ordered[i] = static_cast<uint8_t>(i * 7 + i / 253);
      std::vector<uint8_t> f = scramble::Scramble(l, ordered.data(), w, 3, bytes, 77);
      ZLVN06PixelReAlignment(f.data(), static_cast<int>(w), 3, bytes == 1 ? 8 : 16, mode);
      EXPECT_EQ(f, scramble::Delivered(l, ordered.data(), w, 3, bytes, 77)) << mode << " " << bytes;
    }
  }
}

class Zlvn06Lib : public newgenhost::NewgenLineTest<ZLVN06, 0x2021, 4055> {
 protected:
  const char* Profile() const override { return "ZLVN06"; }
};

// The set-up per stream mode and read mode: FPGA 96 after the mode packets,
// the sizes of the mode; a mode set afterwards changes nothing until the
// next set-up.
TEST_F(Zlvn06Lib, SetUpSendsTheReadMode) {
  struct Case {
    int streammode;
    uint32_t readmode;
    size_t a0;
    uint32_t speed;
    int32_t skip;
    uint32_t width;
  };
  const Case cases[] = {{1, 0, 1, 2, 2, 4096}, {1, 1, 1, 2, 2, 2048}, {0, 2, 2, 1, 0, 2048}, {0, 0, 2, 1, 0, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.streammode << " " << c.readmode);
    model().ClearPackets();
    model().ClearWrites();
    lib().streammode = c.streammode;
    lib().readmode = c.readmode;
    ASSERT_EQ(lib().InitChipRegs(h()), 0);
    const std::vector<Packet> p = model().Packets();
    ASSERT_EQ(p.size(), c.a0);
    for (const Packet& k : p) EXPECT_EQ(k.Be(1, 1), c.streammode == 0 ? 1u : 0u);
    EXPECT_EQ(regcase::Ws(model().Writes(0xB9)), (std::vector<regcase::W>{regcase::Fpga(96, c.readmode)}));
    EXPECT_EQ(lib().zelvicspeed, c.speed);
    EXPECT_EQ(lib().skipframes, c.skip);
    EXPECT_EQ(lib().ccdimagew, c.width);
    ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 2), 0);
    EXPECT_EQ(lib().chipoutputsizex, c.width);
    EXPECT_EQ(model().FrameGeometry().width, c.width);
    // A new mode is stored only: the frame stays on the mode the camera runs.
    ASSERT_EQ(lib().SetReadMode(h(), c.width == 4096 ? 1 : 0), 0);
    ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 4), 0);
    EXPECT_EQ(lib().chipoutputsizex, c.width);
  }
}

// The first two complete live frames after a change are dropped (their
// byte count, nothing written), the third delivered.
TEST_F(Zlvn06Lib, TwoFramesAfterAChangeAreDropped) { ExpectFramesDroppedAfterAChange(2, 4096 * 2048); }

}  // namespace
