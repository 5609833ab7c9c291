#include "ZLVTDDRCOOLBASE.h"

#include "ZELVICSDK.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"

namespace {
constexpr const char* kFile = "ZLVTDDRCOOLBASE";
}  // namespace

ZLVTDDRCOOLBASE::ZLVTDDRCOOLBASE() {
  epbulkin = 0x81;
  intreadlen = 64;
  flagquit = 0;
  skipframes = 1;
  ZlvLog(4, kFile, "ZLVTDDRCOOLBASE", "ZLVTDDRCOOLBASE");
}

uint16_t ZLVTDDRCOOLBASE::DdrFullSize() const {
  return static_cast<uint16_t>(static_cast<uint64_t>(ccdimagew) * ccdimageh * 4 / kZlvtDdrSmallBlock & 0xFFFF);
}

void ZLVTDDRCOOLBASE::SetUpFrameBuffer(void* handle) {
  WriteFPGA(handle, 43, static_cast<uint16_t>(patchvposition >> 8 & 0xFF));
  WriteFPGA(handle, 44, static_cast<uint16_t>(patchvposition & 0xFF));
  SetLockFrames(handle, 2);
  DisableLock(handle);
  SetPatchFramePosition(handle, 2);
  SetVMAX(handle, vmax);
  SetHMAX(handle, hmax);
}

bool ZLVTDDRCOOLBASE::StreamRuns(void* handle) const { return islive == 1 && ZlvStreamLive(handle); }

void ZLVTDDRCOOLBASE::ForgetResolution() { lastx = lasty = lastxsize = lastysize = lastcambits = 0; }

int32_t ZLVTDDRCOOLBASE::BeginLiveExposure(void* handle) {
  const char* F = "BeginLiveExposure";
  flagquit = 0;
  SetDDRFullSize(handle, DdrFullSize());
  skipframes = 0;
  ZlvLog(4, kFile, F, " BeginLiveExposure");
  ReSetParams2cam(handle);
  // A stream that a stop left running with this geometry goes on untouched;
  // one of another geometry is stopped and started anew.
  if (StartStream(handle, kFile, F) != 0) {
    flagquit = 1;
    return -1;
  }
  SetIDLE(handle);
  DDRResetControl(handle, 1);
  DDRResetControl(handle, 0);
  SetUpFrameBuffer(handle);
  // Frames of before the reset are dropped from the reader's side.
  DiscardQueue(handle);
  ReleaseIDLE(handle);
  return 0;
}

int32_t ZLVTDDRCOOLBASE::BeginSingleExposure(void* handle) {
  const char* F = "BeginSingleExposure";
  ZlvLog(4, kFile, F, "BeginSingleExposure");
  isexposureupdate = 1;
  int32_t result = 0;
  // A cleared stop flag alone (a fresh camera) is no running stream.
  if (flagquit != 0 || !StreamRuns(handle)) {
    ZlvLog(4, kFile, F, "ZELVIC_READ_INIT");
    SetDDRFullSize(handle, DdrFullSize());
    if (StartStream(handle, kFile, F) != 0) {
      flagquit = 1;
      return -1;
    }
    flagquit = 0;
    ZlvLog(4, kFile, F, "BeginSingleExposure and start thread");
    result = ZELVIC_READ_DIRECTLY;
  } else {
    ZlvLog(4, kFile, F, "ZELVIC_READ_DIRECTLY");
  }
  SetIDLE(handle);
  DDRResetControl(handle, 1);
  zlvtime::SleepMs(10);
  DDRResetControl(handle, 0);
  // The stream's assembler starts each frame at the marker that ends the one
  // before, so it needs no reset (nor could it take one while it runs); the
  // frames queued before the reset are dropped from the reader's side.
  DiscardQueue(handle);
  skipframes = 1;
  SetUpFrameBuffer(handle);
  ReleaseIDLE(handle);
  return result;
}

void ZLVTDDRCOOLBASE::RaiseStop() {
  flagquit = 1;
  ForgetResolution();
}

int32_t ZLVTDDRCOOLBASE::CancelExposing(void*) {
  RaiseStop();
  return 0;
}

int32_t ZLVTDDRCOOLBASE::StopLiveExposure(void*) {
  RaiseStop();
  return 0;
}

int32_t ZLVTDDRCOOLBASE::CancelExposingAndReadout(void* handle) {
  ZlvLog(4, kFile, "CancelExposingAndReadout", "CancelExposingAndReadout");
  StopStream(handle);
  return 0;
}

int32_t ZLVTDDRCOOLBASE::DisConnectCamera(void* handle) {
  const char* F = "DisConnectCamera";
  ZlvLog(4, kFile, F, "ZLVTDDRCOOLBASE DisConnectCamera");
  flagquit = 1;
  // Nothing of this camera may still run when its handle closes.
  WaitCameraThread(handle, kFile, F);
  if (islive == 1) StopStream(handle);
  islive = 0;
  closeCamera(handle);
  ForgetResolution();
  ZlvLog(4, kFile, F, "DisConnectCamera");
  return 0;
}
