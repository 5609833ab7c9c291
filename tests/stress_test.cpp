// Two cameras of the USB3 line, each shared by several host threads at once
// through the C interface: a live reader, a single-frame reader, a thread that
// changes bins, depth, window and settings, and one that closes, unplugs,
// plugs in and opens the camera again. Every frame a reader is given is
// checked pixel by pixel: it must be one whole frame the camera sent, cut and
// binned as the geometry reported with it says. Bounded by the rounds the
// camera threads make, not by time; the thread sanitizer build runs it too.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_factory.h"
#include "ZLVTIME.h"
#include "fixture.h"
#include "host/poll.h"
#include "host/standin_camera.h"
#include "host/usb3_sensor.h"
#include "models/usb3_model.h"

namespace {

using usb3sim::Delivery;
using usb3sim::Geometry;
using usb3sim::Usb3Camera;

constexpr uint16_t kPid = 0x5301;
constexpr uint32_t kSensorType = 4046;
// The stand-in sensor transfers the window with this margin around it.
constexpr uint32_t kMargin = 4;
// Frames repeat after 256 (the samples encode the frame number modulo 256).
constexpr uint32_t kPeriod = 256;
constexpr int kRounds = 3;
// Live frames each round must deliver before the camera goes.
constexpr uint64_t kFramesPerRound = 3;
// The host's frame buffers: what GetZELVICMemLength gives for the sensor,
// with room for a guard behind the frame.
constexpr size_t kBufferBytes = 1024 * 1024;

ZLVBASE* MakeSensor() {
  auto* cam = new usb3sim::TestSensor;
  cam->margin = kMargin;
  return cam;
}

// The settings the settings thread goes through: bin factor, depth and
// window (in binned pixels).
struct Setting {
  uint32_t bin, bits, w, h;
};
constexpr Setting kSettings[] = {
    {1, 16, 32, 16}, {2, 16, 16, 8}, {1, 8, 24, 12}, {2, 8, 20, 10}, {1, 16, 40, 8}, {2, 16, 12, 12},
};

// The bytes of `buf` up to the last one a read changed (the buffer was
// filled with 0xEE).
size_t Written(const std::vector<uint8_t>& buf) {
  size_t end = buf.size();
  while (end > 0 && buf[end - 1] == 0xEE) end--;
  return end;
}

// Whether `buf` holds, for the geometry reported, the window of one whole
// frame the sensor sent (at some bin factor of the line), and, with `past`,
// nothing written past it. (A single-frame read may write stale frames of
// another geometry before the one it answers with, as it skips them.)
bool WholeFrame(const std::vector<uint8_t>& buf, uint32_t w, uint32_t h, uint32_t bpp, uint32_t channels, bool past,
                std::string* why) {
  if (channels != 1 || (bpp != 8 && bpp != 16) || w == 0 || h == 0) {
    *why = "reported " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(bpp) + " bits " +
           std::to_string(channels) + " channels";
    return false;
  }
  const size_t bytes = static_cast<size_t>(w) * h * (bpp / 8);
  if (bytes + 64 > buf.size()) {
    *why = "a frame larger than any window set";
    return false;
  }
  for (size_t i = bytes; past && i < bytes + 64; i++) {
    if (buf[i] != 0xEE) {
      const size_t end = Written(buf);
      *why = "written past the reported frame " + std::to_string(w) + "x" + std::to_string(h) + " " +
             std::to_string(bpp) + " bits: up to byte " + std::to_string(end) + " of " + std::to_string(bytes);
      return false;
    }
  }
  for (uint32_t bin : {1u, 2u}) {
    const uint32_t W = w * bin, H = h * bin;
    const Geometry g{W + 2 * kMargin, H + kMargin, bpp};
    const Delivery d{kMargin, kMargin / 2, W, H, bpp, bin, bin};
    Delivery firstRow = d;
    firstRow.h = bin;
    for (uint32_t n = 0; n < kPeriod; n++) {
      const std::vector<uint8_t> row = usb3sim::Expected(n, g, firstRow);
      if (memcmp(row.data(), buf.data(), row.size()) != 0) continue;
      const std::vector<uint8_t> all = usb3sim::Expected(n, g, d);
      if (all.size() == bytes && memcmp(all.data(), buf.data(), bytes) == 0) return true;
    }
  }
  *why = "not one whole frame of the geometry reported (" + std::to_string(w) + "x" + std::to_string(h) + " " +
         std::to_string(bpp) + " bits)";
  return false;
}

// One camera and what its threads share.
struct Camera {
  uint8_t serial0 = 0;
  uint8_t address = 0;
  std::string id;
  std::shared_ptr<Usb3Camera> model;
  sim::Device* device = nullptr;
  // The handle the host threads use; null while the camera is away.
  std::atomic<void*> handle{nullptr};
  std::atomic<uint64_t> live{0}, single{0}, bad{0};
  std::mutex whyMutex;
  std::string firstWhy;

