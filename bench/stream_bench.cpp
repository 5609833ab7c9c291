// Streaming through the real libusb from a simulated camera: whole frames
// through the library (512 transfers, event thread, assembler, queue,
// reader) beside a bare libusb reader that keeps the same 512 transfers of
// 16 KiB in flight on the same bus and only counts bytes; both poll with the
// same short sleeps, in alternating rounds. Goal: the library delivers at
// least 0.95 of the bare reader's throughput (median of the rounds). Log
// output is off.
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
#include <string>
#include <thread>
#include <vector>

#include "CMOSDLL.h"
#include "sim_bench.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVBASE.h"
#include "models/stream_model.h"
#include "sim.h"

namespace {

constexpr int32_t kX = 1920, kY = 1080;
constexpr uint32_t kImage = kX * kY * 2;
constexpr uint8_t kEp = 0x81;
constexpr int kTransfers = 512;

class BenchCamera : public ZLVBASE {
 public:
  BenchCamera() { camtype = 4062; }
  uint32_t GetChipMemoryLength() override { return kImage; }
};

// One camera on the simulated bus, opened on the default context and
// entered in record 0; it streams for the whole run.
struct Rig {
  sim::Bus bus;
  std::shared_ptr<sim::StreamCamera> model = std::make_shared<sim::StreamCamera>(sim::Usb3Format(kImage, false), kEp);
  libusb_device_handle* handle = nullptr;

  Rig() {
    sim::DeviceSpec spec;
    spec.idVendor = 0x1618;
    spec.idProduct = 0xC601;
    spec.speed = 5000;
    spec.endpoints = {{0x81, sim::kBulk, 0, 0}, {0x82, sim::kBulk, 0, 0}, {0x01, sim::kBulk, 0, 0}};
    spec.model = model;
    model->SetLogging(false);
    bus.Add(spec);
    if (libusb_init(nullptr) != 0) return;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(nullptr, &list);
    if (n > 0 && libusb_open(list[0], &handle) == 0) libusb_claim_interface(handle, 0);
    libusb_free_device_list(list, 1);
    DeviceRecord& r = cydev[0];
    r.handle = handle;
    r.vid = 0x1618;
    r.pid = 0xC601;
    r.asymode = 3;
    r.status = ZELVIC_CAMERA_ARRIVED;
    r.camera = new BenchCamera;
    model->Start();
  }
  ~Rig() {
    model->Stop();
    if (handle != nullptr) {
      libusb_release_interface(handle, 0);
      libusb_close(handle);
    }
    free(cydev[0].RawData);
    delete cydev[0].camera;
    ResetDeviceRecord(0);
    libusb_exit(nullptr);
  }
};
Rig* g_rig = nullptr;

void BM_LibraryStream(benchmark::State& state) {
  if (g_rig->handle == nullptr) {
    state.SkipWithError("no camera");
    return;
  }
  void* h = g_rig->handle;
  if (InitAsyZCamLive(h, kX, kY, 16, static_cast<int32_t>(kImage)) != 0 || BeginAsyZCamLive(h) != 1) {
    state.SkipWithError("stream did not start");
    return;
  }
  std::vector<uint8_t> frame(kImage, 1);
  // Both readers poll with short sleeps, as drivers do, so that neither
  // takes a core from the bus's threads.
  auto next = [&] {
    while (ReadAsyZCamLiveFrame(h, frame.data(), nullptr) != kImage) PollPause();
  };
  next();  // in step with the camera before timing
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) next();
  const double rate = RateSince(start, static_cast<double>(state.iterations()) * kImage);
  StopAsyZCamLive(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImage));
  state.counters["vs_bare"] = LibraryRound(state, "stream", rate);
}

void BM_BareLibusbReader(benchmark::State& state) {
  if (g_rig->handle == nullptr) {
    state.SkipWithError("no camera");
    return;
  }
  BareReader reader(g_rig->handle, kEp, kTransfers);
  uint64_t target = reader.bytes() + kImage;
  auto next = [&] {
    while (reader.bytes() < target) PollPause();
    target += kImage;
  };
  next();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) next();
  BareRound("stream", RateSince(start, static_cast<double>(state.iterations()) * kImage));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImage));
}


}  // namespace

int main(int argc, char** argv) {
  if (!SimBenchStart(argv)) return 1;
  // Both in one run, on the one bus and camera, in alternating rounds so
  // that both see the machine in the same state; each library round reports
  // its throughput relative to the bare round just before it (vs_bare), and
  // the run ends with the median of those.
  RegisterRounds("BM_BareLibusbReader", BM_BareLibusbReader, "BM_LibraryStream", BM_LibraryStream, {16}, 7, 1.0);
  return SimBenchRun(argc, argv, g_rig);
}
