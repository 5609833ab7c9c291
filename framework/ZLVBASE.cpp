/*
 * Supplies the behaviour a camera class inherits until it overrides it: stubs that log and refuse,
 * getters of stored state, and working defaults for connection, register set-up, streaming,
 * binning and the countdown. Setters mostly record a value in a member, and InitChipRegs or
 * ReSetParams2cam later sends the recorded values through the chip setters the class provides.
 * Both exposure starts go through StartStream and the cancel and stop calls through StopStream,
 * which keep islive and flagquit in step with the stream. SetStreamMode must come before
 * InitChipRegs, which picks the bit depth from it, and SetRemainingExposeTime before
 * StartRemainingTimesCount.
 */
#include "ZLVBASE.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "CMOSDLL.h"
#include "ZLVLOG.h"
#include "ZLVRECORD.h"
#include "ZLVSAT.h"
#include "ZLVTIME.h"

namespace {
// Default of an operation the camera lacks.
int32_t NotImplemented(const char* name, int32_t result = -1) {
  ZlvLog(4, "ZLVBASE", name, "Not implemented");
  return result;
}

// A getter's value after logging it under `function` with `format`.
template <typename T>
T Logged(const char* function, const char* format, T value) {
  // T is deduced from the argument, not from the getter's return type, so the conversion in the
  // format has to fit the stored field: GetChipSpeed logs with %d and only then widens to double.
  ZlvLog(4, "ZLVBASE", function, format, value);
  return value;
}
}  // namespace

ZLVBASE::ZLVBASE() {
  // Identity, so that frames pass unchanged until an image adjustment is set.
  for (int32_t i = 0; i < ZLVBASE_LUT_SIZE; ++i) lut[i] = i;
}

ZLVBASE::~ZLVBASE() {
  // Both come from calloc in InitRawRoiArray. When that was never called they are null, which free
  // accepts.
  free(rawarray);
  free(roiarray);
}

// --- operations a camera class provides when it has them ---

