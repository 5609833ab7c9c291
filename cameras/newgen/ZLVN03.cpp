/*
 * Adapts the shared ZLVN01BASE design to one mono camera by giving it sensor constants and the few
 * steps that differ. The constructor passes kZlvn03Sensor to the base and sets the margins and the
 * effective area. A gain call combines the gain with the stored readmode in one command, while
 * ranges, fill counts and frame reads go to inherited helpers with this camera's values.
 */
#include "ZLVN03.h"

#include "ZLVSAT.h"
#include "ZLVTBASE_ddr.h"

namespace {

constexpr const char* kFile = "ZLVN03";

}  // namespace

// Row starts are sent as they are, 81 rows down; an overflowing window
// becomes the whole width or height.
const ZlvnSensor kZlvn03Sensor = {kFile, 14304, 10748, 81, false, true, 8, nullptr, "Full Frame Read Mode #%u",
                                  false, false};

void ZLVN03PixelReAlignment(unsigned char* /*buffer*/, int /*width*/, int /*height*/, int /*bits*/) {}

// Up to gain 100 the analog word grows by 40 a step at digital 8; above that it stays at 4000 and
// the digital word grows instead. Gain 50 gives 2000 and 8, gain 150 gives 4000 and 58. Mode 5
// gives m 2 and c 1.
ZLVN03GainWords ZLVN03GainOf(uint32_t readmode, double g) {
  ZLVN03GainWords w{4000, 0, static_cast<uint16_t>(readmode / 2), static_cast<uint16_t>(readmode % 2)};
  if (g <= 100.0) {
    w.a = static_cast<uint16_t>(ZlvSaturate<uint32_t>(g * 40));
    w.d = 8;
  } else {
    w.d = static_cast<uint16_t>(ZlvSaturate<uint32_t>(g - 92));
  }
  return w;
}

ZLVN03::ZLVN03() : ZLVN01BASE(kZlvn03Sensor) {
  ccdchipw = 53.78304;
  ccdchiph = 40.41248;
  marginleft = 58;
  marginright = 0;
  margintop = 92;
  marginbottom = 0;
  // Offset and size add up to the whole sensor: 58 + 14246 = 14304 and 92 + 10656 = 10748.
  onlyStartX = 58;
  onlyStartY = 92;
  onlySizeX = 14246;
  onlySizeY = 10656;
  overScanStartX = overScanStartY = overScanSizeX = overScanSizeY = 0;
  bayerpattern = 0;
}

int32_t ZLVN03::SetChipGain(void* handle, double gain) {
  camgain = gain;
  const ZLVN03GainWords w = ZLVN03GainOf(readmode, gain);
  LowLevelA4_EX(handle, w.a, w.d, 0, 0, 0, 0, w.m, w.c);
  return 0;
}

int32_t ZLVN03::SetChipWBRed(void* handle, double red) { return BalanceThenExpose(handle, &camred2green, red); }
int32_t ZLVN03::SetChipWBGreen(void* handle, double green) { return BalanceThenExpose(handle, &camgreen, green); }
int32_t ZLVN03::SetChipWBBlue(void* handle, double blue) { return BalanceThenExpose(handle, &camblue2green, blue); }

int32_t ZLVN03::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  // At the top gain of 339 the digital word is 339 - 92 = 247.
  return RangeWithGain(339.0, id, min, max, step, 1.0, 4000.0);
}

int32_t ZLVN03::IsChipHasFunction(CONTROL_ID id) {
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return MonoHasControl(kFile, id);
}

int32_t ZLVN03::SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) {
  return ZLVTBASE::SetChipBinMode(handle, wbin, hbin);
}

double ZLVN03::GetDDR(void* handle) {
  // The fill count saturates and never overwrites the DDR switch.
  return ReportFill(handle, kFile, streammode == 1, &ZLVTBASE::readDDRNumVelm);
}

int32_t ZLVN03::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer) {
  return ReadClassSingleFrame(handle, zlvtddr::kZlvn03Reader, true, w, h, bpp, channels, buffer);
}
