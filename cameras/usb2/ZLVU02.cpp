#include "ZLVU02.h"

#include "ZLVSAT.h"

namespace {

// Gain register of the mono camera.
constexpr uint16_t kMonoGain = 0x35;

// file, window file; sensor and margins; balance base; speed rule, speed
// logged and flagged, traffic flagged; exposure clears first, 8 bits only,
// depth window live only, single frames of the whole sensor, focus in both
// modes; pixel, chip, exposure, gain, skipped frames, stream mode, colour.
constexpr ZlvU02Row kU02C = {"ZLVU02_C", "ZLVU02_C", 2592, 1944, 54, 16, 50,   ZlvU02Row::kSixteenBitsAtOne,
                             true,       true,       true, false, false, false, false, false,
                             2.2,        5.7,        4.28, 200000, 30,  2,     1,     true};
constexpr ZlvU02Row kU02M = {"ZLVU02_M", "ZLVU02_C", 2592, 1944, 54, 16, 50,   ZlvU02Row::kAsAsked,
                             false,      false,      true, false, false, true,  false, false,
                             2.2,        5.7,        4.28, 20000, 0,    2,     1,     false};
constexpr ZlvU02Row kU04C = {"ZLVU04C", "ZLVU04C", 2048, 1536, 20, 28, 0,    ZlvU02Row::kLiveOnly,
                             true,      false,     false, true, true, false, true,  true,
                             3.2,       6.55,      4.92,  20000, 30,  1,     0,     true};

}  // namespace

ZLVU02_C::ZLVU02_C() : ZLVU02BASE(kU02C) {}

ZLVU02_M::ZLVU02_M() : ZLVU02BASE(kU02M) {}

uint16_t ZLVU02_M::GainRegister(uint32_t i) {
  // 6..41, then 48, then 48 + 1024 a step.
  if (i > kGainEntries - 1) i = kGainEntries - 1;
  if (i < 36) return static_cast<uint16_t>(6 + i);
  return static_cast<uint16_t>(48 + 1024 * (i - 36));
}

int32_t ZLVU02_M::SetChipGain(void* handle, double gain) {
  // An equal gain is sent once; the first one always, whatever the stored
  // gain starts at.
  if (gainWritten_ && gain == camgain) return 0;
  isgainupdate = 1;
  camgain = gain;
  // Gains past the table end at its last entry.
  const int32_t r = I2CTwoWrite(handle, kMonoGain, GainRegister(ZlvSaturate<uint32_t>(gain)));
  gainWritten_ = r == 0;
  return r;
}

ZLVU04_C::ZLVU04_C() : ZLVU02BASE(kU04C) {}
