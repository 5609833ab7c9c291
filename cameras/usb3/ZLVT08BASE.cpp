/*
 * Drives an image sensor through its registers, with the limits and timing constants of a model
 * held in a ZlvtSensorTable rather than in the methods. SetChipResolution checks a window, writes
 * it and stores the reference line and frame lengths in hmax_ref and vmax_ref. SetChipExposeTime
 * passes those to FrameFor, which turns microseconds into line length, frame length and shutter
 * line, and writes the result together with offset and gain. A window must therefore be set before
 * the exposure that depends on it, and a change of bit depth applies the window again.
 */
#include "ZLVT08BASE.h"

#include <algorithm>

#include "CMOSDLL.h"

namespace {

// Next multiple of n, which must not be zero: 1913 with n 16 gives 1920, and 1920 stays. The
// 64-bit argument keeps a binned product from wrapping, and the result stops at the 32-bit
// maximum.
uint32_t RoundUp(uint64_t v, uint32_t n) {
  return static_cast<uint32_t>(std::min<uint64_t>((v + n - 1) / n * n, 0xFFFFFFFFu));
}

// Minimum, maximum and step, in that order, for the controls whose limits this model sets itself;
// GetControlMinMaxStepValue passes them on after the shared lists.
constexpr ZlvtRange k08Ranges[] = {{CONTROL_GAIN, 0.0, 48.0, 1.0},
                                   {CONTROL_OFFSET, 0.0, 511.0, 1.0},
                                   {CONTROL_USBTRAFFIC, 0.0, 30.0, 1.0},
                                   {CONTROL_TARGETTEMP, -50.0, 50.0, 0.5},
                                   {CONTROL_AMPV, 0.0, 2.0, 1.0}};

// The fields in the order of ZlvtSensorTable, one group a line.
// clang-format off
const ZlvtSensorTable k08 = {"ZLVT08BASE", 1920, 1200, 0.009998222222222223, 1952, 1242, true,
    "(x %d + xsize %d) * camxbin %d > 1952 || (y %d + ysize %d) * camybin %d > 1242", 1952, 1241,
    16, 12, 20, 29, 16, 29, 1936, 1212, 1940, 1229, 16, 29, {832, 1174}, {5530, 10260}, false, 20,
    800, false, 0xFFFF, {0, 0}, {0, 0}, 0, 0x305E, 32, 48, 10, 3, false, false, false, 1664, 10260, 2145,
    k08Ranges, false};
// clang-format on

}  // namespace

