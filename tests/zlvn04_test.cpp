// The 4096 x 4118 camera of the ZLVN05 design: its tables, gain and offset
// words, the setters that always reach the camera, its depths, the A9 switch
// and its re-alignment; a depth change while live keeps frames coming. Its
// frames through the C interface are a row of newgen_host_test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZLVN04.h"
#include "ZLVTIME.h"
#include "host/newgen_line.h"
#include "host/poll.h"
#include "models/newgen_model.h"
#include "models/realign_scrambler.h"
#include "watchdog.h"

namespace {

using newgensim::NewgenCamera;
using newgensim::Packet;

// The object is checked on its own, before any handle exists; even the read mode count is asked
// with a null handle, so the constructor alone must set these values.
TEST(Zlvn04Object, Construction) {
  ZLVN04 cam;
  EXPECT_EQ(cam.streammode, 0) << "starts in single-frame mode";
  EXPECT_EQ(cam.epbulkin, 0x81);
  EXPECT_EQ(cam.camtime, 20000.0);
  EXPECT_EQ(cam.camoffset, 22.0);
  EXPECT_EQ(cam.cambits, 8u);
  // Both depths start at 8 and part later: cambits is the depth asked for, chipoutputbits the one
  // the chip's output is said to have, which a live stream can set to 12 while cambits is 16.
  EXPECT_EQ(cam.chipoutputbits, 8u);
  EXPECT_EQ(cam.ccdpixelw, 9.0);
  // The chip size in millimetres has to agree with the pixel size and the image size: 4096 pixels
  // of 9.0 micrometres are 36.864 mm, and 4118 rows are 37.062 mm.
  EXPECT_EQ(cam.ccdchipw, 36.864);
  EXPECT_EQ(cam.ccdchiph, 37.062);
  EXPECT_EQ(cam.ccdimagew, 4096u);
  EXPECT_EQ(cam.ccdimageh, 4118u);
  EXPECT_EQ(cam.bayerpattern, 4u);
  EXPECT_EQ(cam.skipframes, 1);
  EXPECT_EQ(cam.flagquit, 1);
  uint32_t n = 0;
  EXPECT_EQ(cam.GetNumberOfReadModes(nullptr, &n), 0);
  EXPECT_EQ(n, 1u) << "one read mode";
}

TEST(Zlvn04Object, CapabilitiesAndRanges) {
  ZLVN04 cam;
  newgenhost::ExpectCapabilities(cam, {0, 1, 5, 6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 34, 35, 48, 57, 58, 60});
  // A row reads as control, expected result, minimum, maximum and step; the last row expects a
  // refusal. The top gain of 279 is the value at which the second gain word reaches 255. USB
  // traffic has a range here although its setter refuses to set it.
  newgenhost::ExpectRanges(cam, {{CONTROL_BRIGHTNESS, 0, -1, 1, 0.1},
                                 {CONTROL_WBRED, 0, 1, 4000, 1},
                                 {CONTROL_WBGREEN, 0, 1, 4000, 1},
                                 {CONTROL_GAMMA, 0, 0, 2, 0.1},
                                 {CONTROL_GAIN, 0, 0, 279, 1},
                                 {CONTROL_OFFSET, 0, 0, 67, 1},
                                 {CONTROL_EXPOSETIME, 0, 1, 3600000000.0, 1},
                                 {CONTROL_SPEED, 0, 0, 4, 1},
                                 {CONTROL_BITSMODE, 0, 8, 16, 8},
                                 {CONTROL_USBTRAFFIC, 0, 0, 60, 1},
                                 {CONTROL_TARGETTEMP, 0, -50, 50, 0.5},
                                 {CONTROL_MANUALPWM, 0, 0, 255, 1},
                                 {CAM_ISCOLOR, -1, 7, 7, 7}});
}

// Rows of 4096 pixels in eight segments of 512, frame number kept; a
// buffer smaller than a row is left alone.
TEST(Zlvn04Object, Realignment) {
  // The same rows are tried with one and two bytes a sample, because a segment of 512 pixels is
  // 512 bytes in one case and 1024 in the other.
  for (uint32_t bytes : {1u, 2u}) {
    SCOPED_TRACE(bytes);
    std::vector<uint8_t> ordered(size_t{4096} * 3 * bytes);
    // The term i / 251 keeps the segments distinguishable. With i * 7 alone the bytes would repeat
    // every 256, all segments of 512 would look alike, and a wrong order would pass unnoticed.
    for (size_t i = 0; i < ordered.size(); i++) ordered[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::vector<uint8_t> f = scramble::Scramble(scramble::kZlvn06Hdr, ordered.data(), 4096, 3, bytes, 0x01020304);
    // Re-alignment works in place, so the received bytes are copied first for the check of the
    // frame number below.
    const std::vector<uint8_t> sent = f;
    ZLVN04PixelReAlignment(f.data(), 4096, 3, bytes == 1 ? 8 : 16);
    EXPECT_EQ(f, scramble::Delivered(scramble::kZlvn06Hdr, ordered.data(), 4096, 3, bytes, 0x01020304));
    EXPECT_EQ(memcmp(f.data(), sent.data(), 4), 0) << "the first four bytes are those received";
  }
  // Rows of 100 bytes cannot hold the eight segments, so the call must return with the buffer as
  // it was, without reading or writing past its 300 bytes.
  std::vector<uint8_t> small(100 * 3);
  for (size_t i = 0; i < small.size(); i++) small[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> got = small;
  ZLVN04PixelReAlignment(got.data(), 100, 3, 8);
  EXPECT_EQ(got, small);
}

// The fixture gives each test the library object as lib(), its handle as h() and the simulated
// camera as model(). The camera records packets and writes until they are cleared, so a test
// clears them before the step it wants to measure.
class Zlvn04Lib : public newgenhost::NewgenLineTest<ZLVN04, 0x4041, 4056> {
 protected:
  const char* Profile() const override { return "ZLVN04"; }
};

TEST_F(Zlvn04Lib, SettersSendTheirPackets) {
  struct Case {
    const char* name;
    int streammode;
    // The setter is called through a function so that one loop can run them all; the object and
    // the handle come in as arguments because the table captures nothing.
    std::function<int32_t(ZLVN04&, void*)> set;
    int32_t result;
    std::vector<sim::Bytes> packets;
    std::function<void(ZLVN04&)> check;
  };
  // The gain goes out as two words, analog then digital. Up to 32 the whole part is the analog
  // word and the digital word stays at 8; above that analog stays at 32 and each further step adds
  // one to digital. So 10.5 gives 10 and 8, 33.7 gives 32 and 33 - 32 + 8 = 9, and 279 gives 32
  // and 255.
  const Case cases[] = {
      {"gain 32", 0, [](ZLVN04& c, void* h) { return c.SetChipGain(h, 32.0); }, 0, {P({0xA4, 0, 32, 0, 8})},
       [](ZLVN04& c) { EXPECT_EQ(c.isgainupdate, 1); }},
      {"gain 33.7", 0, [](ZLVN04& c, void* h) { return c.SetChipGain(h, 33.7); }, 0, {P({0xA4, 0, 32, 0, 9})}, nullptr},
      {"gain 279", 0, [](ZLVN04& c, void* h) { return c.SetChipGain(h, 279.0); }, 0, {P({0xA4, 0, 32, 0, 255})},
       nullptr},
      {"gain 10.5", 0, [](ZLVN04& c, void* h) { return c.SetChipGain(h, 10.5); }, 0, {P({0xA4, 0, 10, 0, 8})}, nullptr},
      {"offset", 0, [](ZLVN04& c, void* h) { return c.SetChipOffset(h, 40.9); }, 0, {P({0xA8, 0, 40})},
       [](ZLVN04& c) {
         // The object keeps the offset with its fraction, while the packet carries only the whole
         // part, 40.
         EXPECT_EQ(c.camoffset, 40.9);
         EXPECT_EQ(c.isoffsetupdate, 1);
       }},
      {"offset low 16 bits", 0, [](ZLVN04& c, void* h) { return c.SetChipOffset(h, 65537.0); }, 0, {P({0xA8, 0, 1})},
       nullptr},
      {"speed single", 0, [](ZLVN04& c, void* h) { return c.SetChipSpeed(h, 3); }, 0, {P({0xA1, 0})},
       [](ZLVN04& c) { EXPECT_EQ(c.zelvicspeed, 0u); }},
      {"speed live", 1, [](ZLVN04& c, void* h) { return c.SetChipSpeed(h, 3); }, 0, {P({0xA1, 3})},
       [](ZLVN04& c) { EXPECT_EQ(c.zelvicspeed, 3u); }},
      {"16 bits", 0, [](ZLVN04& c, void* h) { return c.SetChipBitsMode(h, 16); }, 0, {P({0xA7, 1})},
       [](ZLVN04& c) {
         // In single-frame mode both depths become 16. A live stream differs: there chipoutputbits
         // becomes 12.
         EXPECT_EQ(c.cambits, 16u);
         EXPECT_EQ(c.chipoutputbits, 16u);
       }},
      // Any other depth is 8 for the camera, the stream and the host alike.
      {"12 bits is 8", 0, [](ZLVN04& c, void* h) { return c.SetChipBitsMode(h, 12); }, 0, {P({0xA7, 0})},
       [](ZLVN04& c) {
         EXPECT_EQ(c.cambits, 8u);
         EXPECT_EQ(c.chipoutputbits, 8u);
       }},
      {"DDR on", 0, [](ZLVN04& c, void* h) { return c.SetDDR(h, 1.0); }, 0, {P({0xA9, 1})},
       [](ZLVN04& c) { EXPECT_EQ(c.ddrvalue, 0u); }},
      {"DDR 2 is off", 0, [](ZLVN04& c, void* h) { return c.SetDDR(h, 2.0); }, 0, {P({0xA9, 0})}, nullptr},
      {"traffic refused", 0, [](ZLVN04& c, void* h) { return c.SetChipUSBTraffic(h, 30); }, -1, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode is set before the call because a setter may depend on it: speed 3 is sent and
    // stored as 3 when live, but as 0 for single frames.
    lib().streammode = c.streammode;
    model().ClearPackets();
    model().ClearWrites();
    EXPECT_EQ(c.set(lib(), h()), c.result);
    // The whole list is compared, so an extra or repeated packet fails as well, and a refused
    // setter must have sent nothing.
    EXPECT_EQ(Sent(), c.packets);
    for (const usb3sim::Write& w : model().Writes()) EXPECT_EQ(w.request, 0xD1) << "only command packets";
    if (c.check) c.check(lib());
  }
}

// The class's own lines of each operation, byte for byte; a refused or
// repeated window says nothing.
TEST_F(Zlvn04Lib, LogLinesOfEachOperation) {
  struct Case {
    const char* name;
    std::function<void(ZLVN04&, void*)> call;
    std::vector<std::string> lines;
  };
  const std::string res = "ZELVIC| ZLVN04 |SetChipResolution|";
  // The cases share one camera object and their order matters. "Same window" is silent only
  // because the case before it has just set that window, and the window off the sensor is refused
  // since 1 + 4096 exceeds the width of 4096.
  const Case cases[] = {
      {"set-up", [](ZLVN04& c, void* h) { c.InitChipRegs(h); },
       {"ZELVIC| ZLVN04 |InitChipRegs|InitChipRegs ",
        "ZELVIC| ZLVN04 |InitChipRegs|Init to Single Frame Mode LowLevel A0 01"}},
      {"exposure", [](ZLVN04& c, void* h) { c.SetChipExposeTime(h, 1000); },
       {"ZELVIC| ZLVN04 |SetChipExposeTime| SetChipExposeTime begin"}},
      {"gain", [](ZLVN04& c, void* h) { c.SetChipGain(h, 33.7); },
       {"ZELVIC| ZLVN04 |SetChipGain|SetChipGain SetGain=33.700000 Analog Gain=32  Digital Gain=9"}},
      {"offset", [](ZLVN04& c, void* h) { c.SetChipOffset(h, 40); }, {"ZELVIC| ZLVN04 |SetChipOffset 40"}},
      {"speed", [](ZLVN04& c, void* h) { c.SetChipSpeed(h, 3); }, {"ZELVIC| ZLVN04 |SetChipSpeed 3"}},
      {"depth", [](ZLVN04& c, void* h) { c.SetChipBitsMode(h, 16); }, {"ZELVIC| ZLVN04 |SetChipBitsMode| bits=16"}},
      {"window", [](ZLVN04& c, void* h) { c.SetChipResolution(h, 0, 0, 4096, 4118); },
       {res + "the real resolution is 4096x4118", res + " roixstart=0 roiystart=0 roixsize=4096 roiysize=4118",
        res + " chipoutputx=0 chipoutputy=0 chipoutputsizex=4096 chipoutputsizey=4118"}},
      {"same window", [](ZLVN04& c, void* h) { c.SetChipResolution(h, 0, 0, 4096, 4118); }, {}},
      {"window off the sensor", [](ZLVN04& c, void* h) { c.SetChipResolution(h, 1, 0, 4096, 4118); }, {}},
      {"single start", [](ZLVN04& c, void* h) { c.BeginSingleExposure(h); },
       {"ZELVIC| ZLVN04 |BeginSingleExposure|START", "ZELVIC | ZLVN04 | BeginSingleExposure | END"}},
      {"burst switch", [](ZLVN04& c, void* h) { c.EnableBurstMode(h, true); },
       {"ZELVIC| ZLVN04 |EnableBurstMode|Not implemented"}},
      {"burst idle", [](ZLVN04& c, void* h) { c.SetBurstIDLE(h); }, {"ZELVIC| ZLVN04 |EnableBurstMode"}},
      {"burst release", [](ZLVN04& c, void* h) { c.ReleaseBurstIDLE(h); }, {"ZELVIC| ZLVN04 |EnableBurstMode"}},
      {"frame counter", [](ZLVN04& c, void* h) { c.ResetFrameCounter(h); }, {"ZELVIC| ZLVN04 |ResetFrameCounter"}},
      {"burst start", [](ZLVN04& c, void* h) { c.BurstModeStart(h, 1); }, {"ZELVIC| ZLVN04 |BurstModeStart"}},
      {"burst end", [](ZLVN04& c, void* h) { c.BurstModeEnd(h, 2); }, {"ZELVIC| ZLVN04 |BurstModeEnd"}},
      {"burst count", [](ZLVN04& c, void* h) { c.EnableBurstCountFun(h, true); },
       {"ZELVIC| ZLVN04 |EnableBurstCountFun"}},
  };
  // The set-up line names the stream mode, so the mode is fixed before the first case runs.
  lib().streammode = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newgenhost::LinesNaming("ZLVN04", [&] { c.call(lib(), h()); }), c.lines);
  }
}

// A single frame's own lines: no byte-order or debayer line, its end dated.
TEST_F(Zlvn04Lib, LogLinesOfASingleFrame) {
  sim::SetTestTimeLimit(std::chrono::seconds(200));  // a whole frame, slow under the sanitizers
  // It starts as a failure, so a helper that never stored a result could not pass for a good
  // frame.
  int32_t r = -1;
  const std::vector<std::string> lines = newgenhost::SingleFrameLines(lib(), h(), "ZLVN04", 4096u * 4118 * 2, &r);
  EXPECT_EQ(r, 0);
  const std::string head = "ZELVIC | ZLVN04 | GetSingleFrame |";
  // The size in the second line is the full frame at 16 bits: 4096 * 4118 * 16 / 8 = 33734656
  // bytes, the same as the buffer size passed above.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       head + " START",
                       "ZELVIC| ZLVN04 |GetSingleFrame|Finished all read work  chipoutputsizex * chipoutputsizey * "
                       "chipoutputbits_t / 8=33734656",
                       head + " ReadAsyZCamLiveFrame success", head + " chipoutputbits = 16", head + " END 20190930"}));
}

