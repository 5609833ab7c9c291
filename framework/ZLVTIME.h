// The one place where the library sleeps and reads the time. Every wait of the
// library goes through here so that tests can run long waits fast: with a time
// scale above 1, a sleep pauses only 1/scale of its length in real time while
// the library's monotonic clock still reaches the time at which the sleep
// would have ended (concurrent sleeps do not add up).
#pragma once
#include <cstdint>

namespace zlvtime {

// Monotonic milliseconds (arbitrary origin).
double NowMs();
// Monotonic microseconds.
int64_t NowUs();
void SleepMs(double ms);
void SleepUs(int64_t us);

// Test hook: 1 (the default) is real time.
void SetScale(unsigned scale);
unsigned GetScale();

}  // namespace zlvtime
