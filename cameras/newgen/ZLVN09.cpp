/*
 * Keeps each setting in the object, sends it to the camera as a LowLevel command, and turns a
 * frame from the camera's memory into the caller's image. InitChipRegs depends on the stream mode
 * already being chosen: it sets the image size and depth for that mode, then goes through the
 * ordinary setters for speed, window and depth. SetChipBinMode sends nothing; its factors take
 * effect in the next SetChipResolution, which works out the output geometry and the rectangle to
 * cut. GetSingleFrame relies on that geometry and on camtime, while UpdateParameters compares the
 * geometry with the running stream's and restarts the stream when they differ.
 */
#include "ZLVN09.h"

#include <algorithm>
#include <cstring>

#include "ZLVSAT.h"
#include "ZLVTBASE_ddr.h"

namespace {

constexpr const char* kFile = "ZLVN09";
constexpr const char* kSingle = "ZELVIC | ZLVN09 | GetSingleFrame |";
constexpr const char* kResolution = "ZELVIC | ZLVN09 | SetChipResolution |";
constexpr const char* kBin = "ZELVIC | ZLVN09 | SetChipBinMode |";
constexpr uint32_t kWidth = 2496, kHeight = 2080;
// The columns every row of a single frame has cleared.
constexpr uint32_t kBandFirst = 2472, kBandPixels = 8;

// IsChipHasFunction answers from this list, and its callers take 0 as present. SetChipUSBTraffic,
// SetChipBinMode and InitChipRegs ask before they act, so removing an entry also turns off the
// matching step there.
constexpr CONTROL_ID kControls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_GAMMA,      CONTROL_GAIN,      CONTROL_OFFSET,
    CONTROL_EXPOSETIME, CONTROL_SPEED,      CONTROL_BITSMODE,   CONTROL_USBTRAFFIC, CONTROL_COOLTEMP,
    CONTROL_COOLPWM,    CONTROL_MANUALPWM,  CONTROL_CFWORDER,   CONTROL_TARGETTEMP, CONTROL_GUIDEPORT,
    CAM_BIN1X1MODE,     CAM_BIN2X2MODE,     CAM_OUTPUT8BIT,     CAM_OUTPUT16BIT,   CONTROL_CFWSLOTSNUM,
    CONTROL_DDR,        CAM_SINGLEMODE,     CAM_LIVEMODE,       CAM_ISCOLOR};

constexpr ZlvtRange kRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},     {CONTROL_CONTRAST, -1.0, 1.0, 0.1},
    {CONTROL_WBRED, 64.0, 255.0, 1.0},        {CONTROL_WBBLUE, 64.0, 255.0, 1.0},
    {CONTROL_WBGREEN, 64.0, 255.0, 1.0},      {CONTROL_GAMMA, 0.0, 2.0, 0.1},
    {CONTROL_GAIN, 0.0, 702.0, 1.0},          {CONTROL_OFFSET, 0.0, 3000.0, 1.0},
    {CONTROL_EXPOSETIME, 50.0, 300000000.0, 100.0}, {CONTROL_SPEED, 0.0, 3.0, 1.0},
    {CONTROL_BITSMODE, 8.0, 16.0, 8.0},       {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0},
    {CONTROL_COOLTEMP, -50.0, 50.0, 0.5},     {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},
    {CONTROL_COOLPWM, 0.0, 255.0, 1.0},       {CONTROL_MANUALPWM, 0.0, 255.0, 1.0},
};

// Caps a 64-bit count at INT32_MAX, so that a large fill or byte count cannot turn negative in the
// int32_t fields and in the log.
int32_t Int(uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); }

}  // namespace

