/*
 * Drives a camera that streams its light-sensitive part live in 8 bits and delivers whole-sensor
 * single frames in 16 bits through its frame memory. The stream mode is only stored when set;
 * InitChipRegs turns it into sizes, depth and commands. SetChipResolution then works out what the
 * camera sends and where the host's window lies in it, and the frame calls depend on those fields.
 * Single frames are read into rawarray, repaired, cut to the window and shaped for the host; live
 * frames go through the common delivery with a row exchange.
 */
#include "ZLVN08.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "ZLVBASE.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"
#include "ZLVTBASE_ddr.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVN08";
constexpr uint32_t kWidth = 4212, kHeight = 2850;          // the whole sensor, single frames
constexpr uint32_t kLiveWidth = 4164, kLiveHeight = 2796;  // the light-sensitive part
// The effective area's origin and the overscan rows in a single frame.
constexpr uint32_t kEffX = 36, kEffY = 28, kOverY = 2, kOverRows = 20;
// Rows a live transfer carries beyond the window: the full 2796 rows are requested as 2830.
constexpr uint32_t kLiveExtraRows = 34;
constexpr uint32_t kClearedRows = 26, kClearedSamples = 4;

constexpr CONTROL_ID kControls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_WBRED,    CONTROL_WBBLUE,    CONTROL_WBGREEN,
    CONTROL_GAMMA,      CONTROL_GAIN,       CONTROL_OFFSET,   CONTROL_EXPOSETIME, CONTROL_BITSMODE,
    CONTROL_USBTRAFFIC, CONTROL_COOLTEMP,   CONTROL_COOLPWM,  CONTROL_MANUALPWM, CONTROL_TARGETTEMP,
    CAM_BIN1X1MODE,     CAM_BIN2X2MODE,     CAM_OUTPUT8BIT,   CAM_OUTPUT16BIT,   CONTROL_DDR,
    CAM_SINGLEMODE,     CAM_LIVEMODE,       CAM_ISCOLOR};
constexpr ZlvtRange kRanges[] = {
    {CONTROL_BRIGHTNESS, -1.0, 1.0, 0.1},  {CONTROL_CONTRAST, -1.0, 1.0, 0.1},
    {CONTROL_WBRED, 1.0, 239.0, 1.0},      {CONTROL_WBBLUE, 1.0, 239.0, 1.0},
    {CONTROL_WBGREEN, 1.0, 239.0, 1.0},    {CONTROL_GAMMA, 0.0, 2.0, 0.1},
    {CONTROL_GAIN, 0.0, 3624.0, 1.0},      {CONTROL_OFFSET, 0.0, 80.0, 1.0},
    {CONTROL_EXPOSETIME, 1.0, 3600000000.0, 1.0}, {CONTROL_SPEED, 0.0, 1.0, 1.0},
    {CONTROL_BITSMODE, 8.0, 16.0, 8.0},    {CONTROL_USBTRAFFIC, 0.0, 255.0, 1.0},
    {CONTROL_COOLPWM, 0.0, 255.0, 1.0},    {CONTROL_MANUALPWM, 0.0, 255.0, 1.0},
    {CONTROL_COOLTEMP, -50.0, 50.0, 0.5},  {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5}};

constexpr double kExposureFloorUs = 50.0;

// The sensor's areas at bin b.
void SetAreas(ZLVTBASE& cam, uint32_t bx, uint32_t by) {
  // Integer division, so the bins must not be 0. At bin 2 the effective area starts at 18, 14 with
  // 2082 x 1398 pixels, and the overscan has 10 rows from row 1.
  cam.onlyStartX = kEffX / bx;
  cam.onlyStartY = kEffY / by;
  cam.onlySizeX = kLiveWidth / bx;
  cam.onlySizeY = kLiveHeight / by;
  cam.overScanStartX = kEffX / bx;
  cam.overScanStartY = kOverY / by;
  cam.overScanSizeX = kLiveWidth / bx;
  cam.overScanSizeY = kOverRows / by;
}

