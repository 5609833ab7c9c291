/* A program of a library user, built out of tree against an installed
   libzelvic: it links, scans the bus (with no camera on it in CI) and checks
   that the header it compiled against is the version its build system found
   (EXPECTED_VERSION, from pkg-config or the CMake package). */
#include <stdio.h>
#include <string.h>

#include "ZELVICSDK.h"

#define ZLV_STR(x) #x
#define ZLV_VERSION_TEXT(a, b, c) ZLV_STR(a) "." ZLV_STR(b) "." ZLV_STR(c)

int main(void) {
  const char* header = ZLV_VERSION_TEXT(ZELVIC_VERSION_MAJOR, ZELVIC_VERSION_MINOR, ZELVIC_VERSION_PATCH);
  if (strcmp(header, EXPECTED_VERSION) != 0) {
    fprintf(stderr, "the header says %s, the package %s\n", header, EXPECTED_VERSION);
    return 1;
  }
  EnableZELVICMessage(0);
  SetZELVICAutoDetectCamera(0);
  if (InitZELVICResource() != 0) {
    fprintf(stderr, "InitZELVICResource failed\n");
    return 1;
  }
  const uint32_t found = ScanZELVIC();
  printf("zelvic %s: %u camera(s)\n", header, found == 0xFFFFFFFFu ? 0u : found);
  ReleaseZELVICResource();
  return 0;
}
