/*
 * Runs cooled cameras whose line and frame length are set in the FPGA, while shutter line, offset
 * and gain go to the sensor. SetChipExposeTime works out hmax and vmax through TimingFor and keeps
 * them in fields; in live mode it sends them at once, and both Begin methods send the kept values
 * again. It therefore has to run before an exposure is started. Live frames travel over the
 * stream, single frames are read out of the frame memory by GetSingleFrame, and the window and
 * depth code comes from ZLVT06SENSOR.
 */
#include "ZLVT06COOLBASE.h"

#include <algorithm>
#include <cstring>

#include "ZLVRECORD.h"
#include "ZLVTIME.h"

namespace {

constexpr const char* kFile = "ZLVT06COOLBASE";
constexpr uint32_t kMono = 4010, kColour = 4011;

// Beside the line's common and cooler controls, answered by all three
// models; the frame-memory controls by 4010 and 4011, the colour ones by 4011
// only.
constexpr CONTROL_ID kControls[] = {CONTROL_GUIDEPORT, CONTROL_AMPV,   CONTROL_VCAMONOFF, CONTROL_CFWSLOTSNUM,
                                    CONTROL_DDR,       CONTROL_LPMODE, CAM_SINGLEMODE,    CAM_LIVEMODE};
constexpr CONTROL_ID kDdrControls[] = {CONTROL_DDRBUFFERCAP, CONTROL_DDRBUFFERTHRESHOLD};

// Beside the line's common and white-balance ranges; the cooler's go to 100 degrees.
constexpr ZlvtRange kRanges[] = {
    {CONTROL_GAIN, 0.0, 51.0, 1.0},          {CONTROL_OFFSET, 0.0, 1023.0, 1.0},
    {CONTROL_USBTRAFFIC, 0.0, 60.0, 1.0},    {CONTROL_COOLTEMP, -50.0, 100.0, 0.5},
    {CONTROL_TARGETTEMP, -50.0, 100.0, 0.5}, {CONTROL_COOLPWM, 0.0, 255.0, 1.0},
    {CONTROL_MANUALPWM, 0.0, 255.0, 1.0},    {CONTROL_AMPV, 0.0, 2.0, 1.0},
    {CONTROL_CFWSLOTSNUM, 0.0, 9.0, 1.0},    {CONTROL_DDR, 0.0, 1.0, 1.0},
};

}  // namespace

namespace zlvt06cool {

// The exposure is the distance from shs to vmax, and shs never drops below 10. With hmax_ref 7032,
// vmax_ref 2145, traffic 50, no superspeed and a period of 0.04 us, a line lasts 473.28 us. An
// exposure of 20000 us is about 42 lines and puts shs near 2102; one of 2 seconds is about 4226
// lines, so vmax grows to about 4236 with shs at 10.
Timing TimingFor(double us, uint32_t hmax_ref, uint32_t vmax_ref, uint32_t traffic, bool superspeed,
                 double pixelperiod) {
  Timing t;
  const uint64_t hmax = hmax_ref + 80ull * traffic + (superspeed ? 0 : 800);
  t.hmax = static_cast<uint32_t>(std::min<uint64_t>(hmax, 0xFFFFFFFFu));
  t.vmax = vmax_ref;
  // A negative or NaN exposure is no exposure.
  const double rows = (us > 0 ? us : 0.0) / (static_cast<double>(hmax) * pixelperiod);
  const int64_t shs = ZlvSaturate<int64_t>(static_cast<double>(vmax_ref) - rows);
  if (shs >= 10 && shs <= 0xFFFFFF) {
    t.shs = static_cast<uint32_t>(shs);
    return t;
  }
  // The frame grows to the exposure, up to what the 32-bit register holds.
  const int64_t v = ZlvSaturate<uint32_t>(rows + 10);
  // A shutter line above 0xFFFFFF ends up here: the frame keeps its length and shs is held to the
  // three bytes its register takes.
  if (v < vmax_ref) {
    t.vmax = vmax_ref;
    t.shs = static_cast<uint32_t>(std::clamp<int64_t>(shs, 10, 0xFFFFFF));
  } else {
    t.vmax = static_cast<uint32_t>(v);
    t.shs = 10;
  }
  return t;
}

}  // namespace zlvt06cool

