/*
 * Fills in the starting settings of both models and turns one colour gain into sensor register
 * values, where the analog steps come first and a digital gain covers the remainder.
 */
#include "ZLVU07.h"

#include "ZLVLOG.h"
#include "ZLVUGAIN.h"

namespace {
constexpr const char* kColourFile = "ZLVU07_C";
}

ZLVU07_M::ZLVU07_M() { ModelSettings(0, 1); }

ZLVU07_C::ZLVU07_C() { ModelSettings(2, 1); }

int32_t ZLVU07_C::InitChipRegs(void* handle) { return RunSetUp(handle, kColourFile, true); }

int32_t ZLVU07_C::SetChipGain(void*, double g) {
  ZlvLog(4, kColourFile, "SetChipGain", "SetChipGain %f", g);
  camgain = g;
  const zlvugain::Choice c = zlvugain::Search(g);
  // Only bits 4 and 5 change: column code 2 becomes 0x20.
  Want(kColumnGain, (Wanted(kColumnGain) & ~0x30u) | static_cast<uint32_t>(c.columnCode) << 4);
  Want(kAnalogGain, c.analogCode);
  // Red and blue scaled by white balance, the greens and the global gain not.
  Want(kGainR, zlvugain::Balanced(camred2green, c.digital));
  Want(kGainB, zlvugain::Balanced(camblue2green, c.digital));
  Want(kGainGr, c.digital);
  Want(kGainGb, c.digital);
  Want(kGlobalGain, c.digital);
  return 0;
}
