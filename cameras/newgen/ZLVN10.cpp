/*
 * Fits the ZLVN05A9 base to a camera with two read modes, mostly through the data row kZlvn10Row,
 * which carries the sizes, ranges, log texts and the pixel re-alignment. InitChipRegs settles the
 * mode and the frame size, then sends the stored settings again, since what a gain means depends
 * on the mode. The read mode number is the shared key: it indexes the mode table, the read-out
 * codes and the re-alignment layouts. GetLiveFrame leaves the reading to the base and adds log
 * lines around it.
 */
#include "ZLVN10.h"

#include <algorithm>
#include <mutex>

#include "ZLVLOG.h"
#include "ZLVNREALIGN.h"
#include "ZLVSAT.h"

namespace {

constexpr const char* kFile = "ZLVN10";

constexpr CONTROL_ID kControls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_GAMMA,    CONTROL_GAIN,     CONTROL_OFFSET,
    CONTROL_EXPOSETIME, CONTROL_SPEED,      CONTROL_BITSMODE, CONTROL_COOLTEMP, CONTROL_COOLPWM,
    CONTROL_MANUALPWM,  CONTROL_TARGETTEMP, CAM_BIN1X1MODE,   CAM_BIN2X2MODE,   CAM_OUTPUT8BIT,
    CAM_OUTPUT16BIT,    CONTROL_DDR,        CAM_SINGLEMODE,   CAM_LIVEMODE,     CAM_ISCOLOR,
    CONTROL_ID60};

constexpr ZlvtRange kRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},         {CONTROL_CONTRAST, -1.0, 1.0, 0.1},
    {CONTROL_WBRED, 8.0, 255.0, 1.0},             {CONTROL_WBBLUE, 8.0, 255.0, 1.0},
    {CONTROL_WBGREEN, 8.0, 255.0, 1.0},           {CONTROL_GAMMA, 0.0, 2.0, 0.1},
    {CONTROL_GAIN, 0.0, 255.0, 1.0},              {CONTROL_OFFSET, 0.0, 870.0, 1.0},
    {CONTROL_EXPOSETIME, 50.0, 300000000.0, 100.0}, {CONTROL_SPEED, 0.0, 1.0, 1.0},
    {CONTROL_BITSMODE, 8.0, 16.0, 8.0},           {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0}};

// The position is the read mode number, 0 for HDR and 1 for STD. kReadOut and the layouts in
// kZlvn10Layouts follow the same order, and SetChipGain recognises STD by the width of entry 1, so
// these must change together.
constexpr ZlvnReadMode kModes[] = {{"HDR MODE", 4096, 2048}, {"STD MODE", 2048, 2048}};
// kReadOut takes its length from this count, so a mode added without its own pair there would
// silently get the codes 0 and 0.
constexpr uint32_t kModeCount = sizeof kModes / sizeof kModes[0];
// The camera's read-out mode by read mode: single frames, live.
constexpr uint8_t kReadOut[kModeCount][2] = {{3, 2}, {1, 0}};

constexpr uint16_t kRunRegister = 142;

