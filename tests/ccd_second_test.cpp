// The second-generation CCD cameras through the C interface against the
// simulated camera on its streaming product id: the register blocks the
// camera decodes, frames pixel by pixel in every bin mode and window, the
// defect columns of the EEPROM, the two coolers, the accessories, and
// exposures that are cancelled, lose their camera or are closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVABASE.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"
#include "host/camera_host.h"
#include "models/ccd_model.h"
#include "models/usb3_model.h"

namespace {

using ccdsim::Block;
using ccdsim::CcdCamera;

// Base counts both skips in sensor lines and Binned counts both in binned lines. Readout counts
// the top in sensor lines and the bottom in binned lines, and has no 24-line margin in the frame.
// Frames::Take holds the formulas.
enum class Win { Base, Binned, Readout };  // how the model's window counts skipped lines

struct Camera {
  const char* name;
  uint16_t pid;
  const char* prefix;
  Win window;
};
// The prefix is handed to OpenTheCamera and its spelling is not uniform: ZLVA07 has no hyphen
// before the M, while ZLVA09 and ZLVA10 carry "-Series-". Copy it exactly when adding a camera.
const Camera kA01{"ZLVA01", 0x8311, "ZLVA01-M-", Win::Base};
const Camera kA02{"ZLVA02", 0x9001, "ZLVA02-M-", Win::Base};
const Camera kA03{"ZLVA03", 0x1623, "ZLVA03-M-", Win::Base};
const Camera kA04{"ZLVA04", 0x1633, "ZLVA04-M-", Win::Base};
const Camera kA05{"ZLVA05", 0x1651, "ZLVA05-M-", Win::Base};
const Camera kA06{"ZLVA06", 0x1671, "ZLVA06-M-", Win::Readout};
const Camera kA07{"ZLVA07", 0x2951, "ZLVA07M-", Win::Base};
const Camera kA08{"ZLVA08", 0x6953, "ZLVA08-M-", Win::Binned};
const Camera kA09{"ZLVA09", 0xA815, "ZLVA09-Series-M-", Win::Base};
const Camera kA10{"ZLVA10", 0x8323, "ZLVA10-Series-M-", Win::Base};

class CcdHost : public host::CameraHostTest<CcdCamera> {
 protected:
  // Puts a fresh simulated camera on the bus and opens it through the C interface. A pid of 0
  // takes the model's own product id; another value tests a second id of the same model.
  void* Open(const Camera& c, uint16_t pid = 0) {
    model_ = std::make_shared<CcdCamera>(ccdsim::Layout::Old, ccdsim::Framing::Stream);
    if (eeprom_) model_->SetEeprom(*eeprom_);
    device_ = bus->Add(ccdsim::CcdSpec(0x1618, pid != 0 ? pid : c.pid, 7, model_));
    return OpenTheCamera(c.prefix);
  }
  static ZLVABASE& Cam(void* h) { return *ZlvCameraAs<ZLVABASE>(h); }
  // One byte longer than the library asks for and filled with 0xEE, so that a write past the end
  // of a full frame shows in the last byte.
  std::vector<uint8_t> HostBuffer(void* handle) { return std::vector<uint8_t>(GetZELVICMemLength(handle) + 1u, 0xEE); }
  // Counts since the camera was made, including whatever opening it sent. Tests therefore compare
  // against a count taken just before the call they check.
  size_t CoolerCommands() {
    size_t n = 0;
    for (const auto& c : model().Commands()) n += c.kind == cmdsim::InterruptCommand::Kind::Cooler;
    return n;
  }
  uint32_t LastDrive() {
    // 1000 does not fit the one-byte drive, so a result of 1000 means that no cooler command was
    // sent at all.
    uint32_t v = 1000;
    for (const auto& c : model().Commands())
      if (c.kind == cmdsim::InterruptCommand::Kind::Cooler) v = c.value;
    return v;
  }
  // ZLVA09 exposing a 100-line window, its camera set up by `fault` to stop
  // or unplug in the middle of the frame.
  void* OpenExposing(const std::function<void(CcdCamera&)>& fault) {
    void* h = Open(kA09);
    if (h == nullptr) return nullptr;
    // The window is set before the fault is armed and the fault before the exposure, so the fault
    // is in place when the first byte of this frame is sent.
    EXPECT_EQ(SetZELVICResolution(h, 0, 0, 3584, 100), 0);
    fault(model());
    EXPECT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
    return h;
  }
  // Must be filled before Open, which hands it to the model ahead of the library's first access.
  // Left empty, the model keeps its own contents.
  std::optional<std::vector<uint8_t>> eeprom_;
};

struct Window {
  uint32_t x, y, w, h;
};

// --- frames, pixel by pixel, and the blocks the camera decoded ---

struct Shot {
  // With bin 3 the register block therefore shows a 2x2 read-out, and Take converts the window to
  // those pixels before it compares.
  uint32_t bin;  // 3: the camera reads 2x2 and the host shrinks
  Window window;  // in pixels of the bin mode's output
  bool ignoreOverscan = false;
  uint32_t bits = 16;
};

struct ModelCase {
  Camera cam;
  std::vector<Shot> shots;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.cam.name; }

class Frames : public CcdHost, public testing::WithParamInterface<ModelCase> {
 protected:
  // Takes one frame and checks it twice: first the register block the camera decoded against the
  // window rules of the model, then every delivered pixel against the sample the camera generated
  // for it. The expected values are computed here independently of the library's own registers.
  void Take(void* h, const Camera& cam, const Shot& s) {
    ASSERT_EQ(SetZELVICParam(h, CONTROL_IGNOREOVERSCAN, s.ignoreOverscan ? 1 : 0), 0);
    ASSERT_EQ(SetZELVICBinMode(h, s.bin, s.bin), 0);
    ASSERT_EQ(SetZELVICBitsMode(h, s.bits), 0);
    uint32_t ex = 0, ey = 0, esx = 0, esy = 0;
    // Asked after the bin mode is set, because ex and ey are used below as pixels of that mode. No
    // shot combines bin 3 with ignoreOverscan, so they are not converted by to2.
    ASSERT_EQ(GetZELVICEffectiveArea(h, &ex, &ey, &esx, &esy), 0);
    double cw, ch, pw, ph;
    uint32_t iw = 0, ih = 0, bpp = 0;
    ASSERT_EQ(GetZELVICChipInfo(h, &cw, &ch, &iw, &ih, &pw, &ph, &bpp), 0);
    ASSERT_EQ(SetZELVICResolution(h, s.window.x, s.window.y, s.window.w, s.window.h), 0);
    ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
    std::vector<uint8_t> buf = HostBuffer(h);
    const Window& w = s.window;
    ReadSingleFrame(h, buf, {w.w, w.h, s.bits, 1});

    // The window in pixels of the read-out's bin mode.
    const uint32_t rb = s.bin == 3 ? 2 : s.bin;
    // One 3x3 pixel spans one and a half 2x2 pixels: the window 30,30 100x60 becomes 45,45 150x90.
    // The product is formed before the division, so even values convert exactly; an odd value
    // would lose its half.
    const auto to2 = [&](uint32_t v) { return s.bin == 3 ? v * 3 / 2 : v; };
    const Window r{to2(w.x), to2(w.y), to2(w.w), to2(w.h)};
    const uint32_t ios = s.ignoreOverscan ? 1 : 0;
    const Block b = model().LastBlock();
    // The camera joins at most two columns. A 4x4 frame arrives as 2x4 and the host averages each
    // column pair, which is why cut treats rb 4 separately.
    EXPECT_EQ(b.HBIN, rb == 1 ? 1 : 2);
    EXPECT_EQ(b.VBIN, rb);
    // Columns are not skipped by the camera but cut by the host, so the horizontal offset appears
    // in cutX and in no register checked here.
    uint32_t cutX = r.x + ios * ex, cutY;
    if (cam.window == Win::Readout) {
      // This model lets the camera skip everything above the window, including ey lines whether or
      // not the overscan is ignored. The frame then starts with the window's first line, hence
      // cutY 0.
      EXPECT_EQ(b.SKIP_TOP, rb * (r.y + ey));
      EXPECT_EQ(b.SKIP_BOTTOM, ih / rb - r.y - r.h);
      EXPECT_EQ(b.VericalSize, r.h);
      cutY = 0;
    } else {
      EXPECT_EQ(b.SKIP_TOP, cam.window == Win::Binned ? r.y : r.y * rb);
      EXPECT_EQ(b.SKIP_BOTTOM, cam.window == Win::Binned ? ih / rb - r.h - r.y : ih - rb * (r.y + r.h));
      // The 24 extra lines are added to the binned height as they are, whatever the bin mode. The
      // same 2x2 window of 30 lines is read as 54.
      EXPECT_EQ(b.VericalSize, r.h + 24 + ios * ey);
      // The margin counts as sensor lines when it is cut off the top: 24 rows in 1x1, 12 in 2x2
      // and 6 in 4x4. When the overscan is ignored, the ey lines follow it.
      cutY = 24 / rb + ios * ey;
    }
    // The stream must carry exactly the bytes the block asks for; a surplus or a shortage would
    // shift the start of the next frame.
    EXPECT_EQ(model().FrameBytesSent(), CcdCamera::StreamBytes(b));
    // Samples are numbered from zero by exposure, so the frame just read is the count less one.
    const uint64_t n = model().Exposures() - 1;
    // The read-out's sample at (row, column) of the cut, in 4x4 the mean of
    // the column pair the camera's 2x4 binning sent.
    const auto cut = [&](uint32_t row, uint32_t col) -> uint16_t {
      if (rb != 4) return model().SampleAt(n, row + cutY, col + cutX);
      // With a cutX of 3, delivered column 0 is the mean of the camera's columns 6 and 7. The
      // division drops a half: 3 and 4 give 3.
      return static_cast<uint16_t>(
          (model().SampleAt(n, row + cutY, 2 * (col + cutX)) + model().SampleAt(n, row + cutY, 2 * (col + cutX) + 1)) /
          2);
    };
    size_t wrong = 0;
    for (uint32_t y = 0; y < w.h; y++) {
      for (uint32_t x = 0; x < w.w; x++) {
        // 3x3: the nearest point of the 2x2 cut, the corners on the corners.
        const uint32_t sy = s.bin == 3 && w.h > 1 ? y * (r.h - 1) / (w.h - 1) : y;
        const uint32_t sx = s.bin == 3 && w.w > 1 ? x * (r.w - 1) / (w.w - 1) : x;
        const uint16_t want16 = cut(sy, sx);
        const size_t i = static_cast<size_t>(y) * w.w + x;
        // An 8-bit frame is the high byte of each sample, with no rounding or stretching; a 16-bit
        // frame is stored low byte first.
        const uint32_t want = s.bits == 8 ? want16 >> 8u : want16;
        const uint32_t got = s.bits == 8 ? buf[i] : buf[2 * i] | (buf[2 * i + 1] << 8);
        // The count rises for each wrong pixel, but only the first five are printed, so that a
        // shifted frame does not flood the log with thousands of lines.
        if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << got << " not " << want;
      }
    }
    EXPECT_EQ(wrong, 0u);
    if (s.bits == 16) { EXPECT_EQ(buf[2ull * w.w * w.h], 0xEE) << "written past the frame"; }
  }
};

TEST_P(Frames, EveryPixelIsTheSampleTheCameraSent) {
  const ModelCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  // The shots share one open camera, so each also checks that the settings left by the one before
  // do not leak into its frame.
  for (const Shot& s : c.shots) {
    SCOPED_TRACE(testing::Message() << "bin " << s.bin << " window " << s.window.x << "," << s.window.y << " "
                                    << s.window.w << "x" << s.window.h << (s.ignoreOverscan ? " ignoreoverscan" : "")
                                    << " bits " << s.bits);
    // A failed ASSERT inside Take only returns from Take. Without this wrapper the loop would go
    // on with a camera in an unknown state.
    ASSERT_NO_FATAL_FAILURE(Take(h, c.cam, s));
  }
  // The stream runs on: without a change an exposure goes to the camera and
  // answers "read from the stream" at once.
  const uint64_t before = model().Exposures();
  EXPECT_EQ(Cam(h).BeginSingleExposure(h), ZELVIC_READ_DIRECTLY);
  EXPECT_EQ(Cam(h).BeginSingleExposure(h), ZELVIC_READ_DIRECTLY);
  EXPECT_EQ(model().Exposures(), before + 2);
  EXPECT_TRUE(ZlvStreamLive(h));
}

std::vector<Shot> Common() {
  // The 3x3 window has even offsets and sizes, so its conversion to 2x2 pixels is exact. It comes
  // last, so that it follows a 4x4 frame rather than the 2x2 mode it is built on.
  return {{1, {16, 8, 200, 40}}, {2, {10, 6, 128, 30}}, {4, {3, 2, 100, 20}}, {3, {30, 30, 100, 60}}};
}
// The vector is taken by value, so the additions go into a copy that belongs to the one model
// case.
std::vector<Shot> With(std::vector<Shot> v, std::initializer_list<Shot> more) {
  v.insert(v.end(), more);
  return v;
}

const ModelCase kModelCases[] = {
    {kA01, With(Common(), {{2, {0, 0, 1600, 40}, true}})},
    {kA02, With(Common(), {{4, {5, 5, 200, 30}, true}})},
    {kA03, With(Common(), {{2, {4, 4, 300, 20}, true}})},
    {kA04, Common()},
    {kA05, With(Common(), {{1, {10, 10, 64, 16}, false, 8}})},
    {kA06, With(Common(), {{1, {8, 4, 120, 30}, true}})},
    {kA07, Common()},
    {kA08, With(Common(), {{2, {0, 0, 1536, 1120}}, {4, {2, 3, 50, 40}, true}})},
    {kA09, With(Common(), {{1, {20, 10, 100, 30}, true}})},
    {kA10, Common()},
};
INSTANTIATE_TEST_SUITE_P(SecondGeneration, Frames, testing::ValuesIn(kModelCases),
                         [](const testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.cam.name); });

