/*
 * Drives a 4656 x 3522 USB3 camera by keeping the wanted settings in members and sending the
 * differences. SetChipResolution sets the window and the shortest frame length, and
 * SetChipExposeTime turns these with traffic and bit depth into line length, frame length and
 * shutter line. UpdateParameters then compares wanted values with their last-written copies and
 * writes what changed, going through WriteGeometry when the sensor has to be loaded afresh.
 * BeginSingleExposure and BeginLiveExposure both rely on that path, and GetSingleFrame reads, cuts
 * and shapes the result. Set the window before the exposure, because the shutter is counted back
 * from the window's frame length.
 */
#include "ZLVT02BASE.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVT02BASE";
constexpr uint32_t kSensorW = 4656, kSensorH = 3522;
// Width of the transferred line, 64 columns more than the sensor's 4656. The window is cut out at
// an offset of 60 (single) or 56 (live), so even a full-width window ends at 4716 and stays
// inside.
constexpr uint32_t kOutputW = 4720;
// Rows the sensor reads beyond the window, and the fewest it reads at all.
constexpr uint32_t kExtraRows = 34, kMinRows = 50;
constexpr double kMinExposureUs = 80.0;

// One sensor register write. Tables of these are sent in order and may name a register more than
// once, so they must not be sorted or stripped of duplicates.
struct RegPair {
  uint16_t reg, value;
};

// The sensor's start-up block: mode, clocks and timing, bracketed by the
// standby switch. `eightBit` picks the mode and clock words of the 8-bit
// output, `eightBitTiming` its timing words (0x008, 0x015, 0x01B).
void AppendHeader(std::vector<RegPair>* t, uint16_t first, bool eightBit, bool eightBitTiming) {
  t->push_back({0x00A, first});
  t->push_back({0x001, static_cast<uint16_t>(eightBit ? 0x002C : 0x0032)});
  t->push_back({0x002, static_cast<uint16_t>(eightBit ? 0x0003 : 0x0005)});
  t->push_back({0x003, 0x07E9});
  t->push_back({0x000, 0x0003});
  t->push_back({0x004, static_cast<uint16_t>(eightBit ? 0x1166 : 0x0167)});
  // Clears the rest of the header range except for three timing words. 0x00A is skipped because it
  // already holds `first` and is cleared only at the end of the block; 0x01A is left unwritten.
  for (uint16_t r = 0x005; r <= 0x01C; r++) {
    if (r == 0x00A || r == 0x01A) continue;
    uint16_t v = 0;
    if (r == 0x008) v = eightBitTiming ? 0x1000 : 0x1080;
    if (r == 0x015) v = eightBitTiming ? 0x0A07 : 0x0410;
    if (r == 0x01B) v = eightBitTiming ? 0x0043 : 0x0058;
    t->push_back({r, v});
  }
  t->push_back({0x000, 0x0053});
  t->push_back({0x00A, 0x0000});
}

// The settings block, registers 0x01F to 0x2F3 in ascending order.
void AppendBody(std::vector<RegPair>* t, size_t count) {
  // Integer division spreads `count` addresses over the 724 steps of the range, ending exactly on
  // 0x2F3. With 461 entries i = 1 gives 0x020 and i = 2 gives 0x022, so some addresses are passed
  // over. `count` must be at least 2, or the divisor is zero.
  const size_t span = 0x2F3 - 0x01F;
  for (size_t i = 0; i < count; i++) t->push_back({static_cast<uint16_t>(0x01F + i * span / (count - 1)), 0});
}

// These addresses lie inside the range AppendBody zeroes, so the tail has to be appended after the
// body for its words to last.
void AppendTail(std::vector<RegPair>* t, uint16_t r39, uint16_t r3a, uint16_t r3b, uint16_t r3c) {
  const RegPair tail[] = {{0x063, 0x003C}, {0x089, 0x0610}, {0x032, 0x0800}, {0x038, 0x1000}, {0x036, 0},
                          {0x037, 0},      {0x039, r39},    {0x03A, r3a},    {0x03B, r3b},    {0x03C, r3c}};
  t->insert(t->end(), std::begin(tail), std::end(tail));
}

