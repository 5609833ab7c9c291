// The two facilities of libusb's Android variant that the USB connection
// needs: a context on a given usbfs root, and a device built from a usbfs file
// descriptor that the host application opened. On Android they are the
// variant's own calls; elsewhere they are made of the standard libusb, which
// finds the usbfs root itself and wraps an open descriptor.
#pragma once
#include <libusb.h>

// libusb_init2: the context for devices under `usbfsRoot`. Off Android the
// root is not needed and the context is libusb's default one (*ctx = NULL).
int ZlvUsbInitOnRoot(libusb_context** ctx, const char* usbfsRoot);

// libusb_get_device_with_fd: the device behind the open descriptor `fd` (which
// libusb then uses for all its I/O and never closes); NULL when none can be
// built. Off Android the device comes from the descriptor alone.
libusb_device* ZlvUsbDeviceWithFd(libusb_context* ctx, int vid, int pid, const char* serial, int fd, int busnum,
                                  int devaddr);

// libusb_open for a device of ZlvUsbDeviceWithFd (or any other device).
int ZlvUsbOpen(libusb_device* dev, libusb_device_handle** handle);
