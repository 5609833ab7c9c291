// Asynchronous streaming: the frame assembler fed from memory, and whole
// streams through the real libusb from simulated streaming cameras.
#include <gtest/gtest.h>
#include <libusb.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVBASE.h"
#include "fixture.h"
#include "host/poll.h"
#include "models/stream_model.h"

namespace {

constexpr uint32_t kNoFrame = 0xFFFFFFFFu;

// A camera kind as the host sees it: its product id and what it sends.
struct Kind {
  const char* name;
  uint16_t pid;
  bool usb2;      // AA 11 CC EE with a temperature byte, else EE 11 DD 22
  bool padded;    // image padded to 512 KiB
  bool headCopy;  // marker copy in front of the image
};
const Kind kKinds[] = {
    {"type200_padded", 0x1623, true, true, false},  {"type208_padded", 0x9001, true, true, false},
    {"type355", 0x0921, true, false, false},        {"type359", 0x0931, true, false, false},
    {"type933", 0xC601, false, false, false},       {"type937", 0x5301, false, false, false},
    {"type938_copy", 0xC184, false, false, true},   {"type900_copy", 0x0175, false, false, true},
};

sim::StreamFormat FormatOf(const Kind& k, uint32_t imageLen) {
  return k.usb2 ? sim::Usb2Format(imageLen, k.padded) : sim::Usb3Format(imageLen, k.headCopy);
}

// Checks one frame the reader got (r bytes into `frame`, which is longer by a
// guard of 0xEE bytes): exactly one whole frame the camera sent, nothing
// written past it. Returns the frame's number.
uint32_t CheckFrame(const sim::StreamSource& src, uint32_t r, const std::vector<uint8_t>& frame,
                    std::vector<uint8_t>& want) {
  const uint32_t len = src.PaddedLen();
  EXPECT_EQ(r, len);
  const uint32_t n = sim::StreamSource::FrameNumber(frame.data());
  src.Expected(n, want.data());
  EXPECT_EQ(memcmp(frame.data(), want.data(), len), 0) << "frame " << n << " is not the frame sent";
  EXPECT_EQ(frame[len], 0xEE) << "written past the frame";
  return n;
}

// One record driven without a bus: no transfers (transport 1), packets
// handed to the assembler by the test.
class AssemblerTest : public testing::Test {
 protected:
  void SetUp() override {
    EnableZELVICMessage(0);  // the assembler logs every packet
    ResetDeviceRecord(0);
    cydev[0].handle = &fakeHandle_;
    cydev[0].vid = 0x1618;
    cydev[0].asymode = 1;
  }
  void TearDown() override {
    StopAsyZCamLive(handle());
    free(cydev[0].RawData);
    ResetDeviceRecord(0);
    EnableZELVICMessage(1);
  }
  void* handle() { return &fakeHandle_; }

  // Prepares and starts a stream of x*y*16-bit frames.
  void Start(uint16_t pid, int32_t x, int32_t y, uint32_t chipmem) {
    cydev[0].pid = pid;
    ASSERT_EQ(PrepareAsyStream(0, chipmem, x, y, 16, x * y * 2), 0);
    ASSERT_EQ(BeginAsyZCamLive(handle()), 1);
  }
  void Feed(sim::StreamSource& src, uint64_t untilFrame) {
    while (src.frame() < untilFrame) {
      size_t n = src.Next(packet_.data(), packet_.size());
      ZCamImageParsing(0, packet_.data(), static_cast<uint32_t>(n));
    }
  }
  // Takes every frame held; each must be exactly one frame the camera sent.
  std::vector<uint32_t> Drain(const sim::StreamSource& src) {
    std::vector<uint32_t> got;
    const uint32_t len = src.PaddedLen();
    std::vector<uint8_t> frame(len + 64, 0xEE), want(len);
    for (uint32_t r; (r = ReadAsyZCamLiveFrame(handle(), frame.data(), nullptr)) != kNoFrame;) {
      got.push_back(CheckFrame(src, r, frame, want));
    }
    return got;
  }

