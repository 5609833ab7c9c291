#include "ZLVT13BASE.h"

#include <pthread.h>

#include "ZLVBASE.h"
#include "ZLVRECORD.h"
#include "ZLVTBASE_ddr.h"
#include "ZLVTIME.h"

namespace {
constexpr const char* kFile = "ZLVT13BASE";
constexpr double kCountPollMs = 300;
// The poll's sleep in steps, so that a stop or a removal ends it soon.
constexpr double kCountStepMs = 10;

const Zlvt01Params kZlvt13 = {"ZLVT13BASE",
                              7400, 4956, 4.88, 36.112, 24.18528,
                              2250, 5050, 309, 1652, 925,
                              4956, 5050, 7400, 4976,
                              12288,
                              {{348, 6, 3000, 20}, {174, 3, 1500, 10}, {116, 2, 1000, 6}, {87, 1, 750, 5}},
                              {348, 6, 3000, 20},
                              true, 255, 64, false, true, 0.00488, 14.0, 35781, false};
}  // namespace

ZLVT13BASE::ZLVT13BASE() : ZLVT01FAMILY(kZlvt13) {
  ccdchipw = 36.0144;
  ccdchiph = 23.95104;
}

void ZLVT13BASE::SingleExposureStarted(void* handle) { ThreadCountExposureTimeStart(handle); }

int32_t ZLVT13BASE::ThreadCountExposureTimeStart(void* handle) {
  // A thread that runs keeps the exposure it was started for.
  if (ZlvCameraThreadRunning(handle)) return -1;
  countedexposure = camtime;
  return StartThreadLogged(handle, ThreadCountExposureTime, kFile, "ThreadCountExposureTimeStart",
                           "\nCan't create thread", "\n Thread created successfully...\n");
}

void* ZLVT13BASE::ThreadCountExposureTime(void* handle) {
  const char* F = "ThreadCountExposureTime";
  pthread_detach(pthread_self());
  StreamRecord* record = ZlvStreamOf(handle);
  ZLVT13BASE* cam = ZlvCameraAs<ZLVT13BASE>(handle);
  if (record != nullptr && cam != nullptr) {
    ZlvLog(4, kFile, F, "ThreadCancelExposingAndReadout");
    // Read by other threads without a lock.
    __atomic_store_n(&record->ddrsamecount, 0, __ATOMIC_RELAXED);
    // No one would raise the flag for an exposure that never ends.
    const double us = cam->countedexposure;
    const double end = zlvtime::NowMs() + (us > 0 ? us / 1000.0 : 0.0) + kZlvFrameLimitMs;
    auto goOn = [&] { return cam->flagquit == 0 && !ZlvRecordRemoved(handle) && zlvtime::NowMs() < end; };
    uint32_t previous = 0;
    int32_t same = 0;
    while (goOn()) {
      for (double slept = 0; slept < kCountPollMs && goOn(); slept += kCountStepMs) zlvtime::SleepMs(kCountStepMs);
      if (!goOn()) break;
      int32_t r = 0;
      const uint32_t count = zlvtddr::FillCount(*cam, handle, zlvtddr::CountForm::Units24, &r);
      if (r != 0) {
        ZlvLog(4, kFile, F, "ZLVT13BASE vendRXD_Ex ERROR");
        break;
      }
      cam->ddrbuffercap = count;
      same = count != 0 && count == previous ? same + 1 : 0;
      __atomic_store_n(&record->ddrsamecount, same, __ATOMIC_RELAXED);
      previous = count;
    }
  }
  ZlvLog(4, kFile, F, "ThreadCountExposureTime stop...\n");
  ZlvCameraThreadEnded(handle);
  return nullptr;
}
