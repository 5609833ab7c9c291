/*
 * Runs single exposures of a CCD camera whose pixels arrive as 16-bit words in a USB stream. The
 * setters mostly store values in the register block ccdreg, and Window turns a requested window
 * into skip counts, a read-out size and a cut to be made in software. BeginSingleExposure sends
 * the block and starts the stream if none is in use, then GetSingleFrame is polled until a whole
 * frame is there and converts, cuts and copies it. flagquit ties these together: 0 means the
 * stream is set up for the present window, while 1 ends waits and makes the next exposure set it
 * up again. isReadoutData and tempreadbusy keep cooler traffic and frame reading apart.
 */
#include "ZLVABASE.h"

#include <algorithm>
#include <cstring>

#include "CMOSDLL.h"
#include "ZLVCCDFRAME.h"
#include "ZLVRECORD.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {
constexpr const char* kFile = "ZLVABASE";
// Block size of the frame stream in bytes. A frame is received as totalp whole blocks, so its size
// on the wire is a multiple of this.
constexpr uint32_t kPsize = 524288;
constexpr uint32_t kOverscanLines = 24;  // read above every window, cut off again
// Exposures longer than this get a countdown thread, which ends this many milliseconds before the
// exposure does.
constexpr double kCountdownFromMs = 3000.0;
constexpr double kCountdownPollMs = 5;
constexpr double kSlowExposureMs = 10.0;
constexpr uint8_t kEepromRequest = 0xCA;
constexpr uint16_t kEepromParts[] = {0x40, 0x80, 0xC0};
constexpr uint32_t kEepromPart = 64;
constexpr uint8_t kMarker[] = {0x23, 0x44, 0x46, 0x43};  // "#DFC"
// Bytes of one defect entry: column (2), first row (2), type (1) and end row (2), the numbers with
// the high byte first.
constexpr uint32_t kDefectEntry = 7;
constexpr uint32_t kStatusBlock = 64;
constexpr uint8_t kStatusEp = 0x81;
constexpr uint8_t kWheelRequest = 0xD0;
constexpr double kAccessorySettleMs = 100;
constexpr double kStatusSettleMs = 10;
constexpr uint8_t kSerialOut = 0x08, kSerialIn = 0x86;
constexpr uint32_t kSerialMax = 500;
constexpr uint32_t kSerialPacket = 512;
// The first two bytes of a serial packet hold its length, which leaves 510 for data.
constexpr uint32_t kSerialData = kSerialPacket - 2;
constexpr uint8_t kSerialTrailer[] = {0xEE, 0x44, 0x88, 0x00, 0x33};
constexpr uint8_t kDisplayRequest = 0xBB;
constexpr uint16_t kDisplayValue = 0x78;
constexpr double kMaxDrive = 255;

// Only the low eight bits are kept, so callers are expected to stay within 0 to 255, as the gain
// and offset ranges in GetControlMinMaxStepValue do.
uint8_t LowByte(double v) { return static_cast<uint8_t>(ZlvSaturate<uint32_t>(v) & 0xFF); }
// High byte first: the bytes 0x01 0x02 give 258.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
}  // namespace

// Sets defaults without any transfer; InitChipRegs later passes speed, exposure, gain, offset, bin
// mode and cooler drive through their setters. camtime is in milliseconds, so the default exposure
// is one second.
ZLVABASE::ZLVABASE() {
  ZlvLog(4, kFile, "ZLVABASE", "ZLVABASE()");
  IsColor = 0;
  intreadlen = 64;
  epbulkin = 0x82;
  cambits = 16;
  chipoutputbits = 16;
  camtime = 1000.0;
  camgain = 0.0;
  camoffset = 140.0;
  currentPWM = 25.5;
  pidP = 0.4;
  pidI = 90.0;
  pidD = 0.0;
  camx = ccdimagew = 5120;
  camy = ccdimageh = 3696;
  ccdchipw = 27.0;
  ccdchiph = 21.6;
  ccdpixelw = ccdpixelh = 6.0;
  // onlyStartX and onlyStartY move the cut in Window when ignoreoverscan is set.
  onlyStartX = 72, onlyStartY = 40, onlySizeX = 4520, onlySizeY = 3616;
  overScanStartX = 4656, overScanStartY = 40, overScanSizeX = 30, overScanSizeY = 3616;
  camxbin = camybin = 1;
  camchannels = 1;
  zelvicspeed = 1;
  ccdreg.PKT32 = 1;
  ccdreg.PKT46 = 30;
  ccdreg.PKT58 = 100;
  lastcamxbin = lastcamybin = 0;
  // Starts at 1 so that the first exposure takes the path that sets up the stream.
  flagquit = 1;
  psize = kPsize;
}

ZLVABASE::~ZLVABASE() { ZlvLog(4, kFile, "~ZLVABASE", "~ZLVABASE()"); }

// --- settings: they wait in the register block for the next exposure ---

int32_t ZLVABASE::SetChipExposeTime(void*, double us) {
  ZlvLog(4, kFile, "SetChipExposeTime", "SetChipExposeTime");
  // Callers give microseconds while camtime and the register count milliseconds: 20000 becomes 20.
  // camtime keeps a fraction that the integer register cannot hold.
  camtime = us * 0.001;
  ccdreg.EXPTIME = ZlvSaturate<uint32_t>(camtime);
  return 0;
}