namespace zlvtsensor {

// The shutter opens at line shs and the frame ends at vmax, so a longer exposure means a smaller
// shs. With a 20 us line and 1000 reference lines, 10000 us is 500 rows and shs is 500, or 499
// with shsminus1. 40000 us is 2000 rows and no longer fits, so vmax grows to 2000 and shs becomes
// 0.
Frame FrameFor(const ZlvtSensorTable& t, double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic,
               bool superspeed, uint32_t bits) {
  Frame f;
  const double tu = us > 0 ? us : 0.0;
  // Traffic lengthens every line, by 80 a step at super speed, so 30 adds 2400. The row count must
  // use this longer line, or the exposure would change with the traffic setting.
  const uint64_t h = hmax_ref + static_cast<uint64_t>(traffic) * (superspeed ? 80 : t.traffichs);
  f.hmax = static_cast<uint32_t>(std::min<uint64_t>(h, 0xFFFFFFFFu));
  const double rows = tu / (static_cast<double>(h) * t.pixelperiod);
  int64_t shs = ZlvSaturate<int64_t>(static_cast<double>(vmax_ref) - rows - (t.shsminus1 ? 1 : 0));
  int64_t vmax = vmax_ref;
  if (shs < 0 || shs > static_cast<int64_t>(t.shsmax)) {
    f.longframe = t.shsminus1;  // the 1280 x 960 sensor always sends the FPGA frame here
    const int64_t r = ZlvSaturate<int64_t>(rows);
    if (t.shsminus1) {
      vmax = r;
      // An exposure too short for shsmax, or within one line of the reference frame, also lands
      // here. The frame keeps its reference length and shs is worked out again without the extra
      // line.
      if (vmax < vmax_ref) {
        vmax = vmax_ref;
        shs = std::max<int64_t>(0, ZlvSaturate<int64_t>(static_cast<double>(vmax) - rows));
      } else {
        shs = 0;
      }
    } else if (r >= vmax) {
      vmax = r;
      shs = 0;
    } else if (shs < 0) {
      shs = 0;
    }
  }
  if (vmax > 0xFFFFF) {
    // Lengthen the line so that the exposure fits 0xFFFFF lines.
    f.lengthened = true;
    f.longframe = true;
    const int b = bits == 8 ? 0 : 1;
    uint32_t minline = superspeed ? t.minline_ss[b] : t.minline_hs[b];
    if (minline == 0) minline = hmax_ref;
    // The line length at which the exposure fills exactly 0xFFFFF lines. With a pixel period of
    // 0.01 us, 60 s needs 60000000 / 10485.75, about 5722.
    const double need = tu / (t.pixelperiod * 0xFFFFF);
    // The line may not go below minline, so the frame has lines to spare and shs skips them: with
    // need 1000 and minline 1125 it is 116508.
    if (need < minline) {
      f.hmax = minline;
      shs = std::max<int64_t>(0, ZlvSaturate<int64_t>(1048575.0 - tu / (minline * t.pixelperiod)));
    } else if (need > 0xFFFF) {
      f.hmax = 0xFFFF;
      shs = 0;
    } else {
      f.hmax = static_cast<uint32_t>(need);
      shs = 0;
    }
    vmax = 0xFFFFF;
  }
  f.vmax = static_cast<uint32_t>(std::clamp<int64_t>(vmax, 0, 0xFFFFFFFF));
  // Limited to 17 bits, as 0x3020 takes sixteen and 0x3022 one.
  f.shs = static_cast<uint32_t>(std::clamp<int64_t>(shs, 0, 0x1FFFF));
  return f;
}

uint32_t GainWord(const ZlvtSensorTable& t, double gain) {
  // Gains past the table take its last entry.
  const uint32_t g = std::min<uint32_t>(ZlvSaturate<uint32_t>(gain), t.gainmax);
  // Adding half the divisor rounds to nearest: at 10 / 3, gain 20 gives 201 / 3 = 67, not 66.
  return (g * t.gainnum + t.gainden / 2) / t.gainden;
}

}  // namespace zlvtsensor

ZLVTSENSORBASE::ZLVTSENSORBASE(const ZlvtSensorTable& table) : sensor(table) {
  epbulkin = 0x82;
  intreadlen = 64;
  usbtraffic = 30;
  cambits = 16;
  camtime = 20000.0;
  camgain = 30.0;
  camoffset = 0.0;
  camred2green = camblue2green = camgreen = 128.0;
  SetSensorSize(table.width, table.height, table.pixel);
  camchannels = 1;
  zelvicspeed = 1;
  streammode = 0;
  lpmode = 0;
  flagquit = 1;
  // Gives FrameFor a line and frame length to divide by until SetChipResolution replaces both.
  hmax_ref = is_superspeed == 1 ? table.hmax0_ss : table.hmax0_hs;
  vmax_ref = table.vmax0;
  ZlvLog(4, table.file, table.file, "%s", table.file);
}

