// The 1920 x 1080 (2.9 um) sensor cameras of the USB3 line: the setters
// compute, UpdateParameters writes only the register groups that changed;
// the bytes the simulated camera receives for exposures (short, growing,
// long, slow clock), gain, offset, window and depth, over the real libusb.
#include <gtest/gtest.h>

#include <vector>

#include "CMOSDLL.h"
#include "ZELVICSDK.h"
#include "ZLVTIME.h"
#include "ZLVT12BASE.h"
#include "fixture.h"
#include "host/line_fixture.h"
#include "host/register_cases.h"
#include "models/usb3_model.h"

namespace {

using regcase::W;
using usb3sim::Usb3Camera;

// A sensor write (wValue 0), a request with one data byte.
W S(uint16_t reg, uint8_t v) { return {0xB8, 0, reg, v}; }
// Unlike S, this carries the request number itself, and wIndex stays 0 unless given. Only the
// first data byte is named, so longer payloads such as the 0xF0 one are compared separately
// through LongFrame.
W R(uint8_t request, uint8_t v, uint16_t index = 0) { return {request, 0, index, v}; }
// A value over consecutive registers, low byte first, as writes.
std::vector<W> Value(uint16_t reg, uint32_t v, int bytes) {
  // Value(0x301C, 8400, 2) yields 0xD0 to 0x301C and then 0x20 to 0x301D, since 8400 is 0x20D0.
  std::vector<W> out;
  for (int i = 0; i < bytes; i++) out.push_back(S(static_cast<uint16_t>(reg + i), (v >> (8 * i)) & 0xFF));
  return out;
}
// The same writes bracketed by request 0xD0 with 0 before and 1 after. Expected lists are compared
// in order, so the bracket must enclose exactly one value.
std::vector<W> Held(uint16_t reg, uint32_t v, int bytes) {
  std::vector<W> out = {R(0xD0, 0)};
  for (const W& w : Value(reg, v, bytes)) out.push_back(w);
  out.push_back(R(0xD0, 1));
  return out;
}
std::vector<W> Join(std::initializer_list<std::vector<W>> parts) {
  std::vector<W> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Drives the camera object against the simulated one and compares the logged writes in order.
// FirstUpdate brings both to a known state, and later tests expect only the differences from it.
class Zlvt12Test : public coolsim::LineCameraTest<ZLVT12C, Usb3Camera> {
 protected:
  void SetUp() override {
    coolsim::LineCameraTest<ZLVT12C, Usb3Camera>::SetUp();
    lib().is_superspeed = 1;
    lib().camtype = 4025;
    model().Run();
    zlvtime::SetScale(1);  // the stream's stops wait for its transfers in real time
  }
  // The log is cleared before `f` but not after it, so LongFrame and further checks can still read
  // what this call sent.
  std::vector<W> Run(const std::function<void()>& f) {
    model().ClearWrites();
    f();
    return regcase::Ws(model().Writes());
  }
  // The 0xF0 bytes sent by `writes`' one long-frame request.
  sim::Bytes LongFrame() {
    // Reads the log left by the latest Run, so it must be called before the log is cleared again.
    // With no such request it returns no bytes instead of indexing an empty list.
    const auto f0 = model().Writes(0xF0);
    EXPECT_EQ(f0.size(), 1u);
    return f0.empty() ? sim::Bytes{} : f0[0].data;
  }
  // The first update: every group, then the stream for the output.
  void FirstUpdate() {
    ZLVT12C& cam = lib();
    ASSERT_EQ(cam.SetChipBitsMode(h(), 16), 0);
    ASSERT_EQ(cam.SetChipResolution(h(), 0, 0, 1920, 1080), 0);
    ASSERT_EQ(cam.SetChipExposeTime(h(), 1000), 0);
    ASSERT_TRUE(model().Writes().empty()) << "the setters write nothing";
    // The frame length 1144 is the 1112 output rows plus 32. The window is 1920 + 4 = 1924 wide
    // and 1080 + 19 = 1099 high. For gain 99, 0x3014 holds 15 and 0x3009 has bit 0x10 set.
    const std::vector<W> want = Join({{R(0xC8, 1), S(0x305E, 37), S(0x305F, 5), R(0xF0, 0x00), R(0xF1, 0)},
                                      Held(0x3018, 1144, 3), Held(0x301C, 8400, 2), Value(0x3020, 1123, 3),
                                      {S(0x3009, 17), S(0x3014, 15), S(0x300A, 0), S(0x300B, 0), S(0x3007, 64)},
                                      Value(0x303C, 0, 2), Value(0x303E, 1099, 2), Value(0x3040, 0, 2),
                                      Value(0x3042, 1924, 2)});
    // The three setters before this only stored values; the gain setter is the one that triggers
    // the update, so all their groups appear in its log.
    const std::vector<W> got = Run([&] { ASSERT_EQ(cam.SetChipGain(h(), 99), 0); });
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(std::vector<W>(got.begin(), got.begin() + want.size()), want);
    // The bytes hold the frame length less 1024: 1144 - 1024 = 120 = 0x0078, high byte first in
    // the first two bytes.
    EXPECT_EQ(LongFrame(), (sim::Bytes{0x00, 0x78, 0, 0, 0x10, 0, 0, 0}));
    // The stream for 1928 x 1112 at 12 bits, and the sensor's output for it.
    const std::vector<W> stream(got.begin() + want.size(), got.end());
    // These are searched for anywhere after the register groups, so the test does not fix the
    // order of the stream's own writes.
    for (const W& w : {S(0x3005, 1), S(0x3046, 0xF1), W{0xB9, 1, 2, 0}})
      EXPECT_NE(std::find(stream.begin(), stream.end(), w), stream.end()) << w;
    EXPECT_EQ(cam.islive, 1);
  }
};

TEST_F(Zlvt12Test, FirstUpdateWritesEveryGroupAndStartsTheStream) {
  FirstUpdate();
  EXPECT_TRUE(Run([&] { lib().SetChipGain(h(), 99); }).empty()) << "nothing changed";
  // 300 is 0x012C, so the low byte 0x2C goes first. No other group may be written with it.
  EXPECT_EQ(Run([&] { lib().SetChipOffset(h(), 300); }), (std::vector<W>{S(0x300A, 0x2C), S(0x300B, 1)}));
}

struct UpdateCase {
  const char* name;
  std::function<void(ZLVT12C&, void*)> set;  // the setters before the update
  std::vector<W> writes;                      // the update's writes
  // Left empty when the case sends no 0xF0 request; the check is then skipped.
  sim::Bytes longframe;                       // the 0xF0 bytes when sent
  bool restarts = false;                      // the stream restarts after the groups
};

TEST_F(Zlvt12Test, UpdatesWriteOnlyTheGroupsThatChanged) {
  ASSERT_NO_FATAL_FAILURE(FirstUpdate());
  // 0xFFFFF - 1024 = 0xFFBFF: the low sixteen bits 0xFBFF fill the first two bytes and the
  // remaining 0x0F sits in the fourth.
  const sim::Bytes kFullFrame = {0xFB, 0xFF, 0x00, 0x0F, 0x10, 0, 0, 0};
  // The cases run in order on one camera, each starting from the state the previous one left. The
  // 1000 s case, for example, lists no frame length because the 100 s case already set 0xFFFFF.
  // Reordering or inserting a case changes the expected writes of those after it.
  const UpdateCase cases[] = {
      {"1 s grows the frame", [](ZLVT12C& c, void* h) { c.SetChipExposeTime(h, 1e6); },
       Join({{R(0xF0, 0x4C)}, Held(0x3018, 20531, 3), Value(0x3020, 0, 3)}),
       {0x4C, 0x33, 0, 0, 0x10, 0, 0, 0}},
      {"100 s spread over 0xFFFFF longer lines; the amplifier control on",
       [](ZLVT12C& c, void* h) { c.SetChipExposeTime(h, 100e6); },
       Join({{R(0xF0, 0xFB), R(0xF1, 1)}, Held(0x3018, 0xFFFFF, 3), Held(0x301C, 16447, 2)}), kFullFrame},
      {"1000 s take the slow clock", [](ZLVT12C& c, void* h) { c.SetChipExposeTime(h, 1000e6); },
       Join({{R(0xC8, 0), S(0x305E, 37), S(0x305F, 5)}, Held(0x301C, 8223, 2)}), {}},
      {"the gain below 99 leaves the high range", [](ZLVT12C& c, void*) { c.camgain = 96; },
       {S(0x3009, 1), S(0x3014, 32)}, {}},
      {"a short line at 8 bits takes the minimum and shortens the shutter",
       [](ZLVT12C& c, void* h) {
         // The line length asked for is 600 but 1100 is written. The frame length is not rewritten
         // and stays 0xFFFFF, so the shorter exposure shows as a shutter value raised from 0 to
         // 264654.
         c.SetChipBitsMode(h, 8);
         c.hmax_ref = 600;
         c.usbtraffic = 0;
         c.SetChipExposeTime(h, 5e6);
       },
       Join({{R(0xC8, 1), S(0x305E, 37), S(0x305F, 5)}, Held(0x301C, 1100, 2), Value(0x3020, 264654, 3),
             {S(0x3009, 0), S(0x3014, 32)}}),
       {}, true},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZLVT12C& cam = lib();
    // Setters and update share one Run, so the inner check can prove that the log is still empty
    // just before UpdateParameters. That is why the gain case assigns camgain directly:
    // SetChipGain would write at once.
    const std::vector<W> got = Run([&] {
      c.set(cam, h());
      ASSERT_TRUE(model().Writes().empty()) << "the setters write nothing";
      cam.UpdateParameters(h());
    });
    if (c.restarts) {
      ASSERT_GT(got.size(), c.writes.size());
      // Only the leading writes are compared, because the stream's restart adds its own after
      // them.
      EXPECT_EQ(std::vector<W>(got.begin(), got.begin() + c.writes.size()), c.writes);
      EXPECT_EQ(got[c.writes.size() + 1], S(0x3007, 64)) << "then the output for the new depth";
      EXPECT_EQ(regcase::SensorValue(model(), 0x3046, 1), 0xF0u);
    } else {
      EXPECT_EQ(got, c.writes);
    }
    if (!c.longframe.empty()) {
      EXPECT_EQ(LongFrame(), c.longframe);
    }
  }
}

TEST_F(Zlvt12Test, ResetMakesTheNextUpdateWriteGainAndOffset) {
  ASSERT_NO_FATAL_FAILURE(FirstUpdate());
  ZLVT12C& cam = lib();
  cam.camgain = 99;
  cam.ResetParameters();
  EXPECT_EQ(cam.camgain, 30.0);
  EXPECT_EQ(cam.camgreen, 64.0);
  EXPECT_EQ(cam.camred2green, 128.0);
  // Offset 0 was already in the registers, yet it is written again, so the reset forces these two
  // groups. Gain 30 gives 30 / 3 = 10 in 0x3014.
  EXPECT_EQ(Run([&] { cam.UpdateParameters(h()); }),
            (std::vector<W>{S(0x3009, 1), S(0x3014, 10), S(0x300A, 0), S(0x300B, 0)}));
}

TEST_F(Zlvt12Test, LiveWindowRestartsTheStreamForItsOutput) {
  ASSERT_NO_FATAL_FAILURE(FirstUpdate());
  ZLVT12C& cam = lib();
  const struct {
    // In the second case 100 x 80 at bin 2 covers 200 x 160 sensor pixels from (20, 20): the
    // window is 204 x 179, the output has 160 + 32 = 192 rows, and vmax_ref is 192 + 32 = 224.
    uint32_t bin, x, y, xsize, ysize, xs, ys, ww, wh, outx, outy, vmax_ref;
  } cases[] = {{1, 13, 7, 101, 50, 13, 7, 105, 69, 105, 82, 114}, {2, 10, 10, 100, 80, 20, 20, 204, 179, 208, 192, 224}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xsize);
    cam.streammode = 1;
    // The bin must be set before the window, because SetChipResolution scales position and size by
    // it.
    cam.camxbin = cam.camybin = c.bin;
    model().ClearWrites();
    ASSERT_EQ(cam.SetChipResolution(h(), c.x, c.y, c.xsize, c.ysize), 0);
    EXPECT_TRUE(model().Writes().empty());
    EXPECT_EQ(cam.chipoutputsizex, c.outx);
    EXPECT_EQ(cam.chipoutputsizey, c.outy);
    EXPECT_EQ(cam.roixstart, 0u);
    EXPECT_EQ(cam.roiystart, 16u);
    EXPECT_EQ(cam.vmax_ref, c.vmax_ref);
    EXPECT_EQ(cam.camx, c.xsize);
    cam.UpdateParameters(h());
    EXPECT_EQ(regcase::SensorValue(model(), 0x303C, 2), c.ys);
    EXPECT_EQ(regcase::SensorValue(model(), 0x303E, 2), c.wh);
    EXPECT_EQ(regcase::SensorValue(model(), 0x3040, 2), c.xs);
    EXPECT_EQ(regcase::SensorValue(model(), 0x3042, 2), c.ww);
    EXPECT_EQ(regcase::SensorValue(model(), 0x3005, 1), 1u) << "the stream restarted";
    EXPECT_EQ(cam.lastlivex, c.outx);
    EXPECT_EQ(cam.lastlivey, c.outy);
  }
  // Past the sensor, binned or not: refused, nothing changes.
  for (uint32_t bin : {1u, 2u}) {
    cam.camxbin = cam.camybin = bin;
    const uint32_t outx = cam.chipoutputsizex;
    // The width is 1922 at bin 1 and 961 at bin 2, which is 1922 sensor pixels in both cases, just
    // past the 1920 available.
    EXPECT_EQ(cam.SetChipResolution(h(), 0, 0, 1921 / bin + 1, 10), -1);
    EXPECT_EQ(cam.SetChipResolution(h(), 0, 0, 0, 10), -1);
    EXPECT_EQ(cam.chipoutputsizex, outx);
  }
}

// IsChipHasFunction answers 0 for a supported control and -1 for an unsupported one. The Bayer
// pattern query is the exception: the colour camera answers 1, so a test for 0 alone would miss
// it.
TEST(Zlvt12Controls, CapabilitiesRangesAndConstructedState) {
  ZLVT12C colour;
  ZLVT12M mono;
  for (CONTROL_ID id : {CONTROL_GAIN, CONTROL_AMPV, CAM_LIVEMODE, CAM_BIN2X2MODE}) {
    EXPECT_EQ(colour.IsChipHasFunction(id), 0) << id;
    EXPECT_EQ(mono.IsChipHasFunction(id), 0) << id;
  }
  for (CONTROL_ID id : {CONTROL_WBRED, CONTROL_WBBLUE, CONTROL_WBGREEN, CAM_ISCOLOR}) {
    EXPECT_EQ(colour.IsChipHasFunction(id), 0) << id;
    EXPECT_EQ(mono.IsChipHasFunction(id), -1) << id;
  }
  EXPECT_EQ(colour.IsChipHasFunction(CAM_BAYERPATTERN), 1);
  EXPECT_EQ(mono.IsChipHasFunction(CAM_BAYERPATTERN), -1);
  for (CONTROL_ID id : {CONTROL_COOLTEMP, CONTROL_LPMODE, CONTROL_CFWSLOTSNUM}) {
    EXPECT_EQ(colour.IsChipHasFunction(id), -1) << id;
    EXPECT_EQ(mono.IsChipHasFunction(id), -1) << id;
  }
  double mn = 0, mx = 0, st = 0;
  ASSERT_EQ(mono.GetControlMinMaxStepValue(CONTROL_GAIN, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 729);
  EXPECT_EQ(st, 3);
  ASSERT_EQ(mono.GetControlMinMaxStepValue(CONTROL_USBTRAFFIC, &mn, &mx, &st), 0);
  EXPECT_EQ(mx, 60);
  EXPECT_EQ(mono.GetControlMinMaxStepValue(CONTROL_LPMODE, &mn, &mx, &st), -1);
  EXPECT_EQ(mono.camx, 1920u);
  EXPECT_EQ(mono.ccdimageh, 1080u);
  EXPECT_DOUBLE_EQ(mono.ccdpixelw, 2.9);
  EXPECT_EQ(mono.usbtraffic, 40u);
  EXPECT_EQ(mono.hmax_ref, 15560u);
  EXPECT_EQ(mono.vmax_ref, 1125u);
  EXPECT_EQ(mono.chipoutputsizex, 1928u);
  EXPECT_EQ(mono.chipoutputsizey, 1112u);
  EXPECT_EQ(mono.camgain, 30.0);
}

}  // namespace