int32_t ZLVABASE::SetChipGain(void*, double gain) {
  ZlvLog(4, kFile, "SetChipGain", "SetChipGain");
  camgain = gain;
  ccdreg.GAIN = LowByte(gain);
  return 0;
}

int32_t ZLVABASE::SetChipOffset(void*, double offset) {
  ZlvLog(4, kFile, "SetChipOffset", "SetChipOffset");
  camoffset = offset;
  ccdreg.OFFSET = LowByte(offset);
  return 0;
}

int32_t ZLVABASE::SetChipSpeed(void*, uint32_t speed) {
  ZlvLog(4, kFile, "SetChipSpeed", "SetChipSpeed");
  zelvicspeed = speed;
  ccdreg.SPEED = static_cast<uint8_t>(speed);
  return 0;
}

int32_t ZLVABASE::SetChipBitsMode(void*, uint32_t bits) {
  // Any depth other than 8 or 16 falls back to 16. The camera still delivers 16 bits, since
  // chipoutputbits is left alone; GetSingleFrame makes the 8-bit image at the end.
  cambits = bits == 8 || bits == 16 ? bits : 16;
  ZlvLog(4, kFile, "SetChipBitMode", "cambit=%d", cambits);
  return 0;
}

// Answers 0 for an available control and -1 for others, so the result must not be read as a
// boolean.
int32_t ZLVABASE::IsChipHasFunction(CONTROL_ID id) {
  static constexpr int kAvailable[] = {6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24, 25, 26, 35, 37, 44, 57};
  return std::find(std::begin(kAvailable), std::end(kAvailable), static_cast<int>(id)) != std::end(kAvailable) ? 0
                                                                                                               : -1;
}

int32_t ZLVABASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  ZlvLog(4, kFile, "GetControlMinMaxStepValue", "GetControlMinMaxStepValue");
  if (min == nullptr || max == nullptr || step == nullptr) return -1;
  // Exposure limits are in microseconds, from 1 ms to one hour in steps of 1 ms. A control missing
  // from this table gives -1 and leaves the three outputs untouched.
  static constexpr struct {
    CONTROL_ID id;
    double min, max, step;
  } kRanges[] = {{CONTROL_GAIN, 0, 63, 1},          {CONTROL_OFFSET, 0, 255, 1},
                 {CONTROL_EXPOSETIME, 1000, 3600000000.0, 1000}, {CONTROL_SPEED, 0, 1, 1},
                 {CONTROL_COOLTEMP, -50, 50, 0.5},  {CONTROL_COOLPWM, 0, 255, 1},
                 {CONTROL_MANUALPWM, 0, 255, 1},    {CONTROL_TARGETTEMP, -50, 50, 0.5},
                 {CONTROL_CFWSLOTSNUM, 0, 9, 1}};
  for (const auto& r : kRanges) {
    if (r.id != id) continue;
    *min = r.min;
    *max = r.max;
    *step = r.step;
    return 0;
  }
  return -1;
}

// --- start-up ---

int32_t ZLVABASE::InitChipRegs(void* handle) {
  ZlvLog(4, kFile, "InitChipRegs", "InitChipRegs");
  ccdreg.PKT32 = 1;
  ccdreg.PKT46 = 30;
  // Rounds the full frame up to whole blocks: 5120 x 3696 x 2 = 37847040 bytes take 73 blocks, or
  // 38273024 bytes.
  const uint64_t frame = (static_cast<uint64_t>(ccdimagew) * ccdimageh * 2 + kPsize - 1) / kPsize * kPsize;
  // The rounded size can exceed the camera's memory length, so the smaller of the two is cleared.
  const uint64_t n = std::min<uint64_t>(frame, GetChipMemoryLength());
  if (rawarray != nullptr) std::memset(rawarray, 0, n);
  if (roiarray != nullptr) std::memset(roiarray, 0, n);
  int32_t r;
  ZlvLog(4, kFile, "InitChipRegs", "MID1");
  // The first setter that fails ends the start-up with its code, and the later ones are not run.
  if ((r = SetChipSpeed(handle, zelvicspeed)) != 0) return r;
  ZlvLog(4, kFile, "InitChipRegs", "MID2");
  // camtime is in milliseconds but the setter takes microseconds, hence the factor.
  if ((r = SetChipExposeTime(handle, camtime * 1000)) != 0) return r;
  ZlvLog(4, kFile, "InitChipRegs", "MID3");
  if ((r = SetChipGain(handle, camgain)) != 0) return r;
  ZlvLog(4, kFile, "InitChipRegs", "MID4");
  if ((r = SetChipOffset(handle, camoffset)) != 0) return r;
  ZlvLog(4, kFile, "InitChipRegs", "MID5");
  if ((r = SetChipBinMode(handle, camxbin, camybin)) != 0) return r;
  ZlvLog(4, kFile, "InitChipRegs", "MID6");
  // This also puts the cooler in manual mode, because SetChipCoolPWM clears flagtempauto.
  if ((r = SetChipCoolPWM(handle, currentPWM)) != 0) return r;
  ZlvLog(4, kFile, "InitChipRegs", "MID9");
  // The result is not checked: a camera without a readable defect table still starts, with no
  // columns to repair.
  GetPreProcessInfoFromEEPROM(handle);
  return 0;
}

