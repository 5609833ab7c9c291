#include "ZLVK01C.h"

// Same answers as the base; unknown ids are logged under this model's name.
int32_t ZLVK01C::IsChipHasFunction(CONTROL_ID id) { return ModelHasFunction("ZLVK01", id); }
