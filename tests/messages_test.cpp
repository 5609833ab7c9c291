// The host callback, message mode and the two callback workers of each
// record, on cameras that a real scan of a simulated bus found.
#include <gtest/gtest.h>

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

using host::Message;
using host::Recorder;
using standin::Config;
using standin::CountCalls;
using standin::Frame;
using standin::FrameConfig;
using standin::WaitFor;

uint64_t Param(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

class MessagesTest : public standin::FrameTest {
 protected:
  // The worker clears a request only after its answer was delivered; a request
  // of the same kind posted before that is refused, so the next one waits.
  static bool RequestCleared(void* handle) {
    const int index = zelvic_handle2index(handle);
    return WaitFor([&] { return cydev[index].request.load() == 0; });
  }
  // A single-frame request answered: proof that the workers ran cycles since.
  void RoundTrip(void* handle) {
    Frame f = NewFrame(handle);
    const size_t answers = Recorder::Count(ZELVIC_MSG_SINGLE_FRAME);
    ASSERT_EQ(Single(handle, f), -1);
    ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_SINGLE_FRAME, answers + 1));
    ASSERT_TRUE(RequestCleared(handle));
  }
};

int32_t Other(void*, uint64_t, uint64_t, uint64_t) { return 7; }

TEST_F(MessagesTest, CallbackAndModeSwitch) {
  EXPECT_EQ(SetZELVICCallBack(nullptr, 1), 0xFFFFFFFFu);
  EXPECT_EQ(SendZELVICMessage(nullptr, 1, 2, 3), 0) << "the recorder stays";
  EXPECT_EQ(SetZELVICCallBack(&Other, 5), 0u);
  EXPECT_EQ(SendZELVICMessage(nullptr, 1, 2, 3), 7);
  EXPECT_TRUE(ZELVICMessageMode());

  void* h = OpenScripted({});
  ASSERT_NE(h, nullptr);
  Frame f = NewFrame(h);
  // Flag 0 is stored as 2: the getters read directly.
  for (uint32_t flag : {0u, 2u}) {
    Recorder::Install(flag);
    EXPECT_EQ(MsgSendFlag.load(), 2u);
    EXPECT_FALSE(ZELVICMessageMode());
    EXPECT_EQ(Single(h, f), 0);
    EXPECT_EQ(Live(h, f), 0);
  }
  for (uint32_t flag : {1u, 3u}) {
    Recorder::Install(flag);
    EXPECT_TRUE(ZELVICMessageMode());
    EXPECT_EQ(Single(h, f), -1);
    ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_SINGLE_FRAME, flag == 1 ? 1 : 2));
    ASSERT_TRUE(RequestCleared(h));
  }
  EXPECT_EQ(Recorder::Count(ZELVIC_MSG_LIVE_FRAME), 0u);
}

Config TableCamera() {
  Config base;
  base.functions = {{CONTROL_GAIN, 0}, {CONTROL_EXPOSETIME, 0}, {CAM_BAYERPATTERN, 3}, {CAM_ISCOLOR, 0}};
  base.ranges = {{CONTROL_GAIN, {0, 400, 1}}, {CONTROL_EXPOSETIME, {32, 3.6e9, 1}}};
  return base;
}

// 9505 and then 9506, once, from the live worker, with the record's tables.
void ExpectTables(void* handle, size_t opens) {
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_CONTROL_RANGE, opens));
  const int index = zelvic_handle2index(handle);
  const auto available = Recorder::Of(ZELVIC_MSG_CONTROL_AVAILABLE);
  const auto ranges = Recorder::Of(ZELVIC_MSG_CONTROL_RANGE);
  ASSERT_EQ(available.size(), opens);
  ASSERT_EQ(ranges.size(), opens);
  const Message& a = available.back();
  const Message& r = ranges.back();
  EXPECT_LT(a.seq, r.seq);
  EXPECT_EQ(a.thread, r.thread);
  EXPECT_NE(a.thread, std::this_thread::get_id());
  for (const Message* m : {&a, &r}) {
    EXPECT_EQ(m->handle, handle);
    EXPECT_EQ(m->lparam, 0u);
  }
  EXPECT_EQ(a.wparam, Param(cydev[index].available));
  EXPECT_EQ(r.wparam, Param(cydev[index].ranges));
  for (int e = 0; e < ZELVIC_CONTROL_COUNT; e++) {
    const bool has = e == CONTROL_GAIN || e == CONTROL_EXPOSETIME || e == CAM_BAYERPATTERN || e == CAM_ISCOLOR;
    EXPECT_EQ(a.available[e], has ? 1 : 0) << e;
    EXPECT_EQ(r.ranges[e].camid, cydev[index].id) << e;
  }
  EXPECT_EQ(r.ranges[CONTROL_GAIN].max, 400);
  EXPECT_EQ(r.ranges[CONTROL_EXPOSETIME].min, 32);
  EXPECT_EQ(r.ranges[CONTROL_EXPOSETIME].max, 3.6e9);
  EXPECT_EQ(r.ranges[CONTROL_OFFSET].max, 0);
}