TEST_F(CcdHost, WindowsAreCheckedInPixelsOfTheBinMode) {
  void* h = Open(kA09);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, 3585, 10), -1);
  // Offset and size are checked as a sum: 3584 columns fit alone, but 1 + 3584 passes the edge.
  // The 2x2 case below does the same with rows, 1 + 1360.
  EXPECT_EQ(SetZELVICResolution(h, 1, 0, 3584, 10), -1);
  ASSERT_EQ(SetZELVICBinMode(h, 2, 2), 0);
  // The whole sensor is no 2x2 window: the lines below it would wrap.
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, 3584, 2720), -1);
  EXPECT_EQ(SetZELVICResolution(h, 0, 1, 1792, 1360), -1);
  EXPECT_EQ(SetZELVICResolution(h, 0, 0, 1792, 1360), 0);
}

TEST_F(CcdHost, ThreeByThreeWithoutAWindowDeliversTheWholeShrunkFrame) {
  void* h = Open(kA06);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SetZELVICBinMode(h, 2, 2), 0);
  // Coming from 2x2, the wanted size is two thirds of the 2560x1666 read-out, rounded down:
  // 1706x1110.
  ASSERT_EQ(SetZELVICBinMode(h, 3, 3), 0);
  EXPECT_EQ(Cam(h).bin33mode, 1);
  EXPECT_EQ(Cam(h).wantedWidth, 2560u * 2 / 3);
  EXPECT_EQ(Cam(h).wantedHeight, 1666u * 2 / 3);
}

