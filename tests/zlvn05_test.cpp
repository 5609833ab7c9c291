// The cooled 7936 x 6134 camera: construction, its command packets and
// register writes as the camera receives them, capabilities and ranges, its
// window and its frame paths over a handle (its frames through the C
// interface are a row of newgen_host_test).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVN05.h"
#include "host/camera_host.h"
#include "host/line_fixture.h"
#include "host/newgen_line.h"
#include "host/register_cases.h"
#include "models/newgen_model.h"
#include "models/realign_scrambler.h"

namespace {

using newgensim::Packet;
using regcase::W;

// Checks the ZLVN05 class in two stages. The object tests use a bare ZLVN05 with no camera behind
// it and compare fields and return values. The Zlvn05Lib tests call the same methods with a handle
// to a simulated camera, then compare what model() recorded with the expected packets, register
// writes and timings. State persists within a test: one object serves all rows of a table, so rows
// may depend on the ones before them, and the recordings are cleared before an action whose
// traffic must be seen alone.
constexpr uint16_t kPid = 0x6061;
constexpr uint32_t kW = 7936, kH = 6134;

// ---------------------------------------------------------------------------
// The object on its own

TEST(Zlvn05Object, ConstructionDefaults) {
  ZLVN05 cam;
  EXPECT_EQ(cam.epbulkin, 0x82);
  EXPECT_EQ(cam.intreadlen, 64u);
  EXPECT_EQ(cam.cambits, 8u);
  EXPECT_EQ(cam.chipoutputbits, 8u);
  EXPECT_EQ(cam.camtime, 20000.0);
  EXPECT_EQ(cam.camgain, 1.0);
  EXPECT_EQ(cam.camoffset, 0.0);
  EXPECT_EQ(cam.ccdchipw, 60.0);
  EXPECT_EQ(cam.ccdchiph, 60.0);
  EXPECT_EQ(cam.camx, kW);
  EXPECT_EQ(cam.ccdimagew, kW);
  EXPECT_EQ(cam.camy, kH);
  EXPECT_EQ(cam.ccdimageh, kH);
  EXPECT_EQ(cam.ccdpixelw, 10.0);
  EXPECT_EQ(cam.ccdpixelh, 10.0);
  EXPECT_EQ(cam.camchannels, 1u);
  EXPECT_EQ(cam.usbtraffic, 0u);
  EXPECT_EQ(cam.zelvicspeed, 0u);
  // Stream mode 1 is live and 0 is single frame. A fresh object is therefore in live mode, which
  // the handle tests rely on when they do not set the mode themselves.
  EXPECT_EQ(cam.streammode, 1);
  // A flagquit of 1 means that reads end at once. An exposure has to set it to 0 before a frame
  // can be read.
  EXPECT_EQ(cam.flagquit, 1);
  EXPECT_EQ(cam.skipframes, 1);
}

TEST(Zlvn05Object, GainWords) {
  // The gain is cut to a whole number and split in two. The analog word takes up to 31 and the
  // digital word starts at 8 and takes the rest: 100.5 becomes 100, so analog is 31 and digital 8
  // + 69 = 77. The top of the gain range, 278, gives 8 + 247 = 255. Negative gains and NaN count
  // as 0, which leaves the digital word at 8.
  struct Case {
    double gain;
    uint16_t analog, digital;
  };
  const Case cases[] = {{31.0, 31, 8}, {31.9, 31, 8}, {32.0, 31, 9},   {278.0, 31, 255},
                        {0.7, 0, 8},   {0.0, 0, 8},   {100.5, 31, 77}, {-3.0, 0, 8},
                        {std::nan(""), 0, 8}};
  for (const Case& c : cases) {
    const ZLVN05GainWords g = ZLVN05GainOf(c.gain);
    EXPECT_EQ(g.analog, c.analog) << c.gain;
    EXPECT_EQ(g.digital, c.digital) << c.gain;
  }
}

TEST(Zlvn05Object, CapabilitiesAndRanges) {
  ZLVN05 cam;
  const CONTROL_ID offered[] = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_GAMMA,     CONTROL_GAIN,
                                CONTROL_OFFSET,     CONTROL_EXPOSETIME, CONTROL_SPEED,     CONTROL_BITSMODE,
                                CONTROL_COOLTEMP,   CONTROL_COOLPWM,    CONTROL_MANUALPWM, CONTROL_TARGETTEMP,
                                CAM_BIN1X1MODE,     CAM_BIN2X2MODE,     CAM_OUTPUT8BIT,    CAM_OUTPUT16BIT,
                                CONTROL_VCAMONOFF,  CONTROL_DDR,        CAM_SINGLEMODE,    CAM_LIVEMODE,
                                CONTROL_ID60};
  // Every id of the interface up to the last one the camera offers.
  for (int id = 0; id <= CONTROL_ID60; id++) {
    // An id missing from the list must answer -1, so a capability added to the class by accident
    // fails here just as a lost one does.
    bool want = false;
    for (CONTROL_ID o : offered) want = want || o == id;
    EXPECT_EQ(cam.IsChipHasFunction(static_cast<CONTROL_ID>(id)), want ? 0 : -1) << id;
  }
  // Each row is the id, the expected result, then minimum, maximum and step. Ranges are
  // independent of the capability list: CONTROL_USBTRAFFIC has a range although IsChipHasFunction
  // answers -1 for it.
  newgenhost::ExpectRanges(cam, {{CONTROL_BRIGHTNESS, 0, -1, 1, 0.1},
                                 {CONTROL_CONTRAST, 0, -1, 1, 0.1},
                                 {CONTROL_GAMMA, 0, 0, 2, 0.1},
                                 {CONTROL_GAIN, 0, 0, 278, 1},
                                 {CONTROL_OFFSET, 0, 0, 31, 1},
                                 {CONTROL_EXPOSETIME, 0, 1, 3600000000.0, 1},
                                 {CONTROL_SPEED, 0, 0, 3, 1},
                                 {CONTROL_BITSMODE, 0, 8, 16, 8},
                                 {CONTROL_USBTRAFFIC, 0, 0, 255, 1},
                                 {CONTROL_COOLPWM, 0, 0, 255, 1},
                                 {CONTROL_MANUALPWM, 0, 0, 255, 1},
                                 {CONTROL_COOLTEMP, 0, -50, 50, 0.5},
                                 {CONTROL_TARGETTEMP, 0, -50, 50, 0.5},
                                 {CONTROL_WBRED, -1, 7, 7, 7}});
}

