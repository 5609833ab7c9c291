/*
 * Ten constant rows describe the camera models, and one class turns a row into register values,
 * image areas, cooler commands and wheel orders. A changed bin mode loads one of the row's three
 * modes into ccdreg and the members and opens the window to the whole frame, so a window has to be
 * set after it. That step only prepares values in memory, while the focus strip sends its
 * registers at once. Calls for cooling, wheel or window go on to ZLVABASE where the row says so.
 * The regulated cooler methods remember what was last sent and skip a repeat.
 */
#include "ZLVAMODELS.h"

#include <string>

#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace zlva {
namespace {

// The fields most models share; each row names what differs.
constexpr Profile Base(const char* name) {
  // Value initialization clears every flag and area, so a row states only what it needs. A zero
  // overscan33.w makes ApplyMode use the 2x2 overscan for 3x3 as well.
  Profile p{};
  p.name = name;
  p.speed = 1;
  p.cooler = Cooler::TargetOnly;
  p.slots = 7;
  p.bin = BinStyle::Standard;
  p.window = WindowStyle::Base;
  return p;
}

constexpr Profile A01() {
  Profile p = Base("ZLVA01");
  p.width = 3584, p.height = 2576, p.pixel = 5.4, p.chipw = 17.96, p.chiph = 13.52;
  p.speed = 0, p.cooler = Cooler::Loop, p.wheelC1 = true, p.slots = 9, p.bin = BinStyle::Early;
  // Order of a mode: frame width and height, samples per line, horizontal and vertical binning,
  // then the effective and overscan areas as x, y, w, h in pixels of that mode.
  p.modes[0] = {3584, 2576, 3584, 1, 1, {52, 40, 3336, 2496}, {3486, 30, 30, 2450}};
  p.modes[1] = {1792, 1288, 1792, 2, 2, {26, 20, 1668, 1248}, {1750, 15, 20, 1200}};
  // The camera bins 2 across and 4 down here, so a line carries 1792 samples for 896 output
  // pixels. The remaining factor of two is left to the conversion on the host.
  p.modes[2] = {896, 644, 1792, 2, 4, {13, 10, 834, 624}, {876, 7, 5, 600}};
  return p;
}

constexpr Profile A02() {
  Profile p = Base("ZLVA02");
  p.width = 3140, p.height = 3096, p.pixel = 12.0, p.chipw = 37.68, p.chiph = 37.152;
  p.cooler = Cooler::ReadoutAware, p.binLogsOther = true;
  p.modes[0] = {3140, 3096, 3140, 1, 1, {48, 0, 3056, 3056}, {26, 100, 10, 2900}};
  p.modes[1] = {1570, 1548, 1570, 2, 2, {27, 10, 1528, 1528}, {16, 10, 6, 1400}};
  p.modes[2] = {785, 774, 1570, 2, 4, {14, 16, 764, 764}, {9, 20, 2, 740}};
  // The one row with its own 3x3 overscan; its non-zero width is what makes ApplyMode choose it.
  p.overscan33 = {11, 10, 5, 900};
  return p;
}

constexpr Profile A03() {
  Profile p = Base("ZLVA03");
  p.width = 5120, p.height = 3696, p.pixel = 6.0, p.chipw = 27.0, p.chiph = 21.6;
  p.bin = BinStyle::Silent;
  p.modes[0] = {5120, 3696, 5120, 1, 1, {72, 16, 4520, 3616}, {4656, 40, 30, 3616}};
  p.modes[1] = {2560, 1848, 2560, 2, 2, {40, 8, 2260, 1808}, {2336, 20, 15, 1808}};
  p.modes[2] = {1280, 924, 2560, 2, 4, {20, 4, 1130, 904}, {1166, 10, 8, 904}};
  return p;
}

constexpr Profile A04() {
  Profile p = Base("ZLVA04");
  p.width = 4192, p.height = 4096, p.pixel = 9.0, p.chipw = 37.728, p.chiph = 36.864;
  p.cooler = Cooler::ReadoutAware;
  p.modes[0] = {4192, 4096, 4192, 1, 1, {44, 0, 4096, 4096}, {26, 0, 10, 4096}};
  p.modes[1] = {2096, 2048, 2096, 2, 2, {26, 0, 2048, 2048}, {18, 0, 6, 2048}};
  p.modes[2] = {1048, 1024, 2096, 2, 4, {13, 0, 1024, 1024}, {9, 0, 3, 1024}};
  return p;
}

constexpr Profile A05() {
  Profile p = Base("ZLVA05");
  p.width = 5120, p.height = 3332, p.pixel = 5.5, p.chipw = 28.16, p.chiph = 18.326;
  p.wheelC1 = true, p.slots = 9;
  p.modes[0] = {5120, 3332, 5120, 1, 1, {53, 35, 4896, 3264}, {5020, 25, 60, 3200}};
  p.modes[1] = {2560, 1666, 2560, 2, 2, {31, 18, 2448, 1632}, {2500, 25, 20, 1600}};
  p.modes[2] = {1280, 833, 2560, 2, 4, {15, 9, 1224, 816}, {1250, 22, 20, 780}};
  return p;
}

constexpr Profile A06() {
  Profile p = Base("ZLVA06");
  p.width = 5120, p.height = 3332, p.pixel = 7.4, p.chipw = 37.888, p.chiph = 24.6568;
  // Both special geometries meet in this row: SetChipResolution computes the read-out window
  // itself, and SetFocusSetting is active.
  p.cooler = Cooler::Loop, p.wheelC1 = true, p.slots = 9, p.window = WindowStyle::ReadoutOnly, p.strip = true;
  p.modes[0] = {5120, 3332, 5120, 1, 1, {53, 35, 4876, 3240}, {4931, 25, 20, 3000}};
  p.modes[1] = {2560, 1666, 2560, 2, 2, {31, 18, 2438, 1624}, {2470, 20, 10, 1600}};
  p.modes[2] = {1280, 833, 2560, 2, 4, {15, 10, 1219, 812}, {1235, 22, 5, 800}};
  return p;
}

constexpr Profile A07() {
  Profile p = Base("ZLVA07");
  p.width = 6656, p.height = 4452, p.pixel = 5.5, p.chipw = 36.608, p.chiph = 24.486;
  p.wheelC1 = true, p.slots = 9;
  p.modes[0] = {6656, 4452, 6656, 1, 1, {50, 30, 6576, 4380}, {22, 16, 20, 4370}};
  p.modes[1] = {3328, 2226, 3328, 2, 2, {30, 16, 3288, 2190}, {18, 25, 6, 2180}};
  p.modes[2] = {1664, 1113, 3328, 2, 4, {20, 10, 1644, 1095}, {10, 10, 2, 1100}};
  return p;
}

constexpr Profile A08() {
  Profile p = Base("ZLVA08");
  p.width = 3072, p.height = 2240, p.pixel = 4.54, p.chipw = 13.94688, p.chiph = 10.1696;
  p.cooler = Cooler::ReadoutAware, p.slots = 8, p.window = WindowStyle::BinnedSkips;
  p.modes[0] = {3072, 2240, 3072, 1, 1, {50, 16, 2752, 2160}, {2960, 16, 40, 2160}};
  p.modes[1] = {1536, 1120, 1536, 2, 2, {30, 8, 1376, 1080}, {1480, 8, 20, 1080}};
  p.modes[2] = {768, 560, 1536, 2, 4, {15, 4, 688, 540}, {740, 4, 10, 540}};
  return p;
}

constexpr Profile A09() {
  Profile p = Base("ZLVA09");
  p.width = 3584, p.height = 2720, p.pixel = 5.4, p.chipw = 19.3536, p.chiph = 14.688;
  // The strip changes PKT46, and binWritesPkt46 makes the next applied bin mode put it back.
  p.speed = 0, p.cooler = Cooler::ReadoutAware, p.slots = 8, p.strip = true, p.binWritesPkt46 = true;
  p.modes[0] = {3584, 2750, 3584, 1, 1, {50, 2, 3384, 2712}, {3486, 30, 30, 2450}};
  p.modes[1] = {1792, 1375, 1792, 2, 2, {29, 0, 1692, 1356}, {1750, 15, 20, 1200}};
  p.modes[2] = {896, 687, 1792, 2, 4, {15, 0, 846, 678}, {876, 7, 5, 600}};
  return p;
}

// Only the geometry is given; speed, cooler, slots, bin style and window style stay as Base sets
// them.
constexpr Profile A10() {
  Profile p = Base("ZLVA10");
  p.width = 3584, p.height = 2576, p.pixel = 5.4, p.chipw = 19.3536, p.chiph = 13.9104;
  p.modes[0] = {3584, 2576, 3584, 1, 1, {40, 2, 3352, 2528}, {3486, 32, 40, 2528}};
  p.modes[1] = {1792, 1288, 1792, 2, 2, {24, 0, 1676, 1264}, {1750, 16, 20, 1264}};
  p.modes[2] = {896, 644, 1792, 2, 4, {10, 0, 838, 632}, {876, 8, 10, 632}};
  return p;
}

}  // namespace

