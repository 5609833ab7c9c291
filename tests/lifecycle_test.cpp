// Library lifecycle, scan and hot-plug: the library runs through the real
// libusb against simulated cameras; the tests look at what the cameras
// received, what the host was told, and which camera objects live.
#include <gtest/gtest.h>
#include <libusb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_factory.h"
#include "ZELVIC_frames.h"
#include "ZELVIC_lifecycle.h"
#include "ZLVTIME.h"
#include "models/identity_model.h"
#include "host/standin_camera.h"
#include "models/stream_model.h"

namespace {

using namespace std::chrono_literals;
using standin::kPidA;
using standin::kPidB;
using standin::LibraryTest;
using standin::Message;
using standin::MessagesOf;

const char* const kPrefixA = "ZLVA03-M-";
const char* const kPrefixB = "ZLVA05-M-";

size_t SerialReads(const sim::PluggedCamera& c) {
  return c.model->Count(sim::Match::ControlIn(0xCA) && sim::Match::If([](const sim::Request& r) {
                          return r.setup.wValue == 0x10 && r.setup.wIndex == 0x10;
                        }));
}

size_t CountMessages(uint64_t code, const std::string& id) {
  size_t n = 0;
  for (const Message& m : MessagesOf(code)) n += m.id == id ? 1 : 0;
  return n;
}

bool WaitMessage(uint64_t code, const std::string& id, size_t count = 1) {
  return standin::WaitMessages([&](const std::vector<Message>& all) {
    return std::count_if(all.begin(), all.end(), [&](const Message& m) { return m.code == code && m.id == id; }) >=
           static_cast<long>(count);
  });
}

// The ids the host can get, in any order.
std::set<std::string> HostIds() {
  std::set<std::string> ids;
  char id[64];
  for (uint32_t i = 0; i < ZELVIC_MAX_DEVICES; i++)
    if (GetZELVICId(i, id) == 0) ids.insert(id);
  return ids;
}

// Turns a camera's device node into a directory, so that libusb can list the
// camera but not open it (an I/O error, as for a node without access).
class NodeBlock {
 public:
  NodeBlock(const sim::Bus& bus, const sim::Device* dev) : node_(bus.root() + dev->devnode()) {
    EXPECT_EQ(rename(node_.c_str(), (node_ + ".away").c_str()), 0);
    EXPECT_EQ(mkdir(node_.c_str(), 0755), 0);
  }
  ~NodeBlock() { Restore(); }
  void Restore() {
    if (restored_) return;
    restored_ = true;
    EXPECT_EQ(rmdir(node_.c_str()), 0);
    EXPECT_EQ(rename((node_ + ".away").c_str(), node_.c_str()), 0);
  }

 private:
  std::string node_;
  bool restored_ = false;
};

TEST_F(LibraryTest, AutomaticDetectionScansAtStartAndLeavesKnownCamerasAlone) {
  auto a = Plug(kPidA, 10, 0x111);
  auto b = Plug(kPidB, 11, 0x222);
  ASSERT_EQ(InitZELVICResource(), 0);
  EXPECT_EQ(LibraryThreadsAlive(), 17u);  // two workers per record and the camera manager
  EXPECT_EQ(ScanZELVIC(), 2u);
  auto lists = MessagesOf(ZELVIC_MSG_CAMERA_LIST);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].handle, nullptr);
  EXPECT_EQ(lists[0].lparam, 2u);
  EXPECT_EQ(std::set<std::string>(lists[0].ids.begin(), lists[0].ids.end()),
            (std::set<std::string>{IdOf(kPrefixA, 0x111), IdOf(kPrefixB, 0x222)}));

  ASSERT_TRUE(WaitPasses(3));
  // Known cameras are not opened again by the passes.
  EXPECT_EQ(SerialReads(a), 1u);
  EXPECT_EQ(SerialReads(b), 1u);
  EXPECT_TRUE(MessagesOf(ZELVIC_CAMERA_ARRIVED).empty());
  // A second start, a scan and a release change nothing while the manager owns the records.
  EXPECT_EQ(InitZELVICResource(), 0);
  EXPECT_EQ(ScanZELVIC(), 2u);
  EXPECT_EQ(ReleaseZELVICResource(), 0);
  EXPECT_EQ(ScanZELVIC(), 2u);
  EXPECT_EQ(standin::Alive(), 2u);
  EXPECT_EQ(MessagesOf(ZELVIC_MSG_CAMERA_LIST).size(), 1u);
  EXPECT_EQ(LibraryThreadsAlive(), 17u);
}