  void Check(const std::vector<uint8_t>& buf, uint32_t w, uint32_t h, uint32_t bpp, uint32_t ch,
             std::atomic<uint64_t>& good, const char* reader) {
    std::string why;
    if (WholeFrame(buf, w, h, bpp, ch, &good == &live, &why)) {
      good++;
      return;
    }
    bad++;
    std::lock_guard<std::mutex> lock(whyMutex);
    if (firstWhy.empty()) firstWhy = std::string(reader) + ": " + why;
  }
};

class StressTest : public sim::BusTest {
 protected:
  void SetUp() override {
    sim::BusTest::SetUp();
    prctl(PR_SET_TIMERSLACK, 1);
    EnableZELVICMessage(getenv("STRESS_LOG") != nullptr);
    standin::RecordMessages();
    SetZELVICAutoDetectCamera(0);
    SetCameraMakerOverride(kSensorType, MakeSensor);
  }
  void TearDown() override {
    standin::EndLibrary();
    for (auto& m : models_) m->StopStreams();
    SetCameraMakerOverride(kSensorType, nullptr);
    SetZELVICAutoDetectCamera(1);
    EnableZELVICMessage(1);
    sim::BusTest::TearDown();
  }

  // Plugs a new camera model in for `cam` at its next address.
  void Plug(Camera& cam) {
    Usb3Camera::Options o;
    o.followFpga = true;
    o.fpgaBits = 16;
    for (uint8_t& b : o.serial) b = static_cast<uint8_t>(b ^ cam.serial0);
    cam.model = std::make_shared<Usb3Camera>(o);
    {
      std::lock_guard<std::mutex> lock(modelsMutex_);
      models_.push_back(cam.model);
    }
    cam.address = static_cast<uint8_t>(cam.address + 1);
    cam.device = bus->Add(usb3sim::Usb3Spec(kPid, cam.address, cam.model));
    cam.model->SetFps(400);
    cam.model->Run();
  }
  // The id of a camera the scan finds that is not among `known`.
  static std::string NewId(const std::vector<std::string>& known) {
    for (uint32_t i = 0; i < ZELVIC_MAX_DEVICES; i++) {
      char id[64] = {0};
      if (GetZELVICId(i, id) != 0 || id[0] == 0) continue;
      if (std::find(known.begin(), known.end(), id) == known.end()) return id;
    }
    return {};
  }
  // Scans, opens and starts `cam` live, then hands its handle to its threads.
  static void Open(Camera& cam) {
    void* h = nullptr;
    ASSERT_TRUE(host::WaitFor([&] {
      ScanZELVIC();
      return (h = OpenZELVIC(cam.id.c_str())) != nullptr;
    })) << cam.id;
    ASSERT_EQ(InitZELVIC(h), 0);
    ASSERT_LE(GetZELVICMemLength(h) + 64u, kBufferBytes);
    // Small frames from the start: the whole sensor would only slow the bus.
    ASSERT_EQ(SetZELVICResolution(h, 0, 0, kSettings[0].w, kSettings[0].h), 0);
    ASSERT_EQ(BeginZELVICLive(h), 0);
    cam.handle = h;
  }

