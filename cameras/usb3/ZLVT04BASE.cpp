/*
 * Programs a 5056 x 3358 sensor over SPI, together with the FPGA that times it and buffers its
 * frames, for single shots and for a live stream. InitChipRegs has to come first, since it sets
 * the reference timing. Changes of depth, traffic, DDR switch or window all end in
 * SetChipExposeTime_Internal, which recomputes line length, shutter row and sleep frames. A single
 * frame is armed by BeginSingleExposure and then fetched by GetSingleFrame, which waits for the
 * memory to fill, transfers and shapes it. The flags bitsreset and resolutionchanged hand work
 * from the set-up calls to the next BeginSingleExposure.
 */
#include "ZLVT04BASE.h"

#include <libusb.h>

#include <cstring>
#include <iterator>

#include "CMOSDLL.h"
#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTBASE_ddr.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVT04BASE";
constexpr uint32_t kSensorW = 5056, kSensorH = 3358;
constexpr double kPixelMm = 0.0048;
constexpr uint32_t kCropWidth8 = kSensorW / 8;  // the FPGA crop counts 8-pixel groups
// Margins in sensor pixels. Live mode drops all of them, leaving 5056 - 16 - 4 - 84 = 4952 columns
// and 3358 - 58 - 12 = 3288 rows. Outside live mode only kUncounted and kBottom are dropped,
// leaving 5040 x 3346.
constexpr uint32_t kLeft = 4, kRight = 84, kUncounted = 16, kTop = 58, kBottom = 12;
// 10112 bytes whatever cambits says; the fill estimate in GetSingleFrame depends on it.
constexpr uint32_t kLineBytes = kSensorW * 2;  // two bytes per pixel in the DDR

// Unused pairs of the sleep list replay a harmless write of 2 to register 1.
constexpr ZlvtSpiReg kSleepList[] = {
    {160, 0}, {161, 0}, {162, 1}, {163, 2}, {164, 1}, {165, 2}, {166, 1}, {167, 2}, {168, 1}, {169, 2},
    {172, 1}, {173, 2}, {176, 1}, {177, 2}, {180, 1}, {181, 2}, {184, 1}, {185, 2}, {198, 1}, {199, 2},
};
// Chip 2; shutter 6-7, crop 8-11; register 0 at 0 within one frame, the
// shutter at 1 while asleep; the engine idles before a one-frame set-up;
// standby 2; the sleep window ends at line 58.
constexpr ZlvtSpiSensor kSpi = {0x02, 6, 8, 0, 1, true, 2, 58, kSleepList, std::size(kSleepList)};