// The sizes agree with each other and must be changed together: 2496 x 3.45 / 1000 = 8.6112 and
// 2080 x 3.45 / 1000 = 7.176 for the chip, 2496 - 8 - 32 = 2456 and 2080 - 12 = 2068 for the
// effective area. SetChipBinMode computes the same areas again from the margins for 1x1.
ZLVN09::ZLVN09() {
  OutputDebugPrintf(4, "ZELVIC | ZLVN09 | ZLN09() | ZLVN09 CLASS is generated ");
  epbulkin = 0x81;
  cambits = 8;
  camx = ccdimagew = kWidth;
  camy = ccdimageh = kHeight;
  ccdpixelw = ccdpixelh = 3.45;
  ccdchipw = 8.6112;
  ccdchiph = 7.176;
  camtime = 20000.0;
  camgain = 1.0;
  camoffset = 22.0;
  onlyStartX = 8;
  onlyStartY = 12;
  onlySizeX = 2456;
  onlySizeY = 2068;
  overScanStartX = 8;
  overScanStartY = 2;
  overScanSizeX = 2456;
  overScanSizeY = 10;
  camchannels = 1;
  usbtraffic = 0;
  zelvicspeed = 0;
  streammode = 0;
  bayerpattern = 4;
  skipframes = 1;
  flagquit = 1;
  // The frame memory is waited for no longer than the SDK waits for a frame.
  ddrlimitms = kZlvFrameLimitMs;
}

ZLVN09::~ZLVN09() { OutputDebugPrintf(4, "ZELVIC | ZLVN09 | ~ZLN09() | ZLVN09 CLASS QUIT"); }

// CAM_BAYERPATTERN is answered with the pattern itself, 4 as constructed, so for this id a
// non-zero answer is a value and not a refusal.
int32_t ZLVN09::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return ZlvtHasControl({kControls}, kFile, id);
}

int32_t ZLVN09::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kRanges}, kFile, id, min, max, step);
}

// camtime is also what GetSingleFrame hands to the memory read as the exposure length, so it has
// to follow the time sent here.
int32_t ZLVN09::SetChipExposeTime(void* handle, double us) {
  OutputDebugPrintf(4, "ZELVIC | ZLVN09 SetChipExposeTime begin");
  camtime = us;
  LowLevelA3(handle, ZlvSaturate<uint32_t>(us));
  return 0;
}

int32_t ZLVN09::SetChipGain(void* handle, double g) {
  camgain = g;
  uint16_t a = 511, d = 64;
  // One gain scale is split over two words. Up to 511 the analog word follows the gain and the
  // digital word rests at 64; above that the analog word stays at 511 and the digital word goes on
  // from 64. Gain 512 gives 511 and 65, and the top of the range, 702, gives 511 and 255.
  if (g <= 511.0) {
    a = static_cast<uint16_t>(ZlvSaturate<int32_t>(g));
  } else {
    d = static_cast<uint16_t>(ZlvSaturate<int32_t>(g - 447));
  }
  LowLevelA4(handle, a, d, 0, d, 0, d);
  OutputDebugPrintf(4, "ZELVIC | ZLVN09::SetChipGain SetGain=%f Analog Gain=%d  Digital Gain=%d", g, a, d);
  return 0;
}

int32_t ZLVN09::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  LowLevelA8(handle, static_cast<uint16_t>(ZlvSaturate<uint32_t>(offset)), 0, 0, 0, 0, 0);
  return 0;
}

// The control is asked for first, so a refusal leaves both usbtraffic and the camera as they were.
int32_t ZLVN09::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  if (IsChipHasFunction(CONTROL_USBTRAFFIC) != 0) return -1;
  usbtraffic = traffic;
  LowLevelA5(handle, static_cast<uint8_t>(traffic));
  OutputDebugPrintf(4, "ZELVIC | ZLVN09 SetChipUSBTraffic %d", traffic);
  return 0;
}

int32_t ZLVN09::SetChipSpeed(void* handle, uint32_t speed) {
  // Single frames are read at speed 0 whatever is asked.
  zelvicspeed = streammode == 1 ? speed : 0;
  LowLevelA1(handle, static_cast<uint8_t>(zelvicspeed));
  return 0;
}

int32_t ZLVN09::SetChipBitsMode(void* handle, uint32_t bits) {
  OutputDebugPrintf(4, "ZELVIC | ZLVN09 : bits=%d", bits);
  // Any depth other than 16 is taken as 8, so cambits holds just these two values and always
  // agrees with the flag sent below.
  chipoutputbits = cambits = bits == 16 ? 16 : 8;
  LowLevelA7(handle, bits == 16 ? 1 : 0);
  return 0;
}

