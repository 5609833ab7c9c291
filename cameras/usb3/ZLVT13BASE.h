// The cooled 7380 x 4908 camera of the USB3 line; it shares its design with
// ZLVT01BASE and differs only in constants, and in a thread that follows
// the frame memory's fill while a single frame is exposed.
#pragma once
#include <atomic>

#include "ZLVT01BASE.h"

class ZLVT13BASE : public ZLVT01FAMILY {
 public:
  ZLVT13BASE();

  // Starts the exposure count when none runs for this camera: 0, or -1
  // (a thread already runs, no record, or it could not start).
  int32_t ThreadCountExposureTimeStart(void* handle);
  // Every 300 ms the fill count into ddrbuffercap, and in the record how
  // many polls in a row it stood still; until the stop flag rises, the
  // camera is gone or the exposure and the frame limit have passed.
  static void* ThreadCountExposureTime(void* handle);

 protected:
  void SingleExposureStarted(void* handle) override;

 private:
  // The exposure the count was started for (us): the thread never reads
  // camtime while the host sets it.
  std::atomic<double> countedexposure{0};
};