TEST_F(LibraryTest, WithoutAutomaticDetectionTheHostScansAndOpenCamerasSurviveARescan) {
  SetZELVICAutoDetectCamera(0);
  auto a = Plug(kPidA, 10, 0x111);
  auto b = Plug(kPidB, 11, 0x222);
  ASSERT_EQ(InitZELVICResource(), 0);
  EXPECT_EQ(LibraryThreadsAlive(), 16u);  // the workers only
  EXPECT_EQ(SerialReads(a) + SerialReads(b), 0u);
  EXPECT_TRUE(HostIds().empty());

  ASSERT_EQ(ScanZELVIC(), 2u);
  auto lists = MessagesOf(ZELVIC_MSG_CAMERA_LIST);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].lparam, 2u);
  const uint64_t listings = standin::DeviceListings();
  auto c = Plug(kPidB, 12, 0x333);
  standin::LetScanPeriodsPass(2);
  EXPECT_EQ(standin::DeviceListings(), listings) << "nothing lists the bus unless asked";
  EXPECT_EQ(HostIds().size(), 2u);

  const std::string idA = IdOf(kPrefixA, 0x111);
  void* ha = OpenZELVIC(idA.c_str());
  ASSERT_NE(ha, nullptr);
  ASSERT_EQ(ScanZELVIC(), 3u);
  EXPECT_EQ(HostIds(), (std::set<std::string>{idA, IdOf(kPrefixB, 0x222), IdOf(kPrefixB, 0x333)}));
  // The closed cameras' objects were replaced, not left behind; the open
  // camera was not touched.
  EXPECT_EQ(standin::Alive(), 3u);
  EXPECT_EQ(SerialReads(a), 1u);
  EXPECT_TRUE(a.device->Claimed());
  uint8_t fw[10] = {};
  EXPECT_EQ(GetZELVICFWVersion(ha, fw), 0);
  EXPECT_EQ(fw[1], 10);

  // A new start of the resources keeps the open camera and lets go of the others.
  ASSERT_EQ(InitZELVICResource(), 0);
  EXPECT_EQ(standin::Alive(), 1u);
  EXPECT_EQ(HostIds(), std::set<std::string>{idA});
  EXPECT_EQ(GetZELVICFWVersion(ha, fw), 0);
  EXPECT_EQ(LibraryThreadsAlive(), 16u);
}

TEST_F(LibraryTest, TenAcceptedCamerasFillEightRecords) {
  std::vector<sim::PluggedCamera> cams;
  for (int i = 0; i < 10; i++) cams.push_back(Plug(kPidA, static_cast<uint8_t>(10 + i), 0x100 + i));
  ASSERT_EQ(InitZELVICResource(), 0);
  auto lists = MessagesOf(ZELVIC_MSG_CAMERA_LIST);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].lparam, 8u);
  ASSERT_EQ(lists[0].ids.size(), 8u);
  EXPECT_EQ(std::set<std::string>(lists[0].ids.begin(), lists[0].ids.end()).size(), 8u);
  EXPECT_EQ(ScanZELVIC(), 8u);

  std::vector<int> recorded, left;
  for (int i = 0; i < 10; i++) (SerialReads(cams[i]) == 1 ? recorded : left).push_back(i);
  ASSERT_EQ(recorded.size(), 8u);
  ASSERT_EQ(left.size(), 2u);
  // The passes find no free record for the other two.
  ASSERT_TRUE(WaitPasses(3));
  EXPECT_TRUE(MessagesOf(ZELVIC_CAMERA_ARRIVED).empty());
  EXPECT_EQ(standin::Alive(), 8u);

  // One recorded camera leaves: one of the other two takes its record.
  bus->Unplug(cams[recorded[0]].device);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_REMOVED, IdOf(kPrefixA, 0x100 + recorded[0])));
  ASSERT_TRUE(standin::WaitMessages([](const std::vector<Message>& all) {
    return std::any_of(all.begin(), all.end(), [](const Message& m) { return m.code == ZELVIC_CAMERA_ARRIVED; });
  }));
  const std::string arrived = MessagesOf(ZELVIC_CAMERA_ARRIVED)[0].id;
  EXPECT_TRUE(arrived == IdOf(kPrefixA, 0x100 + left[0]) || arrived == IdOf(kPrefixA, 0x100 + left[1])) << arrived;
  EXPECT_EQ(ScanZELVIC(), 8u);
  EXPECT_EQ(standin::Alive(), 8u);
}

