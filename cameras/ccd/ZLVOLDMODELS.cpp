/*
 * Builds a constant row of geometry, defaults and switches for each old-layout CCD model, and adds
 * the calls in which ZLVL17, ZLVL02 and ZLVL15 part from the common scheme. A row starts from
 * Base, sometimes by way of Quad or another model's row, and later assignments replace earlier
 * ones, so shared values must come first. The finished rows go to the model constructors, and code
 * reads them back through profile(). Modes 0, 1 and 2 of a row are 1x1, 2x2 and 4x4.
 */
#include "ZLVOLDMODELS.h"

#include "ZLVCCDFRAME.h"
#include "ZLVTIME.h"

namespace zlvold {
namespace {

using zlvccd::IdMask;

// Gain, offset, exposure, speed, bit depth, cooler (temperature, PWM, manual
// PWM), wheel order, target, bins 1x1 2x2 4x4, trigger, 8 and 16 bits, wheel
// slots, single frames.
constexpr uint64_t kCooledFunctions =
    IdMask({6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24, 26, 34, 35, 44, 57});

constexpr Strip kNoStrip = {0, 0, 0, false, {0, 0, 0, 0}, false};

// The fields most models share; each row names what differs.
constexpr Profile Base(const char* name) {
  Profile p{};
  p.name = name;
  p.pkt19 = 1;
  p.intreadlen = 4;
  p.setsOutputBits = true;
  p.functions = kCooledFunctions;
  p.manualPwmRange = true;
  p.binReset = kResetSkips | kResetTiming;
  p.strip = kNoStrip;
  // Copied here, so a row that changes its name afterwards still logs under the old one unless it
  // sets bitsLog too.
  p.bitsLog = name;
  p.eightBit = true;
  p.trigger = true;
  p.cfwPlugged = true;
  p.clearRaw = true;
  p.initTempRead = true;
  p.coolWait = true;
  p.frameLog = kFrameLogNone;
  return p;
}

constexpr Profile L12() {
  Profile p = Base("ZLVL12");
  p.width = 2048, p.height = 1500, p.pixel = 4.54, p.chipw = 9.29792, p.chiph = 6.81;
  p.pidP = 0.4, p.pidI = 20.0, p.pidD = 0.0;
  p.modes[0] = {2048, 1500, {50, 18, 1940, 1460}, {2000, 30, 20, 1400}, false, 1, 1, 2048, 1500, 0, 3072000};
  p.modes[1] = {1024, 750, {30, 10, 970, 70}, {1010, 15, 10, 700}, false, 2, 2, 1024, 750, 0, 768000};
  p.modes[2] = {512, 375, {14, 6, 480, 360}, {500, 7, 8, 350}, false, 2, 4, 1024, 375, 0, 384000};
  p.strip = {2048, 234, 10 * 2048, true, {2000, 7, 20, 180}, true};
  p.frameLog = kFrameLogL12;
  return p;
}

constexpr Profile L13() {
  Profile p = Base("ZLVL13");
  p.width = 2856, p.height = 2240, p.pixel = 4.54, p.chipw = 12.96624, p.chiph = 10.1696;
  p.pidP = 0.4, p.pidI = 30.0, p.pidD = 0.0;
  p.modes[0] = {2856, 2240, {50, 19, 2758, 2208}, {17, 19, 20, 2208}, false, 1, 1, 2856, 2240, 0, 12794880};
  p.modes[1] = {1428, 1120, {28, 10, 1380, 1104}, {10, 10, 10, 1104}, false, 2, 2, 1428, 1120, 0, 3198720};
  // 768 columns rather than 2856 / 4 = 714, to match a camera line of 1536 samples, two for each
  // pixel. The last number is that frame in bytes, 1536 x 560 x 2 = 1720320, and must follow any
  // change of line or height.
  p.modes[2] = {768, 560, {14, 5, 690, 552}, {1, 5, 10, 552}, false, 2, 4, 1536, 560, 0, 1720320};
  p.strip = {2856, 750, 28560, true, {2960, 7, 40, 180}, false};
  p.shiftByEffective = true;
  p.coolLog = true;
  p.resolutionLog = true;
  p.frameLog = kFrameLogL13;
  return p;
}

constexpr Profile L14() {
  Profile p = Base("ZLVL14");
  p.width = 3584, p.height = 2728, p.pixel = 3.69, p.chipw = 13.22496, p.chiph = 10.06632;
  p.speed = 1;
  p.pidP = 0.4, p.pidI = 30.0, p.pidD = 0.0;
  p.modes[0] = {3584, 2728, {50, 25, 3388, 2702}, {17, 25, 20, 2677}, false, 1, 1, 3584, 2728, 1045, 71680};
  p.modes[1] = {1792, 1364, {29, 13, 1696, 1350}, {10, 20, 10, 1300}, false, 2, 2, 1792, 1364, 1040, 35840};
  p.modes[2] = {896, 682, {14, 7, 848, 675}, {4, 22, 8, 650}, false, 2, 4, 1792, 682, 1043, 35840};
  p.strip = {3468, 750, 102400, true, {17, 7, 20, 180}, false};
  p.shiftByEffective = true;
  p.coolLog = true;
  p.exposureLog = true;
  return p;
}

constexpr Profile L17() {
  Profile p = Base("ZLVL17");
  p.width = 1436, p.height = 1050, p.pixel = 6.45, p.chipw = 9.2622, p.chiph = 6.7725;
  p.speed = 1;
  p.pidP = 0.4, p.pidI = 90.0, p.pidD = 0.0;
  p.functions = IdMask({6, 7, 8, 9, 10, 18, 21, 22, 24, 34, 35, 57});
  p.modes[0] = {1436, 1050, {10, 10, 1280, 1024}, {10, 19, 10, 2208}, false, 1, 1, 1436, 1050, 0, 3015680};
  p.modes[1] = {718, 525, {10, 10, 640, 480}, {10, 19, 10, 440}, false, 2, 2, 718, 525, 0, 754176};
  p.modes[2] = {359, 262, {10, 10, 320, 240}, {10, 19, 10, 200}, false, 2, 4, 718, 262, 0, 376320};
  p.shiftByEffective = true;
  p.binReset = kResetNone;
  p.settersSend = true;
  p.bitsLog = "ZLVL06";
  p.trigger = false;
  p.cfwPlugged = false;
  p.noLive = true;
  p.clearRaw = false;
  p.initResolution = true;
  p.coolWait = false;
  p.coolLog = true;
  p.pwmLog = true;
  p.frameLog = kFrameLogL17;
  return p;
}

constexpr Profile L02() {
  Profile p = Base("ZLVL02");
  p.width = 2112, p.height = 2072, p.pixel = 7.4, p.chipw = 15.15, p.chiph = 15.15;
  p.exposureInMs = true;
  p.speed = 1;
  p.pidP = 0.4, p.pidI = 5.0, p.pidD = 0.4;
  p.pkt19 = 0;
  p.intreadlen = 64;
  p.setsOutputBits = false;
  p.presetEffective = p.presetOverscan = true;
  p.functions = IdMask({6, 7, 8, 9, 17, 18, 21, 22, 24, 35, 44, 57});
  // ZLVL02::SetFocusSetting repeats figures of this row: overscan columns 8 and 20, and overscan
  // rows from 30 up to 30 + 1950 = 1980. Change both places together.
  p.modes[0] = {2112, 2072, {50, 12, 2048, 2048}, {8, 30, 20, 1950}, false, 1, 1, 2112, 2072, 0, 40960};
  p.modes[1] = {1056, 1036, {30, 6, 1024, 1024}, {8, 15, 10, 925}, false, 2, 2, 1056, 1036, 0, 40960};
  p.modes[2] = {528, 518, {15, 4, 512, 512}, {4, 8, 8, 480}, false, 2, 4, 1056, 518, 0, 40960};
  p.binReset = kResetNone;
  p.modeReset = kResetSkips | kResetTiming;
  p.binSends = true;
  p.bitsLog = nullptr;
  p.eightBit = false;
  p.trigger = false;
  p.cfwPlugged = false;
  p.noLive = true;
  p.guardReadout = true;
  p.coolWait = false;
  return p;
}

constexpr Profile L15() {
  Profile p = Base("ZLVL15");
  p.width = 1440, p.height = 1050, p.pixel = 6.45, p.chipw = 10.2, p.chiph = 8.3;
  p.exposureInMs = true;
  p.speed = 1;
  p.setsOutputBits = false;
  p.presetOverscan = true;
  p.functions = IdMask({6, 7, 8, 9, 21, 22, 24, 35, 57});
  p.manualPwmRange = false;
  p.modes[0] = {1440, 1050, {0, 0, 0, 0}, {1424, 30, 10, 1000}, true, 1, 1, 1440, 1050, 0, 1513472};
  p.modes[1] = {720, 525, {0, 0, 0, 0}, {716, 15, 2, 500}, true, 2, 2, 720, 525, 0, 756736};
  p.modes[2] = {360, 263, {0, 0, 0, 0}, {0, 7, 8, 240}, true, 2, 4, 720, 263, 0, 102400};
  p.binReset = kResetNone;
  p.modeReset = kResetSkips;
  p.binPrints = true;
  p.strip = {1440, 0, 4096, false, {1424, 7, 10, 180}, false};
  // No 8-bit output: the bit-depth setter keeps 16 bits and logs as ZLVL12's.
  p.bitsLog = "ZLVL12";
  p.eightBit = false;
  p.trigger = false;
  p.cfwPlugged = false;
  p.clearRaw = false;
  p.initResolution = true;
  p.initTempRead = false;
  p.initSettleMs = 1000;
  return p;
}

// The four-output colour cameras (ZLVQUAD.h): their geometry rows; the
// reassembly of their frames is in their quadrant rows.
constexpr Profile Quad(const char* name) {
  Profile p = Base(name);
  p.pidP = 0.4, p.pidI = 25.0, p.pidD = 0.0;
  // Wheel and trigger (17, 26, 44) are left out in step with the two false switches below. Ids 20
  // and 59 need no entry, because ZLVQUAD::IsChipHasFunction answers them before it asks the base
  // class.
  p.functions = IdMask({6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 24, 34, 35, 37, 57});
  p.shiftByEffective = true;
  p.trigger = false;
  p.cfwPlugged = false;
  p.initResolution = true;
  p.coolWait = false;
  p.coolLog = true;
  return p;
}

constexpr Profile L07() {
  Profile p = Quad("ZLVL07");
  p.width = 2816, p.height = 3940, p.pixel = 6.05, p.chipw = 17.0368, p.chiph = 23.837;
  p.modes[0] = {2816, 3940, {36, 28, 2616, 3900}, {2700, 100, 30, 3800}, false, 1, 1, 2816, 3964, 1050, 28160};
  p.modes[1] = {1408, 1970, {18, 7, 1308, 1950}, {1350, 50, 15, 1880}, false, 1, 2, 2816, 1982, 1050, 28160};
  p.modes[2] = {704, 985, {9, 4, 654, 975}, {670, 25, 7, 960}, false, 1, 4, 2816, 992, 1050, 225280};
  p.noLive = true;
  p.guardReadout = true;
  p.repeatPwmOk = true;
  p.pwmLog = true;
  p.pwmLogAs = "ZLVA09";
  return p;
}

constexpr Profile L09() {
  Profile p = Quad("ZLVL09");
  p.width = 3328, p.height = 4640, p.pixel = 5.12, p.chipw = 17.03936, p.chiph = 23.7568;
  // The height is 2 x 2320 = 4640 in 1x1, where two sub-images supply alternate rows, but 2320 and
  // 1160 when binned, where the halves are added together instead.
  p.modes[0] = {3328, 4640, {54, 8, 3072, 4608}, {3220, 30, 100, 4560}, false, 1, 1, 3328, 4680, 1190, 33280};
  p.modes[1] = {1664, 2320, {27, 10, 1536, 2304}, {1610, 15, 50, 2250}, false, 1, 2, 3328, 2340, 1190, 33280};
  p.modes[2] = {832, 1160, {13, 6, 768, 1152}, {804, 7, 20, 1120}, false, 1, 4, 3328, 1170, 1190, 133120};
  return p;
}

// The interlaced-sensor cameras (ZLVINTERLACE.h): their geometry rows; how
// the fields are put back in order is in their interlace rows.
constexpr Profile L03() {
  Profile p = Base("ZLVL03");
  p.width = 3328, p.height = 2030, p.pixel = 7.8, p.chipw = 25.9584, p.chiph = 15.834;
  p.pidP = 0.4, p.pidI = 25.0, p.pidD = 0.0;
  p.functions = IdMask({6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 24, 34, 35, 37, 57});
  p.modes[0] = {3328, 2030, {60, 4, 3040, 2024}, {3160, 30, 100, 1950}, false, 1, 1, 3328, 2030, 1200, 26624};
  p.modes[1] = {1664, 1015, {34, 2, 1520, 1012}, {1590, 15, 50, 925}, false, 2, 2, 1664, 1015, 1120, 26624};
  p.modes[2] = {832, 508, {17, 1, 760, 506}, {790, 7, 25, 480}, false, 2, 4, 1664, 508, 0, 26624};
  p.shiftByEffective = true;
  p.trigger = false;
  p.cfwPlugged = false;
  p.guardReadout = true;
  p.initResolution = true;
  p.coolWait = false;
  p.coolLog = true;
  return p;
}

// One transferred line per row pair: 6656 samples in 1x1; the camera bins
// 2x1 for 2x2 and 2x2 for 4x4.
constexpr Profile L04() {
  Profile p = Base("ZLVL04");
  p.width = 3328, p.height = 2030, p.pixel = 7.8, p.chipw = 24.0, p.chiph = 16.4;
  p.speed = 1;
  p.pidP = 0.4, p.pidI = 25.0, p.pidD = 0.0;
  p.functions = IdMask({6, 7, 8, 9, 10, 14, 15, 16, 18, 21, 22, 24, 34, 35, 57});
  // 6656 x 1015 samples are the 3328 x 2030 pixels with two rows to a line. In 2x2 the camera
  // sends 3328 samples for 1664 pixels, two for each; in 4x4 it sends 3328 for 832, four for each.
  p.modes[0] = {3328, 2030, {28, 12, 3040, 2016}, {3160, 30, 100, 1950}, false, 1, 1, 6656, 1015, 1500, 26624};
  p.modes[1] = {1664, 1015, {17, 6, 1520, 1008}, {1590, 15, 50, 925}, false, 2, 1, 3328, 1015, 1250, 26624};
  p.modes[2] = {832, 507, {17, 2, 760, 504}, {790, 7, 25, 480}, false, 2, 2, 3328, 507, 0, 3375104};
  p.binReset = kResetNone;
  p.modeReset = kResetSkips | kResetTiming;
  p.binPrints = true;
  p.trigger = false;
  p.cfwPlugged = false;
  p.noLive = true;
  p.clearRaw = false;
  p.initResolution = true;
  p.coolWait = false;
  p.coolLog = true;
  return p;
}

// ZLVL04's camera on its own: exposure kept in ms, no control announced, no
// temperature read at start-up, nothing logged by the cooler.
constexpr Profile S02() {
  Profile p = L04();
  // A change to L04 reaches this model too unless it is overridden here. The new name does not
  // touch bitsLog, which is why that is cleared separately.
  p.name = "ZLVS02";
  p.exposureInMs = true;
  p.pidI = 50.0;
  p.functions = 0;
  p.bitsLog = nullptr;
  p.initTempRead = false;
  p.coolLog = false;
  p.standalone = true;
  return p;
}

// The guide camera: two bin modes, each frame one block; no areas.
constexpr Profile S01() {
  Profile p = Base("ZLVS01");
  p.width = 800, p.height = 596, p.pixel = 6.25, p.chipw = 5.0, p.chiph = 3.725;
  p.exposureInMs = true;
  p.speed = 1;
  p.functions = IdMask({6, 7, 8, 9, 10, 19, 21, 22, 34, 35, 57});
  p.manualPwmRange = false;
  p.modes[0] = {800, 596, {0, 0, 0, 0}, {0, 0, 0, 0}, true, 1, 1, 800, 596, 0, 954368};
  p.modes[1] = {400, 298, {0, 0, 0, 0}, {0, 0, 0, 0}, true, 2, 2, 400, 298, 0, 238592};
  p.modes[2] = p.modes[1];  // never programmed: other bin pairs keep the mode
  p.binReset = kResetNone;
  p.bitsLog = "ZLVL04";
  p.trigger = false;
  p.cfwPlugged = false;
  p.noLive = true;
  p.clearRaw = false;
  p.initTempRead = false;
  p.standalone = true;
  return p;
}

}  // namespace

// A const object at namespace scope is private to its source file by default. The extern
// declarations in the included header give these rows external linkage, so that model constructors
// elsewhere, such as those of the four-output cameras, can link to them.
const Profile kZLVL12 = L12();
const Profile kZLVL13 = L13();
const Profile kZLVL14 = L14();
const Profile kZLVL17 = L17();
const Profile kZLVL02 = L02();
const Profile kZLVL15 = L15();
const Profile kZLVL07 = L07();
const Profile kZLVL09 = L09();
const Profile kZLVL03 = L03();
const Profile kZLVL04 = L04();
const Profile kZLVS02 = S02();
const Profile kZLVS01 = S01();

}  // namespace zlvold

