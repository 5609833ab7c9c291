#include "ZELVIC.h"
#include "ZLVLOG.h"

extern "C" ZELVIC_EXPORT uint32_t SetZELVICLogLevel(uint32_t level) {
  gl_msgLevel = level;
  return level;
}

extern "C" ZELVIC_EXPORT uint8_t EnableZELVICMessage(uint8_t on) {
  gl_msgEnable = on;
  return on;
}

extern "C" ZELVIC_EXPORT uint8_t EnableZELVICLogFile(uint8_t on) {
  gl_logEnable = on;
  return on;
}
