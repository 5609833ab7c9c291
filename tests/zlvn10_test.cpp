// The camera of the ZLVN05 design with HDR and STD read modes: its tables,
// gain words by read mode, re-alignment by rows or row pairs, the set-up per
// read mode and stream mode as the camera receives it, FPGA register 142
// over starts and stops, binned areas by read mode. Its frames through the C
// interface are rows of newgen_host_test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <functional>
#include <vector>

#include "ZLVN10.h"
#include "host/newgen_line.h"
#include "host/register_cases.h"
#include "models/newgen_model.h"
#include "models/realign_scrambler.h"
#include "watchdog.h"

namespace {

using newgensim::NewgenCamera;
using newgensim::Packet;

TEST(Zlvn10Object, ConstructionAndReadModes) {
  ZLVN10 cam;
  EXPECT_EQ(cam.streammode, 0);
  EXPECT_EQ(cam.readmode, 0u);
  EXPECT_EQ(cam.epbulkin, 0x81);
  EXPECT_EQ(cam.camoffset, 22.0);
  EXPECT_EQ(cam.ccdpixelw, 11.0);
  EXPECT_EQ(cam.ccdchipw, 45.056);
  EXPECT_EQ(cam.ccdchiph, 22.528);
  EXPECT_EQ(cam.ccdimagew, 4096u);
  EXPECT_EQ(cam.ccdimageh, 2048u);
  EXPECT_EQ(cam.bayerpattern, 4u);
  newgenhost::ExpectReadModes(
      cam, 2, {{0, 0, 4096, 2048, "HDR MODE"}, {1, 0, 2048, 2048, "STD MODE"}, {2, -1, 0, 0, "NON-EXIST"}});
}

TEST(Zlvn10Object, CapabilitiesAndRanges) {
  ZLVN10 cam;
  newgenhost::ExpectCapabilities(cam, {0, 1, 5, 6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 34, 35, 48, 57, 58, 59, 60});
  newgenhost::ExpectRanges(cam, {{CONTROL_CONTRAST, 0, -1, 1, 0.1},
                                 {CONTROL_WBBLUE, 0, 8, 255, 1},
                                 {CONTROL_GAMMA, 0, 0, 2, 0.1},
                                 {CONTROL_GAIN, 0, 0, 255, 1},
                                 {CONTROL_OFFSET, 0, 0, 870, 1},
                                 {CONTROL_EXPOSETIME, 0, 50, 300000000.0, 100},
                                 {CONTROL_SPEED, 0, 0, 1, 1},
                                 {CONTROL_BITSMODE, 0, 8, 16, 8},
                                 {CONTROL_USBTRAFFIC, 0, 0, 60, 1},
                                 {CONTROL_COOLTEMP, 0, -50, 50, 0.5},
                                 {CONTROL_COOLPWM, 0, 0, 255, 1},
                                 {CAM_ISCOLOR, -1, 7, 7, 7}});
}

TEST(Zlvn10Object, GainWordsByReadMode) {
  struct Case {
    double gain;
    std::vector<uint16_t> hdr, std;
  };
  const Case cases[] = {
      {0, {1, 16, 2, 0, 0, 0}, {0, 8, 0, 8, 0, 8}},        {1, {2, 16, 2, 0, 0, 0}, {1, 8, 0, 8, 0, 8}},
      {3.5, {2, 16, 4, 0, 0, 0}, {3, 8, 0, 8, 0, 8}},      {6.9, {2, 16, 7, 0, 0, 0}, {6, 8, 0, 8, 0, 8}},
      {7, {2, 17, 7, 0, 0, 0}, {7, 8, 0, 8, 0, 8}},        {8, {2, 18, 7, 0, 0, 0}, {8, 8, 0, 8, 0, 8}},
      {8.5, {2, 18, 7, 0, 0, 0}, {8, 8, 0, 8, 0, 8}},      {20, {2, 30, 7, 0, 0, 0}, {8, 20, 0, 20, 0, 20}},
      {250, {2, 255, 7, 0, 0, 0}, {8, 250, 0, 250, 0, 250}}, {255, {2, 255, 7, 0, 0, 0}, {8, 255, 0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    const ZLVN10GainWords hdr = ZLVN10GainOf(c.gain, false), std = ZLVN10GainOf(c.gain, true);
    EXPECT_EQ(std::vector<uint16_t>(hdr.w, hdr.w + 6), c.hdr);
    EXPECT_EQ(std::vector<uint16_t>(std.w, std.w + 6), c.std);
  }
}

TEST(Zlvn10Object, Realignment) {
  // Round trips by read mode at 8 and 16 bits.
  for (int mode = 0; mode < 2; mode++) {
    const scramble::Layout& l = mode == 0 ? scramble::kZlvn10Hdr : scramble::kZlvn10Std;
    const uint32_t w = mode == 0 ? 4096 : 2048;
    for (uint32_t bytes : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << mode << " " << bytes);
      std::vector<uint8_t> ordered(size_t{w} * 4 * bytes);
      for (size_t i = 0; i < ordered.size(); i++) ordered[i] = static_cast<uint8_t>(i * 7 + i / 253);
      std::vector<uint8_t> f = scramble::Scramble(l, ordered.data(), w, 4, bytes, 0x0A0B0C0D);
      const std::vector<uint8_t> sent = f;
      ZLVN10PixelReAlignment(f.data(), static_cast<int>(w), 4, bytes == 1 ? 8 : 16, mode);
      EXPECT_EQ(f, scramble::Delivered(l, ordered.data(), w, 4, bytes, 0x0A0B0C0D));
      EXPECT_EQ(memcmp(f.data(), sent.data(), 4), 0);
    }
  }
  // STD: the second row pair begins with pixel 8 of its first group, and
  // that group's pixel 0 begins the pair's second row.
  std::vector<uint8_t> pairs(2048 * 4);
  for (size_t i = 0; i < pairs.size(); i++) pairs[i] = static_cast<uint8_t>(i * 13 + i / 256);
  std::vector<uint8_t> got = pairs;
  ZLVN10PixelReAlignment(got.data(), 2048, 4, 8, 1);
  EXPECT_EQ(got[2 * 2048], pairs[2 * 2048 + 8]);
  EXPECT_EQ(got[3 * 2048], pairs[2 * 2048]);
  // HDR: the row's pixel 0 goes to segment 8, at pixel 2048.
  got = pairs;
  ZLVN10PixelReAlignment(got.data(), 4096, 2, 8, 0);
  EXPECT_EQ(got[4096 + 2048], pairs[4096]);
  got = pairs;
  ZLVN10PixelReAlignment(got.data(), 2048, 4, 8, 2);
  EXPECT_EQ(got, pairs) << "another read mode leaves the frame";
}

class Zlvn10Lib : public newgenhost::NewgenLineTest<ZLVN10, 0x4203, 4058> {
 protected:
  const char* Profile() const override { return "ZLVN10"; }
};

// The class's own lines of each operation, byte for byte; a refused or
// repeated window says nothing.
TEST_F(Zlvn10Lib, LogLinesOfEachOperation) {
  struct Case {
    const char* name;
    std::function<void(ZLVN10&, void*)> call;
    std::vector<std::string> lines;
  };
  const std::string res = "ZELVIC | ZLVN10 | SetChipResolution |";
  const std::string burst = "Not implemented";
  const std::string single = "ZELVIC | ZLVN10 | BeginSingleExposure |";
  const uint16_t seq = ZLVN10::seq;
  const Case cases[] = {
      {"set-up", [](ZLVN10& c, void* h) { c.InitChipRegs(h); },
       {"ZELVIC | ZLVN10 | InitChipRegs ", "ZELVIC|ZLVN10|SetChipBitsMode|SetChipBitsMode",
        "ZELVIC|ZLVN10|SetChipBitsMode|16bits mode", "ZELVIC | ZLVN10 | InitChipRegs | ResetParameters",
        "ZELVIC | ZLVN10 | ResetParameters BEGIN ",
        "ZELVIC | ZLVN10::SetChipGain SetGain=1.000000 Analog Gain=2  Digital Gain=16",
        "ZELVIC | ZLVN10 | ResetParameters END"}},
      {"exposure", [](ZLVN10& c, void* h) { c.SetChipExposeTime(h, 1000); },
       {"ZELVIC | ZLVN10 SetChipExposeTime begin"}},
      {"offset", [](ZLVN10& c, void* h) { c.SetChipOffset(h, 40); }, {}},
      {"speed", [](ZLVN10& c, void* h) { c.SetChipSpeed(h, 1); }, {}},
      {"8 bits", [](ZLVN10& c, void* h) { c.SetChipBitsMode(h, 8); },
       {"ZELVIC|ZLVN10|SetChipBitsMode|SetChipBitsMode", "ZELVIC|ZLVN10|SetChipBitsMode|8bits mode"}},
      {"window", [](ZLVN10& c, void* h) { c.SetChipResolution(h, 0, 0, 4096, 2048); },
       {res + " Last dimention not the same.last x,y,xsize,ysize,cambit 0 0 0 0 0",
        res + " Last dimention not the same.curr x,y,xsize,ysize,cambit 0 0 4096 2048 8",
        res + " the real resolution is 4096x2048",
        res + " chipoutputx=0 chipoutputy=0 chipoutputsizex=4096 chipoutputsizey=2048",
        res + " roixstart=0 roiystart=0 roixsize=4096 roiysize=2048"}},
      {"same window", [](ZLVN10& c, void* h) { c.SetChipResolution(h, 0, 0, 4096, 2048); }, {}},
      {"window off the sensor", [](ZLVN10& c, void* h) { c.SetChipResolution(h, 0, 1, 4096, 2048); }, {}},
      {"bins", [](ZLVN10& c, void* h) { c.SetChipBinMode(h, 1, 1); }, {"ZELVIC | ZLVN10 | SetChipBinMode | BIN11"}},
      {"single start", [](ZLVN10& c, void* h) { c.BeginSingleExposure(h); },
       {single + " START", single + " LOWLEVEL COMMAND A6 00 START SINGLE FRAME " + std::to_string(seq),
        single + " END"}},
      {"burst switch", [](ZLVN10& c, void* h) { c.EnableBurstMode(h, true); },
       {"ZELVIC|ZLVN10|EnableBurstMode|" + burst}},
      {"burst idle", [](ZLVN10& c, void* h) { c.SetBurstIDLE(h); }, {"ZELVIC|ZLVN10|EnableBurstMode|" + burst}},
      {"burst release", [](ZLVN10& c, void* h) { c.ReleaseBurstIDLE(h); },
       {"ZELVIC|ZLVN10|EnableBurstMode|" + burst}},
      {"frame counter", [](ZLVN10& c, void* h) { c.ResetFrameCounter(h); },
       {"ZELVIC|ZLVN10|ResetFrameCounter|" + burst}},
      {"burst start", [](ZLVN10& c, void* h) { c.BurstModeStart(h, 1); }, {"ZELVIC|ZLVN10|BurstModeStart|" + burst}},
      {"burst end", [](ZLVN10& c, void* h) { c.BurstModeEnd(h, 2); }, {"ZELVIC|ZLVN10|BurstModeEnd|" + burst}},
      {"burst count", [](ZLVN10& c, void* h) { c.EnableBurstCountFun(h, true); },
       {"ZELVIC|ZLVN10|EnableBurstCountFun|" + burst}},
  };
  lib().streammode = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newgenhost::LinesNaming("ZLVN10", [&] { c.call(lib(), h()); }), c.lines);
  }
}