TEST_F(CcdHost, AModelWithoutStreamOnItsProductIdRefusesTheExposure) {
  // ZLVA03 also answers to 0x1621, on which the camera does not stream.
  void* h = Open(kA03, 0x1621);
  ASSERT_NE(h, nullptr);
  // The refusal also raises flagquit, so the state after it is that of an exposure that was
  // stopped, not of one still under way.
  EXPECT_EQ(Cam(h).BeginSingleExposure(h), -1);
  EXPECT_EQ(Cam(h).flagquit, 1);
}

struct BinCase {
  // Appended to the camera's name to form the test name. It may hold only letters and digits, and
  // it must differ between two cases of the same camera.
  const char* label;
  Camera cam;
  // Modes are requested in this order on one camera, since the result can depend on the mode that
  // was active before.
  std::vector<std::pair<uint32_t, uint32_t>> requests;  // the last one is checked
  uint8_t bin33;
  uint32_t camx, camy;  // delivered
  uint16_t lineSize;
  uint8_t vbin;
};

void PrintTo(const BinCase& c, std::ostream* os) { *os << c.cam.name << c.label; }

class BinModes : public CcdHost, public testing::WithParamInterface<BinCase> {};

TEST_P(BinModes, ReadOutAndDeliveredFrame) {
  const BinCase& c = GetParam();
  void* h = Open(c.cam);
  ASSERT_NE(h, nullptr);
  for (const auto& r : c.requests) ASSERT_EQ(SetZELVICBinMode(h, r.first, r.second), 0);
  // In 3x3, camx and camy stay at the 2x2 read-out size, because the host shrinks afterwards. In
  // 4x4, camx is half of LineSize, because column pairs are averaged: 1792 gives 896.
  ZLVABASE& cam = Cam(h);
  EXPECT_EQ(cam.bin33mode, c.bin33);
  EXPECT_EQ(cam.camx, c.camx);
  EXPECT_EQ(cam.camy, c.camy);
  EXPECT_EQ(cam.ccdreg.LineSize, c.lineSize);
  EXPECT_EQ(cam.ccdreg.VBIN, c.vbin);
}

