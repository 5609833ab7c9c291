// The colour 1280 x 1024 camera with the 8-bit sensor packets, created by
// the class factory for its type (no product id leads to it) and driven as
// the SDK drives it over the real libusb against a simulated camera: what
// its sensor register file, window block and commands hold after each
// setting, as the camera decodes them; the exposure in frame periods, the
// two gain segments, offset and white balance, the two windows and the
// refused one, and the operations it answers without a transfer.
#include <gtest/gtest.h>
#include <libusb.h>
#include <sys/prctl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_factory.h"
#include "ZLVS12.h"
#include "fixture.h"
#include "models/usb2_model.h"

namespace {

using cmdsim::InterruptCommand;
using usb2sim::Usb2Camera;
using Kind = InterruptCommand::Kind;

// Each test starts with a camera object built by the factory in slot 0 of cydev and opened on a
// libusb handle, and then compares two sides: the fields the object stores and what model_
// received over the bus. The helpers below turn the received packets into register values so that
// the tests can state whole numbers.
class Zlvs12Test : public sim::BusTest {
 protected:
  // SetUp gives the simulated device this bus address and later picks it out of the libusb list by
  // the same address, so one constant has to serve both.
  static constexpr uint8_t kAddress = 5;

  void SetUp() override {
    BusTest::SetUp();
    EnableZELVICMessage(0);
    // The value is in nanoseconds and applies to the calling thread. With the usual slack of about
    // 50 microseconds, short sleeps in the driven code would end noticeably later than asked.
    prctl(PR_SET_TIMERSLACK, 1);
    model_ = std::make_shared<Usb2Camera>();
    device_ = bus->Add(usb2sim::Usb2SpecWithVideo(0x0921, kAddress, model_));
    ASSERT_EQ(libusb_init(nullptr), 0);
    // The factory leaves its object in cydev[0].camera, which is read next. The cast gives null if
    // type 1006 led to another class, and the assertion then stops the test before cam_ is used.
    ASSERT_EQ(InitZELVICClass(1006, 0), 0);
    cam_ = dynamic_cast<ZLVS12*>(cydev[0].camera);
    ASSERT_NE(cam_, nullptr);
    EXPECT_STREQ(cydev[0].id, "ZLVS12-C-");
    // As the open of a scanned camera leaves it: a libusb camera.
    cam_->usbtype = 3;
    libusb_device** list = nullptr;
    // A failed listing returns a negative count, so the loop does not run, handle_ stays null and
    // the assertion after the loop reports it.
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    for (ssize_t i = 0; i < n; i++) {
      if (libusb_get_device_address(list[i]) == kAddress) {
        EXPECT_EQ(cam_->ConnectCamera(list[i], &handle_), 0);
      }
    }
    // The 1 also drops the list's reference on each device. This comes after the connect because
    // list[i] has to stay valid until the device is open; a handle from libusb_open holds its own
    // reference.
    libusb_free_device_list(list, 1);
    ASSERT_NE(handle_, nullptr);
  }
  // GoogleTest runs this even after a fatal failure in SetUp, so both pointers may still be null.
  // The order matters: the handle is closed through the camera object before that object is
  // deleted, and libusb_exit comes after the close.
  void TearDown() override {
    if (cam_ != nullptr) {
      if (handle_ != nullptr) {
        EXPECT_EQ(cam_->DisConnectCamera(handle_), 0);
      }
      delete cam_;
    }
    // The object was deleted through cam_, so the slot would otherwise keep a dangling pointer
    // into the next test, which uses slot 0 again.
    cydev[0].camera = nullptr;
    ResetDeviceRecord(0);
    libusb_exit(nullptr);
    EnableZELVICMessage(1);
    BusTest::TearDown();
  }

