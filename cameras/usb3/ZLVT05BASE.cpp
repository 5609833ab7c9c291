/*
 * Controls a 1920 x 1200 sensor through banked one-byte registers, with the table k05 giving the
 * shared base class its geometry and limits. FrameFor turns an exposure time into line length,
 * frame length and shutter line without touching the camera, and SetChipExposeTime sends the
 * result byte by byte. Gain and offset share DirectSetting, and a change of depth ends by applying
 * the window again. The camera type decides which controls are reported.
 */
#include "ZLVT05BASE.h"

#include <algorithm>

#include "CMOSDLL.h"

namespace {

constexpr const char* kFile = "ZLVT05BASE";
// The register banks.
constexpr uint16_t kTimingChip = 2, kWindowChip = 3, kGainChip = 4;
// In microseconds: 75 clocks take 1 us, so a line lasts hmax / 75 us.
constexpr double kPixelPeriod = 1.0 / 75.0;

// Type 4005 stands in both sets, so it is colour and cooled; 4002 is colour only and 4004 cooled
// only.
constexpr uint32_t kColourTypes[] = {4002, 4005};
constexpr uint32_t kCooledTypes[] = {4004, 4005};

constexpr CONTROL_ID kCooledControls[] = {CONTROL_GPSON, CONTROL_CFWSLOTSNUM};

constexpr ZlvtRange kRanges[] = {{CONTROL_GAIN, 0.0, 480.0, 1.0},
                                 {CONTROL_OFFSET, 0.0, 511.0, 1.0},
                                 {CONTROL_USBTRAFFIC, 0.0, 200.0, 1.0},
                                 {CONTROL_AMPV, 0.0, 2.0, 1.0},
                                 {CONTROL_CFWSLOTSNUM, 0.0, 9.0, 1.0}};

// The fields in the order of ZlvtSensorTable, one group a line; the
// exposure fields past the window are this class's own.
// clang-format off
const ZlvtSensorTable k05 = {"ZLVT05BASE", 1920, 1200, kPixelPeriod, 1936, 1227, true,
    "(x %d + xsize %d) * camxbin %d > 1936 || (y %d + ysize %d) * camybin %d > 1227", 0, 0,
    16, 0, 16, 11, 0, 11, 1936, 1200, 1936, 1211, 0, 11, {448, 781}, {3324, 7296}, false, 38,
    0, false, 0, {0, 0}, {0, 0}, 0, 0, 0, 0, 1, 1, false, true, false, 781, 7296, 1238,
    kRanges, true, 8, 5.86, "real resolution is %dx%d"};
// clang-format on

bool OneOf(uint32_t v, const uint32_t (&set)[2]) { return v == set[0] || v == set[1]; }

}  // namespace

namespace zlvt05 {

// The exposure equals vmax - shs lines. With a line of 1000 clocks (13.33 us) and a vmax_ref of
// 1238, 10 ms is 750 rows, so shs is 488 and the frame keeps its length. 100 ms is 7500 rows, more
// than the frame holds, so shs stays at 10 and vmax grows to 7510.
Frame FrameFor(double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic, bool superspeed, uint32_t bits) {
  Frame f;
  // Negative and NaN times count as 0.
  const double t = us > 0 ? us : 0.0;
  // More traffic gives a longer line: a setting of 50 adds 4000 clocks at super speed and 12000
  // otherwise.
  const uint64_t h = superspeed ? hmax_ref + 80ull * traffic : hmax_ref + 160ull * traffic + 4000;
  f.hmax = static_cast<uint32_t>(std::min<uint64_t>(h, 0xFFFFFFFFu));
  const double rows = t / (static_cast<double>(h) * kPixelPeriod);
  int64_t shs = ZlvSaturate<int64_t>(static_cast<double>(vmax_ref) - rows);
  int64_t vmax = vmax_ref;
  if (shs <= 10 || shs > 0xFFFF) {
    // The shutter keeps its 10 lines; the frame grows to the exposure.
    shs = 10;
    vmax = ZlvSaturate<int64_t>(rows + 10);
    // Reached when shs was above 0xFFFF or by rounding. A vmax_ref of 70000 with 1000 rows gives
    // 1010 here, so the frame goes back to 70000 and shs to 69000.
    if (vmax < vmax_ref) {
      f.raised = true;
      vmax = vmax_ref;
      shs = std::max<int64_t>(10, ZlvSaturate<int64_t>(static_cast<double>(vmax_ref) - rows));
    }
  }
  if (vmax > 0xFFFFF) {
    // Lengthen the line so that the exposure fits 0xFFFFF lines.
    f.minline = bits == 8 ? 448 : 924;
    // The line length that spreads the exposure over 0xFFFFF - 10 = 1048565 lines. For 10 s it is
    // about 715; at 16 bits that is below the minimum of 924, so hmax becomes 924 and shs rises to
    // about 236887 to keep the time.
    const double need = t / (kPixelPeriod * 1048565);
    if (need < f.minline) {
      f.hmax = f.minline;
      shs = std::max<int64_t>(10, ZlvSaturate<int64_t>(1048575.0 - t / (f.minline * kPixelPeriod)));
    } else {
      // 60 s gives 4291 clocks. The cap of 65535 is the most that the two line registers hold and
      // limits the exposure to about 916 s.
      f.hmax = static_cast<uint32_t>(std::min(need, 65535.0));
      shs = 10;
    }
    vmax = 0xFFFFF;
  }
  f.vmax = static_cast<uint32_t>(std::clamp<int64_t>(vmax, 0, 0xFFFFF));
  f.shs = static_cast<uint32_t>(std::clamp<int64_t>(shs, 0, 0xFFFFF));
  return f;
}

}  // namespace zlvt05