// Gathers three parts of 64 bytes into one 192-byte block, so that a table may run across the part
// boundaries, and parses it once all are read. It returns 0 in either case; defectcount tells
// whether there is a table.
int32_t ZLVABASE::GetPreProcessInfoFromEEPROM(void* handle) {
  ZlvLog(4, kFile, "GetPreProcessInfoFromEEPROM", "GetPreProcessInfoFromEEPROM");
  uint8_t eeprom[kEepromPart * 3] = {};
  defectcount = 0;
  for (uint32_t i = 0; i < 3; i++) {
    // A part that was not read would give entries of stale bytes: no table.
    if (vendRXD_Ex(handle, kEepromRequest, 0, kEepromParts[i], eeprom + i * kEepromPart, kEepromPart) != 0) {
      ZlvLog(4, kFile, "GetPreProcessInfoFromEEPROM", "EEPROM read failed");
      return 0;
    }
  }
  ParseDefects(eeprom, sizeof eeprom);
  return 0;
}

// Searches every byte position for the marker. After its four bytes come a count byte and then the
// entries, so a marker at 0 has its count at 4 and entries at 5, 12, 19 and so on. The search goes
// on after a match, so a later marker's table replaces an earlier one.
void ZLVABASE::ParseDefects(const uint8_t* eeprom, uint32_t length) {
  defectcount = 0;
  for (uint32_t p = 0; p + sizeof kMarker <= length; p++) {
    if (std::memcmp(eeprom + p, kMarker, sizeof kMarker) != 0) continue;
    // A count byte outside the EEPROM bytes leaves the table as it was.
    if (p + 4 >= length) continue;
    const uint32_t count = std::min<uint32_t>(eeprom[p + 4], kMaxDefects);
    uint32_t taken = 0;
    for (; taken < count; taken++) {
      const uint32_t at = p + 5 + kDefectEntry * taken;
      // An entry cut off by the end of the bytes stops the table, and only whole entries are
      // counted. With the marker at 0, 192 bytes have room for 26 entries, the last ending at byte
      // 187.
      if (at + kDefectEntry > length) break;
      defectx[taken] = Be16(eeprom + at);
      defectystart[taken] = Be16(eeprom + at + 2);
      defecttype[taken] = eeprom[at + 4];
      defectyend[taken] = Be16(eeprom + at + 5);
    }
    defectcount = static_cast<uint8_t>(taken);
  }
}

// --- window ---

void ZLVABASE::SetWantedOfMode() {
  // The 3x3 mode shrinks a 2x2 binned frame to two thirds. A camx of 2560 gives 1706, as the
  // division drops the remainder.
  wantedWidth = camx * 2 / 3;
  wantedHeight = camy * 2 / 3;
}

// Keeps the cut inside the read-out frame. An axis that does not fit is reset to its full length
// from 0, not trimmed, and the sums are made in 64 bits so that they cannot wrap.
void ZLVABASE::ClipRoi(const char* name) {
  if (static_cast<uint64_t>(roixstart) + roixsize > chipoutputsizex) {
    ZlvLog(4, name, "SetChipResolution", "roixstart %d + roixsize %d > chipoutputsizex %d", roixstart, roixsize,
           chipoutputsizex);
    roixstart = 0;
    roixsize = chipoutputsizex;
  }
  if (static_cast<uint64_t>(roiystart) + roiysize > chipoutputsizey) {
    ZlvLog(4, name, "SetChipResolution", "roiystart %d + roiysize %d > chipoutputsizey %d", roiystart, roiysize,
           chipoutputsizey);
    roiystart = 0;
    roiysize = chipoutputsizey;
  }
}