// The live path logs a refused window and a dropped frame, nothing else
// but the re-alignment's lines.
TEST_F(Zlvn04Lib, LogLinesOfLiveFrames) {
  sim::SetTestTimeLimit(std::chrono::seconds(280));  // whole frames, slow under the sanitizers
  zlvtime::SetScale(1);  // the stream's stops wait for its transfers in real time
  model().SetInLogLimit(0);
  const newgenhost::LivePathLines l = newgenhost::LiveFrameLines(lib(), h(), [&] { model().Run(); });
  // A poll that finds no frame yet must stay silent, as callers poll in a loop and would otherwise
  // flood the log.
  EXPECT_EQ(l.miss, std::vector<std::string>{});
  // A dropped frame returns the frame's byte count, 4096 * 4118 = 16867328 at 8 bits, and not 0.
  // Callers must take only 0 as a delivered frame; a test for negative values would let a skipped
  // one through.
  EXPECT_EQ(l.dropResult, 4096 * 4118);
  EXPECT_EQ(l.drop, std::vector<std::string>{"ZELVIC| ZLVN04 |GetLiveFrame| DROPFRAME : SKIP one frame"});
  EXPECT_EQ(l.frameResult, 0);
  // Only the re-alignment's own lines: the frame number, then 16 bytes.
  const std::string realign = "ZELVIC| ZLVN04 |ZLVN04PixelReAlignment|";
  std::vector<std::string> frame{realign + "Frame Number  "};
  // The vector already holds the frame number line, so growing it to 17 appends 16 copies of the
  // buffer line.
  frame.resize(17, realign + "ZELVICBUFFER  ");
  EXPECT_EQ(l.frame, frame);
  EXPECT_EQ(l.refusedResult, -1);
  // The columns cause the refusal, 4086 + 64 = 4150 against 4096; the rows, 100 + 2, would fit.
  // The message prints both comparisons whichever one fails.
  EXPECT_EQ(l.refused, (std::vector<std::string>{
                           "ZELVIC| ZLVN04 |GetLiveFrame|(roixstart=4086 + roixsize=64 > chipoutputsizex=4096) || "
                           "(roiystart=100 + roiysize=2 > chipoutputsizey=4118)",
                           "ZELVIC| ZLVN04 |GetLiveFrame| GetLiveFrame  ERROR"}));
}