ZLVT06COOLBASE::ZLVT06COOLBASE() : ZLVT06SENSOR(kFile) {
  epbulkin = 0x81;
  intreadlen = 64;
  cambits = 16;
  SetSensorSize(3056, 2048, 2.4);
  usbtraffic = 50;
  ddrvalue = 1;
  // Micrometres here, where the other bases keep millimetres.
  ccdchipw = 7334.4;
  ccdchiph = 4915.2;
  camchannels = 1;
  bayerpattern = 1;
  flagquit = 1;
  // These are the 16-bit line lengths, in step with cambits above, until SetChipResolution
  // replaces them.
  hmax_ref = is_superspeed == 1 ? 1008 : 7032;
  lpmode = 0;
  vmax_ref = 2145;
  camtime = 20000.0;
  zelvicspeed = 0;
  streammode = 0;
  camred2green = camblue2green = camgreen = 128.0;
  camgain = 30.0;
  camoffset = 0.0;
  ZlvLog(4, kFile, "ZLVT06COOLBASE", "ZLVT06COOLBASE");
}

// Sends the low byte only; wider values go out through WriteSensorLsbFirst, as in the two methods
// below.
int32_t ZLVT06COOLBASE::WriteCMOS(void* handle, uint16_t reg, uint16_t value) {
  return WriteSensor(handle, reg, static_cast<uint8_t>(value & 0xFF));
}

void ZLVT06COOLBASE::WriteCMOSSHS(void* handle, uint32_t shs) { WriteSensorLsbFirst(handle, 0x3034, shs, 3); }

void ZLVT06COOLBASE::WriteCMOSOffset(void* handle, uint32_t offset) { WriteSensorLsbFirst(handle, 0x3015, offset, 2); }

// The argument is the gain setting, not a register word: GainWord turns 30 into 270, or into 300
// in LP mode.
void ZLVT06COOLBASE::WriteCMOSGain(void* handle, uint32_t gain) {
  zlvt06::WriteGainSet(*this, handle, static_cast<double>(gain), lpmode == 1);
}

// Reads streammode, cambits, ddrvalue, lpmode and camampv as well as the time, so those have to be
// in place before the call.
int32_t ZLVT06COOLBASE::SetChipExposeTime(void* handle, double us) {
  const char* F = "SetChipExposeTime";
  camtime = us;
  isexposureupdate = 1;
  ZlvLog(4, kFile, F, "SetChipExposeTime %f", us);
  const bool live = streammode == 1;
  if (live) {
    if (ddrvalue == 1) {
      EnableDDR(handle);
    } else {
      DisableDDR(handle);
    }
  } else {
    // Single frames are read from the frame memory, so it is switched on whatever ddrvalue says.
    EnableDDR(handle);
  }
  const bool slow = !live && cambits != 8;
  // The period used in the calculation and the value in FPGA register 11 must change together. For
  // 11832 clocks a line lasts about 473 us when slow and 237 us otherwise.
  pixelperiod = slow ? 0.04 : 0.02;
  WriteFPGA(handle, 11, slow ? 2 : 1);

  const zlvt06cool::Timing t =
      zlvt06cool::TimingFor(camtime, hmax_ref, vmax_ref, usbtraffic, is_superspeed == 1, pixelperiod);
  hmax = t.hmax;
  vmax = t.vmax;
  ZlvLog(4, kFile, F, "hmax %x vmax %x shs %x", hmax, vmax, t.shs);

  // Single mode skips this block: its vmax and hmax wait in the fields until BeginSingleExposure.
  // In live mode register 35 goes to 0 before the timing is written and back to 1 after it.
  if (live) {
    WriteFPGA(handle, 35, 0);
    WriteFPGA(handle, 1, 1);
    zlvtime::SleepMs(10);
    WriteFPGA(handle, 1, 0);
    SetPatchVPosition(handle, 8000);
    WriteFPGA(handle, 37, 0);
    WriteFPGA(handle, 38, vmax <= 8000 ? 3 : 2);
    WriteFPGA(handle, 36, 0);
    WriteFPGA(handle, 40, 2);
    SetVMAX(handle, vmax);
    SetHMAX(handle, hmax);
    WriteFPGA(handle, 35, 1);
  }

  // The sum is made in 64 bits so that it cannot wrap. Passing the test also means that vmax - 10
  // lies beyond vmax_ref, so the window has lines in it: vmax_ref 2111 and vmax 4236 give 2111 to
  // 4226.
  if (static_cast<uint64_t>(vmax_ref) + 10 < vmax) {
    SetAMPVStartPosition(handle, vmax_ref);
    SetAMPVEndPosition(handle, vmax - 10);
    ZlvLog(4, kFile, F, " ampv position  %d %d", vmax_ref, vmax - 10);
    // Single mode switches the control on for every frame this long; in live mode a camampv of 2
    // keeps it off, and a value other than 0, 1 or 2 leaves it as it was.
    if (!live || camampv == 0.0 || camampv == 1.0) {
      AMPVControl(handle, 1);
    } else if (camampv == 2.0) {
      AMPVControl(handle, 0);
    }
    ZlvLog(4, kFile, F, "ampv = %f", camampv);
  } else {
    AMPVControl(handle, 0);
    ZlvLog(4, kFile, F, " ampv = 000");
  }

  WriteCMOSSHS(handle, t.shs);
  // The offset is sent unscaled at every depth, unlike the uncooled camera's OffsetWord.
  WriteCMOSOffset(handle, ZlvSaturate<uint16_t>(camoffset));
  WriteCMOSGain(handle, ZlvSaturate<uint32_t>(camgain));
  return 0;
}