const BinCase kBinCases[] = {
    {"ThreeAfterTwoSwitchesOnly", kA09, {{2, 2}, {3, 3}}, 1, 1792, 1375, 1792, 2},
    {"OtherPairsReadFourByFour", kA09, {{1, 2}}, 0, 896, 687, 1792, 4},
    {"TwoAfterThreeReturnsAtOnce", kA01, {{3, 3}, {2, 2}}, 0, 1792, 1288, 1792, 2},
    {"ThreeAfterTwoAppliedAgain", kA01, {{2, 2}, {3, 3}}, 1, 1792, 1288, 1792, 2},
    {"FourByFour", kA02, {{4, 4}}, 0, 785, 774, 1570, 4},
};
INSTANTIATE_TEST_SUITE_P(SecondGeneration, BinModes, testing::ValuesIn(kBinCases),
                         [](const testing::TestParamInfo<BinCase>& i) {
                           return std::string(i.param.cam.name) + i.param.label;
                         });

TEST_F(CcdHost, FocusStripIsTwoHundredFullLinesAroundTheRow) {
  void* h = Open(kA09);
  ASSERT_NE(h, nullptr);
  const struct {
    uint32_t centre;
    uint16_t top, bottom;
  } strips[] = {{10, 0, 3132}, {500, 1900, 1032}, {800, 3132, 0}};
  for (const auto& s : strips) {
    SCOPED_TRACE(s.centre);
    ASSERT_EQ(SetZELVICFocusSetting(h, 0, s.centre), 0);
    const Block b = model().LastBlock();
    EXPECT_EQ(b.SKIP_TOP, s.top);
    EXPECT_EQ(b.SKIP_BOTTOM, s.bottom);
    EXPECT_EQ(b.LineSize, 5120);
    EXPECT_EQ(b.VericalSize, 200);
    EXPECT_EQ(b.PKT46, 25);
  }
  // The strip arrives whole through the stream.
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {5120, 200, 16, 1});
  // A strip has neither margin lines nor a column cut, so pixel (x, y) is the camera's own row y
  // and column x, without the offsets that Take needs.
  const uint64_t n = model().Exposures() - 1;
  for (uint32_t y = 0; y < 200; y += 7)
    for (uint32_t x = 0; x < 5120; x += 3)
      ASSERT_EQ(buf[2 * (y * 5120 + x)] | (buf[2 * (y * 5120 + x) + 1] << 8), model().SampleAt(n, y, x)) << x << "," << y;
  // The next bin mode leaves the strip.
  ASSERT_EQ(SetZELVICBinMode(h, 1, 1), 0);
  EXPECT_EQ(Cam(h).camy, 2750u);
}

// --- the defect-column table ---

