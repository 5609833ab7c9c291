// The frame assembler alone on an in-memory packet stream, beside memcpy of
// the same packets. The assembler writes each frame's image straight into the
// queue, once, so memcpy's rate is what it can reach. Log output is off, as
// in a stream nobody watches.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "memcpy_baseline.h"

namespace {

constexpr size_t kPacket = 16384;
constexpr int kFrames = 4;

// Frames of a USB3 camera (EE 11 DD 22 after the image), cut into packets
// that end at each frame's end.
struct PacketStream {
  std::vector<uint8_t> bytes;
  std::vector<size_t> lengths;
};

PacketStream MakeStream(uint32_t image) {
  static const uint8_t marker[4] = {0xEE, 0x11, 0xDD, 0x22};
  PacketStream s;
  std::vector<uint8_t> frame(image + 4);
  for (uint32_t i = 0; i < image; i++) frame[i] = static_cast<uint8_t>(i * 7 + 1);
  memcpy(frame.data() + image, marker, 4);
  for (int f = 0; f < kFrames; f++) {
    for (size_t at = 0; at < frame.size(); at += kPacket) {
      const size_t n = std::min(kPacket, frame.size() - at);
      s.bytes.insert(s.bytes.end(), frame.begin() + at, frame.begin() + at + n);
      s.lengths.push_back(n);
    }
  }
  return s;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1920, 1080})->Args({3000, 2000})->Unit(benchmark::kMillisecond);
}

// The same bytes copied once by memcpy, over as much memory as the
// assembler's run touches (the packets, the assembly buffer and the ring of
// two frames).
void BM_MemcpyPackets(benchmark::State& state) {
  const size_t frame = static_cast<size_t>(state.range(0) * state.range(1) * 2 + 4);
  RunMemcpy(state, kFrames * frame, (kFrames + 5) * frame);
}
BENCHMARK(BM_MemcpyPackets)->Apply(Sizes);

void BM_AssemblerPackets(benchmark::State& state) {
  EnableZELVICMessage(0);
  const int32_t x = static_cast<int32_t>(state.range(0)), y = static_cast<int32_t>(state.range(1));
  const uint32_t image = static_cast<uint32_t>(x * y * 2);
  PacketStream s = MakeStream(image);
  int fakeHandle = 0;
  ResetDeviceRecord(0);
  DeviceRecord& r = cydev[0];
  r.handle = &fakeHandle;
  r.vid = 0x1618;
  r.pid = 0xC601;  // stream type 933: EE 11 DD 22, the frame from the first byte
  r.asymode = 1;   // no transfers: the benchmark hands the packets over
  if (PrepareAsyStream(0, image, x, y, 16, static_cast<int32_t>(image)) != 0 || BeginAsyZCamLive(&fakeHandle) != 1) {
    state.SkipWithError("stream not prepared");
    return;
  }
  // Touch the buffers once so that page faults stay out of the timing.
  memset(r.imagequeue.buffer, 0, r.imagequeue.size);
  memset(r.RawData, 0, image + 8);
  uint64_t frames = 0;
  for (auto _ : state) {
    const uint8_t* p = s.bytes.data();
    for (size_t n : s.lengths) {
      ZCamImageParsing(0, p, static_cast<uint32_t>(n));
      p += n;
      // The reader's side, without its copy.
      if (r.imagequeue.Held() >= image) {
        r.imagequeue.Discard();
        frames++;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
  state.counters["frames"] = static_cast<double>(frames);
  StopAsyZCamLive(&fakeHandle);
  free(r.RawData);
  ResetDeviceRecord(0);
  EnableZELVICMessage(1);
}
BENCHMARK(BM_AssemblerPackets)->Apply(Sizes);

}  // namespace
