/*
 * Answers every operation from one constant Row per class: the constructor copies the row's
 * geometry into the inherited fields, and the methods look things up in the row or change those
 * fields. A row's op bits decide call by call between the answer given here and the one of
 * ZLVBASE. SetChipBinMode and SetFocusSetting both rewrite camx, camy and the two areas, and
 * SetChipResolution takes its window from camx and camy, so it has to come after them. Several
 * setters answer -1 although they have stored the value, so the result does not tell whether the
 * state changed.
 */
#include "ZLVSTEMPLATE.h"

#include "ZLVCCDFRAME.h"
#include "ZLVLOG.h"

namespace zlvtemplate {

namespace {
using zlvccd::IdMask;

constexpr double kPixel = 5.4, kChipW = 17.96, kChipH = 13.52;
constexpr Range kExposure{CONTROL_EXPOSETIME, 1000, 3600000000.0, 1000};
constexpr Range Gain(double max) { return {CONTROL_GAIN, 0, max, 1}; }
constexpr Range kManualPwm{CONTROL_MANUALPWM, 0, 255, 1};
constexpr Range kCoolTemp{CONTROL_COOLTEMP, -50, 50, 0.5};
constexpr Range kCoolPwmRange{CONTROL_COOLPWM, 0, 255, 1};
constexpr Range kTarget{CONTROL_TARGETTEMP, -50, 50, 0.5};

// The bin rows the later classes share.
constexpr BinRow kWide1{1, false, 0, 0, {30, 12, 1000, 1000}, {1000, 11, 30, 1000}, 0};
// With the size flag false, ApplyBin leaves camx and camy alone, and with a psize of 0 it keeps
// the earlier one: going from kWide4 to this row keeps 1024.
constexpr BinRow kWide2{2, false, 0, 0, {20, 20, 1000, 1000}, {1000, 15, 20, 1000}, 0};
constexpr BinRow kWide4{4, false, 0, 0, {16, 11, 600, 600}, {600, 7, 5, 600}, 1024};
constexpr BinRow kWide8{8, false, 0, 0, {16, 11, 600, 600}, {600, 7, 5, 600}, 1024};
constexpr BinRow kFirst2{2, true, 1792, 1287, {24, 17, 1668, 1248}, {1750, 15, 20, 1200}, 7168};
// The sizes derive from 3584 x 2574: halved they give 1792 x 1287, and a quarter of 2574 is 643.5,
// held here as 644.
constexpr BinRow kFirst4{4, true, 896, 644, {16, 11, 832, 624}, {876, 7, 5, 600}, 1024};
}  // namespace

// The rows are filled by position, so the order must follow Row. The number after each of the two
// tables must equal its entries, because the lookups trust binCount and rangeCount.
const Row kZLVS03{"ZLVS03", 3584, 2574, kChipW, kChipH, kPixel, 16, true, 1, -1, 0.001,
                  kGetters | kCoolGetters | kCoolPwm | kAutoTemp | kWheel,
                  {{1, true, 3584, 2574, {40, 40, 3336, 2496}, {3486, 30, 30, 2450}, 7168}, kFirst2, kFirst4}, 3,
                  IdMask({6, 8, 17, 18, 21, 22, 24, 25, 26, 44, 57}), -1,
                  {Gain(511), kExposure, kManualPwm}, 3};
// The 3 behind the id mask is returned as it stands for CAM_BAYERPATTERN, before the mask is
// consulted.
const Row kZLVS07{"ZLVS07", 3378, 2560, kChipW, kChipH, kPixel, 16, true, 2, 0, 0.001,
                  kGetters | kCoolGetters,
                  {{1, true, 3392, 2560, {30, 12, 1000, 1000}, {1000, 11, 30, 1000}, 7168},
                   {2, true, 1696, 1280, {20, 20, 1000, 1000}, {1000, 15, 20, 1000}, 7168},
                   {4, true, 848, 640, {16, 11, 600, 600}, {600, 7, 5, 600}, 1024}}, 3,
                  IdMask({6, 8, 14, 15, 16, 18, 21, 22, 24, 25, 26, 57, 59}), 3,
                  {Gain(100), kExposure, kCoolTemp, kCoolPwmRange, kManualPwm, kTarget}, 6};
// With ops at 0 every Has test fails and those calls go to ZLVBASE. The table ends in kWide8, so
// an unlisted pair such as 3x3 gets factor 8.
const Row kZLVS06{"ZLVS06", 4960, 3328, kChipW, kChipH, kPixel, 16, true, 1, 0, 0.001, 0,
                  {kWide1, kWide2, kWide4, kWide8}, 4,
                  IdMask({6, 8, 21, 22, 24, 26, 57}), -1,
                  {Gain(510), kExposure, kManualPwm}, 3};
const Row kZLVS09{"ZLVS09", 3584, 2728, kChipW, kChipH, kPixel, 16, true, 2, 0, 0.001, kCoolPwm | kAutoTemp,
                  {kWide1, kWide2, kWide4}, 3,
                  IdMask({6, 8, 21, 22, 24, 26, 57, 59}), kStoredBayer,
                  {Gain(510), kExposure, kManualPwm}, 3};
const Row kZLVS10{"ZLVS10", 1280, 1024, kChipW, kChipH, kPixel, 16, true, 2, 0, 0.001, kCoolPwm | kAutoTemp,
                  {kWide1, kWide2, kWide4}, 3,
                  IdMask({6, 8, 14, 15, 16, 18, 21, 22, 24, 26, 57, 59}), kStoredBayer,
                  {Gain(510), kExposure, kCoolTemp, kCoolPwmRange, kManualPwm, kTarget}, 6};
// The exposure scale is 1.0 here and 0.001 in the other rows, so this class keeps camtime in
// microseconds. Its cooler range is written out because it differs from kCoolTemp.
const Row kZLVS11{"ZLVS11", 8400, 6220, 49.1, 36.8, 6.0, 16, true, 1, -1, 1.0,
                  kGetters | kCoolGetters | kCoolPwm | kFrameSizes,
                  {{1, true, 8400, 6220, {40, 40, 3336, 2496}, {1000, 11, 30, 1000}, 0}, kFirst2, kFirst4}, 3,
                  IdMask({6, 8, 14, 15, 16, 18, 21, 22, 24, 26, 57}), -1,
                  {Gain(511), kExposure, {CONTROL_COOLTEMP, 0, 255, 1}, kManualPwm, kTarget}, 5};
// The bin table is empty, and ZLVSTEMPLATE::SetChipBinMode reads bins[binCount - 1]. This row
// therefore depends on ZLVS04 overriding that method.
const Row kZLVS04{"ZLVS04", 4928, 3264, kChipW, kChipH, kPixel, 8, false, 0, -1, 0.001, kGetters,
                  {}, 0,
                  IdMask({6, 8, 21, 57}), -1,
                  {Gain(19), kExposure}, 2};

}  // namespace zlvtemplate

