// Ids, opening, initialising and closing cameras that a real scan of a
// simulated bus recorded.
#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_lifecycle.h"
#include "ZLVBASE.h"
#include "ZLVTIME.h"
#include "models/identity_model.h"
#include "host/standin_camera.h"
#include "models/stream_model.h"

namespace {

using namespace std::chrono_literals;
using standin::kPidA;
using standin::kPidB;
using standin::kPidLong;
using standin::LibraryTest;

const char* const kPrefixA = "ZLVA03-M-";
const char* const kPrefixB = "ZLVA05-M-";
const char* const kPrefixLong = "ZLVA10-Series-M-";

// Calls of one operation of the stand-ins so far.
size_t Calls(const char* op) { return standin::CountCalls(op); }

// Position of the first call of `op` by object `object`, or -1.
long CallAt(uint64_t object, const std::string& op) {
  // A missing call gives -1, which is below every real place, so an order check with CallAt means
  // something only when the earlier call is known to have been made.
  const auto calls = standin::Calls();
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].object == object && calls[i].op == op) return static_cast<long>(i);
  return -1;
}

// A test that scans by itself (automatic detection off).
class OpenTest : public LibraryTest {
 protected:
  // The base fixture is set up first. Then automatic detection goes off, so that no scan outside
  // the test brings back a record the test has just closed.
  void SetUp() override {
    LibraryTest::SetUp();
    SetZELVICAutoDetectCamera(0);
  }
  // Starts the resources and scans; the number of cameras.
  uint32_t Scan() {
    EXPECT_EQ(InitZELVICResource(), 0);
    return ScanZELVIC();
  }
};

TEST_F(OpenTest, GetZELVICIdWalksTheRecordsAcrossGaps) {
  char id[64];
  EXPECT_EQ(GetZELVICId(0, id), -1) << "nothing scanned yet";
  const std::string ids[3] = {IdOf(kPrefixA, 0x1), IdOf(kPrefixA, 0x2), IdOf(kPrefixA, 0x3)};
  for (int k = 0; k < 3; k++) Plug(kPidA, static_cast<uint8_t>(10 + k), static_cast<uint64_t>(k + 1));
  ASSERT_EQ(Scan(), 3u);
  std::string inRecord[3];
  // The records need not follow the order of plugging, so the ids are sorted here by the record
  // they got.
  for (const std::string& s : ids) inRecord[RecordOf(s)] = s;
  // Record 1 goes with the close of its camera.
  void* h = OpenZELVIC(inRecord[1].c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CloseZELVIC(h), 0);

  // With record 1 gone, an index that falls in the gap moves on to the next record in use: index 1
  // gives record 2, and so does index 2. From index 3 on nothing follows, and the call answers -1
  // up to the largest uint32_t.
  struct Case {
    uint32_t index;
    int32_t result;
    int record;
  } cases[] = {{0, 0, 0}, {1, 0, 2}, {2, 0, 2}, {3, -1, -1}, {7, -1, -1}, {8, -1, -1}, {0xFFFFFFFFu, -1, -1}};
  for (const Case& c : cases) {
    memset(id, 0x7F, sizeof id);
    EXPECT_EQ(GetZELVICId(c.index, id), c.result) << c.index;
    if (c.result == 0) {
      EXPECT_EQ(std::string(id), inRecord[c.record]) << c.index;
    }
  }
  EXPECT_EQ(GetZELVICId(0, nullptr), -1);
}

