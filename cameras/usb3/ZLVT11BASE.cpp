/*
 * Drives one sensor through shared SPI helpers: the numbers, register tables and formulas are
 * here, the bus work is in the calls. InitChipRegs has to come first, since it resets the state,
 * loads the registers and then applies the settings. SetChipResolution turns a window into a frame
 * length, vmax_ref, and SetChipExposeTime_Internal turns a time into a shutter row or sleep frames
 * counted against that length, so a new window or traffic value means working out the exposure
 * again. Single frames run through BeginSingleExposure and GetSingleFrame, the stream through
 * BeginLiveExposure and UpdateParameters.
 */
#include "ZLVT11BASE.h"

#include <cstring>
#include <iterator>

#include "CMOSDLL.h"
#include "ZELVICSDK.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVT11BASE";
constexpr uint32_t kSensorW = 6088, kSensorH = 4052;
constexpr double kPixelUm = 3.91;
constexpr uint32_t kCropWidth8 = kSensorW / 8;  // the FPGA crop counts 8-pixel groups

constexpr ZlvtSpiReg kSleepList[] = {
    {160, 0}, {161, 4}, {170, 1}, {171, 1}, {172, 1}, {173, 1}, {174, 1}, {175, 1}, {176, 1}, {177, 1},
    {178, 1}, {179, 1}, {180, 1}, {181, 1}, {182, 1}, {183, 1}, {184, 1}, {185, 1}, {198, 1}, {199, 1},
};
// Chip 2; shutter 4-5, crop 16-19; register 0 at 4 within one frame, the
// shutter at 0 while asleep; the engine idles after a one-frame set-up;
// standby 1; the sleep window ends at line 8.
constexpr ZlvtSpiSensor kSpi = {0x02, 4, 16, 4, 0, false, 1, 8, kSleepList, std::size(kSleepList)};