using namespace zlvtemplate;

namespace {
// The focus strip of the skeleton classes.
constexpr uint32_t kStripWidth = 3584, kStripHeight = 200, kStripSkipPix = 1120, kStripPsize = 7168;
// Signed 64-bit, so that the differences in SetFocusSetting can go below zero before they are
// clamped.
constexpr int64_t kStripMargin = 100, kStripBottom = 2274;
constexpr Area kStripEffective{0, 0, kStripWidth, kStripHeight};
constexpr Area kStripOverscan{7, 480, 874, 4};
}  // namespace

// Only a reference to the row is kept, so the row must outlive the camera; the tables above have
// static storage.
ZLVSTEMPLATE::ZLVSTEMPLATE(const Row& row) : row_(row) {
  camx = ccdimagew = row.width;
  camy = ccdimageh = row.height;
  ccdchipw = row.chipw;
  ccdchiph = row.chiph;
  ccdpixelw = ccdpixelh = row.pixel;
  cambits = row.bits;
  if (row.progress) readp = totalp = 100;
  camchannels = 1;
  zelvicspeed = 1;
  camtime = 1000.0;
  camgain = 0.0;
  camoffset = 140.0;
}

// Replaces both rectangles whole, so nothing of the previous bin mode or focus strip stays behind.
void ZLVSTEMPLATE::SetAreas(const Area& e, const Area& o) {
  onlyStartX = e.x, onlyStartY = e.y, onlySizeX = e.w, onlySizeY = e.h;
  overScanStartX = o.x, overScanStartY = o.y, overScanSizeX = o.w, overScanSizeY = o.h;
}