// Keep the order of the entries: 0xF8 appears twice, with 0x80 and then 0x00, and swapping the two
// would leave the other value in force.
const ZlvtSpiBurst kTakePhoto[] = {
    {0x00, {0x04}},
    {0x0C, {0x00, 0x22}},
    {0x13, {0x50, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x21, {0x00, 0x00}},
    {0x2A, {0x05, 0x03}},
    {0x2C, {0x30, 0x2B, 0xB2, 0x02, 0xB3, 0x02, 0xB4, 0x02}},
    {0x01, {0x02}},
    {0x06, {0x01, 0x00}},
    {0x0E, {0x0C, 0xA0, 0x00, 0x00, 0x0A}},
    {0x1F, {0x58, 0x02}},
    {0x23, {0x07, 0x10, 0x40, 0x00, 0x06, 0x03, 0x54}},
    {0x3E, {0x33}},
    {0x44, {0x6E, 0x32, 0x3E}},
    {0x4F, {0x28}},
    {0x51, {0x32, 0x00, 0x05, 0x30}},
    {0x57, {0x02, 0x00}},
    {0x5A, {0x00, 0x00, 0x00}},
    {0x67, {0x00, 0x00}},
    {0x6A, {0x00}},
    {0x6F, {0x48, 0x2A, 0x99, 0xA8}},
    {0x76, {0x54}},
    {0x7B, {0x30}},
    {0x8F, {0x05}},
    {0x98, {0x7E}},
    {0xA5, {0xE1, 0x65, 0xA0, 0x81}},
    {0xAB, {0x40, 0x9C}},
    {0xAE, {0x16, 0x42, 0x40, 0x9C}},
    {0xB8, {0x70, 0x70}},
    {0xC0, {0x41}},
    {0xC3, {0x55}},
    {0xE4, {0x02}},
    {0xF8, {0x80}},
    {0xF8, {0x00}},
};

// Frame sizes are 64-bit but the log formats take %d, so a larger size prints as INT32_MAX instead
// of wrapping to a negative number.
int Int(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int>(v); }

// The class's reader of the frame memory: the line's reader with 16 KiB
// reads of up to 10 s, the SDK's frame limit on the waits and on the
// transfer, a count stored at every 100th block, a tail of the remaining
// count less one, its own texts, and `end` in place of the last count.
zlvtddr::Plan MemoryPlan(void (*end)(ZLVTBASE&, void*, bool)) {
  // The plan must hold nothing that belongs to one camera or one frame, because GetSingleFrame
  // keeps a single static copy. The fill target and the byte count are passed beside it for that
  // reason.
  zlvtddr::Plan p;
  p.file = kFile;
  p.function = "GetSingleFrame";
  p.bigHeld = 6;
  p.smallHeld = 1;
  p.bigTimeoutMs = 10000;
  p.extraTimeoutMs = p.smallTimeoutMs = 100000;
  p.limitMs = kZlvFrameLimitMs;
  p.lostAfter = 0;
  p.goneIsLost = true;
  p.sleepBeforePoll = true;
  p.recountFirst = 100;
  p.recountOnLast = false;
  // An empty memory has nothing to send: no read waits on it.
  p.extraNeedsCount = true;
  p.remainWhileReading = true;
  p.holdStatus = true;
  zlvtddr::ReadTexts& t = p.texts;
  t.fill = " GetSingleFrame  Data In DDR %d ";
  t.stable = "GetSingleFrame wait stable %d ";
  t.begin = "  Begin Transfer Data From DDR to computer DDR  %d";
  t.total = "  TotalRead  %d";
  t.held = nullptr;
  t.block = "totalRead %d";
  t.head = "Found Head, start_position  %d";
  t.failure = "readusb failure";
  t.extra = nullptr;
  t.bigDone = " Finished BIG PACKAGE Read. TotalReadBytes %d";
  t.remain = "  DDR Data Remain  %d";
  t.tailTotal = t.tailBlock = "  DDR Data Remain read : total  %d";
  t.tailHeld = nullptr;
  t.tailFailure = " readusb failure";
  t.after = nullptr;  // the count left is the end step's
  zlvtddr::HeadSearch& s = p.search;
  s.begin = " Error Recovery: No image head found, now try to do global search for rawarray to seek image head";
  s.length = " Error Recovery: raw array length %d";
  s.found = " Error Recovery: Find image head position = %d";
  s.recovered = " Error Recovery: Successfully recovered copy data %d";
  s.lengthOnly = true;
  s.recordLength = false;
  s.onlyWithData = true;
  p.end = end;
  return p;
}

}  // namespace

// The size starts as the whole sensor, 5056 x 0.0048 = 24.2688 mm by 3358 x 0.0048 = 16.1184 mm,
// until InitChipRegs narrows it to the area of the chosen mode.
ZLVT04BASE::ZLVT04BASE() {
  SpiStartValues();
  ccdimagew = camx = kSensorW;
  ccdimageh = camy = kSensorH;
  ccdpixelw = ccdpixelh = 4.8;
  ccdchipw = 24.2688;
  ccdchiph = 16.1184;
  camoffset = 0.0;
  camred2green = camblue2green = camgreen = 0.0;
  onlyStartX = kLeft;
  onlyStartY = kTop;
  onlySizeX = 4952;
  onlySizeY = 3288;
  resolutionchanged = 0;
  ZlvLog(4, kFile, "ZLVT04BASE", "ZLVT04BASE");
}

// Runs before FX3SPIMode during start-up, because that method writes the gains set here to the
// chip: 7.0 becomes a red code of 17 x 7 = 119 and a code of 7 for green and blue. The start gain
// is chosen by streammode, so the mode has to be known by then.
void ZLVT04BASE::ResetParameters() {
  ZlvLog(4, kFile, "ResetParameters", "%s", "");
  vmax = 8000;
  hmax = 960;
  pixelperiod = 0.02;
  shr = 1;
  lastoutputx = lastoutputy = lastoutputbits = -1;
  skipframes = 1;
  islive = 0;
  ddrvalue = 1;
  camred2green = camgreen = camblue2green = 7.0;
  camgain = streammode == 1 ? 30.0 : 1.0;
}

// ---------------------------------------------------------------------------
// Sensor and FPGA register routines

void ZLVT04BASE::SetFreqDiv(void* handle, uint8_t divider) {
  // The divider and pixelperiod must change together, as the exposure arithmetic takes hmax x
  // pixelperiod for the line time: 1518 clocks last 30.36 us at 0.02 and about 45.5 us with
  // divider 3. The shutter row is not recomputed here, so SetChipBitsMode and SetDDR follow up
  // with SetChipExposeTime_Internal.
  WriteFPGA(handle, 11, divider);
  pixelperiod = divider == 3 ? 1.0 / 33.33 : 0.02;
}

