/*
 * Turns exposure, gain, offset, depth and window requests into register writes for the 3056 x 2048
 * sensor. SetChipResolution picks the sensor window and derives hmax_ref and vmax_ref from it;
 * SetChipExposeTime then feeds both to FrameFor and writes the resulting timing, together with
 * offset and gain, between HoldSensorTiming and TakeSensorTiming. A new window therefore has to be
 * followed by an exposure before the timing matches it. The functions in zlvt06 hold the
 * arithmetic, and the window code is a template that the cooled cameras share.
 */
#include "ZLVT06BASE.h"

#include <algorithm>

#include "CMOSDLL.h"

namespace {

constexpr const char* kFile = "ZLVT06BASE";
// Capability answers are logged under the colour model's name for both models.
constexpr const char* kControlsFile = "ZLVT06C";
constexpr uint32_t kColourType = 4007;

// Beside the line's common controls; the colour model has the colour ones too.
constexpr CONTROL_ID kControls[] = {CONTROL_GUIDEPORT, CONTROL_AMPV,   CONTROL_VCAMONOFF,
                                    CONTROL_LPMODE,    CAM_SINGLEMODE, CAM_LIVEMODE};

// Beside the line's common, white-balance and cooler ranges.
constexpr ZlvtRange kRanges[] = {
    {CONTROL_GAIN, 0.0, 51.0, 1.0}, {CONTROL_OFFSET, 0.0, 1023.0, 1.0}, {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0},
    {CONTROL_AMPV, 0.0, 2.0, 1.0},  {CONTROL_LPMODE, 0.0, 1.0, 1.0},
};

// Sensor geometry of a single frame: the whole array is read and the host
// crops the window out of it.
constexpr uint32_t kFullWidth = 3096, kFullHeight = 2080;
// Lines the camera sends beyond the sensor window (16 of them before the image).
constexpr uint32_t kExtraLines = 15, kTopLines = 16;
// Columns and lines the sensor window reads beyond the image in live mode.
constexpr uint32_t kLiveExtraColumns = 40, kLiveExtraLines = 32;

// The 64-bit argument keeps v + 7 from wrapping for 32-bit products; 3001 becomes 3008, while 0
// and multiples of 8 stay as they are.
uint32_t RoundUp8(uint64_t v) { return static_cast<uint32_t>((v + 7) / 8 * 8); }

}  // namespace

// ---------------------------------------------------------------------------
// Timing maths