// Checks the window, then derives the skip counts for the camera and the cut for GetSingleFrame.
// Nothing is sent here: ccdreg goes out with the next exposure. binnedSkips chooses whether the
// skips are counted in binned lines or in sensor rows, and name is the log source.
int32_t ZLVABASE::Window(const char* name, bool binnedSkips, uint32_t x, uint32_t y, uint32_t xsize,
                         uint32_t ysize) {
  // 64-bit copies keep the scaling and the sums below from wrapping for any 32-bit input.
  uint64_t wx = x, wy = y, ww = xsize, wh = ysize;
  // In the 3x3 mode the request is in 3x3 pixels but the frame is read at 2x2, so 300 wanted
  // pixels need 450 read ones.
  if (bin33mode) wx = wx * 3 / 2, wy = wy * 3 / 2, ww = ww * 3 / 2, wh = wh * 3 / 2;
  // Checked in pixels of the frame the bin mode reads, so that the skipped
  // lines below the window never wrap.
  if (xsize == 0 || ysize == 0 || wx + ww > ccdimagew / camxbin || wy + wh > ccdimageh / camybin) {
    ZlvLog(4, name, "SetChipResolution",
           "x + xsize > widthmax || y + ysize > heightmax.  x=%d xsize=%d y=%d ysize=%d camx=%d camy=%d", x, xsize, y,
           ysize, camx, camy);
    return -1;
  }
  // The size asked for is kept before the scaled one replaces it; GetSingleFrame shrinks to it.
  if (bin33mode) wantedWidth = xsize, wantedHeight = ysize;
  x = static_cast<uint32_t>(wx), y = static_cast<uint32_t>(wy);
  xsize = static_cast<uint32_t>(ww), ysize = static_cast<uint32_t>(wh);
  // A new window changes the frame size, so the running stream must not be reused: the next
  // exposure initialises it again.
  flagquit = 1;
  camx = xsize;
  camy = ysize;
  // Example at bin 2 with y = 100 and ysize = 800: binned skips are 100 above and 1848 - 800 - 100
  // = 948 below, while sensor-row skips are 200 and 3696 - 2 x 900 = 1896. The check above keeps
  // both differences from going negative.
  if (binnedSkips) {
    ccdreg.SKIP_TOP = static_cast<uint16_t>(y);
    ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(ccdimageh / camybin - ysize - y);
  } else {
    ccdreg.SKIP_TOP = static_cast<uint16_t>(y * camybin);
    ccdreg.SKIP_BOTTOM = static_cast<uint16_t>(ccdimageh - camybin * (y + ysize));
  }
  // The extra rows shrink with the bin: 24 lines at bin 1, 12 at bin 2, 6 at bin 4. The cut starts
  // below them.
  const uint32_t dropped = kOverscanLines / camybin;
  if (!ignoreoverscan) {
    roixstart = x;
    roiystart = dropped;
    chipoutputsizey = ysize + kOverscanLines;
  } else {
    // Here the cut also moves by the onlyStart offsets, so the read-out is made onlyStartY lines
    // longer to keep the window's last lines in it.
    roixstart = x + onlyStartX;
    roiystart = dropped + onlyStartY;
    chipoutputsizey = onlyStartY + kOverscanLines + ysize;
  }
  ccdreg.VericalSize = static_cast<uint16_t>(chipoutputsizey);
  roixsize = xsize;
  roiysize = ysize;
  chipoutputx = chipoutputy = 0;
  // Rows are read at full width whatever the window; the columns are cut in software through
  // roixstart and roixsize.
  chipoutputsizex = ccdimagew / camxbin;
  ZlvLog(4, name, "SetChipResolution", "chipoutputx=%d chipoutputy=%d chipoutputsizex=%d chipoutputsizey=%d",
         chipoutputx, chipoutputy, chipoutputsizex, chipoutputsizey);
  ZlvLog(4, name, "SetChipResolution", "roixstart=%d roiystart=%d roixsize=%d roiysize=%d", roixstart, roiystart,
         roixsize, roiysize);
  // The offset added above can push the cut past the row: x = 0 and xsize = 5120 end at 5192, so
  // the cut goes back to columns 0 to 5119.
  ClipRoi(name);
  return 0;
}

int32_t ZLVABASE::SetChipResolution(void*, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
  return Window(kFile, false, x, y, xsize, ysize);
}

// --- exposure ---

void* ZLVABASE::ThreadCountExposureTime(void* handle) {
  // Nobody joins this thread, so it frees its own resources when it ends.
  pthread_detach(pthread_self());
  // The starter claimed the record's alive flag, so the camera stays until
  // this thread reports its end.
  ZLVABASE* cam = ZlvCameraAs<ZLVABASE>(handle);
  if (cam != nullptr) {
    // A 10 s exposure is waited on for 7 s. countedexposure was copied at the start, so a new
    // exposure time set meanwhile does not change the wait.
    const double left = cam->countedexposure - kCountdownFromMs;
    ZlvLog(4, kFile, "ThreadCountExposureTime", "leftexptime %f", left);
    const int64_t start = static_cast<int64_t>(zlvtime::NowMs());
    // Setting flagquit ends the wait at the next poll, about 5 ms later at most under normal
    // scheduling.
    while (cam->flagquit == 0 && static_cast<int64_t>(zlvtime::NowMs()) - start < left)
      zlvtime::SleepMs(kCountdownPollMs);
    ZlvLog(4, kFile, "ThreadCountExposureTime", "leftexptime %f", left);
  }
  // This gives up the claim on the camera, so cam must not be used after it. It runs even if no
  // camera was found, or the record would stay marked as busy.
  ZlvCameraThreadEnded(handle);
  return nullptr;
}

void ZLVABASE::ThreadCountExposureTimeStart(void* handle) {
  // One countdown runs at a time; an exposure begun while another is still counting leaves that
  // one as it is.
  if (ZlvCameraThreadRunning(handle)) return;
  countedexposure = camtime;
  if (ZlvStartCameraThread(handle, &camthread, ThreadCountExposureTime) == 0) {
    ZlvLog(4, "ZLVT13BASE", "ThreadCountExposureTimeStart", "\n Thread created successfully...\n");
  } else {
    ZlvLog(4, "ZLVT13BASE", "ThreadCountExposureTimeStart", "\nCan't create thread");
  }
}