void ZLVT04BASE::CalcFreqDiv(void* handle) {
  SetFreqDiv(handle, streammode != 0 && cambits == 16 && ddrvalue == 1 ? 3 : 2);
}

int32_t ZLVT04BASE::WriteCMOS(void* handle, uint16_t reg, uint16_t value) { return WriteSpi(handle, kSpi, reg, value); }

// The analog gains are one byte each: the callers saturate a larger gain
// there (as they do the FPGA's 16-bit digital gain), since its low byte
// would be a small gain.
void ZLVT04BASE::WriteCMOSAnalogGainRed(void* handle, uint32_t gain) {
  // The slots 170, 174, 178 and 182 used for the gains are missing from kSleepList; an entry added
  // there would put filler where a mirrored gain belongs.
  WriteMirrored(handle, kSpi, 170, {{45, ZlvtLo(gain)}});
}
void ZLVT04BASE::WriteCMOSAnalogGainGreen(void* handle, uint32_t gain) {
  // Green has two sensor registers, 47 and 51, each with its own mirror slot. Both need the same
  // value, or the two green channels would differ in gain.
  WriteMirrored(handle, kSpi, 174, {{47, ZlvtLo(gain)}});
  WriteMirrored(handle, kSpi, 178, {{51, ZlvtLo(gain)}});
}
void ZLVT04BASE::WriteCMOSAnalogGainBlue(void* handle, uint32_t gain) {
  WriteMirrored(handle, kSpi, 182, {{49, ZlvtLo(gain)}});
}
void ZLVT04BASE::WriteCMOSOffset(void* handle, uint32_t offset) {
  // The limit of 2047 matters to direct callers; SetChipOffset already stops at 100.
  WriteMirrored16(handle, kSpi, 31, kZlvtSpiListOffset, offset > 2047 ? 2047 : offset);
}
void ZLVT04BASE::WriteCMOSSHS(void* handle, uint32_t shs) { WriteSpiShutter(handle, kSpi, shs); }

void ZLVT04BASE::SetCMOSCrop(void* handle, uint32_t firstline, uint32_t lines) {
  ZlvLog(4, kFile, "SetCMOSCrop", "  SetCMOSCrop %d %d", firstline, lines);
  WriteSpiCrop(handle, kSpi, firstline, lines);
}

void ZLVT04BASE::InitSPISleep(void* handle) { InitSleepList(handle, kSpi); }

void ZLVT04BASE::IMX071_TakePhoto(void* handle) { SendBursts(handle, kSpi, kTakePhoto, std::size(kTakePhoto)); }

void ZLVT04BASE::FPGASPIMode(void* handle) { GiveSpiToFpga(handle, kSpi, 3370); }

void ZLVT04BASE::FX3SPIMode(void* handle) {
  // The first callback sets the divider to 2 and the second programs the sensor. SetChipBitsMode
  // in the second recomputes the shutter row from hmax_ref and vmax_ref, so both must be valid
  // before this method is called.
  TakeSpiToHost(handle, kSpi, hmax_ref, vmax_ref, [&] { SetFreqDiv(handle, 2); },
                [&] {
                  SetFPGACrop(handle, kCropWidth8, 3400);
                  SetChipBitsMode(handle, 16);
                  // The burst table goes out before the offset and the gains, so it cannot
                  // overwrite them.
                  IMX071_TakePhoto(handle);
                  SetChipOffset(handle, camoffset);
                  WriteFPGADigitalGain(handle, ZlvSaturate<uint16_t>(camgain));
                  // The factor 17 makes a red balance of 15 fill the byte, 17 x 15 = 255; anything
                  // above saturates there.
                  WriteCMOSAnalogGainRed(handle, ZlvSaturate<uint8_t>(17.0 * camred2green));
                  WriteCMOSAnalogGainGreen(handle, ZlvSaturate<uint8_t>(camgreen));
                  WriteCMOSAnalogGainBlue(handle, ZlvSaturate<uint8_t>(camblue2green));
                  // Register 0 gets 4 and then 0 before register 1 gets its standby value, so the
                  // set-up ends with the sensor in standby.
                  WriteCMOS(handle, 0, 4);
                  WriteCMOS(handle, 0, 0);
                  WriteCMOS(handle, 1, kSpi.standby);
                });
}

// ---------------------------------------------------------------------------
// Start-up