// Members are set by name, so the table does not depend on their order in ZlvnTexts. The
// placeholders of each text have to match the arguments of the code that logs it.
const ZlvnTexts kTexts = [] {
  ZlvnTexts t;
  t.liveStart = "ZELVIC | ZLVN10 | BeginLiveExposure | START | cambits = %d";
  t.liveBits = "ZELVIC | ZLVN10 | BeginLiveExposure | chipoutputbits_t %d";
  t.liveEnd = "ZELVIC | ZLVN10 | BeginLiveExposure | END";
  t.quietWindows = true;
  t.resLast = "ZELVIC | ZLVN10 | SetChipResolution | Last dimention not the same.last x,y,xsize,ysize,cambit %d %d %d %d %d";
  t.resCurr = "ZELVIC | ZLVN10 | SetChipResolution | Last dimention not the same.curr x,y,xsize,ysize,cambit %d %d %d %d %d";
  t.resReal = "ZELVIC | ZLVN10 | SetChipResolution | the real resolution is %dx%d";
  t.resOutput =
      "ZELVIC | ZLVN10 | SetChipResolution | chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d";
  t.resRoi = "ZELVIC | ZLVN10 | SetChipResolution | roixstart=%d roiystart=%d roixsize=%d roiysize=%d";
  t.resClampX = "ZELVIC | ZLVN10 | SetChipResolution  roixstart %d + roixsize %d > chipoutputsizex %d";
  t.resClampY = "ZELVIC | ZLVN10 | SetChipResolution  roiystart %d + roiysize %d > chipoutputsizey %d";
  t.singleStart = "ZELVIC | ZLVN10 | BeginSingleExposure | START";
  t.singleFinished =
      "ZELVIC | ZLVN10 | GetSingleFrame | Finished all read work  chipoutputsizex * chipoutputsizey * chipoutputbits_t "
      "/ 8=%d";
  t.liveQuiet = true;
  t.liveRefused =
      "ZELVIC | (roixstart=%d + roixsize=%d > chipoutputsizex=%d) || (roiystart=%d + roiysize=%d > "
      "chipoutputsizey=%d)";
  t.liveRefusedAfter = "ZELVIC | zlvtbase | GetLiveFrame | ERROR";
  t.liveSkip = "ZELVIC | ZLVTBASE DROPFRAME : SKIP one frame";
  t.liveRet = "ZELVIC |ZLVN10|GetLiveFrame|ReadAsyZCamLiveFrame ret %d";
  return t;
}();

}  // namespace

// Shared by all cameras of this class, hence atomic; at 16 bits it returns to 0 after 65535.
std::atomic<uint16_t> ZLVN10::seq{0};

// The entries are matched by position, so one put in or left out shifts all that follow. The
// lambda just turns the unsigned sizes into the int parameters of ZLVN10PixelReAlignment.
const ZlvnClassRow kZlvn10Row = {
    kFile, "ZELVIC | ZLVN10 | GetSingleFrame |", "ZELIC | ZLVN10 | GetSingleFrame |",
    "ZELVIC | ZLVN10 | BeginSingleExposure |", 4096, 2048, 11.0, 0x81, 20000.0, kControls, kRanges,
    kZlvtCoolerRanges, nullptr, nullptr, nullptr, false, &ZLVTBASE::readDDRNum, 0, 0, 1, 45.056, -30, kRunRegister,
    kModes, kModeCount,
    [](uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits, uint32_t mode) {
      ZLVN10PixelReAlignment(raw, static_cast<int>(x), static_cast<int>(y), static_cast<int>(bits),
                             static_cast<int>(mode));
    },
    &kTexts, true};

// The mode is tested before it is used as an index. The engine keeps a work buffer between frames,
// 16 x 256 x 2 = 8192 bytes at 16 bits, and being thread_local it is not shared by cameras read on
// different threads. The first sample belongs to segment 8 and lands at pixel 8 x 256 = 2048 of
// the unit: the middle of the row in HDR, the start of the second row in STD. The ninth sample
// lands at pixel 0.
void ZLVN10PixelReAlignment(unsigned char* buffer, int width, int height, int bits, int readmode) {
  if (readmode < 0 || readmode > 1) return;
  thread_local zlvnrealign::Engine engine;
  engine.Apply(zlvnrealign::kZlvn10Layouts[readmode], buffer, width, height, bits);
}

