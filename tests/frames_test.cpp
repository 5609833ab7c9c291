// Exposures and frames of the C interface on cameras that a real scan of a
// simulated bus found: the guards, single frames with their retries, skips
// and time limit, live frames through the camera's real stream, the cancels,
// stream mode, and the drivers' bulk transfer with its reset.
#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_frames.h"
#include "ZELVIC_lifecycle.h"
#include "ZLVTIME.h"
#include "host/frame_camera.h"
#include "host/host_callback.h"
#include "host/standin_camera.h"

namespace {

using host::Recorder;
using standin::Config;
using standin::CountCalls;
using standin::Frame;
using standin::FrameConfig;
using standin::WaitFor;

constexpr uint32_t kNoLength = 0xFFFFFFFFu;
// Stream frames of 512 x 512 16-bit samples: exactly the 512 KiB unit that
// the streaming camera type pads to.
constexpr uint32_t kStreamW = 512, kStreamH = 512;

class FramesTest : public standin::FrameTest {
 protected:
  // Position of the first call of `op` in the stand-ins' record, or -1.
  static long CallAt(const std::string& op) {
    const auto calls = standin::Calls();
    for (size_t i = 0; i < calls.size(); i++)
      if (calls[i].op == op) return static_cast<long>(i);
    return -1;
  }
  // The frame is the one the streaming camera sent with that number.
  bool IsStreamFrame(const Frame& f) const {
    std::vector<uint8_t> want(stream->source().PaddedLen());
    stream->source().Expected(sim::StreamSource::FrameNumber(f.buf.data()), want.data());
    return memcmp(f.buf.data(), want.data(), want.size()) == 0;
  }
};

// ---- the guards ----

struct FrameGuard {
  const char* name;
  int32_t exp, single, live, begin, stop, cancel, cancelReadout, streamMode, resolution;
  uint32_t memLength;
};

// Every frame function on a handle that fails the guard, and the proof that
// the camera was not called and no message was sent.
void ExpectFrameGuard(void* handle, const FrameGuard& c) {
  SCOPED_TRACE(c.name);
  const size_t calls = standin::Calls().size();
  const size_t messages = Recorder::All().size();
  Frame f;
  f.buf.assign(64, 0xEE);
  EXPECT_EQ(ExpZELVICSingleFrame(handle), c.exp);
  EXPECT_EQ(GetZELVICSingleFrame(handle, &f.w, &f.h, &f.bpp, &f.channels, f.buf.data()), c.single);
  EXPECT_EQ(GetZELVICLiveFrame(handle, &f.w, &f.h, &f.bpp, &f.channels, f.buf.data()), c.live);
  EXPECT_EQ(BeginZELVICLive(handle), c.begin);
  EXPECT_EQ(StopZELVICLive(handle), c.stop);
  EXPECT_EQ(CancelZELVICExposing(handle), c.cancel);
  EXPECT_EQ(CancelZELVICExposingAndReadout(handle), c.cancelReadout);
  for (uint8_t mode : {0, 1, 2}) EXPECT_EQ(SetZELVICStreamMode(handle, mode), c.streamMode);
  EXPECT_EQ(SetZELVICResolution(handle, 0, 0, 16, 16), c.resolution);
  EXPECT_EQ(GetZELVICMemLength(handle), c.memLength);
  EXPECT_EQ(standin::Calls().size(), calls) << "the camera was called";
  EXPECT_EQ(Recorder::All().size(), messages);
  EXPECT_EQ(f.w, 1u);
  EXPECT_EQ(f.channels, 4u);
  EXPECT_EQ(f.buf, std::vector<uint8_t>(64, 0xEE));
}

TEST_F(FramesTest, UnmatchedHandles) {
  ASSERT_NE(OpenScripted({}), nullptr);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_CONTROL_RANGE, 1));
  int stranger = 0;
  for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&stranger)})
    ExpectFrameGuard(h, {"unmatched", 0, -1, -1, 0, 0, 0, 0, 0, 0, 0});
}