TEST_F(Zlvn04Lib, SetUpPerStreamMode) {
  struct Case {
    int streammode;
    // The A0 values expected, in the order sent: single-frame set-up sends its mode twice, live
    // set-up once.
    std::vector<uint8_t> modes;
    uint32_t bits, speed;
    int32_t skip;
  };
  const Case cases[] = {{0, {1, 1}, 16, 1, 0}, {1, {0}, 8, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streammode);
    lib().streammode = c.streammode;
    model().ClearPackets();
    model().ClearWrites();
    ASSERT_EQ(lib().InitChipRegs(h()), 0);
    std::vector<uint8_t> got;
    for (const Packet& p : model().Packets()) {
      EXPECT_EQ(p.op(), 0xA0) << "neither speed nor memory at set-up";
      got.push_back(static_cast<uint8_t>(p.Be(1, 1)));
    }
    EXPECT_EQ(got, c.modes);
    // Set-up must work through command packets alone, without an FPGA register write.
    EXPECT_TRUE(model().Writes(0xB9).empty());
    EXPECT_EQ(lib().cambits, c.bits);
    EXPECT_EQ(lib().zelvicspeed, c.speed);
    EXPECT_EQ(lib().skipframes, c.skip);
  }
  model().ClearWrites();
  // The register address travels in the request's index. The data is a single byte, so of 0x1234
  // only the low byte 0x34 is sent.
  EXPECT_GE(lib().WriteCMOS(h(), 0x3012, 0x1234), 0);
  const std::vector<usb3sim::Write> w = model().Writes(0xB8);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].value, 2);
  EXPECT_EQ(w[0].index, 0x3012);
  EXPECT_EQ(w[0].data, (sim::Bytes{0x34}));
}