std::vector<uint8_t> Eeprom(size_t at, std::vector<uint8_t> bytes) {
  // The table area starts at 0x40 and is 192 bytes long; `at` counts from there and must not
  // exceed 192, or the unsigned difference below would wrap. At 188 just four bytes remain, enough
  // for the marker but not for its count.
  std::vector<uint8_t> e(256, 0xFF);
  // What lies past the EEPROM's last byte is not there.
  const size_t n = std::min(bytes.size(), e.size() - 0x40 - at);
  std::copy(bytes.begin(), bytes.begin() + n, e.begin() + 0x40 + at);
  return e;
}
// Seven bytes, with the numbers high byte first: column 300 is stored as 0x01, 0x2C. Type 1 marks
// a single column and type 2 a pair starting at x.
std::vector<uint8_t> Entry(uint16_t x, uint16_t y0, uint8_t type, uint16_t y1) {
  return {uint8_t(x >> 8), uint8_t(x), uint8_t(y0 >> 8), uint8_t(y0), type, uint8_t(y1 >> 8), uint8_t(y1)};
}
// The count is written as given and not compared with the entries, so that a case can announce
// more entries than the EEPROM holds.
std::vector<uint8_t> Table(uint8_t count, const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> t = {'#', 'D', 'F', 'C', count};
  for (const auto& e : entries) t.insert(t.end(), e.begin(), e.end());
  return t;
}

struct DefectCase {
  const char* label;
  std::vector<uint8_t> eeprom;
  uint8_t count;
  uint16_t firstX;
};
void PrintTo(const DefectCase& c, std::ostream* os) { *os << c.label; }

std::vector<uint8_t> LaterMarker() {
  // The first table takes 12 bytes and the second starts 100 bytes in, so they do not overlap and
  // both are complete. Only their order decides which one is kept.
  std::vector<uint8_t> e = Eeprom(0, Table(1, {Entry(5, 0, 1, 9)}));
  const std::vector<uint8_t> second = Table(2, {Entry(300, 1, 2, 20), Entry(301, 1, 1, 20)});
  std::copy(second.begin(), second.end(), e.begin() + 0x40 + 100);
  return e;
}

class Defects : public CcdHost, public testing::WithParamInterface<DefectCase> {};

TEST_P(Defects, TableFromTheEeprom) {
  eeprom_ = GetParam().eeprom;
  void* h = Open(kA09);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Cam(h).defectcount, GetParam().count);
  // With no entries the first column has no meaning, so it is compared only when a table was
  // found.
  if (GetParam().count != 0) { EXPECT_EQ(Cam(h).defectx[0], GetParam().firstX); }
}

// Forty entries would need 5 + 40 * 7 = 285 bytes, but the area has 192. After the five bytes of
// the header, 187 remain, which is 26 whole entries.
const DefectCase kDefectCases[] = {
    {"NoMarker", std::vector<uint8_t>(256, 0xFF), 0, 0},
    {"CountZero", Eeprom(0, Table(0, {})), 0, 0},
    {"FortyAtTheStartWhatFits", Eeprom(0, Table(40, std::vector<std::vector<uint8_t>>(40, Entry(7, 0, 1, 9)))), 26, 7},
    {"ALaterMarkerReplacesTheTable", LaterMarker(), 2, 300},
    {"ACountBytePastTheEnd", Eeprom(188, {'#', 'D', 'F', 'C'}), 0, 0},
};
INSTANTIATE_TEST_SUITE_P(SecondGeneration, Defects, testing::ValuesIn(kDefectCases),
                         [](const testing::TestParamInfo<DefectCase>& i) { return std::string(i.param.label); });

TEST_F(CcdHost, AFailedEepromReadGivesNoTable) {
  // The table is valid and would give one entry, so a count of 0 can come only from the failed
  // read.
  eeprom_ = Eeprom(0, Table(1, {Entry(5, 0, 1, 9)}));
  // The steps of Open are repeated here because the fault must be armed after the camera is made
  // and before the library opens it.
  model_ = std::make_shared<CcdCamera>(ccdsim::Layout::Old, ccdsim::Framing::Stream);
  model_->SetEeprom(*eeprom_);
  model_->FailNext(sim::Match::ControlIn(0xCA), sim::Fault::Stall(), 1, 2);
  device_ = bus->Add(ccdsim::CcdSpec(0x1618, kA09.pid, 7, model_));
  void* h = OpenTheCamera(kA09.prefix);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Cam(h).defectcount, 0);
}