  int fakeHandle_ = 0;
  std::vector<uint8_t> packet_ = std::vector<uint8_t>(16384);
};

TEST(StreamTables, StreamTypeAndFrameLength) {
  struct Case {
    uint16_t vid, pid;
    int32_t type;
  };
  const Case cases[] = {{0x1618, 0x1623, 200}, {0x1618, 0x6953, 299}, {0x1618, 0x0951, 355}, {0x1618, 0x0931, 359},
                        {0x1618, 0xC175, 900}, {0x1618, 0x0186, 931}, {0x1618, 0xC601, 933}, {0x1618, 0x0343, 933},
                        {0x1618, 0xC164, 934}, {0x1618, 0xC166, 936}, {0x1618, 0xC36A, 937}, {0x1618, 0xC184, 938},
                        {0x16C0, 0x1623, -1},  {0x1618, 0x1234, -1},  {0x16C0, 0x296D, -1}};
  for (const Case& c : cases) EXPECT_EQ(AsyStreamType(c.vid, c.pid), c.type) << std::hex << c.pid;

  EXPECT_EQ(AsyFrameLength(200, 3000, 2000, 16), 12058624u);  // padded to 512 KiB
  EXPECT_EQ(AsyFrameLength(355, 3000, 2000, 16), 12000000u);
  EXPECT_EQ(AsyFrameLength(933, 65536, 65536, 16), 0u);  // beyond 32 bits: refused, not wrapped
  EXPECT_EQ(AsyFrameLength(933, -640, 480, 16), 0u);
}

TEST_F(AssemblerTest, RefusesWhatCannotStream) {
  cydev[0].vid = 0x16C0;
  cydev[0].pid = 0x1623;
  EXPECT_EQ(PrepareAsyStream(0, 1 << 20, 640, 480, 16, 0), -1);
  EXPECT_EQ(BeginAsyZCamLive(handle()), 0);
  cydev[0].vid = 0x1618;
  EXPECT_EQ(PrepareAsyStream(0, 1 << 20, 65536, 65536, 16, 0), -1);  // frame beyond 32 bits
  EXPECT_EQ(PrepareAsyStream(0, 1 << 20, 0, 480, 16, 0), -1);
  EXPECT_EQ(BeginAsyZCamLive(handle()), 0);
  uint8_t buffer[16];
  EXPECT_EQ(ReadAsyZCamLiveFrame(handle(), buffer, nullptr), kNoFrame);
  int other = 0;
  EXPECT_EQ(ReadAsyZCamLiveFrame(&other, buffer, nullptr), kNoFrame);
  EXPECT_EQ(InitAsyZCamLive(&other, 640, 480, 16, 0), -1);
}

// Frame sizes that put the marker at different places of the last packet:
// alone, mid-packet, filling it, and a frame within one packet.
TEST_F(AssemblerTest, FramesArriveWholeAndInOrderForEveryKindAndOffset) {
  const int32_t sizes[][2] = {{640, 480}, {128, 256}, {8191, 4}, {101, 7}, {3, 2}};
  for (const Kind& k : kKinds) {
    for (const auto& xy : sizes) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(xy[0]) + "x" + std::to_string(xy[1]));
      const uint32_t image = static_cast<uint32_t>(xy[0] * xy[1] * 2);
      Start(k.pid, xy[0], xy[1], image);
      sim::StreamSource src(FormatOf(k, image));
      std::vector<uint32_t> got;
      for (uint64_t f = 1; f <= 4; f++) {
        Feed(src, f);
        for (uint32_t n : Drain(src)) got.push_back(n);
      }
      // The padded types assemble from the first packet; the others wait for
      // a marker and so lose the first frame, unless it came in one packet.
      const bool firstLost = !k.padded && src.WireLen(0) > 16384;
      std::vector<uint32_t> want = firstLost ? std::vector<uint32_t>{1, 2, 3} : std::vector<uint32_t>{0, 1, 2, 3};
      EXPECT_EQ(got, want);
      if (k.usb2) {
        EXPECT_EQ(cydev[0].tailbyte.load(), src.format().trailerByte);
      }
      StopAsyZCamLive(handle());
    }
  }
}