ZLVT05BASE::ZLVT05BASE() : ZLVTSENSORBASE(k05) {
  // Chip size below is 1920 x 5.86 um = 11.2512 mm by 1200 x 5.86 um = 7.032 mm, so it has to
  // agree with the pixel counts and pitch in k05.
  epbulkin = 0x81;
  usbtraffic = 50;
  camgain = 10.0;
  ccdchipw = 11.2512;
  ccdchiph = 7.032;
  zelvicspeed = 0xFFFFFFFF;
  bayerpattern = 4;
}

int32_t ZLVT05BASE::WriteChip(void* handle, uint16_t chip, uint8_t reg, uint8_t value) {
  return vendTXD_Ex(handle, 0xB8, chip, reg, &value, 1);
}

int32_t ZLVT05BASE::SetChipExposeTime(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  camtime = us;
  isexposureupdate = 1;
  ZlvLog(4, kFile, F, "SetChipExposeTime %f", us);
  HoldSensorTiming(handle);
  pixelperiod = kPixelPeriod;
  SendAmpv(handle, 0, camampv == 1.0);

  const zlvt05::Frame f = zlvt05::FrameFor(camtime, hmax_ref, vmax_ref, usbtraffic, is_superspeed == 1, cambits);
  if (f.raised) ZlvLog(4, kFile, F, "vmax_ref = %x", vmax_ref);
  if (f.minline != 0) ZlvLog(4, kFile, F, "%s", f.minline == 448 ? "hmax_min = 0x1c0;" : "hmax_min = 0x39c;");
  // Frames of up to 4096 lines end with the last SendAmpv argument false for any camampv. Longer
  // frames also send vmax - 1024, 6486 for 7510 lines, and pass true when camampv is 0 or 1.
  if (f.vmax <= 4096) {
    SendAmpv(handle, 0, false);
  } else {
    SendLongFrame(handle, 0, f.vmax - 1024);
    SendAmpv(handle, 0, camampv == 0.0 || camampv == 1.0);
  }
  ZlvLog(4, kFile, F, "hmax %x vmax %x shs %x", f.hmax, f.vmax, f.shs);
  // Values go out low byte first. vmax and shs are 20 bits wide, hence the 0xF mask on their third
  // byte, while hmax has two bytes.
  WriteChip(handle, kTimingChip, 0x17, f.vmax & 0xFF);
  WriteChip(handle, kTimingChip, 0x18, (f.vmax >> 8) & 0xFF);
  WriteChip(handle, kTimingChip, 0x19, (f.vmax >> 16) & 0xF);
  WriteChip(handle, kTimingChip, 0x1A, f.hmax & 0xFF);
  WriteChip(handle, kTimingChip, 0x1B, (f.hmax >> 8) & 0xFF);
  WriteChip(handle, kTimingChip, 0x9A, f.shs & 0xFF);
  WriteChip(handle, kTimingChip, 0x9B, (f.shs >> 8) & 0xFF);
  WriteChip(handle, kTimingChip, 0x9C, (f.shs >> 16) & 0xF);
  uint8_t on = 1;
  vendTXD_Ex(handle, 0xD0, 2, 156, &on, 1);
  return 0;
}

