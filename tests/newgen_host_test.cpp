// The cameras of the ZLVN05 design through the C interface, one table row a
// class: live frames from the stream at 8 and 16 bits and single frames from
// the frame memory, both sent in the order of the sensor's outputs and
// checked pixel by pixel after the host put them back, and an unplug in the
// memory's read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "host/camera_host.h"
#include "host/ddr_cancel.h"
#include "host/newgen_expected.h"
#include "models/newgen_model.h"
#include "models/realign_scrambler.h"
#include "watchdog.h"

namespace {

using newgensim::NewgenCamera;
using newgensim::Packet;
using newgensim::ProfileOf;
using usb3sim::Delivery;
using usb3sim::Geometry;

struct Window {
  uint32_t x, y, w, h, bits;
};
struct ClassRow {
  const char* name;    // the bench profile
  const char* prefix;  // the id the SDK lists
  uint16_t pid;
  const scramble::Layout* layout;
  uint32_t width, height;
  // Live windows in turn, the first checked over two frames, the others
  // over one after their change; the first rows hold the frame number.
  std::vector<Window> live;
  std::vector<Window> single;  // 16 bits
  int readMode = -1;           // set before the set-up; -1: none
  // The read-out mode of the single-frame set-up and the packets it takes.
  uint32_t singleA0 = 1;
  size_t singleA0Count = 2;
};
std::string NameOf(const ClassRow& row) {
  return row.readMode < 0 ? row.name : row.name + std::string("_mode") + std::to_string(row.readMode);
}
void PrintTo(const ClassRow& row, std::ostream* os) { *os << NameOf(row); }

const ClassRow kClasses[] = {
    {"ZLVN05", "ZLVN05-", 0x6061, &scramble::kZlvn05, 7936, 6134,
     {{0, 0, 7936, 3, 8}, {3001, 4000, 640, 48, 8}, {3001, 4000, 640, 48, 16}, {0, 0, 7000, 2, 16}},
     {{0, 0, 6000, 2, 16}, {5000, 6100, 100, 34, 16}}},
    {"ZLVN07", "ZLVT15-", 0x0205, &scramble::kZlvn07, 2112, 2048,
     {{0, 0, 2112, 3, 8}, {1001, 999, 640, 48, 8}, {1001, 999, 640, 48, 16}, {0, 0, 2000, 2, 16}},
     {{0, 0, 2112, 2048, 16}, {0, 0, 2000, 3, 16}, {2000, 2040, 112, 8, 16}}},
    // Each read mode sent at set-up; two frames dropped after each change.
    {"ZLVN06", "ZLVN06-", 0x2021, &scramble::kZlvn06Hdr, 4096, 2048,
     {{0, 0, 4096, 3, 8}, {1001, 999, 640, 48, 8}, {1001, 999, 640, 48, 16}, {0, 0, 4000, 2, 16}},
     {{0, 0, 4096, 2048, 16}, {0, 0, 4000, 3, 16}, {3000, 2040, 96, 8, 16}}, 0},
    {"ZLVN06", "ZLVN06-", 0x2021, &scramble::kZlvn06Std, 2048, 2048,
     {{0, 0, 2048, 3, 8}, {1001, 999, 640, 48, 8}, {1001, 999, 640, 48, 16}, {0, 0, 2000, 2, 16}},
     {{0, 0, 2048, 2048, 16}, {0, 0, 2000, 3, 16}, {1900, 2040, 96, 8, 16}}, 1},
    {"ZLVN06", "ZLVN06-", 0x2021, &scramble::kZlvn06Std, 2048, 2048,
     {{0, 0, 2048, 3, 8}, {1001, 999, 640, 48, 16}},
     {{0, 0, 2000, 3, 16}, {1900, 2040, 96, 8, 16}}, 2},
    // 16-bit live frames carry 12-bit samples; the depth changes while live.
    {"ZLVN04", "ZLVN04-", 0x4041, &scramble::kZlvn06Hdr, 4096, 4118,
     {{0, 0, 4096, 3, 8}, {1001, 999, 640, 48, 8}, {1001, 999, 640, 48, 16}, {0, 0, 4000, 2, 16}, {0, 0, 64, 4, 8}},
     {{0, 0, 4000, 3, 16}, {3000, 4100, 96, 8, 16}}},
    // HDR by rows and STD by row pairs, each chosen by the A0 mode.
    {"ZLVN10", "ZLVN10-", 0x4203, &scramble::kZlvn10Hdr, 4096, 2048,
     {{0, 0, 4096, 3, 8}, {1001, 999, 640, 48, 8}, {1001, 999, 640, 48, 16}, {0, 0, 4000, 2, 16}},
     {{0, 0, 4096, 2048, 16}, {0, 0, 4000, 3, 16}, {3000, 2040, 96, 8, 16}}, 0, 3, 1},
    {"ZLVN10", "ZLVN10-", 0x4203, &scramble::kZlvn10Std, 2048, 2048,
     {{0, 0, 2048, 3, 8}, {1001, 999, 640, 48, 8}, {1001, 999, 640, 48, 16}, {0, 0, 2000, 2, 16}},
     {{0, 0, 2048, 2048, 16}, {0, 0, 2000, 3, 16}, {1900, 2040, 96, 8, 16}}, 1, 1, 1},
};

class NewgenHost : public host::CameraHostTest<NewgenCamera>, public testing::WithParamInterface<ClassRow> {
 protected:
  std::vector<uint8_t> ExpectedFrame(uint64_t n, const Geometry& g, const Delivery& d) override {
    return newgenhost::Expected(*GetParam().layout, n, g, d);
  }
  Geometry Whole(uint32_t bits) const { return {GetParam().width, GetParam().height, bits}; }
  void* Open(uint8_t streammode) {
    // Whole frames of up to 97 MB, slow under the sanitizers.
    sim::SetTestTimeLimit(std::chrono::seconds(280));
    Plug(GetParam().pid, std::make_shared<NewgenCamera>(ProfileOf(GetParam().name))).SetInLogLimit(0);
    const int mode = GetParam().readMode;
    return OpenTheCamera(GetParam().prefix, [streammode, mode](void* h) {
      ASSERT_EQ(SetZELVICStreamMode(h, streammode), 0);
      if (mode >= 0) {
        ASSERT_EQ(SetZELVICReadMode(h, static_cast<uint32_t>(mode)), 0);
      }
    });
  }
};

// Live frames of windows at 8 and 16 bits, windows and depth changed while
// the stream runs.
TEST_P(NewgenHost, LiveFrames) {
  void* h = Open(1);
  ASSERT_NE(h, nullptr);
  model().Run();
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  uint32_t bits = 8;
  bool first = true;
  for (const Window& c : GetParam().live) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " " << c.bits);
    if (c.bits != bits) {
      ASSERT_EQ(SetZELVICBitsMode(h, c.bits), 0);
    }
    bits = c.bits;
    ASSERT_EQ(SetZELVICResolution(h, c.x, c.y, c.w, c.h), 0);
    if (first) {
      ASSERT_EQ(BeginZELVICLive(h), 0);
      EXPECT_TRUE(model().Writes(0xD0).empty()) << "the camera streams on its own";
    }
    // One frame each after a change, for the time whole frames take.
    ASSERT_NO_FATAL_FAILURE(
        ExpectLiveFrames(h, Whole(bits), {c.x, c.y, c.w, c.h, bits}, {c.w, c.h, bits, 1}, first ? 2 : 1));
    first = false;
  }
  EXPECT_EQ(StopZELVICLive(h), 0);
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// Single frames from the memory after the start-up in single-frame mode.
TEST_P(NewgenHost, SingleFrames) {
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  const std::vector<Packet> startup = model().Packets(0xA0);
  ASSERT_EQ(startup.size(), GetParam().singleA0Count);
  EXPECT_EQ(startup[0].Be(1, 1), GetParam().singleA0);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  // A camera that sends spare units after a frame: the frames with them and without.
  std::vector<bool> spares = {true};
  if (ProfileOf(GetParam().name).padUnits != 0) spares.push_back(false);
  size_t exposures = 0;
  for (bool spare : spares) {
    for (const Window& c : GetParam().single) {
      SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << (spare ? "" : ", no spare units"));
      model().SetPadding(spare);
      exposures++;
      ASSERT_EQ(SetZELVICResolution(h, c.x, c.y, c.w, c.h), 0);
      ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
      std::vector<uint8_t> buf(size_t{c.w} * c.h * 2 + 1, 0xEE);
      ReadSingleFrame(h, buf, {c.w, c.h, 16, 1});
      const std::vector<uint8_t> want = ExpectedFrame(model().Exposures() - 1, Whole(16), {c.x, c.y, c.w, c.h, 16});
      EXPECT_EQ(memcmp(buf.data(), want.data(), want.size()), 0);
      EXPECT_EQ(buf[want.size()], 0xEE);
    }
  }
  EXPECT_EQ(model().Packets(0xA6).size(), exposures);
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// An unplug in the middle of the memory's read ends it: no frame, nothing
// written to the host's buffer (and no bulk reset need bring a quit).
TEST_P(NewgenHost, UnplugDuringTheReadEndsIt) {
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 64, 10), 0);
  ASSERT_NO_FATAL_FAILURE(host::ExpectUnplugGivesNoFrame(model(), h, 64 * 10 * 2));
  EXPECT_EQ(model().Count(sim::Match::Endpoint(0x81)), 21u);
}

