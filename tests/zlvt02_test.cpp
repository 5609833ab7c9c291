// The cooled camera of the 4656 x 3522 sensor: its register writes, the
// change-driven UpdateParameters, gain and exposure maths, the window, the
// control ranges and capabilities, the factory rows and a single frame read
// from the frame memory; over the real libusb against a simulated camera
// with a DDR memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZELVIC.h"
#include "ZELVIC_factory.h"
#include "ZLVK02C.h"
#include "ZLVK02M.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/ddr_window.h"
#include "host/line_fixture.h"
#include "host/poll.h"
#include "models/ddr_model.h"

namespace {

using ddrsim::DdrCamera;

// The delivered window of `w` x `h` from column x0 of frame n of `frame`
// bytes in the camera's memory: the sensor reads the window's rows from
// output row 13 on, 4720 samples a row, high byte first; delivered
// little-endian, and the buffer (filled with 0xAB before) holds nothing more.
void ExpectWindow(const std::vector<uint8_t>& out, uint32_t n, uint64_t frame, uint32_t x0, uint32_t w, uint32_t h) {
  host::ExpectWindowOf(out, ddrsim::FrameBytes(n, frame), 4720, x0, 13, w, h);
  EXPECT_EQ(out[static_cast<size_t>(w) * h * 2], 0xAB) << "nothing beyond the frame";
}

// The camera locks two frames in its memory, the first begun before the
// exposure, each behind a head block that ends a 16 KiB read; the second is
// the frame.
ddrsim::Layout TwoFrames(uint64_t frame) {
  ddrsim::Layout l;
  l.frameBytes = frame;
  l.frames = 2;
  l.align = 16384;
  return l;
}

class Zlvt02Test : public coolsim::LineCameraTest<ZLVK02M, DdrCamera> {
 protected:
  // The 16-bit value last written to a sensor register (low byte first).
  uint16_t SensorReg(uint16_t reg) {
    const sim::Bytes b = model().Sensor().at(reg);
    return static_cast<uint16_t>(b.at(0) | b.at(1) << 8);
  }
  size_t CountWrites(uint8_t request) { return model().Writes(request).size(); }
  size_t CountFpgaWrites(uint16_t reg) {
    size_t n = 0;
    for (const usb3sim::Write& w : model().Writes(0xB9)) n += w.index == reg;
    return n;
  }
};

TEST_F(Zlvt02Test, RegisterWritesOnTheWire) {
  struct Case {
    const char* name;
    std::function<void(ZLVK02M&, void*)> call;
    uint8_t request;
    uint16_t value, index;
    sim::Bytes data;
  };
  const Case cases[] = {
      {"writeCMOS: 16-bit register in wIndex, value low byte first",
       [](ZLVK02M& c, void* h) { EXPECT_EQ(c.writeCMOS(h, 0x1CC, 0x1234), 0); }, 0xB8, 0, 0x1CC, {0x34, 0x12}},
      {"SetChipWBRed sends 0xF6", [](ZLVK02M& c, void* h) { EXPECT_EQ(c.SetChipWBRed(h, 200.7), 0); }, 0xF6, 0, 0,
       {200}},
      {"SetChipWBBlue sends 0xF7", [](ZLVK02M& c, void* h) { EXPECT_EQ(c.SetChipWBBlue(h, 77), 0); }, 0xF7, 0, 0,
       {77}},
      {"SetChipWBBlue of a negative value sends 0", [](ZLVK02M& c, void* h) { c.SetChipWBBlue(h, -5); }, 0xF7, 0, 0,
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().ClearWrites();
    c.call(lib(), h());
    const std::vector<usb3sim::Write> w = model().Writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].request, c.request);
    EXPECT_EQ(w[0].value, c.value);
    EXPECT_EQ(w[0].index, c.index);
    EXPECT_EQ(w[0].data, c.data);
  }
}