std::vector<RegPair> Table8() {
  std::vector<RegPair> t;
  AppendHeader(&t, 0x0001, true, true);
  AppendBody(&t, 686);
  AppendTail(&t, 0x02AC, 0x0200, 0x02D8, 0x0274);
  t.push_back({0x0FF, 0});
  t.push_back({0x000, 0x0173});
  // The second block keeps the 8-bit mode and clocks and takes the 16-bit
  // table's timing words.
  AppendHeader(&t, 0x0007, true, false);
  t.push_back({0x000, 0x0173});
  return t;
}

std::vector<RegPair> Table16() {
  std::vector<RegPair> t;
  AppendHeader(&t, 0x0001, false, false);
  AppendBody(&t, 461);
  const RegPair mid[] = {{0x0FF, 0}, {0x000, 0x0053}, {0x000, 0x0053}, {0x00A, 0}, {0x000, 0x0173}};
  t.insert(t.end(), std::begin(mid), std::end(mid));
  AppendTail(&t, 0x0AB0, 0x0800, 0x0B60, 0x09D0);
  return t;
}

// Both tables are built on the first call and live until the program ends, so the returned
// reference stays valid. `eightBit` only chooses between them.
const std::vector<RegPair>& StartTable(bool eightBit) {
  static const std::vector<RegPair> t8 = Table8(), t16 = Table16();
  return eightBit ? t8 : t16;
}

// Beside the line's common, white-balance and cooler ranges.
constexpr ZlvtRange kRanges[] = {{CONTROL_GAIN, 0.0, 580.0, 1.0},
                                 {CONTROL_OFFSET, 0.0, 511.0, 1.0},
                                 {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0},
                                 {CONTROL_AMPV, 0.0, 2.0, 1.0}};

// Beside the line's common and cooler controls; the colour ones are the
// colour model's.
constexpr CONTROL_ID kControls[] = {
    CONTROL_GUIDEPORT,   CONTROL_GPSON, CONTROL_AMPV,         CONTROL_VCAMONOFF,
    CONTROL_CFWSLOTSNUM, CONTROL_DDR,   CONTROL_DDRBUFFERCAP, CONTROL_DDRBUFFERTHRESHOLD,
    CAM_SINGLEMODE,      CAM_LIVEMODE};

}  // namespace

ZLVT02BASE::ZLVT02BASE() {
  ZlvLog(4, kFile, "ZLVT02BASE", "ZLVT02BASE");
  ccdchipw = 17.6472;
  ccdchiph = 13.3228;
  epbulkin = 0x81;
  cambits = 16;
  camtime = 20000.0;
  camchannels = 1;
  flagquit = 1;
  camoffset = 64.0;
  SetSensorSize(kSensorW, kSensorH, 3.8);
  streammode = 0;
  darkgenerate = 0;
  bayerpattern = 3;
  ResetParameters();
}

ZLVT02BASE::~ZLVT02BASE() { ZlvLog(4, kFile, "~ZLVT02BASE", "~ZLVT02BASE"); }

// Sets the defaults and gives the last-written copies values that differ from them, such as 0xFF
// or 0xFFFFFFFF. The next UpdateParameters therefore sees a change in each setting and writes it.
// A new last-written member needs such a starting value here too.
void ZLVT02BASE::ResetParameters() {
  pixelperiod = 0.02;
  eleshutter = 0;
  patchvposition = 10000;
  lockrequest = 0;
  ampvstart = 7000;
  // vmax has no value before the first exposure; the window's frame length
  // stands in so that the AMPV window is never below zero.
  if (vmax == 0) vmax = vmax_ref;
  if (hmax == 0) hmax = hmax_ref;
  // Guards the unsigned subtraction: a vmax of 5 would otherwise wrap to 4294967291. A frame
  // length of 3558 gives 3548.
  ampvend = vmax > 10 ? vmax - 10 : 0;
  ampvon = 0;
  analoggain = digitalgain = 256;
  ddrsizerequest = 65000;
  lastpixelperiod = 0.0;
  lastlock = 0xFF;
  lastvmax = lasthmax = lastddrsize = lastpatch = 0xFFFFFFFF;
  lastampvstart = lastampvend = 0;
  lastampvon = 0xFF;
  lastoutx = lastouty = lastoutbits = 0;
  lastddr = 0xFF;
  lastgain = 4294967295.0;
  lastoffset = 0xFFFFFFFF;
  lasteleshutter = static_cast<int32_t>(0xFFFFFFFF);
  chipoutputsizex = 5640;
  chipoutputsizey = 3710;
  chipoutputbits = 8;
  islive = 0;
  skipframes = 1;
  ddrvalue = 1;
  camgain = 10.0;
  usbtraffic = 60;
  camred2green = camgreen = camblue2green = 128.0;
  camoffset = 0.0;
}