// A camera being taken down after its removal: the cancels refuse too, as
// the removal itself ends the exposure.
TEST_F(FramesTest, RemovedCamera) {
  void* h = OpenScripted({}, {}, true);
  ASSERT_NE(h, nullptr);
  HoldRemoved(h);
  ExpectFrameGuard(h, {"removed", -1, -1, -1, -1, 0, -1, -1, -1, -1, kNoLength});
}

TEST_F(FramesTest, CameraNotOpen) {
  FrameConfig frames;
  frames.keepRecordOnClose = true;
  void* h = OpenScripted(frames);
  ASSERT_NE(h, nullptr);
  // The worker's control tables of the open come a little later; they are
  // not part of what the closed camera answers.
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_CONTROL_RANGE, 1));
  ASSERT_EQ(CloseZELVIC(h), 0);
  ASSERT_GE(zelvic_handle2index(h), 0);
  ExpectFrameGuard(h, {"not open", -1, -1, -1, -1, 0, -1, -1, -1, -1, kNoLength});
}

TEST_F(FramesTest, NullOutputsAreRefusedInBothModes) {
  void* h = OpenScripted({});
  ASSERT_NE(h, nullptr);
  for (uint32_t flag : {0u, 1u}) {
    SCOPED_TRACE(flag);
    Recorder::Install(flag);
    Frame f = NewFrame(h);
    uint32_t* outs[4] = {&f.w, &f.h, &f.bpp, &f.channels};
    for (int k = 0; k < 5; k++) {
      uint32_t* p[4] = {outs[0], outs[1], outs[2], outs[3]};
      uint8_t* buf = f.buf.data();
      if (k < 4) {
        p[k] = nullptr;
      } else {
        buf = nullptr;
      }
      EXPECT_EQ(GetZELVICSingleFrame(h, p[0], p[1], p[2], p[3], buf), -1) << k;
      EXPECT_EQ(GetZELVICLiveFrame(h, p[0], p[1], p[2], p[3], buf), -1) << k;
    }
    EXPECT_EQ(RecordOfHandle(h).request.load(), 0) << "no request was posted";
  }
  EXPECT_EQ(CountCalls("GetSingleFrame") + CountCalls("GetLiveFrame"), 0u);
}

// ---- single frames ----

TEST_F(FramesTest, SingleFrameRetriesFailedReadsOfEveryKind) {
  FrameConfig frames;
  frames.singleResults = {-1, -1, 5, -2, 0x2001, 0};
  frames.width = 40;
  frames.height = 30;
  frames.bpp = 8;
  frames.channels = 3;
  void* h = OpenScripted(frames);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetZELVICMemLength(h), 40u * 30 * 3);
  EXPECT_EQ(ExpZELVICSingleFrame(h), 0);
  Frame f = NewFrame(h);
  ASSERT_EQ(Single(h, f), 0);
  EXPECT_EQ(standin::FrameNumber(f.buf.data()), 6u);
  EXPECT_EQ(f.w, 40u);
  EXPECT_EQ(f.h, 30u);
  EXPECT_EQ(f.bpp, 8u);
  EXPECT_EQ(f.channels, 3u);
  EXPECT_TRUE(standin::GuardIntact(f.buf));
  EXPECT_EQ(CountCalls("GetSingleFrame"), 6u);
  EXPECT_FALSE(FrameReadRunning(RecordOfHandle(h)));
  EXPECT_TRUE(Recorder::Of(ZELVIC_MSG_SINGLE_FRAME).empty()) << "direct mode answers by the result";
}

// After a parameter change the driver asks to skip n frames: the (n + 1)-th
// frame read is delivered, up to the largest n, and failed reads between
// them are retried.
struct SkipCase {
  uint8_t skip;
  std::vector<int32_t> results;
  uint32_t delivered;
};
class StaleFrames : public FramesTest, public testing::WithParamInterface<SkipCase> {};

