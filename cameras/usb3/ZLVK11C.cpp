#include "ZLVK11C.h"

#include <iterator>

namespace {

constexpr const char* kFile = "ZLVK11C";

constexpr CONTROL_ID kControls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,    CONTROL_WBRED,         CONTROL_WBBLUE,   CONTROL_WBGREEN,
    CONTROL_GAMMA,      CONTROL_GAIN,        CONTROL_OFFSET,        CONTROL_EXPOSETIME, CONTROL_BITSMODE,
    CONTROL_USBTRAFFIC, CONTROL_COOLTEMP,    CONTROL_COOLPWM,       CONTROL_MANUALPWM, CONTROL_TARGETTEMP,
    CAM_BIN1X1MODE,     CAM_BIN2X2MODE,      CAM_OUTPUT8BIT,        CAM_OUTPUT16BIT,  CONTROL_IGNOREOVERSCAN,
    CONTROL_AMPV,       CONTROL_VCAMONOFF,   CONTROL_DDR,           CONTROL_DDRBUFFERCAP, CONTROL_DDRBUFFERTHRESHOLD,
    CAM_SINGLEMODE,     CAM_LIVEMODE,        CAM_ISCOLOR};

}  // namespace

int32_t ZLVK11C::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return ZlvtHasControl(kControls, std::size(kControls), kFile, id);
}

double ZLVK11C::GetDDR(void* handle) {
  if (streammode == 1) ddrvalue = static_cast<uint16_t>(readDDRNum(handle) & 0xFFFF);
  ZlvLog(4, kFile, "GetDDR", "GetDDR %d", ddrvalue);
  return ddrvalue;
}