void ExchangeLive(uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits) {
  ZLVN08ExchangeRowPairs(raw, static_cast<uint64_t>(x) * (bits == 8 ? 1 : 2), y);
}

// Caps a 64-bit count at the largest int, so that a big fill cannot turn negative in the int
// fields.
int Int(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, 0x7FFFFFFF)); }

}  // namespace

void ZLVN08ExchangeRowPairs(uint8_t* frame, uint64_t rowBytes, uint32_t rows) {
  if (frame == nullptr || rowBytes == 0) return;
  // One row buffer: the second row of the pair waits while the first moves.
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  // Row 0 has no partner, so pairs start at row 1. Five rows exchange 1 with 2 and 3 with 4; of
  // four rows the last stays too. Doing the exchange twice restores the frame.
  for (uint64_t r = 1; r + 1 < rows; r += 2) {
    uint8_t* a = frame + r * rowBytes;
    uint8_t* b = a + rowBytes;
    memcpy(row.data(), b, row.size());
    memcpy(b, a, row.size());
    memcpy(a, row.data(), row.size());
  }
}

void ZLVN08RepairFrame(uint8_t* frame, uint32_t width, uint32_t rows, uint32_t bytesPerSample) {
  if (frame == nullptr) return;
  // The borders in the frame's own depth, so an 8-bit frame is cleared in
  // its own rows and never past its end.
  const uint64_t rowBytes = static_cast<uint64_t>(width) * bytesPerSample;
  // A frame of 2850 rows is cleared from row 2824 on; one of 26 rows or fewer is cleared whole.
  const uint32_t first = rows > kClearedRows ? rows - kClearedRows : 0;
  memset(frame + first * rowBytes, 0, static_cast<size_t>((rows - first) * rowBytes));
  // The minimum keeps the cleared tail within its own row when a row has fewer than four samples.
  // At 16 bits the tail is 8 bytes.
  const uint64_t tail = std::min<uint64_t>(kClearedSamples, width) * bytesPerSample;
  for (uint64_t r = 0; r < rows; r++) memset(frame + (r + 1) * rowBytes - tail, 0, static_cast<size_t>(tail));
  // The borders are cleared in the order the rows arrived, so this exchange must stay last.
  ZLVN08ExchangeRowPairs(frame, rowBytes, rows);
}

ZLVN08::ZLVN08() {
  ZlvLog(4, kFile, kFile, "CLASS BUILD");
  epbulkin = 0x82;
  intreadlen = 64;
  cambits = chipoutputbits = 8;
  camtime = 20000.0;
  camgain = 1.0;
  camoffset = 0.0;
  ccdimagew = kWidth;
  ccdimageh = kHeight;
  camx = camy = 0;
  ccdpixelw = ccdpixelh = 4.63;
  // The chip size in mm is pixels times pixel size: 4212 x 0.00463 = 19.50156. InitChipRegs works
  // it out again for the mode's own frame.
  ccdchipw = 19.50156;
  ccdchiph = 13.1955;
  camred2green = camblue2green = camgreen = 16.0;
  camchannels = camxbin = camybin = 1;
  usbtraffic = 0;
  zelvicspeed = 0;
  streammode = 1;
  bayerpattern = 4;
  badframenum = 0;
  flagquit = 1;
}