void ZLVSTEMPLATE::ApplyBin(const BinRow& b) {
  camxbin = camybin = b.factor;
  if (b.size) camx = b.camx, camy = b.camy;
  SetAreas(b.effective, b.overscan);
  if (b.psize != 0) psize = b.psize;
}

int32_t ZLVSTEMPLATE::DisConnectCamera(void*) { return 0; }

// The speed goes first, and a refused speed ends the set-up before the exposure is touched. Both
// calls are virtual, so for ZLVS04 its own SetChipSpeed runs, which answers 0.
int32_t ZLVSTEMPLATE::InitChipRegs(void* handle) {
  const int32_t r = SetChipSpeed(handle, zelvicspeed);
  if (r != 0) return r;
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVSTEMPLATE::ReSetParams2cam(void* handle) { return InitChipRegs(handle); }

int32_t ZLVSTEMPLATE::SetChipExposeTime(void*, double us) {
  // With the scale 0.001 an exposure of 5000 us is kept as 5.0. GetChipExposeTime returns this
  // scaled number where the row has kGetters.
  camtime = us * row_.exposeScale;
  return -1;
}

int32_t ZLVSTEMPLATE::SetChipGain(void*, double gain) {
  camgain = gain;
  return -1;
}

double ZLVSTEMPLATE::GetChipExposeTime() { return Has(kGetters) ? camtime : ZLVBASE::GetChipExposeTime(); }
double ZLVSTEMPLATE::GetChipGain() { return Has(kGetters) ? camgain : ZLVBASE::GetChipGain(); }
double ZLVSTEMPLATE::GetChipSpeed() { return Has(kGetters) ? zelvicspeed : ZLVBASE::GetChipSpeed(); }
double ZLVSTEMPLATE::GetChipBitsMode() { return Has(kGetters) ? cambits : ZLVBASE::GetChipBitsMode(); }

double ZLVSTEMPLATE::GetChipCoolTemp(void* handle) {
  if (!Has(kCoolGetters)) return ZLVBASE::GetChipCoolTemp(handle);
  // Asking for the temperature also clears currentPWM, so a GetChipCoolPWM after it answers 0.
  currentPWM = 0.0;
  return 0.0;
}

double ZLVSTEMPLATE::GetChipCoolPWM() { return currentPWM; }

// With kGetters the caller's width and height are accepted unchanged.
int32_t ZLVSTEMPLATE::CorrectWH(uint32_t* w, uint32_t* h) { return Has(kGetters) ? 0 : ZLVBASE::CorrectWH(w, h); }

int32_t ZLVSTEMPLATE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  for (size_t i = 0; i < row_.rangeCount; i++) {
    const Range& r = row_.ranges[i];
    if (r.id != id) continue;
    // The pointers are tested only once the id is found; an unknown id ends in the same -1, and in
    // both cases nothing is written.
    if (min == nullptr || max == nullptr || step == nullptr) return -1;
    *min = r.min, *max = r.max, *step = r.step;
    return 0;
  }
  return -1;
}

// The requested window is ignored and the whole current image is taken. After 2x2 on ZLVS03 that
// is 0, 0, 1792, 1287.
int32_t ZLVSTEMPLATE::SetChipResolution(void*, uint32_t, uint32_t, uint32_t, uint32_t) {
  roixstart = roiystart = 0;
  roixsize = camx;
  roiysize = camy;
  return 0;
}

