/*
 * Supplies one camera as a row of constants, a set of log texts and a few overrides on top of the
 * ZLVN05A9 design. Inherited methods read the row, so its limits and callbacks steer them, and its
 * null reader selects the line's reader for single frames. A depth change runs from
 * SetChipBitsMode into UpdateParameters, which settles the live transfer depth before the base
 * acts on it.
 */
#include "ZLVN04.h"

#include <algorithm>

#include "ZLVLOG.h"
#include "ZLVNREALIGN.h"
#include "ZLVSAT.h"

namespace {

constexpr const char* kFile = " ZLVN04 ";

constexpr CONTROL_ID kControls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_GAMMA,    CONTROL_GAIN,     CONTROL_OFFSET,
    CONTROL_EXPOSETIME, CONTROL_SPEED,      CONTROL_BITSMODE, CONTROL_COOLTEMP, CONTROL_COOLPWM,
    CONTROL_MANUALPWM,  CONTROL_TARGETTEMP, CAM_BIN1X1MODE,   CAM_BIN2X2MODE,   CAM_OUTPUT8BIT,
    CAM_OUTPUT16BIT,    CONTROL_DDR,        CAM_SINGLEMODE,   CAM_LIVEMODE,     CONTROL_ID60};

// The gain limit of 279 is where the digital word reaches 255: 279 - (32 - 8).
constexpr ZlvtRange kRanges[] = {{CONTROL_WBRED, 1.0, 4000.0, 1.0},   {CONTROL_WBBLUE, 1.0, 4000.0, 1.0},
                                 {CONTROL_WBGREEN, 1.0, 4000.0, 1.0}, {CONTROL_GAIN, 0.0, 279.0, 1.0},
                                 {CONTROL_OFFSET, 0.0, 67.0, 1.0},    {CONTROL_SPEED, 0.0, 4.0, 1.0},
                                 {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0}};

constexpr uint32_t kRowPixels = 4096;

// Most lines put a blank on each side of the name; the burst operations
// log their names bare and single frames are shaped without a word.
const ZlvnTexts kTexts = [] {
  ZlvnTexts t;
  t.initChipRegs = "InitChipRegs ";
  t.liveStart = "ZELVIC| ZLVN04 |BeginLiveExposure|START";
  t.burstHead = "ZELVIC| ZLVN04 |";
  t.quietWindows = true;
  t.roiBeforeOutput = true;
  // A format used through Say gets the argument list of the design's line, so its placeholders
  // must match that list in number, type and order.
  t.resRoi = "ZELVIC| ZLVN04 |SetChipResolution| roixstart=%d roiystart=%d roixsize=%d roiysize=%d";
  t.resOutput =
      "ZELVIC| ZLVN04 |SetChipResolution| chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d";
  t.resClampX = "ZELVIC| ZLVN04 |SetChipResolution| roixstart %d + roixsize %d > chipoutputsizex %d";
  t.resClampY = "ZELVIC| ZLVN04 |SetChipResolution| roiystart %d + roiysize %d > chipoutputsizey %d";
  t.singleEnd = " END 20190930";
  t.singleQuiet = true;
  t.liveQuiet = true;
  t.liveRefused =
      "ZELVIC| ZLVN04 |GetLiveFrame|(roixstart=%d + roixsize=%d > chipoutputsizex=%d) || (roiystart=%d + roiysize=%d > "
      "chipoutputsizey=%d)";
  t.liveRefusedAfter = "ZELVIC| ZLVN04 |GetLiveFrame| GetLiveFrame  ERROR";
  t.liveSkip = "ZELVIC| ZLVN04 |GetLiveFrame| DROPFRAME : SKIP one frame";
  return t;
}();

}  // namespace

// The live callback calls the re-alignment directly, without the two log lines that
// ZlvnRealignLive writes.
const ZlvnClassRow kZlvn04Row = {
    kFile, "ZELVIC | ZLVN04 | GetSingleFrame |", "ZELIC | ZLVN04 | GetSingleFrame |",
    "ZELVIC | ZLVN04 | BeginSingleExposure |", 4096, 4118, 9.0, 0x81, 20000.0, kControls, kRanges,
    kZlvtCoolerRanges,
    [](uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits) {
      ZLVN04PixelReAlignment(raw, static_cast<int>(x), static_cast<int>(y), static_cast<int>(bits));
    },
    ZLVN04PixelReAlignment, nullptr, false, &ZLVTBASE::readDDRNum, 32, 2, 1, 36.864, 0, 0, nullptr, 0, nullptr, &kTexts};