TEST_F(CcdHost, DefectColumnsAreRepairedWhereTheyLieInTheWindow) {
  // Sensor column 40 (one column) and 81-82 (a pair) are hot; in 1x1 with
  // the window from column 16 they are delivered columns 24 and 65-66.
  eeprom_ = Eeprom(3, Table(2, {Entry(40, 0, 1, 5000), Entry(81, 0, 2, 5000)}));
  void* h = Open(kA09);
  ASSERT_NE(h, nullptr);
  // The camera sends whole lines from sensor column 0; the window is cut.
  model().SetSample([](uint64_t, uint32_t, uint32_t col) -> uint16_t {
    return col == 40 || col == 81 || col == 82 ? 60000 : 300;
  });
  ASSERT_EQ(SetZELVICResolution(h, 16, 0, 100, 20), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  std::vector<uint8_t> buf = HostBuffer(h);
  ReadSingleFrame(h, buf, {100, 20, 16, 1});
  for (uint32_t y = 0; y < 20; y++)
    for (uint32_t x = 0; x < 100; x++)
      ASSERT_EQ(buf[2 * (y * 100 + x)] | (buf[2 * (y * 100 + x) + 1] << 8), 300) << x << "," << y;
}

// --- coolers ---

TEST_F(CcdHost, LibraryLoopReadsTwiceAndStepsOnceInFourCalls) {
  void* h = Open(kA01);
  ASSERT_NE(h, nullptr);
  ZLVABASE& cam = Cam(h);
  ASSERT_EQ(cam.SetPIDParas(h, 0, 90, 0), 0);  // the step keeps the drive: it shows as sent
  // Above the limit of 255 on purpose: the first step must send 255, which is checked at the end.
  cam.currentPWM = 300;
  struct Call {
    bool reads, steps;
  };
  // The loop repeats after four calls: step, read, nothing, read. The fifth call steps again.
  const Call calls[] = {{false, true}, {true, false}, {false, false}, {true, false}, {false, true}};
  for (size_t i = 0; i < 5; i++) {
    SCOPED_TRACE(i + 1);
    // Below the lower limit just before the second step, so that step must send 0 and store 0 back
    // into currentPWM.
    if (i == 4) cam.currentPWM = -3;
    const size_t reads = model().StatusReads(), steps = CoolerCommands();
    EXPECT_EQ(SetZELVICParam(h, CONTROL_TARGETTEMP, -10), 0);
    EXPECT_EQ(model().StatusReads(), reads + calls[i].reads);
    EXPECT_EQ(CoolerCommands(), steps + calls[i].steps);
    EXPECT_EQ(cam.flagtempauto, 1);
  }
  EXPECT_EQ(LastDrive(), 0u);
  EXPECT_EQ(cam.currentPWM, 0);
  // The first step sent the drive's limit.
  std::vector<uint32_t> drives;
  for (const auto& c : model().Commands())
    if (c.kind == cmdsim::InterruptCommand::Kind::Cooler) drives.push_back(c.value);
  ASSERT_GE(drives.size(), 2u);
  EXPECT_EQ(drives[drives.size() - 2], 255u);
}

TEST_F(CcdHost, LibraryLoopTakesTheHumidityAndKeepsOffDuringARead) {
  void* h = Open(kA06);
  ASSERT_NE(h, nullptr);
  model().SetHumidity(45678);
  ASSERT_EQ(SetZELVICParam(h, CONTROL_TARGETTEMP, -5), 0);  // steps
  ASSERT_EQ(SetZELVICParam(h, CONTROL_TARGETTEMP, -5), 0);  // reads
  double humidity = 0;
  EXPECT_EQ(GetZELVICHumidity(h, &humidity), 0);
  EXPECT_DOUBLE_EQ(humidity, 45.678);
  // Set by hand to stand for a read-out in progress. The four calls that follow are a full round
  // of the loop, so both its reads and its step would have shown up if they were not held back.
  Cam(h).isReadoutData = 1;
  const size_t reads = model().StatusReads(), commands = model().CommandCount();
  for (int i = 0; i < 4; i++) EXPECT_EQ(SetZELVICParam(h, CONTROL_TARGETTEMP, -5), 0);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 30), -1);
  EXPECT_EQ(model().StatusReads(), reads);
  EXPECT_EQ(model().CommandCount(), commands);
  Cam(h).isReadoutData = 0;
}

TEST_F(CcdHost, ManualPwmBeyondOneByteIsTheFullDrive) {
  void* h = Open(kA01);
  ASSERT_NE(h, nullptr);
  // 300 must be limited before it is cut to a byte; the low byte alone would be 44.
  ASSERT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 300), 0);
  EXPECT_EQ(LastDrive(), 255u);
}

struct RegulatorCase {
  Camera cam;
  bool readoutAware;
};
class Regulators : public CcdHost, public testing::WithParamInterface<RegulatorCase> {};