// The window: binned pixels against the sensor, the whole frame sent, the
// region cut from it, and the last window kept.
TEST(Zlvn05Object, Windows) {
  // One object runs through all the rows, because a refused window must leave the region of the
  // last accepted one. Reordering the rows changes what the refused ones have to expect.
  ZLVN05 cam;
  struct Case {
    // The window x, y, w, h is in binned pixels, while the roi values are in sensor pixels. At bin
    // 2 the window 100, 50, 640 x 480 becomes the region 200, 100, 1280 x 960.
    uint32_t bin, x, y, w, h;
    int32_t result;
    uint32_t roix, roiy, roiw, roih;
  };
  // The limits are exact: 7000 + 937 = 7937 is one more than the 7936 columns, and 6000 + 135 =
  // 6135 one more than the 6134 rows. At bin 2 the largest window is 3968 x 3067, which covers the
  // whole sensor.
  const Case cases[] = {
      {1, 100, 50, 640, 480, 0, 100, 50, 640, 480},
      {1, 7000, 0, 937, 10, -1, 100, 50, 640, 480},  // one column past the sensor
      {1, 0, 6000, 16, 135, -1, 100, 50, 640, 480},
      // The same window at other bins is another part of the sensor.
      {2, 100, 50, 640, 480, 0, 200, 100, 1280, 960},
      // With the bins applied the whole sensor is too wide.
      {2, 0, 0, kW, kH, -1, 200, 100, 1280, 960},
      {2, 0, 0, kW / 2, kH / 2, 0, 0, 0, kW, kH},
      {1, 0, 0, kW, kH, 0, 0, 0, kW, kH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bin << ": " << c.x << "," << c.y << " " << c.w << "x" << c.h);
    // The bins are set directly on the object, so the window code has to take them into account on
    // each call, even when x, y, w and h are the same as before.
    cam.camxbin = cam.camybin = c.bin;
    EXPECT_EQ(cam.SetChipResolution(nullptr, c.x, c.y, c.w, c.h), c.result);
    EXPECT_EQ(cam.roixstart, c.roix);
    EXPECT_EQ(cam.roiystart, c.roiy);
    EXPECT_EQ(cam.roixsize, c.roiw);
    EXPECT_EQ(cam.roiysize, c.roih);
    // The output size stays the whole sensor whatever the window or bin, since the region is cut
    // out on the host.
    EXPECT_EQ(cam.chipoutputsizex, kW);
    EXPECT_EQ(cam.chipoutputsizey, kH);
    if (c.result == 0) {
      // camx and camy hold the window as asked, in binned pixels, unlike the region. They are
      // compared only for accepted windows.
      EXPECT_EQ(cam.camx, c.w);
      EXPECT_EQ(cam.camy, c.h);
    }
  }
  // Taken again, the last window changes nothing.
  cam.roixstart = 5;
  // The 5 planted in roixstart acts as a marker. Working the region out again would put 0 there,
  // so its survival shows that a repeated window returns success without touching the region.
  EXPECT_EQ(cam.SetChipResolution(nullptr, 0, 0, kW, kH), 0);
  EXPECT_EQ(cam.roixstart, 5u);
}

