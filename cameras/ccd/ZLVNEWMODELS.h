// The new-layout first-generation CCD models: each is its row of the
// new-layout scheme (ZLVNEWMODELS.cpp).
#pragma once
#include "ZLVNEWLAYOUT.h"

namespace zlvnew {
extern const Profile kZLVL08, kZLVL06, kZLVL10, kZLVL11;
}

// 4096 x 2720, 9 um, cooled, with filter wheel, focus strip and any bin pair.
class ZLVL08 : public ZLVNEWLAYOUT {
 public:
  ZLVL08() : ZLVNEWLAYOUT(zlvnew::kZLVL08) {}
};

// 3584 x 2574, 5.4 um: exposure kept in us, its own wheel order and a strict manual PWM.
class ZLVL06 : public ZLVNEWLAYOUT {
 public:
  ZLVL06() : ZLVNEWLAYOUT(zlvnew::kZLVL06) {}
};

// 3108 x 3086, 12 um.
class ZLVL10 : public ZLVNEWLAYOUT {
 public:
  ZLVL10() : ZLVNEWLAYOUT(zlvnew::kZLVL10) {}
};

// 4144 x 4128, 12 um, with an external trigger.
class ZLVL11 : public ZLVNEWLAYOUT {
 public:
  ZLVL11() : ZLVNEWLAYOUT(zlvnew::kZLVL11) {}
};
