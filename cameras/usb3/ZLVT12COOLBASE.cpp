#include "ZLVT12COOLBASE.h"

#include <algorithm>

namespace {

constexpr CONTROL_ID k12Controls[] = {CONTROL_GUIDEPORT, CONTROL_AMPV,   CONTROL_VCAMONOFF, CONTROL_CFWSLOTSNUM,
                                      CONTROL_DDR,       CAM_SINGLEMODE, CAM_LIVEMODE};
constexpr ZlvtRange k12Ranges[] = {
    {CONTROL_GAIN, 0.0, 729.0, 3.0},      {CONTROL_OFFSET, 0.0, 511.0, 1.0},    {CONTROL_SPEED, 0.0, 1.0, 1.0},
    {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0}, {CONTROL_AMPV, 0.0, 2.0, 1.0},        {CONTROL_CFWSLOTSNUM, 0.0, 9.0, 1.0},
    {CONTROL_DDR, 0.0, 1.0, 1.0},
};
// Written before the shutter line of every exposure.
constexpr std::pair<uint16_t, uint8_t> kPresets[] = {{0x305C, 12}, {0x305D, 0},  {0x305E, 16},  {0x305F, 1},
                                                     {0x315E, 27}, {0x3164, 27}, {0x3480, 146}};
// The gain steps of the range's top, 729 / 3.
constexpr uint32_t kMaxGainStep = 243;

// The fields in the order of ZlvtCoolSensorRow, one group a line. The chip
// size is the one the 3056 x 2048 sensor's cameras report.
// clang-format off
const ZlvtCoolSensorRow k12 = {"ZLVT12COOLBASE", 1920, 1080, 2.9, 9.993, 8.431,
    0x82, 40, 0, 16, 1024, 2048, 1.0 / 75.0,
    {496, 1056}, {7640, 15560}, 640, 80, 320, 0,
    false, 0, 0xFFFFFF, {0, 0}, {0, 0},
    1920, 1080, 1, 4, 19, 32, 16, true, 1924, 1099, 1928, 1112, false, 32, 0x303C, "16bits mode",
    false, 0, false, kPresets,
    k12Controls, 4029, k12Ranges};
// clang-format on

}  // namespace

ZLVT12COOLBASE::ZLVT12COOLBASE() : ZLVTCOOLSENSORBASE(k12) {}

int32_t ZLVT12COOLBASE::writeCMOS(void* handle, uint16_t reg, uint8_t value) {
  return vendTXD_Ex(handle, 0xB8, 0, reg, &value, 1);
}

int32_t ZLVT12COOLBASE::SetChipGain(void* handle, double gain) {
  camgain = gain;
  isgainupdate = 1;
  ZlvLog(4, row.file, "SetChipGain", "camgain %f", gain);
  const uint32_t g = std::min<uint32_t>(ZlvSaturate<uint32_t>(camgain / 3), kMaxGainStep);
  writeCMOS(handle, 0x3009, static_cast<uint8_t>((chipoutputbits != 8 ? 1 : 0) + (g > 32 ? 16 : 0)));
  writeCMOS(handle, 0x3014, static_cast<uint8_t>(g > 32 ? g - 18 : g));
  return 0;
}

int32_t ZLVT12COOLBASE::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  isoffsetupdate = 1;
  ZlvLog(4, row.file, "SetChipOffset", "camoffset %f", offset);
  const uint16_t o = ZlvSaturate<uint16_t>(camoffset);
  writeCMOS(handle, 0x300B, static_cast<uint8_t>(o >> 8));
  writeCMOS(handle, 0x300A, static_cast<uint8_t>(o & 0xFF));
  return 0;
}