ZLVN10GainWords ZLVN10GainOf(double gain, bool std) {
  // In STD the two branches meet at gain 8 with both words 8. Gain 5 gives 5, 8, 0, 8, 0, 8 and
  // gain 100 gives 8, 100, 0, 100, 0, 100.
  if (std) {
    // Analog 0..8 at digital 8, then the digital word at analog 8.
    const bool low = !(gain > 8.0);
    const uint16_t a = low ? ZlvSaturate<uint16_t>(gain) : 8;
    const uint16_t d = low ? 8 : ZlvSaturate<uint16_t>(gain);
    return {{a, d, 0, d, 0, d}};
  }
  // In HDR the gain climbs in stages. Gains 2 to 6 raise the third word from 3 to 7 with the
  // second at 16; from 7 on the third stays at 7 and the second goes on at 17. It is capped at
  // 255, so gains from 245 up send the same words.
  if (gain == 0.0) return {{1, 16, 2, 0, 0, 0}};
  if (gain == 1.0) return {{2, 16, 2, 0, 0, 0}};
  if (gain < 7.0) return {{2, 16, ZlvSaturate<uint16_t>(gain + 1.0), 0, 0, 0}};
  return {{2, std::min<uint16_t>(ZlvSaturate<uint16_t>(gain + 10.0), 255), 7, 0, 0, 0}};
}

// The height is 2048 x 11 / 1000 = 22.528; InitChipRegs computes both chip sides again for the
// mode it finds.
ZLVN10::ZLVN10() : ZLVN05A9(kZlvn10Row) {
  ccdchiph = 22.528;
  ZlvLogAs(4, "ZELVIC | ZLVN10 | ZLVN10() |", " ZLVN10 CLASS is generated ");
}

ZLVN10::~ZLVN10() { ZlvLogAs(4, "ZELVIC | ZLVN10 | ZLN09() |", " ZLVN10 CLASS QUIT"); }

// Settles the read mode, then everything that hangs on it. ResetParameters comes last because
// SetChipGain chooses its formula by ccdimagew, so the size of the new mode has to be in place by
// then. A failing speed or depth setter ends the setup before that point.
int32_t ZLVN10::InitChipRegs(void* handle) {
  ZlvLogAs(4, "ZELVIC | ZLVN10 |", " InitChipRegs ");
  readnum = 0;
  WriteFPGA(handle, 39, 2);
  sentmode_ = ModeToSend();
  const ZlvnReadMode& m = kModes[sentmode_];
  const bool live = streammode != 0;
  cambits = chipoutputbits = live ? 8 : 16;
  if (live) zelvicspeed = 0;
  // HDR sends 3 for single frames and 2 for live ones, STD 1 and 0.
  LowLevelA0(handle, kReadOut[sentmode_][live ? 1 : 0], 0, 0);
  TakeOutput(m.width, m.height);
  ccdchipw = ccdpixelw * m.width / 1000;
  ccdchiph = ccdpixelh * m.height / 1000;
  onlyStartX = onlyStartY = 0;
  onlySizeX = m.width;
  onlySizeY = m.height;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  if (IsChipHasFunction(CONTROL_SPEED) == 0) {
    const int32_t r = SetChipSpeed(handle, zelvicspeed);
    if (r != 0) return r;
  }
  if (IsChipHasFunction(CONTROL_BITSMODE) == 0) {
    const int32_t r = SetChipBitsMode(handle, cambits);
    if (r != 0) return r;
  }
  ZlvLogAs(4, "ZELVIC | ZLVN10 | InitChipRegs |", " ResetParameters");
  ResetParameters(handle);
  return 0;
}

// Sends the stored values again, so that a change of mode also changes the words behind an
// unchanged gain: gain 20 is 8, 20, 0, 20, 0, 20 in STD but 2, 30, 7, 0, 0, 0 in HDR.
void ZLVN10::ResetParameters(void* handle) {
  ZlvLogAs(4, "ZELVIC | ZLVN10 |", " ResetParameters BEGIN ");
  SetChipGain(handle, camgain);
  SetChipOffset(handle, camoffset);
  SetChipUSBTraffic(handle, usbtraffic);
  // Single frames need the memory on.
  SetDDR(handle, streammode == 1 ? ddrvalue : 1.0);
  ZlvLogAs(4, "ZELVIC | ZLVN10 |", " ResetParameters END");
}