// Sends one 16-bit sensor register, low byte first: 0x0B2B goes out as 2B 0B. The register number
// travels in the request's index field.
int32_t ZLVT02BASE::writeCMOS(void* handle, uint16_t reg, uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  return vendTXD_Ex(handle, 0xB8, 0, reg, b, 2);
}

// Loads the whole start table, chosen by cambits. Both tables write 0 to the gain (0x052, 0x054),
// shutter (0x057) and offset (0x1CC) registers, so whatever calls this must see that those
// settings are written again afterwards.
void ZLVT02BASE::initcmos(void* handle) {
  WriteFPGA(handle, 0, 0);
  WriteFPGA(handle, 0, 1);
  for (const RegPair& p : StartTable(cambits == 8)) writeCMOS(handle, p.reg, p.value);
}

// Passes camgain on as the member to update; the register words are worked out later in WriteGain,
// which UpdateParameters calls.
int32_t ZLVT02BASE::SetChipGain(void* handle, double gain) {
  return UpdateSetting(handle, kFile, "SetChipGain", "SetChipGain %f", gain, &camgain);
}

int32_t ZLVT02BASE::SetChipOffset(void* handle, double offset) {
  return UpdateSetting(handle, kFile, "SetChipOffset", "SetChipOffset %f", offset, &camoffset);
}

// Goes to the camera at once, unlike gain and offset, which wait for UpdateParameters. A single
// byte is sent, the low 8 bits of the value: 128.0 becomes 0x80.
int32_t ZLVT02BASE::SendWhiteBalance(void* handle, const char* function, uint8_t request, double v, double* member) {
  *member = v;
  ZlvLog(4, kFile, function, "%s %f", function, v);
  uint8_t b = static_cast<uint8_t>(ZlvSaturate<uint32_t>(v) & 0xFF);
  return vendTXD_Ex(handle, request, 0, 0, &b, 1);
}

int32_t ZLVT02BASE::SetChipWBRed(void* handle, double red) {
  return SendWhiteBalance(handle, "SetChipWBRed", 0xF6, red, &camred2green);
}

int32_t ZLVT02BASE::SetChipWBBlue(void* handle, double blue) {
  return SendWhiteBalance(handle, "SetChipWBBlue", 0xF7, blue, &camblue2green);
}

int32_t ZLVT02BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kZlvtCommonRanges, kZlvtWhiteBalanceRanges, kZlvtCoolerRanges, kRanges}, kFile, id, min, max,
                     step);
}

int32_t ZLVT02BASE::IsChipHasFunction(CONTROL_ID id) {
  // The monochrome model refuses the colour controls without a log line.
  if (std::find(std::begin(kZlvtColourControls), std::end(kZlvtColourControls), id) != std::end(kZlvtColourControls))
    return IsColourModel() ? 0 : -1;
  // Answers with the pattern number itself, 3 as constructed, instead of 0. A caller has to test
  // against -1 to learn whether the control exists.
  if (id == CAM_BAYERPATTERN) return IsColourModel() ? static_cast<int32_t>(bayerpattern) : -1;
  return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, kControls}, "ZLVK02C", id);
}

