/* Public C interface of the zelvic camera library. */
#ifndef ZELVICSDK_H
#define ZELVICSDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZELVIC_EXPORT
#define ZELVIC_EXPORT __attribute__((visibility("default")))
#endif

/* Result codes. */
#define ZELVIC_SUCCESS 0
#define ZELVIC_ERROR (-1)
#define ZELVIC_READ_DIRECTLY 0x2001

/* Host messages (message, wparam, lparam of the callback). */
#define ZELVIC_MSG_CAMERA_LIST 9501
#define ZELVIC_MSG_LIVE_FRAME 9503
#define ZELVIC_MSG_SINGLE_FRAME 9504
#define ZELVIC_MSG_CONTROL_AVAILABLE 9505
#define ZELVIC_MSG_CONTROL_RANGE 9506
#define ZELVIC_MSG_NO_CAMERA 9509
#define ZELVIC_CAMERA_REMOVED 10001
#define ZELVIC_CAMERA_ARRIVED 10002
#define ZELVIC_LIVE_FRAME_OK 10004
#define ZELVIC_LIVE_STOPPED 10005
#define ZELVIC_SINGLE_FRAME_FAIL 10011
#define ZELVIC_SINGLE_FRAME_OK 10012
#define ZELVIC_SINGLE_FRAME_TIMEOUT 10014

/* The host callback: camera handle, message, two values. */
typedef int32_t (*ZELVICMsgCallBack)(void* handle, uint64_t message, uint64_t wparam, uint64_t lparam);

/* Logging. */
ZELVIC_EXPORT void OutputDebugPrintf(unsigned level, const char* format, ...);
ZELVIC_EXPORT uint32_t SetZELVICLogLevel(uint32_t level);
ZELVIC_EXPORT uint8_t EnableZELVICMessage(uint8_t on);
ZELVIC_EXPORT uint8_t EnableZELVICLogFile(uint8_t on);

/* Host callback. */
ZELVIC_EXPORT uint64_t SetZELVICCallBack(ZELVICMsgCallBack callback, uint32_t flag);

/* Controller firmware for cameras in their loader state. The first two serve
   the first loader device on the bus (built-in images, or files in a
   directory); the Android form loads an already open handle and closes it. */
ZELVIC_EXPORT int OSXInitZELVICFirmwareArray(void);
ZELVIC_EXPORT int OSXInitZELVICFirmware(const char* directory);
ZELVIC_EXPORT int OSXInitZELVICAndroidFirmwareArray(uint32_t vid, uint32_t pid, void* handle);

#ifdef __cplusplus
}
#endif

#endif /* ZELVICSDK_H */
