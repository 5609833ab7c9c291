#include "ZLVUGAIN.h"

#include <cmath>

#include "ZLVSAT.h"

namespace zlvugain {

const AnalogStep kAnalogSteps[kSteps] = {
    {10.0, 3, 0xD308}, {8.0, 3, 0xD208}, {5.0, 2, 0xD308}, {4.0, 2, 0xD208},
    {2.5, 1, 0xD308},  {2.0, 1, 0xD208}, {1.25, 0, 0xD308}, {1.0, 0, 0xD208},
};

namespace {

constexpr uint32_t kCoarseMax = 3;
constexpr uint32_t kFineSteps = 32;

Choice Make(int index, uint32_t coarse, uint32_t fine, double wanted) {
  const AnalogStep& s = kAnalogSteps[index];
  Choice c{};
  c.index = index;
  c.columnCode = s.columnCode;
  c.analogCode = s.analogCode;
  c.coarse = coarse;
  c.fine = fine;
  c.digital = static_cast<uint16_t>(coarse * kFineSteps + fine);
  c.wanted = wanted;
  c.achieved = (coarse + fine / static_cast<double>(kFineSteps)) * s.factor;
  return c;
}

}  // namespace

double WantedFactor(double gain) { return gain * 0.387652 + 1.0348; }

Choice Search(double gain) {
  const double wanted = WantedFactor(gain);
  int best = -1;
  double bestError = 0.0;
  uint32_t bestCoarse = 0, bestFine = 0;
  for (int k = 0; k < kSteps; ++k) {
    const double q = wanted / kAnalogSteps[k].factor;
    const uint32_t coarse = ZlvSaturate<uint32_t>(q);
    // A step that needs no digital gain below 1.0 or above the coarse part's
    // range cannot give this factor.
    if (coarse == 0 || coarse > kCoarseMax) continue;
    const uint32_t fine = ZlvSaturate<uint32_t>((q - coarse) * kFineSteps);
    const double error =
        std::fabs((coarse + fine / static_cast<double>(kFineSteps)) * kAnalogSteps[k].factor - wanted);
    // Strictly better only: a tie keeps the earlier, larger analog factor.
    if (best < 0 || error < bestError) {
      best = k;
      bestError = error;
      bestCoarse = coarse;
      bestFine = fine;
    }
  }
  if (best >= 0) return Make(best, bestCoarse, bestFine, wanted);
  // Out of every step's reach: the nearest end of the range, never a coarse
  // part the digital word cannot hold.
  if (wanted >= kAnalogSteps[0].factor) return Make(0, kCoarseMax, kFineSteps - 1, wanted);
  return Make(kSteps - 1, 1, 0, wanted);
}

uint16_t Balanced(double balance, uint16_t digital) {
  return ZlvSaturate<uint16_t>((balance + 50) * 0.01 * digital);
}

}  // namespace zlvugain
