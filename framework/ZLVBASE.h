// Camera base class: the shared camera state and the virtual operations that
// the SDK reaches every driver through.
#pragma once
#include <atomic>
#include <cstdint>

#include "ZLVCAM.h"

class ZLVBASE : public ZLVCAM {
 public:
  ZLVBASE();
  ~ZLVBASE() override;

  // abort flag: 1 after a cancel, a stop or a device removal
  std::atomic<uint8_t> flagquit{0};
};