namespace zlvt06 {

// Converts the exposure to lines and places the shutter line that many lines before the frame's
// end. With hmax_ref 7032, vmax_ref 2145, traffic 50, no superspeed and a period of 1/55 us, hmax
// is 11832 and a line lasts about 215 us; 20000 us is then about 93 lines, so shs is 2052 and vmax
// stays 2145.
Frame FrameFor(double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic, bool superspeed, double pixelperiod) {
  Frame f;
  // A negative or NaN exposure is no exposure.
  const double t = us > 0 ? us : 0.0;
  // 80ull carries the sum into 64 bits, so a large traffic value cannot wrap it.
  f.hmax = hmax_ref + 80ull * traffic + (superspeed ? 0 : 800);
  const double line = static_cast<double>(f.hmax) * pixelperiod;
  const double rows = t / line;
  // A negative result means that the exposure needs more lines than vmax_ref holds.
  const int64_t shs = ZlvSaturate<int64_t>(static_cast<double>(vmax_ref) - rows);
  f.vmax = vmax_ref;
  if (shs >= 0) {
    f.shs = static_cast<uint32_t>(std::min<int64_t>(shs, 0xFFFFFF));
    return f;
  }
  const int64_t r = ZlvSaturate<int64_t>(rows);
  // shs stays 0 here, so the whole frame is exposure. At 11832 clocks a line this branch reaches
  // to about 225 seconds.
  if (r < 0x100000) {
    // The frame grows to the exposure.
    f.vmax = static_cast<uint32_t>(r);
    return f;
  }
  // Very long: frames of 5 seconds, counted by the FPGA.
  f.longexposure = true;
  const int64_t lines5s = ZlvSaturate<int64_t>(5000000.0 / line);
  // The cap is applied last and so wins over vmax_ref.
  f.vmax = static_cast<uint32_t>(std::min<int64_t>(0xFFFFF, std::max<int64_t>(lines5s, vmax_ref)));
  // One is taken off the number of 5-second frames: 300 seconds gives 60 - 1 = 59.
  f.n = ZlvSaturate<uint16_t>(t * 2e-7 - 1);
  return f;
}

// At 8 bits the setting is the register word itself; at other depths an offset of 100 becomes 400
// and 1023 becomes 4095.
uint16_t OffsetWord(double offset, uint32_t bits) {
  // 16-bit samples: the offset range 0..1023 covers 0..4095.
  const double o = bits == 8 ? offset : offset * 4095.0 / 1023.0;
  return ZlvSaturate<uint16_t>(o);
}

// The word grows by 10 a step: a gain of 30 gives 270, or 300 in LP mode. Outside LP mode settings
// 0 to 3 all give 0; both modes end at 480.
uint16_t GainWord(double gain, bool lp) {
  // Both tables have 52 entries; a gain beyond them takes the last one.
  const uint32_t g = std::min<uint32_t>(ZlvSaturate<uint32_t>(gain) & 0xFF, 51);
  if (lp) return static_cast<uint16_t>(std::min<uint32_t>(10 * g, 480));
  return static_cast<uint16_t>(g <= 3 ? 0 : 10 * (g - 3));
}

// The switch and the word come from the same lp flag and must be written together, since one gain
// setting has a different word in each mode. The uncooled and the cooled cameras both use this.
void WriteGainSet(ZLVTBASE& cam, void* handle, double gain, bool lp) {
  cam.WriteSensor(handle, 0x301B, lp ? 0 : 0x1E);
  const uint16_t g = GainWord(gain, lp);
  cam.WriteSensor(handle, 0x301F, g & 0xFF);
  // One bit is enough for the high part, as the largest word, 480, has nine bits.
  cam.WriteSensor(handle, 0x3020, (g >> 8) & 1);
}

}  // namespace zlvt06

// ---------------------------------------------------------------------------

