// The old-layout first-generation CCD models: each is its row of the
// old-layout scheme (ZLVOLDMODELS.cpp) and the operations where its camera
// differs.
#pragma once
#include "ZLVOLDLAYOUT.h"

namespace zlvold {
extern const Profile kZLVL12, kZLVL13, kZLVL14, kZLVL17, kZLVL02, kZLVL15, kZLVL07, kZLVL09;
extern const Profile kZLVL03, kZLVL04, kZLVS02, kZLVS01;  // ZLVINTERLACE.h
}

// 2048 x 1500, 4.54 um, cooled, with filter wheel, trigger and focus strip.
class ZLVL12 : public ZLVOLDLAYOUT {
 public:
  ZLVL12() : ZLVOLDLAYOUT(zlvold::kZLVL12) {}
};

// 2856 x 2240, 4.54 um.
class ZLVL13 : public ZLVOLDLAYOUT {
 public:
  ZLVL13() : ZLVOLDLAYOUT(zlvold::kZLVL13) {}
};

// 3584 x 2728, 3.69 um: the camera sends lead samples before every frame.
class ZLVL14 : public ZLVOLDLAYOUT {
 public:
  ZLVL14() : ZLVOLDLAYOUT(zlvold::kZLVL14) {}
};

// 1436 x 1050, 6.45 um: its setters send the block at once.
class ZLVL17 : public ZLVOLDLAYOUT {
 public:
  ZLVL17() : ZLVOLDLAYOUT(zlvold::kZLVL17) {}
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
};

// 2112 x 2072, 7.4 um: any speed byte, a software focus strip, and a cooler
// that keeps off the bus while a frame is read.
class ZLVL02 : public ZLVOLDLAYOUT {
 public:
  ZLVL02() : ZLVOLDLAYOUT(zlvold::kZLVL02) {}
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y) override;
};

// 1440 x 1050, 6.45 um, uncooled: the cooler calls only keep their values.
class ZLVL15 : public ZLVOLDLAYOUT {
 public:
  ZLVL15() : ZLVOLDLAYOUT(zlvold::kZLVL15) {}
  int32_t AutoTempControl(void* handle, double target) override;
  double GetChipCoolTemp(void* handle) override;
};