// --- ZLVL17 ---

int32_t ZLVL17::SetChipSpeed(void* handle, uint32_t speed) {
  // This -1 is the answer for a speed above 1, which changes and sends nothing. For 0 and 1 the
  // register is set before SendBlock so that the block carries it, and the new speed stays stored
  // even if the send fails.
  int32_t r = -1;
  if (speed <= 1) {
    ccdreg.SPEED = static_cast<uint8_t>(speed);
    zelvicspeed = speed;
    r = SendBlock(handle);
    ZlvLog(4, "ZLVL17", "SetChipSpeed", "  SetChipSpeed sendRegister ret=%d", r);
  }
  ZlvLog(4, "ZLVL17", "SetChipSpeed", "  SetChipSpeed API ret=%d", r);
  return r;
}

// --- ZLVL02 ---

int32_t ZLVL02::SetChipSpeed(void*, uint32_t speed) {
  // Unlike ZLVL17, this refuses no value and sends nothing: the speed waits in the register block
  // for a later send, such as the one that ends SetFocusSetting.
  zelvicspeed = speed;
  ccdreg.SPEED = static_cast<uint8_t>(speed);
  return 0;
}

// Reads a 200-row window centred on the requested row, kept inside the 2072 sensor rows, and
// restates the overscan area relative to that window. The x argument is ignored because whole
// lines are read.
int32_t ZLVL02::SetFocusSetting(void* handle, uint32_t, uint32_t y) {
  // No strip in the camera: the whole 1x1 frame, of which 200 rows are kept.
  const uint32_t c = static_cast<uint16_t>(4 * y);
  // row is the first row read and bound is the centre, row + 100 in all three cases. With y = 300,
  // c is 1200, so row is 1100 and bound 1200. Small centres give rows 0 to 199, and those above
  // 1972 give the last 200, 1872 to 2071.
  uint32_t row, bound;
  if (c <= 99) {
    row = 0, bound = 100;
  } else if (c <= 1972) {
    row = c - 100, bound = c;
  } else {
    row = 1872, bound = 1972;
  }
  const zlvold::Mode& full = profile().modes[0];
  ProgramMode(0, 0, row, full.camx, 200);
  onlyStartX = onlyStartY = 0;
  onlySizeX = full.camx;
  onlySizeY = 200;
  overScanStartX = 8;
  overScanSizeX = 20;
  // Overscan covers sensor rows 30 to 1979. A window starting above row 30 skips down to it: row 0
  // has bound 100, giving start 30 and size 170. A window running past 1979 stops there: row 1872
  // has bound 1972, giving size 108. The limits on bound keep these unsigned subtractions from
  // wrapping.
  if (row < 30) {
    overScanStartY = 130 - bound, overScanSizeY = bound + 70;
  } else if (bound + 100 > 1980) {
    overScanStartY = 0, overScanSizeY = 2080 - bound;
  } else {
    overScanStartY = 0, overScanSizeY = 200;
  }
  return SendBlock(handle);
}

