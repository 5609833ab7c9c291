/*
 * Turns a window, an exposure and a gain into sensor and FPGA register writes, with the constants
 * that differ between sensors read from one row. SetChipResolution works out the sensor window,
 * the output size and the ROI, and leaves in vmax_ref the frame length that window needs.
 * SetChipExposeTime picks hmax_ref by depth and link speed, has TimingFor compute the timing
 * without touching the camera, then writes the result. The window therefore comes before the
 * exposure that relies on it. Where the row asks for it, the offset and gain words go out with the
 * exposure.
 */
#include "ZLVT09COOLBASE.h"

#include <algorithm>

#include "ZLVTIME.h"

namespace {

// The next multiple of n, which must not be 0: 1282 with n = 4 gives 1284, and 1280 stays. The sum
// is done in 64 bits and held at the 32-bit maximum, so a huge value cannot wrap to a small one.
uint32_t RoundUp(uint64_t v, uint32_t n) {
  return static_cast<uint32_t>(std::min<uint64_t>((v + n - 1) / n * n, 0xFFFFFFFFu));
}

// The live exposure's frame-memory patch position.
constexpr uint32_t kLivePatch = 8000;
// Exposures from this long (us) on are long ones.
constexpr double kLongUs = 1000000.0;

constexpr CONTROL_ID k09Controls[] = {CONTROL_GUIDEPORT, CONTROL_AMPV, CONTROL_CFWSLOTSNUM,
                                      CONTROL_DDR,       CAM_SINGLEMODE, CAM_LIVEMODE};
constexpr ZlvtRange k09Ranges[] = {
    {CONTROL_GAIN, 0.0, 72.0, 1.0},       {CONTROL_OFFSET, 0.0, 511.0, 1.0},    {CONTROL_SPEED, 0.0, 1.0, 1.0},
    {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0}, {CONTROL_AMPV, 0.0, 2.0, 1.0},        {CONTROL_CFWSLOTSNUM, 0.0, 9.0, 1.0},
    {CONTROL_DDR, 0.0, 1.0, 1.0},
};
// An array needs at least one element, so this pair is only a filler; the row passes a count of 0
// and the preset loop in SetChipExposeTime does not run.
constexpr std::pair<uint16_t, uint8_t> kNoPresets[] = {{0, 0}};

// The fields in the order of ZlvtCoolSensorRow, one group a line.
// clang-format off
const ZlvtCoolSensorRow k09 = {"ZLVT09COOLBASE", 1280, 960, 3.75, 10.78, 9.5,
    0x81, 30, 1, 8, 1024, 2 * 1024 - 100, 0.00625,
    {1045, 4820}, {5370, 12520}, 0, 80, 800, 2400,
    true, 0x1FFFF, 0x1FFFF, {1125, 2250}, {4900, 9400},
    1312, 994, 4, 4, 0, 24, 24, false, 1284, 960, 1284, 984, true, 32, 0x3038, "12bits mode",
    true, 72, true, ZlvtPart<std::pair<uint16_t, uint8_t>>(kNoPresets, 0),
    k09Controls, 0, k09Ranges};
// clang-format on

}  // namespace

