#include "ZLVTCOOLBASE.h"

#include <cmath>

#include "ZLVLOG.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVTCOOLBASE";
constexpr double kNoTarget = -100.0;
// The wheel answers on its serial line after this pause.
constexpr double kWheelAnswerMs = 100;
constexpr double kWheelOrderMs = 20;

// Drive within 0..255; NaN gives 0.
double ClampPwm(double pwm) {
  if (!(pwm > 0)) return 0;
  return pwm > 255 ? 255 : pwm;
}

enum class Asked { Ok, NotSent, NoAnswer };

// A three-letter query to the filter wheel and its answer.
Asked AskWheel(ZLVTCOOLBASE& cam, void* handle, const char* query, uint8_t* answer, uint16_t length) {
  uint8_t text[3] = {static_cast<uint8_t>(query[0]), static_cast<uint8_t>(query[1]), static_cast<uint8_t>(query[2])};
  if (cam.vendTXD(handle, 0xC1, text, 3) != 0) return Asked::NotSent;
  zlvtime::SleepMs(kWheelAnswerMs);
  return cam.vendRXD(handle, 0xC3, answer, length) == 0 ? Asked::Ok : Asked::NoAnswer;
}

}  // namespace

// The cooler starts in manual mode at no drive.
ZLVTCOOLBASE::ZLVTCOOLBASE() { lastPWM = 0; }

double ZLVTCOOLBASE::GetChipCoolTemp(void* handle) {
  // No status request may come between the blocks of a frame read.
  if (ddrreading || usbreading) return currentTEMP;
  uint8_t status[4] = {0, 0, 0, 0};
  if (vendRXD(handle, 0xF2, status, sizeof status) == 0) {
    currentPWM = status[3];
    const double t = (status[1] * 256 + status[2]) * 0.1;
    currentTEMP = status[0] != 0 ? -t : t;
  } else {
    // A failed read is no reading: the last one stands.
    OutputDebugPrintf(2, "ZELVIC|%s|GetChipCoolTemp|cooler status read failed", kFile);
  }
  OutputDebugPrintf(2, "ZELVIC|%s|GetChipCoolTemp|currentPWM = %f", kFile, currentPWM);
  return currentTEMP;
}

double ZLVTCOOLBASE::GetChipCoolPWM() {
  if (flagtempauto) {
    if (currentPWM <= 1.0) {
      currentPWM = 0;
    } else if (currentPWM > 255) {
      currentPWM = 255;
    }
  } else {
    currentPWM = lastPWM;
  }
  OutputDebugPrintf(2, "ZELVIC|%s|GetChipCoolPWM|currentPWM = %f", kFile, currentPWM);
  return currentPWM;
}

int32_t ZLVTCOOLBASE::SetChipCoolPWM(void* handle, double pwm) {
  targetTEMP = kNoTarget;
  OutputDebugPrintf(2, "ZELVIC|%s|SetChipCoolPWM|set PWM = %f", kFile, pwm);
  const double p = ClampPwm(pwm);
  uint8_t data[2] = {0, static_cast<uint8_t>(static_cast<unsigned>(p * 0.5))};
  const int32_t r = vendTXD(handle, 0xF4, data, 2);
  if (r == 0) {
    // Only a drive the camera took is the manual drive.
    lastPWM = p;
    ZlvLog(4, kFile, "SetChipCoolPWM", "SetChipCoolPWM success");
  } else {
    OutputDebugPrintf(2, "ZELVIC|%s|SetChipCoolPWM|SetChipCoolPWM failed", kFile);
  }
  flagtempauto = 0;
  return r;
}

