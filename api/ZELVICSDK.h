/* Public C interface of the zelvic camera library. */
#ifndef ZELVICSDK_H
#define ZELVICSDK_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZELVIC_EXPORT
#define ZELVIC_EXPORT __attribute__((visibility("default")))
#endif

/* The library's version (its SONAME carries the major number). */
#define ZELVIC_VERSION_MAJOR 1
#define ZELVIC_VERSION_MINOR 0
#define ZELVIC_VERSION_PATCH 0
#define ZELVIC_VERSION (ZELVIC_VERSION_MAJOR * 10000 + ZELVIC_VERSION_MINOR * 100 + ZELVIC_VERSION_PATCH)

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

/* Library lifecycle, scan and switches. */
ZELVIC_EXPORT int32_t InitZELVICResource(void);
ZELVIC_EXPORT uint32_t ScanZELVIC(void);
ZELVIC_EXPORT int32_t ReleaseZELVICResource(void);
ZELVIC_EXPORT void ZELVICQuit(void);
ZELVIC_EXPORT uint8_t SetZELVICAutoDetectCamera(uint8_t on);
ZELVIC_EXPORT int32_t GetZELVICSDKVersion(uint32_t* year, uint32_t* month, uint32_t* day, uint32_t* subday);

/* Ids, opening, initialising and closing a camera. GetZELVICId writes the
   whole id with its terminator: at most 34 bytes (64 is always enough). */
ZELVIC_EXPORT int32_t GetZELVICId(uint32_t index, char* id);
ZELVIC_EXPORT int32_t GetZELVICModel(const char* id, char* model);
ZELVIC_EXPORT void* OpenZELVIC(const char* id);
ZELVIC_EXPORT int32_t InitZELVIC(void* handle);
ZELVIC_EXPORT int32_t CloseZELVIC(void* handle);
ZELVIC_EXPORT int32_t GetZELVICFWVersion(void* handle, uint8_t* buf);

/* ---- Accessories, read modes, image helpers, raw requests, GPS, before-open tables ---- */

/* Most per-camera functions below follow one of two result conventions:
   A: 0 for a handle of no camera, -1 for a removed or closed camera, else the
      camera's result (-1 for an operation the camera lacks);
   B: 0 for all three, else the camera's result cut to its low 16 bits, so a
      failure (-1) arrives as 65535.
   A null pointer argument or an impossible length is refused: -1 under A,
   65535 under B, nothing done. */

/* Geometry, modes and chip information (A, except where noted). */
ZELVIC_EXPORT int32_t SetZELVICBinMode(void* handle, uint32_t wbin, uint32_t hbin);
ZELVIC_EXPORT int32_t SetZELVICBitsMode(void* handle, uint32_t bits);
ZELVIC_EXPORT int32_t SetZELVICFocusSetting(void* handle, uint32_t x, uint32_t y);
/* Chip size in mm, image size in pixels, pixel size in um, bits per pixel. */
ZELVIC_EXPORT int32_t GetZELVICChipInfo(void* handle, double* chipw, double* chiph, uint32_t* imagew,
                                        uint32_t* imageh, double* pixelw, double* pixelh, uint32_t* bpp);
ZELVIC_EXPORT int32_t GetZELVICEffectiveArea(void* handle, uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                                             uint32_t* sizey);
ZELVIC_EXPORT int32_t GetZELVICOverScanArea(void* handle, uint32_t* startx, uint32_t* starty, uint32_t* sizex,
                                            uint32_t* sizey);
ZELVIC_EXPORT int32_t SetZELVICDebayerOnOff(void* handle, bool on);                 /* B */
ZELVIC_EXPORT int32_t GetZELVICType(void* handle);                                  /* B: the camera type */

/* Cooler and guide port (A; TestZELVICPIDParas B). */
ZELVIC_EXPORT int32_t ControlZELVICTemp(void* handle, double target);
ZELVIC_EXPORT int32_t TestZELVICPIDParas(void* handle, double P, double I, double D);
ZELVIC_EXPORT int32_t ControlZELVICGuide(void* handle, uint32_t direction, uint16_t duration);