int32_t ZLVT05BASE::DirectSetting(void* handle, const char* function, const char* format, double value,
                                  double* member, std::atomic<uint8_t>* changed, uint8_t reg) {
  *member = value;
  *changed = 1;
  ZlvLog(4, kFile, function, format, value);
  // The member keeps the requested value; the chip gets it limited to 16 bits, low byte at reg and
  // high byte at reg + 1. A gain of 480 (0x1E0) writes 0xE0 to 0x04 and 0x01 to 0x05.
  const uint16_t word = ZlvSaturate<uint16_t>(value);
  WriteChip(handle, kGainChip, reg, word & 0xFF);
  WriteChip(handle, kGainChip, static_cast<uint8_t>(reg + 1), word >> 8);
  return 0;
}

int32_t ZLVT05BASE::SetChipGain(void* handle, double gain) {
  return DirectSetting(handle, "SetChipGain", "camgain %f", gain, &camgain, &isgainupdate, 0x04);
}

int32_t ZLVT05BASE::SetChipOffset(void* handle, double offset) {
  return DirectSetting(handle, "SetChipOffset", "camoffset %f", offset, &camoffset, &isoffsetupdate, 0x58);
}

void ZLVT05BASE::WriteWindow(void* handle, uint32_t xs, uint32_t ys, uint32_t ww, uint32_t wh) {
  // The mask 0xF8 rounds both start positions and the width down to multiples of 8, so an xs of
  // 100 is written as 96. The height keeps all its bits.
  WriteChip(handle, kWindowChip, 0x1B, 3);
  WriteChip(handle, kWindowChip, 0x1C, xs & 0xF8);
  WriteChip(handle, kWindowChip, 0x1D, (xs >> 8) & 0xFF);
  WriteChip(handle, kWindowChip, 0x1E, ys & 0xF8);
  WriteChip(handle, kWindowChip, 0x1F, (ys >> 8) & 0xFF);
  WriteChip(handle, kWindowChip, 0x20, ww & 0xF8);
  WriteChip(handle, kWindowChip, 0x21, (ww >> 8) & 0xFF);
  WriteChip(handle, kWindowChip, 0x22, wh & 0xFF);
  WriteChip(handle, kWindowChip, 0x23, (wh >> 8) & 0xFF);
}

int32_t ZLVT05BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  isbitsupdate = 1;
  TakeDepth(kFile, F, bits, 12, "16bits mode", "8bits mode");
  // Read after TakeDepth, which settles cambits from the request; any result other than 16 gets
  // the register values of the 8-bit mode.
  const bool wide = cambits == 16;
  WriteChip(handle, kTimingChip, 0x95, wide ? 0 : 4);
  WriteChip(handle, kTimingChip, 0x94, wide ? 16 : 12);
  SendDepth(handle, kFile, F);
  return ReapplyWindow(handle);
}

int32_t ZLVT05BASE::IsChipHasFunction(CONTROL_ID id) {
  const bool colour = OneOf(camtype, kColourTypes), cooled = OneOf(camtype, kCooledTypes);
  if (!cooled) return colour ? ZlvtColourControls(kFile, bayerpattern, id) : ZlvtMonoControls(kFile, id);
  // Answers with the pattern number, not a plain yes. A cooled mono camera falls through to the
  // last list, which leaves out the colour controls.
  if (id == CAM_BAYERPATTERN && colour) return static_cast<int32_t>(bayerpattern);
  if (colour) {
    return ZlvtHasControl(
        {kZlvtCommonControls, kZlvtSensorControls, kZlvtColourControls, kZlvtCoolerControls, kCooledControls}, kFile,
        id);
  }
  return ZlvtHasControl({kZlvtCommonControls, kZlvtSensorControls, kZlvtCoolerControls, kCooledControls}, kFile, id);
}
