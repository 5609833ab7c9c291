/* A host written in C against the public header, linked with the shared
   library: the header compiles as C, and the calls that need no camera answer
   as the interface says. */
#include <stdio.h>
#include <string.h>

#include "ZELVICSDK.h"

static int failures = 0;

#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                      \
    }                                                                  \
  } while (0)

int main(void) {
  int nothing = 0;
  void* h = &nothing; /* the handle of no camera */
  double d = 0;
  uint32_t u = 0;
  char text[64] = "";
  uint8_t bytes[8] = {0};
  ZELVICParamRequest param;
  ZELVICReadModeRequest modes;
  CONTROL_ID gain = CONTROL_GAIN;

  EnableZELVICMessage(0);

  /* Convention A and B: 0 for a handle of no camera. */
  CHECK(SetZELVICBinMode(h, 2, 2) == 0);
  CHECK(GetZELVICChipInfo(h, &d, &d, &u, &u, &d, &d, &u) == 0);
  CHECK(GetZELVICCFWStatus(h, text) == 0);
  CHECK(SendOneLine2ZELVICInterCamOled(h, text) == 0);
  CHECK(SetZELVICDebayerOnOff(h, true) == 0);
  CHECK(GetZELVICReadModeName(h, 0, text) == 0);
  CHECK(GetZELVICExposureRemaining(h) == 0);
  CHECK(GetZELVICReadingProgress(h) == 0.0);
  CHECK(ZELVICI2CTwoRead(h, 1) == 0);
  CHECK(ZELVICVendRequestWrite(h, 0xD8, 1, 0, 1, bytes) == 0);
  CHECK(ZELVICReadUSB_SYNC(h, 0x82, sizeof bytes, bytes, 10) == 0);
  CHECK(SetZELVICGPSVCOXFreq(h, 0x1234) == 0);
  Bits16ToBits8(h, bytes, bytes, 2, 1, 0, 65535);
  HistInfo192x130(h, 192, 130, bytes, bytes);

  /* Without a guard. */
  CHECK(SetZELVICTrigerMode(h, 0) == -1);
  CHECK(SetZELVICGPSPOSA(h, 7, 1, 1) == 65535);
  CHECK(DownloadFX3FirmWare(0x1618, 0x0174, "/nowhere") == 0);
  CHECK(SetZELVICBufferNumber(100) == 100);
  CHECK(SetZELVICBufferNumber(512) == 512);

  /* The before-open tables. */
  param.id = "ZLVN11-0123456789abcdef";
  CHECK(GetZELVICBeforeOpenParam(&param, (uint32_t)gain) == 0);
  CHECK(param.min == 0 && param.max == 24 && param.step == 1);
  CHECK(GetZELVICBeforeOpenParam(&param, CONTROL_OFFSET) == 0 && param.max == 870);
  memset(&modes, 0, sizeof modes);
  modes.id = param.id;
  CHECK(GetZELVICBeforeOpenReadMode(&modes) == 0);
  CHECK(modes.count == 2 && strcmp(modes.names[0], "HDR MODE") == 0 && strcmp(modes.names[1], "STD MODE") == 0);
  CHECK(modes.names[2] == NULL);

  return failures == 0 ? 0 : 1;
}
