// The camera controls of the C interface: setting and reading a control by
// its CONTROL_ID, its range and whether the camera has it.
#include <cstdint>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_guard.h"
#include "ZLVBASE.h"
#include "ZLVLOG.h"

namespace {

// GetZELVICParam's answer for "no value": 2^32 - 1.
constexpr double kNoValue = 4294967295.0;

// A host value where the camera takes an unsigned integer: saturated to the
// type's range, NaN as 0.
uint32_t ToUnsigned(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

uint8_t LowByte(double v) { return static_cast<uint8_t>(ToUnsigned(v) & 0xFFu); }

struct SetCall {
  ZLVBASE& cam;
  void* handle;
  double value;
  uint16_t pid;  // of the camera's record
};
using Setter = int32_t (*)(const SetCall&);

struct SetEntry {
  CONTROL_ID id;
  Setter set;
};

int32_t SetAmpv(const SetCall& c) {
  const int32_t ret = c.cam.SetAMPV(c.handle, c.value);
  if (c.pid == 0x4201) {
    ZlvLog(4, "ZELVIC", "SetZELVICParam", "ZLVN11 CONTROL_AMPV %f", c.value);
    // This camera also switches its amplifier with a request of its own.
    if (c.value == 1.0 || c.value == 2.0) {
      const uint16_t on = c.value == 2.0 ? 1 : 0;
      c.cam.VendRequestWrite(c.handle, 0xB9, on, 0x24, 0, nullptr);
    }
  }
  ZlvLog(4, "ZELVIC", "SetZELVICParam", "CONTROL_AMPV %f", c.value);
  return ret;
}

const SetEntry kSetters[] = {
    {CONTROL_BRIGHTNESS, [](const SetCall& c) { return c.cam.SetBrightness(c.handle, c.value); }},
    {CONTROL_CONTRAST, [](const SetCall& c) { return c.cam.SetContrast(c.handle, c.value); }},
    {CONTROL_WBRED, [](const SetCall& c) { return c.cam.SetChipWBRed(c.handle, c.value); }},
    {CONTROL_WBBLUE, [](const SetCall& c) { return c.cam.SetChipWBBlue(c.handle, c.value); }},
    {CONTROL_WBGREEN, [](const SetCall& c) { return c.cam.SetChipWBGreen(c.handle, c.value); }},
    {CONTROL_GAMMA, [](const SetCall& c) { return c.cam.SetGamma(c.handle, c.value); }},
    {CONTROL_GAIN, [](const SetCall& c) { return c.cam.SetChipGain(c.handle, c.value); }},
    {CONTROL_OFFSET, [](const SetCall& c) { return c.cam.SetChipOffset(c.handle, c.value); }},
    {CONTROL_EXPOSETIME,
     [](const SetCall& c) {
       // The countdown's length first, then the camera's exposure.
       c.cam.SetRemainingExposeTime(c.handle, c.value);
       return c.cam.SetChipExposeTime(c.handle, c.value);
     }},
    {CONTROL_SPEED, [](const SetCall& c) { return c.cam.SetChipSpeed(c.handle, ToUnsigned(c.value)); }},
    {CONTROL_BITSMODE, [](const SetCall& c) { return c.cam.SetChipBitsMode(c.handle, ToUnsigned(c.value)); }},
    {CONTROL_USBTRAFFIC, [](const SetCall& c) { return c.cam.SetChipUSBTraffic(c.handle, ToUnsigned(c.value)); }},
    {CONTROL_DEROWNOISE, [](const SetCall& c) { return c.cam.DeChipRowNoise(c.handle, ToUnsigned(c.value)); }},
    {CONTROL_MANUALPWM, [](const SetCall& c) { return c.cam.SetChipCoolPWM(c.handle, c.value); }},
    {CONTROL_CFWORDER,
     [](const SetCall& c) {
       char order = static_cast<char>(LowByte(c.value));
       return c.cam.SendOrder2CFW(c.handle, &order, 1);
     }},
    {CONTROL_TARGETTEMP,
     [](const SetCall& c) {
       ZlvLog(4, "ZELVIC", "SetZELVICParam", "call AutoTempControl|COOLER value = %lf", c.value);
       return c.cam.AutoTempControl(c.handle, c.value);
     }},
    {CONTROL_GPSON, [](const SetCall& c) { return c.cam.SetGPSOn(c.handle, LowByte(c.value)); }},
    {CONTROL_IGNOREOVERSCAN,
     [](const SetCall& c) { return c.cam.IgnoreOverscanArea(c.handle, ToUnsigned(c.value) == 1); }},
    {CONTROL_AUTOWHITEBALANCE, [](const SetCall& c) { return c.cam.SetAutoWhiteBalance(c.handle, c.value); }},
    {CONTROL_AUTOEXPOSURE, [](const SetCall& c) { return c.cam.SetAutoExposure(c.handle, c.value); }},
    {CONTROL_AUTOFOCUS, [](const SetCall& c) { return c.cam.SetAutoFocus(c.handle, c.value); }},
    {CONTROL_AMPV, SetAmpv},
    {CONTROL_VIEWMODE,
     [](const SetCall& c) {
       const int32_t ret = c.cam.SetCamViewMode(c.handle, c.value);
       ZlvLog(4, "ZELVIC", "SetZELVICParam", "ViewMode init");
       return ret;
     }},
    {CONTROL_DDR, [](const SetCall& c) { return c.cam.SetDDR(c.handle, c.value); }},
    {CONTROL_LPMODE, [](const SetCall& c) { return c.cam.SetLPMode(c.handle, c.value); }},
    {CONTROL_GUIDEMODE, [](const SetCall& c) { return c.cam.SetGuideModeOnOff(c.handle, c.value); }},
};

using Getter = double (*)(ZLVBASE& cam, void* handle, CONTROL_ID id);
struct GetEntry {
  CONTROL_ID id;
  Getter get;
};

double GetWhiteBalance(ZLVBASE& cam, void*, CONTROL_ID id) {
  const double v = id == CONTROL_WBRED ? cam.GetChipWBRed() : id == CONTROL_WBBLUE ? cam.GetChipWBBlue()
                                                                                    : cam.GetChipWBGreen();
  ZlvLog(4, "ZELVIC", "GetZELVICParam", "  default RGB gain ID:VALUE %d : %f", static_cast<int>(id), v);
  return v;
}

const GetEntry kGetters[] = {
    {CONTROL_BRIGHTNESS, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetBrightness(); }},
    {CONTROL_CONTRAST, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetContrast(); }},
    {CONTROL_WBRED, GetWhiteBalance},
    {CONTROL_WBBLUE, GetWhiteBalance},
    {CONTROL_WBGREEN, GetWhiteBalance},
    {CONTROL_GAMMA, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetGamma(); }},
    {CONTROL_GAIN, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetChipGain(); }},
    {CONTROL_OFFSET, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetChipOffset(); }},
    {CONTROL_EXPOSETIME, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetChipExposeTime(); }},
    {CONTROL_SPEED, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetChipSpeed(); }},
    {CONTROL_BITSMODE, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetChipBitsMode(); }},
    {CONTROL_USBTRAFFIC, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetChipUSBTraffic(); }},
    {CONTROL_COOLTEMP, [](ZLVBASE& cam, void* handle, CONTROL_ID) { return cam.GetChipCoolTemp(handle); }},
    {CAM_CHIPTEMPSENSOR, [](ZLVBASE& cam, void* handle, CONTROL_ID) { return cam.GetChipCoolTemp(handle); }},
    {CONTROL_COOLPWM, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetChipCoolPWM(); }},
    {CONTROL_CFWORDER,
     [](ZLVBASE& cam, void* handle, CONTROL_ID) {
       char status = 0;
       if (cam.GetCFWStatus(handle, &status) != 0) return kNoValue;
       return static_cast<double>(static_cast<uint8_t>(status));
     }},
    {CONTROL_TARGETTEMP, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetChipCoolTarpgetTemp(); }},
    {CONTROL_GPSON, [](ZLVBASE& cam, void*, CONTROL_ID) { return static_cast<double>(cam.gpsonoff); }},
    {CONTROL_AMPV, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetAMPV(); }},
    {CONTROL_VCAMONOFF, [](ZLVBASE& cam, void*, CONTROL_ID) { return static_cast<double>(cam.GetVcamOnoff()); }},
    {CONTROL_VIEWMODE, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetCamViewModeStatus(); }},
    {CONTROL_CFWSLOTSNUM,
     [](ZLVBASE& cam, void* handle, CONTROL_ID) {
       const double v = static_cast<double>(cam.GetCFWSlotsNum(handle));
       ZlvLog(4, "ZELVIC", "GetZELVICParam", "CONTROL_CFWSLOTSNUM %f", v);
       return v;
     }},
    {CONTROL_DDR, [](ZLVBASE& cam, void* handle, CONTROL_ID) { return cam.GetDDR(handle); }},
    {CONTROL_LPMODE, [](ZLVBASE& cam, void*, CONTROL_ID) { return static_cast<double>(cam.GetLPMode()); }},
    {CONTROL_GUIDEMODE,
     [](ZLVBASE& cam, void*, CONTROL_ID) { return static_cast<double>(cam.GetzlvuGuidePortOnoff()); }},
    {CONTROL_DDRBUFFERCAP,
     [](ZLVBASE& cam, void* handle, CONTROL_ID) { return static_cast<double>(cam.GeDDRBufferCap(handle)); }},
    {CONTROL_DDRBUFFERTHRESHOLD,
     [](ZLVBASE& cam, void*, CONTROL_ID) { return static_cast<double>(cam.GeDDRBufferThreshold()); }},
    {CONTROL_OUTPUTDATAACTUALBITS, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetOutputDataActualBits(); }},
    {CONTROL_OUTPUTDATAALIGNMENT, [](ZLVBASE& cam, void*, CONTROL_ID) { return cam.GetOutputDataAlignment(); }},
    {CONTROL_HUMIDITY, [](ZLVBASE& cam, void* handle, CONTROL_ID) { return cam.GetChipHumidity(handle); }},
};

