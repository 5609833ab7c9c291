// The Android log as the binding uses it (debug and error priorities). On
// Android it is the platform's log; elsewhere the lines go to standard error,
// marked with the priority letter and the tag.
#pragma once

#include <cstdarg>
#include <cstdio>

#ifdef __ANDROID__
#include <android/log.h>
constexpr int kZlvLogDebug = ANDROID_LOG_DEBUG;
constexpr int kZlvLogError = ANDROID_LOG_ERROR;
#else
constexpr int kZlvLogDebug = 3;
constexpr int kZlvLogError = 6;
#endif

__attribute__((format(printf, 3, 4))) inline void ZlvAndroidLog(int priority, const char* tag, const char* format,
                                                                 ...) {
  va_list args;
  va_start(args, format);
#ifdef __ANDROID__
  __android_log_vprint(priority, tag, format, args);
#else
  // One write per line, so that lines of several threads do not mix.
  char line[1024];
  const int n = snprintf(line, sizeof line, "%c/%s: ", priority == kZlvLogDebug ? 'D' : 'E', tag);
  if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
    vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
  }
  fprintf(stderr, "%s\n", line);
#endif
  va_end(args);
}