int32_t ZLVSTEMPLATE::BeginSingleExposure(void*) { return 0; }

int32_t ZLVSTEMPLATE::CancelExposing(void*) {
  // Raises the stop flag; no method in this class lowers it again.
  flagquit = 1;
  return 0;
}

int32_t ZLVSTEMPLATE::CancelExposingAndReadout(void*) {
  flagquit = 1;
  return 0;
}

int32_t ZLVSTEMPLATE::BeginLiveExposure(void*) { return row_.liveResult; }
int32_t ZLVSTEMPLATE::StopLiveExposure(void*) { return row_.liveResult; }

int32_t ZLVSTEMPLATE::IsChipHasFunction(CONTROL_ID id) {
  // A bayer value of -1 leaves CAM_BAYERPATTERN to the mask like any other id.
  if (id == CAM_BAYERPATTERN && row_.bayer != -1)
    return row_.bayer == kStoredBayer ? static_cast<int32_t>(bayerpattern) : row_.bayer;
  return zlvccd::AnswerOf(row_.has, static_cast<uint32_t>(id));
}

int32_t ZLVSTEMPLATE::SetChipCoolPWM(void* handle, double pwm) {
  if (!Has(kCoolPwm)) return ZLVBASE::SetChipCoolPWM(handle, pwm);
  // The pwm value itself is not kept. The -100 lies below the -50 at which kTarget begins, so it
  // cannot be mistaken for a target from that range.
  targetTEMP = -100.0;
  return -1;
}

int32_t ZLVSTEMPLATE::AutoTempControl(void* handle, double target) {
  if (!Has(kAutoTemp)) return ZLVBASE::AutoTempControl(handle, target);
  targetTEMP = target;
  flagtempauto = 1;
  return 0;
}

int32_t ZLVSTEMPLATE::SetChipSpeed(void*, uint32_t speed) {
  // Tested before anything is stored, so a refused speed leaves both the field and the register
  // copy as they were. No row allows more than 2, which fits the 8-bit register.
  if (speed > row_.speedMax) return -1;
  zelvicspeed = speed;
  ccdreg.SPEED = static_cast<uint8_t>(speed);
  return 0;
}

int32_t ZLVSTEMPLATE::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  // The last row of the table serves every pair the others do not name.
  const BinRow* b = &row_.bins[row_.binCount - 1];
  // Both factors have to match. A 2x1 request on ZLVS03 matches no row and ends with the 4x4 one.
  for (size_t i = 0; i + 1 < row_.binCount; i++)
    if (wbin == row_.bins[i].factor && hbin == row_.bins[i].factor) b = &row_.bins[i];
  ApplyBin(*b);
  return -1;
}

int32_t ZLVSTEMPLATE::SetFocusSetting(void*, uint32_t, uint32_t y) {
  // Multiplied in 64 bits, so a large y cannot wrap round and pass for a small one. With y = 300,
  // c is 1200, top is 1100 and bottom is 1074. The x argument plays no part, as the strip spans
  // the full width.
  const int64_t c = 4 * static_cast<int64_t>(y);
  // Outside the middle range one of these casts wraps a negative difference, but the branches
  // below then assign both values anew.
  uint16_t top = static_cast<uint16_t>(c - kStripMargin), bottom = static_cast<uint16_t>(kStripBottom - c);
  if (c < kStripMargin) {
    // Reached up to y = 24, where c is 96: the skips become 0 and 2374.
    top = 0, bottom = static_cast<uint16_t>(kStripBottom + kStripMargin);
  } else if (c > kStripBottom) {
    // Reached from y = 569, where c is 2276: the skips become 2474 and 0.
    top = static_cast<uint16_t>(kStripBottom + 2 * kStripMargin), bottom = 0;
  }
  ccdreg.SKIP_TOP = top;
  ccdreg.SKIP_BOTTOM = bottom;
  // The strip is unbinned. Its factor and areas stay in force until SetChipBinMode applies a row
  // again.
  camxbin = camybin = 1;
  ccdreg.HBIN = ccdreg.VBIN = 1;
  ccdreg.SPEED = 1;
  camx = kStripWidth;
  ccdreg.LineSize = kStripWidth;
  camy = kStripHeight;
  ccdreg.VericalSize = kStripHeight;
  ccdreg.SKIP_PIX = kStripSkipPix;
  ccdreg.PKT46 = 20;
  ccdreg.PKT32 = 0;
  ccdreg.PKT36 = 0;
  psize = kStripPsize;
  SetAreas(kStripEffective, kStripOverscan);
  return 0;
}