TEST_F(OpenTest, TheLongestIdComesBackWholeAndOpensItsCamera) {
  // 15 hex digits, to which 0xAB adds two: 17 characters of serial, and 16 + 17 = 33 with the
  // prefix.
  const uint64_t digits = 0x13579bdf1234567;
  auto longCam = Plug(kPidLong, 10, digits, 0xAB);
  auto shortCam = Plug(kPidA, 11, 0x1);
  ASSERT_EQ(Scan(), 2u);
  const std::string longId = IdOf(kPrefixLong, digits, 0xAB);
  ASSERT_EQ(longId.size(), 33u) << "prefix of 16 and serial of 17 characters";
  const struct {
    std::string id;
    sim::PluggedCamera* cam;
  } cases[] = {{longId, &longCam}, {IdOf(kPrefixA, 0x1), &shortCam}};
  for (const auto& c : cases) {
    const int index = RecordOf(c.id);
    ASSERT_GE(index, 0) << c.id;
    char buf[64];
    // A filler that is not 0 lets strnlen find only a terminator the call wrote, and shows writes
    // behind it. For the 33-character id the terminator is at 33, and bytes 34 to 63 must keep
    // 0x7F.
    memset(buf, 0x7F, sizeof buf);
    ASSERT_EQ(GetZELVICId(static_cast<uint32_t>(index), buf), 0);
    ASSERT_EQ(strnlen(buf, sizeof buf), c.id.size());
    EXPECT_EQ(std::string(buf), c.id);
    for (size_t j = c.id.size() + 1; j < sizeof buf; j++) EXPECT_EQ(buf[j], 0x7F) << "written past the id at " << j;
    void* h = OpenZELVIC(buf);
    ASSERT_NE(h, nullptr) << c.id;
    uint8_t fw[10] = {};
    EXPECT_EQ(GetZELVICFWVersion(h, fw), 0);
    // Byte 1 of the version is the bus address of the camera that answered (10 or 11 here), which
    // proves that the id opened its own camera and not the other.
    EXPECT_EQ(fw[1], c.cam->device->spec().address);
  }
}

// The cut is at the last dash, so dashes inside the model survive: a-b- gives a-b. A leading dash
// alone gives an empty model with result 0, while an id without a dash is refused with -1, as are
// null arguments.
TEST(Model, GetZELVICModelIsTheIdBeforeItsLastDash) {
  const struct {
    const char* id;
    int32_t result;
    const char* model;
  } cases[] = {
      {"ZLVT06M-13579bdf12345678", 0, "ZLVT06M"},
      {"ZLVA10-Series-M-13579bdf1234567ab", 0, "ZLVA10-Series-M"},
      {"-13579bdf12345678", 0, ""},
      {"a-b-", 0, "a-b"},
      {"ZLVL01M13579bdf", -1, nullptr},
      {"", -1, nullptr},
  };
  for (const auto& c : cases) {
    char model[64];
    memset(model, 0x7F, sizeof model);
    EXPECT_EQ(GetZELVICModel(c.id, model), c.result) << c.id;
    if (c.model != nullptr) {
      EXPECT_STREQ(model, c.model) << c.id;
    }
  }
  char model[64];
  EXPECT_EQ(GetZELVICModel(nullptr, model), -1);
  EXPECT_EQ(GetZELVICModel("ZLVT06M-1", nullptr), -1);
}

struct TableCase {
  const char* name;
  std::map<int, int32_t> functions;
  std::map<int, standin::Range> ranges;
  uint8_t isColor;
};

class OpenTables : public OpenTest, public testing::WithParamInterface<TableCase> {};