// --- ZLVL15 ---

int32_t ZLVL15::AutoTempControl(void*, double target) {
  // Nothing is sent; the call stores the target and steps two phases that choose what else is
  // logged. Starting with both at 0, calls 1 and 3 log the temperature, call 2 adds nothing, call
  // 4 logs the PWM, and the cycle repeats.
  targetTEMP = target;
  lastPWM = -100.0;
  ZlvLog(4, "ZLVL15", "AutoTempControl", " Target Cam Temperatue:%f", target);
  tempreadphase = tempreadphase ? 0 : 1;
  if (tempreadphase == 1) {
    ZlvLog(4, "ZLVL15", "AutoTempControl", "Current Cam Temperatue:%f", currentTEMP);
  } else {
    tempcontrolphase = tempcontrolphase ? 0 : 1;
    if (tempcontrolphase == 0) ZlvLog(4, "ZLVL15", "AutoTempControl", "Current Cam PWM:%f", currentPWM);
  }
  flagtempauto = 1;
  return 0;
}

// Answers from the stored temperature without asking the camera. While flagtempauto is clear each
// call takes 50 ms; AutoTempControl sets it, and the wait is then skipped.
double ZLVL15::GetChipCoolTemp(void*) {
  if (!flagtempauto) zlvtime::SleepMs(50);
  return currentTEMP;
}