int32_t ZLVT06COOLBASE::SetChipGain(void* handle, double gain) {
  return ExposeSetting(handle, kFile, "SetChipGain", "camgain %f", gain, &camgain, &isgainupdate);
}

int32_t ZLVT06COOLBASE::SetChipOffset(void* handle, double offset) {
  return ExposeSetting(handle, kFile, "SetChipOffset", "camoffset %f", offset, &camoffset, &isoffsetupdate);
}

// Live mode only changes fields. Any other mode also runs a 0.5-second timing, which overwrites
// camtime, so the wanted exposure has to be set after this call.
int32_t ZLVT06COOLBASE::SetStreamMode(void* handle, uint8_t mode) {
  ZlvLog(4, kFile, "SetStreamMode", "ZLVT07BASE SetStreamMode %d", mode);
  if (mode == 1) {
    streammode = 1;
    ddrvalue = 0;
    return 0;
  }
  // Both fields must change before SetChipExposeTime, which branches on streammode.
  streammode = 0;
  ddrvalue = 1;
  SetChipExposeTime(handle, 500000.0);
  AMPVControl(handle, 1);
  SetIDLE(handle);
  zlvtime::SleepMs(100);
  ReleaseIDLE(handle);
  return 0;
}

uint32_t ZLVT06COOLBASE::GeDDRBufferThreshold() { return 12635; }

double ZLVT06COOLBASE::GetDDR(void* handle) { return ReportFill(handle, kFile, streammode == 1); }

int32_t ZLVT06COOLBASE::StopLiveExposure(void*) {
  ZlvLog(4, kFile, "StopLiveExposure", "StopLiveExposure");
  RaiseStop();
  return 0;
}

// The stop flag goes up before the wait, so that a camera thread watching it can end instead of
// running out its time.
int32_t ZLVT06COOLBASE::Cancel(void* handle, const char* function) {
  ZlvLog(4, kFile, function, "ZLVT06COOLBASE %s", function);
  flagquit = 1;
  WaitCameraThread(handle, kFile, function);
  islive = 0;
  flagquit = 1;
  // The remembered window and depth are emptied; SetChipBitsMode relies on ReapplyWindow to cope
  // with that.
  lastx = lasty = lastxsize = lastysize = lastcambits = 0;
  return 0;
}

int32_t ZLVT06COOLBASE::CancelExposing(void* handle) { return Cancel(handle, "CancelExposing"); }

int32_t ZLVT06COOLBASE::CancelExposingAndReadout(void* handle) { return Cancel(handle, "CancelExposingAndReadout"); }

int32_t ZLVT06COOLBASE::DisConnectCamera(void* handle) {
  const char* F = "DisConnectCamera";
  ZlvLog(4, kFile, F, "ZLVT06COOLBASE DisConnectCamera");
  return ZLVTDDRCOOLBASE::DisConnectCamera(handle);
}

