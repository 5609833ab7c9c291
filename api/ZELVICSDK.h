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

/* ---- Camera controls, exposures and frames ---- */

/* Camera controls: the settings of the parameter functions and the
   capabilities a camera answers. The values are fixed; the gaps are unused. */
typedef enum CONTROL_ID {
  CONTROL_BRIGHTNESS = 0,
  CONTROL_CONTRAST = 1,
  CONTROL_WBRED = 2,
  CONTROL_WBBLUE = 3,
  CONTROL_WBGREEN = 4,
  CONTROL_GAMMA = 5,
  CONTROL_GAIN = 6,
  CONTROL_OFFSET = 7,
  CONTROL_EXPOSETIME = 8,
  CONTROL_SPEED = 9,
  CONTROL_BITSMODE = 10,
  CONTROL_USBTRAFFIC = 12,
  CONTROL_DEROWNOISE = 13,
  CONTROL_COOLTEMP = 14,
  CONTROL_COOLPWM = 15,
  CONTROL_MANUALPWM = 16,
  CONTROL_CFWORDER = 17,
  CONTROL_TARGETTEMP = 18,
  CONTROL_GUIDEPORT = 19,
  CAM_BAYERPATTERN = 20,
  CAM_BIN1X1MODE = 21,
  CAM_BIN2X2MODE = 22,
  CAM_BIN3X3MODE = 23,
  CAM_BIN4X4MODE = 24,
  CAM_SHUTTER = 25,
  CAM_TRIGGER = 26,
  CONTROL_ID29 = 29,
  CONTROL_ID31 = 31,
  CAM_CHIPTEMPSENSOR = 32,
  CAM_OUTPUT8BIT = 34,
  CAM_OUTPUT16BIT = 35,
  CONTROL_GPSON = 36,
  CONTROL_IGNOREOVERSCAN = 37,
  CONTROL_AUTOWHITEBALANCE = 38,
  CONTROL_AUTOEXPOSURE = 39,
  CONTROL_AUTOFOCUS = 40,
  CONTROL_AMPV = 41,
  CONTROL_VCAMONOFF = 42,
  CONTROL_VIEWMODE = 43,
  CONTROL_CFWSLOTSNUM = 44,
  CONTROL_DDR = 48,
  CONTROL_LPMODE = 49,
  CONTROL_GUIDEMODE = 50,
  CONTROL_DDRBUFFERCAP = 51,
  CONTROL_DDRBUFFERTHRESHOLD = 52,
  CONTROL_OUTPUTDATAACTUALBITS = 55,
  CONTROL_OUTPUTDATAALIGNMENT = 56,
  CAM_SINGLEMODE = 57,
  CAM_LIVEMODE = 58,
  CAM_ISCOLOR = 59,
  CONTROL_ID60 = 60,
  CONTROL_HUMIDITY = 62,
} CONTROL_ID;

/* Control settings and capabilities. GetZELVICParam answers 4294967295.0 for
   "no value" and 0.0 for a camera that is gone. */
ZELVIC_EXPORT int32_t SetZELVICParam(void* handle, CONTROL_ID id, double value);
ZELVIC_EXPORT double GetZELVICParam(void* handle, CONTROL_ID id);
ZELVIC_EXPORT int32_t GetZELVICParamMinMaxStep(void* handle, CONTROL_ID id, double* min, double* max, double* step);
ZELVIC_EXPORT int32_t IsZELVICControlAvailable(void* handle, CONTROL_ID id);

/* Single frames: start the exposure, then read the frame (in message mode the
   read is answered by message 9504). */
ZELVIC_EXPORT int32_t ExpZELVICSingleFrame(void* handle);
ZELVIC_EXPORT int32_t GetZELVICSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                           uint8_t* buf);
/* Live mode (in message mode frames arrive with message 9503). */
ZELVIC_EXPORT int32_t BeginZELVICLive(void* handle);
ZELVIC_EXPORT int32_t GetZELVICLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                         uint8_t* buf);
ZELVIC_EXPORT int32_t StopZELVICLive(void* handle);
ZELVIC_EXPORT int32_t CancelZELVICExposing(void* handle);
ZELVIC_EXPORT int32_t CancelZELVICExposingAndReadout(void* handle);
/* 0 single frames, 1 live. */
ZELVIC_EXPORT int32_t SetZELVICStreamMode(void* handle, uint8_t mode);
ZELVIC_EXPORT int32_t SetZELVICResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
/* Bytes a frame buffer must hold. */
ZELVIC_EXPORT uint32_t GetZELVICMemLength(void* handle);
/* Bulk transfer of the camera drivers; resets a camera whose transfer failed. */
ZELVIC_EXPORT int32_t ZELVICLibusbBulkTransfer(void* handle, uint8_t endpoint, uint8_t* data, int32_t length,
                                               int32_t* transferred, uint32_t timeout);

#ifdef __cplusplus
}
#endif

#endif /* ZELVICSDK_H */
