// Command packets of the cameras: the CCD register block, the low-level
// command packets, the interrupt channel, the register requests, and the
// exposure split of the live-only CCD.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ZLVCAM.h"
#include "host/command_fixture.h"

namespace {

// The tests call ZLVCAM directly and compare what a simulated camera logged, byte for byte, with
// packets written out by hand. The exposure split needs no bus, since getExpSetting is arithmetic
// on its arguments. The rest run on CommandChannelTest, which supplies the library object, a
// handle and the camera model. Their usual pattern is to clear the model's log, make one call, and
// check the result and the requests. The log, psize and intreadlen outlive a call, so a test sets
// or clears what it depends on. FailNext makes a coming transfer stall, to show the result of a
// failure.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- exposure split ---

struct ExpCase {
  const char* what;
  // t is the exposure. A to D follow the two outputs in the call; in the table's arithmetic C is
  // the row count and D the time per row, so C * D is the time of the full set of rows.
  double t, A, B, C, D;
  int32_t result;
  uint32_t n;
  int32_t rows;
};

// The long results follow from the numbers: t = 30, B = 2 and C * D = 10 leave 18 whole counts,
// and one more is 19. Then 30 - 19 - 2 = 9 remains, and 100 - 9 / 0.1 = 10 rows. A short exposure
// has no counts and gives 100 - (10 - 5) / 0.1 = 50 rows; at t = 0 the same sum is 150 and is cut
// to 100.
TEST(ExposureSplit, CountsAndRows) {
  const ExpCase cases[] = {
      {"short exposure: rows only", 10, 5, 2, 100, 0.1, 0, 0, 50},
      {"long exposure: counts plus rows", 30, 5, 2, 100, 0.1, 0, 19, 10},
      {"rows above the row count are cut to it", 0, 5, 2, 100, 0.1, 0, 0, 100},
      {"no whole count: one count", 12, 1, 5, 100, 0.1, 0, 1, 40},
      {"negative rows become 0", 10, 5, 2, 100, -0.1, 0, 19, 0},
      {"negative row count", 10, 5, 2, -3, 0.1, 0, 9, 0},
      // Values that would overflow the integer results saturate.
      {"huge exposure", 1e300, 5, 2, 100, 0.1, 0, UINT32_MAX, 0},
      {"infinite exposure", kInf, 5, 2, 100, 0.1, 0, UINT32_MAX, 0},
      {"tiny time per row", 10, 5, 2, 100, 1e-300, 0, 9, 100},
      {"huge row count", 10, 5, 2, 1e20, 0.1, 0, 0, INT32_MAX},
      // Timing constants that cannot be divided by are refused, with safe outputs.
      {"no time per row", 10, 5, 2, 100, 0, -1, 0, 0},
      {"no time per row, long exposure", 30, 5, 2, 100, 0, -1, 0, 0},
      {"NaN exposure", kNaN, 5, 2, 100, 0.1, -1, 0, 0},
      {"NaN constant", 30, 5, kNaN, 100, 0.1, -1, 0, 0},
  };
  ZLVCAM cam;
  for (const ExpCase& c : cases) {
    // A value no case expects, so that an output left unwritten shows, also in the refused cases,
    // which must give 0 for both.
    uint32_t n = 12345;
    int32_t rows = 12345;
    EXPECT_EQ(cam.getExpSetting(c.t, &n, &rows, c.A, c.B, c.C, c.D), c.result) << c.what;
    EXPECT_EQ(n, c.n) << c.what;
    EXPECT_EQ(rows, c.rows) << c.what;
  }
}

// A null output makes the result -1, but the other output is still filled: rows 10 and n 19, as in
// the long case above.
TEST(ExposureSplit, MissingOutputsAreRefused) {
  ZLVCAM cam;
  uint32_t n = 7;
  int32_t rows = 7;
  EXPECT_EQ(cam.getExpSetting(30, nullptr, &rows, 5, 2, 100, 0.1), -1);
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(cam.getExpSetting(30, &n, nullptr, 5, 2, 100, 0.1), -1);
  EXPECT_EQ(n, 19u);
}

// --- through the bus ---

using sim::Bytes;
using sim::Match;
using Kind = cmdsim::InterruptCommand::Kind;

// `length` bytes: zeros with the given prefix.
Bytes Packet(size_t length, Bytes prefix) {
  prefix.resize(length, 0);
  return prefix;
}

class CommandChannelTest : public cmdsim::CommandCameraTest<ZLVCAM> {
 protected:
  // Data of the vendor OUT requests with this code, oldest first.
  std::vector<Bytes> Sent(uint8_t request) {
    std::vector<Bytes> out;
    for (const sim::Request& r : model().Log(Match::ControlOut(request))) out.push_back(r.data);
    return out;
  }
  std::vector<Bytes> InterruptOut() {
    std::vector<Bytes> out;
    for (const sim::Request& r : model().Log(Match::Endpoint(cmdsim::CommandCamera::kIntOut))) out.push_back(r.data);
    return out;
  }
};

// --- low-level command packets ---

struct CommandCase {
  const char* what;
  std::function<int32_t(ZLVCAM&, void*)> call;
  Bytes packet;  // the whole packet the camera must receive
};

// Behind the command code the arguments go out high byte first, and the rest of the packet is 0:
// 1000000 is 0x000F4240 and is sent as 00 0F 42 40. Words such as 0x0102 and 0x0304 differ in both
// bytes, so a swap of bytes or of arguments shows.
TEST_F(CommandChannelTest, LowLevelPacketsGoldenBytes) {
  const CommandCase cases[] = {
      {"A0 read-out mode", [](ZLVCAM& c, void* h) { return c.LowLevelA0(h, 1, 0x1234, 0xABCD); },
       Packet(16, {0xA0, 0x01, 0x12, 0x34, 0xAB, 0xCD})},
      {"A1 speed", [](ZLVCAM& c, void* h) { return c.LowLevelA1(h, 7); }, Packet(16, {0xA1, 0x07})},
      {"A2 live window",
       [](ZLVCAM& c, void* h) { return c.LowLevelA2(h, 5, 0x0102, 0x0304, 0x0506, 0x0708); },
       Packet(16, {0xA2, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08})},
      {"A3 one second", [](ZLVCAM& c, void* h) { return c.LowLevelA3(h, 1000000); },
       Packet(16, {0xA3, 0x00, 0x0F, 0x42, 0x40})},
      {"A3 all bits", [](ZLVCAM& c, void* h) { return c.LowLevelA3(h, 0xFEDCBA98); },
       Packet(16, {0xA3, 0xFE, 0xDC, 0xBA, 0x98})},
      {"A4 gains",
       [](ZLVCAM& c, void* h) { return c.LowLevelA4(h, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C); },
       Packet(16, {0xA4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
      {"A4 gains and read-mode words",
       [](ZLVCAM& c, void* h) {
         // Eight words after the code take 17 bytes, one more than the usual 16-byte packet holds,
         // hence 32 here with the tail zero.
         return c.LowLevelA4_EX(h, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10);
       },
       Packet(32, {0xA4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
      {"A5 traffic", [](ZLVCAM& c, void* h) { return c.LowLevelA5(h, 30); }, Packet(16, {0xA5, 30})},
      {"A6 start exposure", [](ZLVCAM& c, void* h) { return c.LowLevelA6(h, 0); }, Packet(16, {0xA6})},
      {"A7 16-bit", [](ZLVCAM& c, void* h) { return c.LowLevelA7(h, 1); }, Packet(16, {0xA7, 0x01})},
      {"A8 offsets",
       [](ZLVCAM& c, void* h) { return c.LowLevelA8(h, 0xF1F2, 0xF3F4, 0xF5F6, 0xF7F8, 0xF9FA, 0xFBFC); },
       Packet(16, {0xA8, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC})},
      {"A9 DDR on", [](ZLVCAM& c, void* h) { return c.LowLevelA9(h, 0xFF, 0); },
       Packet(16, {0xA9, 0xFF, 0x00, 0x00, 0x00, 0x00})},
      {"A9 with a word", [](ZLVCAM& c, void* h) { return c.LowLevelA9(h, 0x11, 0x01020304); },
       Packet(16, {0xA9, 0x11, 0x01, 0x02, 0x03, 0x04})},
      {"B0", [](ZLVCAM& c, void* h) { return c.LowLevelB0(h, 3); }, Packet(16, {0xB0, 0x03})},
  };
  for (const CommandCase& c : cases) {
    model().ClearLog();
    EXPECT_EQ(c.call(lib(), h()), 0) << c.what;
    const std::vector<sim::Request> log = model().Log();
    ASSERT_EQ(log.size(), 1u) << c.what;
    // A vendor request from host to device. The command code travels in the data and not in
    // bRequest, which is 0xD1 for the whole table.
    EXPECT_EQ(log[0].setup.bmRequestType, 0x40) << c.what;
    EXPECT_EQ(log[0].setup.bRequest, 0xD1) << c.what;
    EXPECT_EQ(log[0].setup.wValue, 0) << c.what;
    EXPECT_EQ(log[0].setup.wIndex, 0) << c.what;
    EXPECT_EQ(log[0].data, c.packet) << c.what;
  }
}

TEST_F(CommandChannelTest, LowLevelResultsAndStatusReads) {
  model().FailNext(Match::ControlOut(0xD1), sim::Fault::Stall());
  EXPECT_EQ(lib().LowLevelA3(h(), 1), -1);
  EXPECT_EQ(lib().LowLevelAD(h()), 0);
  lowlevelstatus st{};
  EXPECT_EQ(lib().LowLevelGetStatus(h(), &st), 0);
  EXPECT_EQ(lib().LowLevelGetDebugData(h(), &st), 0);
  model().FailNext(Match::ControlIn(0xD2), sim::Fault::Stall());
  EXPECT_EQ(lib().LowLevelGetStatus(h(), &st), -1);
  const std::vector<sim::Request> in = model().Log(Match::Of(sim::Kind::Control) && Match::If([](const sim::Request& r) {
                                                    return r.in;
                                                  }));
  // Three reads: two of the status, the stalled one included, and one of the debug data.
  // LowLevelAD succeeds without a control read, or there would be four.
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[0].setup.bRequest, 0xD2);
  EXPECT_EQ(in[1].setup.bRequest, 0xD3);
  for (const sim::Request& r : in) EXPECT_EQ(r.setup.wLength, 64);
}

// --- interrupt channel ---

struct InterruptCase {
  const char* what;
  std::function<int32_t(ZLVCAM&, void*)> call;
  Bytes packet;
  Kind kind;
  uint32_t value;
};

// In the cooler's last byte bit 0 is the fan, and bit 7 is set when the cooler value is not 0: 200
// with the fan off gives 0x80, 5 with fan 255 gives 0x81, 0 with fan 1 gives 0x01. The exposure
// count is sent as its low 24 bits, so 0x01020304 loses the 01.
TEST_F(CommandChannelTest, InterruptCommandsGoldenBytes) {
  const InterruptCase cases[] = {
      {"cooler off, fan on", [](ZLVCAM& c, void* h) { return c.setKM305FromInterrupt(h, 0, 1); }, {0x01, 0x00, 0x01},
       Kind::Cooler, 0},
      {"cooler 200, fan off", [](ZLVCAM& c, void* h) { return c.setKM305FromInterrupt(h, 200, 0); },
       {0x01, 0xC8, 0x80}, Kind::Cooler, 200},
      {"cooler 5, fan 255", [](ZLVCAM& c, void* h) { return c.setKM305FromInterrupt(h, 5, 255); },
       {0x01, 0x05, 0x81}, Kind::Cooler, 5},
      {"exposure count", [](ZLVCAM& c, void* h) { return c.setTobrelExp_INT(h, 0x01020304); },
       {0x04, 0x02, 0x03, 0x04}, Kind::Exposure, 0x020304},
      {"live rows", [](ZLVCAM& c, void* h) { return c.setTobrelLiveExp_INT(h, 0x1234); }, {0x05, 0x12, 0x34},
       Kind::LiveRows, 0x1234},
      {"gain", [](ZLVCAM& c, void* h) { return c.setTobrelGain_INT(h, 0xBEEF); }, {0x02, 0xBE, 0xEF}, Kind::Gain,
       0xBEEF},
      {"digital gain", [](ZLVCAM& c, void* h) { return c.setTobrelDigitalGain_INT(h, 9); }, {0x06, 0x09},
       Kind::DigitalGain, 9},
      {"guider off", [](ZLVCAM& c, void* h) { return c.setDisableGuider_INT(h); }, {0xFD}, Kind::DisableGuider, 0},
      {"force stop", [](ZLVCAM& c, void* h) { return c.sendForceStop(h); }, {0x00}, Kind::ForceStop, 0},
  };
  for (const InterruptCase& c : cases) {
    model().ClearLog();
    const size_t before = model().Commands().size();
    EXPECT_EQ(c.call(lib(), h()), 0) << c.what;
    const std::vector<sim::Request> log = model().Log();
    ASSERT_EQ(log.size(), 1u) << c.what;
    EXPECT_EQ(log[0].endpoint, 0x01) << c.what;
    EXPECT_FALSE(log[0].in) << c.what;
    EXPECT_EQ(log[0].data, c.packet) << c.what;
    const std::vector<cmdsim::InterruptCommand> cmds = model().Commands();
    ASSERT_EQ(cmds.size(), before + 1) << c.what;
    EXPECT_EQ(cmds.back().kind, c.kind) << c.what;
    EXPECT_EQ(cmds.back().value, c.value) << c.what;
  }
  uint8_t raw[3] = {9, 8, 7};
  EXPECT_EQ(lib().sendInterrupt(h(), 3, raw), 0);
  EXPECT_EQ(InterruptOut().back(), (Bytes{9, 8, 7}));
  model().FailNext(Match::Endpoint(0x01), sim::Fault::Stall());
  EXPECT_EQ(lib().setKM305FromInterrupt(h(), 1, 1), -1);
}

TEST_F(CommandChannelTest, StatusReadsTakeTheThermistorValue) {
  cmdsim::ThermalModel still;
  // No drift: with rate 0 the temperature stays at -12.5, so one expected reading serves the cases
  // below.
  still.rate = 0;
  still.temperature = -12.5;
  model().SetThermal(still);
  const int16_t want = cmdsim::ThermalModel::Reading(-12.5);
  ASSERT_LT(want, 0);  // the value is signed

  // Status blocks of 4 bytes, of the USB2 line's 64, and longer than the
  // 64-byte block: the reading stays right and nothing is overrun.
  struct Case {
    // intreadlen is what the library is told, statusLength what the camera sends, and asked what
    // the transfer requested. The length counts by its low 8 bits: 0x1C8 is 456, but 0xC8 = 200 is
    // asked for, so 255 is the largest block.
    uint32_t intreadlen;
    size_t statusLength;
    size_t asked;
  };
  const Case cases[] = {{4, 4, 4}, {64, 64, 64}, {200, 200, 200}, {255, 255, 255}, {0x1C8, 200, 200}};
  for (const Case& c : cases) {
    model().ClearLog();
    model().SetStatusLength(c.statusLength);
    lib().intreadlen = c.intreadlen;
    EXPECT_EQ(lib().getKM305FromInterrupt(h()), want) << c.intreadlen;
    const std::vector<sim::Request> log = model().Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].endpoint, 0x81);
    EXPECT_TRUE(log[0].in);
    EXPECT_EQ(log[0].length, c.asked) << c.intreadlen;
  }

  lib().intreadlen = 4;
  model().SetStatusLength(4);
  uint8_t buf[4] = {};
  EXPECT_EQ(lib().getFromInterrupt(h(), 4, buf), 0);
  // The reading is in bytes 1 and 2, high byte first; the cast to int16_t brings back the sign,
  // which the joined int does not have.
  EXPECT_EQ(static_cast<int16_t>((buf[1] << 8) | buf[2]), want);
  model().FailNext(Match::Endpoint(0x81), sim::Fault::Stall());
  // This lower call reports a failure as 0xFF, not as -1 like the senders.
  EXPECT_EQ(lib().getFromInterrupt(h(), 4, buf), 0xFF);
}

// --- register requests ---

TEST_F(CommandChannelTest, RegisterRequests) {
  struct Case {
    const char* what;
    std::function<int32_t(ZLVCAM&, void*)> call;
    uint8_t request;
    // wIndex carries the register in the three writes. The value travels differently: in wValue
    // for the FPGA, as one data byte cut from 0x1234 to 0x34 for the sensor, and as two data bytes
    // for the two-byte write.
    uint16_t wValue, wIndex;
    Bytes data;
  };
  const Case cases[] = {
      {"FPGA register", [](ZLVCAM& c, void* h) { return c.WriteOrbinFPGA(h, 0x1E, 0x00FF); }, 0xB9, 0x00FF, 0x1E,
       {0x00}},
      {"sensor register",
       [](ZLVCAM& c, void* h) {
         // No result is taken from this call, so the 0 below is the row's own, and the logged
         // request is what checks the write.
         c.WriteOrbinCMOS(h, 0x3012, 0x1234);
         return 0;
       },
       0xB8, 0x81, 0x3012, {0x34}},
      {"two-byte sensor register", [](ZLVCAM& c, void* h) { return c.I2CTwoWrite(h, 0x3012, 0xABCD); }, 0xBB, 0,
       0x3012, {0xAB, 0xCD}},
  };
  for (const Case& c : cases) {
    model().ClearLog();
    EXPECT_EQ(c.call(lib(), h()), 0) << c.what;
    const std::vector<sim::Request> log = model().Log();
    ASSERT_EQ(log.size(), 1u) << c.what;
    EXPECT_EQ(log[0].setup.bmRequestType, 0x40) << c.what;
    EXPECT_EQ(log[0].setup.bRequest, c.request) << c.what;
    EXPECT_EQ(log[0].setup.wValue, c.wValue) << c.what;
    EXPECT_EQ(log[0].setup.wIndex, c.wIndex) << c.what;
    EXPECT_EQ(log[0].data, c.data) << c.what;
  }
  EXPECT_EQ(model().Fpga().at(0x1E), 0x00FF);
  // Still 0x34 after the two-byte write to the same register: the model holds the two kinds apart,
  // and I2CTwoRead below gets 0xABCD.
  EXPECT_EQ(model().Sensor().at(0x3012), 0x34);

  // Reads: what the camera holds, high byte first; a stalled read gives the
  // request's -1 cut to 16 bits.
  model().SetI2CTwo(0x0100, 0x1234);
  EXPECT_EQ(lib().I2CTwoRead(h(), 0x0100), 0x1234);
  EXPECT_EQ(lib().I2CTwoRead(h(), 0x3012), 0xABCD);
  const sim::Request last = model().Log().back();
  EXPECT_EQ(last.setup.bmRequestType, 0xC0);
  EXPECT_EQ(last.setup.bRequest, 0xB7);
  EXPECT_EQ(last.setup.wValue, 0);
  EXPECT_EQ(last.setup.wIndex, 0x3012);
  EXPECT_EQ(last.setup.wLength, 2);
  model().FailNext(Match::ControlIn(0xB7), sim::Fault::Stall());
  EXPECT_EQ(lib().I2CTwoRead(h(), 0x0100), 0xFFFF);
  model().FailNext(Match::ControlOut(0xB9), sim::Fault::Stall());
  EXPECT_EQ(lib().WriteOrbinFPGA(h(), 1, 2), -1);
}

// --- CCD register blocks ---

using Sender = int32_t (ZLVCAM::*)(void*, struct ccdreg, uint32_t, uint32_t*, uint32_t*);
// Both block senders share one signature, so a pointer to member lets a test run the same cases on
// the two. The flag old selects the expectations that differ: the zero exposure, the padding count
// and bytes 59 and 60.
struct SenderKind {
  const char* name;
  Sender send;
  bool old;
};
const SenderKind kSenders[] = {{"New", &ZLVCAM::sendRegisterZELVICNew, false},
                               {"Old", &ZLVCAM::sendRegisterZELVICOld, true}};

// One field set alone and the packet bytes it must give.
struct FieldCase {
  const char* field;
  std::function<void(struct ccdreg&)> set;
  std::vector<std::pair<size_t, uint8_t>> bytes;
};

// Two-byte fields go high byte first. EXPTIME has three bytes, so its top 0xFF must vanish without
// touching byte 1. PKT53L and PKT53H share byte 53 as its low and high half: 0xF5 leaves 0x05, and
// 0x0A becomes 0xA0.
const FieldCase kFields[] = {
    {"GAIN", [](struct ccdreg& r) { r.GAIN = 0xA1; }, {{0, 0xA1}}},
    {"OFFSET", [](struct ccdreg& r) { r.OFFSET = 0xA2; }, {{1, 0xA2}}},
    {"EXPTIME", [](struct ccdreg& r) { r.EXPTIME = 0xFFA3B4C5; }, {{2, 0xA3}, {3, 0xB4}, {4, 0xC5}}},
    {"HBIN", [](struct ccdreg& r) { r.HBIN = 0xA4; }, {{5, 0xA4}}},
    {"VBIN", [](struct ccdreg& r) { r.VBIN = 0xA5; }, {{6, 0xA5}}},
    {"LineSize", [](struct ccdreg& r) { r.LineSize = 0xB1B2; }, {{7, 0xB1}, {8, 0xB2}}},
    {"VericalSize", [](struct ccdreg& r) { r.VericalSize = 0xB3B4; }, {{9, 0xB3}, {10, 0xB4}}},
    {"SKIP_TOP", [](struct ccdreg& r) { r.SKIP_TOP = 0xB5B6; }, {{11, 0xB5}, {12, 0xB6}}},
    {"SKIP_BOTTOM", [](struct ccdreg& r) { r.SKIP_BOTTOM = 0xB7B8; }, {{13, 0xB7}, {14, 0xB8}}},
    {"PKT15", [](struct ccdreg& r) { r.PKT15 = 0xB9BA; }, {{15, 0xB9}, {16, 0xBA}}},
    {"PKT19", [](struct ccdreg& r) { r.PKT19 = 0xBBBC; }, {{19, 0xBB}, {20, 0xBC}}},
    {"PKT22", [](struct ccdreg& r) { r.PKT22 = 0xC1; }, {{22, 0xC1}}},
    {"PKT29", [](struct ccdreg& r) { r.PKT29 = 0xC2C3; }, {{29, 0xC2}, {30, 0xC3}}},
    {"PKT32", [](struct ccdreg& r) { r.PKT32 = 0xC4; }, {{32, 0xC4}}},
    {"SPEED", [](struct ccdreg& r) { r.SPEED = 0xC5; }, {{33, 0xC5}}},
    {"PKT35", [](struct ccdreg& r) { r.PKT35 = 0xC6; }, {{35, 0xC6}}},
    {"PKT36", [](struct ccdreg& r) { r.PKT36 = 0xC7; }, {{36, 0xC7}}},
    {"PKT37", [](struct ccdreg& r) { r.PKT37 = 0xC8; }, {{37, 0xC8}}},
    {"PKT38", [](struct ccdreg& r) { r.PKT38 = 0xC9; }, {{38, 0xC9}}},
    {"PKT42", [](struct ccdreg& r) { r.PKT42 = 0xCA; }, {{42, 0xCA}}},
    {"PKT46", [](struct ccdreg& r) { r.PKT46 = 0xCB; }, {{46, 0xCB}}},
    {"SKIP_PIX", [](struct ccdreg& r) { r.SKIP_PIX = 0xD1D2; }, {{47, 0xD1}, {48, 0xD2}}},
    {"SHUTTER", [](struct ccdreg& r) { r.SHUTTER = 0xD3; }, {{51, 0xD3}}},
    {"PKT52", [](struct ccdreg& r) { r.PKT52 = 0xD4; }, {{52, 0xD4}}},
    {"PKT53L", [](struct ccdreg& r) { r.PKT53L = 0xF5; }, {{53, 0x05}}},  // low nibble only
    {"PKT53H", [](struct ccdreg& r) { r.PKT53H = 0x0A; }, {{53, 0xA0}}},
    {"PKT57", [](struct ccdreg& r) { r.PKT57 = 0xD5; }, {{57, 0xD5}}},
    {"PKT58", [](struct ccdreg& r) { r.PKT58 = 0xD6; }, {{58, 0xD6}}},
    {"PKT63", [](struct ccdreg& r) { r.PKT63 = 0xD7; }, {{63, 0xD7}}},
};

// The packet of an all-zero block with 2-byte transfer blocks: every frame
// size is a whole number of them, so the padding count is the exact-fit one.
Bytes BasePacket(bool old) {
  Bytes p(64, 0);
  if (old) {
    p[4] = 1;  // a zero exposure goes out as 1 ms
  } else {
    // Low byte of the New count: nothing left over, plus the 16 that New adds. Old counts the
    // leftover bytes alone, 0 here.
    p[18] = 16;
  }
  return p;
}

TEST_F(CommandChannelTest, EveryRegisterFieldLandsAtItsByte) {
  for (const SenderKind& s : kSenders) {
    struct ccdreg all {};
    Bytes allWant = BasePacket(s.old);
    for (const FieldCase& f : kFields) {
      struct ccdreg reg {};
      f.set(reg);
      f.set(all);
      Bytes want = BasePacket(s.old);
      for (auto [at, v] : f.bytes) want[at] = v;
      // Joined with OR since PKT53L and PKT53H meet in byte 53, 0x05 and 0xA0 making 0xA5. The Old
      // packet's default 1 in byte 4 disappears in EXPTIME's 0xC5, whose bit 0 is set too; a test
      // value with that bit clear would spoil allWant.
      for (auto [at, v] : f.bytes) allWant[at] |= v;
      model().ClearLog();
      uint32_t blocks = 0, patch = 0;
      EXPECT_EQ((lib().*s.send)(h(), reg, 2, &blocks, &patch), 0) << s.name << " " << f.field;
      const std::vector<Bytes> sent = Sent(0xB5);
      ASSERT_EQ(sent.size(), 2u) << s.name << " " << f.field;  // the block goes out twice
      EXPECT_EQ(sent[0], want) << s.name << " " << f.field;
      EXPECT_EQ(sent[1], want) << s.name << " " << f.field;
    }
    // All fields at once: none overwrites another.
    model().ClearLog();
    uint32_t blocks = 0, patch = 0;
    // By the size rule of FrameBlocksAndPadding, lines, rows and leading samples make 2 * (45490 *
    // 46004 + 53714) = 4185551348 bytes, just under 4 GiB. Larger test values for these fields
    // could get the block refused.
    EXPECT_EQ((lib().*s.send)(h(), all, 2, &blocks, &patch), 0) << s.name;
    ASSERT_EQ(Sent(0xB5).size(), 2u);
    EXPECT_EQ(Sent(0xB5)[1], allWant) << s.name;
  }
}

struct FrameCase {
  const char* what;
  uint16_t lines, rows, skipPix;
  uint32_t psize;
  // The frame is 2 * (lines * rows + skipPix) bytes, and blocks is that divided by the block size,
  // rounded up. patchOld is what the last block has over, in bytes; patchNew is half of it plus
  // 16. 3000 * 2000 gives 12000000 bytes, 11719 blocks of 1024, 256 bytes over and 256 / 2 + 16 =
  // 144. A psize of 0 stands for 1024.
  uint32_t blocks, patchNew, patchOld;
  uint32_t psizeAfter;
};

TEST_F(CommandChannelTest, FrameBlocksAndPadding) {
  const FrameCase cases[] = {
      // 12,000,000 bytes in 1024-byte blocks; a 16-bit (or int) frame size would wrap.
      {"worked example, default block size", 3000, 2000, 0, 0, 11719, 144, 256, 1024},
      {"same, block size given", 3000, 2000, 0, 1024, 11719, 144, 256, 1024},
      {"exact multiple", 512, 4, 0, 1024, 4, 16, 0, 1024},
      {"leading samples counted", 512, 4, 1, 1024, 5, (5 * 1024 - 4098) / 2 + 16, 5 * 1024 - 4098, 1024},
      {"empty frame", 0, 0, 0, 4096, 0, 16, 0, 4096},
      {"frame just under 4 GiB", 65535, 32768, 0, 1024, 4194240, 16, 0, 1024},
      // The Old count also goes out in bytes 59-60; the New one is cut to 16 bits.
      {"block larger than 64 KiB", 1, 1, 0, 1u << 20, 1, 524303, 1048574, 1u << 20},
      {"odd block size", 100, 3, 0, 7, 86, (86 * 7 - 600) / 2 + 16, 86 * 7 - 600, 7},
  };
  for (const FrameCase& c : cases) {
    for (const SenderKind& s : kSenders) {
      struct ccdreg reg {};
      reg.LineSize = c.lines;
      reg.VericalSize = c.rows;
      reg.SKIP_PIX = c.skipPix;
      model().ClearLog();
      lib().psize = 0;
      uint32_t blocks = 0, patch = 0;
      EXPECT_EQ((lib().*s.send)(h(), reg, c.psize, &blocks, &patch), 0) << c.what << " " << s.name;
      EXPECT_EQ(blocks, c.blocks) << c.what << " " << s.name;
      const uint32_t wantPatch = s.old ? c.patchOld : c.patchNew;
      EXPECT_EQ(patch, wantPatch) << c.what << " " << s.name;
      // The frame read that follows uses the block size the packet assumed.
      EXPECT_EQ(lib().psize, c.psizeAfter) << c.what << " " << s.name;
      const std::vector<Bytes> sent = Sent(0xB5);
      ASSERT_EQ(sent.size(), 2u);
      // The low 16 bits go high byte first into bytes 17 and 18. For the 1 MiB block New gives
      // 524303 = 0x8000F and sends 00 0F; Old gives 1048574 = 0xFFFFE, sends FF FE here and 0F in
      // byte 60.
      EXPECT_EQ(sent[1][17], static_cast<uint8_t>(wantPatch >> 8)) << c.what << " " << s.name;
      EXPECT_EQ(sent[1][18], static_cast<uint8_t>(wantPatch)) << c.what << " " << s.name;
      EXPECT_EQ(sent[1][59], s.old ? static_cast<uint8_t>(wantPatch >> 24) : 0) << c.what << " " << s.name;
      EXPECT_EQ(sent[1][60], s.old ? static_cast<uint8_t>(wantPatch >> 16) : 0) << c.what << " " << s.name;
    }
  }
}

// 2 * (65535 * 65535 + 65535) is 8589803520 bytes, more than 32 bits hold. The refusal comes
// before any effect: outputs, psize and the bus stay untouched, though a psize of 0 would
// otherwise set 1024.
TEST_F(CommandChannelTest, FrameTooLargeToReadIsNotSent) {
  for (const SenderKind& s : kSenders) {
    struct ccdreg reg {};
    reg.LineSize = 65535;
    reg.VericalSize = 65535;
    reg.SKIP_PIX = 65535;
    uint32_t blocks = 77, patch = 77;
    lib().psize = 512;
    EXPECT_EQ((lib().*s.send)(h(), reg, 0, &blocks, &patch), -1) << s.name;
    EXPECT_EQ(blocks, 77u);
    EXPECT_EQ(patch, 77u);
    EXPECT_EQ(lib().psize, 512u);
  }
  EXPECT_TRUE(Sent(0xB5).empty());
}

// EXPTIME goes out as 24 bits: 70000 is 0x011170. Old raises a zero to 1, New sends it as 0.
TEST_F(CommandChannelTest, ExposureTimeBytes) {
  struct Case {
    uint32_t exptime;
    Bytes wantNew, wantOld;
  };
  const Case cases[] = {
      {0, {0, 0, 0}, {0, 0, 1}},
      {1, {0, 0, 1}, {0, 0, 1}},
      {70000, {0x01, 0x11, 0x70}, {0x01, 0x11, 0x70}},
      {0x12345678, {0x34, 0x56, 0x78}, {0x34, 0x56, 0x78}},  // bits above 23 dropped
  };
  for (const Case& c : cases) {
    for (const SenderKind& s : kSenders) {
      struct ccdreg reg {};
      reg.EXPTIME = c.exptime;
      model().ClearLog();
      uint32_t blocks = 0, patch = 0;
      ASSERT_EQ((lib().*s.send)(h(), reg, 0, &blocks, &patch), 0);
      const Bytes p = Sent(0xB5).back();
      EXPECT_EQ(Bytes(p.begin() + 2, p.begin() + 5), s.old ? c.wantOld : c.wantNew) << c.exptime << " " << s.name;
    }
  }
  struct ccdreg reg {};
  // Just the low half of PKT53L may count: 0x0F and 0x20 make 0x2F, where an uncut 0x1F would give
  // 0x3F.
  reg.PKT53L = 0x1F;
  reg.PKT53H = 2;
  uint32_t blocks = 0, patch = 0;
  ASSERT_EQ(lib().sendRegisterZELVICNew(h(), reg, 0, &blocks, &patch), 0);
  EXPECT_EQ(Sent(0xB5).back()[53], 0x2F);
}

// The block is sent twice, and a stall of the first send is not reported: the result is 0 if the
// second gets through. In the Old case the stall is moved to the second send, and the result is
// -1.
TEST_F(CommandChannelTest, RegisterBlockResultIsThatOfTheSecondSend) {
  struct ccdreg reg {};
  uint32_t blocks = 0, patch = 0;
  model().FailNext(Match::ControlOut(0xB5), sim::Fault::Stall());
  EXPECT_EQ(lib().sendRegisterZELVICNew(h(), reg, 0, &blocks, &patch), 0);
  model().FailNext(Match::ControlOut(0xB5), sim::Fault::Stall(), 1, 1);
  EXPECT_EQ(lib().sendRegisterZELVICOld(h(), reg, 0, &blocks, &patch), -1);
}

// Patch goes straight into bytes 17 and 18, high byte first, as the caller set it; the call is
// given no block size to work a count from. No field value repeats, so two swapped fields show.
TEST_F(CommandChannelTest, LiveOnlyRegisterSet) {
  TOBREG reg{};
  reg.LineSize = 0x0102;
  reg.Patch = 0x0304;
  reg.PKT32 = 0x11;
  reg.PKT36 = 0x22;
  reg.PKT58 = 0x33;
  reg.SPEED = 0x44;
  reg.PKT42 = 0x55;
  reg.PKT60 = 0x66;
  reg.PKT61 = 0x77;
  reg.PKT59 = 0x88;
  EXPECT_EQ(lib().sendRegisterTobrel(h(), reg), 0);
  Bytes want(64, 0);
  want[7] = 0x01;
  want[8] = 0x02;
  want[17] = 0x03;
  want[18] = 0x04;
  want[32] = 0x11;
  want[36] = 0x22;
  want[58] = 0x33;
  want[33] = 0x44;
  want[42] = 0x55;
  want[60] = 0x66;
  want[61] = 0x77;
  want[59] = 0x88;
  const std::vector<Bytes> sent = Sent(0xB5);
  ASSERT_EQ(sent.size(), 1u);  // once, unlike the CCD block
  EXPECT_EQ(sent[0], want);
}

}  // namespace