TEST_P(OpenTables, OpenRecordsWhichControlsTheCameraHasAndTheirRanges) {
  const TableCase& c = GetParam();
  standin::Config config;
  config.functions = c.functions;
  config.ranges = c.ranges;
  standin::Configure(standin::kTypeA, config);
  auto cam = Plug(kPidA, 10, 0x1);
  ASSERT_EQ(Scan(), 1u);
  const std::string id = IdOf(kPrefixA, 0x1);
  void* h = OpenZELVIC(id.c_str());
  ASSERT_NE(h, nullptr);
  const DeviceRecord& r = cydev[RecordOf(id)];
  // The record's live worker hands both tables to the host, once.
  auto tableOf = [h](uint64_t code) {
    for (const standin::Message& m : standin::MessagesOf(code))
      if (m.handle == h) return m.wparam;
    return uint64_t{0};
  };
  // The wait is for the range message alone; the availability table is expected to be out by then
  // and is read without a wait of its own.
  ASSERT_TRUE(standin::WaitFor([&] { return tableOf(ZELVIC_MSG_CONTROL_RANGE) != 0; }));
  const auto* available = reinterpret_cast<const uint8_t*>(tableOf(ZELVIC_MSG_CONTROL_AVAILABLE));
  const auto* ranges = reinterpret_cast<const ControlRange*>(tableOf(ZELVIC_MSG_CONTROL_RANGE));
  ASSERT_NE(available, nullptr);
  size_t withRange = 0;
  for (int e = 0; e < ZELVIC_CONTROL_COUNT; e++) {
    auto f = c.functions.find(e);
    const bool has = f != c.functions.end() && f->second != -1;
    EXPECT_EQ(available[e], has ? 1 : 0) << e;
    EXPECT_EQ(ranges[e].camid, r.id) << e;
    auto range = c.ranges.find(e);
    const standin::Range want = has && range != c.ranges.end() ? range->second : standin::Range{};
    EXPECT_EQ(ranges[e].min, want.min) << e;
    EXPECT_EQ(ranges[e].max, want.max) << e;
    EXPECT_EQ(ranges[e].step, want.step) << e;
    withRange += has ? 1 : 0;
  }
  // Each control is asked about once, but ranges are asked for present controls alone:
  // ColourCamera has five, so five range calls and none for 44. MonoCamera has two, 6 and 60, the
  // latter with a zero range.
  EXPECT_EQ(Calls("IsChipHasFunction"), static_cast<size_t>(ZELVIC_CONTROL_COUNT));
  EXPECT_EQ(Calls("GetControlMinMaxStepValue"), withRange);
  EXPECT_EQ(r.camera->IsColor, c.isColor);
  EXPECT_EQ(r.status, static_cast<uint32_t>(ZELVIC_CAMERA_ARRIVED));
  EXPECT_EQ(r.isopen, 1);
  EXPECT_EQ(r.handle, h);
  EXPECT_TRUE(cam.device->Claimed());
  standin::LetScanPeriodsPass(1);
  EXPECT_EQ(standin::MessagesOf(ZELVIC_MSG_CONTROL_AVAILABLE).size(), 1u);
  EXPECT_EQ(standin::MessagesOf(ZELVIC_MSG_CONTROL_RANGE).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    , OpenTables,
    testing::Values(
        TableCase{"ColourCamera",
                  {{0, 0}, {6, 0}, {8, 0}, {20, 2}, {59, 0}},
                  {{0, {-64, 64, 1}}, {6, {0, 100, 1}}, {8, {32, 3.6e9, 1}}, {20, {0, 3, 1}}, {44, {1, 9, 1}}},
                  1},
        TableCase{"MonoCamera", {{6, 0}, {59, -1}, {60, 5}}, {{6, {1, 2, 0.5}}}, 0},
        TableCase{"NoControls", {}, {}, 0}),
    [](const testing::TestParamInfo<TableCase>& p) { return p.param.name; });

TEST_F(OpenTest, AnOpenThatFindsNoCameraChangesNothing) {
  standin::Config refuses;
  refuses.connectResult = -1;
  standin::Configure(standin::kTypeB, refuses);
  auto a = Plug(kPidA, 10, 0x1);
  auto b = Plug(kPidB, 11, 0x2);
  ASSERT_EQ(Scan(), 2u);
  const std::string idA = IdOf(kPrefixA, 0x1);
  const std::string idB = IdOf(kPrefixB, 0x2);
  // Prefix alone, one character short, one too many, and empty: an id must match whole.
  for (const std::string& wrong : {std::string("ZLVA03-M-"), idA.substr(0, idA.size() - 1), idA + "0", std::string()})
    EXPECT_EQ(OpenZELVIC(wrong.c_str()), nullptr) << wrong;
  EXPECT_EQ(OpenZELVIC(nullptr), nullptr);
  EXPECT_EQ(OpenZELVIC(idB.c_str()), nullptr) << "its driver does not connect";
  // One call, for idB: the wrong ids and the null were turned down before a driver was reached.
  EXPECT_EQ(Calls("ConnectCamera"), 1u);
  for (const std::string& s : {idA, idB}) {
    const DeviceRecord& r = cydev[RecordOf(s)];
    EXPECT_EQ(r.isopen, 0);
    EXPECT_EQ(r.handle, nullptr);
    // A record that was scanned but not opened carries this status; a successful open turns it to
    // ZELVIC_CAMERA_ARRIVED.
    EXPECT_EQ(r.status, static_cast<uint32_t>(ZELVIC_CAMERA_REMOVED));
  }
  EXPECT_FALSE(a.device->Claimed());
  EXPECT_FALSE(b.device->Claimed());
  EXPECT_NE(OpenZELVIC(idA.c_str()), nullptr);
}

// Opens are not counted: the second one connects again under the same handle, yet a single close
// releases the camera. The next close answers 0 without another disconnect.
TEST_F(OpenTest, ASecondOpenOfAnOpenCameraConnectsAgainAndKeepsItsHandle) {
  auto a = Plug(kPidA, 10, 0x1);
  ASSERT_EQ(Scan(), 1u);
  const std::string id = IdOf(kPrefixA, 0x1);
  void* h = OpenZELVIC(id.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(OpenZELVIC(id.c_str()), h);
  EXPECT_EQ(Calls("ConnectCamera"), 2u);
  EXPECT_TRUE(a.device->Claimed());
  uint8_t fw[10] = {};
  EXPECT_EQ(GetZELVICFWVersion(h, fw), 0);
  EXPECT_EQ(CloseZELVIC(h), 0);
  EXPECT_FALSE(a.device->Claimed());
  EXPECT_EQ(CloseZELVIC(h), 0);
  EXPECT_EQ(Calls("DisConnectCamera"), 1u);
}

TEST_F(OpenTest, ASecondOpenLeavesARunningStreamAloneAndCloseStopsIt) {
  auto cam = standin::PlugStreamingCamera(*bus, 10);
  ASSERT_EQ(Scan(), 1u);
  char id[64];
  ASSERT_EQ(GetZELVICId(0, id), 0);
  void* h = OpenZELVIC(id);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(standin::StartStreaming(h, cam));
  auto& model = cam.model;
  const uint32_t frameLen = model->source().PaddedLen();
  std::vector<uint8_t> frame(frameLen);
  // The number of the next frame, or -1. While nothing is ready the read gives 0xFFFFFFFF; if the
  // wait runs out, n keeps that value, fails the length check and becomes -1, as a frame of the
  // wrong length does.
  auto next = [&]() -> int64_t {
    uint32_t n = 0xFFFFFFFFu;
    standin::WaitFor([&] { return (n = ReadAsyZCamLiveFrame(h, frame.data(), nullptr)) != 0xFFFFFFFFu; });
    return n == frameLen ? sim::StreamSource::FrameNumber(frame.data()) : -1;
  };
  const int64_t before = next();
  ASSERT_GE(before, 0);

  EXPECT_EQ(OpenZELVIC(id), h);
  // The stream runs on as before: frames keep coming, later ones than before.
  int64_t after = -1;
  // If frames stopped coming, the last read would leave -1, which is below before, and the
  // comparison would fail.
  for (int i = 0; i < 3; i++) after = next();
  EXPECT_GT(after, before);

  EXPECT_EQ(CloseZELVIC(h), 0);
  EXPECT_EQ(model->PendingCount(0x82), 0u) << "transfers left on the closed camera";
  EXPECT_EQ(standin::Alive(), 0u);
  EXPECT_EQ(cydev[0].transferpool, nullptr);
  EXPECT_EQ(cydev[0].RawData, nullptr);
  // The model is stopped after the checks, so the empty endpoint is the work of the close and not
  // of a stopped camera.
  model->Stop();
}

class InitChipRegsResult : public OpenTest, public testing::WithParamInterface<int32_t> {};

// The driver's answer does not reach the host: 0 and -1 both come out as 0. Handles that belong to
// no record give 0 too, without a call to the driver.
TEST_P(InitChipRegsResult, InitZELVICSetsUpAnOpenCameraAndAnswersZero) {
  standin::Config config;
  config.initChipRegsResult = GetParam();
  standin::Configure(standin::kTypeA, config);
  Plug(kPidA, 10, 0x1);
  ASSERT_EQ(Scan(), 1u);
  int unknown = 0;
  EXPECT_EQ(InitZELVIC(nullptr), 0);
  EXPECT_EQ(InitZELVIC(&unknown), 0);
  EXPECT_EQ(Calls("InitChipRegs"), 0u);
  void* h = OpenZELVIC(IdOf(kPrefixA, 0x1).c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(InitZELVIC(h), 0);
  EXPECT_EQ(Calls("InitRawRoiArray"), 1u);
  EXPECT_EQ(Calls("InitChipRegs"), 1u);
  EXPECT_LT(CallAt(1, "InitRawRoiArray"), CallAt(1, "InitChipRegs"));
}

INSTANTIATE_TEST_SUITE_P(, InitChipRegsResult, testing::Values(0, -1));

class CloseResult : public OpenTest, public testing::WithParamInterface<int32_t> {};

// The host gets the driver's disconnect result, 0, 5 or -1, but the release does not depend on it:
// the interface, the driver object and the record are gone in each of the three cases.
TEST_P(CloseResult, CloseDisconnectsAndReleasesTheRecord) {
  standin::Config config;
  config.disconnectResult = GetParam();
  standin::Configure(standin::kTypeA, config);
  auto a = Plug(kPidA, 10, 0x1);
  ASSERT_EQ(Scan(), 1u);
  int unknown = 0;
  EXPECT_EQ(CloseZELVIC(nullptr), 0);
  EXPECT_EQ(CloseZELVIC(&unknown), 0);
  void* h = OpenZELVIC(IdOf(kPrefixA, 0x1).c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(CloseZELVIC(h), GetParam());
  EXPECT_FALSE(a.device->Claimed());
  EXPECT_EQ(standin::Alive(), 0u);
  char id[64];
  EXPECT_EQ(GetZELVICId(0, id), -1);
  // The closed handle is nobody's any more.
  EXPECT_EQ(CloseZELVIC(h), 0);
  EXPECT_EQ(Calls("DisConnectCamera"), 1u);
  uint8_t fw[10];
  EXPECT_EQ(GetZELVICFWVersion(h, fw), 0);
  // Without automatic detection the camera is back only with the next scan.
  EXPECT_EQ(ScanZELVIC(), 1u);
}

INSTANTIATE_TEST_SUITE_P(, CloseResult, testing::Values(0, 5, -1));

TEST_F(OpenTest, CloseWaitsForAnOperationInProgress) {
  // In real time, so that the wait is not cut short by a faster clock.
  zlvtime::SetScale(1);
  standin::Hold hold(standin::kTypeA, "InitChipRegs");
  Plug(kPidA, 10, 0x1);
  ASSERT_EQ(Scan(), 1u);
  void* h = OpenZELVIC(IdOf(kPrefixA, 0x1).c_str());
  ASSERT_NE(h, nullptr);
  std::thread host([h] { EXPECT_EQ(InitZELVIC(h), 0); });
  ASSERT_TRUE(hold.WaitInside());
  std::atomic<bool> closed{false};
  std::atomic<int32_t> result{-2};
  std::thread closer([&] {
    result = CloseZELVIC(h);
    closed = true;
  });
  // Time for the closer to get as far as it can; it must still be waiting, with the driver object
  // alive and connected.
  zlvtime::SleepMs(100);
  EXPECT_FALSE(closed.load());
  EXPECT_EQ(standin::Alive(), 1u);
  EXPECT_EQ(Calls("DisConnectCamera"), 0u) << "disconnected under a running operation";
  hold.Release();
  host.join();
  closer.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_LT(CallAt(1, "InitChipRegs"), CallAt(1, "DisConnectCamera"));
  EXPECT_LT(CallAt(1, "DisConnectCamera"), CallAt(1, "~"));
}

TEST_F(OpenTest, GetZELVICFWVersionAsksTheOpenCamera) {
  auto a = Plug(kPidA, 10, 0x1);
  auto b = Plug(kPidB, 11, 0x2);
  ASSERT_EQ(Scan(), 2u);
  void* h = OpenZELVIC(IdOf(kPrefixB, 0x2).c_str());
  ASSERT_NE(h, nullptr);
  uint8_t fw[10] = {};
  int unknown = 0;
  EXPECT_EQ(GetZELVICFWVersion(nullptr, fw), 0);
  EXPECT_EQ(GetZELVICFWVersion(&unknown, fw), 0);
  EXPECT_EQ(GetZELVICFWVersion(h, nullptr), -1);
  EXPECT_EQ(GetZELVICFWVersion(h, fw), 0);
  EXPECT_EQ(fw[0], 0x40 | 11);
  EXPECT_EQ(fw[1], 11);
  auto reads = b.model->Log(sim::Match::ControlIn(0xC2));
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].setup.wLength, 10);
  EXPECT_EQ(a.model->Count(sim::Match::ControlIn(0xC2)), 0u);
  ASSERT_EQ(CloseZELVIC(h), 0);
  EXPECT_EQ(GetZELVICFWVersion(h, fw), 0);
  EXPECT_EQ(b.model->Count(sim::Match::ControlIn(0xC2)), 1u);
}

}  // namespace