int32_t ZLVTCOOLBASE::AutoTempControl(void* handle, double target) {
  const char* F = "AutoTempControl";
  ZlvLog(4, kFile, F, "targetTEMP ttemp %f %f", targetTEMP, target);
  if (std::isnan(target)) {
    ZlvLog(4, kFile, F, "the target is not a number");
    return -1;
  }
  if (target == targetTEMP) {
    ZlvLog(4, kFile, F, "targetTEMP unchanged %f", target);
    return 0;
  }
  uint8_t on[2] = {1, 0};
  const int32_t r4 = vendTXD(handle, 0xF4, on, 2);
  if (r4 == 0) {
    ZlvLog(4, kFile, F, "AutoTempControl vendTXD(h,0xF4,data,2) success");
  } else {
    OutputDebugPrintf(2, "ZELVIC|%s|%s|AutoTempControl vendTXD(h,0xF4,data,2) failed", kFile, F);
  }
  const uint16_t tenths = static_cast<uint16_t>(ZlvSaturate<uint32_t>(std::fabs(target - 0.7) * 10) & 0xFFFF);
  uint8_t set[3] = {static_cast<uint8_t>(target < 0.7 ? 1 : 0), static_cast<uint8_t>(tenths >> 8),
                    static_cast<uint8_t>(tenths & 0xFF)};
  ZlvLog(4, kFile, F, "AutoTempControl LOOP");
  const int32_t r3 = vendTXD(handle, 0xF3, set, 3);
  if (r3 == 0) {
    ZlvLog(4, kFile, F, "AutoTempControl vendTXD(h,0xF3,data,3) success");
  } else {
    OutputDebugPrintf(2, "ZELVIC|%s|%s|AutoTempControl vendTXD(h,0xF3,data,3) failed", kFile, F);
  }
  flagtempauto = 1;
  // Only a target the camera took is the target: after a failed send the
  // same target is sent again.
  if (r4 == 0 && r3 == 0) targetTEMP = target;
  return r3 != 0 ? r3 : r4;
}

int32_t ZLVTCOOLBASE::IsCFWPlugged(void* handle) {
  ZlvLog(4, kFile, "IsCFWPlugged", "IsCFWPlugged");
  uint8_t version[8] = {};
  if (AskWheel(*this, handle, "VRS", version, sizeof version) != Asked::Ok) return -1;
  return version[0] == '2' ? 0 : -1;
}

int32_t ZLVTCOOLBASE::GetCFWStatus(void* handle, char* status) {
  const char* F = "GetCFWStatus";
  if (status == nullptr) return -1;
  uint8_t now = 0;
  switch (AskWheel(*this, handle, "NOW", &now, 1)) {
    case Asked::NotSent:
      OutputDebugPrintf(2, "ZELVIC|%s|%s|GetCFWStatus - vendTXD error", kFile, F);
      return -1;
    case Asked::NoAnswer:
      *status = lastcfworder;
      OutputDebugPrintf(2, "ZELVIC|%s|%s|GetCFWStatus - vendRXD error", kFile, F);
      return 0;
    case Asked::Ok:
      break;
  }
  *status = static_cast<char>(now);
  ZlvLog(4, kFile, F, "GetCFWStatus - vendRXD success");
  return 0;
}

uint32_t ZLVTCOOLBASE::GetCFWSlotsNum(void* handle) {
  uint8_t slots = 0;
  if (AskWheel(*this, handle, "MXP", &slots, 1) != Asked::Ok) return static_cast<uint32_t>(-1);
  return static_cast<uint32_t>(static_cast<int32_t>(slots) - '0');
}

int32_t ZLVTCOOLBASE::SendOrder2CFW(void* handle, char* order, uint32_t length) {
  ZlvLog(4, kFile, "SendOrder2CFW", "SendOrder2CFW");
  // An empty order has no first character to read.
  if (order == nullptr || length == 0) return -1;
  lastcfworder = cfworder;
  cfworder = order[0];
  if (length != 1) return -1;
  uint8_t position = static_cast<uint8_t>(order[0]);
  const int32_t r = vendTXD(handle, 0xC1, &position, 1);
  if (r == 0) zlvtime::SleepMs(kWheelOrderMs);
  return r;
}

void ZLVTCOOLBASE::WaitCameraThread(void* handle, const char* file, const char* function) {
  if (!ZlvWaitCameraThread(handle, kZlvThreadWaitMs)) ZlvLog(4, file, function, "the camera thread did not end");
}

int32_t ZLVTCOOLBASE::CancelExposing(void* handle) {
  ZlvLog(4, kFile, "CancelExposing", " CancelExposing");
  flagquit = 1;
  WaitCameraThread(handle, kFile, "CancelExposing");
  return 0;
}

int32_t ZLVTCOOLBASE::CancelExposingAndReadout(void* handle) {
  const char* F = "CancelExposingAndReadout";
  ZlvLog(4, kFile, F, "CancelExposuringAndReadout");
  flagquit = 1;
  WaitCameraThread(handle, kFile, F);
  ZlvLog(4, kFile, F, " CancelExposingAndReadout");
  // The stream stays with its owner; while it runs the camera keeps saying
  // so, or a later stop or disconnect would leave it running.
  if (!ZlvStreamLive(handle)) islive = 0;
  flagquit = 1;
  return 0;
}