// The start-up register table.
const ZlvtSpiBurst kTakePhoto[] = {
    {0x00, {0x04, 0x24, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
    {0x06, {0x00, 0x00}},
    {0x10, {0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x1E,
            0x00, 0x90, 0x01, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x25, {0x91, 0x06, 0x18, 0x00, 0xE8, 0x04, 0xD8}},
    {0x3D, {0x20, 0x13}},
    {0x41, {0x1E}},
    {0x43, {0x08, 0x02}},
    {0x47, {0x32, 0xA8, 0x01}},
    {0x4C, {0x32, 0x01}},
    {0x4F, {0x81, 0x13}},
    {0x53, {0x3F, 0x0F}},
    {0x56, {0x2C, 0x0A, 0x60}},
    {0x5A, {0x40, 0x14}},
    {0x61, {0x5F, 0x22, 0x20}},
    {0x73, {0x54, 0x27, 0x4C, 0x30, 0x22, 0x5F, 0x1C, 0x78}},
    {0x82, {0x03}},
    {0x8A, {0x22}},
    {0x8D, {0x30, 0x00}},
    {0xDF, {0x60, 0xFB}},
    {0xCB, {0xB8}},
    {0xCE, {0x56}},
    {0x08, {0x00, 0x00}},
    {0x04, {0x02, 0x00}},
    {0xBA, {0x04, 0x07}},
};

}  // namespace

ZLVT11BASE::ZLVT11BASE() {
  SpiStartValues();
  ccdimagew = camx = kSensorW;
  ccdimageh = camy = kSensorH;
  ccdpixelw = ccdpixelh = kPixelUm;
  // Chip sizes are in millimetres, the array times the pixel size: 6088 x 3.91 um is 23.80408 mm
  // and 4052 x 3.91 um is 15.84332 mm. A change of kPixelUm or of the array has to be carried over
  // by hand.
  ccdchipw = 23.80408;
  ccdchiph = 15.84332;
  camred2green = camblue2green = camgreen = 1.0;
  resolutionchanged = 0;
  ZlvLog(4, kFile, "ZLVT11BASE", " ZLVT11BASE()");
}

// Puts the state back without writing to the camera. streammode must be set by then, because the
// starting offset depends on it: 50 for single frames, 0 for the stream. The -1 in the last-output
// copies is a value no real size or depth has.
void ZLVT11BASE::ResetParameters() {
  pixelperiod = 0.04;
  hmax = 960;
  vmax = 8000;
  shr = 1;
  lastshr = -1;
  lastoutputx = lastoutputy = lastoutputbits = -1;
  skipframes = 1;
  islive = 0;
  ddrvalue = 1;
  camred2green = camgreen = camblue2green = 1.0;
  camgain = 1000.0;
  camoffset = streammode == 0 ? 50.0 : 0.0;
}

// ---------------------------------------------------------------------------
// Sensor and FPGA register routines

void ZLVT11BASE::SetFreqDiv(void* handle, uint8_t divider) {
  WriteFPGA(handle, 11, divider);
  // pixelperiod must follow the divider, as exposures are counted in lines of hmax x pixelperiod:
  // 3 gives about 0.03003 us, 4 gives 0.04, and other dividers are taken as 0.02.
  pixelperiod = divider == 3 ? 1.0 / 33.3 : divider == 4 ? 0.04 : 0.02;
}

int32_t ZLVT11BASE::WriteCMOS(void* handle, uint16_t reg, uint16_t value) { return WriteSpi(handle, kSpi, reg, value); }

void ZLVT11BASE::WriteCMOSGain(void* handle, uint32_t gain) {
  // Gains above 4095, the top of 12 bits, are held there. The second address, 162, lies in the gap
  // kSleepList leaves between 161 and 170, so the value used around a sleep is the same gain.
  WriteMirrored16(handle, kSpi, 8, 162, gain > 4095 ? 4095 : gain);
}
void ZLVT11BASE::WriteCMOSOffset(void* handle, uint32_t offset) {
  WriteMirrored16(handle, kSpi, 27, kZlvtSpiListOffset, offset);
}
void ZLVT11BASE::WriteCMOSSHS(void* handle, uint32_t shs) { WriteSpiShutter(handle, kSpi, shs); }
void ZLVT11BASE::SetCMOSCrop(void* handle, uint32_t firstline, uint32_t lines) {
  WriteSpiCrop(handle, kSpi, firstline, lines);
}
void ZLVT11BASE::InitSPISleep(void* handle) { InitSleepList(handle, kSpi); }

void ZLVT11BASE::IMX193_TakePhoto(void* handle) {
  SendBursts(handle, kSpi, kTakePhoto, std::size(kTakePhoto));
  // These two writes come after the table, so their values stand over whatever the bursts left.
  WriteCMOS(handle, 0x19, 0x30);
  WriteCMOS(handle, 1, 1);
}

void ZLVT11BASE::FPGASPIMode(void* handle) { GiveSpiToFpga(handle, kSpi, 8000); }

void ZLVT11BASE::FX3SPIMode(void* handle) {
  // Set before the bus is taken, because TakeSpiToHost receives both numbers. 8016 lines is only
  // the start value; SetChipResolution replaces it with one that fits the window.
  hmax_ref = 1280;
  vmax_ref = 8016;
  TakeSpiToHost(handle, kSpi, hmax_ref, vmax_ref, [&] { SetFreqDiv(handle, 3); },
                [&] {
                  SetFPGACrop(handle, kCropWidth8, kSensorH);
                  IMX193_TakePhoto(handle);
                  SendSensorSettings(handle, kSpi);
                });
}

// ---------------------------------------------------------------------------
// Start-up

int32_t ZLVT11BASE::InitChipRegs(void* handle) {
  const char* F = "InitChipRegs";
  ZlvLog(4, kFile, F, "InitChipRegs");
  LowLevelA0(handle, 0, 1, 1);
  ResetParameters();
  if (streammode == 1) {
    // The stream reports only the effective area: 6088 - 8 - 56 = 6024 columns and 4052 - 0 - 28 =
    // 4024 rows with the default margins. For single frames the whole array is the image, and the
    // effective area is kept in the onlyStart and onlySize fields.
    ccdimagew = kSensorW - rightmargin - leftmargin;
    ccdimageh = kSensorH - bottommargin - topmargin;
    ccdpixelw = ccdpixelh = kPixelUm;
    ccdchipw = ccdimagew * 0.00391;
    ccdchiph = ccdimageh * 0.00391;
    ZlvLog(4, kFile, F, "InitChipRegs ccdimagew ccdimageh %d %d", ccdimagew, ccdimageh);
  } else {
    ccdimagew = kSensorW;
    ccdimageh = kSensorH;
    ccdchipw = 23.80408;
    ccdchiph = 15.84332;
    ccdpixelw = ccdpixelh = kPixelUm;
    onlyStartX = leftmargin;
    onlyStartY = topmargin;
    onlySizeX = kSensorW - rightmargin - leftmargin;
    onlySizeY = kSensorH - bottommargin - topmargin;
  }
  camx = ccdimagew;
  camy = ccdimageh;
  // The bus goes to the FPGA and then back, so the host holds it at the end and the settings
  // applied below can reach the sensor.
  FPGASPIMode(handle);
  FX3SPIMode(handle);

  return ApplySettings(kFile, F, BalancedStartUpSettings(handle));
}

// ---------------------------------------------------------------------------
// Settings

int32_t ZLVT11BASE::SetChipGain(void* handle, double gain) {
  // The conversion saturates first and the 12-bit cap follows, so a gain of 5000 reaches the
  // sensor as 4095.
  return WriteSetting(kFile, "SetChipGain", "camgain %f", gain, &camgain,
                      [&] { WriteCMOSGain(handle, ZlvSaturate<uint32_t>(gain)); });
}

int32_t ZLVT11BASE::SetChipOffset(void* handle, double offset) {
  return WriteSetting(kFile, "SetChipOffset", "camoffset %f", offset, &camoffset,
                      [&] { WriteCMOSOffset(handle, ZlvSaturate<uint32_t>(offset)); });
}

// White balance is the FPGA's digital gain of its colour.
int32_t ZLVT11BASE::SetChipWBRed(void* handle, double red) {
  return SetWhiteBalance(kFile, "SetChipWBRed", red, &camred2green, [&](uint16_t g) { WriteFPGA(handle, 20, g); });
}

int32_t ZLVT11BASE::SetChipWBGreen(void* handle, double green) {
  // A Bayer cell has two green pixels, so the gain goes to two registers; with only one written,
  // the greens of neighbouring rows would differ.
  return SetWhiteBalance(kFile, "SetChipWBGreen", green, &camgreen, [&](uint16_t g) {
    WriteFPGA(handle, 18, g);
    WriteFPGA(handle, 21, g);
  });
}

int32_t ZLVT11BASE::SetChipWBBlue(void* handle, double blue) {
  return SetWhiteBalance(kFile, "SetChipWBBlue", blue, &camblue2green, [&](uint16_t g) { WriteFPGA(handle, 19, g); });
}

int32_t ZLVT11BASE::SetChipBitsMode(void* handle, uint32_t bits) {
  TakeBits(handle, kFile, bits);
  UpdateParameters(handle);
  return 0;
}

int32_t ZLVT11BASE::SetChipUSBTraffic(void* handle, uint32_t traffic) {
  // Traffic bears on the line length, so the same camtime needs a different shutter row; the
  // callback works it out again.
  return TakeTraffic(handle, kFile, traffic, [&] { SetChipExposeTime_Internal(handle, camtime); });
}

int32_t ZLVT11BASE::SetChipExposeTime(void* handle, double us) {
  camtime = us;
  SetChipExposeTime_Internal(handle, us);
  return 0;
}

void ZLVT11BASE::SetChipExposeTime_Internal(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  const bool live = streammode == 1;
  hmax = SpiLineLength(hmax_ref, 5, 512);
  vmax = vmax_ref;
  // The shutter row is the frame length less the exposure in lines. With hmax 1280, vmax 8016 and
  // divider 3 a line lasts about 38.44 us, so 100000 us is about 2601.6 lines, shr is 5414 and the
  // shutter value 5414 / 2 - 2 = 2705. A time longer than the frame makes shr negative, and
  // oneframe is then false.
  shr = ZlvSaturate<int32_t>(static_cast<double>(vmax) - us / (hmax * pixelperiod));
  const bool oneframe = shr > 4 && static_cast<int64_t>(shr) <= vmax;
  // The sensor counts its shutter in pairs of lines.
  const uint32_t shutter = static_cast<uint32_t>(shr / 2 - 2);
  const double frametime = SpiSleepFrames(kFile, us, vmax, hmax, pixelperiod, &sleepframes);
  if (live) {
    ZlvLog(4, kFile, F, " hmax,hmax_ref,usbtraffic %d %d %d", hmax, hmax_ref, usbtraffic);
    if (!oneframe) shr = 4;
    ArmSpiExposure(handle, kSpi, true, oneframe, shutter, &sleepframes);
    SetHMAX(handle, hmax);
    SetVMAX(handle, vmax);
    ReleaseIDLE(handle);
  } else {
    ZlvLog(4, kFile, F, "  hmax %d vmax %d SHR %d frametime %d sleepframes %d", hmax, vmax, shr,
            ZlvSaturate<int32_t>(frametime), sleepframes);
    // The exposure is armed again only when its row or sleep count changed. The copies are taken
    // before ArmSpiExposure gets the address of sleepframes, so the next comparison is with the
    // count derived from the time.
    if (shr != lastshr || sleepframes != lastsleepframes) {
      lastshr = shr;
      lastsleepframes = sleepframes;
      ArmSpiExposure(handle, kSpi, false, oneframe, shutter, &sleepframes);
    }
    zlvtime::SleepMs(10);
    SetHMAX(handle, hmax);
    SetVMAX(handle, vmax);
    // The memory is cleared once the new timing is in and before the sensor is released, so frames
    // made with the old timing are not left for the next read.
    ClearDDRPulse(handle);
    ReleaseIDLE(handle);
  }
  ZlvLog(4, kFile, F, "SetChipExposeTime %f,pllratio=%f,vmax = %d,hmax=%d,shr=%d", us, pixelperiod, vmax, hmax, shr);
}

int32_t ZLVT11BASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  const int32_t r = SpiRangeOf(kFile, {1.0, 255.0, 0.0, 4095.0, 255.0, 60.0}, id, min, max, step);
  if (r == 0 && (id == CONTROL_WBRED || id == CONTROL_WBBLUE || id == CONTROL_WBGREEN)) {
    ZlvLog(4, kFile, "GetControlMinMaxStepValue", " default RGB max min step %f %f %f", 1.0, 255.0, 1.0);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Region of interest and bin modes

int32_t ZLVT11BASE::SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  const char* F = "SetChipResolution";
  ZlvLog(4, kFile, F, "SetChipResolution x=%d y=%d xsize=%d ysize=%d", x, y, xsize, ysize);
  if (!TakeWindow(kFile, x, y, xsize, ysize)) return -1;
  chipoutputx = chipoutputy = 0;
  chipoutputsizex = kSensorW;
  // With the default margins 28 + 0 + 116 = 144 lines are read besides the window, and at least
  // 300 in all: 1000 rows give 1144, while 100 rows give 244 and are raised to 300. The width
  // stays 6088 whatever the window, so the columns are selected later through roixstart.
  chipoutputsizey = topmargin + bottommargin + 116 + roiysize;
  if (chipoutputsizey < 300) chipoutputsizey = 300;
  if (streammode == 1) {
    roiystart = topmargin + 76;
    roixstart = unbinroixstart + leftmargin - 2;
    SetFPGACrop(handle, kCropWidth8, chipoutputsizey);
    SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
    // 1144 output lines give (1144 + 16) * 2 = 2320, and the sleep window set below then starts at
    // 2304.
    vmax_ref = (chipoutputsizey + 16) * 2;
    ZlvLog(4, kFile, F, " Live Streaming mode chipoutputx=%d chipoutputy=%d", chipoutputsizex, chipoutputsizey);
    ZlvLog(4, kFile, F, " Live Streaming mode roixtat=%d roiystart=%d", roixstart, roiystart);
  } else {
    if (ignoreoverscan) {
      roiystart = topmargin + 76;
      roixstart = unbinroixstart + leftmargin;
    } else {
      roiystart = 76;
      roixstart = unbinroixstart;
    }
    SetCMOSCrop(handle, unbinroiystart, chipoutputsizey);
    SetFPGACrop(handle, kCropWidth8, chipoutputsizey);
    vmax_ref = (chipoutputsizey + 16) * 2;
    ZlvLog(4, kFile, F, " cmos crop start,size %d %d", unbinroiystart, chipoutputsizey);
  }
  SetSleepStart(handle, static_cast<uint16_t>(vmax_ref - 16));
  SetSleepEnd(handle, 8);
  // Has to follow the new vmax_ref, because the shutter row is counted back from it.
  SetChipExposeTime(handle, camtime);
  // Multiplied in 64 bits before the division; 6088 x 1144 at 16 bits is 13929344 bytes.
  psize = static_cast<uint32_t>(static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * cambits / 8);
  totalp = 1;
  readp = 1;
  FitRoi(kFile, F);
  resolutionchanged = 1;
  return 0;
}

int32_t ZLVT11BASE::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  // The last four values describe the effective area: 6024 x 4024 starting at column 56, row 28
  // with the default margins.
  return SpiBinMode(kFile, wbin, hbin,
                    {8, 40, 36, 4000, leftmargin, topmargin, kSensorW - leftmargin - rightmargin,
                     kSensorH - topmargin - bottommargin});
}

// ---------------------------------------------------------------------------
// Single frames

int32_t ZLVT11BASE::BeginSingleExposure(void* handle) {
  flagquit = 0;
  ZlvLog(4, kFile, "BeginSingleExposure", " BeginSingleExposure");
  WriteFPGA(handle, 49, 1);
  if (resolutionchanged == 1) {
    resolutionchanged = 0;
    // Two throw-away exposures empty the memory of frames of the old window.
    for (double us : {100000.0, 600000.0}) {
      // The internal routine is used so that camtime keeps the caller's time; the call after the
      // loop puts that time back into the registers.
      FlushSpiMemory(handle, kFile, [&] { SetChipExposeTime_Internal(handle, us); });
    }
    SetChipExposeTime_Internal(handle, camtime);
  }
  // Stop, clear and release run twice, the second time with a longer wait (30 ms instead of 10),
  // before the exposure counts as started.
  for (int i = 0; i < 2; i++) {
    SetIDLE(handle);
    ClearDDRPulse(handle);
    zlvtime::SleepMs(10);
    ReleaseIDLE(handle);
    zlvtime::SleepMs(i == 0 ? 10 : 30);
  }
  exposurestate = 1;
  return 0;
}

int32_t ZLVT11BASE::GetSingleFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                   uint8_t* buffer) {
  return ReadHeld([&](double*) -> int32_t {
    const char* F = "GetSingleFrame";
    FrameOutput out;
    if (!BeginDdrFrame(kFile, buffer, &out, pw, ph, pbpp, pchannels)) return -1;
    const uint64_t frame = TransferFrameBytes();
    const uint32_t T = TransferBits();
    badframenum = SettingsChanged() ? skipframes.load() : 0;

    // Without this, a read that fills only part of the array would show pieces of the previous
    // frame.
    memset(rawarray, 0, static_cast<size_t>(frame));
    const int32_t r = ReadOrbinUnheld(handle, T, 1, 1, 1, 2048, 0, 0);
    // Done whether or not the read worked, so the sensor does not run on after either outcome.
    SetIDLE(handle);
    ZlvLog(4, kFile, F, "GetLiveFrame ret=%d chipoutputsizex * chipoutputsizey * chipoutputbits_t / 8=%d", r,
            static_cast<int>(frame));
    if (r != 0) {
      // A cancelled or lost read is no frame; the exposure is over all the
      // same, so the amplifier control is released as after a frame.
      ZlvLog(4, kFile, F, "GetSingleFrame ReadImageInDDR_Orbin failed");
      WriteFPGA(handle, 49, 0);
      return -1;
    }
    // The cut comes before ShapeFrame, which fills the caller's buffer from the cropped window.
    // exposurestate becomes 5 only on this path; a failed read leaves it as it was.
    CutDdrFrame(kFile);
    ZlvLog(4, kFile, F, "  ZLVT11BASE GetSingleFrame  SOFTROI  chipoutputsizex chipoutputsize y %d %d", chipoutputsizex,
            chipoutputsizey);
    ZlvLog(4, kFile, F, "  ZLVT11BASE GetSingleFrame  SOFTROI  roixstart roiystart  %d %d", roixstart, roiystart);
    ZlvLog(4, kFile, F, "  ZLVT11BASE GetSingleFrame  SOFTROI  roixsize roiysize  %d %d", roixsize, roiysize);
    ZlvLog(4, kFile, F, debayeronoff ? "debayer" : "no debayer");
    ShapeFrame(buffer, out);
    WriteFPGA(handle, 49, 0);
    exposurestate = 5;
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Live stream

int32_t ZLVT11BASE::BeginLiveExposure(void* handle) {
  flagquit = 0;
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure");
  WriteFPGA(handle, 49, 1);
  // The exposure is programmed before the stream is brought up to date, so the first frames
  // already have the stored time.
  SetChipExposeTime(handle, camtime);
  UpdateParameters(handle);
  return 0;
}

int32_t ZLVT11BASE::StopLiveExposure(void* handle) { return StopSpiStream(handle, kFile, "StopLiveExposure"); }

void ZLVT11BASE::UpdateParameters(void* handle) {
  // The last-output copies are members because they must outlive the call; ResetParameters puts
  // them back to -1.
  UpdateSpiStream(handle, kFile, lastoutputx, lastoutputy, lastoutputbits);
}