// Takes the window in binned pixels and scales it by the bin factors for the sensor. At 2x2 a
// width of 2328 from x = 0 just fits 4656, while 2329 is refused. A refused or empty window
// returns -1 before any member or register changes.
int32_t ZLVT02BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, " SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  // 64 bits: a large window times the bin must not wrap past the check.
  const uint64_t right = (static_cast<uint64_t>(x) + xsize) * camxbin;
  const uint64_t bottom = (static_cast<uint64_t>(y) + ysize) * camybin;
  if (right > ccdimagew || bottom > ccdimageh || xsize == 0 || ysize == 0) {
    ZlvLog(4, kFile, F,
            "unbinningx %d + unbinningxsize %d > ccdimagew %d || unbinningy %d + unbinningysize %d > ccdimageh %d",
            x * camxbin, xsize * camxbin, ccdimagew, y * camybin, ysize * camybin, ccdimageh);
    return -1;
  }
  // A full frame reads 3522 + 34 = 3556 rows. A 10-row unbinned window would give 44 and is raised
  // to 50.
  sensorrows = std::max(ysize * camybin + kExtraRows, kMinRows);
  KeepWindow(x, y, xsize, ysize, xsize * camxbin, ysize * camybin, xsize, ysize);
  // The reading progress: one packet of the output frame in effect so far,
  // read whole.
  psize = ZlvSaturate<uint32_t>(static_cast<double>(cambits) * chipoutputsizex * chipoutputsizey / 8);
  totalp = readp = 1;
  chipoutputx = chipoutputy = 0;
  // The line keeps its full width whatever window is asked for; columns are cut in memory from
  // roixstart, while rows are limited on the sensor. Keep this below the psize calculation, which
  // needs the previous output size.
  chipoutputsizex = kOutputW;
  chipoutputsizey = sensorrows;
  roiystart = 13;
  if (streammode == 0) {
    roixstart = x * camxbin + 60;
    // Shortest frame length in lines: 3556 + 36 = 3592 for a full single frame. Live mode leaves
    // out the 34 extra rows and gets 3558. The new value reaches vmax when SetChipExposeTime next
    // runs.
    vmax_ref = sensorrows + 36;
  } else {
    roixstart = x * camxbin + 56;
    vmax_ref = ysize * camybin + 36;
  }
  // First sensor row of the window; the end row is this plus sensorrows. Unbinned y = 100 with 200
  // rows gives 234 rows, start 134 and end 368. The 0x1xx and 0x2xx registers for count, start and
  // end receive the same words.
  const uint32_t s = y * camybin + kExtraRows;
  const RegPair window[] = {{0x1CB, 0x414A},
                            {0x2CB, 0x414A},
                            {0x109, 0x0B2B},
                            {0x109, 0x0B2B},
                            {0x118, static_cast<uint16_t>(sensorrows)},
                            {0x218, static_cast<uint16_t>(sensorrows)},
                            {0x1DC, static_cast<uint16_t>(s)},
                            {0x2DC, static_cast<uint16_t>(s)},
                            {0x1DD, static_cast<uint16_t>(sensorrows + s)},
                            {0x2DD, static_cast<uint16_t>(sensorrows + s)}};
  for (const RegPair& p : window) writeCMOS(handle, p.reg, p.value);
  ZlvLog(4, kFile, F, "vmax_ref=%x hmax_ref=%x", vmax_ref, hmax_ref);
  ZlvLog(4, kFile, F, "chipoutputsizex %d chipoutputsizey %d roixstart %d roiystart %d roixsize %d roiysize %d",
          chipoutputsizex, chipoutputsizey, roixstart, roiystart, roixsize, roiysize);
  ClampRoi(kFile, F);
  return 0;
}

// Only computes and stores the timing, apart from small sensor writes; frame length, line length
// and shutter line go out in UpdateParameters. Because the line length divides the exposure, a
// change of traffic, bit depth or DDR setting calls for running this again.
int32_t ZLVT02BASE::SetChipExposeTime(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  // NaN too is stored as the shortest exposure.
  camtime = us >= kMinExposureUs ? us : kMinExposureUs;
  isexposureupdate = 1;
  const uint32_t t = usbtraffic;
  // Traffic stretches each line and so lowers the data rate: one step adds 128 clocks on super
  // speed and 256 otherwise. Live 16-bit on super speed with traffic 10 gives 1280 + 1302 = 2582
  // clocks.
  if (is_superspeed) {
    if (cambits == 8) {
      hmax_ref = 128 * t + (ddrvalue == 0 ? 621 : 780);
      writeCMOS(handle, 0x002, 3);
    } else {
      hmax_ref = streammode == 1 ? 128 * t + 1302 : 1302;
    }
  } else if (streammode == 1) {
    hmax_ref = 256 * t + (cambits == 8 ? 6702 : 8502);
  } else {
    hmax_ref = 1302;
  }
  hmax = hmax_ref;
  vmax = vmax_ref;
  const double rows = camtime / (hmax_ref * pixelperiod);
  const double shutter = static_cast<double>(vmax_ref) - rows;
  // Saturated: a long exposure must not wrap into a valid-looking line.
  eleshutter = shutter < -2147483648.0 ? INT32_MIN : static_cast<int32_t>(shutter);
  if (eleshutter > static_cast<int64_t>(vmax_ref) - 2 || eleshutter <= 3) {
    eleshutter = 4;
    vmax = std::max(vmax_ref, ZlvSaturate<uint32_t>(rows));
  }
  ZlvLog(4, kFile, F, "  SetChipExposeTime | vmax = %d hmax = %d", vmax, hmax);
  ZlvLog(4, kFile, F, "eleshutter = %d", eleshutter);
  ZlvLog(4, kFile, F, "hmax = %d,vmax = %d", hmax, vmax);
  if (vmax > 10000) {
    ampvend = vmax - 2000;
    ampvstart = 8000;
    ampvon = (camampv == 0.0 || camampv == 1.0) ? 1 : 0;
  } else {
    ampvon = 0;
  }
  writeCMOS(handle, 0x02D, 0);
  ZlvLog(4, kFile, F, " vmax = %d", vmax);
  return 0;
}

