// What a host can learn of a camera model before opening it, from the id
// string alone: the gain and offset ranges and the names of the read modes.
// No USB traffic and no device record: each function searches a constant
// table whose rows match when their pattern occurs anywhere in the id; the
// first match wins.
#include <cstdint>
#include <cstring>

#include "ZELVICSDK.h"
#include "ZLVBASE.h"
#include "ZLVLOG.h"

namespace {

struct RangeRow {
  const char* pattern;  // null ends the table
  double min, max, step;
};

// A search looks at this many rows at most.
constexpr int kMaxRows = 200;

constexpr RangeRow kGainRows[] = {
    {"ZLVT12M-", 0, 729, 3}, {"ZLVT12C-", 0, 729, 3}, {"ZLVT08C-", 0, 48, 1}, {"ZLVDevelopDev-", 0, 100, 1},
    {"ZLVK12C-", 0, 729, 3}, {"ZLVK09C-", 0, 72, 1}, {"ZLVK06C-", 0, 51, 1}, {"ZLVK06M-", 0, 51, 1},
    {"ZLVK05C-", 0, 480, 1}, {"ZLVK05M-", 0, 480, 1}, {"ZLVN09-", 0, 702, 1}, {"ZLVN06-", 0, 263, 1},
    {"ZLVN04-", 0, 279, 1}, {"ZLVN03", 0, 339, 1}, {"ZLVN02", 0, 339, 1}, {"ZLVN05", 0, 278, 1},
    {"ZLVN07", 0, 278, 1}, {"ZLVN01M-", 0, 200, 1}, {"ZLVN01C-", 0, 140, 1}, {"ZLVN12C-", 0, 339, 1},
    {"ZLVK16C-", 0, 4027, 1}, {"ZLVK11", 0, 200, 1}, {"ZLVK07M-", 0, 54, 1}, {"ZLVK07C-", 0, 54, 1},
    {"ZLVK04C-", 1, 15, 1}, {"ZLVK11C-", 0, 4095, 1}, {"ZLVK13C-", 1, 4027, 1}, {"ZLVK03C-", 1, 4027, 1},
    {"ZLVK02M-", 0, 580, 1}, {"ZLVK02C-", 0, 580, 1}, {"ZLVN08-", 0, 3624, 1}, {"ZLVK12M-", 0, 729, 3},
    {"ZLVK01C-", 1, 4027, 1}, {"ZLVT05C-", 0, 480, 1}, {"ZLVT05M-", 0, 480, 1}, {"ZLVK17-", 0, 51, 1},
    {"ZLVT06M-", 0, 51, 1}, {"ZLVT06C-", 0, 51, 1}, {"ZLVT10C-", 0, 100, 1}, {"ZLVN11-", 0, 24, 1},
    {"ZLVT09C-", 0, 72, 1}, {"ZLVN10-", 0, 255, 1}, {"ZLVL05-M-", 0, 63, 1}, {"ZLVL09-C-", 0, 63, 1},
    {"ZLVL07-C-", 0, 63, 1}, {"ZLVL03-C-", 0, 63, 1}, {"ZLVL13-M-", 0, 63, 1}, {"ZLVL12-M-", 0, 63, 1},
    {"ZLVA01-M-", 0, 63, 1}, {"ZLVU-M-", 0, 100, 1}, {"ZLVU05-", 1, 100, 1}, {"ZLVU04-C-", 0, 100, 1},
    {"ZLVU02-M-", 0, 66, 1}, {"ZLVU02-C-", 0, 100, 1}, {"ZLVU01-M-", 1, 29, 1}, {"ZLVU01-C-", 1, 22, 1},
    {"ZLVU09-", 1, 100, 1}, {"ZLVU08-M-", 1, 29, 1}, {"ZLVU07-C-", 1, 100, 1}, {"ZLVU07-M-", 1, 100, 1},
    {"ZLVS02-C-", 0, 63, 1}, {"ZLVS01-M-", 0, 63, 1}, {"ZLVL15-M-", 0, 63, 1}, {"ZLVL17-M-", 0, 63, 1},
    {"ZLVL14-M-", 0, 63, 1}, {"ZLVL08-M-", 0, 63, 1}, {"ZLVL04-C-", 0, 63, 1}, {"ZLVL06-M-", 0, 63, 1},
    {"ZLVA07M-", 0, 63, 1}, {"ZLVA06-M-", 0, 63, 1}, {"ZLVA05-M-", 0, 63, 1}, {"ZLVL11-M-", 0, 63, 1},
    {"ZLVL10-M-", 0, 63, 1}, {"ZLVL16-M-", 0, 67, 1}, {"ZLVL02-M-", 0, 63, 1}, {"ZLVL01-M-", 0, 100, 1},
    {"ZLVS08-M-", 0, 511, 1}, {"ZLVS05-M-", 0, 511, 1}, {"ZLVS04-M-", 0, 19, 1}, {"ZLVS03-M-", 0, 511, 1},
    {"ZLVS12-C-", 1, 100, 1}, {"ZLVS11-", 0, 511, 1}, {"ZLVS10-", 0, 510, 1}, {"ZLVS09-", 0, 510, 1},
    {"ZLVS06-M-", 0, 511, 1}, {"ZLVS07-M-", 0, 100, 1}, {"ZLVA02-M-", 0, 63, 1}, {"ZLVA04-M-", 0, 63, 1},
    {"ZLVU03-C-", 0, 100, 1}, {"ZLVU03-M-", 0, 100, 1}, {"ZLVA08-M-", 0, 63, 1}, {"ZLVA03-M-", 0, 63, 1},
    {"ZLVA09-Series-M-", 0, 63, 1}, {"ZLVA10-Series-M-", 0, 63, 1}, {"ZLVT14-M", 0, 24, 1},
    {"ORBIN034", 0, 4, 1},
    {nullptr, 0, 0, 0},
};

constexpr RangeRow kOffsetRows[] = {
    {"ZLVT12M-", 0, 511, 1}, {"ZLVT12C-", 0, 511, 1}, {"ZLVT08C-", 0, 511, 1}, {"ZLVDevelopDev-", 0, 2047, 1},
    {"ZLVK12C-", 0, 511, 1}, {"ZLVK09C-", 0, 511, 1}, {"ZLVK06C-", 0, 1023, 1}, {"ZLVK06M-", 0, 1023, 1},
    {"ZLVK05C-", 0, 511, 1}, {"ZLVK05M-", 0, 511, 1}, {"ZLVN09-", 0, 3000, 1}, {"ZLVN06-", 0, 31, 1},
    {"ZLVN04-", 0, 67, 1}, {"ZLVK07M-", 0, 255, 1}, {"ZLVK07C-", 0, 255, 1}, {"ZLVK04C-", 0, 100, 1},
    {"ZLVK11C-", 0, 255, 1}, {"ZLVK13C-", 0, 255, 1}, {"ZLVK03C-", 0, 2047, 1}, {"ZLVK02M-", 0, 256, 1},
    {"ZLVK02C-", 0, 256, 1}, {"ZLVN08-", 0, 80, 1}, {"ZLVK12M-", 0, 511, 1}, {"ZLVK01C-", 0, 200, 1},
    {"ZLVT05C-", 0, 511, 1}, {"ZLVT05M-", 0, 511, 1}, {"ZLVK17-", 0, 1023, 1}, {"ZLVT06M-", 0, 1023, 1},
    {"ZLVT06C-", 0, 1023, 1}, {"ZLVT10C-", 0, 511, 1}, {"ZLVN11-", 0, 870, 1}, {"ZLVN03", 0, 255, 1},
    {"ZLVN02", 0, 255, 1}, {"ZLVN05", 0, 31, 1}, {"ZLVN07", 0, 31, 1}, {"ZLVN01M-", 0, 255, 1},
    {"ZLVN01C-", 0, 255, 1}, {"ZLVN12C-", 0, 255, 1}, {"ZLVK16C-", 0, 255, 1}, {"ZLVK11", 0, 255, 1},
    {"ZLVT09C-", 0, 511, 1}, {"ZLVN10-", 0, 870, 1}, {"ZLVL05-M-", 0, 255, 1}, {"ZLVL09-C-", 0, 255, 1},
    {"ZLVL07-C-", 0, 255, 1}, {"ZLVL03-C-", 0, 255, 1}, {"ZLVL13-M-", 0, 255, 1}, {"ZLVL12-M-", 0, 255, 1},
    {"ZLVA01-M-", 0, 255, 1}, {"ZLVU-M-", 0, 100, 1}, {"ZLVU05-", 1, 100, 1}, {"ZLVU04-C-", 0, 100, 1},
    {"ZLVU02-M-", 0, 66, 1}, {"ZLVU02-C-", 0, 100, 1}, {"ZLVU01-M-", 1, 512, 1}, {"ZLVU01-C-", 1, 512, 1},
    {"ZLVU09-", 1, 512, 1}, {"ZLVU08-M-", 1, 512, 1}, {"ZLVU07-C-", 1, 100, 1}, {"ZLVU07-M-", 1, 100, 1},
    {"ZLVS02-C-", 0, 255, 1}, {"ZLVS01-M-", 0, 255, 1}, {"ZLVL15-M-", 0, 255, 1}, {"ZLVL17-M-", 0, 255, 1},
    {"ZLVL14-M-", 0, 255, 1}, {"ZLVL08-M-", 0, 255, 1}, {"ZLVL04-C-", 0, 255, 1}, {"ZLVL06-M-", 0, 255, 1},
    {"ZLVA07M-", 0, 255, 1}, {"ZLVA06-M-", 0, 255, 1}, {"ZLVA05-M-", 0, 255, 1}, {"ZLVL11-M-", 0, 255, 1},
    {"ZLVL10-M-", 0, 255, 1}, {"ZLVL16-M-", 0, 0, 0}, {"ZLVL02-M-", 0, 255, 1}, {"ZLVL01-M-", 0, 255, 1},
    {"ZLVS08-M-", 0, 255, 1}, {"ZLVS05-M-", 0, 255, 1}, {"ZLVS04-M-", 0, 19, 1}, {"ZLVS03-M-", 0, 511, 1},
    {"ZLVS12-C-", 0, 255, 1}, {"ZLVS11-", 0, 511, 1}, {"ZLVS10-", 0, 510, 1}, {"ZLVS09-", 0, 510, 1},
    {"ZLVS06-M-", 0, 510, 1}, {"ZLVS07-M-", 0, 100, 1}, {"ZLVA02-M-", 0, 255, 1}, {"ZLVA04-M-", 0, 255, 1},
    {"ZLVU03-C-", 0, 255, 1}, {"ZLVU03-M-", 0, 255, 1}, {"ZLVA08-M-", 0, 255, 1}, {"ZLVA03-M-", 0, 255, 1},
    {"ZLVA09-Series-M-", 0, 255, 1}, {"ZLVA10-Series-M-", 0, 255, 1}, {"ZLVT14-M-", 0, 870, 1},
    {"ORBIN034", 0, 0, 0},
    {nullptr, 0, 0, 0},
};

constexpr uint32_t kMaxReadModes = 8;

struct ReadModeRow {
  const char* pattern;
  uint32_t count;
  const char* names[kMaxReadModes];
};

#define FULL_FRAME_MODES                                                                                      \
  "Full Frame Read Mode #0", "Full Frame Read Mode #1", "Full Frame Read Mode #2", "Full Frame Read Mode #3", \
      "Full Frame Read Mode #4", "Full Frame Read Mode #5", "Full Frame Read Mode #6", "Full Frame Read Mode #7"

// The last row applies to every id that no earlier row matched.
constexpr ReadModeRow kReadModeRows[] = {
    {"ZLVN06", 3, {"HDR MODE", "STD MODE LGC", "STD MODE HGC"}},
    {"ZLVN03", 8, {FULL_FRAME_MODES}},
    {"ZLVN11-", 2, {"HDR MODE", "STD MODE"}},
    {"ZLVN01", 3, {"PhotoGraphic DSO 16BIT", "High Gain Mode 16BIT", "Extend Fullwell Mode"}},
    {"ZLVN12", 8, {FULL_FRAME_MODES}},
    {"REMAINDER", 1, {"STANDARD MODE"}},
};
constexpr size_t kModelRows = sizeof kReadModeRows / sizeof kReadModeRows[0] - 1;

#undef FULL_FRAME_MODES

}  // namespace

