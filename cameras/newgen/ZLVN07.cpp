/*
 * Describes a 2112 x 2048 camera to the design's common body, which does the set-up and frame
 * delivery from the class row. Both re-alignment entries of the row end in the same layout, and
 * the row names a class reader for single frames.
 */
#include "ZLVN07.h"

#include "ZLVLOG.h"
#include "ZLVNREALIGN.h"
#include "ZLVTBASE_ddr.h"

namespace {

// ZLVN05's list without single mode (57) and id 60.
constexpr CONTROL_ID kControls[] = {
    CONTROL_BRIGHTNESS, CONTROL_CONTRAST,   CONTROL_GAMMA,  CONTROL_GAIN,   CONTROL_OFFSET,
    CONTROL_EXPOSETIME, CONTROL_SPEED,      CONTROL_BITSMODE, CONTROL_COOLTEMP, CONTROL_COOLPWM,
    CONTROL_MANUALPWM,  CONTROL_TARGETTEMP, CAM_BIN1X1MODE, CAM_BIN2X2MODE, CAM_OUTPUT8BIT,
    CAM_OUTPUT16BIT,    CONTROL_VCAMONOFF,  CONTROL_DDR,    CAM_LIVEMODE};

}  // namespace

const ZlvnClassRow kZlvn07Row = {
    "ZLVN07", "ZELVIC | ZLVN07 | GetSingleFrame |", "ZELIC | ZLVN07 | GetSingleFrame |",
    "ZELVIC | ZLVN07 | BeginSingleExposure |", 2112, 2048, 14.01, 0x81, 200.0, kControls, kZlvn05Ranges, kZlvnTargetOnly,
    [](uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits) { ZlvnRealignLive(kZlvn07Row, raw, x, y, bits); },
    ZLVN07PixelReAlignment, &zlvtddr::kZlvn07Reader, false, &ZLVTBASE::readDDRNum, 31, 1, 1, 60.0};

void ZLVN07PixelReAlignment(unsigned char* buffer, int width, int height, int bits) {
  thread_local zlvnrealign::Engine engine;
  engine.Apply(zlvnrealign::kZlvn07Layout, buffer, width, height, bits);
}

// With 2112 x 2048 this gives (6336 + 300) x (2048 + 100) = 14254128 bytes, above the 8650752 of a
// 16-bit frame in one channel.
uint32_t ZLVN07::GetChipMemoryLength() {
  // Room for three channels whatever the colour setting says.
  const uint32_t n = (3 * ccdimagew + 300) * (ccdimageh + 100);
  ZlvLog(4, row_.file, "GetChipMemoryLength", "GetChipMemoryLength %d", n);
  return n;
}