TEST_P(StaleFrames, AreSkippedUpToTheLargestCount) {
  FrameConfig frames;
  frames.skip = GetParam().skip;
  frames.singleResults = GetParam().results;
  void* h = OpenScripted(frames);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  Frame f = NewFrame(h);
  ASSERT_EQ(Single(h, f), 0);
  EXPECT_EQ(standin::FrameNumber(f.buf.data()), GetParam().delivered);
  EXPECT_EQ(CountCalls("GetSingleFrame"), GetParam().delivered);
}
INSTANTIATE_TEST_SUITE_P(Counts, StaleFrames,
                         testing::Values(SkipCase{0, {}, 1}, SkipCase{1, {}, 2}, SkipCase{2, {}, 3},
                                         SkipCase{255, {}, 256}, SkipCase{1, {0, -1, 5, 0}, 4}),
                         [](const testing::TestParamInfo<SkipCase>& p) {
                           return "skip" + std::to_string(p.param.skip) + "_" + std::to_string(p.index);
                         });

class FrameLimit : public FramesTest, public testing::WithParamInterface<int32_t> {};

// A driver that never delivers, whatever it answers: the read ends after
// 60 s of the library's clock with -1 and message 9504/10014 for the
// camera's own handle.
TEST_P(FrameLimit, EveryKindOfFailedReadEndsAtTheLimit) {
  FrameConfig frames;
  frames.singleRest = GetParam();
  void* h = OpenScripted(frames);
  ASSERT_NE(h, nullptr);
  zlvtime::SetScale(5000);
  Frame f = NewFrame(h);
  const double start = zlvtime::NowMs();
  EXPECT_EQ(Single(h, f), -1);
  EXPECT_GE(zlvtime::NowMs() - start, 60000.0);
  const auto timeouts = Recorder::Of(ZELVIC_MSG_SINGLE_FRAME);
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].handle, h);
  EXPECT_EQ(timeouts[0].wparam, static_cast<uint64_t>(ZELVIC_SINGLE_FRAME_TIMEOUT));
  EXPECT_EQ(timeouts[0].lparam, 0u);
  EXPECT_GT(CountCalls("GetSingleFrame"), 2u);
  EXPECT_FALSE(FrameReadRunning(RecordOfHandle(h)));
}
INSTANTIATE_TEST_SUITE_P(Results, FrameLimit, testing::Values(-1, -2, 5, 0x2001),
                         [](const testing::TestParamInfo<int32_t>& p) { return "result" + std::to_string(p.index); });

// A cancel that comes while stale frames are skipped: the frame read last
// was to be dropped, so nothing is delivered.
TEST_F(FramesTest, ACancelWhileSkippingDeliversNothing) {
  FrameConfig frames;
  frames.skip = 255;
  std::atomic<void*> handle{nullptr};
  Config base;
  base.onCall = [&](const std::string& op) {
    if (op == "GetSingleFrame" && CountCalls("GetSingleFrame") == 3) CancelZELVICExposingAndReadout(handle);
  };
  handle = OpenScripted(frames, base);
  ASSERT_NE(handle.load(), nullptr);
  ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
  Frame f = NewFrame(handle);
  EXPECT_EQ(Single(handle, f), -1);
  EXPECT_EQ(CountCalls("GetSingleFrame"), 3u);
}