// Applies the stored stream mode. A failed depth command ends the set-up before any mode or memory
// command goes out. Live mode is done after the memory switch, while single mode goes on to empty
// the frame memory.
int32_t ZLVN08::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "InitChipRegs");
  lastexposure = 20000.0;
  readnum = 0;
  const bool live = streammode == 1;
  if (live) {
    ccdimagew = kLiveWidth;
    ccdimageh = kLiveHeight;
    cambits = 8;
  } else {
    ccdimagew = kWidth;
    ccdimageh = kHeight;
    cambits = 16;
    SetAreas(*this, 1, 1);
    ZlvLog(4, kFile, F, "only startx,starty,sizex,sizey %d %d %d %d", onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  }
  ccdpixelw = ccdpixelh = 4.63;
  ccdchipw = ccdimagew * 0.00463;
  ccdchiph = ccdimageh * 0.00463;
  camx = ccdimagew;
  camy = ccdimageh;
  if (IsChipHasFunction(CONTROL_BITSMODE) == 0) {
    // This also sends the USB traffic again, as every depth change does.
    const int32_t r = SetChipBitsMode(handle, cambits);
    if (r != 0) {
      ZlvLog(4, kFile, F, "InitChipRegs SetChipBitsMode error");
      return r;
    }
  }
  LowLevelA0(handle, live ? 0 : 1, 0, 0);
  LowLevelA9(handle, 0xFF, 0);
  LowLevelA9(handle, 0x11, 0);
  if (live) return 0;
  LowLevelA9(handle, 0xFF, 0);
  WriteFPGA(handle, 1, 64);
  LowLevelA9(handle, 0x44, 0);
  WriteFPGA(handle, 57, 3);
  WriteFPGA(handle, 57, 2);
  zlvtime::SleepMs(100);
  // The frame the memory holds from before is read out and dropped as it
  // came: no window, depth or debayer of the host's applies to it.
  chipoutputsizex = kWidth;
  chipoutputsizey = kHeight;
  // The result is not checked: set-up goes on with or without an old frame. A lost camera still
  // sets flagquit in the call.
  ReadMemoryFrame(handle);
  if (rawarray != nullptr) {
    memset(rawarray, 0,
           static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(ccdimagew) * ccdimageh * cambits / 8,
                                                  GetChipMemoryLength())));
  }
  return 0;
}

// One packet carries the gain and all three balance words, so each setter stores its own value and
// sends the whole set. Values are saturated to 16 bits.
int32_t ZLVN08::SendGainAndBalance(void* handle) {
  LowLevelA4(handle, ZlvSaturate<uint16_t>(camgain), ZlvSaturate<uint16_t>(camred2green), 0,
             ZlvSaturate<uint16_t>(camgreen), 0, ZlvSaturate<uint16_t>(camblue2green));
  return 0;
}

int32_t ZLVN08::SetChipGain(void* handle, double g) {
  ZlvLog(4, kFile, "SetChipGain", "START   gain = %lf", g);
  camgain = g;
  return SendGainAndBalance(handle);
}

int32_t ZLVN08::SetChipWBRed(void* handle, double v) {
  camred2green = v;
  return SendGainAndBalance(handle);
}

int32_t ZLVN08::SetChipWBGreen(void* handle, double v) {
  camgreen = v;
  return SendGainAndBalance(handle);
}

int32_t ZLVN08::SetChipWBBlue(void* handle, double v) {
  camblue2green = v;
  return SendGainAndBalance(handle);
}

// camtime holds the time the camera runs, lastexposure the time asked for. A request of 20 us
// sends 50 and leaves camtime 50 and lastexposure 20. The command's result is only logged.
int32_t ZLVN08::SetChipExposeTime(void* handle, double us) {
  camtime = us;
  isexposureupdate = 1;
  lastexposure = us;
  uint32_t sent;
  if (us < kExposureFloorUs) {
    camtime = kExposureFloorUs;
    sent = static_cast<uint32_t>(kExposureFloorUs);
  } else {
    sent = ZlvSaturate<uint32_t>(us);
  }
  const int32_t r = LowLevelA3(handle, sent);
  ZlvLog(4, kFile, "SetChipExposeTime", "time=%f  ret = %d", us, r);
  return 0;
}

int32_t ZLVN08::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  LowLevelA8(handle, static_cast<uint16_t>(ZlvSaturate<uint32_t>(offset)), 0, 0, 0, 0, 0);
  return 0;
}

int32_t ZLVN08::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  if (IsChipHasFunction(CONTROL_USBTRAFFIC) != 0) return -1;
  usbtraffic = traffic;
  LowLevelA5(handle, static_cast<uint8_t>(traffic));
  return 0;
}