TEST_F(Zlvt02Test, GainWords) {
  struct Case {
    double gain;
    uint16_t analog, digital;
  };
  const Case cases[] = {{0, 256, 256}, {100, 362, 256}, {300, 576, 256}, {310, 576, 266}, {580, 576, 554},
                        {1e12, 576, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    ASSERT_EQ(lib().SetChipGain(h(), c.gain), 0);
    EXPECT_EQ(SensorReg(0x052), c.analog);
    EXPECT_EQ(SensorReg(0x054), c.digital);
  }
}

TEST_F(Zlvt02Test, ExposureTiming) {
  ZLVK02M& c = lib();
  c.is_superspeed = 0;
  c.streammode = 0;
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 4656, 3522), 0);
  EXPECT_EQ(c.vmax_ref, 3592u);
  struct Case {
    double us;
    double camtime;
    uint32_t hmax, vmax;
    int32_t shutter;
    uint8_t ampvon;
  };
  // Line time 1302 x 0.02 us = 26.04 us.
  const Case cases[] = {
      {20000, 20000, 1302, 3592, 2823, 0},
      {50, 80, 1302, 3592, 3588, 0},             // stored as 80 us
      {1e6, 1e6, 1302, 38402, 4, 1},             // longer than the frame
      {1e300, 1e300, 1302, 0xFFFFFFFF, 4, 1},    // saturates, never wraps
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.us);
    model().ClearWrites();
    ASSERT_EQ(c.SetChipExposeTime(h(), k.us), 0);
    EXPECT_EQ(c.camtime, k.camtime);
    EXPECT_EQ(c.hmax, k.hmax);
    EXPECT_EQ(c.vmax, k.vmax);
    EXPECT_EQ(c.eleshutter, k.shutter);
    EXPECT_EQ(c.ampvon, k.ampvon);
    EXPECT_EQ(SensorReg(0x02D), 0);
  }
  EXPECT_EQ(c.ampvstart, 8000u);

  // The line length by speed, depth and mode.
  struct Mode {
    uint8_t superspeed;
    uint32_t bits;
    uint8_t stream;
    uint16_t ddr;
    uint32_t hmax;
  };
  const Mode modes[] = {{1, 8, 0, 0, 128 * 60 + 621}, {1, 8, 1, 1, 128 * 60 + 780}, {1, 16, 1, 1, 128 * 60 + 1302},
                        {1, 16, 0, 1, 1302},          {0, 8, 1, 1, 256 * 60 + 6702}, {0, 16, 1, 1, 256 * 60 + 8502},
                        {0, 8, 0, 1, 1302}};
  for (const Mode& m : modes) {
    c.is_superspeed = m.superspeed;
    c.cambits = m.bits;
    c.streammode = m.stream;
    c.ddrvalue = m.ddr;
    c.usbtraffic = 60;
    ASSERT_EQ(c.SetChipExposeTime(h(), 1000), 0);
    EXPECT_EQ(c.hmax_ref, m.hmax) << int(m.superspeed) << " " << m.bits << " " << int(m.stream);
  }
}