int32_t ZLVT04BASE::InitChipRegs(void* handle) {
  // The order matters: defaults and image size first, then vmax_ref and hmax_ref, which FX3SPIMode
  // reads, then the two SPI hand-overs and last the stored settings. A setting that fails ends the
  // start-up with its code before bitsreset is raised.
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "InitChipRegs");
  ResetParameters();
  // libusb needs an open device for a reset, so a null handle skips it.
  if (handle != nullptr) libusb_reset_device(static_cast<libusb_device_handle*>(handle));
  if (streammode == 1) {
    ccdimagew = kSensorW - kUncounted - kLeft - kRight;
    ccdimageh = kSensorH - kTop - kBottom;
    ccdchipw = ccdimagew * kPixelMm;
    ccdchiph = ccdimageh * kPixelMm;
  } else {
    ccdimagew = kSensorW - kUncounted;
    ccdimageh = kSensorH - kBottom;
    ccdchipw = ccdimagew * kPixelMm;
    // This is 3346 rows x 0.0048 mm, written out as a constant; it has to be changed by hand if
    // kBottom or the sensor height changes.
    ccdchiph = 16.0608;
  }
  ccdpixelw = ccdpixelh = 4.8;
  camx = ccdimagew;
  camy = ccdimageh;
  // One frame of this timing lasts 3456 lines x 1518 clocks x 0.02 us, about 104.9 ms.
  // SetChipResolution later replaces vmax_ref with a length fitted to the window.
  vmax_ref = 3456;
  hmax_ref = 1518;
  FPGASPIMode(handle);
  FX3SPIMode(handle);

  // The gain goes to the FPGA's digital stage only.
  const int32_t r = ApplySettings(kFile, F, BalancedStartUpSettings(handle, [this, handle] {
                                    // SetChipGain is bypassed here because outside live mode it
                                    // would replace the separate colour gains with camgain. The
                                    // constant 0 means that this step cannot fail the start-up.
                                    WriteFPGADigitalGain(handle, ZlvSaturate<uint16_t>(camgain));
                                    return 0;
                                  }));
  if (r != 0) return r;
  // Whatever depth the settings chose, the next single exposure switches to 16 bits once.
  bitsreset = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Settings

int32_t ZLVT04BASE::SetChipGain(void* handle, double gain) {
  if (!(gain >= 1.0)) gain = 1.0;  // NaN too
  camgain = gain;
  // Live gain is purely digital and leaves the colour gains alone. Otherwise the gain is analog
  // and replaces all three colour gains, while the digital stage goes to 1 so that the two do not
  // multiply. A gain of 10 then gives the codes 170, 10 and 10; a gain of 20 would need 340 for
  // red and saturates at 255.
  if (streammode == 1) {
    WriteFPGADigitalGain(handle, ZlvSaturate<uint16_t>(gain));
  } else {
    camgreen = camblue2green = gain;
    camred2green = 17.0 * gain;
    WriteCMOSAnalogGainRed(handle, ZlvSaturate<uint8_t>(17.0 * gain));
    WriteCMOSAnalogGainGreen(handle, ZlvSaturate<uint8_t>(gain));
    WriteCMOSAnalogGainBlue(handle, ZlvSaturate<uint8_t>(gain));
    WriteFPGADigitalGain(handle, 1);
  }
  ZlvLog(4, kFile, "SetChipGain", " camgain %f", gain);
  return 0;
}

int32_t ZLVT04BASE::SetChipOffset(void* handle, double offset) {
  camoffset = offset;
  // camoffset keeps the requested value while the code is limited: 150 is remembered as 150 but
  // written as 100.
  uint32_t code = ZlvSaturate<uint32_t>(offset);
  if (code > 100) code = 100;
  WriteCMOSOffset(handle, code);
  ZlvLog(4, kFile, "SetChipOffset", "camoffset %d", code);
  return 0;
}

int32_t ZLVT04BASE::SetChipWBRed(void* handle, double red) {
  camred2green = red;
  WriteCMOSAnalogGainRed(handle, ZlvSaturate<uint8_t>(17.0 * red));
  return 0;
}

int32_t ZLVT04BASE::SetChipWBGreen(void* handle, double green) {
  camgreen = green;
  WriteCMOSAnalogGainGreen(handle, ZlvSaturate<uint8_t>(green));
  return 0;
}

int32_t ZLVT04BASE::SetChipWBBlue(void* handle, double blue) {
  camblue2green = blue;
  WriteCMOSAnalogGainBlue(handle, ZlvSaturate<uint8_t>(blue));
  return 0;
}

int32_t ZLVT04BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  const char* F = "SetChipBitsMode";
  ZlvLog(4, kFile, F, "  -----------------------setChipBitMode-------------------------");
  // cambits has to be stored before CalcFreqDiv picks the divider from it, and pixelperiod has to
  // be settled before the shutter row is computed with it.
  TakeBits(handle, kFile, bits);
  CalcFreqDiv(handle);
  SetChipExposeTime_Internal(handle, camtime);
  return 0;
}

