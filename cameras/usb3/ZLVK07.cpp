#include "ZLVK07.h"

#include <iterator>

#include "ZLVTBASE.h"

namespace {

constexpr CONTROL_ID kControls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_WBRED,       CONTROL_WBBLUE,   CONTROL_WBGREEN,
    CONTROL_GAMMA,      CONTROL_GAIN,       CONTROL_OFFSET,      CONTROL_EXPOSETIME, CONTROL_BITSMODE,
    CONTROL_USBTRAFFIC, CONTROL_COOLTEMP,   CONTROL_COOLPWM,     CONTROL_MANUALPWM, CONTROL_CFWORDER,
    CONTROL_TARGETTEMP, CONTROL_GUIDEPORT,  CAM_BIN1X1MODE,      CAM_BIN2X2MODE,   CAM_OUTPUT8BIT,
    CAM_OUTPUT16BIT,    CONTROL_AMPV,       CONTROL_VCAMONOFF,   CONTROL_CFWSLOTSNUM, CONTROL_DDR,
    CAM_SINGLEMODE,     CAM_LIVEMODE,       CAM_ISCOLOR};
// The monochrome camera has all but the last.
constexpr size_t kMonoControls = std::size(kControls) - 1;

// The frame-memory fill in live mode; the last value otherwise.
double FillOf(ZLVT07BASE& cam, void* handle, const char* file) {
  if (cam.streammode == 1) cam.ddrvalue = static_cast<uint16_t>(cam.readDDRNum(handle));
  ZlvLog(4, file, "GetDDR", "GetDDR %d", cam.ddrvalue);
  return cam.ddrvalue;
}

}  // namespace

int32_t ZLVK07::BeginSingleExposure(void* handle) { return StartSingle(handle, false); }

int32_t ZLVK07::IsChipHasFunction(CONTROL_ID id) {
  return ZlvtHasControl(kControls, kMonoControls, "ZLVK07", id);
}

int32_t ZLVK07::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  return ReadSingle(handle, w, h, bpp, channels, buffer, true);
}

double ZLVK07::GetDDR(void* handle) { return FillOf(*this, handle, "ZLVK07"); }

int32_t ZLVK07C::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return bayerpattern;
  return ZlvtHasControl(kControls, std::size(kControls), "ZLVK07C", id);
}

double ZLVK07C::GetDDR(void* handle) { return FillOf(*this, handle, "ZLVK07C"); }