int32_t ZLVN09::SetDDR(void* handle, double on) {
  // The memory is switched on by exactly 1.0; any other value switches it off.
  LowLevelA9(handle, on == 1.0 ? 1 : 0, 0);
  return 0;
}

double ZLVN09::GetDDR(void* handle) { return ReportFill(handle, kFile, streammode == 1, &ZLVTBASE::readDDRNum); }

// Marks the exposure as running with state 1; GetSingleFrame sets 5 once a frame has been
// delivered.
int32_t ZLVN09::BeginSingleExposure(void* handle) {
  ZlvLog(4, kFile, "BeginSingleExposure", "START");
  skipframes = 0;
  flagquit = 0;
  LowLevelA6(handle, 0);
  exposurestate = 1;
  OutputDebugPrintf(4, "ZELVIC | ZLVN09 | BeginSingleExposure | END");
  return 0;
}

int32_t ZLVN09::InitChipRegs(void* handle) {
  OutputDebugPrintf(4, "ZELVIC | ZLVN09 | InitChipRegs ");
  readnum = 0;
  // The image size and depth must be set before SetChipResolution runs below, because it tests the
  // window against ccdimagew and ccdimageh and computes psize from cambits. Live mode leaves out
  // the margins, 2456 x 2068 pixels or 8.4732 x 7.1346 mm; the other mode keeps the whole 2496 x
  // 2080.
  if (streammode == 1) {
    cambits = chipoutputbits = 8;
    zelvicspeed = 0;
    ccdimagew = kWidth - marginleft - marginright;
    ccdimageh = kHeight - margintop;
    ccdchipw = ccdpixelw * 0.001 * ccdimagew;
    ccdchiph = ccdpixelh * 0.001 * ccdimageh;
    LowLevelA0(handle, 0, 0, 0);
  } else {
    zelvicspeed = 3;
    cambits = chipoutputbits = 16;
    ccdimagew = kWidth;
    ccdimageh = kHeight;
    ccdchipw = ccdpixelw * 2.496;
    ccdchiph = ccdpixelh * 2.08;
    LowLevelA0(handle, 1, 0, 0);
  }
  if (IsChipHasFunction(CONTROL_SPEED) == 0) {
    const int32_t r = SetChipSpeed(handle, zelvicspeed);
    if (r != 0) return r;
  }
  // Applies the window last stored in camx and camy again, from the origin. Its result decides
  // whether the depth is sent at all.
  const int32_t r = SetChipResolution(handle, 0, 0, camx, camy);
  if (r != 0 || IsChipHasFunction(CONTROL_BITSMODE) != 0) return r;
  return SetChipBitsMode(handle, cambits);
}

// Changes the factors and areas in the object and sends nothing to the camera. Callers set the
// window again afterwards, as SetChipResolution is where the factors turn binned pixels into
// sensor pixels. Pairs other than 1x1 and 2x2 are checked as 1x1, then run unbinned with the areas
// left alone.
int32_t ZLVN09::SetChipBinMode(void* /*handle*/, uint32_t wbin, uint32_t hbin) {
  ZlvLogAs(4, kBin, " BIN%d%d", wbin, hbin);
  const uint32_t key = wbin * 10 + hbin;
  const CONTROL_ID id = key == 22 ? CAM_BIN2X2MODE : CAM_BIN1X1MODE;
  const int32_t answer = IsChipHasFunction(id);
  if (answer != 0) {
    if (key == 11 || key == 22) {
      ZlvLogAs(4, kBin, " IsChipHasFunction(%s) ?", key == 22 ? "CAM_BIN2X2MODE" : "CAM_BIN1X1MODE");
    } else {
      ZlvLogAs(4, kBin, " the settings not support,using the defaut binmode %d%d", wbin, hbin);
    }
    return answer;
  }
  camxbin = camybin = 1;
  if (key != 11 && key != 22) return 0;  // the areas as they are
  // The areas are kept in binned pixels, so 2x2 halves them by a shift: the effective area 8, 12,
  // 2456 x 2068 becomes 4, 6, 1228 x 1034, and the 10 overscan rows become 5.
  const uint32_t shift = key == 22 ? 1 : 0;
  camxbin = camybin = key == 22 ? 2 : 1;
  onlyStartX = marginleft >> shift;
  onlyStartY = margintop >> shift;
  onlySizeX = (kWidth - marginleft - marginright) >> shift;
  onlySizeY = (kHeight - margintop - marginbottom) >> shift;
  overScanStartX = marginleft >> shift;
  overScanStartY = key == 22 ? 1 : 2;
  overScanSizeX = (kWidth - marginleft - marginright) >> shift;
  overScanSizeY = (margintop - 2) >> shift;
  return 0;
}