TEST_F(MessagesTest, ControlTablesComeOnceAfterEachOpen) {
  void* h = OpenScripted({}, TableCamera());
  ASSERT_NE(h, nullptr);
  ExpectTables(h, 1);
  // The live worker serves frames for a while and sends the tables no more.
  Recorder::Install(1);
  Frame f = NewFrame(h);
  EXPECT_EQ(Live(h, f), -1);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_LIVE_FRAME, 5));
  EXPECT_EQ(Recorder::Count(ZELVIC_MSG_CONTROL_AVAILABLE), 1u);
  EXPECT_EQ(Recorder::Of(ZELVIC_MSG_LIVE_FRAME).back().thread, Recorder::Of(ZELVIC_MSG_CONTROL_RANGE)[0].thread);
  StopZELVICLive(h);

  // Another open of the open camera sends them once more.
  char id[64];
  ASSERT_EQ(GetZELVICId(0, id), 0);
  ASSERT_EQ(OpenZELVIC(id), h);
  ExpectTables(h, 2);
}

class TablesDuringARead : public MessagesTest, public testing::WithParamInterface<bool> {};

// A frame read that starts right after the open, and lasts until the tables
// came, does not keep them back.
TEST_P(TablesDuringARead, DoNotWaitForTheRead) {
  const bool live = GetParam();
  Config base = TableCamera();
  std::atomic<bool> tablesDuringRead{false};
  base.onCall = [&](const std::string& op) {
    if (op == (live ? "GetLiveFrame" : "GetSingleFrame") && !tablesDuringRead)
      tablesDuringRead = Recorder::WaitCount(ZELVIC_MSG_CONTROL_RANGE, 1, std::chrono::seconds(10));
  };
  standin::InstallFrames(standin::kTypeA, {}, base);
  Plug(standin::kPidA, 10, 0x1);
  SetZELVICAutoDetectCamera(0);
  ASSERT_EQ(InitZELVICResource(), 0);
  ASSERT_EQ(ScanZELVIC(), 1u);
  char id[64];
  ASSERT_EQ(GetZELVICId(0, id), 0);
  std::atomic<void*> handle{nullptr};
  std::thread reader([&] {
    WaitFor([&] { return handle.load() != nullptr; });
    uint32_t w, h, bpp, ch;
    uint8_t buf[32 * 16 * 2];
    const int32_t r = live ? GetZELVICLiveFrame(handle, &w, &h, &bpp, &ch, buf)
                           : GetZELVICSingleFrame(handle, &w, &h, &bpp, &ch, buf);
    EXPECT_EQ(r, 0);
  });
  void* h = OpenZELVIC(id);
  handle = h;
  reader.join();
  EXPECT_TRUE(tablesDuringRead);
  ExpectTables(h, 1);
}
INSTANTIATE_TEST_SUITE_P(Kinds, TablesDuringARead, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "live" : "single"; });