// The countdown of a long exposure: the read waits for it on the library's
// clock, and a cancel ends the wait.
TEST_F(FramesTest, TheReadWaitsForTheExposureCountdown) {
  Config base;
  base.functions = {{CONTROL_EXPOSETIME, 0}};
  std::atomic<double> firstRead{0};
  base.onCall = [&](const std::string& op) {
    double none = 0;
    if (op == "GetSingleFrame") firstRead.compare_exchange_strong(none, zlvtime::NowMs());
  };
  FrameConfig frames;
  frames.beginSingleResult = ZELVIC_READ_DIRECTLY;
  void* h = OpenScripted(frames, base);
  ASSERT_NE(h, nullptr);
  zlvtime::SetScale(1000);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 5e6), 0);
  const double start = zlvtime::NowMs();
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  EXPECT_GT(GetZELVICExposureRemaining(h), 0u) << "0x2001 starts the countdown too";
  Frame f = NewFrame(h);
  ASSERT_EQ(Single(h, f), 0);
  // The countdown answers in whole percent: it ends once less than 1% is left.
  EXPECT_GE(firstRead.load() - start, 5000.0 * 0.99 - 20.0);
  EXPECT_EQ(GetZELVICExposureRemaining(h), 0u);

  // A cancel from another thread ends the wait without a read.
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 3600e6), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  const size_t reads = CountCalls("GetSingleFrame");
  std::thread canceller([h] {
    WaitFor([h] { return FrameReadRunning(RecordOfHandle(h), kBusySingleRead); });
    CancelZELVICExposing(h);
  });
  EXPECT_EQ(Single(h, f), -1);
  canceller.join();
  EXPECT_EQ(CountCalls("GetSingleFrame"), reads);
  EXPECT_EQ(RecordOfHandle(h).exposing.load(), 0);
}

// Without the exposure control the countdown is not waited for; a start
// that failed starts no countdown.
TEST_F(FramesTest, NoWaitWithoutTheExposureControlOrAfterAFailedStart) {
  FrameConfig frames;
  frames.beginSingleResult = -1;
  void* h = OpenScripted(frames);
  ASSERT_NE(h, nullptr);
  SetZELVICParam(h, CONTROL_EXPOSETIME, 3600e6);
  EXPECT_EQ(ExpZELVICSingleFrame(h), -1);
  EXPECT_EQ(RecordOfHandle(h).exposing.load(), 1);
  Frame f = NewFrame(h);
  EXPECT_EQ(Single(h, f), 0);
}

// A single exposure on a streaming camera starts the stream and takes the
// frame from it.
TEST_F(FramesTest, SingleFrameFromTheRunningStream) {
  FrameConfig frames;
  frames.width = kStreamW;
  frames.height = kStreamH;
  void* h = OpenStreaming(frames);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICStreamMode(h, 0), 0);
  EXPECT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  Frame f = NewFrame(h);
  ASSERT_EQ(Single(h, f), 0);
  EXPECT_TRUE(IsStreamFrame(f));
  EXPECT_EQ(f.w, kStreamW);
  EXPECT_EQ(f.h, kStreamH);
  EXPECT_EQ(f.bpp, 16u);
  EXPECT_EQ(f.channels, 1u);
  EXPECT_TRUE(standin::GuardIntact(f.buf));
  // The next exposure finds the stream running and reads from it directly.
  EXPECT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  ASSERT_EQ(Single(h, f), 0);
  EXPECT_TRUE(IsStreamFrame(f));
  EXPECT_EQ(CancelZELVICExposingAndReadout(h), 0);
  EXPECT_EQ(RecordOfHandle(h).Live.load(), 0);
  EXPECT_EQ(stream->PendingCount(0x82), 0u);
}

// ---- live frames ----

