/*
 * Answers the control queries of both models from the line's shared tables plus their own, and
 * hands exposure start, readout and the fill report to the base with each model's fixed arguments.
 */
#include "ZLVK07.h"

#include "ZLVTBASE.h"

namespace {

// Beside the line's common and cooler controls; the white balance is
// answered by both models, CAM_ISCOLOR by the colour one only.
constexpr CONTROL_ID kControls[] = {CONTROL_WBRED,  CONTROL_WBBLUE,    CONTROL_WBGREEN,     CONTROL_GUIDEPORT,
                                    CONTROL_AMPV,   CONTROL_VCAMONOFF, CONTROL_CFWSLOTSNUM, CONTROL_DDR,
                                    CAM_SINGLEMODE, CAM_LIVEMODE};
constexpr CONTROL_ID kColour[] = {CAM_ISCOLOR};

}  // namespace

int32_t ZLVK07::BeginSingleExposure(void* handle) { return StartSingle(handle, false); }

int32_t ZLVK07::IsChipHasFunction(CONTROL_ID id) {
  return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, kControls}, "ZLVK07", id);
}

int32_t ZLVK07::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  // The last argument is fixed for this model; the colour class has no override and uses the
  // base's readout.
  return ReadSingle(handle, w, h, bpp, channels, buffer, true);
}

double ZLVK07::GetDDR(void* handle) { return ReportFill(handle, "ZLVK07", streammode == 1); }

int32_t ZLVK07C::IsChipHasFunction(CONTROL_ID id) {
  // Taken ahead of the tables so that the pattern code comes back; the monochrome model leaves
  // this id to its tables.
  if (id == CAM_BAYERPATTERN) return bayerpattern;
  return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, kControls, kColour}, "ZLVK07C", id);
}

double ZLVK07C::GetDDR(void* handle) { return ReportFill(handle, "ZLVK07C", streammode == 1); }