/* Filter wheel, shutter, humidity (A). GetZELVICHumidity stores the value and returns 0. */
ZELVIC_EXPORT int32_t GetZELVICCFWStatus(void* handle, char* status);
ZELVIC_EXPORT int32_t IsZELVICCFWPlugged(void* handle);
ZELVIC_EXPORT int32_t SendOrder2ZELVICCFW(void* handle, char* order, uint32_t length);
ZELVIC_EXPORT int32_t GetZELVICShutterStatus(void* handle);
ZELVIC_EXPORT int32_t ControlZELVICShutter(void* handle, uint8_t state);
ZELVIC_EXPORT int32_t GetZELVICHumidity(void* handle, double* humidity);

/* Exposure progress: 0 for every guard failure and when nothing remains. */
ZELVIC_EXPORT uint32_t GetZELVICExposureRemaining(void* handle); /* percent still to run */
ZELVIC_EXPORT double GetZELVICReadingProgress(void* handle);     /* percent read */

/* Trigger and fine tone (B); SetZELVICTrigerMode does nothing and returns -1. */
ZELVIC_EXPORT int32_t SetZELVICTrigerFunction(void* handle, bool on);
ZELVIC_EXPORT int32_t SetZELVICTrigerMode(void* handle, uint32_t mode);
ZELVIC_EXPORT int32_t SetZELVICFineTone(void* handle, uint8_t a, uint8_t b, uint8_t c, uint8_t d);

/* The camera's serial port and display (A). */
ZELVIC_EXPORT int32_t SetZELVICInterCamSerialParam(void* handle, uint32_t param);
ZELVIC_EXPORT int32_t ZELVICInterCamSerialTX(void* handle, char* buffer, uint32_t length);
ZELVIC_EXPORT int32_t ZELVICInterCamSerialRX(void* handle, char* buffer);
ZELVIC_EXPORT int32_t ZELVICInterCamOledOnOff(void* handle, uint8_t on);
ZELVIC_EXPORT int32_t SetZELVICInterCamOledBrightness(void* handle, uint8_t brightness);
ZELVIC_EXPORT int32_t SendFourLine2ZELVICInterCamOled(void* handle, char* line1, char* line2, char* line3,
                                                      char* line4);
ZELVIC_EXPORT int32_t SendTwoLine2ZELVICInterCamOled(void* handle, char* line1, char* line2);
ZELVIC_EXPORT int32_t SendOneLine2ZELVICInterCamOled(void* handle, char* line);
ZELVIC_EXPORT int32_t GetZELVICCameraStatus(void* handle, uint8_t* status);

/* Read modes (B). */
ZELVIC_EXPORT int32_t GetZELVICNumberOfReadModes(void* handle, uint32_t* count);
ZELVIC_EXPORT int32_t GetZELVICReadModeResolution(void* handle, uint32_t mode, uint32_t* width, uint32_t* height);
ZELVIC_EXPORT int32_t GetZELVICReadModeName(void* handle, uint32_t mode, char* name);
ZELVIC_EXPORT int32_t SetZELVICReadMode(void* handle, uint32_t mode);
ZELVIC_EXPORT int32_t GetZELVICReadMode(void* handle, uint32_t* mode);

/* Burst mode (A). SetZELVICBurstModeStartEnd returns the end operation's result. */
ZELVIC_EXPORT int32_t SetZELVICBurstModeStartEnd(void* handle, uint16_t start, uint16_t end);
ZELVIC_EXPORT int32_t EnableZELVICBurstCountFun(void* handle, bool on);
ZELVIC_EXPORT int32_t EnableZELVICBurstMode(void* handle, bool on);
ZELVIC_EXPORT int32_t ResetZELVICFrameCounter(void* handle);
ZELVIC_EXPORT int32_t SetZELVICBurstIDLE(void* handle);
ZELVIC_EXPORT int32_t ReleaseZELVICBurstIDLE(void* handle);

/* Image helpers of an open camera; nothing happens for any other handle.
   HistInfo192x130 has no effect. */
ZELVIC_EXPORT void Bits16ToBits8(void* handle, uint8_t* src16, uint8_t* dst8, uint32_t width, uint32_t height,
                                 uint16_t black, uint16_t white);
