#include "ZLVTIME.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zlvtime {
namespace {
std::atomic<unsigned> g_scale{1};
// How far the clock runs ahead of real time: sleeps at a scale above 1 move
// it forward to the ends they would have had.
std::atomic<int64_t> g_skewUs{0};

int64_t RealUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int64_t NowUs() { return RealUs() + g_skewUs.load(std::memory_order_relaxed); }
double NowMs() { return static_cast<double>(NowUs()) / 1000.0; }

void SleepUs(int64_t us) {
  if (us <= 0) return;
  unsigned scale = g_scale.load(std::memory_order_relaxed);
  if (scale <= 1) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    return;
  }
  // The clock jumps to where this sleep would have ended. Sleepers on other
  // threads move it to their own ends, so concurrent sleeps do not add up.
  const int64_t target = NowUs() + us;
  std::this_thread::sleep_for(std::chrono::microseconds(us / scale));
  const int64_t needed = target - RealUs();
  int64_t skew = g_skewUs.load(std::memory_order_relaxed);
  while (needed > skew && !g_skewUs.compare_exchange_weak(skew, needed, std::memory_order_relaxed)) {
  }
}

void SleepMs(double ms) {
  if (!(ms > 0)) return;
  if (ms > 9.0e12) ms = 9.0e12;
  SleepUs(static_cast<int64_t>(ms * 1000.0));
}

void SetScale(unsigned scale) { g_scale.store(scale == 0 ? 1 : scale); }
unsigned GetScale() { return g_scale.load(); }

}  // namespace zlvtime
