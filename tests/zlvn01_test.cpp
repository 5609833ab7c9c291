// The cooled 9600 x 6422 new-generation camera, colour and mono: the command
// packets of its start-up per stream mode, the window and bin geometry, the
// gain curves as the camera receives them, the long-exposure sequence on the
// library clock, single frames from the frame memory and live frames from the
// stream, cancels and an unplug during a read; over the real libusb against
// the bench's new-generation camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZELVIC.h"
#include "ZLVN01C.h"
#include "ZLVN01M.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "host/ddr_cancel.h"
#include "host/line_fixture.h"
#include "host/poll.h"
#include "host/register_cases.h"
#include "models/newgen_model.h"
#include "watchdog.h"

namespace {

using newgensim::NewgenCamera;
using newgensim::Packet;
using newgensim::ProfileOf;
using regcase::Fpga;
using regcase::Sensor;
using regcase::W;

// Fixture for both models of the camera: Lib is the library class under test, ZLVN01M or ZLVN01C.
// The base class depends on Lib, so inherited members have to be reached through this-> or Base::
// inside the template, while tests on the concrete aliases can call lib(), h() and model()
// directly.
template <class Lib>
class Zlvn01Lib : public coolsim::LineCameraTest<Lib, NewgenCamera, 0xC601, 4063> {
  using Base = coolsim::LineCameraTest<Lib, NewgenCamera, 0xC601, 4063>;

 public:
  // The order matters: CancelExposing waits for the exposure thread to end, so it has to run while
  // the handle and the model are still there, before the base class takes them down.
  void TearDown() override {
    // No exposure thread may outlive the test's camera.
    this->lib().CancelExposing(this->h());
    Base::TearDown();
  }

 protected:
  std::shared_ptr<NewgenCamera> MakeModel() override {
    // Both models are plugged under the same USB id, so the profile name alone decides which
    // camera the bench plays. A Lib other than ZLVN01C gets the mono profile.
    return std::make_shared<NewgenCamera>(ProfileOf(std::is_same<Lib, ZLVN01C>::value ? "ZLVN01C" : "ZLVN01M"));
  }
  // Every vendor write since the last clear, and the command packets alone.
  std::vector<W> Writes() { return regcase::Ws(this->model().Writes()); }
  std::vector<Packet> Packets() { return this->model().Packets(); }
  void ExpectGainWords(bool colour);
  // Reduces packets to their command bytes, so that a test can compare a whole sequence, order
  // included, in one assertion.
  static std::vector<uint8_t> Ops(const std::vector<Packet>& p) {
    std::vector<uint8_t> v;
    for (const Packet& k : p) v.push_back(k.op());
    return v;
  }
};
// One gain setting and the eight 16-bit words expected in its command. Mono carries the gain
// factor in the second word and leaves the fourth and sixth at 0; colour repeats it in all three,
// as white balance 10 is the neutral factor.
struct GainCase {
  uint32_t mode;
  double gain;
  std::vector<uint16_t> mono, colour;  // colour at white balance 10
};
// The rows sit on both sides of the points where the curve switches. In mode 0, gain 25 gives 3400
// with the last word 0, and gain 26 falls back to 2440 with the last word 1; mode 1 switches the
// same way between 55 and 56. Both mode 2 rows keep the last word at 0. The negative gain checks
// that the curve still yields a usable word, 2000.
const GainCase kGainCases[] = {
    {0, 25, {3400, 8, 0, 0, 0, 0, 0, 0}, {3400, 8, 0, 8, 0, 8, 0, 0}},
    {0, 26, {2440, 8, 0, 0, 0, 0, 0, 1}, {2440, 8, 0, 8, 0, 8, 0, 1}},
    {0, 100, {4000, 43, 0, 0, 0, 0, 0, 1}, {4000, 43, 0, 43, 0, 43, 0, 1}},
    {1, 55, {2200, 8, 0, 0, 0, 0, 3, 0}, {2200, 8, 0, 8, 0, 8, 3, 0}},
    {1, 56, {88, 8, 0, 0, 0, 0, 2, 1}, {88, 8, 0, 8, 0, 8, 2, 1}},
    {1, 140, {4000, 48, 0, 0, 0, 0, 2, 1}, {4000, 48, 0, 48, 0, 48, 2, 1}},
    {2, 0, {2400, 8, 0, 0, 0, 0, 0, 0}, {2400, 8, 0, 8, 0, 8, 0, 0}},
    {2, 150, {4000, 58, 0, 0, 0, 0, 0, 0}, {4000, 58, 0, 58, 0, 58, 0, 0}},
    {0, -10, {2000, 8, 0, 0, 0, 0, 0, 0}, {2000, 8, 0, 8, 0, 8, 0, 0}},
};

// Walks the table for one model. It is defined below the class because it needs kGainCases.
template <class Lib>
void Zlvn01Lib<Lib>::ExpectGainWords(bool colour) {
  for (const GainCase& c : kGainCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " gain " << c.gain);
    ASSERT_EQ(this->lib().SetReadMode(this->h(), c.mode), 0);
    // Cleared after the read mode is set, so that whatever the mode change sends is not counted as
    // the gain command.
    this->model().ClearPackets();
    EXPECT_EQ(this->lib().SetChipGain(this->h(), c.gain), 0);
    const std::vector<Packet> p = this->model().Packets();
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].bytes.size(), 32u);
    EXPECT_EQ(p[0].op(), 0xA4);
    EXPECT_EQ(p[0].Words(8), colour ? c.colour : c.mono);
    // The library keeps the gain as requested, even -10, and not the words derived from it.
    EXPECT_EQ(this->lib().camgain, c.gain);
  }
}

