/*
 * Folds the white balance into the gain command: each white-balance setter stores its value and
 * calls SetChipGain with the stored gain, so a change of either sends all the words again for the
 * current read mode.
 */
#include "ZLVN01C.h"

#include "ZLVSAT.h"

namespace {
constexpr const char* kFile = "ZLVN01C";
// A white-balance value of 10 leaves the digital factor as it is.
uint16_t Balanced(double wb, double d) { return static_cast<uint16_t>(ZlvSaturate<uint32_t>(wb * 0.1 * d)); }
}  // namespace

ZLVN01C::ZLVN01C() {
  ModelDefaults();
  bayerpattern = 4;
}

int32_t ZLVN01C::SetChipGain(void* handle, double gain) {
  camgain = gain;
  const GainWords w = GainCurve(readmode, gain);
  // With a digital factor of 16, a balance of 10 sends 16 for that colour and 20 sends 32.
  LowLevelA4_EX(handle, w.a, Balanced(camred2green, w.d), 0, Balanced(camgreen, w.d), 0, Balanced(camblue2green, w.d),
                w.m, w.c);
  return 0;
}

int32_t ZLVN01C::SetChipWBRed(void* handle, double red) {
  camred2green = red;
  SetChipGain(handle, camgain);
  return 0;
}

int32_t ZLVN01C::SetChipWBGreen(void* handle, double green) {
  camgreen = green;
  SetChipGain(handle, camgain);
  return 0;
}

int32_t ZLVN01C::SetChipWBBlue(void* handle, double blue) {
  camblue2green = blue;
  SetChipGain(handle, camgain);
  return 0;
}

int32_t ZLVN01C::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return RangeWithGain(140.0, id, min, max, step);
}

int32_t ZLVN01C::IsChipHasFunction(CONTROL_ID id) {
  // The answer is the pattern's number, 4 from the constructor, not a yes or no.
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, kZlvtColourControls, kModelControls}, kFile, id);
}