void ZLVBASE::InitCmos(void*) { NotImplemented("InitCmos"); }
int32_t ZLVBASE::SetChipOffset(void*, double) { return NotImplemented("SetChipOffset"); }
int32_t ZLVBASE::SetChipExposeTime(void*, double) { return NotImplemented("SetChipExposeTime"); }
int32_t ZLVBASE::SetChipGain(void*, double) { return NotImplemented("SetChipGain"); }
int32_t ZLVBASE::SetChipWBRed(void*, double) { return NotImplemented("SetChipWBRed"); }
int32_t ZLVBASE::SetChipWBGreen(void*, double) { return NotImplemented("SetChipWBGreen"); }
int32_t ZLVBASE::SetChipWBBlue(void*, double) { return NotImplemented("SetChipWBBlue"); }
int32_t ZLVBASE::GetControlMinMaxStepValue(CONTROL_ID, double*, double*, double*) {
  return NotImplemented("GetControlMinMaxStepValue");
}
int32_t ZLVBASE::CorrectWH(uint32_t*, uint32_t*) { return NotImplemented("CorrectWH"); }
int32_t ZLVBASE::SetChipResolution(void*, uint32_t, uint32_t, uint32_t, uint32_t) {
  return NotImplemented("SetChipResolution");
}
int32_t ZLVBASE::SetChipUSBTraffic(void*, uint32_t) { return NotImplemented("SetChipUSBTraffic"); }
int32_t ZLVBASE::DeChipRowNoise(void*, uint32_t) { return NotImplemented("DeChipRowNoise"); }
int32_t ZLVBASE::IsSupportHighSpeed() { return NotImplemented("IsSupportHighSpeed", 0); }
// Set-up code reads 0 as "has it", so with this default InitChipRegs skips its optional steps and
// SetChipBinMode refuses every mode. A camera class has to override it before its controls are
// used at all.
int32_t ZLVBASE::IsChipHasFunction(CONTROL_ID) { return NotImplemented("IsChipHasFunction"); }
int32_t ZLVBASE::SetChipCoolPWM(void*, double) {
  // A manual drive always ends automatic regulation, even without a cooler.
  targetTEMP = -100.0;
  return NotImplemented("SetChipCoolPWM");
}
int32_t ZLVBASE::AutoTempControl(void*, double) { return NotImplemented("AutoTempControl"); }
int32_t ZLVBASE::SetChipSpeed(void*, uint32_t) { return NotImplemented("SetChipSpeed"); }
int32_t ZLVBASE::SetChipBitsMode(void*, uint32_t) { return NotImplemented("SetChipBitsMode"); }
// Answers 0 where most stubs answer -1, so a caller that checks results carries on after the log
// line.
int32_t ZLVBASE::SetChipChannels(void*, uint32_t) { return NotImplemented("SetChipChannels", 0); }
void ZLVBASE::ConvertDataBIN11(uint8_t*, uint32_t, uint32_t, uint16_t) { NotImplemented("ConvertDataBIN11"); }
void ZLVBASE::ConvertDataBIN22(uint8_t*, uint32_t, uint32_t, uint16_t) { NotImplemented("ConvertDataBIN22"); }
void ZLVBASE::ConvertDataBIN33(uint8_t*, uint32_t, uint32_t, uint16_t) { NotImplemented("ConvertDataBIN33"); }
void ZLVBASE::ConvertDataBIN44(uint8_t*, uint32_t, uint32_t, uint16_t) { NotImplemented("ConvertDataBIN44"); }
int32_t ZLVBASE::Send2GuiderPort(void*, uint32_t, uint16_t) { return NotImplemented("Send2GuiderPort"); }
int32_t ZLVBASE::SetFocusSetting(void*, uint32_t, uint32_t) { return NotImplemented("SetFocusSetting"); }
int32_t ZLVBASE::SetInterCamSerialParam(void*, uint32_t) { return NotImplemented("SetInterCamSerialParam"); }
int32_t ZLVBASE::InterCamSerialTX(void*, char*, uint32_t) { return NotImplemented("InterCamSerialTX"); }
int32_t ZLVBASE::InterCamSerialRX(void*, char*) { return NotImplemented("InterCamSerialRX"); }
int32_t ZLVBASE::Send2OledFast(void*, uint8_t*) { return NotImplemented("Send2OledFast"); }
int32_t ZLVBASE::InterCamOledOnOff(void*, uint8_t) { return NotImplemented("InterCamOledOnOff"); }
int32_t ZLVBASE::SetInterCamOledBrightness(void*, uint8_t) { return NotImplemented("SetInterCamOledBrightness"); }
int32_t ZLVBASE::SendFourLine2InterCamOled(void*, char*, char*, char*, char*) {
  return NotImplemented("SendFourLine2InterCamOled");
}
int32_t ZLVBASE::SendTwoLine2InterCamOled(void*, char*, char*) { return NotImplemented("SendTwoLine2InterCamOled"); }
int32_t ZLVBASE::SendOneLine2InterCamOled(void*, char*) { return NotImplemented("SendOneLine2InterCamOled"); }
int32_t ZLVBASE::GetCameraStatus(void*, uint8_t*) { return NotImplemented("GetCameraStatus"); }
int32_t ZLVBASE::SendOrder2CFW(void*, char*, uint32_t) { return NotImplemented("SendOrder2CFW"); }
int32_t ZLVBASE::GetCFWStatus(void*, char*) { return NotImplemented("GetCFWStatus"); }
uint32_t ZLVBASE::GetCFWSlotsNum(void*) { return 0; }
int32_t ZLVBASE::IsCFWPlugged(void*) { return NotImplemented("IsCFWPlugged"); }
int32_t ZLVBASE::ControlShutter(void*, uint8_t) { return NotImplemented("ControlShutter"); }
int32_t ZLVBASE::GetShutterStatus(void*) { return NotImplemented("GetShutterStatus"); }
int32_t ZLVBASE::GetHumidity(void*, double*) { return NotImplemented("GetHumidity"); }
// Logs like a stub but still hands out the stored camhumidity, so a class that only keeps that
// field up to date needs no override.
double ZLVBASE::GetChipHumidity(void*) {
  NotImplemented("GetChipHumidity");
  return camhumidity;
}
int32_t ZLVBASE::SetTrigerFunction(void*, bool) { return NotImplemented("SetTrigerFunction"); }
int32_t ZLVBASE::I2C_Write(void*, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t) {
  return NotImplemented("I2C_Write");
}
int32_t ZLVBASE::I2C_Read(void*, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t) {
  return NotImplemented("I2C_Read");
}
int32_t ZLVBASE::SetFineTone(void*, uint8_t, uint8_t, uint8_t, uint8_t) { return NotImplemented("SetFineTone"); }
int32_t ZLVBASE::ReservedFunction(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t*) { return 0; }
int32_t ZLVBASE::IsExposing(void*) { return 0; }
void ZLVBASE::UpdateParameters(void*) {}
int32_t ZLVBASE::SetGuideModeOnOff(void*, double) { return NotImplemented("SetGuideModeOnOff"); }
uint32_t ZLVBASE::GeDDRBufferThreshold() { return 0; }
// Only exactly 1.0 switches on; 0.5, 2.0 or NaN store 0. The flag setters for view mode, LP mode
// and the virtual camera compare the same way, while SetDDR takes any value but zero as on.
int32_t ZLVBASE::SetDarkGenerateOnOff(void*, double on) {
  darkgenerate = on == 1.0 ? 1 : 0;
  return 0;
}
// A camera without a frame source delivers nothing, and says so: the caller
// would otherwise report a frame it never received.
int32_t ZLVBASE::GetLiveFrame(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return -1; }
int32_t ZLVBASE::GetSingleFrame(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) { return -1; }
// These messages name a neighbouring operation; callers may match on them.
int32_t ZLVBASE::BurstModeStart(void*, uint16_t) { return NotImplemented("writeFPGA1"); }
int32_t ZLVBASE::BurstModeEnd(void*, uint16_t) { return NotImplemented("BurstModeEnd"); }
int32_t ZLVBASE::EnableBurstCountFun(void*, bool) { return NotImplemented("EnableBurstCountFun"); }
int32_t ZLVBASE::EnableBurstMode(void*, bool) { return NotImplemented("EnableBurstMode"); }
int32_t ZLVBASE::ResetFrameCounter(void*) { return NotImplemented("ResetFrameCounter"); }
int32_t ZLVBASE::SetBurstIDLE(void*) { return NotImplemented("EnableBurstMode"); }
int32_t ZLVBASE::ReleaseBurstIDLE(void*) { return NotImplemented("EnableBurstMode"); }

