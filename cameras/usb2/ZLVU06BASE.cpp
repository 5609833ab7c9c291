#include "ZLVU06BASE.h"

#include <cstring>

#include "CMOSDLL.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVU06BASE";
// The controls' lines name the colour model for all three.
constexpr const char* kTableFile = "ZLVU07_C";
// The wheel's lines name the first-generation base, whose wheel this is.
constexpr const char* kWheelFile = "ZLVABASE";

constexpr double kNone = -100.0;
constexpr double kMaxPwm = 255.0;
constexpr double kWheelSettleMs = 100;

// The camera types of the control tables, one bit each.
constexpr uint32_t k3009 = 1u << 0, k3010 = 1u << 1, k3013 = 1u << 2, kAll = k3009 | k3010 | k3013;

uint32_t CooledTypeBit(uint32_t type) {
  return type == 3009 ? k3009 : type == 3010 ? k3010 : type == 3013 ? k3013 : 0;
}

constexpr ZLVUBASE::ControlRow kAvailable[] = {
    {CONTROL_GAIN, kAll},          {CONTROL_EXPOSETIME, kAll},    {CONTROL_SPEED, kAll},
    {CONTROL_BITSMODE, kAll},      {CONTROL_USBTRAFFIC, kAll},    {CONTROL_COOLTEMP, kAll},
    {CONTROL_COOLPWM, kAll},       {CONTROL_MANUALPWM, kAll},     {CONTROL_TARGETTEMP, kAll},
    {CAM_BIN1X1MODE, kAll},        {CAM_BIN2X2MODE, kAll},        {CONTROL_ID31, kAll},
    {CAM_OUTPUT8BIT, kAll},        {CAM_OUTPUT16BIT, kAll},       {CONTROL_VCAMONOFF, kAll},
    {CAM_SINGLEMODE, kAll},        {CAM_LIVEMODE, kAll},          {CONTROL_WBRED, k3010},
    {CONTROL_WBBLUE, k3010},       {CONTROL_WBGREEN, k3010},      {CAM_ISCOLOR, k3010},
    {CAM_BAYERPATTERN, k3010},     {CONTROL_OFFSET, k3013},       {CONTROL_CFWORDER, k3013},
    {CONTROL_CFWSLOTSNUM, k3013},  {CONTROL_GUIDEPORT, k3009 | k3010}, {CONTROL_GUIDEMODE, k3009 | k3010},
};

constexpr ZLVUBASE::RangeRow kRanges[] = {
    {CONTROL_WBRED, k3010, 50, 200, 1, true},
    {CONTROL_WBBLUE, k3010, 50, 200, 1, true},
    {CONTROL_WBGREEN, k3010, 50, 50, 1, true},
    {CONTROL_GAIN, k3013, 1, 29, 1, true},
    {CONTROL_GAIN, kAll, 1, 100, 1, true},
    {CONTROL_OFFSET, k3013, 1, 512, 1, true},
    {CONTROL_EXPOSETIME, kAll, 1, 3600000000.0, 1, true},
    {CONTROL_SPEED, kAll, 0, 2, 1, true},
    {CONTROL_BITSMODE, kAll, 0, 0, 0, false},
    {CONTROL_USBTRAFFIC, kAll, 0, 255, 1, true},
    {CONTROL_COOLPWM, kAll, 0, 255, 1, true},
    {CONTROL_MANUALPWM, kAll, 0, 255, 1, true},
    {CONTROL_COOLTEMP, kAll, -50, 50, 0.5, true},
    {CONTROL_TARGETTEMP, kAll, -50, 50, 0.5, true},
};

}  // namespace

ZLVU06BASE::ZLVU06BASE() { ModelSettings(0, 1); }

ZLVU06BASE::~ZLVU06BASE() = default;

void ZLVU06BASE::ModelSettings(uint32_t pattern, uint8_t guide) {
  camtime = 20000.0;
  camchannels = 1;
  camxbin = camybin = 1;
  camgain = 1.0;
  piderr0 = piderr1 = piderr2 = 0.0;
  pidP = 0.1;
  pidI = 12.0;
  pidD = 3.0;
  camx = ccdimagew = kWidth;
  camy = ccdimageh = kHeight;
  ccdpixelw = ccdpixelh = 3.75;
  ccdchipw = 4.8;
  ccdchiph = 3.6;
  epbulkin = 0x82;
  intreadlen = kStatusBytes;
  cambits = 16;
  chipoutputbits = 12;
  // Only the wanted value: the flag last written stays set, so that the
  // first update runs the sensor set-up in live mode too.
  Want(kLongFlag, 0);
  focusmode = 0;
  skipframes = 0;
  zelvicspeed = 0;
  flagtempauto = 0;
  streammode = 0;
  lasttargetTEMP = kNone;
  // Nothing sent yet: the first manual PWM always goes, 0 included.
  lastPWM = kNone;
  usbtraffic = 30;
  bayerpattern = pattern;
  guideportonoff = guide;
  expand8to16 = 1;
}

// --- set-up ---

int32_t ZLVU06BASE::InitChipRegs(void* handle) { return RunSetUp(handle, kFile, false); }

