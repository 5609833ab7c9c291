/* Preloaded by the sample's test: every libusb_open fails as it does for a
   device node that belongs to root. */
#include <libusb.h>

int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  (void)dev;
  (void)handle;
  return LIBUSB_ERROR_ACCESS;
}