// --- getters of the stored state; they never touch the camera ---

double ZLVBASE::GetChipWBRed() { return camred2green; }
double ZLVBASE::GetChipWBBlue() { return camblue2green; }
double ZLVBASE::GetChipWBGreen() { return camgreen; }
double ZLVBASE::GetChipExposeTime() { return Logged("GetChipExposeTime", "GetChipExposeTime %f", camtime); }
double ZLVBASE::GetChipGain() { return Logged("GetChipGain", "GetChipGain %f", camgain); }
double ZLVBASE::GetChipOffset() { return Logged("GetChipOffset", "GetChipOffset %f", camoffset); }
double ZLVBASE::GetChipSpeed() { return Logged("GetChipSpeed", "GetChipSpeed %d", zelvicspeed); }
double ZLVBASE::GetChipUSBTraffic() { return Logged("GetChipUSBTraffic", "GetChipUSBTraffic %d", usbtraffic); }
double ZLVBASE::GetChipBitsMode() { return Logged("GetChipBitsMode", "GetChipBitsMode %d", cambits); }
double ZLVBASE::GetChipChannels() { return 1.0; }
double ZLVBASE::GetChipCoolTemp(void*) { return currentTEMP; }
double ZLVBASE::GetChipCoolPWM() { return currentPWM; }
double ZLVBASE::GetChipCoolTarpgetTemp() { return targetTEMP; }
double ZLVBASE::GetDDR(void*) { return Logged("GetDDR", "GetDDR %d", static_cast<int>(ddrvalue)); }

// --- frame buffers ---

uint32_t ZLVBASE::GetChipMemoryLength() {
  // Both forms leave a margin around the image. For 1920 x 1080 a colour camera gets (5760 + 300)
  // x 1180 = 7,150,800 bytes, three 8-bit samples per pixel, and a mono one 2020 x 1180 x 2 =
  // 4,767,200, one 16-bit sample per pixel.
  uint32_t n = IsColor ? (3 * ccdimagew + 300) * (ccdimageh + 100) : (ccdimagew + 100) * (ccdimageh + 100) * 2;
  ZlvLog(4, "ZLVBASE", "GetChipMemoryLength", "GetChipMemoryLength %d IsColor %d", n, IsColor);
  return n;
}

// The size a host buffer needs, which for colour can exceed the internal one: debayered 16-bit
// frames take six bytes per pixel. At 1920 x 1080 that is 12,441,600 against 7,150,800, so the
// larger is returned. On a 100 x 100 sensor the margin wins, 120,000 against 60,000. The product
// is formed in 64 bits and capped, so it cannot wrap to a small size.
uint32_t ZLVBASE::GetHostFrameLength() {
  const uint64_t n = GetChipMemoryLength();
  if (!IsColor) return static_cast<uint32_t>(n);
  const uint64_t debayered = static_cast<uint64_t>(ccdimagew) * ccdimageh * 3 * 2;
  return static_cast<uint32_t>(std::min<uint64_t>(std::max(n, debayered), 0xFFFFFFFFu));
}

// The argument is ignored; the size comes from GetChipMemoryLength. Buffers that exist are kept as
// they are, neither resized nor zeroed again, so the image size and IsColor must be set before the
// first call. If one allocation fails the other stays, and a later call tries only the missing
// one.
int32_t ZLVBASE::InitRawRoiArray(uint32_t) {
  uint32_t n = GetChipMemoryLength();
  // Zeroed, so that a frame routine never delivers stale memory.
  if (rawarray == nullptr) rawarray = static_cast<uint8_t*>(calloc(n, 1));
  if (roiarray == nullptr) roiarray = static_cast<uint8_t*>(calloc(n, 1));
  return rawarray != nullptr && roiarray != nullptr ? 0 : -1;
}

// --- behaviour every camera has unless its class knows better ---