int32_t ZLVT04BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  // The callback reapplies camtime, so a changed line length moves the shutter row and the
  // exposure time stays the same.
  return TakeTraffic(handle, kFile, traffic, [&] { SetChipExposeTime_Internal(handle, camtime); });
}

int32_t ZLVT04BASE::SetChipExposeTime(void* handle, double us) {
  ZlvLog(4, kFile, "SetChipExposeTime", "  -------------------SetChipExposureTime------------------- %f", us);
  // camtime is stored here and not in the internal method, so throw-away exposures can use that
  // method without losing the requested time.
  camtime = us;
  SetChipExposeTime_Internal(handle, us);
  return 0;
}

int32_t ZLVT04BASE::SetDDR(void* handle, double on) {
  return SwitchDdr(kFile, on, [&] {
    // The DDR switch is one of the inputs of CalcFreqDiv. A new divider changes the line time, so
    // the shutter row has to be computed again after it.
    CalcFreqDiv(handle);
    SetChipExposeTime_Internal(handle, camtime);
  });
}

double ZLVT04BASE::GetDDR(void* handle) { return ReportFill(handle, kFile, streammode == 1); }

// This is 0 until GetSingleFrame has computed a first target, and afterwards the target of the
// latest frame.
uint32_t ZLVT04BASE::GeDDRBufferThreshold() { return ApproxDDR_Target; }

void ZLVT04BASE::SetChipExposeTime_Internal(void* handle, double us) {
  // Exposure is counted back from the end of the frame, so shr is vmax less the exposure in lines.
  // With hmax 1518, pixelperiod 0.02 and vmax 3456 a line lasts 30.36 us: 10 ms is about 329 lines
  // and puts shr near 3126. One second is some 32900 lines, which makes the row negative; such an
  // exposure does not fit one frame and relies on sleepframes.
  const char* F = "SetChipExposeTime";
  ZlvLog(4, kFile, F, "  SetChipExposureTime_Internal------------SetChipExposure------------------- %f", us);
  const bool live = streammode == 1;
  hmax = SpiLineLength(hmax_ref, 6, 768);
  vmax = vmax_ref;
  // Long exposures give a large negative difference. Saturating it to 32 bits keeps the sign,
  // which the one-frame tests below depend on.
  const int64_t lines = ZlvSaturate<int32_t>(static_cast<double>(vmax) - us / (hmax * pixelperiod));
  const double frametime = SpiSleepFrames(kFile, us, vmax, hmax, pixelperiod, &sleepframes);
  if (live) {
    shr = static_cast<int32_t>(lines);
    ZlvLog(4, kFile, F, " hmax,hmax_ref,usbtraffic %d %d %d", hmax, hmax_ref, usbtraffic);
    const bool oneframe = shr > 1 && static_cast<int64_t>(shr) <= vmax;
    // Copied before shr falls back to 1, so ArmSpiExposure still receives the computed row.
    const uint32_t shutter = static_cast<uint32_t>(shr);
    if (!oneframe) shr = 1;
    ArmSpiExposure(handle, kSpi, true, oneframe, shutter, &sleepframes);
    SetHMAX(handle, hmax);
    SetVMAX(handle, vmax);
    ReleaseIDLE(handle);
  } else {
    // A negative row becomes 0, which makes oneframe false. Row 1 still counts as one frame here,
    // while in live mode it does not.
    shr = lines < 0 ? 0 : static_cast<int32_t>(lines);
    ZlvLog(4, kFile, F, "  hmax %d vmax %d SHR %d frametime %d sleepframes %d", hmax, vmax, shr,
            ZlvSaturate<int32_t>(frametime), sleepframes);
    const bool oneframe = shr > 0 && static_cast<int64_t>(shr) <= vmax;
    ArmSpiExposure(handle, kSpi, false, oneframe, static_cast<uint32_t>(shr), &sleepframes);
    // The line and frame lengths change and the memory is cleared while the engine idles, so the
    // restart begins without data of the old timing.
    SetIDLE(handle);
    SetHMAX(handle, hmax);
    SetVMAX(handle, vmax);
    ClearDDRPulse(handle);
    ReleaseIDLE(handle);
    WriteCMOS(handle, 0, 4);
  }
  ZlvLog(4, kFile, F, "SetChipExposeTime %f,pllratio=%f,vmax = %d,hmax=%d,shr=%d", us, pixelperiod, vmax, hmax, shr);
}

int32_t ZLVT04BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  const int32_t r = SpiRangeOf(kFile, {0.0, 15.0, 1.0, 15.0, 100.0, 60.0}, id, min, max, step);
  // Live gain goes to the 16-bit digital stage, so it is not bound by the red analog code, which
  // is full at 15. The caller may pass a null max.
  if (r == 0 && id == CONTROL_GAIN && streammode == 1 && max != nullptr) *max = 255.0;
  return r;
}

