#include "ZLVT14M.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "CMOSDLL.h"

namespace {

constexpr const char* kFile = "ZLVT14M";

// Beside the line's common controls and ranges.
constexpr CONTROL_ID kControls[] = {CONTROL_SPEED,     CONTROL_COOLTEMP,   CONTROL_COOLPWM,
                                    CONTROL_MANUALPWM, CONTROL_TARGETTEMP, CONTROL_AMPV,
                                    CONTROL_VCAMONOFF, CAM_SINGLEMODE,     CAM_LIVEMODE};
constexpr ZlvtRange kRanges[] = {
    {CONTROL_GAIN, 0.0, 24.0, 1.0},        {CONTROL_OFFSET, 0.0, 870.0, 1.0},      {CONTROL_SPEED, 0.0, 1.0, 1.0},
    {CONTROL_USBTRAFFIC, 0.0, 255.0, 1.0}, {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},
};

// Gain codes for the settings 0 to 24: the analog stage first, then the
// digital multiplier (8 = x1).
constexpr ZLVT14MGainCode kGainCodes[] = {
    {0, 8},  {1, 8},  {2, 8},  {3, 8},  {6, 8},  {7, 8},   {7, 10},  {7, 12},  {7, 14},
    {7, 17}, {7, 20}, {7, 24}, {7, 29}, {7, 34}, {7, 41},  {7, 50},  {7, 59},  {7, 71},
    {7, 86}, {7, 103}, {7, 123}, {7, 148}, {7, 177}, {7, 213}, {7, 255}};

constexpr uint8_t kStartup = 0xA0, kExposure = 0xA3, kGain = 0xA4, kBitDepth = 0xA7, kOffset = 0xA8;

// The exposure command never goes below this.
constexpr double kMinExposureUs = 50.0;

}  // namespace

ZLVT14MGainCode ZLVT14MGainCodes(double gain) {
  const uint32_t i = std::min<uint32_t>(ZlvSaturate<uint32_t>(gain), std::size(kGainCodes) - 1);
  return kGainCodes[i];
}

// The camera reads out two rows at a time and sends them as units of 16
// bytes whose samples lie a 1/8 row apart, the two rows swapped and each row
// rotated; only its full 2048-sample frame is known to look like this.
void ZLVT14MPixelReAlignment(uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits) {
  if (raw == nullptr || x != ZLVT14M_MAX_WIDTH || y % 2 != 0 || (bits != 8 && bits != 16)) return;
  constexpr size_t kSpread = ZLVT14M_MAX_WIDTH / 8;  // columns between the samples of one unit
  const size_t sample = bits / 8;
  const size_t row = static_cast<size_t>(x) * sample;
  // The rotation that ends each row: half a row of 8-bit samples, a quarter
  // row of 16-bit ones.
  const size_t shift = sample == 1 ? x / 2 : x / 4;
  std::vector<uint8_t> block(2 * row);
  for (size_t r = 0; r < y; r += 2) {
    uint8_t* out = raw + r * row;
    memcpy(block.data(), out, block.size());
    const size_t units = block.size() / 16;
    for (size_t u = 0; u < units; u++) {
      const uint8_t* in = block.data() + 16 * u;
      if (sample == 1) {
        for (size_t k = 0; k < 8; k++) {
          const size_t col = (u + kSpread * k + shift) % x;
          out[row + col] = in[k];
          out[col] = in[8 + k];
        }
      } else {
        uint8_t* dst = out + (u % 2 == 0 ? row : 0);
        for (size_t m = 0; m < 8; m++) {
          const size_t col = (u / 2 + kSpread * m + shift) % x;
          memcpy(dst + 2 * col, in + 2 * m, 2);
        }
      }
    }
  }
}

ZLVT14M::ZLVT14M() {
  cambits = 16;
  camtime = 20000.0;
  camgain = 1.0;
  epbulkin = 0x82;
  intreadlen = 64;
  ccdchipw = ccdchiph = 22.5;
  SetSensorSize(ZLVT14M_MAX_WIDTH, ZLVT14M_MAX_HEIGHT, 11.0);
  camchannels = 1;
  usbtraffic = 0;
  zelvicspeed = 0;
  camoffset = 0.0;
  streammode = 1;
  darkgenerate = 0;
  flagquit = 1;
  chipoutputbits = 8;
}

int32_t ZLVT14M::SendCommand(void* handle, uint8_t* packet, uint16_t length) {
  return vendTXD(handle, 0xD1, packet, length);
}

int32_t ZLVT14M::InitChipRegs(void* handle) {
  ZlvLog(4, kFile, "InitChipRegs", "InitChipRegs");
  readnum = 0;
  if (streammode == 1) zelvicspeed = 1;
  cambits = 8;
  uint8_t packet[2] = {kStartup, 0};
  SendCommand(handle, packet, sizeof packet);
  return 0;
}

