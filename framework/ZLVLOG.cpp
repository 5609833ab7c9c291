#include "ZLVLOG.h"

#include <cstdarg>
#include <cstdio>

std::atomic<uint32_t> gl_msgLevel{4};
std::atomic<uint8_t> gl_msgEnable{1};
std::atomic<uint8_t> gl_logEnable{0};

namespace {
constexpr int kLineSize = 4096;

thread_local uint32_t t_muted = 0;

// Formats the message after the `used` characters already in `buffer` (as
// far as they fit) and prints the line.
void Emit(char (&buffer)[kLineSize], int used, const char* format, va_list args) {
  if (used < 0) used = 0;
  if (used > kLineSize - 2) used = kLineSize - 2;
  int n = vsnprintf(buffer + used, static_cast<size_t>(kLineSize - 1 - used), format, args);
  if (n < 0) buffer[used] = 0;
  // A line of 4094 characters or more is cut there and ends with a newline.
  buffer[kLineSize - 2] = '\n';
  buffer[kLineSize - 1] = 0;
  fprintf(stderr, "%s\n", buffer);
  fflush(stderr);
}
}  // namespace

extern "C" void OutputDebugPrintf(unsigned level, const char* format, ...) {
  // Both tests come before formatting, so a suppressed message costs nothing
  // but the comparisons; the printed result is the same as testing the switch last.
  if (!ZlvLogWanted(level) || format == nullptr) return;
  char buffer[kLineSize];
  va_list args;
  va_start(args, format);
  Emit(buffer, 0, format, args);
  va_end(args);
}

void ZlvLogAs(unsigned level, const char* head, const char* format, ...) {
  if (!ZlvLogWanted(level) || format == nullptr) return;
  char buffer[kLineSize];
  const int used = snprintf(buffer, kLineSize - 1, "%s", head != nullptr ? head : "");
  va_list args;
  va_start(args, format);
  Emit(buffer, used, format, args);
  va_end(args);
}

void ZlvLog(unsigned level, const char* file, const char* function, const char* format, ...) {
  if (!ZlvLogWanted(level) || format == nullptr) return;
  char buffer[kLineSize];
  const int used = snprintf(buffer, kLineSize - 1, "ZELVIC|%s|%s|", file, function);
  va_list args;
  va_start(args, format);
  Emit(buffer, used, format, args);
  va_end(args);
}

bool ZlvLogMuted() { return t_muted != 0; }
ZlvLogMute::ZlvLogMute() { ++t_muted; }
ZlvLogMute::~ZlvLogMute() { --t_muted; }