  std::mutex modelsMutex_;
  std::vector<std::shared_ptr<Usb3Camera>> models_;
};

TEST_F(StressTest, HostThreadsShareTwoCamerasThatComeAndGo) {
  ASSERT_EQ(InitZELVICResource(), 0);
  Camera cams[2];
  std::vector<std::string> ids;
  for (int c = 0; c < 2; c++) {
    cams[c].serial0 = static_cast<uint8_t>(0x20 + c);
    cams[c].address = static_cast<uint8_t>(10 + 20 * c);
    Plug(cams[c]);
    ASSERT_EQ(ScanZELVIC(), static_cast<uint32_t>(c + 1));
    cams[c].id = NewId(ids);
    ASSERT_FALSE(cams[c].id.empty());
    ids.push_back(cams[c].id);
  }

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const size_t bufferBytes = kBufferBytes;
  for (Camera& cam : cams) {
    // Live frames, as fast as they come.
    threads.emplace_back([&] {
      std::vector<uint8_t> buf(bufferBytes, 0xEE);
      while (!stop) {
        void* h = cam.handle.load();
        uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
        if (h != nullptr && GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()) == 0) {
          cam.Check(buf, w, hh, bpp, ch, cam.live, "live");
          // Only what a read writes is filled again.
          std::fill(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(Written(buf)), 0xEE);
        } else {
          zlvtime::SleepMs(1);
        }
      }
    });
    // Single frames from the same stream.
    threads.emplace_back([&] {
      std::vector<uint8_t> buf(bufferBytes, 0xEE);
      while (!stop) {
        void* h = cam.handle.load();
        uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
        if (h != nullptr && ExpZELVICSingleFrame(h) == ZELVIC_READ_DIRECTLY &&
            GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()) == 0) {
          cam.Check(buf, w, hh, bpp, ch, cam.single, "single");
          std::fill(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(Written(buf)), 0xEE);
        } else {
          zlvtime::SleepMs(1);
        }
      }
    });
    // Bins, depth and window while both read, and between those the
    // settings that only drop a frame.
    threads.emplace_back([&] {
      for (uint32_t i = 0; !stop; i++) {
        const Setting& s = kSettings[i % (sizeof kSettings / sizeof kSettings[0])];
        if (void* h = cam.handle.load()) {
          SetZELVICBinMode(h, s.bin, s.bin);
          SetZELVICBitsMode(h, s.bits);
          SetZELVICResolution(h, 0, 0, s.w, s.h);
        }
        for (uint32_t k = 0; k < 12 && !stop; k++) {
          if (void* h = cam.handle.load()) {
            SetZELVICParam(h, CONTROL_GAIN, static_cast<double>((i + k) % 20));
            SetZELVICParam(h, CONTROL_EXPOSETIME, 1000.0 + k);
            GetZELVICParam(h, CONTROL_GAIN);
            GetZELVICMemLength(h);
          }
          zlvtime::SleepMs(8);
        }
      }
    });
  }

  // Each camera's own thread: open, let frames come, then close it (even
  // rounds) or unplug it and close what is left (odd rounds), and plug in
  // again.
  std::atomic<int> done{0};
  std::vector<std::thread> owners;
  for (Camera& cam : cams) {
    owners.emplace_back([&] {
      for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE(round);
        Open(cam);
        if (::testing::Test::HasFatalFailure()) break;
        const uint64_t from = cam.live.load(), singles = cam.single.load();
        EXPECT_TRUE(host::WaitFor([&] { return cam.live.load() >= from + kFramesPerRound && cam.single > singles; }))
            << cam.id << " delivered no frames";
        void* h = cam.handle.exchange(nullptr);
        if (round % 2 == 0) {
          EXPECT_EQ(CloseZELVIC(h), 0);
          continue;
        }
        // A frame received before the unplug may still be delivered: the
        // buffer holds a whole one.
        std::vector<uint8_t> one(GetZELVICMemLength(h));
        bus->Unplug(cam.device);
        // Without detection the stream finds the camera gone.
        EXPECT_TRUE(host::WaitFor([&] {
          uint32_t w, hh, bpp, ch;
          return GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, one.data()) == -1 && ExpZELVICSingleFrame(h) == -1;
        }));
        EXPECT_EQ(CloseZELVIC(h), 0);
        Plug(cam);
      }
      done++;
    });
  }
  for (std::thread& t : owners) t.join();
  stop = true;
  for (std::thread& t : threads) t.join();

  for (Camera& cam : cams) {
    SCOPED_TRACE(cam.id);
    EXPECT_EQ(cam.bad.load(), 0u) << cam.firstWhy;
    EXPECT_GE(cam.live.load(), kRounds * kFramesPerRound);
    EXPECT_GE(cam.single.load(), static_cast<uint64_t>(kRounds));
  }
  EXPECT_EQ(done.load(), 2);
}

}  // namespace