// Camera type 400 without its driver class, while no library thread runs.
class Refusal : public LibraryTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SetCameraMakerOverride(400, [] { return static_cast<ZLVBASE*>(nullptr); });
    LibraryTest::SetUp();
  }
  void TearDown() override {
    LibraryTest::TearDown();
    SetCameraMakerOverride(400, nullptr);
  }
};

TEST_P(Refusal, RefusedAndForeignDevicesLeaveNoRecord) {
  const bool hotplug = GetParam();
  if (hotplug) {
    ASSERT_EQ(InitZELVICResource(), 0);
  } else {
    SetZELVICAutoDetectCamera(0);
  }
  testing::internal::CaptureStderr();
  auto noType = Plug(0xF368, 20, 0x1);   // accepted, but no camera type
  auto noClass = Plug(0x6001, 21, 0x2);  // camera type 400, here without its class
  auto foreign = Plug(0x1234, 22, 0x3);  // not one of the maker's cameras
  auto good = Plug(kPidA, 23, 0x4);
  const std::string idGood = IdOf(kPrefixA, 0x4);
  if (hotplug) {
    ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_ARRIVED, idGood));
    ASSERT_TRUE(WaitPasses(2));
  } else {
    ASSERT_EQ(InitZELVICResource(), 0);
    ASSERT_EQ(ScanZELVIC(), 1u);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // The scan says why; the hot-plug passes are quiet.
  EXPECT_EQ(err.find("SDK not support this camera now\n") != std::string::npos, !hotplug) << err;
  EXPECT_EQ(err.find("Init ZELVIC class error\n") != std::string::npos, !hotplug) << err;
  EXPECT_EQ(ScanZELVIC(), 1u);
  EXPECT_EQ(HostIds(), std::set<std::string>{idGood});
  EXPECT_EQ(standin::Alive(), 1u);
  EXPECT_EQ(noType.model->Count(sim::Match::ControlIn(0xCA)), 0u);
  EXPECT_EQ(SerialReads(noClass), 0u);
  EXPECT_TRUE(foreign.model->Log().empty()) << "a foreign device was talked to";
  if (hotplug) {
    EXPECT_EQ(MessagesOf(ZELVIC_CAMERA_ARRIVED).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(, Refusal, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "HotPlug" : "Scan"; });

TEST_F(LibraryTest, ACameraThatCannotBeOpenedEndsTheScan) {
  SetZELVICAutoDetectCamera(0);
  auto a = Plug(kPidA, 10, 0x1);
  NodeBlock block(*bus, a.device);
  ASSERT_EQ(InitZELVICResource(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ScanZELVIC(), 0xFFFFFFFFu);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Open ZELVIC error\n"), std::string::npos);
  EXPECT_TRUE(HostIds().empty());
  EXPECT_EQ(standin::Alive(), 0u);
  EXPECT_TRUE(MessagesOf(ZELVIC_MSG_CAMERA_LIST).empty());
  block.Restore();
  EXPECT_EQ(ScanZELVIC(), 1u);
}

TEST_F(LibraryTest, HotPlugTriesACameraThatCannotBeOpenedAgainInTheNextPass) {
  ASSERT_EQ(InitZELVICResource(), 0);
  testing::internal::CaptureStderr();
  // Passes skip while the cameras are set up, so that none sees the node before it is blocked.
  standin::FailDeviceListing(true);
  auto a = Plug(kPidA, 10, 0x1);
  auto b = Plug(kPidB, 11, 0x2);
  NodeBlock block(*bus, a.device);
  standin::FailDeviceListing(false);
  const std::string idA = IdOf(kPrefixA, 0x1);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_ARRIVED, IdOf(kPrefixB, 0x2)));
  ASSERT_TRUE(WaitPasses(2));
  EXPECT_EQ(CountMessages(ZELVIC_CAMERA_ARRIVED, idA), 0u);
  EXPECT_EQ(ScanZELVIC(), 1u);
  block.Restore();
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_ARRIVED, idA));
  EXPECT_EQ(ScanZELVIC(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Open ZELVIC error"), std::string::npos);
}

// Two cameras of one model: which record's camera leaves, and which one is open.
struct SameModelCase {
  const char* name;
  int unplug;  // record 0 or 1
  int open;    // record 0 or 1, or -1 for none
};

class SameModel : public LibraryTest, public testing::WithParamInterface<SameModelCase> {};

TEST_P(SameModel, UnplugTakesDownThatCameraAndNeverTheOther) {
  const SameModelCase& c = GetParam();
  sim::PluggedCamera cams[2] = {Plug(kPidA, 10, 0x1), Plug(kPidA, 11, 0x2)};
  const std::string ids[2] = {IdOf(kPrefixA, 0x1), IdOf(kPrefixA, 0x2)};
  ASSERT_EQ(InitZELVICResource(), 0);
  ASSERT_EQ(ScanZELVIC(), 2u);
  // Which camera the scan put into record 0 depends on the bus's listing order.
  int camOf[2];
  for (int k = 0; k < 2; k++) camOf[RecordOf(ids[k])] = k;
  const int gone = camOf[c.unplug];
  const int stays = camOf[1 - c.unplug];
  void* handle = nullptr;
  if (c.open >= 0) {
    handle = OpenZELVIC(ids[camOf[c.open]].c_str());
    ASSERT_NE(handle, nullptr);
  }
  const bool staysOpen = c.open == 1 - c.unplug;

  bus->Unplug(cams[gone].device);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_REMOVED, ids[gone]));
  ASSERT_TRUE(standin::WaitFor([] { return ScanZELVIC() == 1u && standin::Alive() == 1u; }));
  ASSERT_TRUE(WaitPasses(3));
  EXPECT_EQ(CountMessages(ZELVIC_CAMERA_REMOVED, ids[stays]), 0u);
  EXPECT_EQ(RecordOf(ids[stays]), 1 - c.unplug) << "the remaining camera keeps its own record";
  EXPECT_EQ(HostIds(), std::set<std::string>{ids[stays]});
  const Message removed = MessagesOf(ZELVIC_CAMERA_REMOVED)[0];
  EXPECT_EQ(removed.handle, c.open == c.unplug ? handle : nullptr);
  EXPECT_EQ(removed.lparam, 0u);
  uint8_t fw[10] = {};
  if (staysOpen) {
    EXPECT_TRUE(cams[stays].device->Claimed());
    EXPECT_EQ(GetZELVICFWVersion(handle, fw), 0);
    EXPECT_EQ(fw[1], cams[stays].device->spec().address);
  } else if (handle != nullptr) {
    EXPECT_EQ(GetZELVICFWVersion(handle, fw), 0) << "the handle of the camera that left matches no record";
  }
}