using MonoLib = Zlvn01Lib<ZLVN01M>;
using ColourLib = Zlvn01Lib<ZLVN01C>;

// The vendor writes that are not command packets (FPGA, sensor).
std::vector<W> Registers(const std::vector<W>& w) {
  // Requests 0xB8 (sensor) and 0xB9 (FPGA) are kept in the order they were sent. Comparing the
  // result with a full list therefore also fails on an extra or a missing write.
  std::vector<W> v;
  for (const W& e : w)
    if (e.request == 0xB8 || e.request == 0xB9) v.push_back(e);
  return v;
}

// ---------------------------------------------------------------------------
// Start-up

TEST_F(MonoLib, StartUpPerStreamMode) {
  struct Case {
    const char* name;
    uint8_t streammode;
    std::vector<uint8_t> ops;  // the packets in order
    // a0 is the byte after the command in the first packet, a9 the same byte in the last one.
    uint8_t a0, a9;
    bool fpga98;
  };
  // The single-frame list has one packet more than the live one, the exposure command A3 in second
  // place. The packets after it sit one index lower in live mode.
  const Case cases[] = {
      {"single frames into the DDR memory, which is always on", 0, {0xA0, 0xA3, 0xA4, 0xA8, 0xA5, 0xA9}, 1, 0xFF, true},
      {"live 8-bit stream, the DDR switch as set", 1, {0xA0, 0xA4, 0xA8, 0xA5, 0xA9}, 0, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().streammode = c.streammode;
    // A value the start-up would not choose itself, so that the 5 s found afterwards must have
    // been set by InitChipRegs.
    lib().camtime = 1234.0;
    model().ClearWrites();
    model().ClearPackets();
    EXPECT_EQ(lib().InitChipRegs(h()), 0);
    const std::vector<Packet> p = Packets();
    // Fatal on purpose: the fixed indexes into p below are valid only when the sequence has the
    // expected length.
    ASSERT_EQ(Ops(p), c.ops);
    EXPECT_EQ(p[0].Be(1, 1), c.a0);
    EXPECT_EQ(p.back().Be(1, 1), c.a9);
    EXPECT_EQ(p.back().Be(2, 4), 0u);
    EXPECT_EQ(lib().cambits, c.streammode ? 8u : 16u);
    EXPECT_EQ(lib().chipoutputbits, lib().cambits);
    EXPECT_EQ(lib().skipframes, c.streammode ? 1 : 0);
    EXPECT_EQ(Registers(Writes()), c.fpga98 ? std::vector<W>{Fpga(98, 0)} : std::vector<W>{});
    // 200 ms after A0 (and after the 5 s exposure) before the next command.
    EXPECT_GE(p[1].ms - p[0].ms, 200.0);
    if (c.streammode == 0) {
      EXPECT_EQ(p[1].Be(1, 4), 5000000u);
      EXPECT_EQ(lib().camtime, 5000000.0) << "single frames start with a 5 s exposure";
      EXPECT_GE(p[2].ms - p[1].ms, 200.0);
      // The filtered register list cannot show where the FPGA write falls among the command
      // packets, so this looks at the unfiltered writes: entry 0 is A0, entry 1 the FPGA write.
      const std::vector<usb3sim::Write> all = model().Writes();
      EXPECT_EQ(all[1].request, 0xB9) << "FPGA 98 right after A0";
    }
    // Offset 30 x 16, traffic 50.
    EXPECT_EQ(p[c.streammode ? 2 : 3].Words(6), (std::vector<uint16_t>{480, 0, 0, 0, 0, 0}));
    // A5 is packet 3 in live mode and packet 4 for single frames, because live mode sends no A3.
    EXPECT_EQ(p[c.streammode ? 3 : 4].Be(1, 1), 50u);
  }
}

TEST_F(MonoLib, SettersSendTheirPackets) {
  // Each case calls one setter and lists the leading bytes of the packet it should cause. The
  // exposure drops its fraction: 123456.7 becomes 123456, 0x0001E240. The offset is multiplied
  // before it is truncated: 100.9 x 16 = 1614.4 gives 1614, 0x064E, where truncating first would
  // give 1600. The DDR switch treats 0.5 as on, so it must not be cut to an integer first, and
  // traffic sends the low byte alone, 0x33 of 0x133.
  const regcase::Case<ZLVN01M, uint8_t> cases[] = {
      {"exposure in us", [](ZLVN01M& c, void* h) { EXPECT_EQ(c.SetChipExposeTime(h, 123456.7), 0); },
       {0xA3, 0x00, 0x01, 0xE2, 0x40}},
      {"a negative exposure saturates at 0", [](ZLVN01M& c, void* h) { c.SetChipExposeTime(h, -5); }, {0xA3, 0, 0, 0, 0}},
      {"offset x 16", [](ZLVN01M& c, void* h) { c.SetChipOffset(h, 100.9); }, {0xA8, 0x06, 0x4E}},
      {"8 bits", [](ZLVN01M& c, void* h) { c.SetChipBitsMode(h, 8); }, {0xA7, 0}},
      {"16 bits", [](ZLVN01M& c, void* h) { c.SetChipBitsMode(h, 16); }, {0xA7, 1}},
      {"12 bits: nothing", [](ZLVN01M& c, void* h) { EXPECT_EQ(c.SetChipBitsMode(h, 12), 0); }, {}},
      {"DDR on", [](ZLVN01M& c, void* h) { c.SetDDR(h, 0.5); }, {0xA9, 0xFF}},
      {"DDR off", [](ZLVN01M& c, void* h) { c.SetDDR(h, 0.0); }, {0xA9, 0x00}},
      {"traffic", [](ZLVN01M& c, void* h) { EXPECT_EQ(c.SetChipUSBTraffic(h, 0x133), 0); }, {0xA5, 0x33}},
      {"the white balance of a mono camera sends nothing",
       [](ZLVN01M& c, void* h) {
         // The setter reports success on a mono camera but leaves the stored factor at 10, so a
         // caller cannot tell from the result that nothing happened.
         EXPECT_EQ(c.SetChipWBRed(h, 20), 0);
         EXPECT_EQ(c.camred2green, 10.0);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model().ClearPackets();
    c.call(lib(), h());
    const std::vector<Packet> p = Packets();
    // An empty list stands for a call that must send no packet, not for a case without a check.
    if (c.writes.empty()) {
      EXPECT_TRUE(p.empty());
      continue;
    }
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].bytes.size(), 16u);
    // Compares the listed bytes alone; what fills the rest of the 16-byte packet is not checked
    // here.
    EXPECT_TRUE(std::equal(c.writes.begin(), c.writes.end(), p[0].bytes.begin()));
  }
  // Read modes run from 0 to 2. Mode 3 is refused without touching the mode in effect, and the
  // name query still writes a string on failure, so the caller's buffer holds text either way.
  EXPECT_EQ(lib().SetReadMode(h(), 3), -1);
  EXPECT_EQ(lib().readmode, 0u);
  char name[64];
  EXPECT_EQ(lib().GetReadModeName(h(), 3, name), -1);
  EXPECT_STREQ(name, "NON-EXIST");
  EXPECT_EQ(lib().GetReadModeName(h(), 2, name), 0);
  EXPECT_STREQ(name, "Extend Fullwell Mode");
}

// ---------------------------------------------------------------------------
// Geometry

TEST_F(MonoLib, WindowsAndRowsSent) {
  struct Case {
    const char* name;
    uint8_t streammode;
    uint32_t bin;
    bool ignoreoverscan;
    uint32_t x, y, xs, ys;
    int32_t result;
    // rows is the height the sensor reads out, roix and roiy where the window starts inside that
    // read-out, ystart the row start sent in the A2 packet.
    uint32_t rows, roix, roiy, ystart;  // chipoutputsizey, ROI start, row start sent
  };
  // The read-out is the window's sensor rows plus a 34-row top margin: 6422 + 34 = 6456, and live
  // 10 + 34 = 44. Single frames read at least 300 rows, so 10 rows still give 300. A binned window
  // counts double: 3211 x 2 + 34 = 6456. Skipping the overscan adds 24 columns, 100 to 124, unless
  // the window would then pass column 9600, as a full row does; it starts at 0 instead. The row
  // start moves in steps of two, from 27 at y = 2 to 29 at y = 3.
  const Case cases[] = {
      {"the whole sensor", 0, 1, false, 0, 0, 9600, 6422, 0, 6456, 0, 34, 25},
      {"10 rows are read out as 300", 0, 1, false, 0, 0, 100, 10, 0, 300, 0, 34, 25},
      {"y = 2 starts at row 27", 0, 1, false, 0, 2, 100, 10, 0, 300, 0, 34, 27},
      {"y = 3 starts at row 29", 0, 1, false, 0, 3, 100, 10, 0, 300, 0, 34, 29},
      {"live: the rows and the margin only", 1, 1, false, 0, 0, 100, 10, 0, 44, 0, 34, 25},
      {"skipped overscan moves the window", 0, 1, true, 100, 0, 100, 10, 0, 300, 124, 34, 25},
      {"a full row is moved back", 0, 1, true, 0, 0, 9600, 10, 0, 300, 0, 34, 25},
      {"2x2: the binned sensor", 0, 2, false, 0, 0, 4800, 3211, 0, 6456, 0, 34, 25},
      {"2x2: a window as wide as the unbinned sensor is refused", 0, 2, false, 0, 0, 9600, 10, -1, 0, 0, 0, 0},
      {"2x2: as many rows as the unbinned sensor are refused", 0, 2, false, 0, 0, 100, 6422, -1, 0, 0, 0, 0},
      {"past the right edge", 0, 1, false, 1, 0, 9600, 10, -1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib().streammode = c.streammode;
    lib().ignoreoverscan = c.ignoreoverscan;
    // The library object lives through the whole loop, so the bins are put back to 1 and a case
    // does not start from the bins of the one before.
    lib().camxbin = lib().camybin = 1;
    EXPECT_EQ(lib().SetChipBinMode(h(), c.bin, c.bin), 0);
    // A zero here makes a refused window visible: if the call had changed the height before
    // failing, it would no longer be 0.
    lib().chipoutputsizey = 0;
    model().ClearPackets();
    ASSERT_EQ(lib().SetChipResolution(h(), c.x, c.y, c.xs, c.ys), c.result);
    const std::vector<Packet> p = Packets();
    if (c.result != 0) {
      EXPECT_TRUE(p.empty());
      EXPECT_EQ(lib().chipoutputsizey, 0u) << "nothing changed";
      continue;
    }
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].op(), 0xA2);
    EXPECT_EQ(p[0].Be(6, 2), c.rows);
    EXPECT_EQ(p[0].Be(8, 2), c.ystart);
    // The read-out is always 9600 pixels wide in these cases; the columns of the window are cut
    // out afterwards from roixstart and roixsize.
    EXPECT_EQ(lib().chipoutputsizex, 9600u);
    EXPECT_EQ(lib().chipoutputsizey, c.rows);
    EXPECT_EQ(lib().roixstart, c.roix);
    EXPECT_EQ(lib().roiystart, c.roiy);
    // The region is kept in sensor pixels while the window is given in binned ones: 4800 columns
    // at 2x2 make 9600.
    EXPECT_EQ(lib().roixsize, c.xs * c.bin);
    // The transfer size follows the read-out and not the window: 300 rows at 16 bits are 9600 x
    // 300 x 2 = 5,760,000 bytes even for a window of 100 x 10.
    EXPECT_EQ(lib().psize, 9600u * c.rows * lib().cambits / 8);
    EXPECT_EQ(lib().camx, c.xs);
  }
}

