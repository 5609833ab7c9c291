// The cooled full-frame colour cameras ZLVK01C (6056 x 4084 sensor frame) and
// ZLVK13C (7400 x 4956) through the C interface, as a host uses them: scan,
// open and start-up, window and depth, single frames from the camera's frame
// memory and live frames from the stream, each checked pixel by pixel at 16
// and 8 bits, whole and windowed, against what the simulated camera sent,
// and the registers the camera received for them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/ddr_window.h"
#include "host/register_cases.h"
#include "models/cooler_model.h"
#include "models/ddr_model.h"
#include "watchdog.h"

namespace {

using usb3sim::Delivery;
using usb3sim::Geometry;
namespace fpga = usb3sim::fpga;

// What tells the two cameras apart on the wire.
struct Camera {
  const char* name;
  uint16_t pid;
  const char* prefix;
  uint32_t type;      // camera type the scan finds
  bool headCopy;      // streamed frames carry a marker copy in front
  uint32_t width;     // sensor frame with its margins, read out in every line
  uint32_t height;
  uint32_t rows;      // rows of a single frame read from the memory
  uint32_t cropUnits; // the line in units of 8 pixels (FPGA crop)
  uint32_t fpgaRows;  // FPGA crop rows of a single frame
  uint32_t cmosRows;  // sensor row count of a single frame
};
std::ostream& operator<<(std::ostream& os, const Camera& c) { return os << c.name; }

const Camera kCameras[] = {
    {"ZLVK01C", 0xC129, "ZLVK01C-", 4053, true, 6056, 4084, 4134, 757, 4134, 4134},
    {"ZLVK13C", 0xC368, "ZLVK13C-", 4043, false, 7400, 4956, 4956, 925, 4976, 7400},
};

// The dark margins in front of the image: columns and rows.
constexpr uint32_t kLeft = 4, kTop = 48;

// A window in binned pixels at a depth.
struct Window {
  uint32_t bits, x, y, w, h;
  uint32_t bin = 1;
};
std::ostream& operator<<(std::ostream& os, const Window& k) {
  return os << k.w << "x" << k.h << " at " << k.x << "," << k.y << ", " << k.bits << " bits, bin " << k.bin;
}

class Zlvk01Frames : public host::CameraHostTest<coolsim::CooledCamera>,
                     public ::testing::WithParamInterface<Camera> {
 protected:
  const Camera& cam() const { return GetParam(); }

  // The 16-bit value of FPGA field `f`, or 0 when never written.
  uint32_t Field(const usb3sim::Field& f) { return model().Decode(f).value_or(0); }
  // The 16-bit value of sensor registers reg (low) and reg + 1 (high).
  uint32_t Sensor16(uint16_t reg) { return regcase::SensorValue(model(), reg, 2); }
};

// Single frames: the whole sensor frame goes into the memory whatever the
// window, 16-bit samples whatever the depth; the host gets the window, at 8
// bits as the high bytes of the samples, binned before they are cut.
TEST_P(Zlvk01Frames, SingleFramesFromTheFrameMemory) {
  // Each frame is the whole sensor, up to 73 MB through the bus: slow under
  // the sanitizers.
  sim::SetTestTimeLimit(std::chrono::seconds(240));
  zlvtime::SetScale(1000);
  auto ddr = std::make_shared<ddrsim::DdrCamera>();
  Plug(cam().pid, ddr);
  void* handle = OpenTheCamera(cam().prefix);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Field(fpga::kCropColumns), cam().cropUnits);
  EXPECT_EQ(Field(fpga::kCropLines), cam().fpgaRows);
  EXPECT_EQ(Sensor16(8), 0u) << "the sensor reads from its first row";
  EXPECT_EQ(Sensor16(10), cam().cmosRows);