extern "C" {

ZELVIC_EXPORT int32_t GetZELVICBeforeOpenParam(ZELVICParamRequest* request, uint32_t type) {
  if (request == nullptr) {
    ZlvLog(4, "ZELVIC", "GetZELVICBeforeOpenParam", "null request refused");
    return -1;
  }
  request->min = request->max = request->step = 0;
  if (request->id == nullptr) {
    ZlvLog(4, "ZELVIC", "GetZELVICBeforeOpenParam", "null id refused");
    return -1;
  }
  const RangeRow* rows = type == CONTROL_GAIN ? kGainRows : type == CONTROL_OFFSET ? kOffsetRows : nullptr;
  if (rows == nullptr) return -1;
  for (int i = 0; i < kMaxRows && rows[i].pattern != nullptr; i++) {
    if (strstr(request->id, rows[i].pattern) != nullptr) {
      request->min = rows[i].min;
      request->max = rows[i].max;
      request->step = rows[i].step;
      return 0;
    }
  }
  return -1;
}

ZELVIC_EXPORT int32_t GetZELVICBeforeOpenReadMode(ZELVICReadModeRequest* request) {
  if (request == nullptr) {
    ZlvLog(4, "ZELVIC", "GetZELVICBeforeOpenReadMode", "null request refused");
    return -1;
  }
  for (const char*& name : request->names) name = nullptr;
  if (request->id == nullptr) {
    request->count = 0;
    ZlvLog(4, "ZELVIC", "GetZELVICBeforeOpenReadMode", "null id refused");
    return -1;
  }
  size_t row = 0;
  while (row < kModelRows && strstr(request->id, kReadModeRows[row].pattern) == nullptr) row++;
  const ReadModeRow& match = kReadModeRows[row];
  request->count = match.count;
  for (uint32_t i = 0; i < match.count; i++) request->names[i] = match.names[i];
  return 0;
}

}  // extern "C"