ZELVIC_EXPORT void HistInfo192x130(void* handle, uint32_t width, uint32_t height, uint8_t* input, uint8_t* output);

/* Does nothing and returns 0; the firmware loaders above do the work. */
ZELVIC_EXPORT int32_t DownloadFX3FirmWare(uint16_t vid, uint16_t pid, const char* path);
/* Bulk transfers the stream keeps in flight, 512..4096 (the count is clamped
   and returned unclamped); a camera that streams uses it from its next start. */
ZELVIC_EXPORT int32_t SetZELVICBufferNumber(uint32_t count);

/* Raw vendor requests (B; length at most 65535) and a synchronous bulk read
   that returns libusb's result: 0 for a handle of no libusb camera, -2
   (invalid parameter) for missing data or a length above 2^31 - 1. */
ZELVIC_EXPORT int32_t ZELVICVendRequestWrite(void* handle, uint8_t request, uint16_t value, uint16_t index,
                                             uint32_t length, uint8_t* data);
ZELVIC_EXPORT int32_t ZELVICVendRequestRead(void* handle, uint8_t request, uint16_t value, uint16_t index,
                                            uint32_t length, uint8_t* data);
ZELVIC_EXPORT int32_t ZELVICReadUSB_SYNC(void* handle, uint8_t endpoint, uint32_t length, uint8_t* data,
                                         uint32_t timeout);

/* The camera's I2C bridge (writes A, reads B). */
ZELVIC_EXPORT int32_t ZELVICI2CTwoWrite(void* handle, uint16_t reg, uint16_t value);
ZELVIC_EXPORT uint16_t ZELVICI2CTwoRead(void* handle, uint16_t reg);
ZELVIC_EXPORT int32_t ZELVICI2C_Write(void* handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* data,
                                      uint16_t length);
ZELVIC_EXPORT int32_t ZELVICI2C_Read(void* handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* data,
                                     uint16_t length);

/* The GPS unit: each a vendor write with the result of ZELVICVendRequestWrite
   (of the last request where there are two). SetZELVICGPSPOSA/B take mode 0
   or 1; any other mode sends nothing and returns 65535. */
ZELVIC_EXPORT int32_t SetZELVICGPSMasterSlave(void* handle, uint8_t mode);
ZELVIC_EXPORT int32_t SetZELVICGPSLedCalMode(void* handle, uint8_t mode);
ZELVIC_EXPORT int32_t SetZELVICGPSLedCal(void* handle, uint32_t position, uint8_t value);
ZELVIC_EXPORT int32_t SetZELVICGPSVCOXFreq(void* handle, uint16_t frequency);
ZELVIC_EXPORT int32_t SetZELVICGPSSlaveModeParameter(void* handle, uint32_t p1, uint32_t p2, uint32_t p3,
                                                     uint32_t p4, uint32_t p5);
ZELVIC_EXPORT int32_t SetZELVICGPSPOSA(void* handle, uint8_t mode, uint32_t position, uint8_t value);
ZELVIC_EXPORT int32_t SetZELVICGPSPOSB(void* handle, uint8_t mode, uint32_t position, uint8_t value);

/* Before opening a camera: ranges and read-mode names of its model, from the
   id that GetZELVICId returned. The names are the library's constant strings. */
typedef struct ZELVICParamRequest {
  const char* id;
  double min;
  double max;
  double step;
} ZELVICParamRequest;

#define ZELVIC_MAX_READMODES 8
typedef struct ZELVICReadModeRequest {
  const char* id;
  const char* names[ZELVIC_MAX_READMODES];
  uint32_t count;
} ZELVICReadModeRequest;

/* type CONTROL_GAIN or CONTROL_OFFSET; 0 when the model has a row, else -1 (all 0). */
ZELVIC_EXPORT int32_t GetZELVICBeforeOpenParam(ZELVICParamRequest* request, uint32_t type);
/* 0; -1 only for a null request or id. */
ZELVIC_EXPORT int32_t GetZELVICBeforeOpenReadMode(ZELVICReadModeRequest* request);

#ifdef __cplusplus
}
#endif

#endif /* ZELVICSDK_H */