int32_t ZLVT02BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  ZlvLog(4, kFile, F, " SetChipBitsMode %d", bits);
  isgainupdate = 1;
  isoffsetupdate = 1;
  TakeDepth(kFile, F, bits, 12, "16bits mode", "8bits mode");
  // The same line takes twice as long in 16-bit mode: 1302 clocks are 26.04 us at 0.02 and 52.08
  // us at 0.04. UpdateParameters passes the choice on through FPGA register 11.
  pixelperiod = cambits == 8 ? 0.02 : 0.04;
  UpdateParameters(handle);
  return 0;
}

int32_t ZLVT02BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  // Single-frame mode forces traffic to 0. The exposure is then recomputed because traffic alters
  // the line length, and with it the number of lines that make up the same time.
  usbtraffic = streammode != 0 ? traffic : 0;
  ZlvLog(4, kFile, "SetChipUSBTraffic", "SetChipUSBTraffic %d", usbtraffic);
  SetChipExposeTime(handle, camtime);
  ClearDDRPulse(handle);
  return 0;
}

// camgain is in tenths. Below g = 31 the analog word carries the gain: camgain 100 gives 10 x
// 10.67 + 256, about 362. From there on the analog word is fixed at 576, its value for g = 30, and
// the digital word takes the rest: camgain 580 gives 28 x 10.67 + 256, about 554.
void ZLVT02BASE::WriteGain(void* handle) {
  const double g = camgain / 10;
  // Saturated: a host gain beyond the range must not wrap the gain words.
  if (g < 31) {
    analoggain = ZlvSaturate<uint16_t>(g * 10.67 + 256);
    digitalgain = 256;
  } else {
    analoggain = 0x0240;
    digitalgain = ZlvSaturate<uint16_t>((g - 30) * 10.67 + 256);
  }
  lastgain = camgain;
  writeCMOS(handle, 0x052, analoggain);
  writeCMOS(handle, 0x054, digitalgain);
}

void ZLVT02BASE::WriteGeometry(void* handle) {
  const char* F = "UpdateParameters";
  // Copied before SetChipResolution runs below. If that call changes the output size, as on the
  // first pass after a reset (5640 to 4720), the next UpdateParameters sees a difference and comes
  // here once more, after which they agree.
  lastoutx = chipoutputsizex;
  lastouty = chipoutputsizey;
  lastoutbits = chipoutputbits;
  // Must come first, since the start table overwrites the window registers and mode words set
  // below. isgainupdate then makes UpdateParameters restore the gain.
  initcmos(handle);
  if (chipoutputbits == 8) {
    ZlvLog(4, kFile, F, "8bits mode");
    WriteFPGA(handle, 2, 0);
    writeCMOS(handle, 0x002, 0x0007);
    isgainupdate = 1;
  } else if (chipoutputbits == 12) {
    ZlvLog(4, kFile, F, "16bits mode");
    WriteFPGA(handle, 2, 1);
    // 0x32 is the mode word the 16-bit start table already uses; live mode with DDR on takes 0x2F
    // instead. These two writes bypass writeCMOS because they carry 1 in the request's value
    // field, where writeCMOS sends 0.
    uint8_t b[2] = {static_cast<uint8_t>(streammode == 1 && ddrvalue == 1 ? 0x2F : 0x32), 0};
    vendTXD_Ex(handle, 0xB8, 1, 0x001, b, 2);
    b[0] = 0x03;
    vendTXD_Ex(handle, 0xB8, 1, 0x002, b, 2);
    isgainupdate = 1;
  }
  SetChipResolution(handle, lastx, lasty, lastxsize, lastysize);
  if (LiveWanted()) StartStream(handle, kFile, F);
  // Marks the geometry as applied, in single-frame mode as well, so it does not prove that a
  // stream is running; ZlvStreamLive answers that.
  islive = 1;
  if (lastddr != ddrvalue) {
    lastddr = static_cast<uint8_t>(ddrvalue & 0xFF);
    WriteFPGA(handle, 30, ddrvalue);
  }
}