TEST_P(Regulators, PwmAndTargetAreSentOnceAndTheDriveReadsAsPwm) {
  void* h = Open(GetParam().cam);
  ASSERT_NE(h, nullptr);
  const size_t start = CoolerCommands();
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 300), 0);
  // The 300 before it was limited to 255, so this is the same drive again and no second command
  // may go out.
  EXPECT_EQ(SetZELVICParam(h, CONTROL_MANUALPWM, 255), 0);
  EXPECT_EQ(CoolerCommands(), start + 1);
  EXPECT_EQ(LastDrive(), 255u);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_TARGETTEMP, -10), 0);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_TARGETTEMP, -10), 0);
  ASSERT_EQ(model().Targets().size(), 1u);
  // Signed thermistor units: a cooling target is below zero.
  EXPECT_NEAR(model().Targets()[0], cmdsim::ThermalModel::Reading(-10), 2);
  // The expected PWM is 255 less twice the drive byte, never below 0: 100 gives 55, and 200 would
  // give -145.
  const struct {
    uint8_t drive;
    double pwm;
  } drives[] = {{200, 0}, {0, 255}, {100, 55}};
  for (const auto& d : drives) {
    model().SetDriveByte(d.drive);
    GetZELVICParam(h, CONTROL_COOLTEMP);  // reads the status
    EXPECT_EQ(GetZELVICParam(h, CONTROL_COOLPWM), d.pwm) << int(d.drive);
  }
  // During a read-out only the read-out-aware regulator keeps off the camera.
  Cam(h).isReadoutData = 1;
  const size_t commands = model().CommandCount();
  // A new target is needed here, as repeating -10 would send nothing on any regulator. The call
  // answers 0 even when the command is held back, so only the command count tells the two kinds
  // apart.
  EXPECT_EQ(SetZELVICParam(h, CONTROL_TARGETTEMP, -20), 0);
  EXPECT_EQ(model().CommandCount(), commands + (GetParam().readoutAware ? 0 : 1));
  Cam(h).isReadoutData = 0;
}

TEST_P(Regulators, AFailedTargetIsSentAgain) {
  void* h = Open(GetParam().cam);
  ASSERT_NE(h, nullptr);
  // A target may be remembered as sent only after the transfer succeeded. Otherwise the repeated
  // call would be taken for a duplicate and the camera would never get the target.
  model().FailNext(sim::Match::Endpoint(0x01), sim::Fault::Stall());
  EXPECT_NE(SetZELVICParam(h, CONTROL_TARGETTEMP, -10), 0);
  EXPECT_EQ(SetZELVICParam(h, CONTROL_TARGETTEMP, -10), 0);
  EXPECT_EQ(model().Targets().size(), 1u);
}

// ZLVA01 and ZLVA06 are absent because the library runs their cooler loop itself; the LibraryLoop
// tests above cover them.
const RegulatorCase kRegulatorCases[] = {
    {kA02, true}, {kA03, false}, {kA04, true}, {kA05, false}, {kA07, false},
    {kA08, true}, {kA09, true},  {kA10, false},
};
INSTANTIATE_TEST_SUITE_P(SecondGeneration, Regulators, testing::ValuesIn(kRegulatorCases),
                         [](const testing::TestParamInfo<RegulatorCase>& i) { return std::string(i.param.cam.name); });

TEST_F(CcdHost, TheCameraRegulatesTowardsTheTarget) {
  void* h = Open(kA09);
  ASSERT_NE(h, nullptr);
  const double start = GetZELVICParam(h, CONTROL_COOLTEMP);
  for (int i = 0; i < 60; i++) ASSERT_EQ(SetZELVICParam(h, CONTROL_TARGETTEMP, -5), 0);
  EXPECT_LT(GetZELVICParam(h, CONTROL_COOLTEMP), start - 10);
}

// --- accessories ---

TEST_F(CcdHost, FilterWheelByRequestD0AndC1) {
  void* h = Open(kA09);
  ASSERT_NE(h, nullptr);
  char nine[] = "9", three[] = "3";
  // Slot 9 is refused before anything is sent. An accepted position travels as its character, so
  // slot 3 arrives as 0x33 and is read back as '3'.
  EXPECT_EQ(SendOrder2ZELVICCFW(h, nine, 1), -1);
  EXPECT_TRUE(model().WheelOrders().empty());
  EXPECT_EQ(SendOrder2ZELVICCFW(h, three, 1), 0);
  ASSERT_EQ(model().WheelOrders().size(), 1u);
  EXPECT_EQ(model().WheelOrders()[0], 0x33);
  char status = 0;
  EXPECT_EQ(GetZELVICCFWStatus(h, &status), 0);
  EXPECT_EQ(status, '3');
  EXPECT_EQ(GetZELVICParam(h, CONTROL_CFWSLOTSNUM), 8);
}

TEST_F(CcdHost, FilterWheelByRequestC1TakesOneDigit) {
  void* h = Open(kA05);
  ASSERT_NE(h, nullptr);
  char three[] = "3";
  // Here the length must be exactly one, and the digit is sent as the number 3, not as its
  // character.
  EXPECT_EQ(SendOrder2ZELVICCFW(h, three, 2), -1);
  EXPECT_EQ(SendOrder2ZELVICCFW(h, three, 1), 0);
  ASSERT_EQ(model().WheelOrders().size(), 1u);
  EXPECT_EQ(model().WheelOrders()[0], 3);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_CFWSLOTSNUM), 9);
}