int32_t ZLVN10::SetChipExposeTime(void* handle, double us) {
  ZlvLogAs(4, "ZELVIC | ZLVN10", " SetChipExposeTime begin");
  camtime = us;
  LowLevelA3(handle, ZlvSaturate<uint32_t>(us));
  return 0;
}

int32_t ZLVN10::SetChipGain(void* handle, double gain) {
  camgain = gain;
  // The mode the camera runs: its frame is 2048 wide in STD.
  const ZLVN10GainWords g = ZLVN10GainOf(gain, ccdimagew == kModes[1].width);
  LowLevelA4(handle, g.w[0], g.w[1], g.w[2], g.w[3], g.w[4], g.w[5]);
  ZlvLogAs(4, "ZELVIC | ZLVN10::SetChipGain", " SetGain=%f Analog Gain=%d  Digital Gain=%d", gain, g.w[0], g.w[1]);
  return 0;
}

int32_t ZLVN10::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  const char* head = "ZELVIC | ZLVN10 | SetChipBinMode |";
  ZlvLogAs(4, head, " BIN%d%d", wbin, hbin);
  // Just 1x1 and 2x2 are looked up. Any other pair, such as 1x2 or 3x3, ends in the branch below,
  // which runs unbinned and leaves the areas as they are.
  const BinMode* mode = wbin == hbin && (wbin == 1 || wbin == 2) ? FindBinMode(wbin, hbin) : nullptr;
  if (mode == nullptr) {
    const int32_t r = IsChipHasFunction(CAM_BIN1X1MODE);
    if (r != 0) {
      ZlvLogAs(4, head, " the settings not support,using the defaut binmode %d%d", wbin, hbin);
      return r;
    }
    camxbin = camybin = 1;
    return 0;
  }
  const int32_t r = IsChipHasFunction(mode->id);
  if (r != 0) {
    ZlvLogAs(4, head, " IsChipHasFunction(CAM_BIN%dX%dMODE) ?", wbin, hbin);
    return r;
  }
  camxbin = camybin = mode->bin;
  // The area of the mode the camera runs, binned.
  onlyStartX = onlyStartY = 0;
  // In 2x2 the HDR area becomes 2048 x 1024 and the STD area 1024 x 1024. A refused mode has
  // returned above with the old factors still set.
  onlySizeX = outputw_ / mode->bin;
  onlySizeY = outputh_ / mode->bin;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  return 0;
}

int32_t ZLVN10::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kRanges, kZlvtCoolerRanges}, kFile, id, min, max, step);
}

void ZLVN10::SingleStarts() {
  // The number shown is the count before this start, so the first start logs 0.
  ZlvLogAs(4, "ZELVIC | ZLVN10 | BeginSingleExposure |", " LOWLEVEL COMMAND A6 00 START SINGLE FRAME %d", seq.load());
  seq++;
}

int32_t ZLVN10::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                             uint8_t* buffer) {
  // The line has one value more than it shows; the last is always 0.
  ZlvLogAs(4, "ZELVIC |ZLVN10|GetLiveFrame|", "Begin pW,pH,pBpp,pChannels %d %d %d %d %d", w ? *w : 0, h ? *h : 0,
           bpp ? *bpp : 0, channels ? *channels : 0, 0);
  bool fits;
  {
    // The four window values and the two output sizes have to come from one moment, so they are
    // read under the state lock. This guard ends before the base is called and is not held through
    // the read.
    std::lock_guard<std::recursive_mutex> held(statemutex);
    fits = static_cast<uint64_t>(roixstart) + roixsize <= chipoutputsizex &&
           static_cast<uint64_t>(roiystart) + roiysize <= chipoutputsizey;
  }
  const int32_t r = ZLVN05A9::GetLiveFrame(handle, w, h, bpp, channels, buffer);
  // Every read past the window test ends with this line.
  if (fits) ZlvLogAs(4, "ZELVIC |ZLVN10|GetLiveFrame|", "END");
  return r;
}