// Sends the registers and the start request for every exposure, but sets up the stream only if
// flagquit is 1. Later exposures of the same window reuse the running stream and return early.
int32_t ZLVABASE::BeginSingleExposure(void* handle) {
  ZlvLog(4, kFile, "BeginSingleExposure", "BeginSingleExposure");
  // Frames queued before this exposure are stale. Emptied from the reader's
  // side, so that the stream's event thread is not disturbed.
  DiscardAsyZCamFrames(handle);
  // This call fills totalp and patchnumber, so it must come before the frame size is worked out
  // below.
  const int32_t sent = sendRegisterZELVICOld(handle, ccdreg, psize, &totalp, &patchnumber);
  ZlvLog(4, kFile, "BeginSingleExposure", "psize=%d totalp=%d patchnumber=%d", psize, totalp, patchnumber);
  const int32_t began = beginVideo(handle);
  // The countdown ends on the stop flag: it starts once a stale one is cleared.
  const bool countdown = camtime > kCountdownFromMs;
  readp = 0;
  // The camera exposes only when both requests went through.
  const int32_t requests = sent | began;
  const int32_t answer = requests == 0 ? ZELVIC_READ_DIRECTLY : requests;
  if (flagquit == 0) {
    if (countdown) ThreadCountExposureTimeStart(handle);
    return answer;
  }
  flagquit = 0;
  if (countdown) ThreadCountExposureTimeStart(handle);
  ZlvLog(4, kFile, "BeginSingleExposure", "Start Aysnc Live Read");
  // The stream delivers whole blocks, so its frame length is blocks times block size, not the
  // window's bytes. It is passed on as a signed 32-bit number, hence the limit in the test below.
  const uint64_t frame = static_cast<uint64_t>(totalp) * psize;
  const bool streaming = frame <= INT32_MAX &&
                         InitAsyZCamLive(handle, ccdreg.LineSize, ccdreg.VericalSize, chipoutputbits,
                                         static_cast<int32_t>(frame)) == 0 &&
                         BeginAsyZCamLive(handle) == 1;
  if (!streaming) {
    // No frame can come: refused, and the next exposure sets the stream up again.
    ZlvLog(4, kFile, "BeginSingleExposure", "stream not started");
    // Besides forcing a new set-up, this ends the countdown thread that may have been started just
    // above.
    flagquit = 1;
    return -1;
  }
  // Tells CancelExposingAndReadout and DisConnectCamera that there is a stream to stop.
  islive = 1;
  return answer;
}

// Sends the cancel byte and leaves flagquit and the stream alone, so the next exposure reuses the
// stream. CancelExposingAndReadout is the one that tears it down.
int32_t ZLVABASE::CancelExposing(void* handle) {
  ZlvLog(4, kFile, "CancelExposing", "CancelExposing");
  uint8_t cmd = 0x00;
  return iTXD_Ex(handle, &cmd, 1, epout);
}

int32_t ZLVABASE::CancelExposingAndReadout(void* handle) {
  ZlvLog(4, kFile, "CancelExposingAndReadout", "CancelExposingAndReadout");
  // Set before the transfer, so that the countdown and a waiting GetSingleFrame give up without
  // waiting for the camera's answer.
  flagquit = 1;
  uint8_t cmd = 0xFF;
  const int32_t r = iTXD_Ex(handle, &cmd, 1, epout);
  // The part of the frame already assembled would be taken for the start of
  // the next one: the stream stops (bounded by its own drain) and the next
  // exposure starts it afresh.
  if (islive) {
    StopAsyZCamLive(handle);
    islive = 0;
  }
  return r;
}

// This class refuses live mode: start, stop and frame calls all return -1 and send nothing.
int32_t ZLVABASE::BeginLiveExposure(void*) {
  ZlvLog(4, kFile, "BeginLiveExposure", "BeginLiveExposure");
  return -1;
}

int32_t ZLVABASE::StopLiveExposure(void*) {
  ZlvLog(4, kFile, "StopLiveExposure", "StopLiveExposure");
  return -1;
}

int32_t ZLVABASE::GetLiveFrame(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) {
  ZlvLog(4, kFile, "GetLiveFrame", "GetLiveFrame");
  return -1;
}

double ZLVABASE::GetReadingProgress(void* handle) {
  const StreamRecord* s = ZlvStreamOf(handle);
  const double frame = static_cast<double>(static_cast<uint32_t>(chipoutputsizex * chipoutputsizey * chipoutputbits / 8));
  // The count is loaded atomically because the stream can change it while this runs. No stream
  // record counts as no progress.
  const int64_t got = s != nullptr ? __atomic_load_n(&s->RawDataLen, __ATOMIC_RELAXED) : 0;
  // The percentage is taken against the window's own read-out size and is not capped at 100.
  readprogress = frame != 0 && got > 0 ? static_cast<double>(got) * 100 / frame : 0.0;
  return readprogress;
}

int32_t ZLVABASE::DisConnectCamera(void* handle) {
  ZlvLog(4, kFile, "DisConnectCamera", "DisConnectCamera");
  // The stream is stopped before the handle is closed, since its transfers still use that handle.
  if (islive) StopAsyZCamLive(handle);
  islive = 0;
  closeCamera(handle);
  return 0;
}

// --- frame ---

void ZLVABASE::ConvertDataBIN11(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  // skip counts 16-bit pixels ahead of the image, so a skip of 10 drops 20 bytes. Source and
  // target overlap, which is why this is memmove and not memcpy.
  std::memmove(data, data + 2u * skip, 2ull * w * h);
  SWIFT_MSBLSB16BITS(data, w, h);
}

void ZLVABASE::ConvertDataBIN22(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  ConvertDataBIN11(data, w, h, skip);
}

void ZLVABASE::ConvertDataBIN44(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip) {
  zlvccd::PairMeans(data, w, h, skip);
}

