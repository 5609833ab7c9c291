// Live frames per second of the development device through the whole path -
// simulated bus, asynchronous stream, frame queue and the line's frame
// delivery (byte order, window, copy) behind GetZELVICLiveFrame - beside a
// bare libusb reader that keeps the same 512 transfers of 16 KiB in flight on
// the same bus and only counts bytes, at 8 and 16 bits. Log output is off.
#include <benchmark/benchmark.h>
#include <libusb.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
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
    while (GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()) != 0) std::this_thread::yield();
  };
  next();  // in step with the camera before timing
  for (auto _ : state) next();
  StopZELVICLive(h);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
    while (reader.bytes() < target) std::this_thread::yield();
    target += wire;
  };
  next();
  for (auto _ : state) next();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire));
}

// Both in one run, on the one bus and camera.
BENCHMARK(BM_BareLibusbReader)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LibraryLiveFrames)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!SimBenchStart(argv)) return 1;
  return SimBenchRun(argc, argv, g_rig);
}