// Areas are reported in binned pixels. At 2x2 the effective area starts at column 12 and is 4788
// wide, which ends at 4800, half the sensor's width; its 3194 rows are 6388 sensor rows, the 6422
// less the 34-row margin.
TEST_F(MonoLib, BinAreas) {
  uint32_t a[4], o[4];
  EXPECT_EQ(lib().SetChipBinMode(h(), 2, 2), 0);
  lib().GetEffectiveArea(&a[0], &a[1], &a[2], &a[3]);
  lib().GetOverScanArea(&o[0], &o[1], &o[2], &o[3]);
  EXPECT_EQ(std::vector<uint32_t>(a, a + 4), (std::vector<uint32_t>{12, 0, 4788, 3194}));
  EXPECT_EQ(std::vector<uint32_t>(o, o + 4), (std::vector<uint32_t>{0, 0, 5, 3194}));
  // 3x3 is not offered: the bins stay, the overscan follows them.
  EXPECT_NE(lib().SetChipBinMode(h(), 3, 3), 0);
  // The refused 3x3 must leave the 2x2 in force, or later windows would be scaled by a bin the
  // camera does not offer.
  EXPECT_EQ(lib().camxbin, 2u);
  lib().GetOverScanArea(&o[0], &o[1], &o[2], &o[3]);
  EXPECT_EQ(o[2], 5u);
}

