// Cooler of the CCD cameras regulated by the library: PID constants, the
// status read of temperature and drive, and the regulation tick that the
// camera classes call periodically.
#include <algorithm>
#include <cmath>

#include "ZLVBASE.h"

namespace {
constexpr double kMaxDrive = 255;
// Within this error (mV) the step weighs the previous error by 1/B, not B.
constexpr double kNearBand = 10;
}  // namespace

// The loop divides by I and by 1 + D/2: values that are not numbers would
// poison every later step, so they are refused. I = 0 is taken as "no
// integral part" when the step is computed.
int32_t ZLVBASE::SetPIDParas(void* /*handle*/, double P, double I, double D) {
  if (!std::isfinite(P) || !std::isfinite(I) || !std::isfinite(D)) {
    ZlvLog(4, "ZLVBASE", "SetPIDParas", "invalid parameters");
    return -1;
  }
  pidP = P;
  pidI = I;
  pidD = D;
  return 0;
}

int32_t ZLVBASE::GetTempAndPwm(void* handle, double& temp, double& pwm) {
  int16_t raw = 0;
  uint8_t drive = 0;
  int32_t r = ReadCoolerStatus(handle, intreadlen, &raw, &drive);
  if (r != 0) return r;
  pwm = drive;
  temp = mVToDegree(raw * 1.024);
  return 0;
}

// One regulation tick. Calls alternate between reading the thermistor and a
// control phase, and every second control phase runs a PID step, so the drive
// changes on every fourth call from the reading one call before.
void ZLVBASE::ControlCamTemp(void* handle, double maxPWM) {
  tempreadphase = tempreadphase ? 0 : 1;
  ZlvLog(4, "ZLVBASE", "ControlCamTemp", "ControlCamTemp");
  tempcontrolbusy = 1;
  struct BusyGuard {
    ZLVBASE& cam;
    ~BusyGuard() { cam.tempcontrolbusy = 0; }
  } guard{*this};

  // A frame read-out runs: no transfer may come between its blocks.
  if (isReadoutData) return;

  if (tempreadphase == 1) {
    int16_t raw = 0;
    // A failed read leaves the last good reading in place.
    if (ReadCoolerStatus(handle, intreadlen & 0xFF, &raw, nullptr) != 0) {
      ZlvLog(4, "ZLVBASE", "ControlCamTemp", "temperature read failed");
      return;
    }
    currentmV = raw * 1.024;
    currentTEMP = mVToDegree(currentmV);
    return;
  }

  tempcontrolphase = tempcontrolphase ? 0 : 1;
  if (tempcontrolphase == 1) return;
  PidStep(handle, maxPWM);
}

// The tick of the cameras that send a frame without pause: nothing at all
// during a read-out (the phases stay where they are), and `busy` set around
// the camera I/O so that a frame read waits for it. The read phase also
// takes the humidity word of bytes 12-13; a failed read changes nothing.
void ZLVBASE::ControlCamTempOutsideReadout(void* handle, double maxPWM, std::atomic<uint32_t>& busy) {
  if (isReadoutData) return;
  busy = 1;
  tempreadphase = tempreadphase ? 0 : 1;
  if (tempreadphase == 1) {
    constexpr uint32_t kMaxStatusPacket = 1024;
    uint8_t block[kMaxStatusPacket] = {};
    const uint32_t length = std::min<uint32_t>(intreadlen & 0xFF, kMaxStatusPacket);
    if (iRXD_Ex(handle, block, length, static_cast<uint8_t>(epintin)) == 0) {
      if (length >= 14) camhumidity = block[12] * 256 + block[13];
      currentmV = static_cast<int16_t>((block[1] << 8) | block[2]) * 1.024;
      currentTEMP = mVToDegree(currentmV);
    } else {
      ZlvLog(4, "ZLVBASE", "ControlCamTemp", "temperature read failed");
    }
  } else {
    tempcontrolphase = tempcontrolphase ? 0 : 1;
    if (tempcontrolphase == 0) PidStep(handle, maxPWM);
  }
  busy = 0;
}

void ZLVBASE::PidStep(void* handle, double maxPWM) {
  // Incremental PID with a step time of 4 units; the error is in millivolts
  // (a warmer sensor reads higher, so a positive error raises the drive).
  const double e = currentmV - DegreeTomV(targetTEMP);
  piderr0 = e;
  const double integral = pidI != 0 ? 4 / pidI : 0;
  const double A = 1 + integral + pidD / 4;
  const double B = 1 + pidD / 2;
  const double C = pidD / 4;
  double step;
  if (e > kNearBand || e < -kNearBand) {
    step = pidP * (A * e + C * piderr2) - pidP * B * piderr1;
  } else {
    step = pidP * (A * e + C * piderr2) - (B != 0 ? pidP / B : 0) * piderr1;
  }
  piderr2 = piderr1;
  piderr1 = e;

  // The drive is one byte on the wire, whatever limit the caller passes; a
  // step that overflowed to infinity or NaN ends at the limit or at 0.
  double limit = maxPWM;
  if (!(limit <= kMaxDrive)) limit = kMaxDrive;
  if (!(limit >= 0)) limit = 0;
  double drive = currentPWM + step;
  if (drive > limit) drive = limit;
  if (!(drive >= 0)) drive = 0;
  currentPWM = drive;
  setKM305FromInterrupt(handle, static_cast<uint8_t>(std::trunc(currentPWM)), 255);
}