namespace zlvtcoolsensor {

// The exposure lasts from the shutter line to the end of the frame, vmax - shs lines. Example with
// k09, 8 bits, super speed, traffic 30, vmax_ref 992: 20000 us gives h = 1045 + 30 * 80 = 3445, a
// line of 21.53 us, about 929 lines, so shs is about 63 and the frame stays at 992.
Timing TimingFor(const ZlvtCoolSensorRow& row, double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic,
                 bool superspeed, uint32_t bits) {
  Timing t;
  // A negative or NaN exposure is no exposure.
  const double tu = us > 0 ? us : 0.0;
  const uint64_t h = hmax_ref + (superspeed ? 0ull : row.extrahs) +
                     static_cast<uint64_t>(traffic) * (superspeed ? row.trafficss : row.traffichs) +
                     (tu >= kLongUs ? row.longline : 0);
  t.hmax = static_cast<uint32_t>(std::min<uint64_t>(h, 0xFFFFFFFFu));
  const double rows = tu / (static_cast<double>(h) * row.pixelperiod);
  int64_t shs = ZlvSaturate<int64_t>(static_cast<double>(vmax_ref) - rows);
  int64_t vmax = vmax_ref;
  if (row.shutterzero) {
    // The shutter line fell before the frame or past its limit. In the example above 100000 us
    // needs about 4644 lines, so vmax becomes 4644 with shs 0.
    if (shs < 0 || shs > static_cast<int64_t>(row.shsmax)) {
      t.longframe = true;
      const int64_t r = ZlvSaturate<int64_t>(rows);
      if (r < vmax) {
        // The exposure still fits the reference frame, so vmax stays and only a negative shutter
        // line is lifted to 0.
        shs = std::max<int64_t>(shs, 0);
      } else {
        vmax = r;
        shs = 0;
      }
      if (vmax > 0xFFFFF) {
        // The line grows so that the exposure fits 0xFFFFF lines.
        vmax = 0xFFFFF;
        const int b = bits == 8 ? 0 : 1;
        const uint32_t minline = superspeed ? row.minliness[b] : row.minlinehs[b];
        // Line length at which 0xFFFFF lines last exactly tu. For 60 s this is 60000000 / (0.00625
        // * 1048575), about 9155, which replaces the computed hmax.
        const double need = tu / (row.pixelperiod * 0xFFFFF);
        if (need < minline) {
          t.minline = minline;
          t.hmax = minline;
          // At the shortest allowed line the full frame would outlast the exposure, so the shutter
          // line moves in to take off the surplus.
          shs = std::max<int64_t>(0, ZlvSaturate<int64_t>(1048575.0 - tu / (minline * row.pixelperiod)));
        } else {
          // Line length is held to 16 bits, the two bytes SetChipExposeTime writes for it. With a
          // period of 0.00625 us that cap is reached at about 429 s.
          t.hmax = static_cast<uint32_t>(std::min(need, 65535.0));
          shs = 0;
        }
      }
    }
  } else if (shs < 10 || shs > vmax) {
    // The frame grows to the exposure, up to what the 32-bit register holds.
    const int64_t v = ZlvSaturate<uint32_t>(rows + 10);
    if (v < vmax) {
      shs = std::max<int64_t>(shs, 10);
    } else {
      vmax = v;
      shs = 10;
    }
  }
  t.vmax = static_cast<uint32_t>(std::clamp<int64_t>(vmax, 0, 0xFFFFFFFF));
  t.shs = static_cast<uint32_t>(std::clamp<int64_t>(shs, 0, row.shsfield));
  return t;
}

}  // namespace zlvtcoolsensor

// Only a reference to the row is kept, so the row must outlive the camera; k09 does, having static
// storage. The row's vmax_ref serves until SetChipResolution computes one from a window.
ZLVTCOOLSENSORBASE::ZLVTCOOLSENSORBASE(const ZlvtCoolSensorRow& r) : row(r) {
  epbulkin = r.epbulkin;
  intreadlen = 64;
  SetSensorSize(r.width, r.height, r.pixel);
  ccdchipw = r.chipw;
  ccdchiph = r.chiph;
  cambits = r.bits;
  if (r.bits == 8) chipoutputbits = 8;
  usbtraffic = r.traffic;
  camtime = 20000.0;
  camgain = 30.0;
  camoffset = 0.0;
  camred2green = camblue2green = camgreen = 128.0;
  zelvicspeed = r.speed;
  ddrvalue = 1;
  camchannels = 1;
  bayerpattern = 1;
  flagquit = 1;
  streammode = 0;
  vmax_ref = r.vmax_ref;
  patchvposition = r.patchposition;
}

// Sends the low 8 bits only, so callers pass a whole value and then the same value shifted by 8 or
// 16.
void ZLVTCOOLSENSORBASE::Sensor(void* handle, uint16_t value, uint16_t reg, uint32_t byte) {
  uint8_t b = static_cast<uint8_t>(byte & 0xFF);
  vendTXD_Ex(handle, 0xB8, value, reg, &b, 1);
}