TEST_F(FramesTest, LiveFramesThroughTheStreamUntilStop) {
  FrameConfig frames;
  frames.width = kStreamW;
  frames.height = kStreamH;
  void* h = OpenStreaming(frames);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  Frame f = NewFrame(h);
  std::vector<uint32_t> numbers;
  while (numbers.size() < 5) {
    ASSERT_TRUE(WaitFor([&] { return Live(h, f) == 0; }));
    ASSERT_TRUE(IsStreamFrame(f));
    numbers.push_back(sim::StreamSource::FrameNumber(f.buf.data()));
    EXPECT_EQ(f.w, kStreamW);
    EXPECT_EQ(f.h, kStreamH);
  }
  for (size_t i = 1; i < numbers.size(); i++) EXPECT_GT(numbers[i], numbers[i - 1]);
  EXPECT_TRUE(standin::GuardIntact(f.buf));
  EXPECT_EQ(RecordOfHandle(h).livecount, 5u);

  EXPECT_EQ(StopZELVICLive(h), 0);
  const auto stops = Recorder::Of(ZELVIC_MSG_LIVE_FRAME);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].handle, h);
  EXPECT_EQ(stops[0].wparam, static_cast<uint64_t>(ZELVIC_LIVE_STOPPED));
  EXPECT_EQ(stops[0].lparam, 0u);
  EXPECT_EQ(RecordOfHandle(h).exposing.load(), 0);
  EXPECT_EQ(stream->PendingCount(0x82), 0u) << "the stream stopped";
  EXPECT_EQ(Live(h, f), -1) << "live mode stopped";
  // A new start counts its frames from 0.
  ASSERT_EQ(BeginZELVICLive(h), 0);
  EXPECT_EQ(RecordOfHandle(h).livecount, 0u);
  ASSERT_TRUE(WaitFor([&] { return Live(h, f) == 0; }));
  EXPECT_EQ(RecordOfHandle(h).livecount, 1u);
}

TEST_F(FramesTest, StreamModeSwitchesStopOrCancelFirst) {
  void* h = OpenScripted({});
  ASSERT_NE(h, nullptr);
  DeviceRecord& r = RecordOfHandle(h);
  EXPECT_EQ(SetZELVICStreamMode(h, 2), -1);
  EXPECT_EQ(r.streammode, 0);
  EXPECT_TRUE(standin::InvocationsOf("SetStreamMode").empty());

  EXPECT_EQ(SetZELVICStreamMode(h, 1), 0);
  EXPECT_EQ(r.streammode, 2);
  EXPECT_EQ(CountCalls("CancelExposingAndReadout"), 1u);
  EXPECT_LT(CallAt("CancelExposingAndReadout"), CallAt("SetStreamMode"));

  EXPECT_EQ(SetZELVICStreamMode(h, 0), 0);
  EXPECT_EQ(r.streammode, 1);
  EXPECT_EQ(CountCalls("StopLiveExposure"), 1u);
  EXPECT_EQ(Recorder::Count(ZELVIC_MSG_LIVE_FRAME), 1u) << "the stop tells the host";
  EXPECT_EQ(standin::InvocationsOf("SetStreamMode"), (std::vector<std::string>{"SetStreamMode(1)", "SetStreamMode(0)"}));
}

TEST_F(FramesTest, ResolutionAndMemoryLengthComeFromTheCamera) {
  FrameConfig frames;
  frames.results = {{"SetChipResolution", -1}};
  void* h = OpenScripted(frames);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SetZELVICResolution(h, 1, 2, 3000, 4000), -1);
  EXPECT_EQ(standin::InvocationsOf("SetChipResolution").back(), "SetChipResolution(1,2,3000,4000)");
  EXPECT_EQ(GetZELVICMemLength(h), 32u * 16 * 2);
}

// ---- a camera unplugged during a read ----

