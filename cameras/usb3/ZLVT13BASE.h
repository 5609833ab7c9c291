// The cooled 7380 x 4908 camera of the USB3 line; it shares its design with
// ZLVT01BASE and differs only in constants.
#pragma once
#include "ZLVT01BASE.h"

class ZLVT13BASE : public ZLVT01FAMILY {
 public:
  ZLVT13BASE();
};