int32_t ZLVTCOOLSENSORBASE::SetChipExposeTime(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  camtime = us;
  isexposureupdate = 1;
  ZlvLog(4, row.file, F, "SetChipExposeTime");
  ZlvLog(4, row.file, F, "SetChipExposureTime=%f", us);
  WriteFPGA(handle, 30, ddrvalue == 1 ? 1 : 0);
  pixelperiod = row.pixelperiod;
  WriteFPGA(handle, 11, 1);
  const int b = cambits == 8 ? 0 : 1;
  // Must be set before TimingFor, which builds the line length on it; a change of cambits or link
  // speed takes effect here, at the next exposure.
  hmax_ref = is_superspeed == 1 ? row.hmaxss[b] : row.hmaxhs[b];

  const zlvtcoolsensor::Timing t =
      zlvtcoolsensor::TimingFor(row, camtime, hmax_ref, vmax_ref, usbtraffic, is_superspeed == 1, cambits);
  hmax = t.hmax;
  vmax = t.vmax;
  if (t.minline != 0) ZlvLog(4, row.file, F, "%s", cambits == 8 ? "hmax_min = 0x465;" : "hmax_min = 0x8ca;");
  // True for AMPV modes 0 and 1; mode 2 leaves it false.
  const bool autoampv = camampv == 0.0 || camampv == 1.0;
  if (t.longframe) {
    // A frame shorter than the FPGA's 1024 lines counts none of them.
    SendLongFrame(handle, 11, vmax > 1024 ? vmax - 1024 : 0, 1);
    SendAmpv(handle, 11, autoampv, 1);
  }
  ZlvLog(4, row.file, F, "hmax %x vmax %x shs %x", hmax, vmax, t.shs);
  ZlvLog(4, row.file, F, "hmax=%x,vmax=%x,shs=%x", hmax, vmax, t.shs);

  if (streammode == 1) {
    WriteFPGA(handle, 35, 0);
    WriteFPGA(handle, 1, 1);
    zlvtime::SleepMs(10);
    WriteFPGA(handle, 1, 0);
    // The position goes out as two bytes, 31 and 64: 31 * 256 + 64 = 8000. Register 38 below
    // depends on whether the frame ends within that position.
    WriteFPGA(handle, 43, kLivePatch >> 8);
    WriteFPGA(handle, 44, kLivePatch & 0xFF);
    WriteFPGA(handle, 37, 0);
    WriteFPGA(handle, 38, vmax <= kLivePatch ? 3 : 2);
    WriteFPGA(handle, 36, 0);
    WriteFPGA(handle, 40, 2);
    SetVMAX(handle, vmax);
    SetHMAX(handle, hmax);
    WriteFPGA(handle, 35, 1);
  }

  // The amplifier window, and the wValue the sensor's timing writes carry.
  uint16_t flag = 1;
  if (row.ampvbyexposure) {
    // A 2 s exposure in AMPV mode 2 still gets its window below, but the flag, and with it the
    // control and the wValue of the timing writes, is 0.
    flag = camtime >= kLongUs && autoampv ? 1 : 0;
    if (camtime >= kLongUs) {
      SetAMPVStartPosition(handle, vmax_ref);
      SetAMPVEndPosition(handle, vmax - 10);
    }
    AMPVControl(handle, static_cast<uint8_t>(flag));
  } else {
    // The sum is taken in 64 bits so that it cannot wrap; passing the test also means the end,
    // vmax - 10, lies after the start.
    if (static_cast<uint64_t>(vmax_ref) + 10 < vmax) {
      SetAMPVStartPosition(handle, vmax_ref);
      SetAMPVEndPosition(handle, vmax - 10);
    }
    AMPVControl(handle, 0);
  }

  for (size_t i = 0; i < row.presets.count; i++) {
    Sensor(handle, 1, row.presets.rows[i].first, row.presets.rows[i].second);
  }
  if (row.ampvbyexposure) {
    Sensor(handle, flag, 0x3018, vmax);
    Sensor(handle, flag, 0x3019, vmax >> 8);
    // Top four bits of a 20-bit frame length, which matches the 0xFFFFF limit in TimingFor.
    Sensor(handle, flag, 0x301A, (vmax >> 16) & 0xF);
    Sensor(handle, flag, 0x301B, hmax);
    Sensor(handle, flag, 0x301C, hmax >> 8);
  }
  Sensor(handle, flag, 0x3020, t.shs);
  Sensor(handle, flag, 0x3021, t.shs >> 8);
  Sensor(handle, flag, 0x3022, t.shs >> 16);

  if (row.gaininexposure) {
    const uint32_t o = ZlvSaturate<uint32_t>(camoffset);
    Sensor(handle, 0, 0x300A, o);
    // Ninth bit of the offset: 300 is sent as 0x2C and 1, and 511 as 0xFF and 1.
    Sensor(handle, 0, 0x300B, (o >> 8) & 1);
    // The table holds 10 x g; gains past it take its last entry.
    const uint32_t g = 10 * std::min<uint32_t>(ZlvSaturate<uint32_t>(camgain), row.gainmax);
    // Gains up to 7 give words up to 70 and select 0; gain 8 gives 80 and selects 16. The largest
    // word, 720, is sent as 0xD0 and 2.
    Sensor(handle, 0, 0x3009, g < 73 ? 0 : 16);
    Sensor(handle, 0, 0x3014, g);
    Sensor(handle, 0, 0x3015, (g >> 8) & 3);
  }
  return 0;
}

// Writes no gain word itself; with gaininexposure set, SetChipExposeTime builds it from camgain.
int32_t ZLVTCOOLSENSORBASE::SetChipGain(void* handle, double gain) {
  return ExposeSetting(handle, row.file, "SetChipGain", "camgain %f", gain, &camgain, &isgainupdate);
}