// ---------------------------------------------------------------------------
// Gain curves: the A4_EX words (a, r, 0, g, 0, b, m, c) each model sends.

TEST_F(MonoLib, GainWords) { ExpectGainWords(false); }

TEST_F(ColourLib, GainWordsAndWhiteBalance) {
  ExpectGainWords(true);
  ASSERT_EQ(lib().SetReadMode(h(), 1), 0);
  // Written straight into the field, so that no gain command is sent here. The white balance
  // setters below have to build their packet from this stored gain and the read mode, which the
  // gain table left at 0.
  lib().camgain = 140;
  model().ClearPackets();
  EXPECT_EQ(lib().SetChipWBRed(h(), 15), 0);
  EXPECT_EQ(lib().SetChipWBBlue(h(), 20), 0);
  const std::vector<Packet> p = Packets();
  ASSERT_EQ(p.size(), 2u) << "each white balance travels in a gain command";
  // White balance scales a channel's factor by tenths: 48 x 15 / 10 = 72 for red. The second
  // packet adds blue, 48 x 20 / 10 = 96, and still carries red at 72, so a setter must send the
  // other channel's stored value as well.
  EXPECT_EQ(p[0].Words(8), (std::vector<uint16_t>{4000, 72, 0, 48, 0, 48, 2, 1}));
  EXPECT_EQ(p[1].Words(8), (std::vector<uint16_t>{4000, 72, 0, 48, 0, 96, 2, 1}));
}