// The reader stops taking frames: the queue keeps two whole frames and drops
// the later ones; a frame is never put in part, also when two frames exceed
// the camera's memory length rounded up to a power of two. The ring is sized
// for the two frames it may hold, also when the camera's memory is far
// larger (the whole sensor of the development device for a small window): a
// ring of the whole memory has the event thread write every frame into fresh
// pages, which slows the stream.
TEST_F(AssemblerTest, SlowConsumerDropsWholeFramesNeverSplices) {
  struct Case {
    uint16_t pid;
    int32_t x, y;
    uint32_t chipmem;
  };
  const Case cases[] = {{0x1623, 3000, 2000, 12000000},
                        {0xC601, 3000, 2000, 12000000},
                        {0xC184, 1000, 999, 1998000},
                        {0x5301, 640, 480, 98820000},
                        {0x1623, 640, 480, 98820000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.x) + "x" + std::to_string(c.y));
    Start(c.pid, c.x, c.y, c.chipmem);
    const uint64_t frameLen = cydev[0].frameLen;
    EXPECT_GE(cydev[0].imagequeue.size, 2 * frameLen);
    EXPECT_LT(cydev[0].imagequeue.size, 4 * frameLen);
    const Kind& k = *std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) { return k.pid == c.pid; });
    sim::StreamSource src(FormatOf(k, static_cast<uint32_t>(c.x * c.y * 2)));
    Feed(src, 1);
    Drain(src);
    Feed(src, 6);
    EXPECT_EQ(Drain(src), (std::vector<uint32_t>{1, 2}));
    Feed(src, 8);
    EXPECT_EQ(Drain(src), (std::vector<uint32_t>{6, 7}));
    StopAsyZCamLive(handle());
  }
}

// Faults on frame 2 of a stream: the faulted frame never reaches the queue
// (or arrives intact), nothing is written outside the assembly buffer, and
// the stream is back in step two frames later.
TEST_F(AssemblerTest, FaultyFramesAreDroppedAndTheStreamResynchronises) {
  struct Case {
    sim::StreamFault fault;
    uint32_t amount;
  };
  const Case cases[] = {{sim::StreamFault::NoMarker, 0},
                        {sim::StreamFault::FalseMarker, 0},
                        {sim::StreamFault::Longer, 1},
                        {sim::StreamFault::Longer, 4},
                        {sim::StreamFault::Longer, 16384},
                        {sim::StreamFault::Longer, 5u << 20}};
  for (const Kind& k : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + " fault " + std::to_string(static_cast<int>(c.fault)) + " +" +
                   std::to_string(c.amount));
      const int32_t x = 320, y = 100;
      const uint32_t image = x * y * 2;
      Start(k.pid, x, y, image);  // the camera's memory holds exactly one frame
      sim::StreamSource src(FormatOf(k, image));
      src.FaultAt(2, c.fault, c.amount);
      std::vector<uint32_t> got;
      for (uint64_t f = 1; f <= 6; f++) {
        Feed(src, f);
        for (uint32_t n : Drain(src)) got.push_back(n);
      }
      ASSERT_FALSE(got.empty());
      for (size_t i = 1; i < got.size(); i++) EXPECT_LT(got[i - 1], got[i]);
      EXPECT_EQ(got.back(), 5u);
      EXPECT_NE(std::find(got.begin(), got.end(), 4u), got.end());
      // Four bytes more than announced still make a frame of the camera's kind.
      const bool accepted = c.fault == sim::StreamFault::Longer && c.amount == 4 && !k.headCopy;
      EXPECT_EQ(std::find(got.begin(), got.end(), 2u) != got.end(), accepted);
      StopAsyZCamLive(handle());
    }
  }
}

TEST_F(AssemblerTest, AStreamWithoutMarkersPutsNothing) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const uint32_t image = 640 * 480 * 2;
    Start(k.pid, 640, 480, image);
    sim::StreamSource src(FormatOf(k, image));
    for (uint64_t f = 0; f < 12; f++) src.FaultAt(f, sim::StreamFault::NoMarker);
    Feed(src, 12);
    if (!k.padded) {
      EXPECT_EQ(cydev[0].RawDataLen, -1);
    }
    EXPECT_TRUE(Drain(src).empty());
    StopAsyZCamLive(handle());
  }
}

// ---- whole streams through libusb ----

// A driver object as the factory would make it; only its memory length matters.
class TestCamera : public ZLVBASE {
 public:
  TestCamera(uint32_t memlength, uint32_t type) : memlength_(memlength) {
    camtype = type;
    usbtype = 3;
  }
  uint32_t GetChipMemoryLength() override { return memlength_; }

 private:
  uint32_t memlength_;
};