// A single frame's own lines, in the class's name throughout.
TEST_F(Zlvn10Lib, LogLinesOfASingleFrame) {
  sim::SetTestTimeLimit(std::chrono::seconds(200));  // a whole frame, slow under the sanitizers
  int32_t r = -1;
  const std::vector<std::string> lines = newgenhost::SingleFrameLines(lib(), h(), "ZLVN10", 4096u * 2048 * 2 * 3, &r);
  EXPECT_EQ(r, 0);
  const std::string head = "ZELVIC | ZLVN10 | GetSingleFrame |";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       head + " START",
                       head + " Finished all read work  chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=16777216",
                       head + " ReadAsyZCamLiveFrame success", head + " chipoutputbits = 16",
                       head + " call SWIFT_MSBLSB16BITS", "ZELIC | ZLVN10 | GetSingleFrame |no debayer", head + " END"}));
}

// The set-up per read mode and stream mode: FPGA 39 := 2 first, the camera's
// read-out mode, speed 0, the depth, the gain words of the mode, the offset
// and the memory switch; the frame the camera then sends. A read mode set
// afterwards changes neither the frame nor the gain words until the next
// set-up.
TEST_F(Zlvn10Lib, SetUpPerReadModeAndStreamMode) {
  struct Case {
    int streammode;
    uint32_t readmode;
    uint8_t a0;
    uint8_t depth;
    uint8_t ddr;
    uint32_t width;
    std::vector<uint8_t> gain;  // the A4 packet for gain 20
  };
  const Case cases[] = {{0, 0, 3, 1, 1, 4096, {0xA4, 0, 2, 0, 30, 0, 7}},
                        {1, 0, 2, 0, 0, 4096, {0xA4, 0, 2, 0, 30, 0, 7}},
                        {0, 1, 1, 1, 1, 2048, {0xA4, 0, 8, 0, 20, 0, 0, 0, 20, 0, 0, 0, 20}},
                        {1, 1, 0, 0, 0, 2048, {0xA4, 0, 8, 0, 20, 0, 0, 0, 20, 0, 0, 0, 20}}};
  lib().camgain = 20;
  lib().camoffset = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.streammode << " " << c.readmode);
    model().ClearPackets();
    model().ClearWrites();
    lib().streammode = c.streammode;
    lib().readmode = c.readmode;
    ASSERT_EQ(lib().InitChipRegs(h()), 0);
    const std::vector<usb3sim::Write> w = model().Writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(regcase::Ws({w.front()}), (std::vector<regcase::W>{regcase::Fpga(39, 2)})) << "39 := 2 first";
    std::vector<sim::Bytes> sent;
    for (const Packet& p : model().Packets()) sent.push_back(p.bytes);
    EXPECT_EQ(sent, (std::vector<sim::Bytes>{P({0xA0, c.a0}), P({0xA1, 0}), P({0xA7, c.depth}), P(c.gain),
                                             P({0xA8, 0x01, 0x2C}), P({0xA9, c.ddr})}));
    EXPECT_EQ(lib().zelvicspeed, 0u);
    EXPECT_EQ(lib().cambits, c.streammode == 0 ? 16u : 8u);
    EXPECT_EQ(lib().ccdimagew, c.width);
    EXPECT_EQ(lib().ccdchipw, 11.0 * c.width / 1000);
    uint32_t ex, ey, esx, esy;
    lib().GetEffectiveArea(&ex, &ey, &esx, &esy);
    EXPECT_EQ(esx, c.width);
    EXPECT_EQ(esy, 2048u);
    ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 2), 0);
    EXPECT_EQ(lib().chipoutputsizex, c.width);
    EXPECT_EQ(model().FrameGeometry().width, c.width) << "the camera sends the mode's frame";
    // The other mode is stored only.
    ASSERT_EQ(lib().SetReadMode(h(), 1 - c.readmode), 0);
    ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 4), 0);
    EXPECT_EQ(lib().chipoutputsizex, c.width);
    model().ClearPackets();
    ASSERT_EQ(lib().SetChipGain(h(), 20), 0);
    ASSERT_EQ(model().Packets().size(), 1u);
    EXPECT_EQ(model().Packets()[0].bytes, P(c.gain)) << "the gain of the mode the camera runs";
  }
}

