#include "ZLVT09BASE.h"

namespace {

constexpr ZlvtRange k09Ranges[] = {{CONTROL_GAIN, 0.0, 72.0, 1.0},
                                   {CONTROL_OFFSET, 0.0, 511.0, 1.0},
                                   {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0},
                                   {CONTROL_AMPV, 0.0, 2.0, 1.0},
                                   {CONTROL_CFWSLOTSNUM, 0.0, 9.0, 1.0}};

// The bound is on the unbinned window as the camera sees it, the bin
// factors applied so that a binned window cannot pass it either. The fields
// in the order of ZlvtSensorTable.
// clang-format off
const ZlvtSensorTable k09 = {"ZLVT09BASE", 1280, 960, 0.00625, 1312, 994, false, "x + xsize > 1312 || y + ysize > 994",
    0, 0, 4, 0, 4, 24, 0, 24, 1284, 960, 1284, 984, 0, 24, {1045, 4820}, {5370, 12520}, true, 32,
    800, true, 0x1FFFF, {1125, 2250}, {4900, 9400}, 0x305D, 0, 0, 72, 10, 1, true, true, true, 1045, 5370, 1024,
    k09Ranges, true};
// clang-format on

}  // namespace

ZLVT09BASE::ZLVT09BASE() : ZLVTSENSORBASE(k09) {
  ccdchipw = 4.8;
  ccdchiph = 3.6;
  cambits = 8;
  bayerpattern = 1;
  camampv = 1.0;
}

int32_t ZLVT09C::IsChipHasFunction(CONTROL_ID id) { return ZlvtColourControls("ZLVT09C", bayerpattern, id); }