int32_t ZLVT06COOLBASE::IsChipHasFunction(CONTROL_ID id) {
  if (camtype == kColour) {
    if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
    return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, kControls, kDdrControls, kZlvtColourControls},
                          kFile, id);
  }
  if (camtype == kMono) {
    return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, kControls, kDdrControls}, kFile, id);
  }
  return ZlvtHasControl({kZlvtCommonControls, kZlvtCoolerControls, kControls}, kFile, id);
}

int32_t ZLVT06COOLBASE::GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step) {
  return ZlvtRangeOf({kZlvtCommonRanges, kZlvtWhiteBalanceRanges, kRanges}, kFile, id, min, max, step);
}

int32_t ZLVT06COOLBASE::BeginSingleExposure(void* handle) {
  ZlvLog(4, kFile, "BeginSingleExposure", "BeginSingleExposure");
  if (ZlvStreamLive(handle)) StopStream(handle);
  if (cambits == 16) {
    for (uint16_t reg = 18; reg <= 21; reg++) WriteFPGA(handle, reg, 64);
  }
  flagquit = 0;
  SetDDRFullSize(handle, 30000);
  // The memory, lock and timing setup is done between SetIDLE and ReleaseIDLE, so the exposure
  // starts with all of it in place.
  SetIDLE(handle);
  EnableLock(handle);
  EnableDDR(handle);
  EnableReadFromDDR(handle);
  ClearDDRPulse(handle);
  SetPatchVPosition(handle, 0xFFFFFFFF);
  SetLockFrames(handle, 2);
  SetPatchFramePosition(handle, 2);
  // These are the values from the last SetChipExposeTime; nothing is recalculated here.
  SetVMAX(handle, vmax);
  SetHMAX(handle, hmax);
  // The field itself is changed, so a later live exposure finds 1 here and no longer the user's
  // choice.
  camampv = 1.0;
  AMPVControl(handle, 1);
  ClearDDRPulse(handle);
  ReleaseIDLE(handle);
  exposurestate = 1;
  return 0;
}

int32_t ZLVT06COOLBASE::BeginLiveExposure(void* handle) {
  const char* F = "BeginLiveExposure";
  flagquit = 0;
  SetDDRFullSize(handle, 30000);
  ZlvLog(4, kFile, F, "ZLVT06COOLBASE BeginLiveExposure");
  // Runs ahead of the timing writes below, which send vmax and hmax as they stand after it.
  ReSetParams2cam(handle);
  if (StartStream(handle, kFile, F) != 0) {
    // The stop flag goes back up and islive is left alone, so a failed start does not look like a
    // running session.
    flagquit = 1;
    return -1;
  }
  islive = 1;
  SetIDLE(handle);
  ClearDDRPulse(handle);
  SetPatchVPosition(handle, livepatchposition);
  SetLockFrames(handle, 2);
  SetPatchFramePosition(handle, 2);
  SetVMAX(handle, vmax);
  SetHMAX(handle, hmax);
  // Frames asked for before the start are forgotten.
  DiscardQueue(handle);
  // Comes after DiscardQueue, so that only old frames are dropped and none of the new session.
  ReleaseIDLE(handle);
  return 0;
}

int32_t ZLVT06COOLBASE::GetSingleFrame(void* handle, uint32_t* pw, uint32_t* ph, uint32_t* pbpp, uint32_t* pchannels,
                                       uint8_t* buffer) {
  const char* F = "GetSingleFrame";
  // The window and output checks come before the read, so a request that cannot fit does not start
  // a transfer.
  if (!WindowInFrame(kFile, F)) return -1;
  FrameOutput out;
  if (!FitMemoryFrame(kFile, F, buffer, &out, pw, ph, pbpp, pchannels)) return -1;
  if (ReadImageInDDR_Orbin(handle, chipoutputsizex, chipoutputsizey, TransferBits(), 2, 1, 1, kZlvtDdrSmallBlock, 0,
                           rawarray, 0) != 0) {
    // A cancelled, lost or empty read is no frame.
    ZlvLog(4, kFile, F, "GetSingleFrame no frame");
    return -1;
  }
  // The frame passes from rawarray through the window cut to ShapeFrame, which fills the caller's
  // buffer in the shape FitMemoryFrame settled on.
  CutMemoryWindow(kFile, F, cambits);
  ShapeFrame(buffer, out);
  ZlvLog(4, kFile, F, "GetSingleFrame END %d %d %d %d", out.w, out.h, cambits, out.channels);
  return 0;
}