TEST_F(Zlvt02Test, Window) {
  ZLVK02M& c = lib();
  c.streammode = 0;
  EXPECT_EQ(c.SetChipResolution(h(), 0, 0, 4656, 3522), 0);
  model().ClearWrites();
  c.totalp = c.readp = 7;
  EXPECT_EQ(c.SetChipResolution(h(), 1, 0, 4656, 3522), -1);
  EXPECT_EQ(c.SetChipResolution(h(), 0, 0xFFFFFFF0u, 10, 0x20), -1) << "no wrap past the check";
  c.camxbin = c.camybin = 2;
  EXPECT_EQ(c.SetChipResolution(h(), 0, 0, 2329, 100), -1);
  EXPECT_EQ(CountWrites(0xB8), 0u) << "a refused window sends nothing";
  c.camxbin = c.camybin = 1;
  EXPECT_EQ(c.totalp, 7u) << "a refused window leaves the reading progress";

  // A window restarts the reading progress: one packet of the output frame
  // in effect before it (the whole sensor's 3556 rows at 16 bits), read whole.
  ASSERT_EQ(c.SetChipResolution(h(), 8, 20, 64, 10), 0);
  EXPECT_EQ(c.psize, 16u * 4720 * 3556 / 8);
  EXPECT_EQ(c.totalp, 1u);
  EXPECT_EQ(c.readp, 1u);
  EXPECT_EQ(c.sensorrows, 50u);
  EXPECT_EQ(c.chipoutputsizex, 4720u);
  EXPECT_EQ(c.chipoutputsizey, 50u);
  EXPECT_EQ(c.roixstart, 68u);
  EXPECT_EQ(c.roiystart, 13u);
  EXPECT_EQ(c.vmax_ref, 86u);
  std::vector<std::pair<uint16_t, uint16_t>> got;
  for (const usb3sim::Write& w : model().Writes(0xB8)) got.push_back({w.index, uint16_t(w.data[0] | w.data[1] << 8)});
  const std::vector<std::pair<uint16_t, uint16_t>> want = {
      {0x1CB, 0x414A}, {0x2CB, 0x414A}, {0x109, 0x0B2B}, {0x109, 0x0B2B}, {0x118, 50},
      {0x218, 50},     {0x1DC, 54},     {0x2DC, 54},     {0x1DD, 104},    {0x2DD, 104}};
  EXPECT_EQ(got, want);

  c.streammode = 1;
  ASSERT_EQ(c.SetChipResolution(h(), 8, 20, 64, 10), 0);
  EXPECT_EQ(c.roixstart, 64u);
  EXPECT_EQ(c.vmax_ref, 46u);
  EXPECT_EQ(c.psize, 16u * 4720 * 50 / 8);
}

TEST_F(Zlvt02Test, UpdateParametersWritesOnlyWhatChanged) {
  ZLVK02M& c = lib();
  c.streammode = 0;
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 4656, 3522), 0);
  ASSERT_EQ(c.SetChipExposeTime(h(), 20000), 0);
  model().ClearWrites();
  c.UpdateParameters(h());
  // The first call writes every group, the DDR size 60000 among them.
  EXPECT_EQ(model().Decode(usb3sim::fpga::kDdrSize), 60000u);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kVmax), 3592u);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kHmax), 1302u);
  EXPECT_EQ(model().Decode(usb3sim::fpga::kPatchV), 10000u);
  EXPECT_EQ(model().Fpga().at(11), 0);
  EXPECT_EQ(model().Fpga().at(30), 1);
  EXPECT_EQ(SensorReg(0x057), 2823);
  EXPECT_EQ(c.islive.load(), 1);
  EXPECT_GT(CountWrites(0xB8), 500u) << "the start-up table";

  c.isexposureupdate = 0;
  c.isgainupdate = 0;
  c.isoffsetupdate = 0;
  model().ClearWrites();
  c.UpdateParameters(h());
  EXPECT_EQ(model().Writes().size(), 0u) << "nothing changed, nothing sent";

  // A DDR value above one byte never matches its copy: the start-up table
  // goes out again every time.
  c.ddrvalue = 300;
  for (int i = 0; i < 2; i++) {
    model().ClearWrites();
    c.UpdateParameters(h());
    EXPECT_GT(CountWrites(0xB8), 500u);
    EXPECT_EQ(CountFpgaWrites(30), 1u);
    EXPECT_EQ(CountFpgaWrites(31), 0u) << "the DDR size goes out once only";
  }
}