TEST_F(ColourLib, CapabilitiesAndRanges) {
  const int32_t colour[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 15, 16, 17, 18, 21, 22, 34, 35, 44, 57, 58, 59, 60};
  // Built without a camera: the capability and range queries take no handle.
  ZLVN01M mono;
  // Compared with the colour list, mono lacks 2, 3 and 4 and has 48 in addition.
  const int32_t monoIds[] = {0, 1, 5, 6, 7, 8, 10, 12, 14, 15, 16, 17, 18, 21, 22, 34, 35, 44, 48, 57, 58, 59, 60};
  for (int32_t id = 0; id <= 70; id++) {
    // This control answers with the pattern's code instead of 0 or -1, so it cannot share the
    // loop's check; the colour value is tested on its own below.
    if (id == CAM_BAYERPATTERN) continue;
    const bool c = std::find(std::begin(colour), std::end(colour), id) != std::end(colour);
    const bool m = std::find(std::begin(monoIds), std::end(monoIds), id) != std::end(monoIds);
    EXPECT_EQ(lib().IsChipHasFunction(static_cast<CONTROL_ID>(id)), c ? 0 : -1) << id;
    EXPECT_EQ(mono.IsChipHasFunction(static_cast<CONTROL_ID>(id)), m ? 0 : -1) << id;
  }
  EXPECT_EQ(lib().IsChipHasFunction(CAM_BAYERPATTERN), 4);
  double mn, mx, st;
  EXPECT_EQ(lib().GetControlMinMaxStepValue(CONTROL_GAIN, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 140.0);
  EXPECT_EQ(mono.GetControlMinMaxStepValue(CONTROL_GAIN, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 200.0);
  // The range is still reported for mono, although its white balance setter sends nothing.
  EXPECT_EQ(mono.GetControlMinMaxStepValue(CONTROL_WBRED, &mn, &mx, &st), 0);
  EXPECT_EQ(mn, 10.0);
  EXPECT_EQ(mono.GetControlMinMaxStepValue(CONTROL_ID60, &mn, &mx, &st), -1);
}

// ---------------------------------------------------------------------------
// The long-exposure sequence, on the library clock

TEST_F(MonoLib, LongExposureTimeline) {
  // An exposure time in microseconds and the register writes its sequence must make, in order.
  struct Case {
    double us;
    std::vector<W> writes;
  };
  // The limit is exclusive: exactly 10 s takes the short sequence of two writes, one microsecond
  // more the long one. The long one first sets sensor register 414 to 4 and FPGA register 49 to 0,
  // then ends with the same two writes as the short.
  const Case cases[] = {
      {10000000.0, {Fpga(49, 1), Sensor(414, 0)}},
      {10000001.0, {Sensor(414, 4), Fpga(49, 0), Fpga(49, 1), Sensor(414, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.us);
    lib().camtime = c.us;
    model().ClearWrites();
    const double start = zlvtime::NowMs();
    ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
    ASSERT_TRUE(ZlvWaitCameraThread(h(), 60000));
    EXPECT_EQ(Registers(Writes()), c.writes);
    const std::vector<usb3sim::Write> w = model().Writes();
    // Only the long sequence has intervals to measure. Registers 414 and 49 are each written
    // twice, so the loop also matches the value: 4 marks the beginning of the low phase, 1 on FPGA
    // 49 its end.
    if (c.writes.size() == 4) {
      double low = 0, restore = 0;
      for (const usb3sim::Write& e : w) {
        if (e.request == 0xB8 && e.index == 414 && e.data[0] == 4) low = e.ms;
        if (e.request == 0xB9 && e.index == 49 && e.value == 1) restore = e.ms;
      }
      EXPECT_GE(low - start, 1000.0) << "1 s after the start";
      // The low phase lasts at least the exposure less 5 s: 10,000 - 5,000 = 5,000 ms for this
      // case.
      EXPECT_GE(restore - low, 10000.0 - 5000.0) << "until 5 s before the end";
    }
  }
}

TEST_F(MonoLib, CancelEndsTheSequenceAndNoSecondThread) {
  lib().camtime = 600000000.0;  // 600 s
  model().ClearWrites();
  const double start = zlvtime::NowMs();
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  // A second start during an exposure returns success but must not start a second thread, which
  // would double the register writes counted below.
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  // Two writes show that the thread has entered its long wait, so the cancel interrupts the
  // sequence in the middle and not before it began.
  ASSERT_TRUE(host::WaitFor([&] { return Registers(Writes()).size() >= 2; }));
  EXPECT_EQ(lib().CancelExposing(h()), 0);
  EXPECT_FALSE(ZlvCameraThreadRunning(h())) << "the cancel waits for the thread";
  EXPECT_EQ(Registers(Writes()), (std::vector<W>{Sensor(414, 4), Fpga(49, 0), Fpga(49, 1), Sensor(414, 0)}))
      << "one thread, restored at the cancel";
  // Half of the 600 s exposure. Left alone, the sequence would restore the registers only near its
  // end, so an earlier last write must come from the cancel.
  EXPECT_LT(model().Writes().back().ms - start, 300000.0);
}

TEST_F(MonoLib, TheSequenceEndsWhenTheCameraIsGone) {
  lib().camtime = 600000000.0;
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  ASSERT_TRUE(host::WaitFor([&] { return Registers(Writes()).size() >= 2; }));
  // Stands in for an unplug: the thread has to notice the device's state by itself, since neither
  // a cancel nor a close is called.
  cydev[0].status = ZELVIC_CAMERA_REMOVED;
  EXPECT_TRUE(ZlvWaitCameraThread(h(), 60000)) << "the wait ends without a cancel";
  // cydev is global, so the state is put back for the teardown and for the tests that follow.
  cydev[0].status = ZELVIC_CAMERA_ARRIVED;
}

TEST_F(MonoLib, NoWriteAfterAClose) {
  lib().camtime = 600000000.0;
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  ASSERT_TRUE(host::WaitFor([&] { return Registers(Writes()).size() >= 2; }));
  EXPECT_EQ(lib().DisConnectCamera(h()), 0);
  Closed();
  // Counted after the close, so writes the close itself makes to end the sequence are allowed;
  // later ones are not.
  const size_t n = model().Writes().size();
  zlvtime::SleepMs(20000);
  EXPECT_EQ(model().Writes().size(), n);
  EXPECT_FALSE(ZlvCameraThreadRunning(h()));
}

// ---------------------------------------------------------------------------
// The frame-memory read: a cancel ends it without a frame

TEST_F(MonoLib, CancelDuringTheReadGivesNoFrame) {
  struct Case {
    const char* name;
    // The event at which the cancel falls: its kind, a read of the fill count or of a data block,
    // and its index.
    ddrsim::Event::Kind at;
    size_t index;
  };
  const Case cases[] = {
      {"cancel in the fill wait", ddrsim::Event::Kind::Count, 2},
      {"cancel in the block reads", ddrsim::Event::Kind::Block, 20},
  };
  lib().InitRawRoiArray(0);
  lib().streammode = 0;
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 10), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZLVN01M& cam = lib();
    // Raises the quit flag from inside the read, at an exact event, which a cancel from a second
    // thread could not place reliably.
    model().SetHook([&cam, c](const ddrsim::Event& e) {
      if (e.kind == c.at && e.index == c.index) cam.flagquit = 1;
    });
    ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
    std::vector<uint8_t> out(64 * 10 * 2 + 1, 0xAB);
    uint32_t w, hh, bpp, ch;
    EXPECT_EQ(lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, out.data()), -1);
    EXPECT_EQ(out[0], 0xAB) << "nothing delivered";
    // The hook is taken off before the cancel, so that it cannot raise the flag again outside the
    // read under test.
    model().SetHook(nullptr);
    lib().CancelExposing(h());
  }
}

TEST_F(MonoLib, AnEmptyMemoryIsWaitedForUpToTheFrameLimit) {
  lib().InitRawRoiArray(0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 10), 0);
  // Cleared by hand because no exposure is started here; a flag still set would end the wait at
  // once and the 60 s limit would not be reached.
  lib().flagquit = 0;  // no exposure: the memory stays empty
  std::vector<uint8_t> out(64 * 10 * 2, 0xAB);
  uint32_t w, hh, bpp, ch;
  const double start = zlvtime::NowMs();
  EXPECT_EQ(lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, out.data()), -1);
  EXPECT_GE(zlvtime::NowMs() - start, 60000.0);
  EXPECT_LT(zlvtime::NowMs() - start, 70000.0);
  EXPECT_EQ(out[0], 0xAB);
}