// Message mode single frames: one answer per request, with the record's
// frame block holding the host's buffer and the frame's geometry.
TEST_F(MessagesTest, SingleFrameRequestsAreAnsweredOnce) {
  FrameConfig frames;
  frames.singleResults = {-1, 0, 5};
  frames.singleRest = -1;
  frames.width = 20;
  frames.height = 10;
  frames.bpp = 8;
  frames.channels = 3;
  std::atomic<int> reads{0};
  std::atomic<bool> askedTwice{false};
  Config base;
  base.onCall = [&](const std::string& op) {
    // The first read lasts until the host has asked a second time.
    if (op == "GetSingleFrame" && reads++ == 0) WaitFor([&] { return askedTwice.load(); });
  };
  void* h = OpenScripted(frames, base);
  ASSERT_NE(h, nullptr);
  const int index = zelvic_handle2index(h);
  Recorder::Install(1);
  Frame f = NewFrame(h);
  ASSERT_EQ(Single(h, f), -1);
  EXPECT_EQ(Single(h, f), -1) << "a second request while one is pending";
  askedTwice = true;
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_SINGLE_FRAME, 1));
  const Message ok = Recorder::Of(ZELVIC_MSG_SINGLE_FRAME)[0];
  EXPECT_EQ(ok.wparam, static_cast<uint64_t>(ZELVIC_SINGLE_FRAME_OK));
  EXPECT_EQ(ok.handle, h);
  EXPECT_EQ(ok.lparam, Param(&cydev[index].frameblock));
  EXPECT_EQ(ok.frame.handle, h);
  EXPECT_EQ(ok.frame.buffer, f.buf.data());
  EXPECT_EQ(ok.frame.w, 20u);
  EXPECT_EQ(ok.frame.h, 10u);
  EXPECT_EQ(ok.frame.bpp, 8u);
  EXPECT_EQ(ok.frame.channels, 3u);
  EXPECT_NE(ok.thread, std::this_thread::get_id());
  EXPECT_EQ(standin::FrameNumber(f.buf.data()), 2u);
  EXPECT_TRUE(standin::GuardIntact(f.buf));
  EXPECT_EQ(CountCalls("GetSingleFrame"), 2u) << "one read for the two calls";

  // A driver failure that is not -1 is retried like -1; a read that never
  // delivers times out (10014 from the read) and fails (10011 from the worker).
  zlvtime::SetScale(5000);
  ASSERT_TRUE(RequestCleared(h));
  ASSERT_EQ(Single(h, f), -1);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_SINGLE_FRAME, 3));
  const auto answers = Recorder::Of(ZELVIC_MSG_SINGLE_FRAME);
  EXPECT_EQ(answers[1].wparam, static_cast<uint64_t>(ZELVIC_SINGLE_FRAME_TIMEOUT));
  EXPECT_EQ(answers[1].lparam, 0u);
  EXPECT_EQ(answers[1].handle, h);
  EXPECT_EQ(answers[2].wparam, static_cast<uint64_t>(ZELVIC_SINGLE_FRAME_FAIL));
  EXPECT_EQ(answers[2].lparam, Param(&cydev[index].frameblock));
  EXPECT_EQ(answers[1].thread, answers[2].thread);
  // The worker clears the request after its answer has been delivered.
  EXPECT_TRUE(WaitFor([&] { return cydev[index].request.load() == 0; }));
}

// Four cameras: a request on record 3 is answered with record 3's handle and
// frame block.
TEST_F(MessagesTest, ARequestIsAnsweredForItsOwnRecord) {
  standin::InstallFrames(standin::kTypeA, {});
  for (uint8_t a = 10; a < 14; a++) Plug(standin::kPidA, a, 0x10 + a);
  SetZELVICAutoDetectCamera(0);
  ASSERT_EQ(InitZELVICResource(), 0);
  ASSERT_EQ(ScanZELVIC(), 4u);
  char id[64];
  ASSERT_EQ(GetZELVICId(3, id), 0);
  void* h = OpenZELVIC(id);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(zelvic_handle2index(h), 3);
  ASSERT_EQ(InitZELVIC(h), 0);
  Recorder::Install(1);
  Frame f = NewFrame(h);
  ASSERT_EQ(Single(h, f), -1);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_SINGLE_FRAME, 1));
  const Message m = Recorder::Of(ZELVIC_MSG_SINGLE_FRAME)[0];
  EXPECT_EQ(m.handle, h);
  EXPECT_EQ(m.lparam, Param(&cydev[3].frameblock));
  EXPECT_EQ(m.frame.handle, h);
  EXPECT_EQ(m.wparam, static_cast<uint64_t>(ZELVIC_SINGLE_FRAME_OK));
}