// The start-up table of each depth as the sensor receives it right after the
// FPGA's reset pulse: its length, and the header blocks by the words that
// differ with the depth (mode and clocks 0x001, 0x002, 0x004; timing 0x008,
// 0x015, 0x01B). The 8-bit table's second header keeps the 8-bit mode and
// clocks and takes the 16-bit timing.
TEST_F(Zlvt02Test, StartUpTables) {
  using Pair = std::pair<uint16_t, uint16_t>;
  struct Header {
    size_t at;  // its first pair in the table
    uint16_t first, r001, r002, r004, r008, r015, r01b;
  };
  struct Case {
    uint32_t bits;
    size_t pairs;
    std::vector<Header> headers;
    Pair last;
  };
  const Case cases[] = {
      {8, 759, {{0, 1, 0x2C, 3, 0x1166, 0x1000, 0x0A07, 0x0043}, {728, 7, 0x2C, 3, 0x1166, 0x1080, 0x0410, 0x0058}},
       {0x000, 0x0173}},
      {16, 506, {{0, 1, 0x32, 5, 0x0167, 0x1080, 0x0410, 0x0058}}, {0x03C, 0x09D0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bits);
    model().ClearWrites();
    ASSERT_EQ(lib().SetChipBitsMode(h(), k.bits), 0);
    const std::vector<usb3sim::Write> w = model().Writes();
    size_t start = 0;
    while (start < w.size() && !(w[start].request == 0xB9 && w[start].index == 0 && w[start].value == 1)) start++;
    ASSERT_LT(start + k.pairs + 1, w.size()) << "the reset pulse and the table";
    std::vector<Pair> table;
    for (size_t i = start + 1; i <= start + k.pairs; i++) {
      ASSERT_EQ(w[i].request, 0xB8) << i - start;
      ASSERT_EQ(w[i].data.size(), 2u);
      table.push_back({w[i].index, static_cast<uint16_t>(w[i].data[0] | w[i].data[1] << 8)});
    }
    EXPECT_NE(w[start + k.pairs + 1].request, 0xB8) << "the table ends there";
    EXPECT_EQ(table.back(), k.last);
    for (const Header& hd : k.headers) {
      SCOPED_TRACE(hd.at);
      const std::vector<Pair> block(table.begin() + static_cast<long>(hd.at),
                                    table.begin() + static_cast<long>(hd.at) + 30);
      EXPECT_EQ(block[0], Pair(0x00A, hd.first));
      EXPECT_EQ(block[1], Pair(0x001, hd.r001));
      EXPECT_EQ(block[2], Pair(0x002, hd.r002));
      EXPECT_EQ(block[5], Pair(0x004, hd.r004));
      EXPECT_EQ(block[28], Pair(0x000, 0x0053));
      EXPECT_EQ(block[29], Pair(0x00A, 0x0000));
      auto value = [&](uint16_t reg) {
        for (const Pair& p : block)
          if (p.first == reg) return static_cast<int>(p.second);
        return -1;
      };
      EXPECT_EQ(value(0x008), hd.r008);
      EXPECT_EQ(value(0x015), hd.r015);
      EXPECT_EQ(value(0x01B), hd.r01b);
    }
  }
}

TEST_F(Zlvt02Test, BitDepth) {
  ZLVK02M& c = lib();
  c.streammode = 0;
  ASSERT_EQ(c.SetChipResolution(h(), 0, 0, 100, 100), 0);
  struct Case {
    uint32_t bits, cambits, outbits, fpga2;
    double period;
  };
  const Case cases[] = {{16, 16, 12, 1, 0.04}, {8, 8, 8, 0, 0.02}, {10, 8, 8, 0, 0.02}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bits);
    ASSERT_EQ(c.SetChipBitsMode(h(), k.bits), 0);
    EXPECT_EQ(c.cambits, k.cambits);
    EXPECT_EQ(c.chipoutputbits, k.outbits);
    EXPECT_EQ(c.pixelperiod, k.period);
    EXPECT_EQ(model().Fpga().at(2), k.fpga2);
    EXPECT_EQ(model().Fpga().at(11), k.period == 0.02 ? 0 : 1);
  }
}