// Live frames read by the class itself: a drop after a change, and a single
// frame asked for meanwhile, which stops the stream first.
TEST_F(MonoLib, LiveDropAndASingleFrameMeanwhile) {
  zlvtime::SetScale(1);  // the stream's stop waits on the real clock
  lib().InitRawRoiArray(0);
  lib().streammode = 1;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 10), 0);
  model().Run();
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  std::vector<uint8_t> out(64 * 20 * 2 + 1, 0xAB);
  uint32_t w, hh, bpp, ch;
  // Polls until the result is something other than -1, which means no frame yet. A delivered frame
  // gives 0, a dropped one its size in bytes.
  auto next = [&] {
    int32_t r;
    host::WaitFor([&] { return (r = lib().GetLiveFrame(h(), &w, &hh, &bpp, &ch, out.data())) != -1; });
    return r;
  };
  EXPECT_EQ(next(), 0);
  EXPECT_EQ(lib().SetChipExposeTime(h(), 3000), 0);
  // The dropped frame reports the whole read-out, 9600 x (10 + 34) = 422,400 bytes at 8 bits, not
  // the 640 of the window.
  EXPECT_EQ(next(), 9600 * 44) << "the first frame after a change is dropped";
  EXPECT_EQ(next(), 0);
  const uint32_t len = ZlvStreamOf(h())->frameLen;
  EXPECT_EQ(len, 9600u * 44);
  // No exposure fills the memory here, so the wait for it is cut to 50 ms. The result of the
  // single frame is not checked, since the test is about the stream being stopped.
  lib().ddrlimitms = 50;
  // A new window, which the stream would take at the next live frame; the
  // single frame meanwhile stops the stream before it reads the memory.
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 20), 0);
  lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, out.data());
  EXPECT_FALSE(ZlvStreamLive(h())) << "the single frame stops the stream first";
  // Stopping a stream that has already been stopped still succeeds.
  EXPECT_EQ(lib().StopLiveExposure(h()), 0);
}

// In live mode GetDDR reports how full the memory is. That level must not be stored in ddrvalue,
// because the next start-up would send it to the camera as the DDR switch.
TEST_F(MonoLib, DdrFillDoesNotOverwriteTheSwitch) {
  lib().streammode = 1;
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 10), 0);
  lib().LowLevelA6(h(), 0);  // something in the memory
  EXPECT_GT(lib().GetDDR(h()), 0.0);
  EXPECT_EQ(lib().ddrvalue, 0) << "the DDR switch the start-up sends";
  lib().streammode = 0;
  EXPECT_EQ(lib().GetDDR(h()), 0.0);
}

// ---------------------------------------------------------------------------
// Through the C interface

class Zlvn01Host : public host::CameraHostTest<NewgenCamera> {
 protected:
  // The model name chooses the camera on the bench and also the id prefix to open. The assertion
  // sits in the callback, where a failure ends just the callback, so callers check the handle
  // themselves.
  void* Open(const char* profile, uint8_t streammode) {
    Plug(0xC601, std::make_shared<NewgenCamera>(ProfileOf(profile)));
    const std::string prefix = std::string(profile) + "-";
    return OpenTheCamera(prefix, [streammode](void* h) { ASSERT_EQ(SetZELVICStreamMode(h, streammode), 0); });
  }
  // The mono model streaming the 64x10 window at (100, 20); null when it did
  // not start.
  void* StartLive() {
    void* h = Open("ZLVN01M", 1);
    if (h == nullptr) return nullptr;
    model().Run();
    EXPECT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
    // Windows in the tests built on this start at row 20, yet they are found at row 34 of the
    // frames: the row start is sent to the sensor, and what remains above the window is the
    // margin.
    EXPECT_EQ(SetZELVICResolution(h, 100, 20, 64, 10), 0);
    return BeginZELVICLive(h) == 0 ? h : nullptr;
  }
};

struct SingleCase {
  const char* name;
  const char* profile;
  uint32_t bin;
  bool ignoreoverscan, debayer;
  // In pixels of the frame as sent, before binning, whereas shape is what the caller receives: at
  // 2x2 a sent area of 64 x 10 arrives as 32 x 5.
  usb3sim::Delivery d;  // the window of the frame sent
  host::FrameShape shape;
};

