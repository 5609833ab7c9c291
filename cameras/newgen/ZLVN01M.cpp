#include "ZLVN01M.h"

#include "ZLVSAT.h"

namespace {
constexpr const char* kFile = "ZLVN01M";
}  // namespace

ZLVN01M::ZLVN01M() {
  ModelDefaults();
  readmode = 0;
}

int32_t ZLVN01M::SetChipGain(void* handle, double gain) {
  camgain = gain;
  const GainWords w = GainCurve(readmode, gain);
  LowLevelA4_EX(handle, w.a, static_cast<uint16_t>(ZlvSaturate<uint32_t>(w.d)), 0, 0, 0, 0, w.m, w.c);
  return 0;
}

int32_t ZLVN01M::SetChipWBRed(void* /*handle*/, double /*red*/) { return 0; }
int32_t ZLVN01M::SetChipWBGreen(void* /*handle*/, double /*green*/) { return 0; }
int32_t ZLVN01M::SetChipWBBlue(void* /*handle*/, double /*blue*/) { return 0; }

int32_t ZLVN01M::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return MonoHasControl(kFile, id);
}

double ZLVN01M::GetDDR(void* handle) {
  // The fill count saturates and never overwrites the DDR switch that the
  // next start-up sends.
  return ReportFill(handle, kFile, streammode == 1, &ZLVTBASE::readDDRNumVelm);
}