// The live path's lines: the begin and end of every read past the window
// test, the read's result, a dropped frame and a refused window.
TEST_F(Zlvn10Lib, LogLinesOfLiveFrames) {
  sim::SetTestTimeLimit(std::chrono::seconds(280));  // whole frames, slow under the sanitizers
  zlvtime::SetScale(1);  // the stream's stops wait for its transfers in real time
  model().SetInLogLimit(0);
  const newgenhost::LivePathLines l = newgenhost::LiveFrameLines(lib(), h(), [&] { model().Run(); });
  const std::string begin = "ZELVIC |ZLVN10|GetLiveFrame|Begin pW,pH,pBpp,pChannels ";
  const std::string ret = "ZELVIC |ZLVN10|GetLiveFrame|ReadAsyZCamLiveFrame ret ";
  const std::string end = "ZELVIC |ZLVN10|GetLiveFrame|END";
  EXPECT_EQ(l.miss, (std::vector<std::string>{begin + "0 0 0 0 0", ret + "-1", end}));
  EXPECT_EQ(l.dropResult, 4096 * 2048);
  EXPECT_EQ(l.drop, (std::vector<std::string>{begin + "64 2 8 1 0", ret + "8388608",
                                              "ZELVIC | ZLVTBASE DROPFRAME : SKIP one frame", end}));
  EXPECT_EQ(l.frameResult, 0);
  EXPECT_EQ(l.frame, (std::vector<std::string>{begin + "64 2 8 1 0", ret + "8388608",
                                               "ZELVIC|ZLVN10|GetLiveFrame|Frame Number  ", end}));
  EXPECT_EQ(l.refusedResult, -1);
  EXPECT_EQ(l.refused, (std::vector<std::string>{
                           begin + "64 2 8 1 0",
                           "ZELVIC | (roixstart=4086 + roixsize=64 > chipoutputsizex=4096) || (roiystart=100 + "
                           "roiysize=2 > chipoutputsizey=2048)",
                           "ZELVIC | zlvtbase | GetLiveFrame | ERROR"}));
}