struct Camera {
  std::shared_ptr<sim::StreamCamera> model;
  sim::Device* device = nullptr;
  libusb_device_handle* handle = nullptr;
  int index = -1;
  int32_t x = 0, y = 0;
};

using host::WaitFor;

class StreamBusTest : public sim::BusTest {
 protected:
  void SetUp() override {
    sim::BusTest::SetUp();
    EnableZELVICMessage(0);
    prctl(PR_SET_TIMERSLACK, 1);
    ASSERT_EQ(libusb_init(nullptr), 0);
  }
  void TearDown() override {
    for (Camera& c : cams_) {
      StopAsyZCamLive(c.handle);
      c.model->Stop();
      ExpectNothingPending(c);
      if (c.handle != nullptr) {
        libusb_release_interface(c.handle, 0);
        libusb_close(c.handle);
      }
      free(cydev[c.index].RawData);
      delete cydev[c.index].camera;
      ResetDeviceRecord(c.index);
    }
    for (libusb_device_handle* h : extraHandles_) libusb_close(h);
    libusb_exit(nullptr);
    EnableZELVICMessage(1);
    sim::BusTest::TearDown();
  }

  // Plugs in a streaming camera, opens it and fills its device record as the
  // scan and the open do; the stream is prepared for 16-bit x*y frames.
  Camera& Plug(uint16_t pid, uint32_t type, int32_t x, int32_t y, const sim::StreamFormat& format, uint8_t ep) {
    Camera& c = cams_.emplace_back();
    c.index = static_cast<int>(cams_.size()) - 1;
    c.x = x;
    c.y = y;
    c.model = std::make_shared<sim::StreamCamera>(format, ep);
    sim::DeviceSpec spec;
    spec.idVendor = 0x1618;
    spec.idProduct = pid;
    spec.address = static_cast<uint8_t>(10 + c.index);
    spec.ports = {static_cast<uint8_t>(1 + c.index)};
    spec.speed = 5000;
    spec.endpoints = {{0x81, sim::kBulk, 0, 0}, {0x82, sim::kBulk, 0, 0}, {0x01, sim::kBulk, 0, 0}};
    spec.model = c.model;
    c.device = bus->Add(spec);
    c.handle = Open(spec.address);
    if (c.handle != nullptr) {
      EXPECT_EQ(libusb_claim_interface(c.handle, 0), 0);
    }
    DeviceRecord& r = cydev[c.index];
    r.handle = c.handle;
    r.vid = 0x1618;
    r.pid = pid;
    r.asymode = 3;
    r.status = ZELVIC_CAMERA_ARRIVED;
    r.isopen = 1;
    r.camera = new TestCamera(static_cast<uint32_t>(x * y * 2), type);
    return c;
  }
  libusb_device_handle* Open(uint8_t address) {
    libusb_device** list = nullptr;
    libusb_device_handle* h = nullptr;
    ssize_t n = libusb_get_device_list(nullptr, &list);
    for (ssize_t i = 0; i < n; i++) {
      if (libusb_get_device_address(list[i]) == address) {
        EXPECT_EQ(libusb_open(list[i], &h), 0);
      }
    }
    libusb_free_device_list(list, 1);
    EXPECT_NE(h, nullptr);
    return h;
  }
  void Init(Camera& c) { ASSERT_EQ(InitAsyZCamLive(c.handle, c.x, c.y, 16, c.x * c.y * 2), 0); }

