// The cooled 2112 x 2048 camera of the ZLVN05 design: its row-pair
// re-alignment, what its row changes against ZLVN05 (tables, set-up, fill
// count, memory length, burst operations); its frames through the C
// interface are a row of newgen_host_test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVN07.h"
#include "host/line_fixture.h"
#include "host/newgen_line.h"
#include "host/register_cases.h"
#include "models/newgen_model.h"
#include "models/realign_scrambler.h"
#include "watchdog.h"

namespace {

constexpr uint16_t kPid = 0x0205;
constexpr uint32_t kW = 2112, kH = 2048;

// ---------------------------------------------------------------------------
// Re-alignment by row pairs

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// A frame sent by the sensor comes back in order, frame number included
// where it displaced pixels; an odd last row stays as it came.
TEST(Zlvn07Realign, RoundTrips) {
  struct Case {
    uint32_t height, bytes;
  };
  for (const Case& c : {Case{4, 1}, Case{4, 2}, Case{5, 1}, Case{3, 2}}) {
    SCOPED_TRACE(testing::Message() << c.height << " rows, " << c.bytes << " bytes");
    const std::vector<uint8_t> ordered = Pattern(size_t{kW} * c.height * c.bytes);
    std::vector<uint8_t> frame = scramble::Scramble(scramble::kZlvn07, ordered.data(), kW, c.height, c.bytes, 0x04030201);
    ZLVN07PixelReAlignment(frame.data(), kW, static_cast<int>(c.height), c.bytes == 1 ? 8 : 16);
    EXPECT_EQ(frame, scramble::Delivered(scramble::kZlvn07, ordered.data(), kW, c.height, c.bytes, 0x04030201));
  }
}

// In 8 bits the first row of a pair starts with bytes 0, 8, 16, ... of the
// pair for 528 pixels, then 2, 10, ...; the second row with 1, 9, 17, ...;
// the first four bytes move like all others; an odd last row is untouched.
TEST(Zlvn07Realign, PairBytes) {
  std::vector<uint32_t> idx(size_t{kW} * 3);
  std::iota(idx.begin(), idx.end(), 0u);
  // Byte i of the frame carries i (mod 256); its origin is read back from
  // a second frame that carries i / 256.
  std::vector<uint8_t> lo(idx.size()), hi(idx.size());
  for (size_t i = 0; i < idx.size(); i++) {
    lo[i] = static_cast<uint8_t>(i);
    hi[i] = static_cast<uint8_t>(i >> 8);
  }
  ZLVN07PixelReAlignment(lo.data(), kW, 3, 8);
  ZLVN07PixelReAlignment(hi.data(), kW, 3, 8);
  auto from = [&](size_t at) { return static_cast<size_t>(hi[at]) << 8 | lo[at]; };
  EXPECT_EQ(from(0), 0u);
  EXPECT_EQ(from(1), 8u);
  EXPECT_EQ(from(2), 16u);
  EXPECT_EQ(from(527), 527u * 8);
  EXPECT_EQ(from(528), 2u);
  EXPECT_EQ(from(529), 10u);
  EXPECT_EQ(from(kW), 1u);
  EXPECT_EQ(from(kW + 1), 9u);
  EXPECT_EQ(from(kW + 2), 17u);
  EXPECT_EQ(from(kW + 528), 3u);
  for (size_t i = 2 * kW; i < 3 * kW; i++) ASSERT_EQ(from(i), i) << "the odd last row stays";
}

// ---------------------------------------------------------------------------
// The object on its own: where its row differs from ZLVN05's

TEST(Zlvn07Object, ConstructionAndMemory) {
  ZLVN07 cam;
  EXPECT_EQ(cam.epbulkin, 0x81);
  EXPECT_EQ(cam.camtime, 200.0);
  EXPECT_EQ(cam.ccdimagew, kW);
  EXPECT_EQ(cam.ccdimageh, kH);
  EXPECT_EQ(cam.ccdpixelw, 14.01);
  EXPECT_EQ(cam.ccdchipw, 60.0);
  EXPECT_EQ(cam.skipframes, 1);
  for (bool colour : {false, true}) {
    cam.IsColor = colour;
    EXPECT_EQ(cam.GetChipMemoryLength(), 14254128u) << colour;
  }
}

TEST(Zlvn07Object, CapabilitiesAndRanges) {
  ZLVN07 cam;
  ZLVN05 base;
  // ZLVN05's list without single mode and id 60.
  for (int id = 0; id <= CONTROL_ID60; id++) {
    const bool gone = id == CAM_SINGLEMODE || id == CONTROL_ID60;
    EXPECT_EQ(cam.IsChipHasFunction(static_cast<CONTROL_ID>(id)),
              gone ? -1 : base.IsChipHasFunction(static_cast<CONTROL_ID>(id)))
        << id;
  }
  // ZLVN05's ranges, without those of the cooler's temperature and power.
  for (int id = 0; id <= CONTROL_ID60; id++) {
    const bool gone = id == CONTROL_COOLTEMP || id == CONTROL_COOLPWM || id == CONTROL_MANUALPWM;
    double mn = 7, mx = 7, st = 7, bmn = 7, bmx = 7, bst = 7;
    const int32_t want = base.GetControlMinMaxStepValue(static_cast<CONTROL_ID>(id), &bmn, &bmx, &bst);
    EXPECT_EQ(cam.GetControlMinMaxStepValue(static_cast<CONTROL_ID>(id), &mn, &mx, &st), gone ? -1 : want) << id;
    if (gone) {
      EXPECT_EQ(mn, 7) << id;
      EXPECT_EQ(mx, 7) << id;
      EXPECT_EQ(st, 7) << id;
    } else if (want == 0) {
      EXPECT_EQ(mn, bmn) << id;
      EXPECT_EQ(mx, bmx) << id;
      EXPECT_EQ(st, bst) << id;
    }
  }
}

// ---------------------------------------------------------------------------
// The object over a handle

class Zlvn07Lib : public newgenhost::NewgenLineTest<ZLVN07, kPid, 4064> {
 protected:
  const char* Profile() const override { return "ZLVN07"; }
};

// Single-frame set-up: the mode twice, no speed, the memory not cleared,
// and the speed reported stays 1.
TEST_F(Zlvn07Lib, SingleFrameSetUp) {
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  EXPECT_EQ(Sent(), (std::vector<sim::Bytes>{P({0xA0, 1}), P({0xA0, 1})}));
  EXPECT_TRUE(model().Writes(0xB9).empty());
  EXPECT_EQ(lib().zelvicspeed, 1u);
  EXPECT_EQ(lib().GetChipSpeed(), 1.0);
  EXPECT_EQ(lib().cambits, 16u);
  EXPECT_EQ(lib().skipframes, 0);
}

// The burst operations are the base class's: -1 and nothing sent.
TEST_F(Zlvn07Lib, BurstOperationsSendNothing) {
  model().ClearWrites();
  EXPECT_EQ(lib().EnableBurstMode(h(), true), -1);
  EXPECT_EQ(lib().BurstModeStart(h(), 5), -1);
  EXPECT_EQ(lib().BurstModeEnd(h(), 5), -1);
  EXPECT_EQ(lib().SetBurstIDLE(h()), -1);
  EXPECT_EQ(lib().ReleaseBurstIDLE(h()), -1);
  EXPECT_EQ(lib().ResetFrameCounter(h()), -1);
  EXPECT_EQ(lib().EnableBurstCountFun(h(), true), -1);
  EXPECT_TRUE(model().Writes(0xBD).empty());
  EXPECT_TRUE(model().Writes(0xB9).empty());
}

// The live fill count is the 3-byte big-endian count.
TEST_F(Zlvn07Lib, GetDdrReadsTheCount) {
  lib().streammode = 1;
  lib().GetDDR(h());
  EXPECT_EQ(model().Count(sim::Match::ControlIn(0xBC)), 1u);
}

}  // namespace
