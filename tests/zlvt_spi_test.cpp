// What the IMX193 (ZLVK11C) and IMX071 (ZLVK04C) cameras share in the body
// of the sensors that sleep their SPI link, driven over a libusb handle on the
// simulated bus and checked in the registers the camera received.
#include <gtest/gtest.h>

#include <cstdint>

#include "ZLVK04C.h"
#include "ZLVK11C.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/ddr_model.h"

namespace {

// The live line length of each camera: `ref` pixel clocks and 256 a traffic
// unit at super speed, else `slow` x `ref` and `step` a unit.
template <class Cam>
struct Line;
template <>
struct Line<ZLVK11C> {
  static constexpr uint64_t ref = 1280, slow = 5, step = 512;
};
template <>
struct Line<ZLVK04C> {
  static constexpr uint64_t ref = 1518, slow = 6, step = 768;
};

template <class Cam>
class SpiSensorTest : public regcase::RegisterTest<Cam, ddrsim::DdrCamera> {};

using Cameras = testing::Types<ZLVK11C, ZLVK04C>;
TYPED_TEST_SUITE(SpiSensorTest, Cameras);

// A live traffic beyond the control's range (0 to 60) is taken like any
// other; a line longer than the 32-bit line-length registers hold is the
// longest they hold, never the short line its low 32 bits would make.
TYPED_TEST(SpiSensorTest, TrafficBeyondTheRangeLengthensTheLineUpToTheRegisters) {
  using L = Line<TypeParam>;
  auto& lib = this->lib();
  ASSERT_EQ(lib.InitChipRegs(this->h()), 0);
  ASSERT_EQ(lib.hmax_ref, L::ref);
  double mn = 0, mx = 0;
  ASSERT_EQ(lib.GetControlMinMaxStepValue(CONTROL_USBTRAFFIC, &mn, &mx, nullptr), 0);
  EXPECT_EQ(mx, 60.0);
  // The largest high-speed traffic whose line still fits 32 bits.
  const uint32_t fits = static_cast<uint32_t>((0xFFFFFFFFull - L::slow * L::ref) / L::step);
  const struct {
    uint8_t superspeed;
    uint32_t traffic;
    uint64_t hmax;
  } cases[] = {
      {1, 61, L::ref + 256 * 61},
      {0, 61, L::slow * L::ref + L::step * 61},
      {0, fits, L::slow * L::ref + L::step * fits},
      {0, fits + 1, 0xFFFFFFFF},
      {1, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  lib.streammode = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.superspeed) << " " << c.traffic);
    lib.is_superspeed = c.superspeed;
    EXPECT_EQ(lib.SetChipUSBTraffic(this->h(), c.traffic), 0);
    EXPECT_EQ(lib.usbtraffic, c.traffic);
    EXPECT_EQ(lib.hmax, c.hmax);
    EXPECT_EQ(this->Field(usb3sim::fpga::kHmax), c.hmax);
  }
  // A single-frame camera runs without extra traffic.
  lib.streammode = 0;
  EXPECT_EQ(lib.SetChipUSBTraffic(this->h(), 30), 0);
  EXPECT_EQ(lib.usbtraffic, 0u);
  EXPECT_EQ(this->Field(usb3sim::fpga::kHmax), L::ref);
}

}  // namespace