// Works on the cut image in roiarray, so it must run after the cut and before the copy to the
// caller. The 3x3 mode does not use it. SKIP_TOP is taken in sensor rows, as SetChipResolution
// stores it.
void ZLVABASE::RepairDefects() {
  // The table counts sensor pixels; the delivered image is binned and cut:
  // delivered row r is read-out line r + roiystart, and read-out line l
  // (after the lines read above the window) sensor row SKIP_TOP + l x bin.
  const int64_t dropped = kOverscanLines / camybin;
  for (uint32_t i = 0; i < defectcount; i++) {
    // Signed 64-bit values let a defect left of or above the window come out negative instead of
    // wrapping.
    const int64_t x = static_cast<int64_t>(defectx[i]) / camxbin - roixstart;
    // Example at bin 2 with SKIP_TOP = 200 and roiystart = dropped = 12: top is 100, so a defect
    // on sensor rows 300 to 500 covers delivered rows 150 - 100 = 50 to 250 - 100 = 150.
    const int64_t top = ccdreg.SKIP_TOP / static_cast<int64_t>(camybin) + roiystart - dropped;
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(defectystart[i]) / camybin - top);
    const int64_t end = static_cast<int64_t>(defectyend[i]) / camybin - top;
    // Leaves out defects beside the window and those that end above it.
    if (x < 0 || x >= roixsize || end <= first) continue;
    ZLVBadLineProc(roiarray, roixsize, roiysize, chipoutputbits, static_cast<uint32_t>(x),
                   static_cast<uint32_t>(first), defecttype[i],
                   static_cast<uint32_t>(std::min<int64_t>(end, roiysize)), true);
  }
}

// Called repeatedly until a frame is there. A result of -1 with flagquit still 0 means that no
// frame was ready; the failures that cannot be cured by another try set flagquit to 1 first.
int32_t ZLVABASE::GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                 uint8_t* buffer) {
  const char* F = "GetSingleFrame";
  if (w == nullptr || h == nullptr || bpp == nullptr || channels == nullptr || buffer == nullptr) return -1;
  // A temperature read in progress is allowed to finish before the frame is taken. flagquit ends
  // this wait too, so a cancel cannot leave it hanging.
  while (tempreadbusy != 0 && flagquit == 0) {
    zlvtime::SleepMs(1);
    ZlvLog(4, kFile, F, "Wait Temp Read && flagquit");
  }
  *w = bin33mode ? wantedWidth : roixsize;
  *h = bin33mode ? wantedHeight : roiysize;
  *channels = camchannels;
  const uint64_t capacity = GetChipMemoryLength();
  const uint64_t frame = static_cast<uint64_t>(totalp) * psize;
  // Bytes the conversion needs: the lines at two bytes a pixel, plus the skipped pixels at the
  // front.
  const uint64_t readout = static_cast<uint64_t>(ccdreg.LineSize) * ccdreg.VericalSize * 2 + ccdreg.SKIP_PIX * 2ull;
  // The stream's frame, the conversion and the cut must stay in the buffers.
  if (rawarray == nullptr || roiarray == nullptr || frame > capacity || readout > frame ||
      static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey * 2 > capacity) {
    ZlvLog(4, kFile, F, "frame of %u blocks of %u bytes does not fit the buffer", totalp, psize);
    // No frame of this geometry can be delivered: the SDK must not retry.
    flagquit = 1;
    return -1;
  }
  std::memset(rawarray, 0, std::min<uint64_t>(capacity, static_cast<uint64_t>(chipoutputsizex) * chipoutputsizey *
                                                            chipoutputbits / 8));
  // From here until it is cleared, GetChipCoolTemp answers from memory and SetChipCoolPWM sends
  // nothing. Each way out below has to clear it, or the cooler would stay locked out.
  isReadoutData = 1;
  const uint32_t n = ReadAsyZCamLiveFrame(handle, rawarray, nullptr);
  if (n != frame) {
    // For exposures of 10 ms or more a short sleep keeps the polling caller from spinning; shorter
    // ones retry at once so as not to lose time.
    if (camtime >= kSlowExposureMs) zlvtime::SleepMs(1);
    // The cooler may speak again until a frame is there.
    isReadoutData = 0;
    return -1;
  }
  ZlvLog(4, kFile, F, "SUCCESS TO GET AN IMAGE");
  if (camxbin == 1 && camybin == 1) {
    ConvertDataBIN11(rawarray, chipoutputsizex, chipoutputsizey, ccdreg.SKIP_PIX);
  } else if (camxbin == 2 && camybin == 2) {
    ConvertDataBIN22(rawarray, chipoutputsizex, chipoutputsizey, ccdreg.SKIP_PIX);
  } else if (camxbin == 4 && camybin == 4) {
    ConvertDataBIN44(rawarray, chipoutputsizex, chipoutputsizey, ccdreg.SKIP_PIX);
  }
  isReadoutData = 0;
  // The frame is taken: a failure to cut or shrink it loses it, and a retry
  // would wait for a frame the camera never sends.
  if (ZELVICImageROI(rawarray, chipoutputsizex, chipoutputsizey, chipoutputbits, roiarray, roixstart, roiystart,
                     roixsize, roiysize) != 0) {
    flagquit = 1;
    return -1;
  }
  if (bin33mode) {
    ZlvLog(4, kFile, F, "BIN22 TO 33: ZLVImgResize(roixsize,roiysize,wantedWidth,wantedHeight) %d %d %d %d", roixsize,
           roiysize, wantedWidth, wantedHeight);
    // Shrinks straight into the caller's buffer, for instance from 450 read columns to 300 wanted
    // ones.
    if (ZLVImgResize(roiarray, chipoutputbits, camchannels, roixsize, roiysize, buffer, wantedWidth, wantedHeight) !=
        0) {
      flagquit = 1;
      return -1;
    }
  } else {
    RepairDefects();
    // All 16 bits are copied even when 8 are wanted, so the caller's buffer must hold the 16-bit
    // image: 1000 x 1000 pixels need 2000000 bytes in both depths.
    std::memcpy(buffer, roiarray, static_cast<size_t>(roixsize) * roiysize * chipoutputbits / 8);
  }
  // The reduction works in place in the caller's buffer and comes last, because the steps before
  // it expect 16-bit pixels.
  if (cambits == 8) {
    ZlvLog(4, kFile, F, "cambit=8. call RAW16 TO RAW 8 FUNCTION");
    ImgProcess_RAW16_TO_RAW8(buffer, *w, *h);
    *bpp = 8;
  } else if (cambits == 16) {
    ZlvLog(4, kFile, F, "cambit=16. Do Nothing");
    *bpp = 16;
  } else {
    ZlvLog(4, kFile, F, "cambits=%d. NOT SUPPORT!!", cambits);
    *bpp = 16;
  }
  return 0;
}