int32_t ZLVSTEMPLATE::SetStreamMode(void*, uint8_t mode) {
  ZlvLog(4, row_.name, "SetStreamMode", "SetStreamMode %d", mode);
  // Any mode other than 1 counts as 0 and is not refused.
  streammode = mode == 1 ? 1 : 0;
  return 0;
}

int32_t ZLVSTEMPLATE::SendOrder2CFW(void* handle, char* order, uint32_t length) {
  return Has(kWheel) ? 0 : ZLVBASE::SendOrder2CFW(handle, order, length);
}

int32_t ZLVSTEMPLATE::SetTrigerFunction(void*, bool) { return -1; }

int32_t ZLVSTEMPLATE::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                     uint8_t* buffer) {
  // With kFrameSizes the answer is 0 and the sizes are filled in, but the buffer is not written.
  // Null size pointers are skipped.
  if (!Has(kFrameSizes)) return ZLVBASE::GetSingleFrame(handle, w, h, bpp, channels, buffer);
  ZlvLog(4, row_.name, "GetSingleFrame", " GetSingleFrame");
  if (w != nullptr) *w = row_.width;
  if (h != nullptr) *h = row_.height;
  if (bpp != nullptr) *bpp = 16;
  if (channels != nullptr) *channels = 1;
  return 0;
}

// --- ZLVS04 ---

int32_t ZLVS04::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  ZLVSTEMPLATE::SetChipResolution(handle, x, y, xsize, ysize);
  // The same size as in the kZLVS04 row, so the two must change together.
  SetAreas({0, 0, 4928, 3264}, kStripOverscan);
  return 0;
}

// This and the next method go past ZLVSTEMPLATE straight to ZLVBASE, so the flagquit assignment
// above does not run for this class.
int32_t ZLVS04::CancelExposing(void* handle) { return ZLVBASE::CancelExposing(handle); }
int32_t ZLVS04::CancelExposingAndReadout(void* handle) { return ZLVBASE::CancelExposingAndReadout(handle); }
int32_t ZLVS04::BeginLiveExposure(void*) { return -1; }
int32_t ZLVS04::StopLiveExposure(void*) { return -1; }
int32_t ZLVS04::SetChipSpeed(void*, uint32_t) { return 0; }
int32_t ZLVS04::SetChipBinMode(void*, uint32_t, uint32_t) { return 0; }
// Answers 0 without switching to the strip, so camx and camy keep the full size.
int32_t ZLVS04::SetFocusSetting(void*, uint32_t, uint32_t) { return 0; }
int32_t ZLVS04::SetStreamMode(void* handle, uint8_t mode) { return ZLVBASE::SetStreamMode(handle, mode); }
int32_t ZLVS04::SetTrigerFunction(void* handle, bool on) { return ZLVBASE::SetTrigerFunction(handle, on); }
int32_t ZLVS04::GetLiveFrame(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return -1; }

int32_t ZLVS04::GetSingleFrame(void*, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels, uint8_t*) {
  // The sizes, but never a frame: the SDK's read retries until its time-out.
  if (w != nullptr) *w = 4928;
  if (h != nullptr) *h = 3264;
  if (bpp != nullptr) *bpp = 8;
  if (channels != nullptr) *channels = 1;
  return -1;
}