TEST_F(Zlvt02Test, ControlRanges) {
  struct Case {
    CONTROL_ID id;
    double min, max, step;
  };
  const Case cases[] = {{CONTROL_BRIGHTNESS, -1, 1, 0.1}, {CONTROL_WBBLUE, 1, 255, 1},
                        {CONTROL_GAMMA, 0, 2, 0.1},       {CONTROL_GAIN, 0, 580, 1},
                        {CONTROL_OFFSET, 0, 511, 1},      {CONTROL_EXPOSETIME, 1, 3600000000.0, 1},
                        {CONTROL_BITSMODE, 8, 16, 8},     {CONTROL_USBTRAFFIC, 0, 60, 1},
                        {CONTROL_TARGETTEMP, -50, 50, 0.5}, {CONTROL_MANUALPWM, 0, 255, 1},
                        {CONTROL_AMPV, 0, 2, 1}};
  for (const Case& k : cases) {
    double mn = 0, mx = 0, st = 0;
    ASSERT_EQ(lib().GetControlMinMaxStepValue(k.id, &mn, &mx, &st), 0) << k.id;
    EXPECT_EQ(mn, k.min) << k.id;
    EXPECT_EQ(mx, k.max) << k.id;
    EXPECT_EQ(st, k.step) << k.id;
  }
  double mn = 7, mx = 7, st = 7;
  EXPECT_EQ(lib().GetControlMinMaxStepValue(CONTROL_SPEED, &mn, &mx, &st), -1);
  EXPECT_EQ(mn, 7);
}

TEST_F(Zlvt02Test, CapabilitiesByModel) {
  struct Case {
    CONTROL_ID id;
    int32_t mono, colour;
  };
  const Case cases[] = {{CONTROL_GAIN, 0, 0},        {CONTROL_DDR, 0, 0},      {CAM_LIVEMODE, 0, 0},
                        {CONTROL_WBRED, -1, 0},      {CONTROL_WBGREEN, -1, 0}, {CAM_ISCOLOR, -1, 0},
                        {CAM_BAYERPATTERN, -1, 3},   {CONTROL_SPEED, -1, -1},  {static_cast<CONTROL_ID>(60), -1, -1}};
  for (const Case& k : cases) {
    lib().camtype = 4038;
    EXPECT_EQ(lib().IsChipHasFunction(k.id), k.mono) << k.id;
    lib().camtype = 4039;
    EXPECT_EQ(lib().IsChipHasFunction(k.id), k.colour) << k.id;
  }
}

TEST_F(Zlvt02Test, SingleFrameFromTheFrameMemory) {
  ZLVK02M& c = lib();
  c.streammode = 0;
  ASSERT_EQ(c.InitRawRoiArray(0), 0);
  ASSERT_EQ(c.InitChipRegs(h()), 0);
  ASSERT_EQ(c.SetChipResolution(h(), 10, 20, 64, 32), 0);
  const uint64_t frame = 4720ull * c.sensorrows * 2;
  model().SetLayout(TwoFrames(frame));
  c.camtime = 1000;
  ASSERT_EQ(c.BeginSingleExposure(h()), ZELVIC_READ_DIRECTLY);
  EXPECT_EQ(model().Fpga().at(142), 1);
  model().Expose();
  std::vector<uint8_t> out(c.GetChipMemoryLength(), 0xAB);
  host::FrameShape got;
  ASSERT_EQ(c.GetSingleFrame(h(), &got.w, &got.h, &got.bpp, &got.channels, out.data()), 0);
  ASSERT_NO_FATAL_FAILURE(host::ExpectShape(got, {64, 32, 16, 1}));
  ExpectWindow(out, 1, frame, 70, 64, 32);

  c.roixstart = 4720;
  model().ClearLog();
  EXPECT_EQ(c.GetSingleFrame(h(), &got.w, &got.h, &got.bpp, &got.channels, out.data()), -1);
  EXPECT_EQ(model().Count(sim::Match::Endpoint(0x81)), 0u);
}