// Message mode live frames: 9503/10004 with each frame until the stop, whose
// 9503/10005 is the last; no read after the stop returned.
TEST_F(MessagesTest, LiveFramesUntilTheStop) {
  FrameConfig frames;
  frames.liveResults = {-1, -1, 0, 0, -1, 0};
  void* h = OpenScripted(frames);
  ASSERT_NE(h, nullptr);
  const int index = zelvic_handle2index(h);
  Recorder::Install(1);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  Frame f = NewFrame(h);
  ASSERT_EQ(Live(h, f), -1);
  EXPECT_EQ(Live(h, f), -1) << "a second live request while one is pending";
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_LIVE_FRAME, 6));
  ASSERT_EQ(StopZELVICLive(h), 0);
  const size_t reads = CountCalls("GetLiveFrame");
  const auto all = Recorder::Of(ZELVIC_MSG_LIVE_FRAME);
  const Message& stop = all.back();
  EXPECT_EQ(stop.wparam, static_cast<uint64_t>(ZELVIC_LIVE_STOPPED));
  EXPECT_EQ(stop.lparam, 0u);
  EXPECT_EQ(stop.handle, h);
  EXPECT_EQ(stop.thread, std::this_thread::get_id());
  for (size_t i = 0; i + 1 < all.size(); i++) {
    const Message& m = all[i];
    EXPECT_EQ(m.wparam, static_cast<uint64_t>(ZELVIC_LIVE_FRAME_OK));
    EXPECT_EQ(m.handle, h);
    EXPECT_EQ(m.lparam, Param(&cydev[index].frameblock));
    EXPECT_EQ(m.frame.buffer, f.buf.data());
    EXPECT_EQ(m.frame.w, 32u);
    EXPECT_EQ(m.frame.h, 16u);
    EXPECT_NE(m.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(cydev[index].request.load(), 0);
  RoundTrip(h);
  EXPECT_EQ(CountCalls("GetLiveFrame"), reads) << "a read after the stop";
  EXPECT_EQ(Recorder::Of(ZELVIC_MSG_LIVE_FRAME).size(), all.size());
}

// A host that stops live mode from inside its callback, on the worker's
// thread: the stop does not wait for itself.
TEST_F(MessagesTest, StopFromInsideTheCallback) {
  void* h = OpenScripted({});
  ASSERT_NE(h, nullptr);
  std::atomic<int> stopped{-2};
  Recorder::OnMessage([&](const Message& m) {
    if (m.code == ZELVIC_MSG_LIVE_FRAME && m.wparam == ZELVIC_LIVE_FRAME_OK && stopped == -2) {
      stopped = -1;
      stopped = StopZELVICLive(m.handle);
    }
  });
  Recorder::Install(1);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  Frame f = NewFrame(h);
  ASSERT_EQ(Live(h, f), -1);
  ASSERT_TRUE(WaitFor([&] { return stopped >= 0; }));
  EXPECT_EQ(stopped.load(), 0);
  const auto codes = Recorder::Of(ZELVIC_MSG_LIVE_FRAME);
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[1].wparam, static_cast<uint64_t>(ZELVIC_LIVE_STOPPED));
  EXPECT_EQ(codes[0].thread, codes[1].thread);
}

// One frame block serves both kinds: a request of one kind is refused while
// one of the other kind is pending, and served once that one ended.
TEST_F(MessagesTest, ARequestNeverReplacesAPendingOne) {
  void* h = OpenScripted({});
  ASSERT_NE(h, nullptr);
  Recorder::Install(1);
  Frame live = NewFrame(h), single = NewFrame(h);
  ASSERT_EQ(Live(h, live), -1);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_LIVE_FRAME, 1));
  EXPECT_EQ(Single(h, single), -1);
  EXPECT_EQ(RecordOfHandle(h).request.load(), ZELVIC_MSG_LIVE_FRAME);
  EXPECT_EQ(StopZELVICLive(h), 0);
  for (const Message& m : Recorder::Of(ZELVIC_MSG_LIVE_FRAME)) {
    if (m.wparam == ZELVIC_LIVE_FRAME_OK) {
      EXPECT_EQ(m.frame.buffer, live.buf.data());
    }
  }
  RoundTrip(h);
  EXPECT_EQ(Recorder::Count(ZELVIC_MSG_SINGLE_FRAME), 1u);
}

// A request found in a record without a camera is dropped and answered
// with 9509 (the getters cannot post one there; the worker still copes).
TEST_F(MessagesTest, ARequestWithoutACameraIsAnsweredWith9509) {
  ASSERT_NE(OpenScripted({}), nullptr);
  DeviceRecord& empty = cydev[7];
  ASSERT_EQ(empty.camera, nullptr);
  for (int16_t kind : {int16_t{ZELVIC_MSG_SINGLE_FRAME}, int16_t{ZELVIC_MSG_LIVE_FRAME}}) {
    const size_t before = Recorder::Count(ZELVIC_MSG_NO_CAMERA);
    empty.request = kind;
    ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_NO_CAMERA, before + 1));
    EXPECT_EQ(empty.request.load(), 0);
    const Message m = Recorder::Of(ZELVIC_MSG_NO_CAMERA).back();
    EXPECT_EQ(m.handle, nullptr);
    EXPECT_EQ(m.wparam, 0u);
    EXPECT_EQ(m.lparam, 0u);
  }
}

