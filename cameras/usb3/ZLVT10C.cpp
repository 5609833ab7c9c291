/*
 * Holds the settings of one camera in fields and answers which controls and ranges it has.
 * SetChipResolution, SetChipGain, SetChipOffset and SetFocusSetting only store values.
 * SetChipBitsMode is the method that talks to the camera: it sends the depth, prepares live
 * transfer for the output size SetChipResolution chose, and ends with ReSetParams2cam. The output
 * size thus has to be in place before the depth is set.
 */
#include "ZLVT10C.h"

#include <iterator>

#include "CMOSDLL.h"
#include "ZLVTBASE.h"

namespace {

constexpr const char* kFile = "ZLVT10C";

constexpr CONTROL_ID kControls[] = {CONTROL_BRIGHTNESS, CONTROL_CONTRAST, CONTROL_GAMMA,      CONTROL_GAIN,
                                    CONTROL_EXPOSETIME, CONTROL_BITSMODE, CONTROL_USBTRAFFIC, CONTROL_GUIDEPORT,
                                    CAM_BIN1X1MODE,     CAM_BIN2X2MODE,   CONTROL_AMPV,       CONTROL_VCAMONOFF,
                                    CAM_SINGLEMODE,     CAM_LIVEMODE,     CAM_ISCOLOR};

constexpr ZlvtRange kRanges[] = {
    {CONTROL_GAIN, 0, 100, 1},          {CONTROL_OFFSET, 0, 511, 1},     {CONTROL_EXPOSETIME, 1.0, 3600000000.0, 1},
    {CONTROL_SPEED, 0, 2, 1},           {CONTROL_BITSMODE, 8, 12, 2},    {CONTROL_USBTRAFFIC, 0, 255, 1},
};

// Bayer pattern code of the sensor.
constexpr int32_t kBayerCode = 4;

}  // namespace

// Starts in live mode at 8 bits, so SetChipResolution takes its live branches unless streammode is
// changed first.
ZLVT10C::ZLVT10C() {
  intreadlen = 64;
  usbtraffic = 30;
  cambits = 8;
  camtime = 20000.0;
  camgain = 30.0;
  camred2green = camgreen = camblue2green = 128.0;
  ccdchipw = 9.993;
  ccdchiph = 8.431;
  camx = ccdimagew = ZLVT10C_MAX_WIDTH;
  camy = ccdimageh = ZLVT10C_MAX_HEIGHT;
  ccdpixelw = ccdpixelh = 2.4;
  camchannels = 1;
  zelvicspeed = 0;
  streammode = 1;
  flagquit = 1;
}

int32_t ZLVT10C::IsChipHasFunction(CONTROL_ID id) {
  // The pattern code is returned in place of a yes or no, so this test precedes the list lookup.
  if (id == CAM_BAYERPATTERN) return kBayerCode;
  return ZlvtHasControl(kControls, std::size(kControls), kFile, id);
}

int32_t ZLVT10C::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf(kRanges, std::size(kRanges), kFile, id, min, max, step);
}

int32_t ZLVT10C::SetChipOffset(void*, double offset) {
  camoffset = offset;
  return 0;
}

int32_t ZLVT10C::SetChipGain(void*, double gain) {
  camgain = gain;
  return 0;
}

int32_t ZLVT10C::SetChipExposeTime(void*, double) { return 0; }

int32_t ZLVT10C::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  // Only 12 selects two bytes a pixel; another depth, 10 included, ends up as 8 bits.
  if (bits == 12) {
    cambits = 16;
    ZlvLog(4, kFile, F, "16bits mode");
  } else {
    cambits = 8;
    if (bits == 8) ZlvLog(4, kFile, F, "8bits mode");
  }
  uint8_t deep = bits == 12 ? 1 : 0;
  // A failed request is logged and the setup below goes on regardless.
  if (vendTXD_Ex(handle, 0xD1, 0, 0, &deep, 1) != 0) ZlvLog(4, kFile, F, "SetChipBitsMode");
  // Bytes in one output frame: 3096 x 2095 at 16 bits is 12972240. The product is formed in 64
  // bits and saturated when handed over as a signed 32-bit length.
  const uint64_t len = static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * cambits / 8;
  InitAsyZCamLive(handle, static_cast<int32_t>(chipoutputsizex), static_cast<int32_t>(chipoutputsizey),
                  static_cast<int32_t>(cambits), ZlvSaturate<int32_t>(static_cast<double>(len)));
  return ReSetParams2cam(handle);
}