TEST(Zlvk02Factory, CameraTypes4038And4039) {
  struct Case {
    uint32_t type;
    const char* id;
    bool colour;
  };
  for (const Case& k : {Case{4038, "ZLVK02M-", false}, Case{4039, "ZLVK02C-", true}}) {
    ASSERT_EQ(InitZELVICClass(k.type, 1), 0) << k.type;
    DeviceRecord& r = cydev[1];
    ASSERT_NE(r.camera, nullptr);
    EXPECT_EQ(dynamic_cast<ZLVK02C*>(r.camera) != nullptr, k.colour);
    EXPECT_EQ(dynamic_cast<ZLVK02M*>(r.camera) != nullptr, !k.colour);
    EXPECT_STREQ(r.id, k.id);
    EXPECT_EQ(r.camera->ccdimagew, 4656u);
    EXPECT_EQ(r.camera->ccdimageh, 3522u);
    EXPECT_EQ(r.camera->camoffset, 0.0);
    delete r.camera;
    ResetDeviceRecord(1);
  }
}

// ---------------------------------------------------------------------------
// Through the C interface

using Zlvk02Host = host::CameraHostTest<DdrCamera>;

TEST_F(Zlvk02Host, ScanOpenInitAndOneSingleFrame) {
  zlvtime::SetScale(1000);
  Plug(0xC164, std::make_shared<DdrCamera>());
  void* handle = OpenTheCamera("ZLVK02M-");
  ASSERT_NE(handle, nullptr);
  const uint32_t memlength = GetZELVICMemLength(handle);
  ASSERT_EQ(SetZELVICResolution(handle, 100, 200, 48, 16), 0);
  // 16 rows read as the fewest the sensor reads, 50, at 16 bits.
  const uint64_t frame = 4720ull * 50 * 2;
  model().SetLayout(TwoFrames(frame));
  model().ClearWrites();
  ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
  EXPECT_EQ(model().Fpga().at(142), 1);
  std::vector<uint8_t> buf(memlength, 0xAB);
  ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {48, 16, 16, 1}));
  ExpectWindow(buf, 1, frame, 160, 48, 16);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// A setter called while a single frame waits for the frame memory returns
// before the frame comes: the read holds the frame buffers, not the camera's
// lock, across its wait. The frame is cut and reported by the window it was
// begun with, not the one set meanwhile; the next frame has the new one.
TEST_F(Zlvk02Host, ASetterReturnsWhileAFrameIsAwaited) {
  zlvtime::SetScale(1000);
  Plug(0xC164, std::make_shared<DdrCamera>());
  void* handle = OpenTheCamera("ZLVK02M-");
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(SetZELVICResolution(handle, 100, 200, 48, 16), 0);
  const uint64_t frame = 4720ull * 50 * 2;
  // The memory fills only when the test exposes it.
  ddrsim::Layout memory = TwoFrames(frame);
  memory.engineExposes = false;
  model().SetLayout(memory);
  ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);

  std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xAB);
  host::FrameShape got;
  std::atomic<int32_t> read{1};
  const size_t counted = model().CountReads();
  std::thread reader([&] { read = GetZELVICSingleFrame(handle, &got.w, &got.h, &got.bpp, &got.channels, buf.data()); });
  // The read polls the empty memory.
  ASSERT_TRUE(host::WaitFor([&] { return model().CountReads() >= counted + 2; }));

  std::atomic<bool> returned{false};
  std::atomic<uint64_t> drainedAtReturn{0};
  std::thread setter([&] {
    EXPECT_EQ(SetZELVICResolution(handle, 0, 200, 96, 16), 0);
    drainedAtReturn = model().Drained();
    returned = true;
  });
  EXPECT_TRUE(host::WaitFor([&] { return returned.load(); })) << "the setter waits for the frame";
  EXPECT_EQ(read.load(), 1) << "the read ended before its frame came";
  model().Expose();
  setter.join();
  reader.join();
  EXPECT_EQ(drainedAtReturn.load(), 0u) << "the setter returned only after the frame was read";
  ASSERT_EQ(read.load(), 0);
  ExpectShape(got, {48, 16, 16, 1});
  ExpectWindow(buf, 1, frame, 160, 48, 16);

  // The next frame is cut by the window set meanwhile.
  model().SetLayout(TwoFrames(frame));
  ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
  std::fill(buf.begin(), buf.end(), 0xAB);
  ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {96, 16, 16, 1}));
  ExpectWindow(buf, 1, frame, 60, 96, 16);
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