INSTANTIATE_TEST_SUITE_P(, SameModel,
                         testing::Values(SameModelCase{"FirstLeavesWhileSecondIsOpen", 0, 1},
                                         SameModelCase{"SecondLeavesWhileFirstIsOpen", 1, 0},
                                         SameModelCase{"FirstLeavesNoneOpen", 0, -1},
                                         SameModelCase{"FirstLeavesWhileItIsOpen", 0, 0}),
                         [](const testing::TestParamInfo<SameModelCase>& p) { return p.param.name; });

TEST_F(LibraryTest, ArrivalRemovalAndReArrivalAreFollowed) {
  ASSERT_EQ(InitZELVICResource(), 0);
  EXPECT_EQ(ScanZELVIC(), 0u);
  const std::string id = IdOf(kPrefixA, 0x7);
  auto a = Plug(kPidA, 10, 0x7);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_ARRIVED, id));
  const Message arrived = MessagesOf(ZELVIC_CAMERA_ARRIVED)[0];
  EXPECT_EQ(arrived.handle, nullptr);
  EXPECT_EQ(arrived.lparam, 1u);
  EXPECT_EQ(ScanZELVIC(), 1u);
  EXPECT_EQ(HostIds(), std::set<std::string>{id});

  bus->Unplug(a.device);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_REMOVED, id));
  ASSERT_TRUE(standin::WaitFor([] { return ScanZELVIC() == 0u; }));
  EXPECT_EQ(standin::Alive(), 0u);
  EXPECT_TRUE(HostIds().empty());

  sim::Replug(*bus, a, 20);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_ARRIVED, id, 2));
  EXPECT_EQ(ScanZELVIC(), 1u);
  EXPECT_EQ(standin::Created(), 2u);
  void* h = OpenZELVIC(id.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(a.device->Claimed());
  // The message order the host saw: arrival, removal, arrival.
  std::vector<uint64_t> codes;
  for (const Message& m : standin::Messages())
    if (m.code == ZELVIC_CAMERA_ARRIVED || m.code == ZELVIC_CAMERA_REMOVED) codes.push_back(m.code);
  EXPECT_EQ(codes, (std::vector<uint64_t>{ZELVIC_CAMERA_ARRIVED, ZELVIC_CAMERA_REMOVED, ZELVIC_CAMERA_ARRIVED}));
}

