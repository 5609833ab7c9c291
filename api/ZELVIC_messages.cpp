#include "ZELVIC.h"

std::atomic<ZELVICMsgCallBack> gl_msgCallback{nullptr};
std::atomic<uint32_t> MsgSendFlag{0};

extern "C" ZELVIC_EXPORT uint64_t SetZELVICCallBack(ZELVICMsgCallBack callback, uint32_t flag) {
  if (callback == nullptr) return 0xFFFFFFFFu;
  MsgSendFlag = (flag == 0) ? 2 : flag;
  gl_msgCallback = callback;
  return 0;
}

int32_t SendZELVICMessage(void* handle, uint64_t message, uint64_t wparam, uint64_t lparam) {
  ZELVICMsgCallBack cb = gl_msgCallback.load();
  if (cb == nullptr) return -1;
  return cb(handle, message, wparam, lparam);
}