int32_t ZLVTCOOLSENSORBASE::SetChipOffset(void* handle, double offset) {
  return ExposeSetting(handle, row.file, "SetChipOffset", "camoffset %f", offset, &camoffset, &isoffsetupdate);
}

int32_t ZLVTCOOLSENSORBASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  // A bin factor of 0 counts as 1, which also keeps the divisions by bx and by below valid.
  const uint32_t bx = std::max<uint32_t>(camxbin, 1), by = std::max<uint32_t>(camybin, 1);
  // 64 bits with the bin factors: a binned window never reaches past the
  // sensor's bound, nor wraps into range.
  if ((static_cast<uint64_t>(x) + xsize) * bx > row.boundw || (static_cast<uint64_t>(y) + ysize) * by > row.boundh) {
    ZlvLog(4, row.file, F, "x + xsize > %d || y + ysize > %d", row.boundw, row.boundh);
    return -1;
  }
  const int32_t fresh = CheckNewWindow(row.file, F, x, y, xsize, ysize, true);
  // Zero or a negative answer is returned unchanged, before any window field or register is
  // altered here.
  if (fresh <= 0) return fresh;
  const uint32_t W = bx * xsize, H = by * ysize;
  const uint32_t W4 = RoundUp(W, row.round), H4 = RoundUp(H, row.round);
  uint32_t xs = 0, ys = 0, ww = row.singlewinw, wh = row.singlewinh;
  chipoutputx = chipoutputy = 0;
  // Live frames move the sensor window itself, so the ROI starts at column 0. Single frames read a
  // fixed sensor window and the ROI offset picks out the requested part.
  if (streammode == 1) {
    xs = RoundUp(static_cast<uint64_t>(bx) * x, row.round);
    ys = RoundUp(static_cast<uint64_t>(by) * y, row.round);
    ww = W4 + row.livewinx;
    wh = H4 + row.livewiny;
    chipoutputsizex = row.liveout8 && W4 % 8 == 0 ? W4 + 8 : W4 + 4;
    chipoutputsizey = H4 + row.liveouty;
    roixstart = 0;
    roiystart = row.roiy;
  } else {
    chipoutputsizex = row.singleoutw;
    chipoutputsizey = row.singleouth;
    roixstart = bx * x;
    roiystart = by * y + row.roiy;
  }
  StoreWindow(x, y, xsize, ysize, W, H, W4 / bx, H4 / by);
  ZlvLog(4, row.file, F, "the real resolution is %dx%d", xsize, ysize);
  // A full live k09 window gives 960 + 32 = 992. TimingFor works with this value from the next
  // exposure on.
  vmax_ref = (row.vmaxfromwindow ? wh : chipoutputsizey) + row.vmaxextra;

  Sensor(handle, 0, 0x3007, 0x40);
  const uint32_t window[] = {ys, wh, xs, ww};
  for (uint16_t i = 0; i < 4; i++) {
    // Two registers for each value, low byte first: width 1284 (0x504) puts 0x04 in 0x303E and
    // 0x05 in 0x303F.
    Sensor(handle, 0, static_cast<uint16_t>(row.windowreg + 2 * i), window[i]);
    Sensor(handle, 0, static_cast<uint16_t>(row.windowreg + 2 * i + 1), window[i] >> 8);
  }
  FitRoi(row.file, F);
  return 0;
}

int32_t ZLVTCOOLSENSORBASE::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  isbitsupdate = 1;
  TakeDepth(row.file, F, bits, 12, row.log16, "8bits mode");
  SendDepth(handle, row.file, F);
  // The window in effect, also after a stop emptied the resolution cache.
  return ReapplyWindow(handle);
}

int32_t ZLVTCOOLSENSORBASE::SetFocusSetting(void*, uint32_t x, uint32_t y) { return FocusSetting(row.file, x, y); }

double ZLVTCOOLSENSORBASE::GetDDR(void* handle) { return ReportFill(handle, row.file, streammode == 1); }

int32_t ZLVTCOOLSENSORBASE::IsChipHasFunction(CONTROL_ID id) {
  if (row.colourtype == 0 || camtype == row.colourtype) {
    // Answers with the pattern code itself, not with a yes or no.
    if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
    return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, row.controls, kZlvtColourControls}, row.file, id);
  }
  return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, row.controls}, row.file, id);
}

int32_t ZLVTCOOLSENSORBASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kZlvtCommonRanges, kZlvtWhiteBalanceRanges, kZlvtCoolerRanges, row.ranges}, row.file, id, min,
                     max, step);
}

ZLVT09COOLBASE::ZLVT09COOLBASE() : ZLVTCOOLSENSORBASE(k09) {}
