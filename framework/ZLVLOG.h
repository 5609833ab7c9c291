// Library-wide diagnostic output: one printf-like function, a level threshold
// and an output switch.
#pragma once
#include <atomic>
#include <cstdint>

#ifndef ZELVIC_EXPORT
#define ZELVIC_EXPORT __attribute__((visibility("default")))
#endif

// Shared by every thread of the library; atomics so that the host's switches
// can change while other threads log.
extern std::atomic<uint32_t> gl_msgLevel;
extern std::atomic<uint8_t> gl_msgEnable;
extern std::atomic<uint8_t> gl_logEnable;

extern "C" ZELVIC_EXPORT void OutputDebugPrintf(unsigned level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The library's log line "ZELVIC|file|function|message" at `level`; every
// layer logs through it, so the layout is made in one place.
void ZlvLog(unsigned level, const char* file, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A line whose front is not "ZELVIC|file|function|" (a class's texts with
// blanks around the bars, or with another prefix): `head`, then the message.
void ZlvLogAs(unsigned level, const char* head, const char* format, ...) __attribute__((format(printf, 3, 4)));

// True while a ZlvLogMute of this thread lives.
bool ZlvLogMuted();

// True when a message of this level would be printed; lets hot paths skip
// building arguments for messages nobody will see.
inline bool ZlvLogWanted(unsigned level) {
  return level <= gl_msgLevel.load(std::memory_order_relaxed) &&
         gl_msgEnable.load(std::memory_order_relaxed) != 0 && !ZlvLogMuted();
}

// While one lives, the lines of its thread are dropped: the library's own
// queries inside an operation (a buffer's size, asked to check a frame fits)
// log when a host asks them, not as a step of the operation.
class ZlvLogMute {
 public:
  ZlvLogMute();
  ~ZlvLogMute();
  ZlvLogMute(const ZlvLogMute&) = delete;
  ZlvLogMute& operator=(const ZlvLogMute&) = delete;
};

// A line at level 4 that is either whole (`whole`: its front is in `format`,
// as a class's own texts carry it) or behind "ZELVIC|file|function|".
template <typename... Args>
void ZlvLogLine(bool whole, const char* file, const char* function, const char* format, Args... args) {
  if (whole) {
    ZlvLogAs(4, "", format, args...);
  } else {
    ZlvLog(4, file, function, format, args...);
  }
}