int32_t ZLVN09::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  // The window is given in binned pixels: it must fit the image as the
  // sensor's pixels, in 64 bits.
  const uint64_t bx = camxbin, by = camybin;
  // With 2x2 binning in live mode, x 0 and xsize 1228 make 2456 sensor columns and just fit; x 1
  // makes 2458 and is refused. A refusal comes before any member changes, so the previous window
  // stays in force.
  if ((static_cast<uint64_t>(x) + xsize) * bx > ccdimagew || (static_cast<uint64_t>(y) + ysize) * by > ccdimageh) {
    return -1;
  }
  unbinroixstart = x * camxbin;
  unbinroiystart = y * camybin;
  unbinroixsize = xsize * camxbin;
  unbinroiysize = ysize * camybin;
  camx = xsize;
  camy = ysize;
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = kWidth;
  roixsize = unbinroixsize;
  roiysize = unbinroiysize;
  // Rows always come at the full 2496 columns, and the columns are cut later. In live mode the
  // camera is told the rows: y 100 and ysize 500 unbinned ask for 512 rows from 100, and the cut
  // skips the first 12. Otherwise the whole sensor comes and the window is cut at its own
  // position, so nothing is sent.
  if (streammode == 1) {
    roixstart = unbinroixstart + marginleft;
    roiystart = margintop;
    chipoutputsizey = unbinroiysize + margintop;
    LowLevelA2(handle, 0, 0, 0, static_cast<uint16_t>(chipoutputsizey), static_cast<uint16_t>(unbinroiystart));
  } else {
    chipoutputsizey = kHeight;
    roixstart = unbinroixstart;
    roiystart = unbinroiystart;
  }
  // The same window at the same depth needs no new transfer setup. The depth is part of the test
  // because psize depends on it, so a change of bits alone also gets through.
  if (x == lastx && y == lasty && xsize == lastxsize && ysize == lastysize && cambits == lastcambits) return 0;
  ZlvLogAs(4, kResolution, " Last dimention not the same.last x,y,xsize,ysize,cambit %d %d %d %d %d", lastx, lasty,
           lastxsize, lastysize, lastcambits);
  ZlvLogAs(4, kResolution, " Last dimention not the same.curr x,y,xsize,ysize,cambit %d %d %d %d %d", x, y, xsize,
           ysize, cambits);
  lastx = x;
  lasty = y;
  lastxsize = xsize;
  lastysize = ysize;
  lastcambits = cambits;
  camx = unbinroixsize / camxbin;
  camy = unbinroiysize / camybin;
  totalp = readp = 1;
  // Bytes of one output frame, not of the window: 16 bits over 2496 x 2080 make 10383360.
  psize = cambits * chipoutputsizex * chipoutputsizey / 8;
  isresolutionupdate = 1;
  ZlvLogAs(4, kResolution, " the real resolution is %dx%d", camx, camy);
  ZlvLogAs(4, kResolution, " chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d", chipoutputx,
           chipoutputy, chipoutputsizex, chipoutputsizey);
  ZlvLogAs(4, kResolution, " roixstart=%d roiystart=%d roixsize=%d roiysize=%d", roixstart, roiystart, roixsize,
           roiysize);
  // A cut that would run past the output falls back to the full width from column 0. The sum is
  // taken in 64 bits so that it cannot wrap and pass. The rows get the same treatment below.
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex) {
    OutputDebugPrintf(4, "ZELVIC | ZLVN09 | SetChipResolution  roixstart %d + roixsize %d > chipoutputsizex %d",
                      roixstart, roixsize, chipoutputsizex);
    roixstart = 0;
    roixsize = chipoutputsizex;
  }
  if (static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    OutputDebugPrintf(4, "ZELVIC | ZLVN09 | SetChipResolution  roiystart %d + roiysize %d > chipoutputsizey %d",
                      roiystart, roiysize, chipoutputsizey);
    roiystart = 0;
    roiysize = chipoutputsizey;
  }
  return 0;
}

