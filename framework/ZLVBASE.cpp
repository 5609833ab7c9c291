#include "ZLVBASE.h"

#include <cstdlib>

#include "ZLVLOG.h"

namespace {
// Default of an operation the camera lacks.
int32_t NotImplemented(const char* name, int32_t result = -1) {
  OutputDebugPrintf(4, "ZELVIC|ZLVBASE|%s|Not implemented", name);
  return result;
}

// A getter's value after logging it with `format`.
template <typename T>
T Logged(const char* format, T value) {
  OutputDebugPrintf(4, format, value);
  return value;
}
}  // namespace

ZLVBASE::ZLVBASE() {
  // Identity, so that frames pass unchanged until an image adjustment is set.
  for (int32_t i = 0; i < ZLVBASE_LUT_SIZE; ++i) lut[i] = i;
}

ZLVBASE::~ZLVBASE() {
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
int32_t ZLVBASE::IsChipHasFunction(CONTROL_ID) { return NotImplemented("IsChipHasFunction"); }
int32_t ZLVBASE::SetChipCoolPWM(void*, double) {
  // A manual drive always ends automatic regulation, even without a cooler.
  targetTEMP = -100.0;
  return NotImplemented("SetChipCoolPWM");
}
int32_t ZLVBASE::AutoTempControl(void*, double) { return NotImplemented("AutoTempControl"); }
int32_t ZLVBASE::SetChipSpeed(void*, uint32_t) { return NotImplemented("SetChipSpeed"); }
int32_t ZLVBASE::SetChipBitsMode(void*, uint32_t) { return NotImplemented("SetChipBitsMode"); }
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
double ZLVBASE::GetChipExposeTime() { return Logged("ZELVIC|ZLVBASE|GetChipExposeTime|GetChipExposeTime %f", camtime); }
double ZLVBASE::GetChipGain() { return Logged("ZELVIC|ZLVBASE|GetChipGain|GetChipGain %f", camgain); }
double ZLVBASE::GetChipOffset() { return Logged("ZELVIC|ZLVBASE|GetChipOffset|GetChipOffset %f", camoffset); }
double ZLVBASE::GetChipSpeed() { return Logged("ZELVIC|ZLVBASE|GetChipSpeed|GetChipSpeed %d", zelvicspeed); }
double ZLVBASE::GetChipUSBTraffic() {
  return Logged("ZELVIC|ZLVBASE|GetChipUSBTraffic|GetChipUSBTraffic %d", usbtraffic);
}
double ZLVBASE::GetChipBitsMode() { return Logged("ZELVIC|ZLVBASE|GetChipBitsMode|GetChipBitsMode %d", cambits); }
double ZLVBASE::GetChipChannels() { return 1.0; }
double ZLVBASE::GetChipCoolTemp(void*) { return currentTEMP; }
double ZLVBASE::GetChipCoolPWM() { return currentPWM; }
double ZLVBASE::GetChipCoolTarpgetTemp() { return targetTEMP; }
double ZLVBASE::GetDDR(void*) { return Logged("ZELVIC|ZLVBASE|GetDDR|GetDDR %d", static_cast<int>(ddrvalue)); }

// --- frame buffers ---

uint32_t ZLVBASE::GetChipMemoryLength() {
  uint32_t n = IsColor ? (3 * ccdimagew + 300) * (ccdimageh + 100) : (ccdimagew + 100) * (ccdimageh + 100) * 2;
  OutputDebugPrintf(4, "ZELVIC|ZLVBASE|GetChipMemoryLength|GetChipMemoryLength %d IsColor %d", n, IsColor);
  return n;
}

int32_t ZLVBASE::InitRawRoiArray(uint32_t) {
  uint32_t n = GetChipMemoryLength();
  // Zeroed, so that a frame routine never delivers stale memory.
  if (rawarray == nullptr) rawarray = static_cast<uint8_t*>(calloc(n, 1));
  if (roiarray == nullptr) roiarray = static_cast<uint8_t*>(calloc(n, 1));
  return rawarray != nullptr && roiarray != nullptr ? 0 : -1;
}

// --- generic camera behaviour still to be built: placeholders that make no
// transfer and change nothing ---

int32_t ZLVBASE::ConnectCamera(libusb_device*, void**) { return -1; }
int32_t ZLVBASE::DisConnectCamera(void*) { return -1; }
int32_t ZLVBASE::InitChipRegs(void*) { return -1; }
int32_t ZLVBASE::ReSetParams2cam(void*) { return -1; }
int32_t ZLVBASE::BeginSingleExposure(void*) { return -1; }
int32_t ZLVBASE::CancelExposing(void*) { return -1; }
int32_t ZLVBASE::CancelExposingAndReadout(void*) { return -1; }
int32_t ZLVBASE::BeginLiveExposure(void*) { return -1; }
int32_t ZLVBASE::StopLiveExposure(void*) { return -1; }
int32_t ZLVBASE::SetChipBinMode(void*, uint32_t, uint32_t) { return -1; }
int32_t ZLVBASE::StopRemainingTimesCount(void*) { return -1; }
uint32_t ZLVBASE::ExposureRemaining(void*) { return 0; }
int32_t ZLVBASE::SetRemainingExposeTime(void*, double) { return -1; }
int32_t ZLVBASE::StartRemainingTimesCount(void*) { return -1; }
int32_t ZLVBASE::SetStreamMode(void*, uint8_t) { return -1; }
int32_t ZLVBASE::GetFWVersion(void*, uint8_t*) { return -1; }
int32_t ZLVBASE::GetNumberOfReadModes(void*, uint32_t*) { return -1; }
int32_t ZLVBASE::GetReadModeResolution(void*, uint32_t, uint32_t*, uint32_t*) { return -1; }
int32_t ZLVBASE::GetReadModeName(void*, uint32_t, char*) { return -1; }
int32_t ZLVBASE::SetReadMode(void*, uint32_t) { return -1; }
int32_t ZLVBASE::GetReadMode(void*, uint32_t*) { return -1; }
double ZLVBASE::GetReadingProgress(void*) { return readprogress; }
int32_t ZLVBASE::SetDDR(void*, double) { return -1; }