// ---------------------------------------------------------------------------
// Region of interest and bin modes

int32_t ZLVT04BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "  -----------------------SetChipResolution----------------xtart ystart xsize ysize %d %d %d %d",
          x, y, xsize, ysize);
  ZlvLog(4, kFile, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  // TakeWindow supplies roiysize and the unbinned start positions used below, so nothing here may
  // read them before it has succeeded.
  if (!TakeWindow(kFile, x, y, xsize, ysize)) return -1;
  const uint32_t Y = roiysize;
  chipoutputx = chipoutputy = 0;
  // The output keeps the full sensor width for any window. The sensor crop selects rows, and the
  // columns are cut out later from roixstart.
  chipoutputsizex = kSensorW;
  if (streammode == 1) {
    // Seventy lead-in rows precede the window, which then ends exactly with the output: 3288 rows
    // give 3358 lines, the sensor height, and a vmax of 3408.
    chipoutputsizey = Y + 70;
    roiystart = 70;
    roixstart = unbinroixstart + kLeft;
    vmax_ref = vmax = Y + 120;
    SetIDLE(handle);
    WriteCMOS(handle, 1, 2);
    SetFPGACrop(handle, kCropWidth8, chipoutputsizey);
    SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
    SetVMAX(handle, vmax);
  } else {
    if (ignoreoverscan) {
      // The window starts at row 70 and has 50 spare rows after it. With the overscan kept, it
      // starts at row 12 and has 38 after it.
      chipoutputsizey = Y + 120;
      roiystart = 70;
      roixstart = unbinroixstart + kLeft;
    } else {
      chipoutputsizey = Y + 50;
      roiystart = 12;
      roixstart = unbinroixstart;
    }
    // Small windows still read 300 lines: 60 rows + 120 make 180, which becomes 300 with a vmax of
    // 400.
    if (chipoutputsizey < 200) chipoutputsizey = 300;
    SetIDLE(handle);
    WriteCMOS(handle, 1, 2);
    SetFPGACrop(handle, kCropWidth8, chipoutputsizey);
    vmax = vmax_ref = chipoutputsizey + 100;
    SetVMAX(handle, vmax);
    SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
  }
  // The sleep start depends on the frame length, 3408 lines giving 3396, so it must be rewritten
  // whenever vmax_ref changes.
  SetSleepStart(handle, static_cast<uint16_t>(vmax_ref - 12));
  SetSleepEnd(handle, 58);
  ReleaseIDLE(handle);
  // The shutter row is counted from vmax_ref, so a new frame length needs the exposure computed
  // again even though camtime is unchanged.
  SetChipExposeTime_Internal(handle, camtime);
  SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
  // The size in bits is formed in 64 bits before the division; 5056 x 3408 pixels at 16 bits come
  // to 34461696 bytes.
  psize = static_cast<uint32_t>(static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * cambits / 8);
  totalp = 1;
  readp = 1;
  // A window below the frame is logged twice here.
  const uint32_t top = roiystart, lines = roiysize;
  // Tested on the values saved before FitRoi, because that call may change the ROI members.
  const bool below = static_cast<uint64_t>(top) + lines > chipoutputsizey;
  FitRoi(kFile, F);
  if (below) ZlvLog(4, kFile, F, "  roiystart %d + roiysize %d > chipoutputsizey %d", top, lines, chipoutputsizey);
  resolutionchanged = 1;
  ZlvLog(4, kFile, F, "  -----------------------end of SetChipResolution, chipuoutput x,y,xsize,ysize %d %d %d %d",
          chipoutputx, chipoutputy, chipoutputsizex, chipoutputsizey);
  ZlvLog(4, kFile, F, "  -----------------------end of SetChipResolution. roi  looks roisize is only used for software crop?");
  ZlvLog(4, kFile, F, "  -----------------------end of SetChipResolution. roi x,y,xsize,ysize %d %d %d %d", roixstart,
          roiystart, roixsize, roiysize);
  return 0;
}

int32_t ZLVT04BASE::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  return SpiBinMode(kFile, wbin, hbin, {4974, 62, 20, 3280, kLeft, kTop, 4952, 3288});
}

// ---------------------------------------------------------------------------
// Single frames

uint32_t ZLVT04BASE::ReadFill(void* handle) {
  const uint32_t n = readDDRNum(handle);
  ddrbuffercap = n;
  return n;
}