int32_t ZLVU06BASE::RunSetUp(void* handle, const char* file, bool colour) {
  const char* F = "InitChipRegs";
  ZlvLog(4, file, F, "InitChipRegs");
  int32_t r = SetChipSpeed(handle, zelvicspeed);
  if (r != 0) return r;
  if (colour) {
    camgain = streammode == 1 ? kLiveStartGain : kSingleStartGain;
    InitCmos(handle);
    // A sensor set-up whose writes did not all arrive is no set-up.
    if (CmosFailed()) {
      ZlvLog(4, "ZLVU01BASE", F, "the sensor set-up was not written");
      return -1;
    }
  }
  if ((r = SetUpSettings(handle, file, !colour, colour)) != 0) return r;
  // The sensor temperature once.
  currentmV = getKM305FromInterrupt(handle) * 1.024;
  currentTEMP = mVToDegree(currentmV);
  return 0;
}

// --- controls ---

int32_t ZLVU06BASE::IsChipHasFunction(CONTROL_ID id) {
  bool listed = false;
  const int32_t r = Availability(kAvailable, CooledTypeBit(camtype), id, &listed);
  if (!listed) ZlvLog(4, kTableFile, "IsChipHasFunction", "IsChipHasFunction");
  return r;
}

int32_t ZLVU06BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  bool listed = false;
  const int32_t r = RangeOf(kRanges, CooledTypeBit(camtype), id, min, max, step, &listed);
  if (!listed) ZlvLog(4, kTableFile, "GetControlMinMaxStepValue", "GetControlMinMaxStepValue");
  return r;
}

// --- cooler ---

int32_t ZLVU06BASE::AutoTempControl(void* handle, double t) {
  lastPWM = kNone;
  int32_t r = 0;
  if (t != lasttargetTEMP) {
    // Millivolts in the camera's units of 1.024 mV, signed: below about
    // 25 C the thermistor voltage is negative.
    const int16_t v = ZlvSaturate<int16_t>(DegreeTomV(t) * 0.9765625);
    const uint16_t u = static_cast<uint16_t>(v);
    uint8_t packet[3] = {0x02, static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)};
    r = sendInterrupt(handle, sizeof packet, packet);
    // Kept only once sent, so that the same target asked again is sent again.
    if (r == 0) lasttargetTEMP = t;
  }
  // The target the camera regulates towards, for the getter.
  targetTEMP = t;
  flagtempauto = 1;
  return r;
}

int32_t ZLVU06BASE::SetChipCoolPWM(void* handle, double p) {
  lasttargetTEMP = targetTEMP = kNone;
  const double pwm = !(p >= 0) ? 0 : p > kMaxPwm ? kMaxPwm : p;
  int32_t r = 0;
  if (pwm != lastPWM) {
    r = setKM305FromInterrupt(handle, static_cast<uint8_t>(pwm), 255);
    if (r == 0) lastPWM = pwm;
  }
  flagtempauto = 0;
  return r;
}

double ZLVU06BASE::GetChipCoolTemp(void* handle) {
  GetTempAndPwm(handle, currentTEMP, currentPWM);
  ZlvLog(4, kFile, "GetChipCoolTemp", "222222222222currentPWM %f", currentPWM);
  return currentTEMP;
}

double ZLVU06BASE::GetChipCoolPWM() {
  ZlvLog(4, kFile, "GetChipCoolTemp", "333333333333333currentPWM %f", currentPWM);
  double v;
  if (flagtempauto) {
    // The regulating camera reports its drive as half its complement.
    v = 2 * (127 - currentPWM) + 1;
    v = v < 1 ? 1 : v > kMaxPwm ? kMaxPwm : v;
  } else {
    // Nothing sent yet reads as no power.
    currentPWM = lastPWM < 0 ? 0 : lastPWM;
    v = currentPWM;
  }
  ZlvLog(4, kFile, "GetChipCoolPWM", "1111111111111111currentPWM %f", v);
  return v;
}

// --- filter wheel ---

int32_t ZLVU06BASE::SendOrder2CFW(void* handle, char* order, uint32_t length) {
  const char* F = "SendOrder2CFW";
  if (order == nullptr) return -1;
  // An order of no characters has none to show.
  ZlvLog(4, kFile, F, "SendOrder2CFW order=%c", length > 0 ? order[0] : ' ');
  int32_t r = -1;
  if (length == 1) {
    lastcfworder = cfworder;
    cfworder = order[0];
    if (order[0] >= '0' && order[0] <= '8') {
      uint8_t c = static_cast<uint8_t>(order[0]);
      r = vendTXD(handle, kWheelRequest, &c, 1);
    }
    if (r != 0) ZlvLog(4, kFile, F, "vendTXD");
  }
  zlvtime::SleepMs(kWheelSettleMs);
  return r;
}

int32_t ZLVU06BASE::GetCFWStatus(void* handle, char* status) {
  const char* F = "GetCFWStatus";
  ZlvLog(4, kWheelFile, F, "GetCFWStatus");
  if (status == nullptr) return -1;
  uint8_t block[kStatusBytes];
  memset(block, 0, sizeof block);
  const int32_t r = iRXD_Ex(handle, block, sizeof block, static_cast<uint8_t>(epintin));
  if (r == 0) {
    // Position n + 1 is slot character n.
    *status = static_cast<char>(block[kWheelByte] + 47);
    ZlvLog(4, kWheelFile, F, "cfw status(range 0-n) %c number:%d", *status, block[kWheelByte]);
  } else {
    // The order before the last one: the last may not have been carried out.
    *status = lastcfworder;
    ZlvLog(4, kWheelFile, F, "Error cfw status(range 0-n) %c", *status);
  }
  zlvtime::SleepMs(kWheelSettleMs);
  return r;
}

uint32_t ZLVU06BASE::GetCFWSlotsNum(void*) { return kWheelSlots; }

int32_t ZLVU06BASE::IsCFWPlugged(void*) { return 0; }
