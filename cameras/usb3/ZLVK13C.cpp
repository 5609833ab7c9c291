/*
 * Passes both queries to the base with this model's name.
 */
#include "ZLVK13C.h"

int32_t ZLVK13C::IsChipHasFunction(CONTROL_ID id) { return ModelHasFunction("ZLVK13C", id); }

double ZLVK13C::GetDDR(void* handle) { return ReportFill(handle, "ZLVK13C", streammode == 1); }