// Writes only what differs from the last-written copies, so repeated calls are cheap. The order
// matters at the end: WriteGeometry reloads the sensor and may recompute members, so gain, offset
// and shutter have to follow it.
void ZLVT02BASE::UpdateParameters(void* handle) {
  const char* F = "UpdateParameters";
  ZlvLog(4, kFile, F, "SetChipExposeTime    vmax = %d hmax = %d", vmax, hmax);
  if (pixelperiod != lastpixelperiod) {
    lastpixelperiod = pixelperiod;
    WriteFPGA(handle, 11, pixelperiod == 0.02 ? 0 : 1);
  }
  if (lockrequest != lastlock) {
    lastlock = lockrequest;
    SetLockFrames(handle, 2);
    if (lockrequest == 1)
      EnableLock(handle);
    else
      DisableLock(handle);
    SetPatchFramePosition(handle, 2);
  }
  if (vmax != lastvmax) {
    lastvmax = vmax;
    // Frame length is changed with the camera idle, and line length likewise below. ReleaseIDLE
    // has to follow on each path, or the camera would be left idle.
    SetIDLE(handle);
    SetVMAX(handle, vmax);
    ReleaseIDLE(handle);
  }
  if (hmax != lasthmax) {
    lasthmax = hmax;
    SetIDLE(handle);
    SetHMAX(handle, hmax);
    ReleaseIDLE(handle);
  }
  // ddrsizerequest only triggers the write; the size sent is the constant kZlvtDdrFullSize.
  if (ddrsizerequest != lastddrsize) {
    lastddrsize = ddrsizerequest;
    SetDDRFullSize(handle, kZlvtDdrFullSize);
  }
  if (patchvposition != lastpatch) {
    lastpatch = patchvposition;
    SetPatchVPosition(handle, patchvposition);
  }
  if (ampvstart != lastampvstart || ampvend != lastampvend) {
    lastampvstart = ampvstart;
    lastampvend = ampvend;
    SetAMPVStartPosition(handle, ampvstart);
    SetAMPVEndPosition(handle, ampvend);
  }
  if (ampvon != lastampvon) {
    lastampvon = ampvon;
    AMPVControl(handle, ampvon);
  }
  // Also when live mode finds its stream stopped, as a single frame leaves it.
  if (chipoutputsizex != lastoutx || chipoutputsizey != lastouty || chipoutputbits != lastoutbits || islive == 0 ||
      lastddr != ddrvalue || (LiveWanted() && !ZlvStreamLive(handle)))
    WriteGeometry(handle);
  if (camgain != lastgain || isgainupdate == 1) WriteGain(handle);
  // The copy is a whole number, so a fractional offset such as 10.5 never compares equal and is
  // simply written again on each pass.
  if (camoffset != static_cast<double>(lastoffset) || isoffsetupdate == 1) {
    lastoffset = ZlvSaturate<uint32_t>(camoffset);
    const uint16_t v = static_cast<uint16_t>(lastoffset & 0xFFFF);
    writeCMOS(handle, 0x1CC, v);
    writeCMOS(handle, 0x2CC, v);
    ZlvLog(4, kFile, F, "SetOFFSET %d", v);
  }
  if (eleshutter != lasteleshutter || isexposureupdate == 1) {
    lasteleshutter = eleshutter;
    writeCMOS(handle, 0x057, static_cast<uint16_t>(eleshutter));
  }
}