// The extern declarations in the header give these constants external linkage; without them const
// would keep them local to this file. Their initializers are constant expressions, so they are
// ready before any dynamically initialized global camera object refers to them.
const Profile kZLVA01 = A01(), kZLVA02 = A02(), kZLVA03 = A03(), kZLVA04 = A04(), kZLVA05 = A05(),
              kZLVA06 = A06(), kZLVA07 = A07(), kZLVA08 = A08(), kZLVA09 = A09(), kZLVA10 = A10();

}  // namespace zlva

namespace {
// Indexed like Profile::modes: index 0 is 1x1, 1 is 2x2 and 2 is 4x4. Both tables must keep the
// same order.
constexpr uint32_t kBinOf[3] = {1, 2, 4};
constexpr uint32_t kPsize = 524288;
constexpr const char* kBinLog = "ZLVA09";  // the class the shared bin-mode line names
constexpr uint32_t kStripRows = 200, kStripWidth = 5120, kStripMargin = 100;
constexpr uint32_t kStripLast = 3032;  // the lowest centre row of a whole strip
constexpr uint8_t kWheelRequest = 0xC1;
constexpr double kWheelSettleMs = 20;
// The drive goes out as one byte, so nothing above this may reach the cast.
constexpr double kMaxDrive = 255;

void PutArea(const zlva::Area& a, uint32_t& x, uint32_t& y, uint32_t& w, uint32_t& h) {
  x = a.x;
  y = a.y;
  w = a.w;
  h = a.h;
}
}  // namespace