void ZLVN04PixelReAlignment(unsigned char* buffer, int width, int height, int bits) {
  if (buffer == nullptr || width <= 0 || height <= 0) return;
  // Rows of 4096 pixels, as many as the frame holds.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // A frame narrower than 4096 holds fewer such rows than its height: 2048 x 4118 gives 2059. A
  // wider one is capped at its height. With fewer than 4096 pixels in all, nothing moves.
  const int rows = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(height), pixels / kRowPixels));
  if (rows == 0) return;
  thread_local zlvnrealign::Engine engine;
  engine.Apply(zlvnrealign::kZlvn04Layout, buffer, static_cast<int>(kRowPixels), rows, bits);
}

ZLVN04::ZLVN04() : ZLVN05A9(kZlvn04Row) {
  // The family constructor gives both chip sides the row's one value, 36.864 mm (4096 x 9 um). The
  // height differs and is set after it: 4118 x 9 um = 37.062 mm.
  ccdchiph = 37.062;
  ZlvLogAs(4, "ZELVIC | ZLVN04 | ZLVN04() |", " ZLVN04 CLASS is generated ");
}

ZLVN04::~ZLVN04() { ZlvLogAs(4, "ZELVIC | ZLVN04 | ~ZLN04() |", " ZLVN04 CLASS QUIT"); }

int32_t ZLVN04::SetChipExposeTime(void* handle, double us) {
  ZlvLog(4, kFile, "SetChipExposeTime", " SetChipExposeTime begin");
  camtime = us;
  // The command carries whole microseconds in 32 bits, so it tops out at about 4295 seconds;
  // camtime keeps the value asked for.
  LowLevelA3(handle, ZlvSaturate<uint32_t>(us));
  isexposureupdate = 1;
  return 0;
}

int32_t ZLVN04::SetChipGain(void* handle, double gain) {
  camgain = gain;
  // Analog 0..32 at digital 8, then the digital word at analog 32.
  const ZLVN05GainWords g = ZLVN05GainOf(gain, 32);
  // Gain 20 sends 20 and 8, gain 100 sends 32 and 76. Only the first pair is filled here, where
  // the family's setter repeats it three times.
  LowLevelA4(handle, g.analog, g.digital, 0, 0, 0, 0);
  isgainupdate = 1;
  ZlvLog(4, kFile, "SetChipGain", "SetChipGain SetGain=%f Analog Gain=%d  Digital Gain=%d", gain, g.analog, g.digital);
  return 0;
}

int32_t ZLVN04::SetChipOffset(void* handle, double offset) {
  ZlvLogAs(4, "ZELVIC| ZLVN04 |", "SetChipOffset %d", ZlvSaturate<int32_t>(offset));
  ZLVN05A9::SetChipOffset(handle, offset);
  isoffsetupdate = 1;
  return 0;
}

int32_t ZLVN04::SetChipSpeed(void* handle, uint32_t speed) {
  ZlvLogAs(4, "ZELVIC| ZLVN04 |", "SetChipSpeed %d", speed);
  return ZLVN05A9::SetChipSpeed(handle, speed);
}

// The fill count's line has no blanks around the name.
double ZLVN04::GetDDR(void* handle) { return ReportFill(handle, "ZLVN04", streammode == 1, row_.liveFill); }

int32_t ZLVN04::SetChipBitsMode(void* handle, uint32_t bits) {
  ZlvLog(4, kFile, "SetChipBitsMode", " bits=%d", bits);
  const bool wide = bits == 16;
  // Both depths must be set before UpdateParameters, which derives the live depth from cambits. A
  // request for 16 bits ends with chipoutputbits 12 in live mode and 16 in single-frame mode.
  cambits = chipoutputbits = wide ? 16 : 8;
  LowLevelA7(handle, wide ? 1 : 0);
  UpdateParameters(handle);
  return 0;
}

void ZLVN04::UpdateParameters(void* handle) {
  // Single-frame mode leaves here, so chipoutputbits stays as SetChipBitsMode set it.
  if (streammode == 0) return;
  // 16-bit live frames carry 12-bit samples in two bytes.
  chipoutputbits = cambits == 8 ? 8 : 12;
  ZLVN05A9::UpdateParameters(handle);
}

int32_t ZLVN04::WriteCMOS(void* handle, uint16_t reg, uint16_t value) {
  // The high byte is dropped: 0x1234 sends 0x34.
  uint8_t b = static_cast<uint8_t>(value & 0xFF);
  return vendTXD_Ex(handle, 0xB8, 2, reg, &b, 1);
}