// Depths other than 8 and 16 leave the stored depth alone and return -1, but the traffic is sent
// in either case.
int32_t ZLVN08::SetChipBitsMode(void* handle, uint32_t bits) {
  ZlvLogAs(4, "ZELVIC|ZLVN08|", "SetCipBitsMode,bits=%d", bits);
  int32_t r = -1;
  if (bits == 8 || bits == 16) {
    chipoutputbits = cambits = bits;
    r = LowLevelA7(handle, bits == 16 ? 1 : 0);
  }
  SetChipUSBTraffic(handle, usbtraffic);
  return r;
}

// Only exactly 1.0 switches the memory on, with the same two commands as the set-up; other values
// switch it off. ddrvalue is not changed.
int32_t ZLVN08::SetDDR(void* handle, double on) {
  ZlvLog(4, kFile, "SetDDR", " START");
  if (on == 1.0) {
    LowLevelA9(handle, 0xFF, 0);
    LowLevelA9(handle, 0x11, 0);
  } else {
    LowLevelA9(handle, 0x00, 0);
  }
  ZlvLog(4, kFile, "SetDDR", " END ret = %d", 0);
  return 0;
}

// Nothing is sent here. The new mode reaches the camera at the next InitChipRegs, which also sets
// the matching sizes and depth.
int32_t ZLVN08::SetStreamMode(void*, uint8_t mode) {
  ZlvLog(4, kFile, "SetStreamMode", "SetChipStreamMode  START  mode = %d", mode);
  streammode = mode;
  ZlvLog(4, kFile, "SetStreamMode", "SetChipStreamMode   END");
  return 0;
}

// The centre is only logged and no command goes out. The overscan area stays empty until a bin or
// window change sets the areas again.
int32_t ZLVN08::SetFocusSetting(void*, uint32_t x, uint32_t y) {
  ZlvLog(4, kFile, "SetFocusSetting", "focusCenterX=%d focusCenterY=%d", x, y);
  camxbin = camybin = 1;
  camx = 728;
  camy = 512;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  return 0;
}

uint32_t ZLVN08::readDDRNum(void* handle) {
  return zlvtddr::FillCount(*this, handle, zlvtddr::CountForm::Bytes512, nullptr);
}

double ZLVN08::GetDDR(void* handle) {
  // The count is read afresh only in live mode; otherwise the last stored value is returned. It is
  // cut to 16 bits, so 70000 would read as 4464.
  if (streammode == 1) ddrvalue = static_cast<uint16_t>(readDDRNum(handle) & 0xFFFF);
  ZlvLog(4, kFile, "GetDDR", "GetDDR %d", ddrvalue);
  return ddrvalue;
}

// Sends the stored offset, balance and gain again before an exposure starts. Controls the camera
// lacks are skipped, and the first setter that fails ends the run with its result. The exposure
// time is not among them.
int32_t ZLVN08::ReSetParams2cam(void* handle) {
  const char* F = "ReSetParams2cam";
  ZlvLog(4, kFile, F, "ReSetParams2cam");
  struct Step {
    CONTROL_ID id;
    int32_t (ZLVN08::*set)(void*, double);
    double ZLVN08::*value;
    const char* failed;
  };
  static const Step kSteps[] = {
      {CONTROL_OFFSET, &ZLVN08::SetChipOffset, &ZLVN08::camoffset, "ReSetChipOffset"},
      {CONTROL_WBRED, &ZLVN08::SetChipWBRed, &ZLVN08::camred2green, "ReSetChipWBRed"},
      {CONTROL_WBGREEN, &ZLVN08::SetChipWBGreen, &ZLVN08::camgreen, "ReSetChipWBGreen"},
      {CONTROL_WBBLUE, &ZLVN08::SetChipWBBlue, &ZLVN08::camblue2green, " ReSetChipWBBlue"}};
  int32_t r = 0;
  for (const Step& s : kSteps) {
    if (IsChipHasFunction(s.id) != 0) continue;
    r = (this->*s.set)(handle, this->*s.value);
    if (r != 0) {
      ZlvLog(4, kFile, F, "%s", s.failed);
      return r;
    }
  }
  // Unlike the steps above, a missing gain control is returned as the result instead of being
  // skipped.
  r = IsChipHasFunction(CONTROL_GAIN);
  if (r != 0) return r;
  r = SetChipGain(handle, camgain);
  if (r != 0) ZlvLog(4, kFile, F, "ReSetChipSpeed");
  return r;
}