// The camera with its frame memory on the stream's endpoint, in live mode
// with a window of 48 x 16 at (100, 200): 16 rows read as the fewest the
// sensor reads, 50, at 16 bits (12 of them significant); live frames start
// 56 columns into the output. The library's waits run in real time: a stop
// of the stream waits for its transfers to end on the library's clock.
class Zlvk02Live : public Zlvk02Host {
 protected:
  const usb3sim::Geometry output{4720, 50, 12};
  const usb3sim::Delivery window{156, 13, 48, 16, 16};
  static ddrsim::Layout Live() {
    ddrsim::Layout l;
    l.shared = true;
    return l;
  }
  void* OpenLive() {
    void* handle = nullptr;
    [&] {
      Plug(0xC164, std::make_shared<DdrCamera>(ddrsim::StreamingCamera(false)));
      model().SetLayout(Live());
      model().SetGeometry(output);
      model().Run();
      handle = OpenTheCamera("ZLVK02M-");
      ASSERT_NE(handle, nullptr);
      ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
      ASSERT_EQ(SetZELVICResolution(handle, 100, 200, 48, 16), 0);
    }();
    return ::testing::Test::HasFatalFailure() ? nullptr : handle;
  }
};

// A live session, then a single frame from the frame memory, which shares
// the stream's endpoint: the stream stops first, so every byte of the frame
// is the camera's (and the read waits for the second of the two frames the
// camera locks, through the exposure between them); then live again. The
// host asks for the single frame after choosing single frames, or straight
// from live mode.
TEST_F(Zlvk02Live, LiveThenASingleFrameFromTheFrameMemory) {
  void* handle = OpenLive();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GetZELVICReadingProgress(handle), 100.0) << "a window restarts the reading progress";
  const uint64_t frame = 4720ull * 50 * 2;
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "single frames chosen" : "from live mode");
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(handle, output, window, {48, 16, 16, 1}));

    if (choose) {
      ASSERT_EQ(SetZELVICStreamMode(handle, 0), 0);
    }
    ddrsim::Layout memory = TwoFrames(frame);
    memory.shared = true;
    memory.fillReads = 1;
    memory.pauseReads = 3;
    model().SetLayout(memory);
    ASSERT_EQ(ExpZELVICSingleFrame(handle), ZELVIC_READ_DIRECTLY);
    std::vector<uint8_t> buf(GetZELVICMemLength(handle), 0xAB);
    ASSERT_NO_FATAL_FAILURE(ReadSingleFrame(handle, buf, {48, 16, 16, 1}));
    // Single frames start 60 columns into the output, in live mode 56.
    ExpectWindow(buf, 1, frame, choose ? 160 : 156, 48, 16);

    model().SetLayout(Live());
    if (choose) {
      ASSERT_EQ(SetZELVICStreamMode(handle, 1), 0);
    }
    ASSERT_EQ(BeginZELVICLive(handle), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(handle, output, window, {48, 16, 16, 1}));
  }
  EXPECT_EQ(CloseZELVIC(handle), 0);
}

}  // namespace