// Switches the DDR setting, then runs the camera for 300 ms with traffic and offset both at 10
// before putting the caller's values back. Each step needs SetChipExposeTime before
// UpdateParameters, since the line length depends on both DDR and traffic. Leaving early would
// keep the interim values.
int32_t ZLVT02BASE::SetDDR(void* handle, double on) {
  ddrvalue = static_cast<uint16_t>(ZlvSaturate<uint32_t>(on) & 0xFFFF);
  WriteFPGA(handle, 30, ddrvalue);
  const uint32_t traffic = usbtraffic;
  const double offset = camoffset;
  usbtraffic = 10;
  camoffset = 10.0;
  SetChipExposeTime(handle, camtime);
  UpdateParameters(handle);
  zlvtime::SleepMs(300);
  usbtraffic = traffic;
  camoffset = offset;
  SetChipExposeTime(handle, camtime);
  UpdateParameters(handle);
  return 0;
}

double ZLVT02BASE::GetDDR(void* handle) { return ReportFill(handle, kFile, streammode != 0); }

uint32_t ZLVT02BASE::GeDDRBufferThreshold() { return ddrthreshold; }

int32_t ZLVT02BASE::SetFocusSetting(void*, uint32_t x, uint32_t y) {
  ZlvLog(4, kFile, "SetFocusSetting", "SetFocusSetting %d %d", x, y);
  SetFocusWindow();
  return 0;
}

int32_t ZLVT02BASE::BeginSingleExposure(void* handle) {
  ZlvLog(4, kFile, "BeginSingleExposure", " BeginSingleExposure");
  skipframes = 0;
  lockrequest = 1;
  patchvposition = 0xFFFFFFFF;
  flagquit = 0;
  // Forces the shutter line out again even if unchanged, because the start table may have zeroed
  // its register during UpdateParameters.
  isexposureupdate = 1;
  // Has to precede the first UpdateParameters: if a stream was running, the cleared islive sends
  // that call through WriteGeometry.
  EndStream(handle);
  WriteOrbinFPGA(handle, 142, 0);
  SetIDLE(handle);
  ClearDDRPulse(handle);
  // The settings are applied three times with the camera idle, with 50 ms of running after the
  // first two. The third idle period is kept open until offset and register 142 are written, so
  // the final release starts the exposure with everything in place.
  UpdateParameters(handle);
  ReleaseIDLE(handle);
  zlvtime::SleepMs(50);
  SetIDLE(handle);
  UpdateParameters(handle);
  ClearDDRPulse(handle);
  ReleaseIDLE(handle);
  zlvtime::SleepMs(50);
  SetIDLE(handle);
  UpdateParameters(handle);
  ClearDDRPulse(handle);
  // Written without comparing: the start table sets 0x1CC to 0, and UpdateParameters sends the
  // offset again only if it changed or isoffsetupdate is 1.
  const uint16_t offset = static_cast<uint16_t>(ZlvSaturate<uint32_t>(camoffset) & 0xFFFF);
  writeCMOS(handle, 0x1CC, offset);
  writeCMOS(handle, 0x2CC, offset);
  WriteOrbinFPGA(handle, 142, 1);
  ReleaseIDLE(handle);
  exposurestate = 1;
  return ZELVIC_READ_DIRECTLY;
}

void ZLVT02BASE::EndStream(void* handle) {
  if (!ZlvStreamLive(handle)) return;
  StopAsyZCamLive(handle);
  // The geometry path sets the window and timing of single frames up again.
  islive = 0;
}

int32_t ZLVT02BASE::BeginLiveExposure(void* handle) {
  patchvposition = 0xFFFFFFFF;
  lockrequest = 0;
  skipframes = 0;
  flagquit = 0;
  ZlvLog(4, kFile, "BeginLiveExposure", " BeginLiveExposure");
  // Also starts the stream, through WriteGeometry, when live mode finds none running.
  UpdateParameters(handle);
  SetIDLE(handle);
  ClearDDRPulse(handle);
  WriteOrbinFPGA(handle, 142, 1);
  // Old frames are dropped while the camera is still idle. After ReleaseIDLE this could throw away
  // frames of the new run.
  DiscardQueue(handle);
  ReleaseIDLE(handle);
  return 0;
}

