// The Java binding: natives of the host's classes `ZlvFunc` and `usbfumc`,
// which forward to the exported C interface, and the callbacks into the
// `ZlvFunc` object that called ZELVICInit. The binding serves one camera at a
// time: every native acts on the camera handle held here.
//
// Frames reach Java through direct ByteBuffers over the binding's two frame
// buffers, which frames fill in turn. Before each frame's callbacks Java gets
// (InitImageBuffer) the ByteBuffer over the buffer that holds that frame; it
// may read it until two frames later, when the same buffer is filled again.
// ReleaseImageBuffer tells Java to drop its ByteBuffer: the binding frees a
// buffer only after that, when GetZELVICMemLength asks for another size and
// no frame read or report uses it any more. No lock of the binding is held
// while Java is called back or a frame is read, so a callback may call any
// native, and so may the host's other threads meanwhile.
#pragma once
#include <jni.h>

#include <cstdint>

// The camera handle every native passes to the interface.
void* ZlvJniHandle();
// Sets it (OpenZELVIC, connect); `open` tells whether it is an open libusb
// handle that raw transfers may use.
void ZlvJniSetHandle(void* handle, bool open);
// The camera of the held handle was closed: the handle stays, but no raw
// transfer may use it any more.
void ZlvJniHandleClosed();
bool ZlvJniHandleOpen();

// Callbacks into the ZlvFunc object; each does nothing before ZELVICInit.
void SendZELVICId(const char* text);
void SendReadModeParamter(int32_t kind, int32_t a, int32_t b, const char* text);

// The Android log at error priority with the tag "ZELVIC".
void Print(const char* text);
void Print1(const char* text, int32_t value);
// Returns code; the natives call it when a Java string yields no characters.
int32_t SendMessage(int32_t code);

// Banner line of the set-up natives: 59 stars.
extern const char kZlvJniBanner[];