// The depth changed while live: the stream is restarted for two-byte
// samples (12 significant bits) and frames keep coming at 16 bits.
TEST_F(Zlvn04Lib, SixteenBitsWhileLiveKeepsFramesComing) {
  sim::SetTestTimeLimit(std::chrono::seconds(280));  // whole frames, slow under the sanitizers
  zlvtime::SetScale(1);  // the stream's stops wait for its transfers in real time
  model().SetInLogLimit(0);
  lib().streammode = 1;
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  model().Run();
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 100, 64, 2), 0);
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  // The buffer is sized for the later 16-bit frames, 64 * 2 * 2 = 256 bytes, though the first
  // frames need half of that. The one byte more is a guard that shows a write past the end.
  std::vector<uint8_t> buf(64 * 2 * 2 + 1, 0xEE);
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  lib().isresolutionupdate = 0;
  // A result other than 0 means no frame this time, be it none ready or one skipped, so the call
  // is repeated until it succeeds or the wait runs out.
  ASSERT_TRUE(host::WaitFor([&] { return lib().GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()) == 0; }));
  EXPECT_EQ(bpp, 8u);
  ASSERT_EQ(lib().SetChipBitsMode(h(), 16), 0);
  // The chip's output depth is 12 here, but the stream and the frames handed out count 16 bits a
  // sample; buffers must be sized by the 16.
  EXPECT_EQ(lib().chipoutputbits, 12u);
  EXPECT_EQ(lib().lastlivebits, 16u) << "the stream runs with two-byte samples";
  EXPECT_EQ(model().FrameGeometry().bits, 16u);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 100, 64, 2), 0);
  // A second frame is asked for because the first alone would not show that the restarted stream
  // goes on.
  for (int frame = 0; frame < 2; frame++) {
    ASSERT_TRUE(host::WaitFor([&] { return lib().GetLiveFrame(h(), &w, &hh, &bpp, &ch, buf.data()) == 0; }))
        << frame;
    EXPECT_EQ(bpp, 16u);
    EXPECT_EQ(buf[64 * 2 * 2], 0xEE);
  }
  lib().StopLiveExposure(h());
}

}  // namespace