// The strip spans all 728 columns, so x is logged but moves nothing.
int32_t ZLVT10C::SetFocusSetting(void*, uint32_t x, uint32_t y) {
  ZlvLog(4, kFile, "SetFocusSetting", "SetFocusSetting focusCenterX=%d focusCenterY=%d", x, y);
  roiysize = 200;
  roixstart = 0;
  // The 200-row strip stays inside the 512 rows: a centre near the bottom
  // moves it up, one near the top starts it at row 0.
  if (static_cast<uint64_t>(y) + 100 > 512) {
    roiystart = 312;
  } else {
    // A centre at row 250 gives rows 150 to 349. Testing y first keeps the unsigned subtraction
    // from wrapping.
    roiystart = y >= 100 ? y - 100 : 0;
  }
  roixsize = 728;
  camxbin = camybin = 1;
  camx = 728;
  camy = 512;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  return 0;
}

int32_t ZLVT10C::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  // Summed in 64 bits, so a huge start plus a size cannot wrap back into range.
  if (static_cast<uint64_t>(x) + xsize > ZLVT10C_MAX_WIDTH || static_cast<uint64_t>(y) + ysize > ZLVT10C_MAX_HEIGHT) {
    ZlvLog(4, kFile, F, "x + xsize > ZLVT10C_MAX_WIDTH || y + ysize > ZLVT10C_MAX_HEIGHT");
    return -1;
  }
  if (xsize == 0 || ysize == 0) {
    // An empty window would make every frame an empty "success".
    ZlvLog(4, kFile, F, "the window %ux%u is empty", xsize, ysize);
    return -1;
  }
  // A match returns 0 before any field is rewritten; just these four numbers are compared.
  if (x == lastx && y == lasty && xsize == lastxsize && ysize == lastysize) {
    ZlvLog(4, kFile, F, "the resolution seems like the last time");
    return 0;
  }
  // The output is a fixed frame, not the window: a live 640 x 480 window still has an output of
  // 3096 x 2095, and the ROI fields below carry the window.
  if (streammode != 1) {
    chipoutputx = chipoutputy = 0;
    chipoutputsizex = 3096;
    chipoutputsizey = 2095;
  } else if (xsize >= ZLVT10C_MAX_WIDTH && ysize >= ZLVT10C_MAX_HEIGHT) {
    chipoutputx = chipoutputy = 0;
    chipoutputsizex = ZLVT10C_MAX_WIDTH;
    chipoutputsizey = ZLVT10C_MAX_HEIGHT;
  } else if (xsize >= 320 && ysize >= 240) {
    chipoutputx = chipoutputy = 0;
    chipoutputsizex = 3096;
    chipoutputsizey = 2095;
  }
  onlyStartX = x;
  onlyStartY = y;
  onlySizeX = xsize;
  onlySizeY = ysize;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  roixstart = x;
  roiystart = y;
  roixsize = xsize;
  roiysize = ysize;
  camx = xsize;
  camy = ysize;
  // Bytes of the window, not of the output, at the depth in effect now: 640 x 480 at 16 bits is
  // 614400.
  psize = static_cast<uint32_t>(static_cast<uint64_t>(xsize) * ysize * cambits / 8);
  totalp = 1;
  // Remembered only once the window is accepted, so a rejected one is tested afresh when it is
  // asked for again.
  lastx = x;
  lasty = y;
  lastxsize = xsize;
  lastysize = ysize;
  return 0;
}