// The overscan case starts at column 124 because skipping it adds 24 to the requested 100. The
// colour case delivers three channels.
const SingleCase kSingleCases[] = {
    {"mono_below_the_top_margin", "ZLVN01M", 1, false, false, {100, 34, 64, 10, 16}, {64, 10, 16, 1}},
    {"overscan_skipped", "ZLVN01M", 1, true, false, {124, 34, 64, 10, 16}, {64, 10, 16, 1}},
    {"bin_2x2", "ZLVN01M", 2, false, false, {100, 34, 64, 10, 16, 2, 2}, {32, 5, 16, 1}},
    {"colour_debayered", "ZLVN01C", 1, false, true, {100, 34, 64, 10, 16, 1, 1, 4}, {64, 10, 16, 3}},
};

class Zlvn01Single : public Zlvn01Host, public testing::WithParamInterface<SingleCase> {};

TEST_P(Zlvn01Single, FramePixelByPixel) {
  const SingleCase& c = GetParam();
  void* h = Open(c.profile, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  if (c.ignoreoverscan) {
    ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, 1), 0);
  }
  if (c.debayer) {
    ASSERT_EQ(SetZELVICDebayerOnOff(h, true), 0);
  }
  ASSERT_EQ(SetZELVICBinMode(h, c.bin, c.bin), 0);
  // Dividing by the bin keeps the same sensor area in all cases: at 2x2 the window (50, 10) of 32
  // x 5 covers the 64 x 10 at (100, 20). The bin is set first, since the window is given in binned
  // pixels.
  ASSERT_EQ(SetZELVICResolution(h, 100 / c.bin, 20 / c.bin, 64 / c.bin, 10 / c.bin), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  // Sized for the largest case, three 16-bit channels or 3840 bytes, with 16 bytes to spare.
  std::vector<uint8_t> buf(64 * 10 * 2 * 3 + 16, 0xEE);
  ReadSingleFrame(h, buf, c.shape);
  // 300 rows although the window has 10, as single frames do not read fewer.
  const usb3sim::Geometry g{9600, 300, 16};
  EXPECT_EQ(model().FrameGeometry(), g);
  ExpectFrame(buf, g, c.d);
  EXPECT_EQ(model().Packets(0xA6).size(), 1u);
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Zlvn01Single, testing::ValuesIn(kSingleCases),
                         [](const testing::TestParamInfo<SingleCase>& i) { return std::string(i.param.name); });

TEST_F(Zlvn01Host, LiveFrames) {
  void* h = StartLive();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(model().Writes(0xD0).size(), 0u) << "the stream needs no 0xD0";
  // The macro is needed because a fatal assertion inside the helper returns from the helper alone;
  // without it the test would carry on with a broken stream. The 44 rows are 10 plus the margin of
  // 34; the 20-row window below gives 54.
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, {9600, 44, 8}, {100, 34, 64, 10, 8}, {64, 10, 8, 1}));
  // A window change while streaming: the stream follows the new rows.
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 32, 20), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, {9600, 54, 8}, {0, 34, 32, 20, 8}, {32, 20, 8, 1}));
  // 16 bits: the camera sends two bytes a sample, high byte first.
  ASSERT_EQ(SetZELVICBitsMode(h, 16), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, {9600, 54, 16}, {0, 34, 32, 20, 16}, {32, 20, 16, 1}));
  EXPECT_EQ(StopZELVICLive(h), 0);
}

TEST_F(Zlvn01Host, LiveGpsRowsAreRaw) {
  void* h = Open("ZLVN01C", 1);
  ASSERT_NE(h, nullptr);
  usb3sim::GpsHeader gps;
  gps.on = true;
  model().SetGps(gps);
  model().Run();
  ASSERT_EQ(SetZELVICParam(h, CONTROL_GPSON, 1), 0);
  // A window as wide as the rows: the header lands in the output's first bytes.
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 9600, 20), 0);
  ASSERT_EQ(BeginZELVICLive(h), 0);
  std::vector<uint8_t> buf(9600u * 20 + 1, 0xEE);
  uint32_t w, hh, bpp, ch;
  ASSERT_EQ(host::UntilFrame([&] { return GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()); }), 0);
  const usb3sim::Geometry g{9600, 54, 8};
  std::vector<uint8_t> sent(g.FrameBytes());
  bool found = false;
  // The number of the delivered frame is not known, so the test rebuilds the image of every frame
  // up to the one possibly still on its way and looks for a match.
  for (uint64_t n = 0; n <= model().FramesSent() + 1 && !found; n++) {
    usb3sim::Usb3Camera::WireImage(n, g, gps, sent.data());
    // The first 11 output rows are the sent frame's rows 0 to 10, header included. From output row
    // 11 on the window's own rows follow, shifted by the margin: row 11 is sent row 34 + 11 = 45,
    // and 9 rows complete the 20.
    found = memcmp(buf.data(), sent.data(), 9600 * 11) == 0 &&
            memcmp(buf.data() + 9600 * 11, sent.data() + 9600 * (34 + 11), 9600 * 9) == 0;
  }
  EXPECT_TRUE(found) << "11 raw header rows, then the window";
  EXPECT_EQ(buf[9600u * 20], 0xEE);
  // A window smaller than the header rows: the header fills it, and nothing
  // is written past it.
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 64, 10), 0);
  // Refilled so that the byte after the smaller window shows a write past its 640 bytes.
  std::fill(buf.begin(), buf.end(), 0xEE);
  ASSERT_EQ(host::UntilFrame([&] { return GetZELVICLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()); }), 0);
  EXPECT_EQ(w * hh, 640u);
  found = false;
  for (uint64_t n = 0; n <= model().FramesSent() + 1 && !found; n++) {
    usb3sim::Usb3Camera::WireImage(n, {9600, 44, 8}, gps, sent.data());
    found = memcmp(buf.data(), sent.data(), 640) == 0;
  }
  EXPECT_TRUE(found) << "the header's first 640 bytes";
  EXPECT_EQ(buf[640], 0xEE);
  EXPECT_EQ(StopZELVICLive(h), 0);
}

