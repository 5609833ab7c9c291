// The cooled cameras whose single frames are exposed into their frame memory
// and whose live frames come from the stream, through the C interface as a
// host uses them: single frames of a window from the memory, live frames of
// it from the stream, each pixel by pixel at 16 and 8 bits; a live session,
// then single frames from the memory that shares the stream's endpoint, and
// live again; the cooler target and the filter wheel; a cancel and an unplug
// during the memory read.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVT06COOLBASE.h"
#include "ZLVT13BASE.h"
#include "ZLVTIME.h"
#include "host/poll.h"
#include "host/camera_host.h"
#include "host/ddr_window.h"
#include "host/register_cases.h"
#include "models/cooler_model.h"
#include "models/ddr_model.h"
#include "watchdog.h"

namespace {

using host::WaitFor;

// A camera of this kind on the wire: its product id and model block, the
// frame its memory holds for a single frame, where a window's (0, 0) lies in
// it, and the live output of a window of w x h.
struct Camera {
  const char* name;
  uint16_t pid;
  bool colour;
  const char* prefix;
  uint32_t singlew, singleh;  // the single frame in the memory
  uint32_t roix, roiy;        // the window's origin in it
  uint32_t memoryFrame;       // the frame of the memory the host gets
  uint32_t (*livew)(uint32_t w);
  uint32_t (*liveh)(uint32_t h);
  uint32_t liveroix, liveroiy;
  uint32_t deep;              // bits of a 16-bit sample on the wire
};
std::ostream& operator<<(std::ostream& os, const Camera& c) { return os << c.name; }

uint32_t Up8(uint32_t v) { return (v + 7) / 8 * 8; }

// Single frames by `single(bits)` at 16 and 8 bits, then live frames by
// `live(bits)` at both; then, after that live session, a single frame at 16
// bits and live frames at 8 again.
void SingleThenLiveTwice(void* handle, const std::function<void(uint32_t)>& single,
                         const std::function<void(uint32_t)>& live) {
  const std::vector<uint32_t> depths[2][2] = {{{16, 8}, {16, 8}}, {{16}, {8}}};
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "first" : "after a live session");
    ASSERT_EQ(SetZELVICStreamMode(handle, 0), 0);
    for (const uint32_t bits : depths[round][0]) {
      SCOPED_TRACE(bits);
      ASSERT_NO_FATAL_FAILURE(single(bits));
    }
    ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
    for (const uint32_t bits : depths[round][1]) {
      SCOPED_TRACE(bits);
      ASSERT_NO_FATAL_FAILURE(live(bits));
    }
  }
}

const Camera kCameras[] = {
    {"ZLVK06C", 0xC179, true, "ZLVK06C-", 3096, 2095, 0, 16, 1, [](uint32_t w) { return Up8(w) + 40; },
     [](uint32_t h) { return Up8(h) + 47; }, 0, 16, 14},
};

class CooledFrames : public host::CameraHostTest<ddrsim::DdrCamera>, public ::testing::WithParamInterface<Camera> {
 protected:
  const Camera& cam() const { return GetParam(); }
  // The camera on the bus, its memory sharing the stream's endpoint, found,
  // opened and initialised.
  void* Open() {
    Plug(cam().pid, std::make_shared<ddrsim::DdrCamera>(ddrsim::StreamingCamera(cam().colour)));
    model().SetLayout(Live());
    model().Run();
    return OpenTheCamera(cam().prefix);
  }
  static ddrsim::Layout Live() {
    ddrsim::Layout l;
    l.shared = true;
    return l;
  }
  // What a single exposure puts in the memory at `bits`: the two locked
  // frames, each behind a head block that ends a 16 KiB read.
  ddrsim::Layout Memory(uint32_t bits) const {
    ddrsim::Layout l = Live();
    l.frames = 2;
    l.align = 16384;
    l.frameBytes = static_cast<uint64_t>(cam().singlew) * cam().singleh * (bits / 8);
    return l;
  }
  // A single frame of the window (x, y, w, h) at `bits`: exposed, read, and
  // every pixel the camera's own.
  void ExpectSingleFrame(void* handle, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bits) {
    const ddrsim::Layout memory = Memory(bits);
    model().SetLayout(memory);
    ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
    std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xAB);
    ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {w, h, bits, 1}));
    host::ExpectWindowOf(buf, ddrsim::FrameBytes(cam().memoryFrame, memory.frameBytes), cam().singlew,
                         x + cam().roix, y + cam().roiy, w, h, bits, 1, bits / 8);
    EXPECT_EQ(buf[static_cast<size_t>(w) * h * (bits / 8)], 0xAB) << "nothing beyond the frame";
    model().SetLayout(Live());
  }
  usb3sim::Geometry LiveOutput(uint32_t w, uint32_t h, uint32_t bits) const {
    return {cam().livew(w), cam().liveh(h), bits == 16 ? cam().deep : 8u};
  }
  usb3sim::Delivery LiveWindow(uint32_t w, uint32_t h, uint32_t bits) const {
    return {cam().liveroix, cam().liveroiy, w, h, bits};
  }
  // Live frames of the window w x h at `bits`.
  void ExpectLive(void* handle, uint32_t w, uint32_t h, uint32_t bits) {
    model().SetGeometry(LiveOutput(w, h, bits));
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(handle, LiveOutput(w, h, bits), LiveWindow(w, h, bits), {w, h, bits, 1}));
  }
};

