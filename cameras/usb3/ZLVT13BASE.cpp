#include "ZLVT13BASE.h"

namespace {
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