int32_t ZLVT04BASE::BeginSingleExposure(void* handle) {
  const char* F = "BeginSingleExposure";
  flagquit = 0;
  ZlvLog(4, kFile, F, "  -------------------BeginSingleCapture-------------------");
  ZlvLog(4, kFile, F, "BeginSingleExposure");
  // Both flags are cleared before their work is done, so each request runs once. The depth comes
  // first because it settles the pixel clock that the flush exposures are timed with.
  if (bitsreset == 1) {
    bitsreset = 0;
    SetChipBitsMode(handle, 16);
  }
  if (resolutionchanged == 1) {
    resolutionchanged = 0;
    // A throw-away exposure empties the memory of frames of the old window.
    FlushSpiMemory(handle, kFile, [&] {
      // Both calls use the internal method, so camtime still holds the requested exposure when it
      // is programmed below.
      SetChipExposeTime_Internal(handle, 100000.0);
      SetChipExposeTime_Internal(handle, 500000.0);
    });
  }
  ZlvLog(4, kFile, F, "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
  ZlvLog(4, kFile, F, "camtime %f", camtime);
  SetChipExposeTime_Internal(handle, camtime);
  // The first start is thrown away: the engine runs for 10 ms, idles again and the memory is
  // cleared a second time. The exposure that counts begins at the second ReleaseIDLE.
  SetIDLE(handle);
  zlvtime::SleepMs(10);
  ClearDDRPulse(handle);
  ReleaseIDLE(handle);
  zlvtime::SleepMs(10);
  SetIDLE(handle);
  zlvtime::SleepMs(10);
  ClearDDRPulse(handle);
  ReleaseIDLE(handle);
  exposurestate = 1;
  return 0;
}


void ZLVT04BASE::AfterMemoryRead(ZLVTBASE& base, void* handle, bool lost) {
  // The plan takes a plain function pointer, hence a static method and this cast. The cast holds
  // because GetSingleFrame passes its own object along with the plan.
  ZLVT04BASE& cam = static_cast<ZLVT04BASE&>(base);
  const char* F = "GetSingleFrame";
  // A lost camera is treated as a non-empty memory, which skips both the fill read and the
  // recovery below.
  const uint32_t r = lost ? 1 : cam.ReadFill(handle);
  ZlvLog(4, kFile, F, "  DDR remain after usb read %d", r);
  if (r != 0) return;
  // The memory was read empty: the next frame may start shifted, so a 1 us
  // exposure puts data in it.
  ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!!Next Frame maybe shifted, enable patch solution");
  const double kept = cam.camtime;
  // This leaves the chip set to 1 us; BeginSingleExposure programs camtime again before the next
  // frame.
  cam.SetChipExposeTime_Internal(handle, 1.0);
  uint32_t now = cam.ReadFill(handle);
  // At most five rounds with 150 ms of sleep each, 750 ms in all, ending early once the memory
  // holds data or the camera is removed.
  for (int i = 0; i < 5 && now == 0 && !ZlvRecordRemoved(handle); i++) {
    ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!! begin single exposure exp = 1us");
    cam.ReleaseIDLE(handle);
    zlvtime::SleepMs(100);
    ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!! setIDLE");
    cam.SetIDLE(handle);
    zlvtime::SleepMs(50);
    now = cam.ReadFill(handle);
    ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!! nowDDR = %d", now);
  }
  ZlvLog(4, kFile, F, "  !!!!!!!!!!!!!!!!!!!Final DDR number");
  cam.camtime = kept;
}

int32_t ZLVT04BASE::GetSingleFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                   uint8_t* buffer) {
  return ReadHeld([&](double*) -> int32_t {
    const char* F = "GetSingleFrame";
    ZlvLog(4, kFile, F, "  -------------------GetSingleFrame-------------------");
    FrameOutput out;
    if (!BeginDdrFrame(kFile, buffer, &out, pw, ph, pbpp, pchannels)) return -1;
    // A bin of 0 counts as 1, so the divisions in the log lines cannot divide by zero.
    const uint32_t bx = camxbin != 0 ? camxbin : 1, by = camybin != 0 ? camybin : 1;
    ZlvLog(4, kFile, F, " GetSingleFrame  roixsize/camxbin %d %d", roixsize / bx, camxbin);
    ZlvLog(4, kFile, F, " GetSingleFrame  roiysize/camybin %d %d", roiysize / by, camybin);
    ZlvLog(4, kFile, F, " GetSingleFrame  cambits %d", cambits);
    ZlvLog(4, kFile, F, " GetSingleFrame  Channels %d", out.channels);
    ZlvLog(4, kFile, F, "GetSingleFrame: roixsize/camxbin %d", roixsize / bx);
    ZlvLog(4, kFile, F, "GetSingleFrame: roiysize/camybin %d", roiysize / by);
    ZlvLog(4, kFile, F, "GetSingleFrame: cambits %d", cambits);
    ZlvLog(4, kFile, F, "GetSingleFrame: Channels %d", out.channels);
    badframenum = SettingsChanged() ? skipframes.load() : 0;

    const uint64_t frameBytes = TransferFrameBytes();
    // Bytes that a short transfer leaves unwritten are then zero and not remains of the previous
    // frame.
    memset(rawarray, 0, static_cast<size_t>(frameBytes));
    ZlvLog(4, kFile, F, " GetSingleFrame  chipoutputsizex %d", chipoutputsizex);
    ZlvLog(4, kFile, F, " GetSingleFrame  chipoutputsizey %d", chipoutputsizey);
    // Expected fill in 2048-byte units: 3408 lines x 10112 bytes / 2048 = 16827, so the target is
    // 16727. Below 111 units the target is 10, which also keeps the unsigned subtraction from
    // wrapping.
    ApproxDDR = static_cast<uint32_t>(static_cast<uint64_t>(chipoutputsizey) * kLineBytes / kZlvtDdrSmallBlock);
    ApproxDDR_Target = ApproxDDR < 111 ? 10 : ApproxDDR - 100;
    ZlvLog(4, kFile, F, " GetSingleFrame  Approx DDR %d ", ApproxDDR);
    ZlvLog(4, kFile, F, " GetSingleFrame  Approx DDR Target %d ", ApproxDDR_Target);
    ZlvLog(4, kFile, F, "GetSingleFrame: ApproxDDR ZLVT04BASE_MAX_WIDTH * chipoutputsizey * 2 / 2048: %d\n", ApproxDDR);
    ZlvLog(4, kFile, F, "GetSingleFrame: ApproxDDR_Target                           : %d\n", ApproxDDR_Target);
    exposurestate = 2;
    // Every wait and read also ends when the camera is gone and at the SDK's
    // frame limit, so a camera that stops answering never holds the caller.
    static const zlvtddr::Plan kPlan = MemoryPlan(&AfterMemoryRead);
    const uint64_t target = ApproxDDR_Target;
    const zlvtddr::Outcome read = WaitUnheld([&] { return zlvtddr::ReadFrame(*this, handle, kPlan, target, frameBytes); });
    ZlvLog(4, kFile, F, ".........Finished all data read chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d",
            Int(frameBytes));
    if (!read.frame) {
      // A cancelled, lost or empty read is no frame.
      ZlvLog(4, kFile, F, " no image: %s", read.why);
      // exposurestate stays at 2 on this path; it becomes 5 only after the image has been shaped.
      return -1;
    }
    uint8_t fw[10] = {};
    // The version is used for the log alone. The bytes start at zero, so a request that brings
    // nothing prints 0 0 0.
    vendRXD(handle, 0xC2, fw, sizeof fw);
    ZlvLog(4, kFile, F, ".........FW Version: %d %d %d", fw[0], fw[1], fw[2]);
    CutDdrFrame(kFile);
    ZlvLog(4, kFile, F, "GetSingleFrame  SOFTROI  chipoutputsizex chipoutputsize y %d %d", chipoutputsizex,
            chipoutputsizey);
    ZlvLog(4, kFile, F, "GetSingleFrame  SOFTROI  roixstart roiystart  %d %d", roixstart, roiystart);
    ZlvLog(4, kFile, F, "GetSingleFrame  SOFTROI  roixsize roiysize  %d %d", roixsize, roiysize);
    if (!debayeronoff && bx == 1 && by == 1) {
      ZlvLog(4, kFile, F, "GetSingleFrame: Copy Image   : %d x %d, bits: %d, size: %d\n", out.w, out.h, cambits,
              Int(out.bytes));
    }
    ShapeFrame(buffer, out);
    exposurestate = 5;
    if (resolutionchanged == 1) resolutionchanged = 0;
    ZlvLog(4, kFile, F, "  -------end of GetSingleFrame W , H, Bpp, Channels %d %d %d %d", out.w, out.h, cambits,
            out.channels);
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Live stream

int32_t ZLVT04BASE::BeginLiveExposure(void* handle) {
  // Cleared first, so that a quit flag left by an earlier capture does not carry over into this
  // stream.
  flagquit = 0;
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure");
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure()");
  SetChipExposeTime_Internal(handle, camtime);
  UpdateParameters(handle);
  return 0;
}

int32_t ZLVT04BASE::StopLiveExposure(void* handle) { return StopSpiStream(handle, kFile, "StopLiveExposure() "); }

void ZLVT04BASE::UpdateParameters(void* handle) {
  // ResetParameters puts these three at -1, which no real output has, so no size or depth from
  // before a start-up can match.
  UpdateSpiStream(handle, kFile, lastoutputx, lastoutputy, lastoutputbits);
}