  // Reads until `count` frames came (or the camera is gone and nothing is
  // held; or, with `wait` false, nothing is held); each must be one whole
  // frame the camera sent.
  std::vector<uint32_t> Read(Camera& c, size_t count, bool wait = true) {
    std::vector<uint32_t> got;
    const uint32_t len = c.model->source().PaddedLen();
    std::vector<uint8_t> frame(len + 64, 0xEE), want(len);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      const uint32_t r = ReadAsyZCamLiveFrame(c.handle, frame.data(), nullptr);
      if (r == kNoFrame) {
        if (!wait) break;
        if (!c.device->present() && cydev[c.index].evtnumflag == 0 && cydev[c.index].imagequeue.Held() == 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      const uint32_t n = CheckFrame(c.model->source(), r, frame, want);
      if (!got.empty()) {
        EXPECT_GT(n, got.back()) << "frames out of order";
      }
      got.push_back(n);
    }
    return got;
  }

  // Lets the camera send `frames` frames in all and waits until the host has
  // handled every packet of them. The camera idles with zero-length packets
  // once it has sent everything; it answers its requests oldest first and the
  // host resubmits each transfer after handling it, so once the camera has
  // seen a resubmission for every request answered up to the last packet of
  // data, the host has handled them all.
  void SendAndSettle(Camera& c, uint64_t frames) {
    c.model->SetFrameLimit(frames);
    const sim::Match ep = sim::Match::Endpoint(c.model->endpoint());
    size_t handled = 0;
    ASSERT_TRUE(WaitFor([&] {
      if (c.model->FramesSent() < frames) return false;
      const std::vector<sim::Request> log = c.model->Log(ep);
      size_t answered = 0, upToData = 0;
      bool idle = false;
      for (const sim::Request& r : log) {
        if (r.outcome != sim::Outcome::Completed) continue;
        answered++;
        if (r.actual > 0) {
          upToData = answered;
          idle = false;
        } else {
          idle = true;
        }
      }
      handled = upToData;
      return idle;
    }));
    ASSERT_TRUE(WaitFor([&] { return c.model->Count(ep) >= 512 + handled; }));
  }

  // After a stop: every transfer ended and freed, the thread gone.
  void ExpectNothingPending(const Camera& c) {
    const DeviceRecord& r = cydev[c.index];
    EXPECT_EQ(r.Live.load(), 0);
    EXPECT_EQ(r.iothreadalive.load(), 0);
    EXPECT_EQ(r.evtnumflag.load(), 0);
    EXPECT_EQ(r.transferpool, nullptr);
    EXPECT_TRUE(std::all_of(std::begin(r.transfers), std::end(r.transfers), [](auto* t) { return t == nullptr; }));
    if (c.device->present()) {
      EXPECT_EQ(c.model->PendingCount(0x81), 0u);
      EXPECT_EQ(c.model->PendingCount(0x82), 0u);
    }
  }

  std::deque<Camera> cams_;
  std::vector<libusb_device_handle*> extraHandles_;
};

// Each marker kind on its endpoint: the USB3 line (camera types 4000-4999)
// streams on 0x81, the others on 0x82.
TEST_F(StreamBusTest, StreamsWholeFramesOnTheCamerasEndpoint) {
  struct Case {
    uint16_t pid;
    uint32_t type;
    bool usb2, padded, headCopy;
    uint8_t ep;
  };
  const Case cases[] = {{0x1623, 901, true, true, false, 0x82},
                        {0x0921, 3001, true, false, false, 0x82},
                        {0xC601, 4062, false, false, false, 0x81},
                        {0xC184, 4045, false, false, true, 0x81}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.pid));
    const uint32_t image = 640 * 480 * 2;
    Camera& c = Plug(k.pid, k.type, 640, 480,
                     k.usb2 ? sim::Usb2Format(image, k.padded) : sim::Usb3Format(image, k.headCopy), k.ep);
    c.model->SetFrameLimit(12);
    Init(c);
    ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
    ASSERT_TRUE(c.model->WaitPending(k.ep, 512, std::chrono::seconds(10)));
    c.model->Start();
    std::vector<uint32_t> got = Read(c, 3);
    ASSERT_EQ(got.size(), 3u);
    // The padded types assemble from the first packet; the others lose the
    // first frame waiting for a marker.
    EXPECT_EQ(got.front(), k.padded ? 0u : 1u);
    EXPECT_EQ(c.model->Count(sim::Match::Endpoint(k.ep == 0x81 ? 0x82 : 0x81)), 0u);
    StopAsyZCamLive(c.handle);
    ExpectNothingPending(c);
  }
}

TEST_F(StreamBusTest, SlowReaderGetsTwoWholeFramesTheRestDrop) {
  const uint32_t image = 1000 * 700 * 2;
  Camera& c = Plug(0xC601, 4062, 1000, 700, sim::Usb3Format(image, false), 0x81);
  c.model->SetFrameLimit(1);
  Init(c);
  ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
  c.model->Start();
  SendAndSettle(c, 9);
  EXPECT_EQ(cydev[c.index].imagequeue.Held(), 2 * image);
  EXPECT_EQ(Read(c, 2), (std::vector<uint32_t>{1, 2}));
  std::vector<uint8_t> probe(image);
  EXPECT_EQ(ReadAsyZCamLiveFrame(c.handle, probe.data(), nullptr), kNoFrame);
  SendAndSettle(c, 11);
  EXPECT_EQ(Read(c, 2), (std::vector<uint32_t>{9, 10}));
}

