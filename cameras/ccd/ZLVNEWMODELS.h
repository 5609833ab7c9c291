// The new-layout first-generation CCD models: each is its row of the
// new-layout scheme (ZLVNEWMODELS.cpp).
#pragma once
#include "ZLVNEWLAYOUT.h"

namespace zlvnew {
extern const Profile kZLVL08, kZLVL06, kZLVL10, kZLVL11, kZLVL05;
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

// The ZLVL06 sensor with a window of skipped lines (the camera sends only the
// window's lines), a shutter, and a cooler loop that a read-out pauses.
class ZLVL05 : public ZLVNEWLAYOUT {
 public:
  ZLVL05();
  int32_t InitChipRegs(void* handle) override;
  int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override;
  int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin) override;
  int32_t BeginSingleExposure(void* handle) override;
  int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                         uint8_t* buffer) override;
  int32_t ControlShutter(void* handle, uint8_t state) override;
  int32_t SetChipCoolPWM(void* handle, double pwm) override;
  int32_t AutoTempControl(void* handle, double target) override;
  double GetChipCoolTemp(void* handle) override;
};