// --- cooler: the library's regulation loop ---

double ZLVABASE::GetChipCoolTemp(void* handle) {
  ZlvLog(4, kFile, "GetChipCoolTemp", "GetChipCoolTemp flagtempauto=%d isReadoutData=%d",
         static_cast<int>(flagtempauto), static_cast<int>(isReadoutData));
  // Under automatic regulation, or while a frame is being taken, the stored temperature is
  // returned without a transfer.
  if (flagtempauto || isReadoutData) return currentTEMP;
  int16_t raw = 0;
  // GetSingleFrame waits while this is set, so it must be cleared whether or not the read
  // succeeds.
  tempreadbusy = 1;
  const int32_t r = ReadCoolerStatus(handle, intreadlen & 0xFF, &raw, nullptr);
  tempreadbusy = 0;
  // A failed read keeps the last temperature instead of one made of 0 mV.
  if (r == 0) {
    // A raw reading of 1000 stands for 1024 mV.
    currentmV = raw * 1.024;
    currentTEMP = mVToDegree(currentmV);
  }
  return currentTEMP;
}

int32_t ZLVABASE::SetChipCoolPWM(void* handle, double pwm) {
  ZlvLog(4, kFile, "SetChipCoolPWM", "SetChipCoolPWM");
  // A manual drive ends automatic regulation, so the old target is replaced and flagtempauto
  // cleared.
  targetTEMP = -100.0;
  currentPWM = pwm;
  flagtempauto = 0;
  // The new drive is remembered, but nothing is sent while a frame is being taken; the caller sees
  // -1.
  if (isReadoutData) return -1;
  // The drive is one byte: beyond it the camera gets the full drive, not a wrapped one.
  double p = pwm;
  // Written as a negated comparison so that NaN also becomes 0. A drive of -5 gives 0 and one of
  // 300 gives 255.
  if (!(p >= 0)) p = 0;
  if (p > kMaxDrive) p = kMaxDrive;
  return setKM305FromInterrupt(handle, static_cast<uint8_t>(p), 0xFF);
}

int32_t ZLVABASE::AutoTempControl(void* handle, double target) {
  targetTEMP = target;
  ControlCamTempOutsideReadout(handle, kMaxDrive, tempreadbusy);
  // From now on GetChipCoolTemp returns the stored temperature, until SetChipCoolPWM clears the
  // flag.
  flagtempauto = 1;
  return 0;
}

int32_t ZLVABASE::GetHumidity(void*, double* humidity) {
  if (humidity == nullptr) return -1;
  *humidity = camhumidity * 0.001;
  return 0;
}

double ZLVABASE::GetChipHumidity(void*) { return camhumidity * 0.001; }

// --- filter wheel, shutter, trigger, status ---

int32_t ZLVABASE::ReadStatus(void* handle, uint8_t* block) {
  // Cleared first because callers such as GetCameraStatus pass the block on even after a failed
  // read.
  std::memset(block, 0, kStatusBlock);
  return iRXD_Ex(handle, block, kStatusBlock, kStatusEp);
}

int32_t ZLVABASE::SendOrder2CFW(void* handle, char* order, uint32_t) {
  if (order == nullptr) return -1;
  ZlvLog(4, kFile, "SendOrder2CFW", "SendOrder2CFW order=%c", order[0]);
  // The previous order is kept as the answer GetCFWStatus gives when the status cannot be read.
  // Both fields move on even if the new order is then refused.
  lastcfworder = cfworder;
  cfworder = order[0];
  int32_t r = -1;
  // One character, '0' to '8', names the position; anything else is not sent and gives -1.
  if (order[0] >= '0' && order[0] <= '8') {
    uint8_t c = static_cast<uint8_t>(order[0]);
    r = vendTXD(handle, kWheelRequest, &c, 1);
  }
  if (r != 0) ZlvLog(4, kFile, "SendOrder2CFW", "Error");
  zlvtime::SleepMs(kAccessorySettleMs);
  return r;
}

// The wheel's position in byte 9 counts from 1 and the answer from '0', so 3 is returned as '2'.
int32_t ZLVABASE::GetCFWStatus(void* handle, char* status) {
  if (status == nullptr) return -1;
  uint8_t block[kStatusBlock];
  const int32_t r = ReadStatus(handle, block);
  if (r != 0) {
    ZlvLog(4, kFile, "GetCFWStatus", "Error cfw status(range 0-n) %c", lastcfworder);
    *status = lastcfworder;
  } else {
    *status = static_cast<char>(static_cast<uint8_t>('0' + block[9] - 1));
    ZlvLog(4, kFile, "GetCFWStatus", "cfw status(range 0-n) %c number:%d", *status, block[9]);
  }
  zlvtime::SleepMs(kAccessorySettleMs);
  return r;
}