namespace {

// Exposures shorter than this are not counted down.
constexpr double kCountdownMinMs = 3000.0;

// Starts the record's stream; a start that failed leaves islive 0 and says so.
bool StartStream(ZLVBASE& cam, void* handle, const char* op) {
  // Success is 1 here, unlike the 0 that the camera's own operations return.
  if (BeginAsyZCamLive(handle) == 1) {
    cam.islive = 1;
    return true;
  }
  cam.islive = 0;
  ZlvLog(4, "ZLVBASE", op, "BeginAsyZCamLive failed");
  return false;
}

// The opposite of StartStream. The stream is stopped first, while the flags still describe it as
// running; flagquit then stays 1 until one of the Begin calls clears it.
void StopStream(ZLVBASE& cam, void* handle) {
  StopAsyZCamLive(handle);
  cam.flagquit = 1;
  cam.islive = 0;
}

// A raw request of the host: refused unless it fits one control transfer
// and has its data; the camera gets 2 ms after it.
using ControlCall = int32_t (ZLVCAM::*)(void*, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t);
int32_t RawRequest(ZLVCAM& cam, ControlCall call, const char* op, void* handle, uint8_t req, uint16_t value,
                   uint16_t index, uint32_t length, uint8_t* data) {
  // The transfer's length field has 16 bits, so without the test a length of 0x10000 would be cast
  // to 0 and the request sent without its data. A length of 0 may come with a null pointer.
  if (length > 0xFFFF || (length != 0 && data == nullptr)) {
    ZlvLog(4, "ZLVBASE", op, "refused: length %u", length);
    return -1;
  }
  const int32_t r = (cam.*call)(handle, req, value, index, data, static_cast<uint16_t>(length));
  zlvtime::SleepMs(2);
  return r;
}

// Copies an area (start x, start y, size x, size y) out and logs it.
int32_t CopyArea(const char* function, const char* format, const std::array<uint32_t, 4>& area, uint32_t* x,
                 uint32_t* y, uint32_t* sx, uint32_t* sy) {
  // All four pointers are checked before the first write, so a refused call leaves every output as
  // it was.
  if (x == nullptr || y == nullptr || sx == nullptr || sy == nullptr) return -1;
  *x = area[0];
  *y = area[1];
  *sx = area[2];
  *sy = area[3];
  ZlvLog(4, "ZLVBASE", function, format, area[0], area[1], area[2], area[3]);
  return 0;
}

}  // namespace

// --- connection ---

int32_t ZLVBASE::ConnectCamera(libusb_device* device, void** handle) {
  // Returns 0 without opening anything and without writing *handle when the camera is of another
  // usbtype or already marked connected, so 0 alone does not prove that a handle was delivered. A
  // failed open leaves isconnected unset, and the next call tries again.
  if (usbtype != 3 || isconnected) return 0;
  int32_t r = openCamera(device, handle);
  OutputDebugPrintf(4, "ZELVIC|ZLVBASE|ConnectCamera");
  if (r == 0) isconnected = 1;
  return r;
}

int32_t ZLVBASE::DisConnectCamera(void* handle) {
  ZlvLog(4, "ZLVBASE", "DisConnectCamera", "DisConnectCamera");
  // The stream works on this handle, so it has to end before closeCamera gives the handle up.
  if (islive == 1) {
    StopAsyZCamLive(handle);
    islive = 0;
  }
  closeCamera(handle);
  ZlvLog(4, "ZLVBASE", "DisConnectCamera", "DisConnectCamera");
  return 0;
}

// --- register set-up ---

int32_t ZLVBASE::InitChipRegs(void* handle) {
  ZlvLog(4, "ZLVBASE", "InitChipRegs", "InitChipRegs");
  ZlvLog(4, "ZLVBASE", "InitChipRegs", "InitChipoRegs");
  // Overwrites any depth set earlier: 8 bits for live streaming, 16 for single frames. The value
  // is sent further down by SetChipBitsMode, and GetChipInfo reports it as the bpp.
  cambits = streammode != 0 ? 8 : 16;
  int32_t r;
  // A step of a control the camera lacks is skipped; the first failure ends the set-up.
  auto has = [this](CONTROL_ID id) { return IsChipHasFunction(id) == 0; };
  if (has(CONTROL_SPEED) && (r = SetChipSpeed(handle, zelvicspeed)) != 0) return r;
  // Not guarded by has(): every camera needs a resolution. The inherited SetChipResolution answers
  // -1, so a class that does not override it ends the set-up here. The area sent is the full camx
  // x camy from the origin.
  if ((r = SetChipResolution(handle, 0, 0, camx, camy)) != 0) return r;
  if (has(CONTROL_USBTRAFFIC) && (r = SetChipUSBTraffic(handle, usbtraffic)) != 0) return r;
  if (has(CONTROL_GAIN) && (r = SetChipGain(handle, camgain)) != 0) return r;
  if (has(CONTROL_OFFSET) && (r = SetChipOffset(handle, camoffset)) != 0) return r;
  if (has(CONTROL_BITSMODE) && (r = SetChipBitsMode(handle, cambits)) != 0) return r;
  if (has(CONTROL_EXPOSETIME) && (r = SetChipExposeTime(handle, camtime)) != 0) return r;
  // The results of these four requests are not looked at, so a camera that rejects them still
  // completes its set-up.
  for (uint8_t request : {0xF5, 0xF6, 0xF7, 0xF8}) {
    uint8_t b = 0x40;
    vendTXD_Ex(handle, request, 0, 0, &b, 1);
  }
  return 0;
}

