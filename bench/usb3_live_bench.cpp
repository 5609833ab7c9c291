// Live frames per second of the development device through the whole path -
// simulated bus, asynchronous stream, frame queue and the line's frame
// delivery (byte order, window, copy) behind GetZELVICLiveFrame - beside a
// bare libusb reader that keeps the same 512 transfers of 16 KiB in flight on
// the same bus and only counts bytes, at 8 and 16 bits. Both poll the same
// way (a 100 us sleep after each miss) in alternating rounds; each library
// round's frame rate is taken over the bare round's just before it, and the
// run ends with the median (goal: at least 0.95). Log output is off.
#include <benchmark/benchmark.h>
#include <libusb.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"
#include "sim_bench.h"
#include "models/usb3_model.h"
#include "sim.h"

namespace {

constexpr uint32_t kX = 1920, kY = 1080;
constexpr int kTransfers = 512;

// The camera on the bus, opened and initialised through the interface.
struct Rig {
  sim::Bus bus;
  std::shared_ptr<usb3sim::Usb3Camera> model;
  void* handle = nullptr;

  Rig() {
    usb3sim::Usb3Camera::Options o;
    o.streamsWithoutStart = true;
    model = std::make_shared<usb3sim::Usb3Camera>(o);
    model->SetLogging(false);
    bus.Add(usb3sim::Usb3Spec(0x5301, 2, model));
    model->Run();
    SetZELVICAutoDetectCamera(0);
    char id[64] = {0};
    if (InitZELVICResource() != 0 || ScanZELVIC() != 1 || GetZELVICId(0, id) != 0) return;
    handle = OpenZELVIC(id);
    if (handle != nullptr) InitZELVIC(handle);
  }
  ~Rig() {
    if (handle != nullptr) CloseZELVIC(handle);
    ReleaseZELVICResource();
    ZELVICQuit();
    model->StopStreams();
    for (int i = 0; i < 16; i++) libusb_exit(nullptr);
  }
  // Window and depth on both sides.
  bool Configure(uint32_t bits) {
    model->SetGeometry({kX, kY, bits});
    return SetZELVICBitsMode(handle, bits) == 0 && SetZELVICResolution(handle, 0, 0, kX, kY) == 0;
  }
};
Rig* g_rig = nullptr;

void BM_LibraryLiveFrames(benchmark::State& state) {
  const uint32_t bits = static_cast<uint32_t>(state.range(0));
  void* h = g_rig->handle;
  if (h == nullptr || !g_rig->Configure(bits) || BeginZELVICLive(h) != 0) {
    state.SkipWithError("no live stream");
    return;
  }
  std::vector<uint8_t> buf(GetZELVICMemLength(h));
  uint32_t w, hh, bpp, ch;
  auto next = [&] {
    while (GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()) != 0) PollPause();
  };
  next();  // in step with the camera before timing
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) next();
  const double fps = RateSince(start, static_cast<double>(state.iterations()));
  StopZELVICLive(h);
  state.counters["fps"] = fps;
  state.counters["vs_bare"] = LibraryRound(state, std::to_string(bits) + " bits", fps);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kX * kY * (bits / 8));
}

// The baseline: a frame is its image and its 4-byte marker on the wire.
void BM_BareLibusbReader(benchmark::State& state) {
  const uint32_t bits = static_cast<uint32_t>(state.range(0));
  if (g_rig->handle == nullptr || !g_rig->Configure(bits)) {
    state.SkipWithError("no camera");
    return;
  }
  auto* dev = static_cast<libusb_device_handle*>(g_rig->handle);
  const uint64_t wire = static_cast<uint64_t>(kX) * kY * (bits / 8) + 4;
  BareReader reader(dev, usb3sim::Usb3Camera::kStreamEp, kTransfers);
  uint64_t target = reader.bytes() + wire;
  auto next = [&] {
    while (reader.bytes() < target) PollPause();
    target += wire;
  };
  next();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) next();
  const double fps = RateSince(start, static_cast<double>(state.iterations()));
  state.counters["fps"] = fps;
  BareRound(std::to_string(bits) + " bits", fps);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire));
}


}  // namespace

int main(int argc, char** argv) {
  if (!SimBenchStart(argv)) return 1;
  // Both in one run, on the one bus and camera.
  RegisterRounds("BM_BareLibusbReader", BM_BareLibusbReader, "BM_LibraryLiveFrames", BM_LibraryLiveFrames, {8, 16}, 9,
                 1.0);
  return SimBenchRun(argc, argv, g_rig);
}