// The single read ends at its next attempt; the removal message comes only
// after it, the exposure is cancelled, and the object is deleted with no
// thread left inside it.
TEST_F(FramesTest, UnpluggedDuringASingleRead) {
  FrameConfig frames;
  frames.width = kStreamW;
  frames.height = kStreamH;
  void* h = OpenStreaming(frames, {}, true);
  ASSERT_NE(h, nullptr);
  stream->Stop();  // the frame never comes
  const int index = zelvic_handle2index(h);
  ASSERT_EQ(SetZELVICStreamMode(h, 0), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  std::atomic<int> removedAfterRead{-1};
  Recorder::OnMessage([&](const host::Message& m) {
    if (m.code == ZELVIC_CAMERA_REMOVED) removedAfterRead = FrameReadRunning(cydev[index], kBusySingleRead) ? 0 : 1;
  });
  Frame f = NewFrame(h);
  std::thread reader([&] { EXPECT_EQ(Single(h, f), -1); });
  ASSERT_TRUE(WaitFor([&] { return CountCalls("GetSingleFrame") > 3; }));
  bus->Unplug(device);
  reader.join();
  ASSERT_TRUE(WaitFor([] { return standin::Alive() == 0; }));
  EXPECT_EQ(removedAfterRead.load(), 1);
  EXPECT_EQ(Recorder::Count(ZELVIC_CAMERA_REMOVED), 1u);
  EXPECT_LT(CallAt("CancelExposingAndReadout"), CallAt("~"));
  EXPECT_EQ(cydev[index].Live.load(), 0);
  EXPECT_EQ(cydev[index].iothreadalive.load(), 0);
  EXPECT_FALSE(standin::DeletedInUse());
}

// Removed while stale frames are skipped: the frame in hand was to be
// dropped, so the read fails instead of delivering it.
TEST_F(FramesTest, UnpluggedWhileSkippingDeliversNothing) {
  FrameConfig frames;
  frames.skip = 255;
  std::atomic<void*> handle{nullptr};
  Config base;
  base.onCall = [&](const std::string& op) {
    if (op != "GetSingleFrame" || CountCalls("GetSingleFrame") != 3) return;
    bus->Unplug(device);
    WaitFor([&] { return RecordOfHandle(handle).status == ZELVIC_CAMERA_REMOVED; });
  };
  handle = OpenScripted(frames, base, true);
  ASSERT_NE(handle.load(), nullptr);
  ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
  Frame f = NewFrame(handle);
  EXPECT_EQ(Single(handle, f), -1);
  EXPECT_EQ(CountCalls("GetSingleFrame"), 3u);
  ASSERT_TRUE(WaitFor([] { return standin::Alive() == 0; }));
  EXPECT_FALSE(standin::DeletedInUse());
}

// Live frames in message mode through the stream: the worker's read ends,
// the removal stops the stream, and nothing of the camera is used after it
// is deleted.
TEST_F(FramesTest, UnpluggedDuringLiveReads) {
  FrameConfig frames;
  frames.width = kStreamW;
  frames.height = kStreamH;
  void* h = OpenStreaming(frames, {}, true);
  ASSERT_NE(h, nullptr);
  const int index = zelvic_handle2index(h);
  Recorder::Install(1);
  ASSERT_EQ(SetZELVICStreamMode(h, 1), 0);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  Frame f = NewFrame(h);
  EXPECT_EQ(Live(h, f), -1);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_LIVE_FRAME, 3));
  bus->Unplug(device);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_CAMERA_REMOVED, 1));
  ASSERT_TRUE(WaitFor([] { return standin::Alive() == 0; }));
  EXPECT_LT(CallAt("StopLiveExposure"), CallAt("~"));
  EXPECT_EQ(cydev[index].Live.load(), 0);
  EXPECT_EQ(cydev[index].iothreadalive.load(), 0);
  EXPECT_EQ(cydev[index].request.load(), 0);
  EXPECT_EQ(Recorder::Count(ZELVIC_MSG_NO_CAMERA), 0u);
  EXPECT_FALSE(standin::DeletedInUse());
  for (const host::Message& m : Recorder::Of(ZELVIC_MSG_LIVE_FRAME)) {
    EXPECT_EQ(m.wparam, static_cast<uint64_t>(ZELVIC_LIVE_FRAME_OK));
    EXPECT_EQ(m.frame.buffer, f.buf.data());
  }
}

// ---- the drivers' bulk transfer ----