TEST_F(LibraryTest, AClosedCameraArrivesAgainWithinTheRescanWindow) {
  // In real time: the window is measured against the manager's one-second pause.
  zlvtime::SetScale(1);
  auto a = Plug(kPidA, 10, 0x1);
  ASSERT_EQ(InitZELVICResource(), 0);
  const std::string id = IdOf(kPrefixA, 0x1);
  void* h = OpenZELVIC(id.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(CloseZELVIC(h), 0);
  // While the close waited out its 1.5 s the manager passed without pause
  // and found the camera again.
  EXPECT_EQ(CountMessages(ZELVIC_CAMERA_ARRIVED, id), 1u);
  EXPECT_FALSE(a.device->Claimed());
  EXPECT_EQ(ScanZELVIC(), 1u);
  EXPECT_EQ(standin::Created(), 2u);
  EXPECT_EQ(standin::Alive(), 1u);
  EXPECT_NE(OpenZELVIC(id.c_str()), nullptr);
}

TEST_F(LibraryTest, ReleaseCoversRecordsWithGapsAndKeepsEverythingWhileOneIsOpen) {
  SetZELVICAutoDetectCamera(0);
  sim::PluggedCamera cams[3] = {Plug(kPidA, 10, 0x1), Plug(kPidA, 11, 0x2), Plug(kPidA, 12, 0x3)};
  const std::string ids[3] = {IdOf(kPrefixA, 0x1), IdOf(kPrefixA, 0x2), IdOf(kPrefixA, 0x3)};
  ASSERT_EQ(InitZELVICResource(), 0);
  ASSERT_EQ(ScanZELVIC(), 3u);
  int camOf[3];
  for (int k = 0; k < 3; k++) camOf[RecordOf(ids[k])] = k;
  // Closing the camera of record 0 releases that record: records 1 and 2 remain.
  void* h0 = OpenZELVIC(ids[camOf[0]].c_str());
  ASSERT_NE(h0, nullptr);
  ASSERT_EQ(CloseZELVIC(h0), 0);
  ASSERT_EQ(standin::Alive(), 2u);

  // Record 2's camera is open: nothing is released.
  void* h2 = OpenZELVIC(ids[camOf[2]].c_str());
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(ReleaseZELVICResource(), 0);
  EXPECT_EQ(standin::Alive(), 2u);
  uint8_t fw[10] = {};
  EXPECT_EQ(GetZELVICFWVersion(h2, fw), 0);
  EXPECT_EQ(fw[1], cams[camOf[2]].device->spec().address);

  // Closed: both remaining records go, the one past the count included.
  ASSERT_EQ(CloseZELVIC(h2), 0);
  ASSERT_EQ(standin::Alive(), 1u);
  EXPECT_EQ(RecordOf(ids[camOf[1]]), 1);
  EXPECT_EQ(ReleaseZELVICResource(), 0);
  EXPECT_EQ(standin::Alive(), 0u);
  EXPECT_TRUE(HostIds().empty());
  ASSERT_EQ(ScanZELVIC(), 3u);
}

TEST_F(LibraryTest, QuitEndsEveryThread) {
  auto a = Plug(kPidA, 10, 0x1);
  ASSERT_EQ(InitZELVICResource(), 0);
  EXPECT_EQ(LibraryThreadsAlive(), 17u);
  ZELVICQuit();
  ASSERT_TRUE(standin::WaitFor([] { return LibraryThreadsAlive() == 0; }));
  // Nothing follows the bus any more.
  const uint64_t listings = standin::DeviceListings();
  bus->Unplug(a.device);
  standin::LetScanPeriodsPass(2);
  EXPECT_EQ(standin::DeviceListings(), listings);
  EXPECT_TRUE(MessagesOf(ZELVIC_CAMERA_REMOVED).empty());
}

TEST_F(LibraryTest, AFailedDeviceListingKeepsTheCameras) {
  auto a = Plug(kPidA, 10, 0x1);
  auto b = Plug(kPidB, 11, 0x2);
  ASSERT_EQ(InitZELVICResource(), 0);
  void* h = OpenZELVIC(IdOf(kPrefixA, 0x1).c_str());
  ASSERT_NE(h, nullptr);
  standin::FailDeviceListing(true);
  ASSERT_TRUE(WaitPasses(3));
  EXPECT_TRUE(MessagesOf(ZELVIC_CAMERA_REMOVED).empty());
  EXPECT_EQ(ScanZELVIC(), 2u);
  uint8_t fw[10] = {};
  EXPECT_EQ(GetZELVICFWVersion(h, fw), 0);
  // Listings that work again follow the bus as before.
  standin::FailDeviceListing(false);
  bus->Unplug(b.device);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_REMOVED, IdOf(kPrefixB, 0x2)));
  EXPECT_EQ(CountMessages(ZELVIC_CAMERA_REMOVED, IdOf(kPrefixA, 0x1)), 0u);
  EXPECT_EQ(GetZELVICFWVersion(h, fw), 0);
}

