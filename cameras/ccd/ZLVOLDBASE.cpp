/*
 * Gain, offset and speed are only stored here, as register bytes beside their host values, while
 * cancels, filter-wheel orders, guide pulses and manual cooler drive go to the camera at once.
 * InitSensor seeds the host values, and InitSettings later replays them through the virtual
 * setters, so it has to run after InitSensor. Manual drive and regulation share lastPWM,
 * currentPWM and currentTEMP, and the regulation tick stays away while isReadoutData is set.
 */
#include "ZLVOLDBASE.h"

#include <sys/time.h>

#include <atomic>

#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {
constexpr const char* kFile = "ZLVOLDBASE";
constexpr uint8_t kWheelRequest = 0xC1;
constexpr uint8_t kWheelStatusEp = 0x81;  // fixed, whatever epintin says
constexpr uint32_t kStatusBlock = 64;
constexpr uint32_t kWheelSlots = 9;
constexpr double kOrderSettleMs = 20;
constexpr double kStatusSettleMs = 100;
constexpr double kManualReadMs = 50;

// Wall-clock time, so it can jump when the system clock is set. The cast comes before the
// multiplication to keep the product in 64 bits.
int64_t TimeOfDayMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}
}  // namespace

ZLVOLDBASE::ZLVOLDBASE() : ZLVOLDBASE(true) {}

ZLVOLDBASE::ZLVOLDBASE(bool announce) {
  if (announce) OutputDebugPrintf(4, "ZELVIC|ZLOLDBASE|ZLOLDBASE|ZLOLDBASE");
}

// Values above 255 wrap instead of stopping at the limit: 300 is 0x12C and leaves 0x2C, which is
// 44.
uint8_t ZLVOLDBASE::LowByte(double v) { return static_cast<uint8_t>(ZlvSaturate<uint32_t>(v) & 0xFF); }

int32_t ZLVOLDBASE::SetChipGain(void*, double gain) {
  camgain = gain;
  ccdreg.GAIN = LowByte(gain);
  return 0;
}

int32_t ZLVOLDBASE::SetChipOffset(void*, double offset) {
  camoffset = offset;
  ccdreg.OFFSET = LowByte(offset);
  return 0;
}

// A refused speed leaves both the host value and the register as they were.
int32_t ZLVOLDBASE::SetChipSpeed(void*, uint32_t speed) {
  if (speed > 1) return -1;
  zelvicspeed = speed;
  ccdreg.SPEED = static_cast<uint8_t>(speed);
  return 0;
}

// Unlike CancelExposingAndReadout, this leaves flagquit alone.
int32_t ZLVOLDBASE::CancelExposing(void* handle) {
  uint8_t cmd[2] = {0x00, 0x00};
  return iTXD_Ex(handle, cmd, sizeof cmd, epout);
}

int32_t ZLVOLDBASE::CancelExposingAndReadout(void* handle) {
  // Set first: a frame read in progress ends on it, and the SDK stops retrying.
  flagquit = 1;
  uint8_t cmd[2] = {0xFF, 0x00};
  return iTXD_Ex(handle, cmd, sizeof cmd, epout);
}

int32_t ZLVOLDBASE::SendOrder2CFW(void* handle, char* order, uint32_t length) {
  ZlvLog(4, kFile, "SendOrder2CFW", "SendOrder2CFW");
  // An empty order has no first character to remember.
  if (order == nullptr || length == 0) return -1;
  // The history moves before the length check, so a longer order is remembered even though it is
  // refused.
  lastcfworder = cfworder;
  cfworder = order[0];
  lastcfwtime = TimeOfDayMs();
  if (length != 1) return -1;
  // The ASCII digit becomes a number, '3' giving 3; any other character selects slot 0.
  uint8_t slot = order[0] >= '0' && order[0] <= '9' ? static_cast<uint8_t>(order[0] - '0') : 0;
  ZlvLog(4, kFile, "Send VendRequest 0XC1", "buf[0] %d", slot);
  const int32_t r = vendTXD(handle, kWheelRequest, &slot, 1);
  if (r == 0) zlvtime::SleepMs(kOrderSettleMs);
  return r;
}

int32_t ZLVOLDBASE::GetCFWStatus(void* handle, char* status) {
  ZlvLog(4, kFile, "GetCFWStatus", "GetCFWStatus");
  if (status == nullptr) return -1;
  uint8_t block[kStatusBlock] = {};
  const int32_t r = iRXD_Ex(handle, block, kStatusBlock, kWheelStatusEp);
  // A count of 1 gives 0x30, the character '0', and 9 gives '8', the same zero-based digits that
  // SendOrder2CFW takes.
  if (r == 0) {
    // Byte 9 counts the slot from 1.
    status[0] = static_cast<char>(block[9] + 0x2F);
    ZlvLog(4, kFile, "GetCFWStatus", "cfw status(range 0-n) %c number:%d", status[0], block[9]);
  } else {
    ZlvLog(4, kFile, "GetCFWStatus", "Error cfw status(range 0-n) %c", status[0]);
    // The answer is the order before the latest one: after '2' and then '5', a failed read reports
    // '2'.
    status[0] = lastcfworder;
  }
  zlvtime::SleepMs(kStatusSettleMs);
  return r;
}

uint32_t ZLVOLDBASE::GetCFWSlotsNum(void*) { return kWheelSlots; }

int32_t ZLVOLDBASE::IsCFWPlugged(void*) { return -1; }

