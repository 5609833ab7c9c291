/*
 * Sets the stream mode and Bayer pattern of two camera models through ModelDefaults, and gives the
 * colour one a gain setter for its channel gains.
 */
#include "ZLVU01.h"

#include "CMOSDLL.h"
#include "ZLVLOG.h"
#include "ZLVSAT.h"

ZLVU01_M::ZLVU01_M() {
  ModelDefaults(0, 0);
  OutputDebugPrintf(4, "ZELVIC|ZLVU01_M|ZLVU01_M|ZLVU01_M");
}

ZLVU01_M::~ZLVU01_M() { OutputDebugPrintf(4, "ZELVIC|ZLVU01_M|~ZLVU01_M|~ZLVU01_M"); }

ZLVU01_C::ZLVU01_C() { ModelDefaults(1, 2); }

int32_t ZLVU01_C::SetChipGain(void*, double g) {
  ZlvLog(4, "ZLVU01C", "SetChipGain", " SetChipGain %f", g);
  // Gain 8 gives a base of 35.2, so camgreen = 10 makes both greens 45; the offsets are added
  // after the cap.
  const double base = GainLadder(g, kBaseCap);
  const uint32_t green = ZlvSaturate<uint32_t>(base + camgreen);
  Want(kGainB, ZlvSaturate<uint32_t>(base + camblue2green));
  Want(kGainR, ZlvSaturate<uint32_t>(base + camred2green));
  Want(kGainGr, green);
  Want(kGainGb, green);
  camgain = g;
  ZlvLog(4, "ZLVU01C", "SetChipGain", " reg3056 = %d reg3058 = %d reg305a = %d reg305c = %d", Wanted(kGainGb),
         Wanted(kGainB), Wanted(kGainR), Wanted(kGainGr));
  return 0;
}