TEST_F(LibraryTest, ARemovalWaitsForTheRunningFrameRead) {
  auto a = Plug(kPidA, 10, 0x1);
  ASSERT_EQ(InitZELVICResource(), 0);
  const std::string id = IdOf(kPrefixA, 0x1);
  void* h = OpenZELVIC(id.c_str());
  ASSERT_NE(h, nullptr);
  DeviceRecord& r = cydev[RecordOf(id)];
  // A live-frame read in progress, marked as the frame readers mark it.
  ASSERT_TRUE(ClaimFrameRead(r, kBusyLiveRead));
  bus->Unplug(a.device);
  ASSERT_TRUE(standin::WaitFor([&] { return r.status == ZELVIC_CAMERA_REMOVED; }));
  // The host sees the camera gone at once ...
  uint8_t fw[10] = {};
  EXPECT_EQ(GetZELVICFWVersion(h, fw), -1);
  EXPECT_EQ(InitZELVIC(h), -1);
  // ... but hears of it, and loses the object, only after the read.
  standin::LetScanPeriodsPass(1);
  EXPECT_TRUE(MessagesOf(ZELVIC_CAMERA_REMOVED).empty());
  EXPECT_EQ(standin::Alive(), 1u);
  EndFrameRead(r, kBusyLiveRead);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_REMOVED, id));
  EXPECT_EQ(MessagesOf(ZELVIC_CAMERA_REMOVED)[0].handle, h);
  ASSERT_TRUE(standin::WaitFor([] { return standin::Alive() == 0 && ScanZELVIC() == 0u; }));
}