// Sends the stored settings again without touching resolution or bit depth, which stay as
// InitChipRegs or the host left them. As there, the first failure ends the run.
int32_t ZLVBASE::ReSetParams2cam(void* handle) {
  ZlvLog(4, "ZLVBASE", "ReSetParams2cam", "ReSetParams2cam");
  int32_t r;
  auto has = [this](CONTROL_ID id) { return IsChipHasFunction(id) == 0; };
  if (has(CONTROL_USBTRAFFIC) && (r = SetChipUSBTraffic(handle, usbtraffic)) != 0) return r;
  if (has(CONTROL_SPEED) && (r = SetChipSpeed(handle, zelvicspeed)) != 0) return r;
  if (has(CONTROL_GAIN) && (r = SetChipGain(handle, camgain)) != 0) return r;
  if (has(CONTROL_OFFSET) && (r = SetChipOffset(handle, camoffset)) != 0) return r;
  // Exposure is not optional here: a camera without the control makes the whole call return that
  // non-zero answer, where InitChipRegs would skip the step.
  if ((r = IsChipHasFunction(CONTROL_EXPOSETIME)) != 0) return r;
  return SetChipExposeTime(handle, camtime);
}

// --- exposure on the stream ---

int32_t ZLVBASE::BeginSingleExposure(void* handle) {
  // Frames queued before this exposure are stale. Emptied from the consumer
  // side, so a running producer is not disturbed.
  DiscardAsyZCamFrames(handle);
  ZlvLog(4, "ZLVBASE", "BeginSingleExposure", "BeginSingleExposure");
  // A stream that is already running needs no new start request; the queue was emptied above, so
  // the caller can go straight to reading the next frame.
  if (ZlvStreamLive(handle)) {
    ZlvLog(4, "ZLVBASE", "BeginSingleExposure", "ZELVIC_READ_DIRECTLY");
    return ZELVIC_READ_DIRECTLY;
  }
  // A previous StopStream left this at 1. It is cleared before the stream starts, so the new run
  // does not begin with the quit flag still set.
  flagquit = 0;
  uint8_t one = 1;
  int32_t r = vendTXD(handle, 0xD0, &one, 1);
  ZlvLog(4, "ZLVBASE", "BeginSingleExposure", "BeginLiveExposure");
  if (!StartStream(*this, handle, "BeginSingleExposure")) return -1;
  // A failed start request does not keep the stream from being started. Its code is returned in
  // place of ZELVIC_READ_DIRECTLY, while islive is already 1, so a stop call is still due.
  return r != 0 ? r : ZELVIC_READ_DIRECTLY;
}

// Unlike BeginSingleExposure it neither empties the queue nor looks for a running stream, and it
// reports plain 0 on success. A stream that fails to start outranks the result of the request and
// gives -1.
int32_t ZLVBASE::BeginLiveExposure(void* handle) {
  flagquit = 0;
  ZlvLog(4, "ZLVBASE", "BeginLiveExposure", "BeginLiveExposure");
  uint8_t one = 1;
  int32_t r = vendTXD(handle, 0xD0, &one, 1);
  if (!StartStream(*this, handle, "BeginLiveExposure")) return -1;
  return r;
}

// This, CancelExposingAndReadout and StopLiveExposure do the same work and differ only in what
// they log; a class whose readout must be handled separately has to override them.
int32_t ZLVBASE::CancelExposing(void* handle) {
  ZlvLog(4, "ZLVBASE", "CancelExposing", "StopLiveExposure");
  ZlvLog(4, "ZLVBASE", "CancelExposing", "CancelExposing");
  StopStream(*this, handle);
  return 0;
}

int32_t ZLVBASE::CancelExposingAndReadout(void* handle) {
  ZlvLog(4, "ZLVBASE", "CancelExposingAndReadout", "StopLiveExposure");
  ZlvLog(4, "ZLVBASE", "CancelExposingAndReadout", "CancelExposingAndReadout");
  StopStream(*this, handle);
  return 0;
}

int32_t ZLVBASE::StopLiveExposure(void* handle) {
  ZlvLog(4, "ZLVBASE", "StopLiveExposure", "StopLiveExposure");
  StopStream(*this, handle);
  return 0;
}

// Only records the mode; nothing is sent, and cambits changes when InitChipRegs next runs. Any
// mode other than 1 counts as single frame.
int32_t ZLVBASE::SetStreamMode(void*, uint8_t mode) {
  ZlvLog(4, "ZLVBASE", "SetStreamMode", "SetStreamMode %d", mode);
  streammode = mode == 1 ? 1 : 0;
  return 0;
}

// --- bin mode ---