int32_t ZLVABASE::IsCFWPlugged(void*) { return 0; }

int32_t ZLVABASE::ControlShutter(void*, uint8_t state) {
  ZlvLog(4, kFile, "ControlShutter", "ControlShutter");
  // Stored in the register block, so the shutter state reaches the camera with the next exposure.
  // States other than 0 and 1 become 0.
  ccdreg.SHUTTER = state == 0 || state == 1 ? state : 0;
  zlvtime::SleepMs(kAccessorySettleMs);
  return 0;
}

int32_t ZLVABASE::GetShutterStatus(void* handle) {
  ZlvLog(4, kFile, "GetShutterStatus", "GetShutterStatus");
  uint8_t block[kStatusBlock];
  const int32_t r = ReadStatus(handle, block);
  zlvtime::SleepMs(kAccessorySettleMs);
  // On success the result is the status byte itself, otherwise the error code of the read.
  return r == 0 ? block[11] : r;
}

int32_t ZLVABASE::SetTrigerFunction(void* handle, bool on) {
  ZlvLog(4, kFile, "SetTrigerFunction", "SetTrigerFunction");
  // Sent at once, unlike the shutter state, which waits in the register block.
  uint8_t cmd[2] = {0xFE, static_cast<uint8_t>(on ? 1 : 0)};
  return iTXD_Ex(handle, cmd, sizeof cmd, epout);
}

// status must have room for 64 bytes, since the whole block is copied.
int32_t ZLVABASE::GetCameraStatus(void* handle, uint8_t* status) {
  if (status == nullptr) return -1;
  uint8_t block[kStatusBlock];
  const int32_t r = ReadStatus(handle, block);
  // A failed read hands back no stale bytes.
  std::memcpy(status, block, kStatusBlock);
  zlvtime::SleepMs(kStatusSettleMs);
  return r;
}

// --- serial pass-through ---

int32_t ZLVABASE::SetInterCamSerialParam(void* handle, uint32_t param) {
  if (param > 4) {
    zlvtime::SleepMs(kStatusSettleMs);
    return -1;
  }
  uint8_t cmd[2] = {0x31, static_cast<uint8_t>(param)};
  // The result of the transfer is not passed on: 0 means that the parameter was in range.
  iTXD_Ex(handle, cmd, sizeof cmd, epout);
  zlvtime::SleepMs(kStatusSettleMs);
  return 0;
}

int32_t ZLVABASE::InterCamSerialTX(void* handle, char* data, uint32_t length) {
  // 500 bytes are accepted and 501 refused. A null pointer is allowed with length 0, in which case
  // the data transfer is empty and the trailer still follows.
  if (length > kSerialMax || (data == nullptr && length != 0)) return -1;
  iTXD_Ex(handle, reinterpret_cast<uint8_t*>(data), static_cast<int32_t>(length), kSerialOut);
  zlvtime::SleepMs(kStatusSettleMs);
  // The trailer is copied because the transfer call takes a pointer to writable bytes and the
  // constant is not writable.
  uint8_t trailer[sizeof kSerialTrailer];
  std::memcpy(trailer, kSerialTrailer, sizeof trailer);
  iTXD_Ex(handle, trailer, sizeof trailer, kSerialOut);
  zlvtime::SleepMs(kStatusSettleMs);
  return 0;
}

int32_t ZLVABASE::InterCamSerialRX(void* handle, char* data) {
  if (data == nullptr) return -1;
  uint32_t n = 0;
  for (int packet = 0; packet < 2; packet++) {
    uint8_t buf[kSerialPacket] = {};
    // A failed read holds no data; a length past the packet is cut to it.
    n = iRXD_Ex(handle, buf, kSerialPacket, kSerialIn) == 0 ? std::min<uint32_t>(Be16(buf), kSerialData) : 0;
    if (n != 0) {
      std::memcpy(data, buf + 2, n);
      // The text is terminated here, so data needs room for 511 bytes: 510 of text and the zero.
      data[n] = 0;
    }
  }
  zlvtime::SleepMs(kStatusSettleMs);
  return static_cast<int32_t>(n);
}

// --- display ---

int32_t ZLVABASE::InterCamOledOnOff(void* handle, uint8_t on) {
  // Only 1 switches the display on; every other value switches it off.
  uint8_t b = on == 1 ? 0xAF : 0xAE;
  return vendTXD_Ex(handle, kDisplayRequest, kDisplayValue, 0, &b, 1);
}

// The remaining display calls send nothing. This one reports success, while brightness and text
// lines report -1.
int32_t ZLVABASE::Send2OledFast(void*, uint8_t*) { return 0; }
int32_t ZLVABASE::SetInterCamOledBrightness(void*, uint8_t) { return -1; }
int32_t ZLVABASE::SendFourLine2InterCamOled(void*, char*, char*, char*, char*) { return -1; }
int32_t ZLVABASE::SendTwoLine2InterCamOled(void*, char*, char*) { return -1; }
int32_t ZLVABASE::SendOneLine2InterCamOled(void*, char*) { return -1; }