void ZLVOLDBASE::InitSensor(uint32_t width, uint32_t height, double pixel, double chipw, double chiph,
                            uint32_t speed) {
  camchannels = 1;
  zelvicspeed = speed;
  camtime = 1000.0;
  camgain = 0;
  camoffset = 140.0;
  cambits = 16;
  camx = ccdimagew = width;
  camy = ccdimageh = height;
  ccdpixelw = ccdpixelh = pixel;
  ccdchipw = chipw;
  ccdchiph = chiph;
  // Outside 0..255, so the first manual PWM can never look unchanged and is sent.
  lastPWM = -100.0;
  ccdreg.PKT32 = 1;
  ccdreg.PKT46 = 30;
  ccdreg.PKT58 = 100;
}

// A derived class whose setters send the block sends it from here too. Settings made before a
// failure stay in place.
int32_t ZLVOLDBASE::InitSettings(void* handle) {
  int32_t r;
  if ((r = SetChipSpeed(handle, zelvicspeed)) != 0) return r;
  if ((r = SetChipExposeTime(handle, camtime)) != 0) return r;
  if ((r = SetChipGain(handle, camgain)) != 0) return r;
  return SetChipOffset(handle, camoffset);
}

void ZLVOLDBASE::ReadTemperature(void* handle, bool wait) {
  int16_t raw = 0;
  const bool ok = ReadCoolerStatus(handle, intreadlen & 0xFF, &raw, nullptr) == 0;
  // A raw reading of 1000 becomes 1024 mV.
  if (ok) currentmV = raw * 1.024;
  if (wait) zlvtime::SleepMs(kManualReadMs);
  // A failed read keeps the last temperature instead of one made of 0 mV.
  if (ok) currentTEMP = mVToDegree(currentmV);
}

int32_t ZLVOLDBASE::SendManualPwm(void* handle, double pwm, bool& unchanged) {
  double p = pwm;
  // Written as a negation so that NaN also becomes 0; it would pass a plain p < 0 test and reach
  // the integer cast.
  if (!(p >= 0)) p = 0;
  if (p > 255) p = 255;
  // Compared before the fraction is dropped, so 100.2 followed by 100.7 is sent again although
  // both give byte 100.
  unchanged = p == lastPWM;
  if (unchanged) return 0;
  const int32_t r = setKM305FromInterrupt(handle, static_cast<uint8_t>(p), 0xFF);
  // Kept only once sent, so that a retry after a failure sends again.
  if (r == 0) lastPWM = p;
  return r;
}

void ZLVOLDBASE::LoggedRegulationTick(void* handle, const char* name) {
  // Nobody waits on the busy flag: the read-out test keeps the tick off the bus.
  std::atomic<uint32_t> busy{0};
  LoggedRegulationTick(handle, name, busy);
}

bool ZLVOLDBASE::LoggedRegulationTick(void* handle, const char* name, std::atomic<uint32_t>& busy) {
  // A skipped tick leaves the phases untouched, so the cycle resumes where it paused. False
  // therefore means either a skipped tick or one without a PID step.
  if (isReadoutData) return false;
  const char* F = "AutoTempControl";
  // The phases as the tick finds them: it reads when the read phase turns
  // to 1, steps when the control phase turns to 0.
  const bool reads = tempreadphase == 0;
  const bool steps = !reads && tempcontrolphase == 1;
  if (steps) ZlvLog(4, name, F, "Current Cam PWM:%f", currentPWM);
  ControlCamTempOutsideReadout(handle, 255.0, busy);
  if (reads) ZlvLog(4, name, F, "Current Cam Temperatue:%f", currentTEMP);
  return steps;
}

// The outputs are written only on success; a refused control leaves the caller's values alone.
int32_t ZLVOLDBASE::Range(CONTROL_ID id, bool manualPwm, double* min, double* max, double* step) {
  if (min == nullptr || max == nullptr || step == nullptr) return -1;
  double lo = 0, hi, st = 1;
  switch (id) {
    case CONTROL_GAIN:
      hi = 63;
      break;
    case CONTROL_OFFSET:
      hi = 255;
      break;
    case CONTROL_EXPOSETIME:
      // In microseconds: 1 ms to one hour, in steps of 1 ms.
      lo = 1000, hi = 3600000000.0, st = 1000;
      break;
    case CONTROL_SPEED:
      hi = 1;
      break;
    case CONTROL_MANUALPWM:
      if (!manualPwm) return -1;
      hi = 255;
      break;
    default:
      return -1;
  }
  *min = lo;
  *max = hi;
  *step = st;
  return 0;
}

bool ZLVOLDBASE::SendGuidePulse(void* handle, uint32_t direction, uint16_t ms) {
  constexpr uint8_t kGuideRequest = 0x10;
  const bool known = direction < 4;
  const uint16_t port = known ? static_cast<uint16_t>(0x10u << direction) : 0;
  uint8_t data[8];
  // Both words carry the same duration: 500 ms is 0x01F4, sent as F4 01 00 00 twice.
  for (int i = 0; i < 2; i++) {
    data[4 * i] = static_cast<uint8_t>(ms);
    data[4 * i + 1] = static_cast<uint8_t>(ms >> 8);
    data[4 * i + 2] = data[4 * i + 3] = 0;
  }
  vendTXD_Ex(handle, kGuideRequest, 0, port, data, sizeof data);
  // The caller is blocked for the whole pulse, up to 65535 ms, and also when the direction was
  // unknown.
  zlvtime::SleepMs(ms);
  return known;
}