// FPGA 142 is 1 from a live start to its stop and set by every single
// start; the single start counts.
TEST_F(Zlvn10Lib, RunRegisterOverStartsAndStops) {
  zlvtime::SetScale(1);  // the stream's stops wait for its transfers in real time
  model().SetInLogLimit(0);
  ASSERT_EQ(lib().InitRawRoiArray(0), 0);
  lib().streammode = 1;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  ASSERT_EQ(lib().SetChipResolution(h(), 0, 0, 64, 2), 0);
  model().ClearWrites();
  ASSERT_EQ(lib().BeginLiveExposure(h()), 0);
  ASSERT_EQ(lib().StopLiveExposure(h()), 0);
  lib().streammode = 0;
  ASSERT_EQ(lib().InitChipRegs(h()), 0);
  const uint16_t seq = ZLVN10::seq.load();
  ASSERT_EQ(lib().BeginSingleExposure(h()), 0);
  EXPECT_EQ(ZLVN10::seq.load(), static_cast<uint16_t>(seq + 1));
  std::vector<uint16_t> values;
  double last = -1;
  for (const usb3sim::Write& w : model().Writes(0xB9)) {
    if (w.index != 142) continue;
    values.push_back(w.value);
    EXPECT_GE(w.ms, last) << "in the order of the library's clock";
    last = w.ms;
  }
  EXPECT_EQ(values, (std::vector<uint16_t>{1, 0, 1}));
  // The single start sets it before the exposure.
  const std::vector<usb3sim::Write> all = model().Writes();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].index, 142);
  EXPECT_EQ(all.back().request, 0xD1);
  EXPECT_EQ(model().Exposures(), 1u);
}