// A cancel in the wait for the memory or in its block reads ends the read:
// no frame, nothing written to the host's buffer.
TEST_P(NewgenHost, ACancelInTheReadIsNoFrame) {
  using K = ddrsim::Event::Kind;
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 64, 10), 0);
  host::ExpectCancelsGiveNoFrame(model(), h, {{"fill wait", K::Count, 1}, {"block reads", K::Block, 2}}, 64 * 10 * 2,
                                 false);
}

INSTANTIATE_TEST_SUITE_P(Classes, NewgenHost, testing::ValuesIn(kClasses),
                         [](const testing::TestParamInfo<ClassRow>& info) { return NameOf(info.param); });

// The classes with read modes, in each mode.
class NewgenModeHost : public NewgenHost {};
std::vector<ClassRow> ModeRows() {
  std::vector<ClassRow> rows;
  for (const ClassRow& row : kClasses)
    if (row.readMode >= 0) rows.push_back(row);
  return rows;
}

// A read mode set after the set-up waits for the next one: the frame keeps
// the size and the order of the mode the camera runs.
TEST_P(NewgenModeHost, AModeSetLaterWaitsForTheSetUp) {
  void* h = Open(0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICReadMode(h, GetParam().readMode == 0 ? 1 : 0), 0);
  const Window& c = GetParam().single.back();
  ASSERT_EQ(SetZELVICResolution(h, c.x, c.y, c.w, c.h), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf(size_t{c.w} * c.h * 2 + 1, 0xEE);
  ReadSingleFrame(h, buf, {c.w, c.h, 16, 1});
  const std::vector<uint8_t> want = ExpectedFrame(model().Exposures() - 1, Whole(16), {c.x, c.y, c.w, c.h, 16});
  EXPECT_EQ(memcmp(buf.data(), want.data(), want.size()), 0);
  EXPECT_EQ(buf[want.size()], 0xEE);
  EXPECT_EQ(model().FrameGeometry().width, GetParam().width);
  EXPECT_EQ(CloseZELVIC(h), 0);
}

INSTANTIATE_TEST_SUITE_P(ModeClasses, NewgenModeHost, testing::ValuesIn(ModeRows()),
                         [](const testing::TestParamInfo<ClassRow>& info) { return NameOf(info.param); });

}  // namespace
