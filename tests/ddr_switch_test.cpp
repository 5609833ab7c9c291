// GetDDR of every camera class that has one: in live mode it answers the
// frame memory's fill count and leaves the DDR switch alone, so what the
// camera then receives (the switch itself, or a clock divider chosen by it)
// still follows the switch, and in single-frame mode the switch is answered
// again. Through the C interface where the factory creates the class, over
// the real libusb against a simulated camera with a DDR frame memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVK13C.h"
#include "ZLVT06COOLBASE.h"
#include "host/camera_host.h"
#include "host/line_fixture.h"
#include "models/ddr_model.h"

namespace {

using ddrsim::DdrCamera;

// The fill count the camera answers; it fits the 16 bits GetDDR keeps.
constexpr int64_t kCount = 0x1234;

// A memory that answers `count` whatever the camera exposed.
ddrsim::Layout Counting(int64_t count) {
  ddrsim::Layout l;
  l.headBlock = 0;
  l.countBias = count;
  return l;
}

struct Case {
  const char* name;
  uint16_t pid;
  bool colour;
  const char* prefix;
  // A call after which the camera has received what it derives from the
  // switch: FPGA register `reg` holding `value`. None for the classes that
  // derive nothing from it.
  std::function<int32_t(void*)> update;
  uint16_t reg, value;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

int32_t SetGain(void* handle) { return SetZELVICParam(handle, CONTROL_GAIN, 20); }
int32_t SixteenBits(void* handle) { return SetZELVICBitsMode(handle, 16); }

const Case kCases[] = {
    // The next update writes the switch to FPGA 30 again when it differs from
    // the copy last written.
    {"ZLVK02M", 0xC164, false, "ZLVK02M-", SetGain, 30, 1},
    {"ZLVK07M", 0xC184, false, "ZLVK07M-", SetGain, 30, 1},
    {"ZLVK07C", 0xC184, true, "ZLVK07C-", SetGain, 30, 1},
    // Live 16-bit frames through the memory take the slower pixel clock.
    {"ZLVK04C", 0xC168, true, "ZLVK04C-", SixteenBits, 11, 3},
    {"ZLVK03C", 0xC166, true, "ZLVK03C-", nullptr, 0, 0},
    {"ZLVK11C", 0xC248, true, "ZLVK11C-", nullptr, 0, 0},
    {"ZLVK01C", 0xC129, true, "ZLVK01C-", nullptr, 0, 0},
};

class DdrSwitch : public host::CameraHostTest<DdrCamera>, public ::testing::WithParamInterface<Case> {};

TEST_P(DdrSwitch, FillCountInLiveModeLeavesTheSwitch) {
  const Case& k = GetParam();
  Plug(k.pid, std::make_shared<DdrCamera>(ddrsim::StreamingCamera(k.colour)));
  void* handle = OpenTheCamera(k.prefix);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(GetZELVICParam(handle, CONTROL_DDR), 1.0) << "the switch starts on";
  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  model().SetLayout(Counting(kCount));
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_DDR), static_cast<double>(kCount));
  if (k.update) {
    ASSERT_EQ(k.update(handle), 0);
    const auto fpga = model().Fpga();
    ASSERT_EQ(fpga.count(k.reg), 1u);
    EXPECT_EQ(fpga.at(k.reg), k.value);
  }
  ASSERT_EQ(SetZELVICStreamMode(handle, 0), 0);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_DDR), 1.0) << "the switch as it was";
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Classes, DdrSwitch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The classes the factory creates for no camera type, on the library object:
// the count saturated at 16 bits; the switch untouched.
template <class Lib>
class Fill : public coolsim::LineCameraTest<Lib, DdrCamera> {
 protected:
  void ExpectFill(int64_t count, double live) {
    SCOPED_TRACE(count);
    Lib& c = this->lib();
    c.ddrvalue = 1;
    this->model().SetLayout(Counting(count));
    c.streammode = 1;
    EXPECT_EQ(c.GetDDR(this->h()), live);
    c.streammode = 0;
    EXPECT_EQ(c.GetDDR(this->h()), 1.0) << "the switch as it was";
  }
};

using Zlvk06mFill = Fill<ZLVK06M>;
TEST_F(Zlvk06mFill, CountSaturatesAndLeavesTheSwitch) {
  ExpectFill(kCount, kCount);
  ExpectFill(0x12345, 65535);
}

using Zlvk13cFill = Fill<ZLVK13C>;
TEST_F(Zlvk13cFill, CountSaturatesAndLeavesTheSwitch) {
  ExpectFill(kCount, kCount);
  ExpectFill(0x12345, 65535);
}

}  // namespace