int32_t ZLVBASE::SetChipBinMode(void*, uint32_t wbin, uint32_t hbin) {
  ZlvLog(4, "ZLVBASE", "SetChipBinMode", "SetChipBinMode BIN%d%d", wbin, hbin);
  // Formed in 64 bits, since 10 x wbin could wrap in 32. For 2 x 2 the key is 20 + 2 = 22; every
  // other key, 33 or 44 included, is checked against the 1 x 1 mode.
  const uint64_t key = 10ull * wbin + hbin;
  const bool twobytwo = key == 22;
  const int32_t r = IsChipHasFunction(twobytwo ? CAM_BIN2X2MODE : CAM_BIN1X1MODE);
  if (r == 0) {
    // A mode other than 2 x 2 falls back to 1 x 1 and still returns 0, so a caller that asked for
    // 3 x 3 has to read camxbin and camybin to learn what it got. When the check fails, both keep
    // their former values.
    camxbin = camybin = twobytwo ? 2 : 1;
    return 0;
  }
  if (key == 11)
    ZlvLog(4, "ZLVBASE", "SetChipBinMode", "IsChipHasFunction(CAM_BIN1X1MODE) ?");
  else if (twobytwo)
    ZlvLog(4, "ZLVBASE", "SetChipBinMode", "IsChipHasFunction(CAM_BIN2X2MODE) ?");
  else
    ZlvLog(4, "ZLVBASE", "SetChipBinMode", "the settings not support,using the defaut binmode %d%d", wbin, hbin);
  return r;
}

// --- the remaining-exposure countdown (on the monotonic clock) ---
// Each logs the "Not implemented" line although it does its work; the lines
// are kept as callers know them.

int32_t ZLVBASE::SetRemainingExposeTime(void*, double us) {
  // The countdown works in milliseconds: 5,000,000 us become 5000, above the 3000 that
  // StartRemainingTimesCount demands.
  remainexptime = us * 0.001;
  NotImplemented("ExposureRemaining");
  return 0;
}

int32_t ZLVBASE::StartRemainingTimesCount(void*) {
  NotImplemented("StartRemainingTimesCount");
  if (remainexptime >= kCountdownMinMs) {
    remainstarttime = zlvtime::NowMs();
    remaincounting = 1;
  }
  return 0;
}

int32_t ZLVBASE::StopRemainingTimesCount(void*) {
  NotImplemented("StopRemainingTimesCount");
  remaincounting = 0;
  // A negative time fails the minimum test, so starting again has no effect until
  // SetRemainingExposeTime supplies a new exposure.
  remainexptime = -1.0;
  return 0;
}

uint32_t ZLVBASE::ExposureRemaining(void* handle) {
  NotImplemented("ExposureRemaining");
  // Written as a negated comparison so that a NaN time also ends here, since every comparison with
  // NaN is false.
  if (!remaincounting || !(remainexptime >= kCountdownMinMs)) return 0;
  // The result is a share of the exposure, not a time: 2500 ms into a 10,000 ms exposure, 7500
  // remain and 75 is returned. Within the last millisecond or after it the count is stopped, and
  // further calls return 0 at the test above.
  const double rem = remainstarttime + remainexptime - zlvtime::NowMs();
  if (rem > 1.0) {
    // Divided first, so that a huge exposure time cannot overflow the share.
    const double percent = rem / remainexptime * 100.0;
    return percent >= 100.0 ? 100u : static_cast<uint32_t>(percent);
  }
  StopRemainingTimesCount(handle);
  return 0;
}

// --- read modes, progress, firmware date, DDR ---

int32_t ZLVBASE::GetNumberOfReadModes(void*, uint32_t* n) {
  if (n == nullptr) return -1;
  *n = 1;
  ZlvLog(4, "ZLVBASE", "GetZELVICNumberOfReadModes", "Total Support Modes %d", *n);
  return 0;
}

int32_t ZLVBASE::GetReadModeResolution(void*, uint32_t mode, uint32_t* w, uint32_t* h) {
  if (mode != 0 || w == nullptr || h == nullptr) return -1;
  *w = ccdimagew;
  *h = ccdimageh;
  return 0;
}

int32_t ZLVBASE::GetReadModeName(void*, uint32_t mode, char* name) {
  static const char kStandard[] = "STANDARD MODE";
  static const char kNone[] = "NON-EXIST";
  // The sizes include the terminating zero, 14 and 10 bytes, so the caller's buffer must hold at
  // least 14. The name is written for an unknown mode too, although the call then returns -1.
  if (name != nullptr) memcpy(name, mode == 0 ? kStandard : kNone, mode == 0 ? sizeof kStandard : sizeof kNone);
  return mode == 0 && name != nullptr ? 0 : -1;
}

int32_t ZLVBASE::SetReadMode(void*, uint32_t mode) { return mode == 0 ? 0 : -1; }

int32_t ZLVBASE::GetReadMode(void*, uint32_t* mode) {
  if (mode == nullptr) return -1;
  *mode = 0;
  return 0;
}

double ZLVBASE::GetReadingProgress(void*) {
  // In 64 bits: 100 x readp must not wrap.
  readprogress = totalp != 0 ? static_cast<double>(100ull * readp / totalp) : 0.0;
  return readprogress;
}