// For most controls 0 means present and other values absent. The Bayer query instead returns the
// pattern number itself, 4 after construction.
int32_t ZLVN08::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return bayerpattern;
  return ZlvtHasControl(kControls, std::size(kControls), kFile, id);
}

int32_t ZLVN08::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf(kRanges, std::size(kRanges), kFile, id, min, max, step);
}

int32_t ZLVN08::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  ZlvLog(4, kFile, "SetChipBinMode", "wbin hbin: %d %d", wbin, hbin);
  const BinMode* m = FindBinMode(wbin, hbin);
  // A bin pair without a mode falls back to 1 x 1. A mode that is found but not among the controls
  // leaves the bins as they were, and its result is returned.
  if (m == nullptr || m->bin == 1) m = FindBinMode(1, 1);
  const int32_t r = IsChipHasFunction(m->id);
  if (r == 0) camxbin = camybin = m->bin;
  SetAreas(*this, camxbin, camybin);
  return r;
}

int32_t ZLVN08::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "xstart ystart xsize ysize %d %d %d %d", x, y, xsize, ysize);
  // The sums are 64-bit, so a huge start cannot wrap round and pass. A refused window changes no
  // field.
  if (static_cast<uint64_t>(x) + xsize > ccdimagew || static_cast<uint64_t>(y) + ysize > ccdimageh) {
    ZlvLog(4, kFile, F, "ERROR x+xsize>ccdimagew or y+ysize>ccdimageh");
    return -1;
  }
  // The host's window is in binned pixels, W and H in sensor pixels: 1000 x 500 at bin 2 is 2000 x
  // 1000.
  const uint32_t W = xsize * camxbin, H = ysize * camybin;
  chipoutputx = chipoutputy = 0;
  totalp = readp = 1;
  chipoutputsizex = kWidth;
  // In live mode the camera selects the rows and the host cuts only the columns: y 100 and ysize
  // 500 at bin 2 request 1034 rows from row 200. In single mode the whole sensor is always sent,
  // so both offsets apply on the host's side, shifted to the effective area when the overscan is
  // ignored: x 100 at bin 2 starts at 236.
  if (streammode == 1) {
    chipoutputsizey = H + kLiveExtraRows;
    roixstart = x * camxbin + livexoffset;
    roiystart = liveystart;
    LowLevelA2(handle, 0, 0, 0, static_cast<uint16_t>(H + kLiveExtraRows), static_cast<uint16_t>(y * camybin));
  } else {
    chipoutputsizey = kHeight;
    roixstart = x * camxbin + (ignoreoverscan ? kEffX : 0);
    roiystart = y * camybin + (ignoreoverscan ? kEffY : 0);
  }
  KeepWindow(x, y, xsize, ysize, W, H, W, H);
  SetAreas(*this, camxbin, camybin);
  // A 16-bit single frame gives 4212 x 2850 x 16 / 8 = 24008400 bytes.
  psize = static_cast<uint32_t>(static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * cambits / 8);
  return 0;
}

int32_t ZLVN08::BeginSingleExposure(void* handle) {
  ZlvLog(4, kFile, "BeginSingleExposure", "START");
  skipframes = 0;
  flagquit = 0;
  // Gain, offset and balance go out before the start command, so that the exposure begins with the
  // stored settings.
  ReSetParams2cam(handle);
  LowLevelA6(handle, 0);
  exposurestate = 1;
  ZlvLog(4, kFile, "BeginSingleExposure", "END");
  return 0;
}

int32_t ZLVN08::BeginLiveExposure(void* handle) {
  const char* F = "BeginLiveExposure";
  ZlvLog(4, kFile, F, "START");
  flagquit = 0;
  // The queue is emptied before the stream starts, so frames left from an earlier run are not
  // taken for new ones.
  DiscardQueue(handle);
  ReSetParams2cam(handle);
  if (StartStream(handle, kFile, F) != 0) return -1;
  ZlvLog(4, kFile, F, "BeginLiveExposure and start video thread");
  skipframes = 1;
  ZlvLog(4, kFile, F, "  BeginLiveExposure  END");
  return 0;
}