// Does nothing outside live mode. A stream is started when none is running, or when the output
// size or the transfer depth differs from the running one. A window moved sideways keeps both and
// needs no restart, as its columns are cut after the transfer.
void ZLVN09::UpdateParameters(void* handle) {
  if (streammode != 1) return;
  if (chipoutputsizex == lastlivex && chipoutputsizey == lastlivey && TransferBits() == lastlivebits && islive) return;
  // StartStream stops a running stream before it takes the new geometry.
  StartStream(handle, kFile, "UpdateParameters");
}

// The order matters: the window and the caller's buffer are checked first, then the frame is read
// into rawarray, repaired at full size, cut to the window and shaped into the buffer. Each failure
// returns -1 before exposurestate is set to 5.
int32_t ZLVN09::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  ZlvLogAs(4, kSingle, " START");
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex ||
      static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    return -1;
  }
  FrameOutput out;
  if (!FitMemoryFrame(kFile, "GetSingleFrame", buffer, &out, w, h, bpp, channels)) return -1;
  badframenum = 0;
  const zlvtddr::ClassReader& row = zlvtddr::kZlvn09Reader;
  // The fill is worked out from the output geometry, not from the window, as the memory holds the
  // whole frame. The two members keep the figures of the latest read.
  const zlvtddr::Fill fill = zlvtddr::ClassFill(row, chipoutputsizex, chipoutputsizey);
  ApproxDDR = Int(fill.approx);
  ApproxDDR_Target = Int(fill.target);
  const uint64_t frameBytes = TransferFrameBytes();
  // The exposure goes in as milliseconds, 20000 us becoming 20.0, and a negative time counts as 0.
  const zlvtddr::Outcome read =
      zlvtddr::ReadClassFrame(*this, handle, row, fill, frameBytes, std::max(0.0, camtime / 1000.0));
  if (!read.frame) {
    ZlvLogAs(4, kSingle, " no image: %s", read.why);
    return -1;
  }
  ZlvLog(4, "ZLVN09 ", "GetSingleFrame",
         " Finished all read work  chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d", Int(frameBytes));
  // The band is cleared in the frame as it came, at its own sample size.
  const uint64_t sample = TransferBits() / 8, stride = static_cast<uint64_t>(chipoutputsizex) * sample;
  // Columns 2472 to 2479 lie to the right of the effective area, which ends at 2463. At 16 bits a
  // row is 4992 bytes and the 16 bytes from 4944 are cleared. This has to happen before the cut,
  // while column numbers still mean sensor columns; the loop stops at the last row that lies whole
  // within frameBytes.
  if (chipoutputsizex >= kBandFirst + kBandPixels) {
    for (uint64_t i = 0; i < chipoutputsizey && (i + 1) * stride <= frameBytes; i++) {
      memset(rawarray + i * stride + kBandFirst * sample, 0, kBandPixels * sample);
    }
  }
  ZlvLogAs(4, kSingle, " ReadAsyZCamLiveFrame success");
  ZlvLogAs(4, kSingle, " chipoutputbits = %d", chipoutputbits);
  CutMemoryWindow(kFile, "GetSingleFrame", cambits);
  ShapeFrame(buffer, out);
  exposurestate = 5;
  ZlvLogAs(4, kSingle, " END");
  return 0;
}
