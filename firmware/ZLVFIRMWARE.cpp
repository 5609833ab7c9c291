/*
 * Finds firmware images by exact name in a swappable table.
 */
#include "ZLVFIRMWARE.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<const ZlvFirmwareImage*> g_table{nullptr};
}  // namespace

const ZlvFirmwareImage* ZlvFindFirmware(const char* name) {
  if (name == nullptr) return nullptr;
  const ZlvFirmwareImage* t = g_table.load();
  if (t == nullptr) t = zlv_builtin_firmware;
  for (; t->name != nullptr; t++) {
    if (strcmp(t->name, name) == 0) return t;
  }
  return nullptr;
}

// Null restores the built-in table; any other must end in an entry with a null name.
void ZlvSetFirmwareTable(const ZlvFirmwareImage* table) { g_table.store(table); }