// The drivers' bulk transfer: only the handle of an open camera goes through;
// a failure resets the cameras whose product id wants it.
TEST_F(FramesTest, AFailedBulkTransferResetsOnlyTheCamerasThatWantIt) {
  constexpr uint32_t kType4201 = 4036;
  standin::InstallFrames(kType4201, {});
  auto cam = sim::PlugStreamCamera(*bus, 0x4201, 10, sim::Usb3Format(64, true), 0x81);
  void* h = StartAndOpen();
  ASSERT_NE(h, nullptr);
  uint8_t data[512];
  int32_t got = -1;
  EXPECT_EQ(ZELVICLibusbBulkTransfer(h, 0x82, data, sizeof data, &got, 20), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(cam.model->Count(sim::Match::Of(sim::Kind::Reset)), 1u);
  EXPECT_TRUE(Recorder::Of(ZELVIC_CAMERA_REMOVED).empty()) << "the reset found the camera";

  // An open camera of another product id keeps its state.
  standin::InstallFrames(standin::kTypeB, {});
  sim::PluggedCamera b = Plug(standin::kPidB, 11, 0x2);
  ASSERT_EQ(ScanZELVIC(), 2u);
  void* hb = OpenZELVIC(IdOf("ZLVA05-M-", 0x2).c_str());
  ASSERT_NE(hb, nullptr);
  b.model->ClearLog();
  EXPECT_EQ(ZELVICLibusbBulkTransfer(hb, 0x82, data, sizeof data, &got, 20), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(b.model->Count(sim::Match::Endpoint(0x82)), 1u) << "the transfer reached the camera";
  EXPECT_EQ(b.model->Count(sim::Match::Of(sim::Kind::Reset)), 0u);

  // A handle that no record holds (here the host's own of another device)
  // never reaches libusb: it could be any pointer.
  sim::DeviceSpec spec;
  spec.idVendor = 0x1618;
  spec.idProduct = 0x0920;
  spec.address = 12;
  spec.ports = {12};
  auto other = std::make_shared<sim::CameraModel>();
  spec.model = other;
  bus->Add(spec);
  libusb_device** list = nullptr;
  libusb_device_handle* oh = nullptr;
  const ssize_t n = libusb_get_device_list(nullptr, &list);
  for (ssize_t i = 0; i < n; i++)
    if (libusb_get_device_address(list[i]) == 12) {
      EXPECT_EQ(libusb_open(list[i], &oh), 0);
    }
  libusb_free_device_list(list, 1);
  ASSERT_NE(oh, nullptr);
  got = -1;
  EXPECT_EQ(ZELVICLibusbBulkTransfer(oh, 0x82, data, sizeof data, &got, 20), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(other->Count(sim::Match::Endpoint(0x82)), 0u);
  EXPECT_EQ(other->Count(sim::Match::Of(sim::Kind::Reset)), 0u);
  libusb_close(oh);
  int stranger = 0;
  EXPECT_EQ(ZELVICLibusbBulkTransfer(&stranger, 0x82, data, sizeof data, &got, 20), LIBUSB_ERROR_INVALID_PARAM);

  // Arguments that no transfer can take.
  EXPECT_EQ(ZELVICLibusbBulkTransfer(nullptr, 0x82, data, 4, &got, 20), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(ZELVICLibusbBulkTransfer(h, 0x82, nullptr, 4, &got, 20), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(ZELVICLibusbBulkTransfer(h, 0x82, data, -1, &got, 20), LIBUSB_ERROR_INVALID_PARAM);
}

TEST_F(FramesTest, AResetThatFindsTheCameraGoneReportsItsRemoval) {
  constexpr uint32_t kType4201 = 4036;
  standin::InstallFrames(kType4201, {});
  auto cam = sim::PlugStreamCamera(*bus, 0x4201, 10, sim::Usb3Format(64, true), 0x81);
  cam.model->resetGone = true;
  void* h = StartAndOpen();
  ASSERT_NE(h, nullptr);
  uint8_t data[512];
  int32_t got = -1;
  EXPECT_EQ(ZELVICLibusbBulkTransfer(h, 0x82, data, sizeof data, &got, 20), LIBUSB_ERROR_TIMEOUT);
  const auto removed = Recorder::Of(ZELVIC_CAMERA_REMOVED);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].handle, h);
  EXPECT_EQ(removed[0].id, std::string(cydev[zelvic_handle2index(h)].id));
  EXPECT_EQ(removed[0].lparam, 0u);
  Frame f = NewFrame(h);
  EXPECT_EQ(Live(h, f), -1) << "the camera's frame loops stop";
}

}  // namespace