int32_t ZLVBASE::GetFWVersion(void* handle, uint8_t* buffer) {
  if (buffer == nullptr) return -1;
  const StreamRecord* rec = ZlvStreamOf(handle);
  // These cameras have no firmware date to read.
  const bool nodate = rec != nullptr && (rec->pid == 0x296D || rec->vid == 0x16C0);
  // Up to 10 bytes are read, so the buffer must have room for them although only the first three
  // are used here. For a camera without a date nothing is transferred, and the buffer keeps the
  // caller's bytes.
  const int32_t r = nodate ? 0 : vendRXD(handle, 0xC2, buffer, 10);
  // After this branch callers can unpack either kind of camera alike. Year code 9, month 6, day 15
  // become 6 + 16 x 9 = 0x96 and 15; the high four bits give back 9 and the low four 6. Only the
  // low four bits of the year code survive.
  if (isfx3) {
    ZlvLog(4, "ZLVBASE", "GetFWVersion", "FX3: Year Month Day %d %d %d", buffer[0], buffer[1], buffer[2]);
    // Into the FX2 layout: year code and month in byte 0, day in byte 1.
    const uint8_t year = buffer[0], month = buffer[1], day = buffer[2];
    buffer[0] = static_cast<uint8_t>(month + 16 * year);
    buffer[1] = day;
  } else {
    ZlvLog(4, "ZLVBASE", "GetFWVersion", "FX2: Year Month Day %d %d %d", buffer[0] >> 4, buffer[0] & 15, buffer[1]);
  }
  return r;
}

int32_t ZLVBASE::SetDDR(void* handle, double value) {
  ZlvLog(4, "ZLVBASE", "SetDDR", "SetDDR %f", value);
  // Stored before the transfer, so GetDDR reports the requested state even when the camera did not
  // take it; the return value tells.
  ddrvalue = value == 0.0 ? 0 : 1;
  uint8_t one = 1;
  return vendTXD_Ex(handle, 0xB9, ddrvalue, 0x1E, &one, 1);
}

// --- settings and getters the C interface calls directly ---

int32_t ZLVBASE::SetBrightness(void*, double v) {
  cambrightness = v;
  // The whole table is computed from all three stored settings, here as in SetContrast and
  // SetGamma, so changing one keeps the effect of the other two.
  BuildlLut_Contrast_Brightness_Gamma(cambits, cambrightness, camcontrast, camgamma);
  return 0;
}

int32_t ZLVBASE::SetContrast(void*, double v) {
  camcontrast = v;
  BuildlLut_Contrast_Brightness_Gamma(cambits, cambrightness, camcontrast, camgamma);
  return 0;
}

int32_t ZLVBASE::SetGamma(void*, double v) {
  camgamma = v;
  BuildlLut_Contrast_Brightness_Gamma(cambits, cambrightness, camcontrast, camgamma);
  return 0;
}

double ZLVBASE::GetBrightness() { return Logged("GetBrightness", "GetBrightness %f", cambrightness); }
double ZLVBASE::GetContrast() { return Logged("GetContrast", "GetContrast %f", camcontrast); }
double ZLVBASE::GetGamma() { return Logged("GetGamma", "GetGamma %f", camgamma); }
double ZLVBASE::GetAMPV() { return Logged("GetAMPV", "GetAMPV %f", camampv); }

int32_t ZLVBASE::SetAMPV(void* handle, double v) {
  camampv = v;
  ZlvLog(4, "ZLVBASE", "SetAMPV", " camampv = %f", camampv);
  // Three cases: 0.0 leaves the amplifier to the exposure setting, 1.0 sends a 1 and any other
  // value sends a 0. No transfer result is passed on, so the call returns 0 even if the camera
  // refused.
  if (v == 0.0) {
    // Off: the exposure setting programs the amplifier again.
    SetChipExposeTime(handle, camtime);
  } else {
    uint8_t b = v == 1.0 ? 1 : 0;
    vendTXD_Ex(handle, 0xF1, 0, 0, &b, 1);
  }
  return 0;
}

int32_t ZLVBASE::SetCamViewMode(void*, double v) {
  camviewmode = v == 1.0 ? 1.0 : 0.0;
  return 0;
}

double ZLVBASE::GetCamViewModeStatus() { return Logged("GetCamViewModeStatus", "GetPreviewMode %f", camviewmode); }

int32_t ZLVBASE::SetVcamOnoff(void*, double v) {
  vcamonoff = v == 1.0 ? 1 : 0;
  // The result mirrors the new state: 0 when on, -1 once off.
  return vcamonoff ? 0 : -1;
}

uint32_t ZLVBASE::GetVcamOnoff() { return Logged("GetVcamOnoff", "GetVcamOnoff %d", static_cast<uint32_t>(vcamonoff)); }

uint32_t ZLVBASE::GetzlvuGuidePortOnoff() {
  return Logged("GetzlvuGuidePortOnoff", "GetzlvuGuidePortOnoff %d", static_cast<uint32_t>(guideportonoff));
}

int32_t ZLVBASE::SetScreenStretchB(void*, double v) {
  // Converting a double outside the range of uint16_t directly is undefined in C++, so the host's
  // value goes through ZlvSaturate here and for the white point.
  screenstretchb = ZlvSaturate<uint16_t>(v);
  return 0;
}

int32_t ZLVBASE::SetScreenStretchW(void*, double v) {
  screenstretchw = ZlvSaturate<uint16_t>(v);
  return 0;
}

