#include "ZLVTIME.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zlvtime {
namespace {
std::atomic<unsigned> g_scale{1};
// Time that sleeps added to the clock beyond the real time they took.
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
  int64_t real = us / scale;
  std::this_thread::sleep_for(std::chrono::microseconds(real));
  g_skewUs.fetch_add(us - real, std::memory_order_relaxed);
}

void SleepMs(double ms) {
  if (!(ms > 0)) return;
  if (ms > 9.0e12) ms = 9.0e12;
  SleepUs(static_cast<int64_t>(ms * 1000.0));
}

void SetScale(unsigned scale) { g_scale.store(scale == 0 ? 1 : scale); }
unsigned GetScale() { return g_scale.load(); }

}  // namespace zlvtime
