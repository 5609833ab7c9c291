// The host callback and the delivery of the library's messages.
#include "ZELVIC.h"
#include "ZELVIC_frames.h"

std::atomic<ZELVICMsgCallBack> gl_msgCallback{nullptr};
std::atomic<uint32_t> MsgSendFlag{0};

extern "C" ZELVIC_EXPORT uint64_t SetZELVICCallBack(ZELVICMsgCallBack callback, uint32_t flag) {
  if (callback == nullptr) return 0xFFFFFFFFu;
  // The flag first: a thread that sees the new callback never pairs it with
  // the mode of the one before.
  MsgSendFlag = (flag == 0) ? 2 : flag;
  gl_msgCallback = callback;
  return 0;
}

bool ZELVICMessageMode() {
  // Callback before flag: the callback is stored last.
  if (gl_msgCallback.load() == nullptr) return false;
  const uint32_t flag = MsgSendFlag.load();
  return flag != 0 && flag != 2;
}

int32_t SendZELVICMessage(void* handle, uint64_t message, uint64_t wparam, uint64_t lparam) {
  ZELVICMsgCallBack cb = gl_msgCallback.load();
  if (cb == nullptr) return -1;
  return cb(handle, message, wparam, lparam);
}