  // Joins two neighbouring 8-bit registers, low byte at the lower number. Gain 30, for example,
  // arrives as 0x1C = 0x99 and 0x1D = 0x07, which gives 0x0799 = 1945. A register that was never
  // sent makes at() fail the test rather than read as 0.
  uint32_t Pair(uint8_t low) {
    const auto regs = model_->SensorPackets();
    return regs.at(low) | regs.at(static_cast<uint8_t>(low + 1)) << 8;
  }
  uint8_t Sensor(uint8_t reg) { return model_->SensorPackets().at(reg); }
  // The sensor registers in the order the packets came.
  std::vector<std::pair<uint8_t, uint8_t>> Packets() {
    // Byte 1 of a 19-byte packet is taken as the register and byte 2 as its value. Unlike the
    // register map, the list keeps order and repeated writes, which the pulse and the window
    // sequences depend on.
    std::vector<std::pair<uint8_t, uint8_t>> v;
    for (const usb3sim::Write& w : model_->Writes(0xB8)) {
      EXPECT_EQ(w.data.size(), 19u);
      EXPECT_EQ(w.value, 0);
      EXPECT_EQ(w.index, 0);
      v.emplace_back(w.data[1], w.data[2]);
    }
    return v;
  }
  // Pass a CommandCount() taken earlier. ClearWrites() leaves the command list alone, so a count
  // taken before it still marks the right place.
  std::vector<InterruptCommand> CommandsSince(size_t from) {
    auto all = model_->Commands();
    return std::vector<InterruptCommand>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }
  // True if register 0x05 was written among the packets still held, and then it must be exactly
  // one 1 followed by one 0. Clear the writes before the call under test, or an earlier pulse is
  // counted too.
  bool Pulsed() {
    std::vector<uint8_t> pulse;
    for (const auto& p : Packets())
      if (p.first == 0x05) pulse.push_back(p.second);
    if (pulse.empty()) return false;
    EXPECT_EQ(pulse, (std::vector<uint8_t>{1, 0}));
    return true;
  }