// Rewrites timing, offset and gain together from the stored members. The sensor's timing, offset
// and gain writes stay between HoldSensorTiming and TakeSensorTiming; a new one belongs there too.
int32_t ZLVTSENSORBASE::SetChipExposeTime(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  camtime = us;
  isexposureupdate = 1;
  ZlvLog(4, sensor.file, F, "SetChipExposeTime %f", us);
  HoldSensorTiming(handle);
  pixelperiod = sensor.pixelperiod;
  if (sensor.startreg != 0) WriteSensor(handle, sensor.startreg, 0);
  SendAmpv(handle, sensor.startreg, camampv == 1.0);

  const zlvtsensor::Frame f =
      zlvtsensor::FrameFor(sensor, camtime, hmax_ref, vmax_ref, usbtraffic, is_superspeed == 1, cambits);
  if (f.lengthened) ZlvLog(4, sensor.file, F, "%s", sensor.shsminus1 ? " Test location ***************************"
                                                   : cambits == 8 ? "hmax_min = 0x465;" : "hmax_min = 0x8ca;");
  if (f.longframe) {
    // A frame shorter than the FPGA's 1024 lines counts none of them.
    SendLongFrame(handle, sensor.startreg, f.vmax > 1024 ? f.vmax - 1024 : 0);
    if (!sensor.shsminus1) SendAmpv(handle, 0, camampv == 0.0 || camampv == 1.0);
  }
  ZlvLog(4, sensor.file, F, "hmax %x vmax %x shs %x", f.hmax, f.vmax, f.shs);
  if (sensor.prereg != 0) WriteSensor(handle, sensor.prereg, sensor.prevalue);
  // The frame length is 20 bits over two writes: 0x12345 puts 0x2345 at 0x3018, low byte first,
  // and 1 in 0x301A.
  WriteSensorLsbFirst(handle, 0x3018, f.vmax & 0xFFFF, 2);
  WriteSensor(handle, 0x301A, (f.vmax >> 16) & 0xF);
  WriteSensorLsbFirst(handle, 0x301B, f.hmax & 0xFFFF, 2);
  WriteSensorLsbFirst(handle, 0x3020, f.shs & 0xFFFF, 2);
  WriteSensor(handle, 0x3022, (f.shs >> 16) & 1);

  // Nine bits: 511 is written as 0xFF and 1.
  const uint32_t o = ZlvSaturate<uint32_t>(camoffset);
  WriteSensor(handle, 0x300A, o & 0xFF);
  WriteSensor(handle, 0x300B, (o >> 8) & 1);

  const uint32_t g = zlvtsensor::GainWord(sensor, camgain);
  if (sensor.gainwide) {
    // The word itself is written unreduced on both sides of this step at 73.
    WriteSensor(handle, 0x3009, g < 73 ? 0 : 16);
    WriteSensor(handle, 0x3014, g & 0xFF);
    WriteSensor(handle, 0x3015, (g >> 8) & 3);
  } else {
    WriteSensor(handle, 0x3014, g & 0xFF);
  }
  TakeSensorTiming(handle, 0x3022);
  return 0;
}

int32_t ZLVTSENSORBASE::SetChipGain(void* handle, double gain) {
  return ExposeSetting(handle, sensor.file, "SetChipGain", "camgain %f", gain, &camgain, &isgainupdate);
}

int32_t ZLVTSENSORBASE::SetChipOffset(void* handle, double offset) {
  return ExposeSetting(handle, sensor.file, "SetChipOffset", "camoffset %f", offset, &camoffset, &isoffsetupdate);
}

int32_t ZLVTSENSORBASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  if (sensor.coolerranges) {
    return ZlvtRangeOf({kZlvtCommonRanges, kZlvtWhiteBalanceRanges, kZlvtCoolerRanges, sensor.ranges}, sensor.file, id,
                       min, max, step);
  }
  return ZlvtRangeOf({kZlvtCommonRanges, kZlvtWhiteBalanceRanges, sensor.ranges}, sensor.file, id, min, max, step);
}