TEST_F(StreamBusTest, StopWithEveryTransferInFlight) {
  Camera& c = Plug(0x1623, 901, 640, 480, sim::Usb2Format(640 * 480 * 2, true), 0x82);
  Init(c);
  ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
  ASSERT_TRUE(c.model->WaitPending(0x82, 512, std::chrono::seconds(10)));
  StopAsyZCamLive(c.handle);
  ExpectNothingPending(c);
  const auto log = c.model->Log(sim::Match::Endpoint(0x82));
  EXPECT_EQ(log.size(), 512u);
  for (const sim::Request& r : log) EXPECT_EQ(r.outcome, sim::Outcome::Cancelled);
  std::vector<uint8_t> probe(640 * 480 * 2 + 524288);
  EXPECT_EQ(ReadAsyZCamLiveFrame(c.handle, probe.data(), nullptr), kNoFrame);
}

TEST_F(StreamBusTest, SecondBeginWhileRunningAddsNothing) {
  Camera& c = Plug(0xC601, 4062, 320, 240, sim::Usb3Format(320 * 240 * 2, false), 0x81);
  Init(c);
  ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
  const pthread_t thread = cydev[c.index].iothread;
  EXPECT_EQ(BeginAsyZCamLive(c.handle), 1);
  EXPECT_EQ(cydev[c.index].evtnumflag.load(), 512);
  EXPECT_TRUE(pthread_equal(thread, cydev[c.index].iothread));
  c.model->Start();
  EXPECT_EQ(Read(c, 2).size(), 2u);
}

// Preparing a running stream again: the same geometry leaves it alone; a new
// one stops the transport before the buffers change and starts it again.
TEST_F(StreamBusTest, InitWhileRunning) {
  Camera& c = Plug(0xC601, 4062, 640, 480, sim::Usb3Format(640 * 480 * 2, false), 0x81);
  Init(c);
  ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
  ASSERT_TRUE(c.model->WaitPending(0x81, 512, std::chrono::seconds(10)));
  const sim::Match cancelled =
      sim::Match::Endpoint(0x81) &&
      sim::Match::If([](const sim::Request& r) { return r.outcome == sim::Outcome::Cancelled; });
  Init(c);
  EXPECT_EQ(c.model->Count(cancelled), 0u);
  EXPECT_EQ(c.model->Count(sim::Match::Endpoint(0x81)), 512u);
  ASSERT_EQ(InitAsyZCamLive(c.handle, 320, 240, 16, 320 * 240 * 2), 0);
  EXPECT_EQ(c.model->Count(cancelled), 512u);
  EXPECT_EQ(cydev[c.index].Live.load(), 1);
  EXPECT_EQ(cydev[c.index].frameLen, 320u * 240 * 2);
  ASSERT_TRUE(c.model->WaitPending(0x81, 512, std::chrono::seconds(10)));
  EXPECT_EQ(cydev[c.index].evtnumflag.load(), 512);
}

TEST_F(StreamBusTest, RepeatedStartStopCycles) {
  Camera& c = Plug(0xC184, 4045, 320, 240, sim::Usb3Format(320 * 240 * 2, true), 0x81);
  c.model->Start();
  for (int cycle = 0; cycle < 15; cycle++) {
    SCOPED_TRACE(cycle);
    Init(c);
    ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
    EXPECT_EQ(Read(c, 1).size(), 1u);
    StopAsyZCamLive(c.handle);
    ExpectNothingPending(c);
  }
}