  const uint64_t frame = static_cast<uint64_t>(cam().width) * cam().rows * 2;
  // The count rounds the frame's last part-filled unit up.
  ddr->SetLayout({ddrsim::CountForm::Units, 2048, 0, 16384, frame, 1, 2, 1});
  const std::vector<uint8_t> raw = ddrsim::FrameBytes(0, frame);
  // In single-frame mode the window is placed on the sensor frame, margins
  // included.
  const Window cases[] = {{16, 3, 4001, 70, 9}, {8, 0, 0, cam().width, cam().height}, {8, 50, 17, 32, 10, 2}};
  std::vector<uint8_t> buf(GetZELVICMemLength(handle));
  for (const Window& k : cases) {
    SCOPED_TRACE(k);
    ASSERT_EQ(SetZELVICBinMode(handle, k.bin, k.bin), 0);
    model().ClearWrites();
    ASSERT_EQ(SetZELVICBitsMode(handle, k.bits), 0);
    EXPECT_EQ(regcase::Ops(model().Writes()), std::vector<regcase::Op>{regcase::F(2, 1)})
        << "16-bit samples on the wire at every depth";
    ASSERT_EQ(SetZELVICResolution(handle, k.x, k.y, k.w, k.h), 0);
    EXPECT_EQ(Field(fpga::kCropLines), cam().fpgaRows) << "the whole frame is read";
    ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
    const std::vector<usb3sim::Write> start = model().Writes(0xB9);
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start.back().index, 35);
    EXPECT_EQ(start.back().value, 1) << "the exposure starts last";
    const size_t bytes = static_cast<size_t>(k.w) * k.h * k.bits / 8;
    memset(buf.data(), 0xAB, bytes + 1);
    ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {k.w, k.h, k.bits, 1}));
    host::ExpectWindowOf(buf, raw, cam().width, k.x * k.bin, k.y * k.bin, k.w, k.h, k.bits, k.bin);
    EXPECT_EQ(buf[bytes], 0xAB) << "nothing beyond the frame";
  }
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// Live frames: only the window's rows are read out, with the dark rows on
// top and every column of the line; the sensor crop, the frame length and
// the stream follow the window, and a window that leaves the sensor changes
// neither them nor the frames.
TEST_P(Zlvk01Frames, LiveFramesFromTheStream) {
  // The library's waits keep their length: a stream's stop waits for its
  // transfers in real time.
  usb3sim::Usb3Camera::Options options;
  options.streamsWithoutStart = true;
  options.headCopy = cam().headCopy;
  Plug(cam().pid, std::make_shared<coolsim::CooledCamera>(options)).Run();
  void* handle = OpenTheCamera(cam().prefix, [](void* h) { ASSERT_EQ(SetZELVICStreamMode(h, 1), 0); });
  ASSERT_NE(handle, nullptr);
  const Window cases[] = {{16, 10, 21, 64, 16}, {8, 0, 300, 96, 7}, {16, 1001, 2, 33, 30}};
  for (const Window& k : cases) {
    SCOPED_TRACE(k);
    ASSERT_EQ(SetZELVICBitsMode(handle, k.bits), 0);
    ASSERT_EQ(SetZELVICResolution(handle, k.x, k.y, k.w, k.h), 0);
    EXPECT_EQ(SetZELVICResolution(handle, k.x, 4900, k.w, 100), -1);
    // The exposure sets the sensor's rows again.
    ASSERT_EQ(SetZELVICParam(handle, CONTROL_EXPOSETIME, 5000.0), 0);
    const uint32_t rows = kTop + k.h;
    EXPECT_EQ(Field(fpga::kCropColumns), cam().cropUnits);
    EXPECT_EQ(Field(fpga::kCropLines), rows);
    EXPECT_EQ(Field(fpga::kVmax), rows + 94);
    EXPECT_EQ(Sensor16(8), (k.y + 1) & ~1u) << "the sensor's first row";
    EXPECT_EQ(Sensor16(10), rows) << "the sensor's row count";
    const Geometry g{cam().width, rows, 14};
    model().SetGeometry(g);
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ExpectLiveFrames(handle, g, Delivery{kLeft + k.x, kTop, k.w, k.h, k.bits}, {k.w, k.h, k.bits, 1}, 3);
    // The other depth while streaming: the same samples on the wire.
    const uint32_t other = 24 - k.bits;
    ASSERT_EQ(SetZELVICBitsMode(handle, other), 0);
    ExpectLiveFrames(handle, g, Delivery{kLeft + k.x, kTop, k.w, k.h, other}, {k.w, k.h, other, 1}, 3);
    EXPECT_EQ(StopZELVICLive(handle), 0);
  }
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, Zlvk01Frames, ::testing::ValuesIn(kCameras),
                         [](const ::testing::TestParamInfo<Camera>& i) { return std::string(i.param.name); });

}  // namespace
