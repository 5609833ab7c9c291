#include "ZLVN03.h"

#include <algorithm>

#include "ZLVSAT.h"
#include "ZLVTBASE_ddr.h"

namespace {

constexpr const char* kFile = "ZLVN03";

int32_t Int(uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); }

}  // namespace

// Row starts are sent as they are, 81 rows down; an overflowing window
// becomes the whole width or height.
const ZlvnSensor kZlvn03Sensor = {kFile, 14304, 10748, 81, false, true, 8, nullptr, "Full Frame Read Mode #%u",
                                  false, false};

void ZLVN03PixelReAlignment(unsigned char* /*buffer*/, int /*width*/, int /*height*/, int /*bits*/) {}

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

int32_t ZLVN03::SetChipWBRed(void* handle, double red) {
  camred2green = red;
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVN03::SetChipWBGreen(void* handle, double green) {
  camgreen = green;
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVN03::SetChipWBBlue(void* handle, double blue) {
  camblue2green = blue;
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVN03::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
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
  FrameOutput out;
  if (!OpenSingleFrame(buffer, &out, w, h, bpp, channels)) return -1;
  const zlvtddr::ClassReader& row = zlvtddr::kZlvn03Reader;
  const zlvtddr::Fill fill = zlvtddr::ClassFill(row, chipoutputsizex, chipoutputsizey);
  ApproxDDR = Int(fill.approx);
  ApproxDDR_Target = Int(fill.target);
  const uint64_t frameBytes = TransferFrameBytes();
  // The exposure itself passes in the fill wait.
  const zlvtddr::Outcome read =
      zlvtddr::ReadClassFrame(*this, handle, row, fill, frameBytes, std::max(0.0, camtime / 1000.0));
  if (!read.frame) {
    // A cancelled, lost or empty read is no frame.
    ZlvLogAs(4, Head("GetSingleFrame").c_str(), " no image: %s", read.why);
    return -1;
  }
  FinishSingleFrame(handle, buffer, out, frameBytes);
  return 0;
}