  std::shared_ptr<Usb2Camera> model_;
  sim::Device* device_ = nullptr;
  ZLVS12* cam_ = nullptr;
  void* handle_ = nullptr;
};

TEST_F(Zlvs12Test, ConstructionCapabilitiesAndRanges) {
  EXPECT_EQ(cam_->camtype, 1006u);
  EXPECT_EQ(cam_->epbulkin, 0x86);
  EXPECT_EQ(cam_->ccdimagew, 1280u);
  EXPECT_EQ(cam_->ccdimageh, 1024u);
  EXPECT_EQ(cam_->camgain, 30.0);
  EXPECT_EQ(cam_->camoffset, 10.0);
  EXPECT_EQ(cam_->camred2green, 30.0);
  EXPECT_EQ(cam_->bayerpattern, 3u);
  struct Has {
    CONTROL_ID id;
    int32_t answer;
  };
  // 0 means the camera has the control and -1 that it lacks it. The Bayer pattern is the
  // exception: its answer is the pattern number itself, 3 here, as in bayerpattern.
  for (const Has& c : {Has{CONTROL_WBRED, 0}, Has{CONTROL_GAIN, 0}, Has{CONTROL_OFFSET, 0}, Has{CONTROL_EXPOSETIME, 0},
                       Has{CONTROL_BITSMODE, 0}, Has{CAM_BIN2X2MODE, 0}, Has{CAM_ISCOLOR, 0}, Has{CAM_LIVEMODE, 0},
                       Has{CAM_BAYERPATTERN, 3}, Has{CONTROL_SPEED, -1}, Has{CONTROL_USBTRAFFIC, -1},
                       Has{CONTROL_GUIDEPORT, -1}, Has{CAM_OUTPUT16BIT, -1}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(cam_->IsChipHasFunction(c.id), c.answer);
  }
  struct Range {
    CONTROL_ID id;
    int32_t result;
    double min, max, step;  // 7 7 7: left as they were
  };
  // The range query does not follow the capability answers: speed and USB traffic give a range
  // here although IsChipHasFunction answers -1 for them. Gamma and brightness are refused and must
  // leave the three outputs untouched.
  for (const Range& c : {Range{CONTROL_WBRED, 0, 1, 100, 1}, Range{CONTROL_WBGREEN, 0, 1, 100, 1},
                         Range{CONTROL_GAIN, 0, 1, 100, 1}, Range{CONTROL_OFFSET, 0, 0, 255, 1},
                         Range{CONTROL_USBTRAFFIC, 0, 0, 255, 1}, Range{CONTROL_EXPOSETIME, 0, 1, 3600000000.0, 1},
                         Range{CONTROL_SPEED, 0, 0, 2, 1}, Range{CONTROL_BITSMODE, 0, 8, 8, 8},
                         Range{CONTROL_GAMMA, -1, 7, 7, 7}, Range{CONTROL_BRIGHTNESS, -1, 7, 7, 7}}) {
    SCOPED_TRACE(c.id);
    double lo = 7, hi = 7, step = 7;
    EXPECT_EQ(cam_->GetControlMinMaxStepValue(c.id, &lo, &hi, &step), c.result);
    EXPECT_EQ(lo, c.min);
    EXPECT_EQ(hi, c.max);
    EXPECT_EQ(step, c.step);
  }
}

// Speed and depth are stored only, binning is recorded for the caller, and
// frames, single exposures and cancels are refused: nothing is sent.
TEST_F(Zlvs12Test, WhatItAnswersWithoutATransfer) {
  model_->ClearWrites();
  EXPECT_EQ(cam_->SetChipSpeed(handle_, 2), 0);
  EXPECT_EQ(cam_->zelvicspeed, 2u);
  // A request for 16 bits succeeds, yet the stored depth stays 8.
  EXPECT_EQ(cam_->SetChipBitsMode(handle_, 16), 0);
  EXPECT_EQ(cam_->cambits, 8u);
  struct Bin {
    uint32_t w, h, bin;
  };
  // Only 2 x 2 is recorded as bin 2. The other pairs, 3 x 3 and the uneven 2 x 1 among them, still
  // return 0 but record 1 x 1. The last row repeats 2 x 2 to show that it can be entered again
  // after a 1.
  for (const Bin& b : {Bin{2, 2, 2}, Bin{3, 3, 1}, Bin{1, 1, 1}, Bin{2, 1, 1}, Bin{2, 2, 2}}) {
    // Set to 1 in each round so that the check below proves that the call itself clears it.
    cam_->focusmode = 1;
    EXPECT_EQ(cam_->SetChipBinMode(handle_, b.w, b.h), 0);
    EXPECT_EQ(cam_->camxbin, b.bin);
    EXPECT_EQ(cam_->camybin, b.bin);
    EXPECT_EQ(cam_->focusmode, 0);
  }
  // The filler values 0xEE and 7 show that the refused frame calls write neither to the buffer nor
  // to the sizes.
  std::vector<uint8_t> buf(16, 0xEE);
  uint32_t w = 7, h = 7, bpp = 7, ch = 7;
  EXPECT_EQ(cam_->BeginSingleExposure(handle_), -1);
  EXPECT_EQ(cam_->GetSingleFrame(handle_, &w, &h, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(cam_->GetLiveFrame(handle_, &w, &h, &bpp, &ch, buf.data()), -1) << "no frame reader";
  EXPECT_EQ(cam_->CancelExposing(handle_), -1);
  EXPECT_EQ(cam_->CancelExposingAndReadout(handle_), -1);
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(cam_->SetChipUSBTraffic(handle_, 10), -1) << "not implemented";
  EXPECT_TRUE(model_->Writes().empty());
  EXPECT_EQ(model_->CommandCount(), 0u);
  // The blank-frame check of the reserved slot.
  std::vector<uint8_t> zeros(12, 0), mark(12, 0);
  // The only nonzero byte is the last of 4 x 3 = 12, so it is found at full size and missed at 4 x
  // 2, where 8 bytes are read. The result 1 means blank; with a width of 0 no byte is read, and
  // the null pointer is accepted.
  mark[11] = 1;
  EXPECT_EQ(cam_->ReservedFunction(4, 3, 0, 0, zeros.data()), 1);
  EXPECT_EQ(cam_->ReservedFunction(4, 3, 9, 9, mark.data()), 0);
  EXPECT_EQ(cam_->ReservedFunction(4, 2, 0, 0, mark.data()), 1) << "the first 8 bytes only";
  EXPECT_EQ(cam_->ReservedFunction(0, 3, 0, 0, nullptr), 1);
  // Live mode: the video start, and a stop that sends nothing.
  EXPECT_EQ(cam_->BeginLiveExposure(handle_), 0);
  EXPECT_EQ(cam_->flagquit, 0);
  ASSERT_EQ(model_->Writes(0xB3).size(), 1u);
  EXPECT_EQ(model_->Writes(0xB3)[0].data, sim::Bytes{100});
  // Drops the start request so that the empty log below speaks for the stop alone.
  model_->ClearWrites();
  EXPECT_EQ(cam_->StopLiveExposure(handle_), 0);
  EXPECT_EQ(cam_->flagquit, 1);
  EXPECT_TRUE(model_->Writes().empty());
}

// The set-up: the exposure of the whole window's period, the gain, the
// whole window; offset and white balance are not sent, the colour gains
// are the window's 64.
TEST_F(Zlvs12Test, SetUpAsTheCameraDecodesIt) {
  ASSERT_EQ(cam_->InitChipRegs(handle_), 0);
  EXPECT_EQ(Pair(0x06), 0u);
  // 531 stands for 20 ms: half of the 40 ms period is 532 of 1064 lines, and 1063 - 532 = 531. The
  // period count at 0x06 is 0 because the exposure is shorter than one period.
  EXPECT_EQ(Pair(0x08), 531u);
  EXPECT_TRUE(Pulsed());
  EXPECT_EQ(Pair(0x1C), 1945u);
  EXPECT_EQ(Sensor(0x1E), 0);
  EXPECT_EQ(Sensor(0x01), 0);
  EXPECT_EQ(Pair(0x7C), 1064u);
  EXPECT_EQ(Pair(0x7E), 24000u);
  EXPECT_EQ(model_->SensorPackets().count(0x1F), 0u) << "no offset";
  const auto block = model_->LastWindowBlock();
  ASSERT_TRUE(block.has_value());
  // The last column and row are the first plus the size: 201 + 1280 = 1481 and 26 + 1024 = 1050.
  EXPECT_EQ(block->firstColumn, 201);
  EXPECT_EQ(block->lastColumn, 1481);
  EXPECT_EQ(block->firstRow, 26);
  EXPECT_EQ(block->lastRow, 1050);
  EXPECT_TRUE(block->restZero);
  const auto cmds = model_->Commands();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].kind, Kind::ForceStop);
  EXPECT_EQ(cmds[1].kind, Kind::WindowReadout);
  // The readout command carries the same two columns as the block, the first above the lower 16
  // bits: 0xC9 = 201 and 0x05C9 = 1481.
  EXPECT_EQ(cmds[1].value, 0xC905C9u);
  EXPECT_EQ(cmds[2].kind, Kind::ColourGains);
  EXPECT_EQ(cmds[2].value, 0x40404040u);
  EXPECT_EQ(cam_->psize, 1310720u);
  EXPECT_EQ(cam_->GetReadingProgress(handle_), 100.0);
}

TEST_F(Zlvs12Test, ExposureInFramePeriods) {
  struct Case {
    const char* what;
    bool small;
    double us;
    uint32_t periods, line;
    bool pulse;
  };
  // The period count stops at 65535, but the line still comes from the remainder of the uncapped
  // time: 3600 s leaves 8 ms of an 11 ms period, or 372 lines, and 511 - 372 = 139. The pulse is
  // sent when the count is 0.
  const Case cases[] = {
      {"20 ms", false, 20000, 0, 531, true},
      {"100 ms", false, 100000, 2, 531, false},
      {"one period exactly", false, 40000, 1, 1063, false},
      {"0 us", false, 0, 0, 1063, true},
      {"5 ms in the small window", true, 5000, 0, 278, true},
      {"one small period", true, 11000, 1, 511, false},
      {"65535 periods", false, 2621400000.0, 65535, 1063, false},
      {"past 65535 periods: the longest", false, 2621440000.0, 65535, 1063, false},
      {"the top of the range", false, 3600000000.0, 65535, 1063, false},
      {"the top in the small window", true, 3600000000.0, 65535, 139, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The window comes first because it decides the period that the exposure is divided by.
    ASSERT_EQ(cam_->SetChipResolution(handle_, 0, 0, c.small ? 640 : 1280, c.small ? 480 : 1024), 0);
    EXPECT_EQ(cam_->resolutionmode, c.small ? 1u : 0u);
    model_->ClearWrites();
    EXPECT_EQ(cam_->SetChipExposeTime(handle_, c.us), 0);
    EXPECT_EQ(cam_->camtime, c.us);
    EXPECT_EQ(Pair(0x06), c.periods);
    EXPECT_EQ(Pair(0x08), c.line);
    EXPECT_EQ(Pulsed(), c.pulse);
    // Two register pairs make four packets, and the pulse adds two.
    EXPECT_EQ(Packets().size(), c.pulse ? 6u : 4u);
  }
  // A window change sends no exposure.
  model_->ClearWrites();
  // The last case left the small window in place, so this is a real change. The exposure registers
  // keep the codes worked out for the old period until the exposure is set again.
  ASSERT_EQ(cam_->SetChipResolution(handle_, 0, 0, 1280, 1024), 0);
  for (const auto& p : Packets()) EXPECT_TRUE(p.first < 0x05 || p.first > 0x09) << int(p.first);
}

TEST_F(Zlvs12Test, TwoSegmentGainOffsetAndWhiteBalance) {
  struct Gain {
    double gain;
    uint32_t code;
    uint8_t segment;
  };
  // A higher gain means a lower code. The code falls from 4096 towards 512 over 0 to 50, then
  // starts again at 4096 with segment 63. Gains outside 0 to 100 take the nearest end, while
  // camgain keeps the value as given. The second 30 checks that the segment returns to 0.
  for (const Gain& g : {Gain{30, 1945, 0}, Gain{1, 4025, 0}, Gain{49.99, 512, 0}, Gain{50, 4096, 63},
                        Gain{99.99, 512, 63}, Gain{30, 1945, 0}, Gain{100, 512, 63}, Gain{0, 4096, 0},
                        Gain{-3, 4096, 0}, Gain{1e12, 512, 63}}) {
    SCOPED_TRACE(g.gain);
    EXPECT_EQ(cam_->SetChipGain(handle_, g.gain), 0);
    EXPECT_EQ(cam_->camgain, g.gain);
    EXPECT_EQ(Pair(0x1C), g.code);
    EXPECT_EQ(Sensor(0x1E), g.segment);
  }
  // The offset is cut to a whole number but not held to the 255 of its stated range: 300.7 goes
  // out as 300, which needs the high byte in 0x20.
  for (double v : {10.0, 255.0, 300.7, 0.0}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(cam_->SetChipOffset(handle_, v), 0);
    EXPECT_EQ(cam_->camoffset, v);
    EXPECT_EQ(Pair(0x1F), static_cast<uint32_t>(v));
  }
  // Each setter sends all three codes from the stored values.
  struct Balance {
    int colour;  // 0 red, 1 green, 2 blue
    double v;
    uint32_t command;  // R G G B
  };
  const size_t before = model_->CommandCount();
  // A balance value v becomes 64 + 1.91 v, cut to a whole number: 0 gives 0x40, 1 gives 0x41, 30
  // gives 0x79 and 100 gives 0xFF. Green fills the two middle bytes. The rows build on each other,
  // so their order matters.
  for (const Balance& b : {Balance{0, 30, 0x79797979}, Balance{0, 1, 0x41797979}, Balance{1, 100, 0x41FFFF79},
                           Balance{2, 0, 0x41FFFF40}, Balance{2, 100, 0x41FFFFFF}}) {
    SCOPED_TRACE(b.v);
    const int32_t r = b.colour == 0   ? cam_->SetChipWBRed(handle_, b.v)
                      : b.colour == 1 ? cam_->SetChipWBGreen(handle_, b.v)
                                      : cam_->SetChipWBBlue(handle_, b.v);
    EXPECT_EQ(r, 0);
    const InterruptCommand c = model_->LastCommand();
    EXPECT_EQ(c.kind, Kind::ColourGains);
    EXPECT_EQ(c.value, b.command);
  }
  EXPECT_EQ(model_->CommandCount() - before, 5u);
  // A window change sets the camera's gains to 64; the stored values stay.
  ASSERT_EQ(cam_->SetChipResolution(handle_, 0, 0, 640, 480), 0);
  EXPECT_EQ(model_->LastCommand().value, 0x40404040u);
  EXPECT_EQ(cam_->camred2green, 1.0);
  EXPECT_EQ(cam_->camgreen, 100.0);
}

TEST_F(Zlvs12Test, TwoWindowsRoundedAndTheRefusedOne) {
  struct Case {
    uint32_t x, y, w, h;
    bool small;
    uint32_t rx, ry, rw, rh;
  };
  // Starts and sizes are rounded up to multiples of 4, and the small window is chosen if the
  // rounded area ends within 640 x 480. 639 x 479 at (1, 1) becomes 640 x 480 at (4, 4), which
  // ends at 644 and so needs the full window; 636 x 476 at (4, 4) ends exactly on the edge and
  // fits.
  const Case cases[] = {
      {0, 0, 1280, 1024, false, 0, 0, 1280, 1024}, {0, 0, 640, 480, true, 0, 0, 640, 480},
      {1, 1, 639, 479, false, 4, 4, 640, 480},     {4, 4, 636, 476, true, 4, 4, 636, 476},
      {0, 0, 641, 100, false, 0, 0, 644, 100},     {1276, 1020, 1, 1, false, 1276, 1020, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    const size_t from = model_->CommandCount();
    model_->ClearWrites();
    ASSERT_EQ(cam_->SetChipResolution(handle_, c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(cam_->resolutionmode, c.small ? 1u : 0u);
    EXPECT_EQ(cam_->chipoutputsizex, c.small ? 640u : 1280u);
    EXPECT_EQ(cam_->chipoutputsizey, c.small ? 480u : 1024u);
    // The frame size follows the sensor window, not the smaller area the caller asked for.
    EXPECT_EQ(cam_->psize, c.small ? 307200u : 1310720u);
    EXPECT_EQ(cam_->roixstart, c.rx);
    EXPECT_EQ(cam_->roiystart, c.ry);
    EXPECT_EQ(cam_->roixsize, c.rw);
    EXPECT_EQ(cam_->roiysize, c.rh);
    EXPECT_EQ(cam_->camx, c.rw);
    EXPECT_EQ(cam_->camy, c.rh);
    EXPECT_EQ(cam_->lastx, c.rx);
    EXPECT_EQ(cam_->GetReadingProgress(handle_), 100.0);
    // The order is part of the check. The high bytes go first: 0x5D, 0xC0 is 24000 and 0x04, 0x28
    // is 1064 lines. The small window adds registers 0x16 to 0x18 and has 0x0200 = 512 lines.
    const std::vector<std::pair<uint8_t, uint8_t>> full = {{0x01, 0}, {0x7F, 0x5D}, {0x7E, 0xC0}, {0x7D, 0x04},
                                                           {0x7C, 0x28}};
    const std::vector<std::pair<uint8_t, uint8_t>> small = {{0x01, 2},    {0x16, 0x7C}, {0x17, 0xC1}, {0x18, 0x12},
                                                            {0x7F, 0x38}, {0x7E, 0x40}, {0x7D, 0x02}, {0x7C, 0x00}};
    EXPECT_EQ(Packets(), c.small ? small : full);
    const auto block = model_->LastWindowBlock();
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->lastColumn, c.small ? 841 : 1481);
    EXPECT_EQ(block->lastRow, c.small ? 506 : 1050);
    const auto cmds = CommandsSince(from);
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].kind, Kind::ForceStop);
    EXPECT_EQ(cmds[1].kind, Kind::WindowReadout);
    EXPECT_EQ(cmds[1].value, c.small ? 0xC90349u : 0xC905C9u);
    EXPECT_EQ(cmds[2].value, 0x40404040u);
    // Every call reprograms the camera.
    model_->ClearWrites();
    ASSERT_EQ(cam_->SetChipResolution(handle_, c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(Packets().size(), c.small ? 8u : 5u);
  }
  // Refused after rounding, near the top of the range too: nothing sent or
  // changed.
  struct Bad {
    uint32_t x, y, w, h;
  };
  // 1277 rounds to 1280, and 4 more columns pass the edge. The two huge values would wrap to 0 if
  // rounded up in 32 bits and then look like a valid window.
  for (const Bad& b : {Bad{1277, 0, 1, 1}, Bad{0, 0, 1281, 1}, Bad{0, 1021, 1, 4}, Bad{0xFFFFFFFEu, 0, 4, 4},
                       Bad{0, 0, 0xFFFFFFFDu, 4}}) {
    SCOPED_TRACE(testing::Message() << b.x << "," << b.y << " " << b.w << "x" << b.h);
    const size_t from = model_->CommandCount();
    const uint32_t mode = cam_->resolutionmode, rx = cam_->roixstart, rw = cam_->roixsize;
    model_->ClearWrites();
    EXPECT_EQ(cam_->SetChipResolution(handle_, b.x, b.y, b.w, b.h), -1);
    EXPECT_TRUE(model_->Writes().empty());
    EXPECT_EQ(model_->CommandCount(), from);
    EXPECT_EQ(cam_->resolutionmode, mode);
    EXPECT_EQ(cam_->roixstart, rx);
    EXPECT_EQ(cam_->roixsize, rw);
  }
}

}  // namespace