// ---------------------------------------------------------------------------
// The object over a handle: what the camera receives

class Zlvn05Lib : public newgenhost::NewgenLineTest<ZLVN05, kPid, 4059> {
 protected:
  const char* Profile() const override { return "ZLVN05"; }
};

TEST_F(Zlvn05Lib, SettersSendTheirPackets) {
  // An empty packet list means that the setter must send nothing. The check is optional and looks
  // at the fields the setter leaves behind.
  struct Case {
    const char* name;
    std::function<int32_t(ZLVN05&, void*)> set;
    std::vector<sim::Bytes> packets;
    std::function<void(ZLVN05&)> check;
  };
  // Values go out in big-endian order with the fraction cut off: 1234567 is 0x0012D687. The gain
  // packet repeats the analog and digital pair three times, and the offset packet carries its
  // value twice. An offset of 70000 is held at 0xFFFF; wrapping to 16 bits would have sent 4464
  // instead.
  const Case cases[] = {
      {"exposure", [](ZLVN05& c, void* h) { return c.SetChipExposeTime(h, 1234567.9); },
       {P({0xA3, 0x00, 0x12, 0xD6, 0x87})},
       [](ZLVN05& c) {
         // The field keeps the fraction that the packet loses, so reading the exposure back gives
         // the value the host set.
         EXPECT_EQ(c.camtime, 1234567.9);
         EXPECT_EQ(c.isexposureupdate, 1);
       }},
      {"gain 32", [](ZLVN05& c, void* h) { return c.SetChipGain(h, 32.0); },
       {P({0xA4, 0, 31, 0, 9, 0, 31, 0, 9, 0, 31, 0, 9})},
       [](ZLVN05& c) {
         EXPECT_EQ(c.camgain, 32.0);
         EXPECT_EQ(c.isgainupdate, 1);
       }},
      {"gain 278", [](ZLVN05& c, void* h) { return c.SetChipGain(h, 278.0); },
       {P({0xA4, 0, 31, 0, 255, 0, 31, 0, 255, 0, 31, 0, 255})}, nullptr},
      {"gain 0.7", [](ZLVN05& c, void* h) { return c.SetChipGain(h, 0.7); },
       {P({0xA4, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 8})}, nullptr},
      {"offset", [](ZLVN05& c, void* h) { return c.SetChipOffset(h, 20.7); }, {P({0xA8, 0, 20, 0, 20})},
       [](ZLVN05& c) { EXPECT_EQ(c.camoffset, 20.7); }},
      {"offset beyond 16 bits", [](ZLVN05& c, void* h) { return c.SetChipOffset(h, 70000.0); },
       {P({0xA8, 0xFF, 0xFF, 0xFF, 0xFF})}, nullptr},
      {"16 bits", [](ZLVN05& c, void* h) { return c.SetChipBitsMode(h, 16); }, {P({0xA7, 1})},
       [](ZLVN05& c) {
         EXPECT_EQ(c.cambits, 16u);
         EXPECT_EQ(c.chipoutputbits, 16u);
       }},
      {"12 bits is 8", [](ZLVN05& c, void* h) { return c.SetChipBitsMode(h, 12); }, {P({0xA7, 0})},
       [](ZLVN05& c) {
         // The row before left 16 in both fields, so finding 8 here proves that an unsupported
         // depth is turned into 8 bits and not just ignored.
         EXPECT_EQ(c.cambits, 8u);
         EXPECT_EQ(c.chipoutputbits, 8u);
       }},
      {"speed live", [](ZLVN05& c, void* h) { return c.SetChipSpeed(h, 2); }, {P({0xA1, 2})},
       [](ZLVN05& c) { EXPECT_EQ(c.zelvicspeed, 2u); }},
      {"speed single",
       [](ZLVN05& c, void* h) {
         // In single-frame mode the requested speed 3 is not sent and the field becomes 1,
         // replacing the 2 of the row before. Live mode is restored afterwards because the rows
         // that follow share the object.
         c.streammode = 0;
         const int32_t r = c.SetChipSpeed(h, 3);
         c.streammode = 1;
         return r;
       },
       {}, [](ZLVN05& c) { EXPECT_EQ(c.zelvicspeed, 1u); }},
      {"traffic only logs", [](ZLVN05& c, void* h) { return c.SetChipUSBTraffic(h, 50); }, {},
       [](ZLVN05& c) { EXPECT_EQ(c.usbtraffic, 0u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().ClearPackets();
    model().ClearWrites();
    EXPECT_EQ(c.set(lib(), h()), 0);
    EXPECT_EQ(Sent(), c.packets);
    // Command packets travel as writes of request 0xD1. Any other request would mean that a setter
    // also touched a register directly.
    for (const usb3sim::Write& w : model().Writes()) EXPECT_EQ(w.request, 0xD1) << "only command packets";
    if (c.check) c.check(lib());
  }
}

// The burst operations write their registers and fail.
TEST_F(Zlvn05Lib, BurstWritesFail) {
  // The rows list the writes in the order they must arrive. BurstModeStart sends its number whole
  // in one write, while BurstModeEnd splits 0xABCD into the high byte 0xAB for 0x84 and then the
  // low byte 0xCD for 0x85. ResetFrameCounter writes 0 and then 1 to the same FPGA register.
  struct Case {
    const char* name;
    std::function<int32_t(ZLVN05&, void*)> op;
    std::vector<W> writes;
  };
  const Case cases[] = {
      {"EnableBurstMode on", [](ZLVN05& c, void* h) { return c.EnableBurstMode(h, true); }, {{0xBD, 1, 0x82, 0}}},
      {"EnableBurstMode off", [](ZLVN05& c, void* h) { return c.EnableBurstMode(h, false); }, {{0xBD, 0, 0x82, 0}}},
      {"BurstModeStart", [](ZLVN05& c, void* h) { return c.BurstModeStart(h, 0x1234); }, {{0xBD, 0x1234, 0x83, 0}}},
      {"BurstModeEnd", [](ZLVN05& c, void* h) { return c.BurstModeEnd(h, 0xABCD); },
       {{0xBD, 0xAB, 0x84, 0}, {0xBD, 0xCD, 0x85, 0}}},
      {"SetBurstIDLE", [](ZLVN05& c, void* h) { return c.SetBurstIDLE(h); }, {{0xBD, 0, 8, 0}}},
      {"ReleaseBurstIDLE", [](ZLVN05& c, void* h) { return c.ReleaseBurstIDLE(h); }, {{0xBD, 1, 8, 0}}},
      {"ResetFrameCounter", [](ZLVN05& c, void* h) { return c.ResetFrameCounter(h); },
       {regcase::Fpga(35, 0), regcase::Fpga(35, 1)}},
      {"EnableBurstCountFun", [](ZLVN05& c, void* h) { return c.EnableBurstCountFun(h, true); },
       {regcase::Fpga(0x8D, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().ClearWrites();
    // The result is -1 even though the writes went out, so a caller cannot conclude from it that
    // the camera was left unchanged.
    EXPECT_EQ(c.op(lib(), h()), -1);
    EXPECT_EQ(regcase::Ws(model().Writes()), c.writes);
  }
}

// The set-up per mode: live selects mode 0 once; single frames mode 1
// twice, speed 0 and the memory emptied.
TEST_F(Zlvn05Lib, InitChipRegsPerMode) {
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  EXPECT_EQ(Sent(), (std::vector<sim::Bytes>{P({0xA0, 0})}));
  EXPECT_TRUE(model().Writes(0xB9).empty());
  EXPECT_EQ(lib().cambits, 8u);
  // The live set-up sends no 0xA1 packet, so this 1 is only the value the object reports.
  EXPECT_EQ(lib().zelvicspeed, 1u);
  EXPECT_EQ(lib().skipframes, 1);

  model().ClearWrites();
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  const std::vector<Packet> p = model().Packets();
  EXPECT_EQ(Sent(), (std::vector<sim::Bytes>{P({0xA0, 1}), P({0xA0, 1}), P({0xA1, 0})}));
  // Stops the test before p[1] is read if a packet is missing.
  ASSERT_EQ(p.size(), 3u);
  // The limit is 199 and not 200 to leave a millisecond for the rounding of the clocks.
  EXPECT_GE(p[1].ms - p[0].ms, 199.0) << "200 ms between the two mode commands";
  // The memory is emptied by a pulse on FPGA register 1, so the order of 1 and then 0 matters.
  EXPECT_EQ(regcase::Ws(model().Writes(0xB9)), (std::vector<W>{regcase::Fpga(1, 1), regcase::Fpga(1, 0)}));
  EXPECT_EQ(lib().cambits, 16u);
  EXPECT_EQ(lib().chipoutputbits, 16u);
  EXPECT_EQ(lib().zelvicspeed, 0u);
  // Single frames are not skipped: each one is exposed on request, so there is no running stream
  // to bring in stale frames.
  EXPECT_EQ(lib().skipframes, 0);
  EXPECT_EQ(lib().ccdimagew, kW);
  EXPECT_EQ(lib().ccdimageh, kH);
}

// GetDDR reads the memory's count in live mode and keeps the switch in
// single-frame mode.
TEST_F(Zlvn05Lib, GetDdr) {
  lib().ddrvalue = 1;
  lib().streammode = 0;
  // In single-frame mode the answer is the stored switch itself, and the next check makes sure
  // that the camera was not asked.
  EXPECT_EQ(lib().GetDDR(h()), 1.0);
  EXPECT_EQ(model().Count(sim::Match::ControlIn(0xBC)), 0u);
  lib().streammode = 1;
  lib().GetDDR(h());
  EXPECT_EQ(model().Count(sim::Match::ControlIn(0xBC)), 1u);
  // The live count is returned without being stored, so the switch survives a change of mode.
  EXPECT_EQ(lib().ddrvalue, 1);
}

// The first complete frame after a change is dropped (its byte count), the
// next one delivered.
TEST_F(Zlvn05Lib, TheFrameAfterAChangeIsDropped) { ExpectFramesDroppedAfterAChange(1, static_cast<int32_t>(kW * kH)); }

// The class's own log lines, as they stand.
TEST_F(Zlvn05Lib, LogLines) {
  struct Case {
    const char* name;
    std::function<void(ZLVN05&, void*)> call;
    std::vector<std::string> lines;  // those that name the class
  };
  const Case cases[] = {
      {"exposure", [](ZLVN05& c, void* h) { c.SetChipExposeTime(h, 1000); },
       {"ZELVIC|ZLVN05|SetChipExposeTime|SetChipExposeTime begin",
        "ZELVIC|ZLVN05|SetChipExposeTime|SetChipExposeTime 1000.000000"}},
      {"gain", [](ZLVN05& c, void* h) { c.SetChipGain(h, 5); }, {"ZELVIC|ZLVN05|SetChipGain|SetChipGain 5.000000"}},
      {"offset", [](ZLVN05& c, void* h) { c.SetChipOffset(h, 5); }, {}},
      {"depth", [](ZLVN05& c, void* h) { c.SetChipBitsMode(h, 12); },
       {"ZELVIC|ZLVN05|SetChipBitsMode|SetChipBitsMode", "ZELVIC|ZLVN05|SetChipBitsMode|8bits mode"}},
      {"traffic", [](ZLVN05& c, void* h) { c.SetChipUSBTraffic(h, 7); },
       {"ZELVIC|ZLVN05|SetChipUSBTraffic|SetChipUSBTraffic 7"}},
      {"idle", [](ZLVN05& c, void* h) { c.SetBurstIDLE(h); }, {"ZELVIC|ZLVN05|EnableBurstMode|Not implemented"}},
      {"capability", [](ZLVN05& c, void*) { c.IsChipHasFunction(CONTROL_WBRED); },
       {"ZELVIC|ZLVN05|IsChipHasFunction|IsChipHasFunction begin", "ZELVIC|ZLVN05|IsChipHasFunction|IsChipHasFunction"}},
      {"single exposure", [](ZLVN05& c, void* h) { c.BeginSingleExposure(h); },
       {"ZELVIC|ZLVN05|BeginSingleExposure|START", "ZELVIC | ZLVN05 | BeginSingleExposure | END"}},
      {"a window outside the frame",
       [](ZLVN05& c, void* h) {
         // The geometry is planted directly, since SetChipResolution would refuse it. Columns 7000
         // + 1000 = 8000 pass the 7936 available while the rows fit, so the width alone causes the
         // refusal. The log line prints both starts, x before y in each pair, then the sizes and
         // the frame.
         c.chipoutputsizex = kW;
         c.chipoutputsizey = kH;
         c.roixstart = 7000;
         c.roixsize = 1000;
         c.roiystart = 1;
         c.roiysize = 2;
         // One variable can stand in for all four outputs and one byte for the buffer because the
         // call is refused before a frame is written.
         uint32_t v = 0;
         uint8_t b = 0;
         EXPECT_EQ(c.GetSingleFrame(h, &v, &v, &v, &v, &b), -1);
       },
       {"ZELVIC | ZLVN05 | GetSingleFrame | START",
        "ZELVIC | ZLVN05 | GetSingleFrame | ((roixstart + roixsize) > chipoutputsizex) || ((roiystart + roiysize) > "
        "chipoutputsizey) 7000 1 1000 2 7936 6134"}},
      {"set-up", [](ZLVN05& c, void* h) { c.InitChipRegs(h); },
       {"ZELVIC|ZLVN05|InitChipRegs|InitChipRegs", "ZELVIC|ZLVN05|InitChipRegs|Init to Single Frame Mode LowLevel A0 00"}},
  };
  EnableZELVICMessage(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing starts right before the call and ends right after it, so each row sees only its
    // own output.
    testing::internal::CaptureStderr();
    c.call(lib(), h());
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = log.substr(at, end - at);
      // Lines from other parts of the library are left out. An empty expected list, as for the
      // offset, therefore means only that no line names this class.
      if (line.find("ZLVN05") != std::string::npos) lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << log;
  }
  // The switch takes no handle and outlives the test, so it is turned off again for the tests that
  // follow.
  EnableZELVICMessage(0);
}

// Debayering on this monochrome camera would write three channels: a
// window whose three channels the host's buffer cannot hold is refused
// before anything is read.
TEST_F(Zlvn05Lib, ADebayerTheHostCannotHoldIsRefused) {
  lib().IsColor = 0;  // as the open leaves a camera without CAM_ISCOLOR
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  // At 16 bits three channels take 6 bytes a pixel: the full window needs 292076544 bytes, the
  // 2000 x 2000 window further down only 24000000.
  ASSERT_EQ(lib().SetChipBitsMode(h(), 16), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, kW, kH), 0);
  lib().debayeronoff = 1;
  // Sixteen bytes are enough only because none of the calls below may deliver a frame.
  std::vector<uint8_t> buf(16, 0xEE);
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  // Setting the depth and window may leave entries in the log. Clearing it here makes the later
  // count cover just the two refused reads.
  model().ClearLog();
  EXPECT_EQ(lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(lib().GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(model().Log().size(), 0u) << "nothing asked of the camera";
  // A window whose three channels fit is debayered as asked.
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 2000, 2000), 0);
  lib().flagquit = 1;  // the read ends at once: only the geometry counts here
  // The result is ignored because the read is cut short. The width and channel count are still
  // filled in, as they are worked out before the read.
  lib().GetSingleFrame(h(), &w, &hh, &bpp, &ch, buf.data());
  EXPECT_EQ(ch, 3u);
  EXPECT_EQ(w, 2000u);
}

// A single exposure after live mode stops the stream first: the frame
// memory shares its endpoint with it.
TEST_F(Zlvn05Lib, ASingleExposureStopsTheStream) {
  ASSERT_NO_FATAL_FAILURE(StartTheStream(0));
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  EXPECT_EQ(lib().islive, 1);
  // The mode is switched while the stream is still running, without a call to stop it, so
  // BeginSingleExposure has to notice islive by itself.
  lib().streammode = 0;
  model().ClearPackets();
  EXPECT_EQ(lib().BeginSingleExposure(h()), 0);
  EXPECT_EQ(lib().islive, 0);
  // The flag must be 0 again after the stream has been stopped, or the read of the exposed frame
  // would end at once.
  EXPECT_EQ(lib().flagquit, 0);
  EXPECT_EQ(lib().exposurestate, 1);
  EXPECT_EQ(lib().skipframes, 0);
  // Only the exposure command may appear: stopping the stream is done without a command packet to
  // the camera.
  EXPECT_EQ(Sent(), (std::vector<sim::Bytes>{P({0xA6, 0})}));
}

}  // namespace