TEST_F(LibraryTest, UnpluggingAStreamingCameraEndsItsStreamBeforeTheRecordGoes) {
  auto cam = standin::PlugStreamingCamera(*bus, 10);
  ASSERT_EQ(InitZELVICResource(), 0);
  char id[64];
  ASSERT_EQ(GetZELVICId(0, id), 0);
  void* h = OpenZELVIC(id);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(standin::StartStreaming(h, cam));
  std::vector<uint8_t> frame(cam.model->source().PaddedLen());
  ASSERT_TRUE(standin::WaitFor([&] { return ReadAsyZCamLiveFrame(h, frame.data(), nullptr) == frame.size(); }));

  bus->Unplug(cam.device);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_REMOVED, id));
  ASSERT_TRUE(standin::WaitFor([] { return standin::Alive() == 0 && ScanZELVIC() == 0u; }));
  // The stream's event thread ended and took its transfers with it before
  // the record's buffers went.
  EXPECT_EQ(cydev[0].iothreadalive, 0);
  EXPECT_EQ(cydev[0].Live, 0);
  EXPECT_EQ(cydev[0].evtnumflag, 0);
  EXPECT_EQ(cydev[0].transferpool, nullptr);
  EXPECT_EQ(cydev[0].RawData, nullptr);
  cam.model->Stop();
}

TEST_F(LibraryTest, AnUnpluggedCameraOutlivesTheOperationAHostIsIn) {
  standin::Hold hold(standin::kTypeA, "InitChipRegs");
  auto a = Plug(kPidA, 10, 0x1);
  ASSERT_EQ(InitZELVICResource(), 0);
  const std::string id = IdOf(kPrefixA, 0x1);
  void* h = OpenZELVIC(id.c_str());
  ASSERT_NE(h, nullptr);
  std::thread host([h] { EXPECT_EQ(InitZELVIC(h), 0); });
  ASSERT_TRUE(hold.WaitInside());
  bus->Unplug(a.device);
  ASSERT_TRUE(WaitMessage(ZELVIC_CAMERA_REMOVED, id));
  standin::LetScanPeriodsPass(1);
  EXPECT_EQ(standin::Alive(), 1u) << "the object went while the host was inside it";
  hold.Release();
  host.join();
  ASSERT_TRUE(standin::WaitFor([] { return standin::Alive() == 0 && ScanZELVIC() == 0u; }));
}

TEST_F(LibraryTest, HostsOpenCloseAndUnplugWhileTheManagerRuns) {
  std::vector<sim::PluggedCamera> cams;
  for (int i = 0; i < 4; i++) cams.push_back(Plug(kPidA, static_cast<uint8_t>(10 + i), 0x10 + i));
  ASSERT_EQ(InitZELVICResource(), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> opened{0};
  std::vector<std::thread> hosts;
  // Each host works with a camera of its own; the fourth is only plugged.
  for (int t = 0; t < 3; t++) {
    hosts.emplace_back([&, t] {
      const std::string id = IdOf(kPrefixA, 0x10 + t);
      uint8_t fw[10];
      while (!stop) {
        void* h = OpenZELVIC(id.c_str());
        if (h == nullptr) {
          std::this_thread::sleep_for(1ms);
          continue;
        }
        opened++;
        InitZELVIC(h);
        GetZELVICFWVersion(h, fw);
        CloseZELVIC(h);
      }
    });
  }
  // And one that keeps reading the ids while records come and go.
  hosts.emplace_back([&] {
    char id[64];
    while (!stop) {
      for (uint32_t i = 0; i < ZELVIC_MAX_DEVICES; i++) GetZELVICId(i, id);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread unplugger([&] {
    uint8_t address = 40;
    for (int round = 0; round < 8; round++) {
      std::this_thread::sleep_for(60ms);
      sim::PluggedCamera& c = cams[round % cams.size()];
      bus->Unplug(c.device);
      std::this_thread::sleep_for(30ms);
      sim::Replug(*bus, c, address++);
    }
  });
  unplugger.join();
  stop = true;
  for (std::thread& t : hosts) t.join();
  EXPECT_GT(opened.load(), 0);
  // Once the bus is quiet the records hold exactly the four cameras, each once.
  std::set<std::string> want;
  for (int i = 0; i < 4; i++) want.insert(IdOf(kPrefixA, 0x10 + i));
  EXPECT_TRUE(standin::WaitFor(
      [&] { return ScanZELVIC() == 4u && standin::Alive() == 4u && HostIds() == want; }, std::chrono::seconds(40)));
}

}  // namespace
