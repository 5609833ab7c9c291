/*
 * Forwards control queries and fill reports to the base under one log name.
 */
#include "ZLVK11C.h"

namespace {
constexpr const char* kFile = "ZLVK11C";
}  // namespace

int32_t ZLVK11C::IsChipHasFunction(CONTROL_ID id) { return ColourControl(kFile, id); }

double ZLVK11C::GetDDR(void* handle) { return ReportFill(handle, kFile, streammode == 1); }
