// The sensor family of the USB3 line through the C interface, as a host
// program uses it: every camera type found by a scan of its product id and
// model block, with its id prefix and the controls it offers; and single
// and live frames of a window, pixel by pixel, for a model of each base.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "host/camera_host.h"
#include "host/poll.h"
#include "models/usb3_model.h"

namespace {

using usb3sim::Usb3Camera;

struct TypeCase {
  const char* name;
  uint16_t pid;
  uint8_t subtype;
  bool colour;    // the model block
  const char* prefix;  // null: the type has no driver and is refused
  bool cooler, wb;
  int32_t bayer;  // IsZELVICControlAvailable(CAM_BAYERPATTERN)
};

class FamilyScan : public host::CameraHostTest<Usb3Camera>, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(FamilyScan, TypePrefixAndControls) {
  const TypeCase& c = GetParam();
  Usb3Camera::Options options;
  options.headCopy = true;
  options.colour = c.colour;
  options.subtype = c.subtype;
  Plug(c.pid, std::make_shared<Usb3Camera>(options));
  model_->SetGeometry({64, 64, 16});
  model_->Run();
  if (c.prefix == nullptr) {
    ASSERT_EQ(InitZELVICResource(), 0);
    EXPECT_EQ(ScanZELVIC(), 0u) << "a type without a driver is not listed";
    return;
  }
  void* handle = OpenTheCamera(c.prefix);
  ASSERT_NE(handle, nullptr);
  for (CONTROL_ID id : {CONTROL_COOLTEMP, CONTROL_COOLPWM, CONTROL_MANUALPWM, CONTROL_TARGETTEMP})
    EXPECT_EQ(IsZELVICControlAvailable(handle, id), c.cooler ? 0 : -1) << id;
  for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN})
    EXPECT_EQ(IsZELVICControlAvailable(handle, id), c.wb ? 0 : -1) << id;
  EXPECT_EQ(IsZELVICControlAvailable(handle, CAM_BAYERPATTERN), c.bayer);
  EXPECT_EQ(IsZELVICControlAvailable(handle, CONTROL_GAIN), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// clang-format off
const TypeCase kTypes[] = {
    {"ZLVT05M", 0x0175, 0, false, "ZLVT05M-", false, false, -1},
    {"ZLVT05C", 0x0175, 0, true, "ZLVT05C-", false, true, 4},
    {"ZLVK05M", 0xC175, 0, false, "ZLVK05M-", true, false, -1},
    {"ZLVK05C", 0xC175, 0, true, "ZLVK05C-", true, true, 4},
    {"ZLVT06C", 0x0179, 0, true, "ZLVT06C-", false, true, 1},
    {"ZLVT06M", 0x0179, 0, false, "ZLVT06M-", false, false, -1},
    {"ZLVK06M", 0xC179, 0, false, "ZLVK06M-", true, false, -1},
    {"ZLVK06C", 0xC179, 0, true, "ZLVK06C-", true, true, 1},
    {"ZLVK17", 0xC179, 1, false, "ZLVK17-", true, false, -1},
    {"ZLVT08C", 0x0186, 0, true, "ZLVT08C-", false, true, 4},
    {"ZLVT09C", 0x0225, 0, true, "ZLVT09C-", false, true, 1},
    {"ZLVK09C", 0xC225, 0, true, "ZLVK09C-", true, true, 1},
    {"ZLVT12C", 0x0291, 0, true, "ZLVT12C-", false, true, 1},
    {"ZLVT12M", 0x0291, 0, false, "ZLVT12M-", false, false, -1},
    {"ZLVK12M", 0xC291, 0, false, "ZLVK12M-", true, false, -1},
    {"ZLVK12C", 0xC291, 0, true, "ZLVK12C-", true, true, 1},
    // The line's other cameras (the mono ZLVK07 has the white-balance controls too).
    {"ZLVT10C", 0x0237, 0, true, "ZLVT10C-", false, false, 4},
    {"ZLVN11", 0x4201, 0, false, "ZLVN11-", true, false, -1},
    {"ZLVK02M", 0xC164, 0, false, "ZLVK02M-", true, false, -1},
    {"ZLVK02C", 0xC164, 0, true, "ZLVK02C-", true, true, 3},
    {"ZLVK03C", 0xC166, 0, true, "ZLVK03C-", true, true, 4},
    {"ZLVK07M", 0xC184, 0, false, "ZLVK07M-", true, true, -1},
    {"ZLVK07C", 0xC184, 0, true, "ZLVK07C-", true, true, 4},
    {"ZLVK11C", 0xC248, 0, true, "ZLVK11C-", true, true, 4},
    {"ZLVK04C", 0xC168, 0, true, "ZLVK04C-", true, true, 4},
    {"ZLVK01C", 0xC129, 0, true, "ZLVK01C-", true, true, 4},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Types, FamilyScan, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<TypeCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------

struct FrameCase {
  const char* name;
  uint16_t pid;
  bool colour;
  const char* prefix;
  int32_t singlestart;         // what ExpZELVICSingleFrame answers
  usb3sim::Geometry whole;     // the single frame the camera sends
  uint32_t singleroix, singleroiy;  // where the window's (0, 0) lies in it
  usb3sim::Geometry live;      // the live frame of the window at 8 bits
  uint32_t liveroix, liveroiy;
};

class FamilyFrames : public host::CameraHostTest<Usb3Camera>, public ::testing::WithParamInterface<FrameCase> {};

// Opened and initialised as the line does; a single frame of a 64 x 32
// window at (40, 30) at 16 bits, then live frames of it at 8 bits, each
// one of the frames the camera sent, cut where the sensor puts the window.
TEST_P(FamilyFrames, SingleAndLiveFramesOfAWindow) {
  const FrameCase& c = GetParam();
  Usb3Camera::Options options;
  options.headCopy = true;
  options.colour = c.colour;
  Plug(c.pid, std::make_shared<Usb3Camera>(options));
  model_->SetGeometry(c.whole);
  model_->Run();
  void* handle = OpenTheCamera(c.prefix);
  ASSERT_NE(handle, nullptr);

  std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1, 0xEE);

  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(handle), c.singlestart);
  host::FrameShape got;
  ASSERT_EQ(host::UntilFrame([&] {
              return GetZELVICSingleFrame(handle, &got.w, &got.h, &got.bpp, &got.channels, buf.data());
            }),
            0);
  ASSERT_NO_FATAL_FAILURE(host::ExpectShape(got, {64, 32, 16, 1}));
  EXPECT_TRUE(FromCamera(buf, c.whole, {c.singleroix, c.singleroiy, 64, 32, 16}, 0xEE)) << "not the window of a sent frame";

  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
  model_->SetGeometry(c.live);
  ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
  ASSERT_EQ(BeginZELVICLive(handle), 0);
  for (int frame = 0; frame < 2; frame++) {
    std::fill(buf.begin(), buf.end(), 0xEE);
    ASSERT_EQ(host::UntilFrame([&] {
                return GetZELVICLiveFrame(handle, &got.w, &got.h, &got.bpp, &got.channels, buf.data());
              }),
              0);
    ASSERT_NO_FATAL_FAILURE(host::ExpectShape(got, {64, 32, 8, 1}));
    EXPECT_TRUE(FromCamera(buf, c.live, {c.liveroix, c.liveroiy, 64, 32, 8}, 0xEE)) << "not the window of a sent frame";
  }
  EXPECT_EQ(StopZELVICLive(handle), 0);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// clang-format off
const FrameCase kFrames[] = {
    {"ZLVT05M", 0x0175, false, "ZLVT05M-", ZELVIC_READ_DIRECTLY, {1936, 1211, 12}, 40, 41, {80, 43, 8}, 0, 11},
    {"ZLVT08C", 0x0186, true, "ZLVT08C-", ZELVIC_READ_DIRECTLY, {1940, 1229, 12}, 56, 59, {84, 61, 8}, 16, 29},
    {"ZLVT09C", 0x0225, true, "ZLVT09C-", ZELVIC_READ_DIRECTLY, {1284, 984, 12}, 40, 54, {68, 56, 8}, 0, 24},
    {"ZLVT12M", 0x0291, false, "ZLVT12M-", 0, {1928, 1112, 12}, 40, 46, {72, 64, 8}, 0, 16},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Bases, FamilyFrames, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<FrameCase>& p) { return std::string(p.param.name); });

}  // namespace