// Ends the delivery of frames but leaves the stream itself open. It is closed by EndStream at the
// next single exposure or by DisConnectCamera.
int32_t ZLVT02BASE::StopLiveExposure(void* handle) {
  ZlvLog(4, kFile, "StopLiveExposure", "StopLiveExposure");
  flagquit = 1;
  DiscardQueue(handle);
  return 0;
}

// Shared by both cancel calls, which differ only in the name logged. flagquit is raised before the
// wait, so the request to stop is already visible while waiting.
void ZLVT02BASE::StopAndWait(void* handle, const char* function) {
  ZlvLog(4, kFile, function, "%s", function);
  flagquit = 1;
  WaitCameraThread(handle, kFile, function);
}

int32_t ZLVT02BASE::CancelExposing(void* handle) {
  StopAndWait(handle, "CancelExposing");
  return 0;
}

int32_t ZLVT02BASE::CancelExposingAndReadout(void* handle) {
  StopAndWait(handle, "CancelExposingAndReadout");
  return 0;
}

// The order is fixed by the handle: waiting for the camera thread and stopping the stream both use
// it, so closeCamera comes after them.
int32_t ZLVT02BASE::DisConnectCamera(void* handle) {
  if (flagquit == 0) {
    flagquit = 1;
    WaitCameraThread(handle, kFile, "DisConnectCamera");
  }
  if (streammode == 1 && islive == 1) StopStream(handle);
  closeCamera(handle);
  islive = 0;
  ZlvLog(4, kFile, "DisConnectCamera", "DisConnectCamera");
  return 0;
}

int32_t ZLVT02BASE::GetSingleFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                   uint8_t* buffer) {
  return ReadHeld([&](double*) -> int32_t {
    const char* F = "GetSingleFrame";
    // Window and buffer are checked before the transfer, so a refused call returns -1 without
    // consuming the exposed frame.
    if (!WindowInFrame(kFile, F)) return -1;
    camchannels = debayeronoff ? 3 : 1;
    FrameOutput out;
    if (!FitMemoryFrame(kFile, F, buffer, &out, pw, ph, pbpp, pchannels)) return -1;
    badframenum = SettingsChanged() ? skipframes.load() : 0;
    ddrreading = 1;
    // Two frames: the camera locks two, the first of them begun before the
    // exposure; the reader keeps the last.
    const int32_t read = ReadOrbinUnheld(handle, TransferBits(), 2, 0, 1, kZlvtDdrSmallBlock, 0, 0);
    // Cleared before the result is tested, so a failed read does not leave the flag set.
    ddrreading = 0;
    if (read != 0) {
      // A cancelled, lost or empty read is no frame.
      ZlvLog(4, kFile, F, "GetSingleFrame no frame");
      return -1;
    }
    ZlvLog(4, kFile, F, "GetSingleFrame ReadAsyZCamLiveFrame success");
    // Cuts the wanted window out of the wider transferred frame; it must come before ShapeFrame,
    // which fills the caller's buffer from it.
    CutMemoryWindow(kFile, F, cambits);
    ZlvLog(4, kFile, F, debayeronoff ? "debayer" : "no debayer");
    ShapeFrame(buffer, out);
    return 0;
  });
}

// The count arrives as three bytes, high byte first, the reverse of writeCMOS: 01 02 03 is 66051.
// On failure the count stays 0 and the transfer's error code is returned.
int32_t ZLVT02BASE::GetUsedDdr(void* handle, uint32_t* count) {
  *count = 0;
  uint8_t b[3] = {};
  const int32_t r = vendRXD_Ex(handle, 0xBC, 0, 4, b, 3);
  if (r == 0) *count = static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
  return r;
}

void* ZLVT02BASE::ThreadCountExposureTime(void* handle) {
  // A detached thread frees its resources when it returns and must not be joined through
  // camthread. Its end is reported by ZlvCameraThreadEnded instead, so that call has to stay on
  // every way out.
  pthread_detach(pthread_self());
  ZlvLog(4, kFile, "ThreadCountExposureTime", "ThreadCancelExposingAndReadout");
  ZlvCameraThreadEnded(handle);
  return nullptr;
}

int32_t ZLVT02BASE::ThreadCountExposureTimeStart(void* handle) {
  return ZlvStartCameraThread(handle, &camthread, ThreadCountExposureTime);
}