// The profile is held by reference and must outlive the camera. Only the full-size geometry and
// the 1x1 areas are set here; the binning registers wait for SetChipBinMode.
ZLVAMODEL::ZLVAMODEL(const zlva::Profile& profile) : p_(profile) {
  ZlvLog(4, p_.name, p_.name, "%s", p_.name);
  camx = ccdimagew = p_.width;
  camy = ccdimageh = p_.height;
  ccdpixelw = ccdpixelh = p_.pixel;
  ccdchipw = p_.chipw;
  ccdchiph = p_.chiph;
  zelvicspeed = p_.speed;
  PutArea(p_.modes[0].effective, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  PutArea(p_.modes[0].overscan, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
  if (Regulated()) {
    // These stand for "last sent". A first target other than -100 is therefore transmitted, while
    // a first manual drive of 0 equals lastPWM and sends nothing.
    lasttargetTEMP = -100.0;
    lastPWM = 0.0;
    lastTEMP = 25.0;
  }
}

ZLVAMODEL::~ZLVAMODEL() { ZlvLog(4, p_.name, (std::string("~") + p_.name).c_str(), "~%s()", p_.name); }

// --- bin modes ---

void ZLVAMODEL::ApplyMode(unsigned m) {
  // Loads everything that depends on the mode; m must be 0 to 2. The window is reset to the full
  // frame with no skipped lines, which discards any earlier window.
  const zlva::Mode& md = p_.modes[m];
  camxbin = camybin = kBinOf[m];
  ccdreg.HBIN = md.hbin;
  ccdreg.VBIN = md.vbin;
  ccdreg.LineSize = md.lineSize;
  ccdreg.VericalSize = static_cast<uint16_t>(md.camy);
  PutArea(md.effective, onlyStartX, onlyStartY, onlySizeX, onlySizeY);
  const zlva::Area& os = bin33mode && m == 1 && p_.overscan33.w != 0 ? p_.overscan33 : md.overscan;
  PutArea(os, overScanStartX, overScanStartY, overScanSizeX, overScanSizeY);
  // widthmax and heightmax keep the full size of the mode, while camx and camy may later shrink to
  // a window.
  camx = roixsize = chipoutputsizex = widthmax = md.camx;
  camy = roiysize = chipoutputsizey = heightmax = md.camy;
  psize = kPsize;
  chipoutputx = chipoutputy = roixstart = roiystart = 0;
  ccdreg.SKIP_TOP = ccdreg.SKIP_BOTTOM = ccdreg.SKIP_PIX = 0;
}

// The handle is unused, as only members and ccdreg change. 3x3 has no mode of its own: it is read
// as 2x2 with bin33mode set, and the frame is shrunk afterwards.
int32_t ZLVAMODEL::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  const bool early = p_.bin == zlva::BinStyle::Early;
  const bool own = early || p_.bin == zlva::BinStyle::Silent;
  ZlvLog(4, own ? p_.name : kBinLog, "SetChipBinMode", "SetChipBinMode");
  if (early) {
    // Cleared before the test, because a 2x2 request after 3x3 matches the stored 2 and returns
    // here. A 3x3 request does not match the 1, 2 or 4 this method stores, so it goes on to apply
    // the mode.
    bin33mode = 0;
    if (wbin == lastcamxbin && hbin == lastcamybin) {
      ZlvLog(4, p_.name, "SetChipBinMode", "Binning mode seems not change.  lastcamxbin:%d wbin:%d", lastcamxbin,
             wbin);
      return 0;
    }
  }
  bin33mode = wbin == 3 && hbin == 3 ? 1 : 0;
  if (bin33mode) wbin = hbin = 2;
  // While focusmode is set, the registers hold a focus geometry instead of the mode's, so even the
  // same binning has to be applied again.
  if (!early && wbin == lastcamxbin && hbin == lastcamybin && focusmode == 0) {
    if (p_.bin != zlva::BinStyle::Silent)
      ZlvLog(4, p_.name, "SetChipBinMode", "Binning mode seems not change.  lastcamxbin:%d wbin:%d", lastcamxbin,
             wbin);
    // 2x2 and 3x3 switch here alone: the 3x3 output follows the 2x2 frame.
    if (bin33mode) SetWantedOfMode();
    return 0;
  }
  if (!early) {
    // Undoes the 0 that SetFocusSetting writes.
    ccdreg.PKT32 = 1;
    focusmode = 0;
  }
  if (p_.binWritesPkt46) ccdreg.PKT46 = 30;
  flagquit = 1;
  // Whatever is neither 1x1 nor 2x2 by now becomes 4x4: a request of 2x1 selects index 2.
  const unsigned m = wbin == 1 && hbin == 1 ? 0 : wbin == 2 && hbin == 2 ? 1 : 2;
  if (m == 2 && p_.binLogsOther) ZlvLog(4, p_.name, "SetChipBinMode", "BIN=other");
  ApplyMode(m);
  // Has to follow ApplyMode, since the 3x3 size is derived from the 2x2 read-out just loaded.
  if (bin33mode) SetWantedOfMode();
  // Stores the binning applied, not the one requested, so after 2x1 a request of 4x4 counts as
  // unchanged.
  lastcamxbin = lastcamybin = kBinOf[m];
  return 0;
}

// Reads an unbinned strip around row 4 * y; the x argument is ignored. Rows without a strip answer
// 0 and change nothing.
int32_t ZLVAMODEL::SetFocusSetting(void* handle, uint32_t, uint32_t y) {
  if (!p_.strip) return 0;
  // Computed in 64 bits so that a large y cannot wrap. The two outer branches keep the unsigned
  // subtractions from going below zero: y = 10 gives r = 40, and 40 - 100 would wrap.
  const uint64_t r = 4ull * y;
  if (r < kStripMargin) {
    ccdreg.SKIP_TOP = 0, ccdreg.SKIP_BOTTOM = kStripLast + kStripMargin;
  } else if (r > kStripLast) {
    ccdreg.SKIP_TOP = kStripLast + kStripMargin, ccdreg.SKIP_BOTTOM = 0;
  } else {
    ccdreg.SKIP_TOP = static_cast<uint16_t>(r - kStripMargin);
    ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(kStripLast - r);
  }
  ccdreg.PKT32 = 0;
  ccdreg.PKT46 = 25;
  ccdreg.SKIP_PIX = 0;
  ccdreg.PKT36 = 0;
  ccdreg.HBIN = ccdreg.VBIN = 1;
  ccdreg.SPEED = 1;
  ccdreg.LineSize = kStripWidth;
  ccdreg.VericalSize = kStripRows;
  camxbin = camybin = 1;
  camx = kStripWidth;
  camy = kStripRows;
  onlyStartX = onlyStartY = 0, onlySizeX = kStripWidth, onlySizeY = kStripRows;
  // Columns 4984 to 5063 and rows 8 to 87, which lies inside the 5120 x 200 strip.
  overScanStartX = 4984, overScanStartY = 8, overScanSizeX = 80, overScanSizeY = 80;
  // The strip travels in the stream's blocks like any frame, and is delivered
  // whole: the stream is set up for it and the next bin mode applies again.
  psize = kPsize;
  chipoutputx = chipoutputy = roixstart = roiystart = 0;
  chipoutputsizex = roixsize = kStripWidth;
  chipoutputsizey = roiysize = kStripRows;
  bin33mode = 0;
  // lastcamxbin still holds the earlier binning, so this flag is what makes the next
  // SetChipBinMode restore the full mode.
  focusmode = 1;
  flagquit = 1;
  // All members are already switched when the registers go out, so a failed send leaves the strip
  // geometry in place. psize has to be set before this call.
  return sendRegisterZELVICOld(handle, ccdreg, psize, &totalp, &patchnumber);
}

// --- windows ---

int32_t ZLVAMODEL::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  if (p_.window == zlva::WindowStyle::Base) return ZLVABASE::SetChipResolution(handle, x, y, xsize, ysize);
  if (p_.window == zlva::WindowStyle::BinnedSkips) {
    const int32_t r = Window(p_.name, true, x, y, xsize, ysize);
    chipoutputbits = 16;
    return r;
  }
  const char* F = "SetChipResolution";
  // A 3x3 window is given in 3x3 pixels: it is read in 2x2 pixels and shrunk
  // to the size asked for.
  uint64_t wx = x, wy = y, ww = xsize, wh = ysize;
  // A 100 x 50 window at (10, 20) in 3x3 pixels becomes 150 x 75 at (15, 30) in 2x2 pixels; odd
  // values round down. The 64-bit sums below cannot wrap.
  if (bin33mode) wx = wx * 3 / 2, wy = wy * 3 / 2, ww = ww * 3 / 2, wh = wh * 3 / 2;
  // Tested against the mode's full size, because camy shrinks to the height of the previous
  // window. A refused window returns before any state is changed.
  if (xsize == 0 || ysize == 0 || wx + ww > widthmax || wy + wh > heightmax) {
    ZlvLog(4, p_.name, F, "x + xsize > camx || y + ysize > camy x=%d xsize=%d y=%d ysize=%d camx=%d camy=%d", x, xsize,
           y, ysize, camx, camy);
    return -1;
  }
  if (bin33mode) wantedWidth = xsize, wantedHeight = ysize;
  x = static_cast<uint32_t>(wx), y = static_cast<uint32_t>(wy);
  xsize = static_cast<uint32_t>(ww), ysize = static_cast<uint32_t>(wh);
  // A full-width, 200-row unbinned window counts as a focus window, so the next bin mode is
  // applied even if the binning is the same.
  if (x == 0 && ysize == kStripRows && xsize == ccdimagew && camxbin == 1 && camybin == 1) focusmode = 1;
  flagquit = 1;
  if (ignoreoverscan) x += onlyStartX;
  ccdreg.SKIP_TOP = static_cast<uint16_t>(camxbin * (y + onlyStartY));
  ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(heightmax - y - ysize);
  ccdreg.VericalSize = static_cast<uint16_t>(ysize);
  chipoutputsizey = camy = ysize;
  ZlvLog(4, p_.name, F, "SetChipResolution Chip Output Resolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  roixstart = x;
  // The camera already leaves out the rows above the window, so the host's cut starts at row 0;
  // columns are still cut from full-width lines.
  roiystart = 0;
  roixsize = xsize;
  roiysize = ysize;
  // The shift by onlyStartX comes after the range test. In 2x2, x = 130 with width 2400 passes at
  // 2530, but shifted by 31 it ends at 2561, past 2560.
  ClipRoi(p_.name);
  return 0;
}

// --- the camera's own regulator ---

double ZLVAMODEL::GetChipCoolTemp(void* handle) {
  if (!Regulated()) return ZLVABASE::GetChipCoolTemp(handle);
  // One read refreshes both values; GetChipCoolPWM later uses currentPWM without contacting the
  // camera, so it is only as recent as this read.
  GetTempAndPwm(handle, currentTEMP, currentPWM);
  return currentTEMP;
}

double ZLVAMODEL::GetChipCoolPWM() {
  if (!Regulated()) return ZLVABASE::GetChipCoolPWM();
  if (!flagtempauto) {
    currentPWM = lastPWM;
    return currentPWM;
  }
  // The regulator reports its drive as half the inverse of a PWM.
  double v = 255 - 2 * currentPWM;
  // A reported 127 gives 255 - 254 = 1 and counts as off, while 64 gives 127. Larger reports turn
  // negative and also become 0.
  if (v <= 1) v = 0;
  if (v > kMaxDrive) v = kMaxDrive;
  return v;
}

int32_t ZLVAMODEL::SetChipCoolPWM(void* handle, double pwm) {
  if (!Regulated()) return ZLVABASE::SetChipCoolPWM(handle, pwm);
  const bool aware = p_.cooler == zlva::Cooler::ReadoutAware;
  // Forgets the target, so that returning to regulation sends it again even if it is the same.
  if (!aware) lasttargetTEMP = targetTEMP = -100.0;
  if (aware && isReadoutData) {
    ZlvLog(4, p_.name, "SetChipCoolPWM", "On Readout. Ignaore the temperature control");
    // The switch to manual is noted although nothing was sent; lastPWM stays as it was.
    flagtempauto = 0;
    return 0;
  }
  double p = pwm;
  // Written as a negation so that NaN also becomes 0; converting NaN to a byte would be undefined.
  if (!(p >= 0)) p = 0;
  if (p > kMaxDrive) p = kMaxDrive;
  int32_t r = 0;
  if (p != lastPWM) {
    r = setKM305FromInterrupt(handle, static_cast<uint8_t>(p), 0xFF);
    // Kept only once sent, so that the next call tries again.
    if (r == 0) lastPWM = p;
  }
  flagtempauto = 0;
  return r;
}

int32_t ZLVAMODEL::AutoTempControl(void* handle, double target) {
  if (!Regulated()) return ZLVABASE::AutoTempControl(handle, target);
  const bool aware = p_.cooler == zlva::Cooler::ReadoutAware;
  // Lies outside 0 to 255, so the next manual drive, even 0, differs from it and is sent.
  if (!aware) lastPWM = -100.0;
  if (aware && isReadoutData) {
    ZlvLog(4, p_.name, "AutoTempControl", "On Readout. Ignaore the temperature control");
    // lasttargetTEMP is untouched, so a repeated call after the read-out still sends the target.
    flagtempauto = 1;
    return 0;
  }
  int32_t r = 0;
  if (target != lasttargetTEMP) {
    // The camera takes its target in thermistor units (mV / 1.024), signed.
    const int16_t v = ZlvSaturate<int16_t>(DegreeTomV(target) * 0.9765625);
    ZlvLog(4, p_.name, "AutoTempControl", "ttemp = %f, int val = %d\n", target, v);
    // Low byte first after the leading 0x02: 1024 mV becomes 1000, or 0x03E8, and travels as 02 E8
    // 03.
    uint8_t packet[3] = {0x02, static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
    r = sendInterrupt(handle, sizeof packet, packet);
    // Kept only once sent, so that the next call tries again.
    if (r == 0) lasttargetTEMP = target;
  }
  // Read back even when the target was unchanged; a failed read does not alter the returned
  // status.
  if (aware && GetTempAndPwm(handle, currentTEMP, currentPWM) == 0) {
    lastTEMP = currentTEMP;
    lastPWM = currentPWM;
    if (p_.window == zlva::WindowStyle::BinnedSkips)
      ZlvLog(4, p_.name, "AutoTempControl", "mV %f", DegreeTomV(currentTEMP));
  }
  flagtempauto = 1;
  return r;
}

// --- filter wheel ---

int32_t ZLVAMODEL::SendOrder2CFW(void* handle, char* order, uint32_t length) {
  if (!p_.wheelC1) return ZLVABASE::SendOrder2CFW(handle, order, length);
  ZlvLog(4, "ZLVTCOOLBASE", "SendOrder2CFW", "SendOrder2CFW");
  if (order == nullptr) return -1;
  // Recorded before the length test, so a longer order is remembered but not sent.
  lastcfworder = cfworder;
  cfworder = order[0];
  if (length != 1) return -1;
  // The order is one character, not a terminated string: its digit, else 0.
  uint8_t slot = order[0] >= '0' && order[0] <= '9' ? static_cast<uint8_t>(order[0] - '0') : 0;
  // The slot travels as a number, not a character: '3' is sent as 3. The pause follows only a
  // successful transfer.
  const int32_t r = vendTXD(handle, kWheelRequest, &slot, 1);
  if (r == 0) zlvtime::SleepMs(kWheelSettleMs);
  return r;
}

uint32_t ZLVAMODEL::GetCFWSlotsNum(void*) { return p_.slots; }
