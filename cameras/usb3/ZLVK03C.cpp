/*
 * Looks control ids up in a table of inclusive ranges and reports the frame memory's fill through
 * the base, flagged for live mode.
 */
#include "ZLVK03C.h"

namespace {

constexpr const char* kFile = "ZLVK03C";

// The controls of the camera as ranges of ids.
constexpr struct {
  int first, last;
} kControls[] = {{0, 8}, {10, 10}, {12, 12}, {14, 16}, {18, 18}, {21, 22}, {34, 35}, {37, 37},
                 {41, 42}, {48, 48}, {51, 52}, {57, 59}};

}  // namespace

int32_t ZLVK03C::IsChipHasFunction(CONTROL_ID id) {
  // Answered before the table is searched, so the caller gets the pattern code instead of 0.
  if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
  int32_t ret = -1;
  for (const auto& c : kControls) {
    if (id >= c.first && id <= c.last) ret = 0;
  }
  ZlvLog(4, kFile, "IsChipHasFunction", "IsChipHasFunction|ret:%d", ret);
  return ret;
}

double ZLVK03C::GetDDR(void* handle) { return ReportFill(handle, kFile, streammode == 1); }
