// The cameras of the ZLVN05 design that start in single-frame mode, switch
// their frame memory through A9, always send their speed, take one offset
// word and answer a fixed capability table without logging (ZLVN04, ZLVN10).
#pragma once
#include "ZLVN05.h"

class ZLVN05A9 : public ZLVN05 {
 public:
  explicit ZLVN05A9(const ZlvnClassRow& row);

  int32_t SetChipSpeed(void* handle, uint32_t speed) override;
  int32_t SetChipOffset(void* handle, double offset) override;
  int32_t SetDDR(void* handle, double on) override;
  // Refused: the traffic is not among the controls.
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t IsChipHasFunction(CONTROL_ID id) override;
};