int32_t ZLVT14M::SetChipExposeTime(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  ZlvLog(4, kFile, F, " SetChipExposeTime begin");
  // NaN counts as too short.
  camtime = us >= kMinExposureUs ? us : kMinExposureUs;
  const uint32_t t = ZlvSaturate<uint32_t>(camtime);
  uint8_t packet[6] = {kExposure, static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
                       static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), 0};
  SendCommand(handle, packet, sizeof packet);
  ZlvLog(4, kFile, F, "%02X %02X %02X %02X %02X", packet[0], packet[1], packet[2], packet[3], packet[4]);
  ZlvLog(4, kFile, F, "SetChipExposeTime %f", camtime);
  return 0;
}

int32_t ZLVT14M::SetChipGain(void* handle, double gain) {
  const char* F = "SetChipGain";
  camgain = gain;
  ZlvLog(4, kFile, F, "  SetChipGain   START   gain = %f", gain);
  const ZLVT14MGainCode code = ZLVT14MGainCodes(gain);
  uint8_t packet[6] = {kGain, 0, code.analog, 0, code.digital, 0};
  SendCommand(handle, packet, sizeof packet);
  ZlvLog(4, kFile, F, "  SetChipGain   END");
  return 0;
}

int32_t ZLVT14M::SetChipOffset(void* handle, double offset) {
  // Kept, so that the re-send at each exposure start sends this offset
  // again and the host reads back what it set.
  camoffset = offset;
  const uint32_t v = ZlvSaturate<uint16_t>(offset);
  uint8_t packet[6] = {kOffset, static_cast<uint8_t>(v / 256), static_cast<uint8_t>(v % 256), 0, 0, 0};
  SendCommand(handle, packet, sizeof packet);
  UpdateParameters(handle);
  return 0;
}

int32_t ZLVT14M::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  // With 8 bits the camera sends one byte per sample; the frame length follows.
  TakeDepth(kFile, F, bits, 12, " 16bits mode", " 8bits mode");
  uint8_t packet[2] = {kBitDepth, static_cast<uint8_t>(cambits == 16 ? 1 : 0)};
  ZlvLog(4, kFile, F, "buf=%d,buf[1]=%d", packet[0], packet[1]);
  const int32_t r = SendCommand(handle, packet, sizeof packet);
  if (r != 0) ZlvLog(4, kFile, F, " SetChipBitsMode");
  return r;
}

int32_t ZLVT14M::SetChipUSBTraffic(void*, uint32_t traffic) {
  if (streammode == 1) usbtraffic = traffic;
  ZlvLog(4, kFile, "SetChipUSBTraffic", "SetChipUSBTraffic %d", traffic);
  return 0;
}

void ZLVT14M::UpdateParameters(void* handle) {
  const char* F = "UpdateParameters";
  if (streammode != 1) return;
  // Two bytes per sample carry the 16-bit output.
  const uint32_t bits = cambits == 8 ? 8 : 14;
  if (chipoutputsizex == streamsizex && chipoutputsizey == streamsizey && bits == streambits && islive) return;
  streamsizex = chipoutputsizex;
  streamsizey = chipoutputsizey;
  streambits = bits;
  chipoutputbits = bits;
  ZlvLog(4, kFile, F, bits == 8 ? "8bits mode" : "16bits mode");
  SetFPGAOutputBits(handle, cambits);
  // A stream that did not start leaves islive 0, so the next call tries again.
  if (StartStream(handle, kFile, F) != 0) streamsizex = streamsizey = streambits = 0;
}

int32_t ZLVT14M::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  const int32_t fresh = TakeBinnedWindow(kFile, F, x, y, xsize, ysize);
  if (fresh <= 0) return fresh;
  ZlvLog(4, kFile, F, "the real resolution is %dx%d", roixsize, roiysize);
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = ZLVT14M_MAX_WIDTH;
  chipoutputsizey = ZLVT14M_MAX_HEIGHT;
  return 0;
}

int32_t ZLVT14M::IsChipHasFunction(CONTROL_ID id) {
  ZlvLog(4, kFile, "IsChipHasFunction", "IsChipHasFunction begin");
  return ZlvtHasControl({kZlvtCommonControls, kControls}, kFile, id);
}

int32_t ZLVT14M::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kZlvtCommonRanges, kRanges}, kFile, id, min, max, step);
}

int32_t ZLVT14M::GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                              uint8_t* buffer) {
  ZlvLog(4, kFile, "GetLiveFrame", "  GetLiveFrame   START");
  return DeliverFrame(handle, w, h, bpp, channels, buffer, true,
                      {kFile, "GetLiveFrame", ZLVT14MPixelReAlignment, true});
}

int32_t ZLVT14M::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                uint8_t* buffer) {
  ZlvLog(4, kFile, "GetSingleFrame", "2stream=%d", streammode);
  return DeliverFrame(handle, w, h, bpp, channels, buffer, false,
                      {kFile, "GetSingleFrame", ZLVT14MPixelReAlignment, true});
}