// Both event threads handle events of the one default context, so either
// may complete the other camera's transfers; stopping one must not disturb
// the other.
TEST_F(StreamBusTest, TwoCamerasStreamAtOnce) {
  Camera& a = Plug(0xC601, 4062, 640, 480, sim::Usb3Format(640 * 480 * 2, false), 0x81);
  Camera& b = Plug(0x1623, 901, 300, 200, sim::Usb2Format(300 * 200 * 2, true), 0x82);
  Init(a);
  Init(b);
  ASSERT_EQ(BeginAsyZCamLive(a.handle), 1);
  ASSERT_EQ(BeginAsyZCamLive(b.handle), 1);
  a.model->Start();
  b.model->Start();
  for (int round = 0; round < 4; round++) {
    EXPECT_EQ(Read(a, 2).size(), 2u);
    EXPECT_EQ(Read(b, 2).size(), 2u);
  }
  StopAsyZCamLive(a.handle);
  ExpectNothingPending(a);
  EXPECT_EQ(Read(b, 6).size(), 6u);
  StopAsyZCamLive(b.handle);
  ExpectNothingPending(b);
}

TEST_F(StreamBusTest, UnplugMidStream) {
  Camera& c = Plug(0xC601, 4062, 640, 480, sim::Usb3Format(640 * 480 * 2, false), 0x81);
  c.model->UnplugInFrame(6);
  Init(c);
  ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
  c.model->Start();
  std::vector<uint32_t> got = Read(c, 100);
  EXPECT_FALSE(c.device->present());
  ASSERT_FALSE(got.empty());
  EXPECT_LT(got.back(), 6u);
  // Every transfer ended with the device and was freed; the stream still
  // counts as running until it is stopped.
  ASSERT_TRUE(WaitFor([&] { return cydev[c.index].evtnumflag == 0; }));
  EXPECT_EQ(cydev[c.index].Live.load(), 1);
  StopAsyZCamLive(c.handle);
  ExpectNothingPending(c);
}

// A stall ends one transfer; the stream goes on with the others.
TEST_F(StreamBusTest, StalledTransferIsDroppedStreamContinues) {
  Camera& c = Plug(0x0921, 3001, 640, 480, sim::Usb2Format(640 * 480 * 2, false), 0x82);
  c.model->FailNext(sim::Match::Endpoint(0x82), sim::Fault::Stall(), 1, 700);
  Init(c);
  ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
  c.model->Start();
  EXPECT_EQ(Read(c, 8).size(), 8u);
  EXPECT_TRUE(WaitFor([&] { return cydev[c.index].evtnumflag == 511; }));
  EXPECT_EQ(Read(c, 4).size(), 4u);
}

// Wire faults: the faulted frames never reach the reader, everything else
// arrives whole, and a camera that sends far more than announced never makes
// the assembler write outside its buffer.
TEST_F(StreamBusTest, FaultyFramesThroughTheBus) {
  Camera& c = Plug(0xC184, 4045, 640, 480, sim::Usb3Format(640 * 480 * 2, true), 0x81);
  c.model->FaultAt(2, sim::StreamFault::NoMarker);
  c.model->FaultAt(5, sim::StreamFault::Longer, 3u << 20);
  c.model->FaultAt(8, sim::StreamFault::FalseMarker);
  c.model->SetFrameLimit(1);
  Init(c);
  ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
  c.model->Start();
  std::vector<uint32_t> got;
  for (uint64_t sent = 1; sent <= 12; sent++) {
    SendAndSettle(c, sent);
    for (uint32_t n : Read(c, 2, false)) got.push_back(n);
  }
  for (uint32_t bad : {2u, 5u, 8u}) EXPECT_EQ(std::count(got.begin(), got.end(), bad), 0) << bad;
  for (uint32_t good : {4u, 7u, 10u, 11u}) EXPECT_EQ(std::count(got.begin(), got.end(), good), 1) << good;
}

// The first begin cannot submit (another handle holds the interface); it
// leaves nothing behind, and once the interface is free the next begin streams.
TEST_F(StreamBusTest, FailedBeginLeavesAStateTheNextBeginWorksFrom) {
  Camera& c = Plug(0x0921, 3001, 320, 240, sim::Usb2Format(320 * 240 * 2, false), 0x82);
  libusb_device_handle* second = Open(10);
  ASSERT_NE(second, nullptr);
  extraHandles_.push_back(c.handle);  // holds the claim
  c.handle = second;
  cydev[c.index].handle = second;
  Init(c);
  EXPECT_EQ(BeginAsyZCamLive(c.handle), 0);
  ExpectNothingPending(c);
  libusb_release_interface(extraHandles_[0], 0);
  ASSERT_EQ(BeginAsyZCamLive(c.handle), 1);
  c.model->Start();
  EXPECT_EQ(Read(c, 3).size(), 3u);
}

}  // namespace