template <class Base>
int32_t ZLVT06SENSOR<Base>::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  // A binning of 0 counts as 1, which also protects the divisions by bx and by below.
  const uint32_t bx = std::max<uint32_t>(this->camxbin, 1), by = std::max<uint32_t>(this->camybin, 1);
  // 64 bits: a huge start or size never wraps into range.
  if ((static_cast<uint64_t>(x) + xsize) * bx > this->ccdimagew ||
      (static_cast<uint64_t>(y) + ysize) * by > this->ccdimageh) {
    ZlvLog(4, file_, F, "(x %d + xsize %d) * camxbin %d > %d || (y %d + ysize %d) * camybin %d > %d", x, xsize,
           this->camxbin, this->ccdimagew, y, ysize, this->camybin, this->ccdimageh);
    return -1;
  }
  // A result of 0 or less goes straight to the caller, before this method writes a register.
  const int32_t fresh = this->CheckNewWindow(file_, F, x, y, xsize, ysize, true);
  if (fresh <= 0) return fresh;
  const uint32_t W = bx * xsize, H = by * ysize;
  // With a binning of 2 and xsize 1001, W is 2002, W8 is 2008 and StoreWindow gets 1004 as the
  // widened binned width.
  const uint32_t W8 = RoundUp8(W), H8 = RoundUp8(H);
  this->StoreWindow(x, y, xsize, ysize, W, H, W8 / bx, H8 / by);
  ZlvLog(4, file_, F, "the real resolution is %dx%d", xsize, ysize);

  uint32_t xs, ys, ww, wh;
  this->chipoutputx = this->chipoutputy = 0;
  if (this->streammode == 1) {
    // The sensor reads only the window.
    xs = RoundUp8(static_cast<uint64_t>(bx) * x);
    ys = RoundUp8(static_cast<uint64_t>(by) * y);
    ww = W8 + kLiveExtraColumns;
    wh = H8 + kLiveExtraLines;
    this->chipoutputsizex = ww;
    // The transfer is longer than the sensor window by kExtraLines: 2048 image lines give 2080
    // window lines and 2095 lines sent.
    this->chipoutputsizey = H8 + kLiveExtraLines + kExtraLines;
    this->roixstart = 0;
    this->roiystart = kTopLines;
  } else {
    xs = ys = 0;
    ww = kFullWidth;
    wh = kFullHeight;
    this->chipoutputsizex = kFullWidth;
    this->chipoutputsizey = kFullHeight + kExtraLines;
    // The frame starts at the sensor's origin here, so the whole window offset goes into the
    // host-side crop.
    this->roixstart = bx * x;
    this->roiystart = by * y + kTopLines;
  }
  if (this->is_superspeed == 1) {
    // The line length depends on the depth, so a depth change has to pass through the window code
    // again, as SetChipBitsMode does.
    hmax_ref = this->cambits == 8 ? 504 : 1008;
  } else {
    hmax_ref = this->cambits == 8 ? 3508 : 7032;
  }
  // No timing register is written in this method; the new references take effect with the next
  // SetChipExposeTime.
  vmax_ref = this->chipoutputsizey + 16;
  ZlvLog(4, file_, F, "vmax_ref=%x hmax_ref=%x", vmax_ref, hmax_ref);

  this->WriteSensor(handle, 0x300E, 0);
  this->WriteSensor(handle, 0x300F, 0);
  this->WriteSensor(handle, 0x31A5, 1);
  this->WriteSensor(handle, 0x31A4, 1);
  this->WriteSensor(handle, 0x31A0, ys & 0xFF);
  this->WriteSensor(handle, 0x31A1, (ys >> 8) & 0xFF);
  // The mask drops nothing: the window height is 2080 or H8 + 32, a multiple of 8 either way, and
  // the same holds for the width below.
  this->WriteSensor(handle, 0x31A2, wh & 0xF8);
  this->WriteSensor(handle, 0x31A3, (wh >> 8) & 0xFF);
  this->WriteSensor(handle, 0x319C, xs & 0xFF);
  this->WriteSensor(handle, 0x319D, (xs >> 8) & 0xFF);
  this->WriteSensor(handle, 0x319E, ww & 0xF8);
  this->WriteSensor(handle, 0x319F, (ww >> 8) & 0xFF);

  this->FitRoi(file_, F);
  return 0;
}

template <class Base>
int32_t ZLVT06SENSOR<Base>::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  this->isbitsupdate = 1;
  this->TakeDepth(file_, F, bits, 14, "16bits mode", "8bits mode");
  this->SendDepth(handle, file_, F);
  // The window in effect, also after a stop emptied the resolution cache.
  return this->ReapplyWindow(handle);
}

template <class Base>
int32_t ZLVT06SENSOR<Base>::SetFocusSetting(void*, uint32_t x, uint32_t y) {
  return this->FocusSetting(file_, x, y);
}

// The member definitions live in this source file and the header declares these instantiations
// extern, so another base needs a line in both places.
template class ZLVT06SENSOR<ZLVTCOOLBASE>;
template class ZLVT06SENSOR<ZLVTDDRCOOLBASE>;

// ---------------------------------------------------------------------------