TEST_F(Zlvn01Host, UnplugDuringTheReadEndsIt) {
  void* h = Open("ZLVN01M", 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 64, 10), 0);
  ASSERT_NO_FATAL_FAILURE(host::ExpectUnplugGivesNoFrame(model(), h, 64 * 10 * 2));
}

}  // namespace

// Live frames, then a single frame from the frame memory, then live frames
// again. The memory is read with the stream stopped, so no stream transfer
// waits on its endpoint meanwhile.
TEST_F(Zlvn01Host, ASingleFrameBetweenLiveFrames) {
  void* h = StartLive();
  ASSERT_NE(h, nullptr);
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, {9600, 44, 8}, {100, 34, 64, 10, 8}, {64, 10, 8, 1}));
  // whileLive must stay 0, and countReads proves that the hook saw the memory being read at all;
  // without it a read that went elsewhere would pass unnoticed.
  std::atomic<int> countReads{0}, whileLive{0};
  model().SetHook([&](const ddrsim::Event& e) {
    if (e.kind != ddrsim::Event::Kind::Count) return;
    countReads++;
    if (ZlvStreamLive(h)) whileLive++;
  });
  // Single frames chosen and the camera set up for them (its read-out mode
  // no longer streams): the frame is exposed into the memory and read from
  // there, whole.
  ASSERT_EQ(SetZELVICStreamMode(h, 0), 0);
  // The start-up sends the read-out mode to the camera, so it has to follow the change of stream
  // mode. It also selects 16 bits for single frames, which is why 8 bits are set again next.
  ASSERT_EQ(InitZELVIC(h), 0);
  ASSERT_EQ(SetZELVICBitsMode(h, 8), 0);
  const uint64_t streamed = model().FramesSent();
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf(GetZELVICMemLength(h) + 1u, 0xEE);
  ReadSingleFrame(h, buf, {64, 10, 8, 1});
  model().SetHook(nullptr);
  // An unchanged count shows that the camera streamed nothing while the single frame was taken.
  EXPECT_EQ(model().FramesSent(), streamed) << "a frame of the stream, not of the memory";
  ExpectFrame(buf, model().FrameGeometry(), {100, 34, 64, 10, 8});
  // Live again: the camera is set up for the stream once more.
  ASSERT_EQ(SetZELVICStreamMode(h, 1), 0);
  ASSERT_EQ(InitZELVIC(h), 0);
  EXPECT_GT(countReads.load(), 0);
  EXPECT_EQ(whileLive.load(), 0) << "the memory was read under the stream's transfers";
  ASSERT_EQ(BeginZELVICLive(h), 0);
  // The window is not set again after the two start-ups: the one from StartLive must still be in
  // force.
  ASSERT_NO_FATAL_FAILURE(ExpectLiveFrames(h, {9600, 44, 8}, {100, 34, 64, 10, 8}, {64, 10, 8, 1}));
  EXPECT_EQ(StopZELVICLive(h), 0);
  EXPECT_EQ(CloseZELVIC(h), 0);
}

// A cancel from another host thread ends a single-frame read that waits for a
// memory that never fills: the read holds the camera while it waits, so the
// stop must reach it without waiting for the camera first.
TEST_F(Zlvn01Host, ACancelFromAnotherThreadEndsTheMemoryWait) {
  void* h = Open("ZLVN01M", 0);
  ASSERT_NE(h, nullptr);
  ddrsim::Layout never;
  never.form = ddrsim::CountForm::Velm;
  never.engineExposes = false;
  // The count would need about a billion reads to show a full memory, and the engine does not
  // expose, so the wait can end only by the cancel or the frame limit.
  never.fillReads = 1u << 30;
  model().SetLayout(never);
  std::atomic<int> counts{0};
  model().SetHook([&](const ddrsim::Event& e) {
    if (e.kind == ddrsim::Event::Kind::Count) counts++;
  });
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 1000), 0);
  ASSERT_EQ(SetZELVICResolution(h, 0, 0, 64, 10), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf(GetZELVICMemLength(h) + 1u, 0xEE);
  // Starts at 0, the success value, so that the -1 checked below must come from the read.
  std::atomic<int32_t> result{0};
  std::atomic<double> ended{0};
  std::thread reader([&] {
    uint32_t w, hh, bpp, ch;
    result = GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data());
    ended = zlvtime::NowMs();
  });
  // After three count reads the reader is certainly inside its wait; an earlier cancel could fall
  // before the read and test nothing.
  ASSERT_TRUE(host::WaitFor([&] { return counts.load() >= 3; })) << "the read waits for the memory";
  const double cancelled = zlvtime::NowMs();
  EXPECT_EQ(CancelZELVICExposingAndReadout(h), 0);
  // Joined before the result, the end time and the buffer are looked at, since the reader writes
  // all three.
  reader.join();
  model().SetHook(nullptr);
  EXPECT_EQ(result.load(), -1);
  // Measured from just before the cancel. The wait's own limit is about 60 s, so 5 s separates a
  // read ended by the cancel from one that ran out.
  EXPECT_LT(ended.load() - cancelled, 5000.0) << "the read went on to the frame limit";
  EXPECT_EQ(buf[0], 0xEE) << "a frame was delivered";
  EXPECT_EQ(CloseZELVIC(h), 0);
}