// Bins by the mode the camera runs: the whole mode, or half of it; a window
// does not change the areas.
TEST_F(Zlvn10Lib, BinnedAreasByReadMode) {
  struct Case {
    uint32_t readmode, bin, w, h;
  };
  const Case cases[] = {{1, 2, 1024, 1024}, {1, 1, 2048, 2048}, {0, 2, 2048, 1024}, {0, 1, 4096, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.readmode << " " << c.bin);
    lib().readmode = c.readmode;
    ASSERT_EQ(lib().InitChipRegs(h()), 0);
    ASSERT_EQ(lib().SetChipBinMode(h(), c.bin, c.bin), 0);
    uint32_t x = 9, y = 9, w = 0, hh = 0;
    lib().GetEffectiveArea(&x, &y, &w, &hh);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(hh, c.h);
    EXPECT_EQ(lib().camxbin, c.bin);
    // A window leaves the areas as the bins set them.
    ASSERT_EQ(lib().SetChipResolution(h(), 8, 4, 64, 2), 0);
    lib().GetEffectiveArea(&x, &y, &w, &hh);
    EXPECT_EQ(std::vector<uint32_t>({x, y, w, hh}), std::vector<uint32_t>({0, 0, c.w, c.h}));
  }
  EXPECT_EQ(lib().SetChipBinMode(h(), 3, 3), 0) << "another bin is 1x1";
  EXPECT_EQ(lib().camxbin, 1u);
}

}  // namespace