template <class Entry, size_t N>
const Entry* Find(const Entry (&table)[N], CONTROL_ID id) {
  for (const Entry& e : table)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

extern "C" {

ZELVIC_EXPORT int32_t SetZELVICParam(void* handle, CONTROL_ID id, double value) {
  CameraGuard g(handle);
  if (!g.open()) return g.FailA();
  const SetEntry* e = Find(kSetters, id);
  if (e == nullptr) return -1;
  const auto lock = g.Lock();
  return e->set(SetCall{*g.camera(), handle, value, cydev[g.index()].pid});
}

ZELVIC_EXPORT double GetZELVICParam(void* handle, CONTROL_ID id) {
  CameraGuard g(handle);
  switch (g.state()) {
    case CameraGuard::State::Unmatched:
    case CameraGuard::State::Removed:
    case CameraGuard::State::Quit:
      return 0.0;
    case CameraGuard::State::NotOpen:
      return kNoValue;
    case CameraGuard::State::Open:
      break;
  }
  const GetEntry* e = Find(kGetters, id);
  const auto lock = g.Lock();
  return e != nullptr ? e->get(*g.camera(), handle, id) : kNoValue;
}

ZELVIC_EXPORT int32_t GetZELVICParamMinMaxStep(void* handle, CONTROL_ID id, double* min, double* max, double* step) {
  ZlvLog(4, "ZELVIC", "GetZELVICParamMinMaxStep", "START");
  // The camera writes into these; the caller's variables take them only when
  // the camera answered, and the log never reads what nobody wrote.
  double lo = 0.0, hi = 0.0, st = 0.0;
  int32_t ret;
  if (min == nullptr || max == nullptr || step == nullptr) {
    ret = RefuseArguments("GetZELVICParamMinMaxStep", "null pointer");
  } else {
    CameraGuard g(handle);
    if (g.open()) {
      ret = g.camera()->GetControlMinMaxStepValue(id, &lo, &hi, &st);
      if (ret == 0) {
        *min = lo;
        *max = hi;
        *step = st;
      }
    } else {
      ret = g.FailA();
    }
  }
  ZlvLog(4, "ZELVIC", "GetZELVICParamMinMaxStep", "GetZELVICParamMinMaxStep|CONTROL_ID=%d  min=%f max=%f step=%f",
         static_cast<int>(id), lo, hi, st);
  return ret;
}

ZELVIC_EXPORT int32_t IsZELVICControlAvailable(void* handle, CONTROL_ID id) {
  ZlvLog(4, "ZELVIC", "IsZELVICControlAvailable", "START");
  int32_t ret;
  {
    CameraGuard g(handle);
    ret = g.open() ? g.camera()->IsChipHasFunction(id) : g.FailA();
  }
  ZlvLog(4, "ZELVIC", "IsZELVICControlAvailable", " CONTROL_ID=%d return value=%d", static_cast<int>(id), ret);
  return ret;
}

}  // extern "C"
