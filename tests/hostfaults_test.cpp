// What a host with several threads per camera, and cameras unplugged at any
// moment, can do to the library: slow message-mode callbacks against stop and
// close, unplugs while live, quit during a removal, and calls the library
// cannot serve. All through the C interface against simulated cameras.
#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_frames.h"
#include "ZELVIC_lifecycle.h"
#include "ZLVBASE.h"
#include "ZLVTIME.h"
#include "host/frame_camera.h"
#include "host/host_callback.h"
#include "host/standin_camera.h"

namespace {

using host::Message;
using host::Recorder;
using standin::Frame;
using standin::FrameConfig;
using standin::WaitFor;

constexpr double kSlowCallbackMs = 300;

class HostFaultsTest : public standin::FrameTest {};

// The call that ends a camera's message-mode live frames.
struct Ending {
  const char* name;
  std::function<int32_t(void*)> call;
};

class SlowCallback : public HostFaultsTest, public ::testing::WithParamInterface<Ending> {};

// A callback that takes 300 ms: the ending call returns only after it, and
// no callback of the camera starts after that.
TEST_P(SlowCallback, EndsOnlyAfterTheRunningCallbackAndNoneStartsLater) {
  void* h = OpenScripted({});
  ASSERT_NE(h, nullptr);
  std::atomic<bool> inside{false};
  std::atomic<int> started{0};
  Recorder::OnMessage([&](const Message& m) {
    if (m.code != ZELVIC_MSG_LIVE_FRAME || m.wparam != ZELVIC_LIVE_FRAME_OK) return;
    started++;
    inside = true;
    zlvtime::SleepMs(kSlowCallbackMs);
    inside = false;
  });
  Recorder::Install(1);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  Frame f = NewFrame(h);
  ASSERT_EQ(Live(h, f), -1);
  ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
  GetParam().call(h);
  EXPECT_FALSE(inside.load()) << GetParam().name << " returned while its callback ran";
  const int before = started.load();
  standin::LetScanPeriodsPass(1);
  EXPECT_EQ(started.load(), before) << "a callback began after " << GetParam().name << " returned";
}

INSTANTIATE_TEST_SUITE_P(Endings, SlowCallback,
                         ::testing::Values(Ending{"StopZELVICLive", StopZELVICLive}, Ending{"CloseZELVIC", CloseZELVIC}),
                         [](const ::testing::TestParamInfo<Ending>& i) { return std::string(i.param.name); });

// Automatic detection off, the camera unplugged while live: the stream's
// transfers end with no device, and that marks the camera gone.
TEST_F(HostFaultsTest, UnplugWhileLiveWithoutDetectionEndsExposuresAtOnce) {
  FrameConfig frames;
  frames.width = 512;
  frames.height = 512;
  void* h = OpenStreaming(frames, {}, false);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  Frame f = NewFrame(h);
  ASSERT_EQ(host::UntilFrame([&] { return Live(h, f); }), 0);
  bus->Unplug(device);
  DeviceRecord& r = RecordOfHandle(h);
  ASSERT_TRUE(WaitFor([&] { return r.evtnumflag.load() == 0; }));
  EXPECT_EQ(ExpZELVICSingleFrame(h), -1);
  const double start = zlvtime::NowMs();
  EXPECT_EQ(Single(h, f), -1);
  EXPECT_LT(zlvtime::NowMs() - start, kZlvFrameLimitMs) << "the wait went on for a camera that is gone";
  stream->Stop();
}

// Calls the library cannot serve answer their error without reaching libusb.
TEST_F(HostFaultsTest, ScanBeforeInitAndBulkOnAHandleThatIsNotOpen) {
  SetZELVICAutoDetectCamera(0);
  const uint64_t listings = standin::DeviceListings();
  EXPECT_EQ(ScanZELVIC(), 0xFFFFFFFFu);
  EXPECT_EQ(standin::DeviceListings(), listings) << "the bus was listed before libusb started";

  FrameConfig frames;
  frames.keepRecordOnClose = true;
  void* h = OpenScripted(frames);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CloseZELVIC(h), 0);
  ASSERT_EQ(zelvic_handle2index(h), 0) << "the record keeps the closed handle";
  uint8_t data[64];
  int32_t got = -1;
  EXPECT_EQ(ZELVICLibusbBulkTransfer(h, 0x82, data, sizeof data, &got, 20), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(got, -1);

  ZELVICQuit();
  const uint64_t afterQuit = standin::DeviceListings();
  EXPECT_EQ(ScanZELVIC(), 0xFFFFFFFFu);
  EXPECT_EQ(standin::DeviceListings(), afterQuit) << "the bus was listed after the quit";
}

class HostLifecycleTest : public standin::LibraryTest {};

const char* const kPrefixA = "ZLVA03-M-";
const char* const kPrefixB = "ZLVA05-M-";

size_t Removals(const std::string& id) {
  size_t n = 0;
  for (const standin::Message& m : standin::MessagesOf(ZELVIC_CAMERA_REMOVED)) n += m.id == id ? 1 : 0;
  return n;
}

// ZELVICQuit while the hot-plug thread takes a removed camera down returns
// only once that thread, and every other of the library, has ended.
TEST_F(HostLifecycleTest, QuitWaitsForTheRemovalInProgress) {
  auto a = Plug(standin::kPidA, 10, 0x1);
  ASSERT_EQ(InitZELVICResource(), 0);
  const std::string id = IdOf(kPrefixA, 0x1);
  void* h = OpenZELVIC(id.c_str());
  ASSERT_NE(h, nullptr);
  DeviceRecord& r = cydev[RecordOf(id)];
  // The removal waits for this read.
  ASSERT_TRUE(ClaimFrameRead(r, kBusyLiveRead));
  bus->Unplug(a.device);
  ASSERT_TRUE(WaitFor([&] { return r.status == ZELVIC_CAMERA_REMOVED; }));
  std::atomic<bool> quit{false};
  std::atomic<uint32_t> aliveAtReturn{99};
  std::thread quitter([&] {
    ZELVICQuit();
    aliveAtReturn = LibraryThreadsAlive();
    quit = true;
  });
  standin::LetScanPeriodsPass(1);
  EXPECT_FALSE(quit.load()) << "the quit returned while the removal ran";
  EndFrameRead(r, kBusyLiveRead);
  quitter.join();
  EXPECT_EQ(aliveAtReturn.load(), 0u);
}

// A camera unplugged while another one closes (the fast passes after a
// close) is announced once.
TEST_F(HostLifecycleTest, ARemovalDuringAnotherCloseIsAnnouncedOnce) {
  auto a = Plug(standin::kPidA, 10, 0x1);
  auto b = Plug(standin::kPidB, 11, 0x2);
  ASSERT_EQ(InitZELVICResource(), 0);
  void* h = OpenZELVIC(IdOf(kPrefixA, 0x1).c_str());
  ASSERT_NE(h, nullptr);
  std::thread closer([h] { EXPECT_EQ(CloseZELVIC(h), 0); });
  ASSERT_TRUE(WaitFor([] { return gl_scanPeriod.load() == 0; }));
  bus->Unplug(b.device);
  const std::string idB = IdOf(kPrefixB, 0x2);
  ASSERT_TRUE(WaitFor([&] { return Removals(idB) >= 1; }));
  closer.join();
  ASSERT_TRUE(WaitFor([&] { return RecordOf(idB) < 0; }));
  standin::LetScanPeriodsPass(2);
  EXPECT_EQ(Removals(idB), 1u);
}

}  // namespace