ZLVT06BASE::ZLVT06BASE() : ZLVT06SENSOR(kFile) {
  epbulkin = 0x81;
  intreadlen = 64;
  usbtraffic = 50;
  cambits = 16;
  camtime = 20000.0;
  camgain = 30.0;
  camoffset = 0.0;
  camred2green = camblue2green = camgreen = 128.0;
  ccdchipw = 9.993;
  ccdchiph = 8.431;
  SetSensorSize(3056, 2048, 2.4);
  camchannels = 1;
  zelvicspeed = 0;
  streammode = 0;
  lpmode = 0;
  bayerpattern = 1;
  flagquit = 1;
  // Both values are the 16-bit ones, matching cambits above, and serve until the first
  // SetChipResolution.
  hmax_ref = is_superspeed == 1 ? 1008 : 7032;
  vmax_ref = 2145;
  ZlvLog(4, kFile, "ZLVT06BASE", "ZLVT06BASE");
}

int32_t ZLVT06BASE::SetChipExposeTime(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  camtime = us;
  isexposureupdate = 1;
  ZlvLog(4, kFile, F, "SetChipExposeTime %f", us);
  HoldSensorTiming(handle);

  pixelperiod = 1.0 / 55.0;
  SendAmpv(handle, 0, camampv == 1.0);

  const zlvt06::Frame f = zlvt06::FrameFor(camtime, hmax_ref, vmax_ref, usbtraffic, is_superspeed == 1, pixelperiod);
  if (f.longexposure) {
    // The FPGA gets 1024 lines fewer than the sensor, whose full vmax is written below.
    SendLongFrame(handle, 0, f.vmax - 1024);
    // Automatic AMPV switches the amplifier control on for these exposures.
    SendAmpv(handle, 0, camampv == 0.0 || camampv == 1.0);
  }
  // Within the traffic range 0 to 60 hmax is at most 12632, which fits the two bytes written to
  // 0x302F.
  const uint32_t hmax = static_cast<uint32_t>(std::min<uint64_t>(f.hmax, 0xFFFFFFFFu));
  ZlvLog(4, kFile, F, "hmax %x vmax %x shs %x", hmax, f.vmax, f.shs);
  WriteSensorLsbFirst(handle, 0x302C, f.vmax, 3);
  WriteSensorLsbFirst(handle, 0x302F, hmax, 2);
  WriteSensorLsbFirst(handle, 0x3034, f.shs, 3);
  // Written for short exposures too: n is 0 then, which clears the count left by an earlier long
  // one.
  WriteSensorLsbFirst(handle, 0x3041, f.n, 2);

  WriteSensorLsbFirst(handle, 0x3015, zlvt06::OffsetWord(camoffset, cambits), 2);
  zlvt06::WriteGainSet(*this, handle, camgain, lpmode == 1);
  TakeSensorTiming(handle, 0x3042);
  return 0;
}

int32_t ZLVT06BASE::SetChipGain(void* handle, double gain) {
  return ExposeSetting(handle, kFile, "SetChipGain", "camgain %f", gain, &camgain, &isgainupdate);
}

int32_t ZLVT06BASE::SetChipOffset(void* handle, double offset) {
  return ExposeSetting(handle, kFile, "SetChipOffset", "camoffset %f", offset, &camoffset, &isoffsetupdate);
}

int32_t ZLVT06BASE::CancelExposing(void*) { return RaiseStopFlag(kFile, "CancelExposing"); }

int32_t ZLVT06BASE::CancelExposingAndReadout(void*) { return RaiseStopFlag(kFile, "CancelExposingAndReadout"); }


int32_t ZLVT06BASE::IsChipHasFunction(CONTROL_ID id) {
  const bool colour = camtype == kColourType;
  // The colour model answers with the pattern's value rather than a plain yes or no.
  if (id == CAM_BAYERPATTERN && colour) return static_cast<int32_t>(bayerpattern);
  if (colour) return ZlvtHasControl({kZlvtCommonControls, kControls, kZlvtColourControls}, kControlsFile, id);
  return ZlvtHasControl({kZlvtCommonControls, kControls}, kControlsFile, id);
}

int32_t ZLVT06BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kZlvtCommonRanges, kZlvtWhiteBalanceRanges, kZlvtCoolerRanges, kRanges}, kFile, id, min, max,
                     step);
}