uint16_t ZLVBASE::GetScreenStretchB() { return screenstretchb; }
uint16_t ZLVBASE::GetScreenStretchW() { return screenstretchw; }

int32_t ZLVBASE::SetLPMode(void*, double v) {
  ZlvLog(4, "ZLVBASE", "SetLPMode", "SetLPMode %f", v);
  lpmode = v == 1.0 ? 1 : 0;
  return 0;
}

uint32_t ZLVBASE::GetLPMode() { return Logged("GetLPMode", "GetLPMode %d", static_cast<uint32_t>(lpmode)); }

int32_t ZLVBASE::IgnoreOverscanArea(void*, bool on) {
  ignoreoverscan = on ? 1 : 0;
  ZlvLog(4, "ZLVBASE", "IgnoreOverscanArea", "IgnoreOverscanArea %d", ignoreoverscan);
  return 0;
}

int32_t ZLVBASE::GetOverScanArea(uint32_t* x, uint32_t* y, uint32_t* sx, uint32_t* sy) {
  return CopyArea("GetOverScanArea",
                  "GetOverScanArea overScanStartX=%d overScanStartY=%d overScanSizeX=%d "
                  "overScanSizeY=%d",
                  {overScanStartX, overScanStartY, overScanSizeX, overScanSizeY}, x, y, sx, sy);
}

int32_t ZLVBASE::GetEffectiveArea(uint32_t* x, uint32_t* y, uint32_t* sx, uint32_t* sy) {
  return CopyArea("GetEffectiveArea", "GetEffectiveArea onlyStartX=%d onlyStartY=%d onlySizeX=%d onlySizeY=%d",
                  {onlyStartX, onlyStartY, onlySizeX, onlySizeY}, x, y, sx, sy);
}

int32_t ZLVBASE::GetChipInfo(double* chipw, double* chiph, uint32_t* imagew, uint32_t* imageh, double* pixelw,
                             double* pixelh, uint32_t* bpp) {
  if (chipw == nullptr || chiph == nullptr || imagew == nullptr || imageh == nullptr || pixelw == nullptr ||
      pixelh == nullptr || bpp == nullptr)
    return -1;
  *chipw = ccdchipw;
  *chiph = ccdchiph;
  *imagew = ccdimagew;
  *imageh = ccdimageh;
  *pixelw = ccdpixelw;
  *pixelh = ccdpixelh;
  *bpp = cambits;
  ZlvLog(4, "ZLVBASE", "GetChipInfo",
         "GetChipInfo ccdchipw=%f ccdchiph=%f ccdimagew=%d ccdimageh=%d "
         "ccdpixelw=%f ccdpixelh=%f cambits=%d",
         ccdchipw, ccdchiph, ccdimagew, ccdimageh, ccdpixelw, ccdpixelh, cambits);
  return 0;
}

int32_t ZLVBASE::SetDebayerOnOff(bool on) {
  ZlvLog(4, "ZLVBASE", "SetDebayerOnOff", "SetDebayerOnOff %d", on ? 1 : 0);
  // Without a Bayer pattern there is nothing to debayer: the flag is forced to 0 and the call
  // returns -1, even for a request to switch it off.
  if (bayerpattern != 0) {
    debayeronoff = on ? 1 : 0;
    return 0;
  }
  debayeronoff = 0;
  return -1;
}

int32_t ZLVBASE::SetGPSOn(void*, uint8_t v) {
  ZlvLog(4, "ZLVBASE", "SetGPSOn", "SetGPSOn %d", v);
  gpsonoff = v == 1 ? 1 : 0;
  return 0;
}

int32_t ZLVBASE::VendRequestWrite(void* handle, uint8_t req, uint16_t value, uint16_t index, uint32_t length,
                                  uint8_t* data) {
  // The read and the write form share RawRequest's checks and pause and differ only in the member
  // function passed.
  return RawRequest(*this, &ZLVCAM::vendTXD_Ex, "VendRequestWrite", handle, req, value, index, length, data);
}

int32_t ZLVBASE::VendRequestRead(void* handle, uint8_t req, uint16_t value, uint16_t index, uint32_t length,
                                 uint8_t* buffer) {
  return RawRequest(*this, &ZLVCAM::vendRXD_Ex, "VendRequestRead", handle, req, value, index, length, buffer);
}

int32_t ZLVBASE::SetAutoWhiteBalance(void*, double) { return -1; }
int32_t ZLVBASE::SetAutoExposure(void*, double) { return 0; }
int32_t ZLVBASE::SetAutoFocus(void*, double) { return -1; }
double ZLVBASE::GetDefaultGain() { return defaultgain; }
double ZLVBASE::GetDefaultOffset() { return defaultoffset; }
double ZLVBASE::GetOutputDataActualBits() { return outputdataactualbits; }
double ZLVBASE::GetOutputDataAlignment() { return outputdataalignment; }

// load() takes a single reading, so the value logged and the value returned agree, and it gives
// Logged a plain number to copy.
uint32_t ZLVBASE::GeDDRBufferCap(void*) { return Logged("GeDDRBufferCap", "GetDDRBufferCap %d", ddrbuffercap.load()); }