TEST_F(CcdHost, ShutterTriggerStatusAndDisplay) {
  void* h = Open(kA09);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ControlZELVICShutter(h, 2), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  // The shutter setting reaches the camera inside the register block, so it can be seen only after
  // an exposure has sent one. Mode 2 gives 0 and mode 1 gives 1.
  EXPECT_EQ(model().LastBlock().SHUTTER, 0);
  ASSERT_EQ(ControlZELVICShutter(h, 1), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  EXPECT_EQ(model().LastBlock().SHUTTER, 1);
  model().SetShutter(1);
  EXPECT_EQ(GetZELVICShutterStatus(h), 1);
  uint8_t status[64] = {};
  EXPECT_EQ(GetZELVICCameraStatus(h, status), 0);
  EXPECT_EQ(status[11], 1);
  EXPECT_EQ(ZELVICInterCamOledOnOff(h, 1), 0);
  EXPECT_EQ(ZELVICInterCamOledOnOff(h, 0), 0);
  EXPECT_EQ(model().Display(), (std::vector<uint8_t>{0xAF, 0xAE}));
}

TEST_F(CcdHost, SerialPassThrough) {
  void* h = Open(kA09);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SetZELVICInterCamSerialParam(h, 5), -1);
  EXPECT_EQ(SetZELVICInterCamSerialParam(h, 4), 0);
  std::vector<char> data(501, 'a');
  // The limit is 500 bytes, and a longer message is refused as a whole, not cut. The accepted one
  // is followed by a packet of its own with five fixed bytes.
  EXPECT_EQ(ZELVICInterCamSerialTX(h, data.data(), 501), -1);
  EXPECT_TRUE(model().SerialOut().empty());
  EXPECT_EQ(ZELVICInterCamSerialTX(h, data.data(), 500), 0);
  const auto out = model().SerialOut();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size(), 500u);
  EXPECT_EQ(out[1], (sim::Bytes{0xEE, 0x44, 0x88, 0x00, 0x33}));
  // Three bytes, then an empty packet: the three stay, the count is the last packet's.
  model().QueueSerial({'x', 'y', 'z'});
  char rx[600];
  // The filling shows how far the library writes: the text, one terminating zero, and nothing
  // after it.
  std::memset(rx, 0x55, sizeof rx);
  EXPECT_EQ(ZELVICInterCamSerialRX(h, rx), 0);
  EXPECT_STREQ(rx, "xyz");
  // A length past the packet is cut to what the packet holds.
  model().QueueSerial({});
  model().QueueSerial(std::vector<uint8_t>(600, 'q'));
  std::memset(rx, 0x55, sizeof rx);
  // At most 510 characters are returned and a zero follows them, so a caller's buffer needs at
  // least 511 bytes.
  EXPECT_EQ(ZELVICInterCamSerialRX(h, rx), 510);
  EXPECT_EQ(rx[509], 'q');
  EXPECT_EQ(rx[510], 0);
  EXPECT_EQ(rx[511], 0x55);
}

// --- exposures that end otherwise ---

TEST_F(CcdHost, CancelWithReadOutWhileTheCameraStopsMidFrameEnds) {
  // The delivered frame is 3584 * 100 * 2 = 716800 bytes, so a stop after 300000 leaves the read
  // well inside the frame.
  void* h = OpenExposing([](CcdCamera& m) { m.HoldAt(300000); });
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> buf = HostBuffer(h);
  int32_t result = 1;
  // The getter blocks until the frame is complete or the exposure is cancelled, so it needs its
  // own thread while this one cancels. The wait below makes sure the stream has begun.
  std::thread reader([&] {
    uint32_t w, hh, bpp, ch;
    result = GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data());
  });
  while (model().FrameBytesSent() == 0) zlvtime::SleepMs(2);
  const double start = zlvtime::NowMs();
  EXPECT_EQ(CancelZELVICExposingAndReadout(h), 0);
  // The join comes before result is looked at, as the reader thread writes it.
  reader.join();
  EXPECT_LT(zlvtime::NowMs() - start, 15000);
  EXPECT_NE(result, 0);
  // The cooler is not kept quiet by a read that ended without a frame.
  EXPECT_EQ(Cam(h).isReadoutData, 0);
  ASSERT_EQ(model().CcdCommands().size(), 1u);
  EXPECT_EQ(model().CcdCommands()[0].kind, ccdsim::Command::Kind::CancelReadout);
  // The next exposure starts the stream again and gets its whole frame.
  model().Release();
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  ReadSingleFrame(h, buf, {3584, 100, 16, 1});
  EXPECT_EQ(Cam(h).isReadoutData, 0);
}

TEST_F(CcdHost, UnplugMidFrameFailsTheFrame) {
  void* h = OpenExposing([](CcdCamera& m) { m.UnplugAt(200000); });
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> buf = HostBuffer(h);
  uint32_t w, hh, bpp, ch;
  // This runs on the test's own thread: the getter has to notice the loss itself, as nobody is
  // there to cancel it.
  EXPECT_NE(GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), 0);
}

TEST_F(CcdHost, CloseInALongExposureEndsTheCountdown) {
  void* h = Open(kA09);
  ASSERT_NE(h, nullptr);
  // Ten seconds in microseconds. Closing within five seconds then proves that the countdown was
  // ended and not waited for.
  ASSERT_EQ(SetZELVICParam(h, CONTROL_EXPOSETIME, 10e6), 0);
  ASSERT_EQ(ExpZELVICSingleFrame(h), ZELVIC_READ_DIRECTLY);
  // Without a running thread a quick close would prove nothing.
  EXPECT_TRUE(ZlvCameraThreadRunning(h));
  const double start = zlvtime::NowMs();
  EXPECT_EQ(CloseZELVIC(h), 0);
  EXPECT_LT(zlvtime::NowMs() - start, 5000);
}

}  // namespace
