/*
 * On Android each function forwards straight to libusb. Elsewhere ZlvUsbDeviceWithFd parks the
 * wrapped handle in a single mutex-guarded slot and returns its device, and ZlvUsbOpen hands that
 * handle over when asked for the same device. A second wrap before that open closes the handle
 * still parked.
 */
#include "ZlvUsbAndroid.h"

#ifdef __ANDROID__

int ZlvUsbInitOnRoot(libusb_context** ctx, const char* usbfsRoot) { return libusb_init2(ctx, usbfsRoot); }

libusb_device* ZlvUsbDeviceWithFd(libusb_context* ctx, int vid, int pid, const char* serial, int fd, int busnum,
                                  int devaddr) {
  return libusb_get_device_with_fd(ctx, vid, pid, serial, fd, busnum, devaddr);
}

int ZlvUsbOpen(libusb_device* dev, libusb_device_handle** handle) { return libusb_open(dev, handle); }

#else

#include <mutex>

namespace {
// Wrapping a descriptor opens the device at once; the handle waits here for
// the open that follows.
std::mutex g_mutex;
libusb_device_handle* g_wrapped = nullptr;
}  // namespace

int ZlvUsbInitOnRoot(libusb_context** ctx, const char* /*usbfsRoot*/) {
  *ctx = nullptr;
  return libusb_init(nullptr);
}

libusb_device* ZlvUsbDeviceWithFd(libusb_context* ctx, int /*vid*/, int /*pid*/, const char* /*serial*/, int fd,
                                  int /*busnum*/, int /*devaddr*/) {
  libusb_device_handle* h = nullptr;
  // A failed wrap returns before the slot is touched, so a handle parked earlier stays available.
  if (libusb_wrap_sys_device(ctx, static_cast<intptr_t>(fd), &h) != 0 || h == nullptr) return nullptr;
  libusb_device_handle* unused = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    unused = g_wrapped;
    g_wrapped = h;
  }
  if (unused != nullptr) libusb_close(unused);  // built but never opened
  return libusb_get_device(h);
}

int ZlvUsbOpen(libusb_device* dev, libusb_device_handle** handle) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Matched by device pointer; emptying the slot passes ownership to the caller, so a later open
    // of this device goes through libusb_open.
    if (g_wrapped != nullptr && libusb_get_device(g_wrapped) == dev) {
      *handle = g_wrapped;
      g_wrapped = nullptr;
      return 0;
    }
  }
  return libusb_open(dev, handle);
}

#endif