// After ZELVICQuit the host may end libusb: no worker answers, and every call
// of the host is refused with its error result and a log line, the camera
// untouched, until the library is started again.
TEST_F(MessagesTest, AfterQuitNoWorkerAnswersAndCallsAreRefused) {
  void* h = OpenScripted({});
  ASSERT_NE(h, nullptr);
  Recorder::Install(1);
  Frame f = NewFrame(h);
  ZELVICQuit();
  ASSERT_TRUE(WaitFor([] { return LibraryThreadsAlive() == 0; }));
  const size_t calls = standin::Calls().size();
  EXPECT_EQ(GetZELVICMemLength(h), 0xFFFFFFFFu);
  EXPECT_EQ(Single(h, f), -1);
  EXPECT_EQ(RecordOfHandle(h).request.load(), 0) << "no request is posted after the quit";
  EXPECT_EQ(Live(h, f), -1);
  EnableZELVICMessage(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, 16, 16), -1);
  EXPECT_EQ(CloseZELVIC(h), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EnableZELVICMessage(0);
  EXPECT_NE(log.find("ZELVIC|ZELVIC|CameraGuard|refused after ZELVICQuit"), std::string::npos) << log;
  EXPECT_NE(log.find("ZELVIC|ZELVIC|CloseZELVIC|refused after ZELVICQuit"), std::string::npos) << log;
  EXPECT_EQ(ScanZELVIC(), 0xFFFFFFFFu);
  EXPECT_EQ(OpenZELVIC(IdOf("ZLVA03-M-", 0x1).c_str()), nullptr);
  EXPECT_EQ(ReleaseZELVICResource(), -1);
  EXPECT_EQ(standin::Calls().size(), calls) << "the camera was called after the quit";
  EXPECT_EQ(Recorder::Count(ZELVIC_MSG_SINGLE_FRAME), 0u);
  EXPECT_EQ(RecordOfHandle(h).isopen.load(), 1) << "the close was refused";
}

// The workers, the manager thread and host calls at once, under the thread
// sanitizer in its build: a camera streams live frames in message mode,
// another answers single-frame requests, host threads set and read controls
// on both, and both cameras are unplugged while all of this runs.
TEST_F(MessagesTest, WorkersManagerAndHostCallsTogether) {
  FrameConfig frames;
  frames.width = 512;
  frames.height = 512;
  void* a = OpenStreaming(frames, TableCamera(), true, 10);
  ASSERT_NE(a, nullptr);
  std::shared_ptr<sim::FrameStreamCamera> modelA = stream;
  sim::Device* deviceA = device;
  // The second camera is a scripted one of another type.
  standin::InstallFrames(standin::kTypeB, {}, TableCamera());
  sim::PluggedCamera b = Plug(standin::kPidB, 11, 0x2);
  std::string idB = IdOf("ZLVA05-M-", 0x2);
  void* hb = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (hb = OpenZELVIC(idB.c_str())) != nullptr; }));
  ASSERT_EQ(InitZELVIC(hb), 0);
  Recorder::Install(1);
  ASSERT_EQ(SetZELVICStreamMode(a, 1), 0);
  ASSERT_EQ(BeginZELVICLive(a), 0);
  Frame fa = NewFrame(a);
  ASSERT_EQ(Live(a, fa), -1);

  std::atomic<bool> stop{false};
  std::vector<std::thread> hosts;
  for (void* h : {a, hb}) {
    hosts.emplace_back([h, &stop] {
      for (int i = 0; !stop; i++) {
        SetZELVICParam(h, CONTROL_GAIN, i % 100);
        GetZELVICParam(h, CONTROL_GAIN);
        IsZELVICControlAvailable(h, CONTROL_EXPOSETIME);
        double lo, hi, st;
        GetZELVICParamMinMaxStep(h, CONTROL_GAIN, &lo, &hi, &st);
        GetZELVICMemLength(h);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  hosts.emplace_back([hb, &stop, this] {
    Frame fb = NewFrame(hb);
    while (!stop) {
      ExpZELVICSingleFrame(hb);
      Single(hb, fb);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_LIVE_FRAME, 10));
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_SINGLE_FRAME, 5));
  bus->Unplug(b.device);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_CAMERA_REMOVED, 1));
  const size_t frames10 = Recorder::Count(ZELVIC_MSG_LIVE_FRAME);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_MSG_LIVE_FRAME, frames10 + 5)) << "the other camera streams on";
  bus->Unplug(deviceA);
  ASSERT_TRUE(Recorder::WaitCount(ZELVIC_CAMERA_REMOVED, 2));
  ASSERT_TRUE(WaitFor([] { return standin::Alive() == 0; }));
  stop = true;
  for (std::thread& t : hosts) t.join();
  modelA->Stop();
  EXPECT_FALSE(standin::DeletedInUse());
  EXPECT_EQ(Recorder::Count(ZELVIC_MSG_NO_CAMERA), 0u);
}

}  // namespace
