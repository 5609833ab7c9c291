#include "ZLVK04C.h"

// The same controls as the IMX193 colour camera.
int32_t ZLVK04C::IsChipHasFunction(CONTROL_ID id) { return ColourControl("ZLVK04C", id); }