// Single frames of a window at 16 and 8 bits from the whole frame in the
// memory; then live frames of the window at both depths; then single frames
// again after the live session, whose stream is stopped first, and live again.
TEST_P(CooledFrames, SingleAndLiveFramesAndBack) {
  // Whole sensor frames through the bus and streams in real time: slow
  // under the sanitizers and a loaded machine.
  sim::SetTestTimeLimit(std::chrono::seconds(200));
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  SingleThenLiveTwice(
      handle,
      [&](uint32_t bits) {
        ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
        ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
        ASSERT_NO_FATAL_FAILURE(ExpectSingleFrame(handle, 40, 30, 64, 32, bits));
        EXPECT_FALSE(ZlvStreamLive(handle)) << "no stream shares the memory's endpoint";
      },
      [&](uint32_t bits) {
        ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
        ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
        ASSERT_NO_FATAL_FAILURE(ExpectLive(handle, 64, 32, bits));
      });
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// The cooler's target and the filter wheel of the camera through the
// interface: the target the camera received, the wheel's slots, an order and
// the position it then reports.
TEST_P(CooledFrames, CoolerTargetAndFilterWheel) {
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(ControlZELVICTemp(handle, -12.5), 0);
  ASSERT_TRUE(model().CoolerState().target.has_value());
  EXPECT_DOUBLE_EQ(*model().CoolerState().target, -12.5);
  EXPECT_EQ(IsZELVICCFWPlugged(handle), 0);
  EXPECT_EQ(GetZELVICParam(handle, CONTROL_CFWSLOTSNUM), 7.0);
  char order[] = "4";
  ASSERT_EQ(SendOrder2ZELVICCFW(handle, order, 1), 0);
  char status[16] = {0};
  ASSERT_EQ(GetZELVICCFWStatus(handle, status), 0);
  EXPECT_EQ(status[0], '4');
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// A cancel in the memory's fill wait or its block reads, and an unplug in
// the block reads: the read ends, no frame (-1) and nothing written into the
// host's buffer.
TEST_P(CooledFrames, CancelAndUnplugDuringTheMemoryRead) {
  sim::SetTestTimeLimit(std::chrono::seconds(200));
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xAB);
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  using K = ddrsim::Event::Kind;
  for (const K at : {K::Count, K::Block}) {
    SCOPED_TRACE(at == K::Count ? "fill wait" : "block reads");
    model().SetLayout(Memory(16));
    ZLVBASE* camera = ZlvCameraOf(handle);
    model().SetHook([camera, handle, at](const ddrsim::Event& e) {
      if (e.kind == at && e.index == 2) camera->CancelExposing(handle);
    });
    ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
    EXPECT_EQ(GetZELVICSingleFrame(handle, &w, &h, &bpp, &ch, buf.data()), -1);
    model().SetHook(nullptr);
    EXPECT_EQ(buf[0], 0xAB) << "no frame";
  }
  model().SetLayout(Memory(16));
  ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
  model().FailNext(sim::Match::Endpoint(ddrsim::DdrCamera::kMemoryEp), sim::Fault::Unplug(), 1, 3);
  EXPECT_EQ(GetZELVICSingleFrame(handle, &w, &h, &bpp, &ch, buf.data()), -1);
  EXPECT_FALSE(device_->present());
  EXPECT_EQ(buf[0], 0xAB) << "no frame";
}

INSTANTIATE_TEST_SUITE_P(Cameras, CooledFrames, ::testing::ValuesIn(kCameras),
                         [](const ::testing::TestParamInfo<Camera>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The cooled cameras whose frames pass through their frame memory while the
// stream carries them, single frames as live ones (ZLVK09C, ZLVK12M).

struct StreamedCamera {
  const char* name;
  uint16_t pid;
  bool colour;
  const char* prefix;
  usb3sim::Geometry single;  // the single frame's output at 16 bits
  uint32_t roix, roiy;       // the window's (0, 0) in it
  usb3sim::Geometry live;    // the live output of a 64 x 32 window at 16 bits
  uint32_t liveroiy;
};
std::ostream& operator<<(std::ostream& os, const StreamedCamera& c) { return os << c.name; }

const StreamedCamera kStreamed[] = {
    {"ZLVK09C", 0xC225, true, "ZLVK09C-", {1284, 984, 12}, 0, 24, {68, 56, 12}, 24},
    {"ZLVK12M", 0xC291, false, "ZLVK12M-", {1928, 1112, 12}, 0, 16, {72, 64, 12}, 16},
};

class StreamedFrames : public host::CameraHostTest<coolsim::CooledCamera>,
                       public ::testing::WithParamInterface<StreamedCamera> {
 protected:
  const StreamedCamera& cam() const { return GetParam(); }
  static usb3sim::Geometry At(usb3sim::Geometry g, uint32_t bits) {
    if (bits == 8) g.bits = 8;
    return g;
  }
  // A single frame of the window (40, 30) of 64 x 32 at `bits`.
  void ExpectSingle(void* handle, uint32_t bits) {
    const usb3sim::Geometry g = At(cam().single, bits);
    model().SetGeometry(g);
    ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
    ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
    const int32_t start = ExpZELVICSingleFrame(handle);
    ASSERT_TRUE(start == 0 || start == ZELVIC_READ_DIRECTLY) << start;
    std::vector<uint8_t> buf(GetZELVICMemLength(handle) + 1, 0xEE);
    host::FrameShape got;
    ASSERT_EQ(host::UntilFrame([&] {
                return GetZELVICSingleFrame(handle, &got.w, &got.h, &got.bpp, &got.channels, buf.data());
              }),
              0);
    ASSERT_NO_FATAL_FAILURE(host::ExpectShape(got, {64, 32, bits, 1}));
    ExpectFrame(buf, g, {cam().roix + 40, cam().roiy + 30, 64, 32, bits});
  }
  void ExpectLive(void* handle, uint32_t bits) {
    const usb3sim::Geometry g = At(cam().live, bits);
    model().SetGeometry(g);
    ASSERT_EQ(SetZELVICBitsMode(handle, bits), 0);
    ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(handle, g, {0, cam().liveroiy, 64, 32, bits}, {64, 32, bits, 1}));
  }
};

// Single frames of a window at 16 and 8 bits, then live frames of it at both
// depths, then single frames again and live again.
TEST_P(StreamedFrames, SingleAndLiveFramesAndBack) {
  sim::SetTestTimeLimit(std::chrono::seconds(200));
  Plug(cam().pid, std::make_shared<coolsim::CooledCamera>(ddrsim::StreamingCamera(cam().colour)));
  model().SetGeometry(cam().single);
  model().Run();
  void* handle = OpenTheCamera(cam().prefix);
  ASSERT_NE(handle, nullptr);
  SingleThenLiveTwice(
      handle, [&](uint32_t bits) { ExpectSingle(handle, bits); }, [&](uint32_t bits) { ExpectLive(handle, bits); });
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, StreamedFrames, ::testing::ValuesIn(kStreamed),
                         [](const ::testing::TestParamInfo<StreamedCamera>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The FPGA and sensor sequences the cameras receive at a live start, a
// single-frame start and a stop, decoded from the simulated camera.

using regcase::F;
using regcase::Op;

// The writes of a value into FPGA registers `regs`, most significant byte first.
std::vector<Op> Msb(std::initializer_list<uint16_t> regs, uint32_t v) {
  std::vector<Op> ops;
  uint32_t shift = static_cast<uint32_t>(regs.size()) * 8;
  for (uint16_t reg : regs) {
    shift -= 8;
    ops.push_back(F(reg, static_cast<uint16_t>(static_cast<uint64_t>(v) >> shift & 0xFF)));
  }
  return ops;
}
std::vector<Op> Cat(std::initializer_list<std::vector<Op>> parts) {
  std::vector<Op> all;
  for (const std::vector<Op>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// The FPGA writes among the camera's writes.
std::vector<Op> FpgaOps(const std::vector<usb3sim::Write>& writes) {
  std::vector<usb3sim::Write> fpga;
  for (const usb3sim::Write& w : writes)
    if (w.request == 0xB9) fpga.push_back(w);
  return regcase::Ops(fpga);
}

class StartSequences : public host::CameraHostTest<ddrsim::DdrCamera> {
 protected:
  void* Open(uint16_t pid, bool colour, const char* prefix) {
    Plug(pid, std::make_shared<ddrsim::DdrCamera>(ddrsim::StreamingCamera(colour)));
    ddrsim::Layout l;
    l.shared = true;
    model().SetLayout(l);
    model().SetGeometry({64, 64, 16});
    model().Run();
    return OpenTheCamera(prefix);
  }
  // What `call` makes the camera receive.
  std::vector<usb3sim::Write> Writes(const std::function<void()>& call) {
    model().ClearWrites();
    call();
    return model().Writes();
  }
  // The live start with the camera sending `g`: the memory's size of `units`
  // first and the FPGA writes `tail` last; then the stop, which only raises
  // the flag.
  void ExpectLiveStartAndStop(void* handle, const usb3sim::Geometry& g, uint32_t units, const std::vector<Op>& tail) {
    model().SetGeometry(g);
    const std::vector<Op> live = FpgaOps(Writes([&] { ASSERT_EQ(BeginZELVICLive(handle), 0); }));
    ASSERT_GE(live.size(), tail.size() + 3);
    EXPECT_EQ(std::vector<Op>(live.begin(), live.begin() + 3), Msb({31, 32, 33}, units));
    EXPECT_EQ(std::vector<Op>(live.end() - static_cast<std::ptrdiff_t>(tail.size()), live.end()), tail);
    EXPECT_TRUE(Writes([&] { ASSERT_EQ(StopZELVICLive(handle), 0); }).empty()) << "the stop only raises the flag";
  }
};

// ZLVK06C at 16 bits with a 1 s exposure: the line 1008 + 80 x 50 = 5008
// clocks of 0.04 us, the frame grown to 5002 lines. The single-frame start
// exposes into the frame memory with the digital gain at 64; the live start
// programs the memory's patch position 4290; the stop writes nothing.
TEST_F(StartSequences, Zlvk06c) {
  void* handle = Open(0xC179, true, "ZLVK06C-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  ASSERT_EQ(SetZELVICParam(handle, CONTROL_EXPOSETIME, 1000000.0), 0);
  const std::vector<Op> single = FpgaOps(Writes([&] { ASSERT_EQ(ExpZELVICSingleFrame(handle), 0); }));
  EXPECT_EQ(single, Cat({{F(18, 64), F(19, 64), F(20, 64), F(21, 64)},
                         Msb({31, 32, 33}, 30000),
                         {F(35, 0), F(36, 1), F(30, 1), F(34, 0), F(1, 1), F(1, 0)},
                         Msb({41, 42, 43, 44}, 0xFFFFFFFF),
                         Msb({37, 38}, 2),
                         {F(40, 2)},
                         Msb({22, 23, 24, 25}, 5002),
                         Msb({26, 27, 28, 29}, 5008),
                         {F(8, 1), F(1, 1), F(1, 0), F(35, 1)}}));
  ASSERT_EQ(CancelZELVICExposingAndReadout(handle), 0);

  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
  // Live: the fast clock, a line of 0.02 us: 1e6 / 100.16 + 10 lines.
  ExpectLiveStartAndStop(handle, {104, 79, 14}, 30000,
                         Cat({{F(35, 0), F(1, 1), F(1, 0)},
                              Msb({41, 42, 43, 44}, 4290),
                              Msb({37, 38}, 2),
                              {F(40, 2)},
                              Msb({22, 23, 24, 25}, 9994),
                              Msb({26, 27, 28, 29}, 5008),
                              {F(35, 1)}}));
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// ZLVK09C live at 8 bits, a 64 x 32 window and 20 ms: vmax_ref 32 + 32 = 64
// lines, the line 1045 + 80 x 30 = 3445 clocks of 0.00625 us, so the frame
// grows to 928 lines with the FPGA's long frame (0xF0 and 0xF1 at wIndex 11,
// wValue 1); the exposure reprograms the live frame memory, the live start
// sets the memory's size (1280 x 960 x 4 / 2048 = 2400 units) and the patch
// position 2 x 1024 - 100.
TEST_F(StartSequences, Zlvk09c) {
  void* handle = Open(0xC225, true, "ZLVK09C-");
  ASSERT_NE(handle, nullptr);
  // The single-frame start after the start-up (the whole sensor at 16 bits:
  // 992 lines of 4820 + 80 x 30 clocks; 20 ms fit the frame) starts the
  // stream, the memory's size first, and sets the frame buffer up last.
  model().SetGeometry({1284, 984, 8});
  const std::vector<Op> single =
      FpgaOps(Writes([&] { ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY); }));
  const std::vector<Op> setup = Cat({{F(35, 0), F(1, 1), F(1, 0), F(43, 1948 >> 8), F(44, 1948 & 0xFF)},
                                     Msb({37, 38}, 2),
                                     {F(36, 0), F(40, 2)},
                                     Msb({22, 23, 24, 25}, 992),
                                     Msb({26, 27, 28, 29}, 7220),
                                     {F(35, 1)}});
  EXPECT_EQ(single, Cat({Msb({31, 32, 33}, 2400), setup}));
  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  ASSERT_EQ(SetZELVICBitsMode(handle, 8), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
  const std::vector<usb3sim::Write> exposure =
      Writes([&] { ASSERT_EQ(SetZELVICParam(handle, CONTROL_EXPOSETIME, 20000.0), 0); });
  EXPECT_EQ(FpgaOps(exposure), Cat({{F(30, 1), F(11, 1), F(35, 0), F(1, 1), F(1, 0), F(43, 31), F(44, 64), F(37, 0),
                                     F(38, 3), F(36, 0), F(40, 2)},
                                    Msb({22, 23, 24, 25}, 928),
                                    Msb({26, 27, 28, 29}, 3445),
                                    {F(35, 1), F(8, 0)}}));
  std::vector<regcase::W> requests;
  for (const regcase::W& w : regcase::Ws(exposure))
    if (w.request == 0xF0 || w.request == 0xF1) requests.push_back(w);
  EXPECT_EQ(requests, (std::vector<regcase::W>{{0xF0, 1, 11, 0}, {0xF1, 1, 11, 1}}));
  EXPECT_EQ(regcase::BankValue(exposure, 0, 0x3018, 3), 928u);
  EXPECT_EQ(regcase::BankValue(exposure, 0, 0x301B, 2), 3445u);
  EXPECT_EQ(regcase::BankValue(exposure, 0, 0x3020, 3), 0u);
  EXPECT_EQ(regcase::BankValue(exposure, 0, 0x3014, 2), 300u) << "gain 30: table word 300";

  ExpectLiveStartAndStop(handle, {68, 56, 8}, 2400,
                         Cat({{F(35, 0), F(1, 1), F(1, 0), F(43, 1948 >> 8), F(44, 1948 & 0xFF)},
                              Msb({37, 38}, 2),
                              {F(36, 0), F(40, 2)},
                              Msb({22, 23, 24, 25}, 928),
                              Msb({26, 27, 28, 29}, 3445),
                              {F(35, 1)}}));
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// ZLVK12M live at 16 bits, a 64 x 32 window and 20 ms: vmax_ref 64 + 32 = 96
// lines, the line 1056 + 80 x 40 = 4256 clocks of 1/75 us, so the frame
// grows to 362 lines with the shutter line 10 and the amplifier window from
// line 96 to 352 with its control off; the sensor gets its presets and the
// shutter line with wValue 1, gain and offset at once with wValue 0; the
// live start sets the memory's size (1920 x 1080 x 4 / 2048 = 4050 units)
// and the patch position 2048.
TEST_F(StartSequences, Zlvk12m) {
  void* handle = Open(0xC291, false, "ZLVK12M-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
  ASSERT_EQ(SetZELVICBitsMode(handle, 16), 0);
  ASSERT_EQ(SetZELVICResolution(handle, 40, 30, 64, 32), 0);
  const std::vector<usb3sim::Write> exposure =
      Writes([&] { ASSERT_EQ(SetZELVICParam(handle, CONTROL_EXPOSETIME, 20000.0), 0); });
  EXPECT_EQ(FpgaOps(exposure), Cat({{F(30, 1), F(11, 1), F(35, 0), F(1, 1), F(1, 0), F(43, 31), F(44, 64), F(37, 0),
                                     F(38, 3), F(36, 0), F(40, 2)},
                                    Msb({22, 23, 24, 25}, 362),
                                    Msb({26, 27, 28, 29}, 4256),
                                    {F(35, 1)},
                                    Msb({16, 17, 14, 15}, 96),
                                    Msb({12, 13, 9, 10}, 352),
                                    {F(8, 0)}}));
  std::vector<regcase::W> sensor;
  for (const regcase::W& w : regcase::Ws(exposure))
    if (w.request == 0xB8) sensor.push_back(w);
  EXPECT_EQ(sensor, (std::vector<regcase::W>{{0xB8, 1, 0x305C, 12},
                                             {0xB8, 1, 0x305D, 0},
                                             {0xB8, 1, 0x305E, 16},
                                             {0xB8, 1, 0x305F, 1},
                                             {0xB8, 1, 0x315E, 27},
                                             {0xB8, 1, 0x3164, 27},
                                             {0xB8, 1, 0x3480, 146},
                                             {0xB8, 1, 0x3020, 10},
                                             {0xB8, 1, 0x3021, 0},
                                             {0xB8, 1, 0x3022, 0}}));
  // Gain 120: step 40, past 32: 0x3009 = 1 (12-bit output) + 16, 0x3014 = 40 - 18.
  EXPECT_EQ(regcase::Ws(Writes([&] { ASSERT_EQ(SetZELVICParam(handle, CONTROL_GAIN, 120.0), 0); })),
            (std::vector<regcase::W>{{0xB8, 0, 0x3009, 17}, {0xB8, 0, 0x3014, 22}}));
  EXPECT_EQ(regcase::Ws(Writes([&] { ASSERT_EQ(SetZELVICParam(handle, CONTROL_OFFSET, 300.0), 0); })),
            (std::vector<regcase::W>{{0xB8, 0, 0x300B, 1}, {0xB8, 0, 0x300A, 44}}));

  ExpectLiveStartAndStop(handle, {72, 64, 12}, 4050,
                         Cat({{F(35, 0), F(1, 1), F(1, 0), F(43, 8), F(44, 0)},
                              Msb({37, 38}, 2),
                              {F(36, 0), F(40, 2)},
                              Msb({22, 23, 24, 25}, 362),
                              Msb({26, 27, 28, 29}, 4256),
                              {F(35, 1)}}));
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// ZLVK13C: the single-frame start ends with the line of 2250 clocks (no
// traffic in single-frame mode) and the frame of 5050 lines taken while the
// frame engine idles, then starts the exposure count, whose polls of the
// fill count follow; a cancel ends it.
TEST_F(StartSequences, Zlvk13c) {
  zlvtime::SetScale(100);
  void* handle = Open(0xC368, true, "ZLVK13C-");
  ASSERT_NE(handle, nullptr);
  const std::vector<Op> single = FpgaOps(Writes([&] { ASSERT_EQ(ExpZELVICSingleFrame(handle), 0); }));
  const std::vector<Op> tail = Cat({{F(35, 1), F(35, 0)},
                                    Msb({26, 27, 28, 29}, 2250),
                                    Msb({22, 23, 24, 25}, 5050),
                                    {F(1, 1), F(1, 0), F(35, 1)}});
  ASSERT_GE(single.size(), tail.size());
  EXPECT_EQ(std::vector<Op>(single.end() - static_cast<std::ptrdiff_t>(tail.size()), single.end()), tail);
  // The exposure (register 35 := 1) started the count of the memory's reads afresh.
  EXPECT_TRUE(WaitFor([&] { return model().CountReads() >= 3; })) << "the exposure count polls";
  ASSERT_EQ(CancelZELVICExposing(handle), 0);
  EXPECT_FALSE(ZlvCameraThreadRunning(handle));
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// ---------------------------------------------------------------------------
// The exposure count of the 7380 camera (ZLVK13C): a single-frame start
// starts a thread that polls the memory's fill count while the camera
// exposes; it ends on a cancel, on the unplug and at the exposure's end plus
// the frame limit, and one start never adds a second thread.

class ExposureCount : public host::CameraHostTest<ddrsim::DdrCamera> {
 protected:
  void* Open() {
    Plug(0xC368, std::make_shared<ddrsim::DdrCamera>());
    // A memory full at once of one small frame, whose count then stands still.
    ddrsim::Layout l;
    l.frameBytes = 1 << 20;
    l.fillReads = 0;
    model().SetLayout(l);
    return OpenTheCamera("ZLVK13C-");
  }
  // The thread counted the memory `n` times in a row standing still.
  static bool StoodStill(void* handle, int32_t n) {
    return WaitFor([&] { return __atomic_load_n(&ZlvStreamOf(handle)->ddrsamecount, __ATOMIC_RELAXED) >= n; });
  }
};

TEST_F(ExposureCount, PollsTheFillUntilCancelLimitOrUnplug) {
  // 300 ms polls and the 60 s limit on the library's clock, run faster.
  zlvtime::SetScale(100);
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  ZLVBASE* camera = ZlvCameraOf(handle);
  const uint32_t units = static_cast<uint32_t>((model().Content() + 2047) / 2048);

  // Cancelled while it counts: the thread has ended when the cancel returns,
  // and the frame that was cancelled is none.
  ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
  EXPECT_TRUE(ZlvCameraThreadRunning(handle));
  ASSERT_TRUE(StoodStill(handle, 3));
  EXPECT_EQ(camera->ddrbuffercap.load(), units);
  // A second start while it runs starts no second thread.
  EXPECT_EQ(ZlvCameraAs<ZLVT13BASE>(handle)->ThreadCountExposureTimeStart(handle), -1);
  ASSERT_EQ(CancelZELVICExposing(handle), 0);
  EXPECT_FALSE(ZlvCameraThreadRunning(handle)) << "the cancel waits for the thread";
  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xAB);
  uint32_t w = 0, h = 0, bpp = 0, ch = 0;
  EXPECT_EQ(GetZELVICSingleFrame(handle, &w, &h, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(buf[0], 0xAB) << "no frame";

  // Left alone, it ends at the exposure's end plus the frame limit, counted
  // from the start, which begins the thread.
  const double start = zlvtime::NowMs();
  ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
  EXPECT_TRUE(ZlvCameraThreadRunning(handle));
  ASSERT_TRUE(WaitFor([&] { return !ZlvCameraThreadRunning(handle); }));
  EXPECT_GE(zlvtime::NowMs() - start, kZlvFrameLimitMs);
  const size_t reads = model().CountReads();
  zlvtime::SleepMs(1000);
  EXPECT_EQ(model().CountReads(), reads) << "no count after the end";

  // The unplug ends it too.
  ASSERT_EQ(ExpZELVICSingleFrame(handle), 0);
  ASSERT_TRUE(StoodStill(handle, 1));
  bus->Unplug(device_);
  EXPECT_TRUE(WaitFor([&] { return !ZlvCameraThreadRunning(handle); }));
}

}  // namespace