int32_t ZLVN08::StopLiveExposure(void* handle) {
  return StopStreamLogged(handle, kFile, "StopLiveExposure", "StopLiveExposure");
}

int32_t ZLVN08::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                             uint8_t* buffer) {
  ZlvLog(4, kFile, "GetLiveFrame", "START");
  // Live frames get the row exchange only; the border clearing belongs to the single-frame path.
  Delivery how{kFile, "GetLiveFrame", ExchangeLive, true};
  how.skip = nullptr;
  how.countLog = false;
  how.alignAfterSwap = true;
  return DeliverFrame(handle, w, h, bpp, channels, buffer, true, how);
}

// Fills rawarray with one whole frame for both the set-up and GetSingleFrame. The expected fill
// follows from the sensor size and depth in force, so those must be set before the call. The
// exposure is passed in ms, 20000 us as 20, and never below 0.
bool ZLVN08::ReadMemoryFrame(void* handle) {
  const zlvtddr::ClassReader& row = zlvtddr::kZlvn08Reader;
  const zlvtddr::Fill fill = zlvtddr::Zlvn08Fill(ccdimagew, ccdimageh, chipoutputbits);
  ApproxDDR = Int(fill.approx);
  ApproxDDR_Target = Int(fill.target);
  // The exposure itself passes in the fill wait.
  const zlvtddr::Outcome read =
      zlvtddr::ReadClassFrame(*this, handle, row, fill, TransferFrameBytes(), std::max(0.0, camtime / 1000.0));
  if (!read.frame) ZlvLog(4, kFile, "GetSingleFrame", " no image: %s", read.why);
  // A lost camera stops the exposure: nothing retries a read of it (no bus
  // reset or recovery notices this camera's unplug).
  if (read.lost) flagquit = 1;
  return read.frame;
}

int32_t ZLVN08::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  const char* F = "GetSingleFrame";
  ZlvLog(4, kFile, F, "START");
  // The window is checked against the frame the camera sends before anything is read, since the
  // later cut takes its pixels from that frame.
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex ||
      static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    ZlvLog(4, kFile, F,
           " ((roixstart + roixsize) > chipoutputsizex) || ((roiystart + roiysize) > chipoutputsizey) %d %d %d %d %d %d",
           roixstart, roiystart, roixsize, roiysize, chipoutputsizex, chipoutputsizey);
    return -1;
  }
  // What this path writes must fit the buffers, the host's included.
  FrameOutput out;
  if (!FitMemoryFrame(kFile, F, buffer, &out, w, h, bpp, channels)) return -1;
  ZlvLog(4, kFile, F, " roixsize = %d roiysize    = %d", roixsize, roiysize);
  ZlvLog(4, kFile, F, " camxbin  = %d camybin     = %d", camxbin, camybin);
  ZlvLog(4, kFile, F, " *pW      = %d *pH         = %d", out.w, out.h);
  ZlvLog(4, kFile, F, " cambits  = %d", cambits);
  ZlvLog(4, kFile, F, " channels = %d", camchannels);
  badframenum = SettingsChanged() ? skipframes.load() : 0;
  ZlvLog(4, kFile, F, "badframenum = %d", badframenum.load());
  ZlvLog(4, kFile, F, "chipoutputbits_t = %d", TransferBits());
  if (!ReadMemoryFrame(handle)) return -1;
  // The repair needs the whole frame: row pairs and borders are counted from the sensor's first
  // row, and a window cut first would shift them.
  ZLVN08RepairFrame(rawarray, chipoutputsizex, chipoutputsizey, TransferBits() / 8);
  ZlvLog(4, kFile, F, "Read Data Success");
  CutMemoryWindow(kFile, F, cambits);
  ShapeFrame(buffer, out);
  ZlvLog(4, kFile, F, "GetSingleFrame  END   *pW = %d *pH = %d *pBpp = %d *pChannels = %d", out.w, out.h, cambits,
         camchannels);
  return 0;
}