int32_t ZLVTSENSORBASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  const uint32_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
  // 64 bits with the bin factors: a binned window never reaches past the
  // sensor's bound, nor wraps into range.
  if ((static_cast<uint64_t>(x) + xsize) * bx > sensor.boundw ||
      (static_cast<uint64_t>(y) + ysize) * by > sensor.boundh) {
    if (sensor.boundbinned)
      ZlvLog(4, sensor.file, F, sensor.boundlog, x, xsize, camxbin, y, ysize, camybin);
    else
      ZlvLog(4, sensor.file, F, "%s", sensor.boundlog);
    return -1;
  }
  const int32_t fresh = CheckNewWindow(sensor.file, F, x, y, xsize, ysize, true);
  if (fresh <= 0) return fresh;
  const uint32_t W = bx * xsize, H = by * ysize;
  const uint32_t r = sensor.round;
  const uint32_t W4 = RoundUp(W, r), H4 = RoundUp(H, r);
  uint32_t xs, ys, ww, wh, outx, outy, roix, roiy;
  // Live mode moves the sensor window itself, to a start rounded up (x 101 at bin 2 is 202, then
  // 208 for a round of 16), and keeps the ROI start fixed. Single mode reads one fixed window and
  // lets the ROI start select the image.
  if (streammode == 1) {
    xs = RoundUp(static_cast<uint64_t>(bx) * x, r);
    ys = RoundUp(static_cast<uint64_t>(by) * y, r);
    ww = W4 + sensor.livewinx;
    wh = H4 + sensor.livewiny;
    outx = W4 + sensor.liveoutx;
    outy = H4 + sensor.liveouty;
    roix = sensor.liveroix;
    roiy = sensor.liveroiy;
  } else {
    xs = ys = 0;
    ww = sensor.singlewinw;
    wh = sensor.singlewinh;
    outx = sensor.singleoutw;
    outy = sensor.singleouth;
    roix = bx * x + sensor.singleroix;
    roiy = by * y + sensor.singleroiy;
  }
  // Checked before anything changes: a refused window leaves the camera as it was.
  if (sensor.winboundw != 0 && (static_cast<uint64_t>(xs) + ww > sensor.winboundw ||
                                static_cast<uint64_t>(ys) + wh > sensor.winboundh)) {
    ZlvLog(4, sensor.file, F, "winph + winwh > 1952 || winpv + winwv > 1110 ");
    return -1;
  }
  StoreWindow(x, y, xsize, ysize, W, H, W4 / bx, H4 / by);
  ZlvLog(4, sensor.file, F, sensor.reallog, xsize, ysize);
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = outx;
  chipoutputsizey = outy;
  roixstart = roix;
  roiystart = roiy;
  // Line length depends on bit depth and USB speed. Only the references are stored here;
  // SetChipExposeTime turns them into register values.
  const int b = cambits == 8 ? 0 : 1;
  hmax_ref = is_superspeed == 1 ? sensor.hmax_ss[b] : sensor.hmax_hs[b];
  vmax_ref = (sensor.vmaxfromwindow ? wh : chipoutputsizey) + sensor.vmaxextra;
  ZlvLog(4, sensor.file, F, "vmax_ref=%x hmax_ref=%x", vmax_ref, hmax_ref);

  WriteWindow(handle, xs, ys, ww, wh);
  FitRoi(sensor.file, F);
  return 0;
}

// Positions and sizes are in unbinned sensor pixels, each sent as two bytes, low byte first.
void ZLVTSENSORBASE::WriteWindow(void* handle, uint32_t xs, uint32_t ys, uint32_t ww, uint32_t wh) {
  WriteSensor(handle, 0x3007, 0x40);
  WriteSensorLsbFirst(handle, 0x3038, ys, 2);
  WriteSensorLsbFirst(handle, 0x303A, wh, 2);
  WriteSensorLsbFirst(handle, 0x303C, xs, 2);
  WriteSensorLsbFirst(handle, 0x303E, ww, 2);
}

int32_t ZLVTSENSORBASE::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  isbitsupdate = 1;
  TakeDepth(sensor.file, F, bits, 12, "12bits mode", "8bits mode", sensor.bits16actual);
  SendDepth(handle, sensor.file, F);
  // The reference line length was chosen for the old depth, so the window is applied again after
  // cambits has changed.
  const int32_t r = ReapplyWindow(handle);
  return sensor.resetafterbits ? ReSetParams2cam(handle) : r;
}

// Both cancel calls only raise the stop flag; the handle is not used.
int32_t ZLVTSENSORBASE::CancelExposing(void*) { return RaiseStopFlag(sensor.file, "CancelExposing"); }

int32_t ZLVTSENSORBASE::CancelExposingAndReadout(void*) {
  return RaiseStopFlag(sensor.file, "CancelExposingAndReadout");
}

int32_t ZLVTSENSORBASE::SetFocusSetting(void*, uint32_t x, uint32_t y) { return FocusSetting(sensor.file, x, y); }

int32_t ZlvtColourControls(const char* file, uint32_t bayerpattern, CONTROL_ID id) {
  // Answers with the pattern number itself, not with a yes or no.
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  return ZlvtHasControl({kZlvtCommonControls, kZlvtSensorControls, kZlvtColourControls}, file, id);
}

int32_t ZlvtMonoControls(const char* file, CONTROL_ID id) {
  return ZlvtHasControl({kZlvtCommonControls, kZlvtSensorControls}, file, id);
}

// ---------------------------------------------------------------------------

ZLVT08BASE::ZLVT08BASE() : ZLVTSENSORBASE(k08) {
  ccdchipw = 15.0;
  ccdchiph = 12.5;
  bayerpattern = 4;
}

int32_t ZLVT08C::IsChipHasFunction(CONTROL_ID id) { return ZlvtColourControls("ZLVT08C", bayerpattern, id); }
