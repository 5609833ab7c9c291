#include "ZLVLOG.h"

#include <cstdarg>
#include <cstdio>

std::atomic<uint32_t> gl_msgLevel{4};
std::atomic<uint8_t> gl_msgEnable{1};
std::atomic<uint8_t> gl_logEnable{0};

extern "C" void OutputDebugPrintf(unsigned level, const char* format, ...) {
  // Both tests come before formatting, so a suppressed message costs nothing
  // but the comparisons; the printed result is the same as testing the switch last.
  if (!ZlvLogWanted(level) || format == nullptr) return;
  char buffer[4096];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, 4095, format, args);
  va_end(args);
  if (n < 0) buffer[0] = 0;
  // A message of 4094 characters or more is cut there and ends with a newline.
  buffer[4094] = '\n';
  buffer[4095] = 0;
  fprintf(stderr, "%s\n", buffer);
  fflush(stderr);
}
