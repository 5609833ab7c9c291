// The firmware test hook, exported from the test build of the shared library,
// so that a host test can give the connect's download a synthetic image.
#include "ZLVFIRMWARE.h"

extern "C" __attribute__((visibility("default"))) void ZlvJniTestSetFirmwareTable(const ZlvFirmwareImage* table) {
  ZlvSetFirmwareTable(table);
}
