// The cooled monochrome camera of the 1280 x 960 sensor without the guide
// port, with an offset and the filter wheel among its controls.
#pragma once

#include "ZLVU06BASE.h"

class ZLVU08_M : public ZLVU06BASE {
 public:
  ZLVU08_M();
};
