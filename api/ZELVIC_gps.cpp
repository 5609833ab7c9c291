// Raw access to a camera's USB protocol (vendor requests both ways, a
// synchronous bulk read, the I2C bridge) and the GPS unit's requests, which
// are vendor writes of small big-endian payloads.
#include <libusb.h>

#include <climits>
#include <cstdint>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZELVIC_guard.h"
#include "ZLVBASE.h"
#include "ZLVLOG.h"

namespace {
// The low `bytes` bytes of v, most significant first.
void PutBigEndian(uint8_t* at, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--, v >>= 8) at[i] = static_cast<uint8_t>(v);
}
}  // namespace

extern "C" {

// --- vendor requests ---

ZELVIC_EXPORT int32_t ZELVICVendRequestWrite(void* handle, uint8_t request, uint16_t value, uint16_t index,
                                             uint32_t length, uint8_t* data) {
  // Only bytes the request carries are shown; the others as 0.
  const unsigned d0 = data != nullptr && length > 0 ? data[0] : 0;
  const unsigned d1 = data != nullptr && length > 1 ? data[1] : 0;
  ZlvLog(4, "ZELVIC", "ZELVICVendRequestWrite",
         "  ZELVICVendRequestWrite   req = %x value = %x index1 = %x length = %d "
         "data[0] = %x data[1] = %x",
         request, value, index, static_cast<int>(length), d0, d1);
  // The camera refuses a length beyond the 16-bit wLength and missing data.
  return ForwardB(handle,
                  [&](ZLVBASE& cam) { return cam.VendRequestWrite(handle, request, value, index, length, data); });
}

ZELVIC_EXPORT int32_t ZELVICVendRequestRead(void* handle, uint8_t request, uint16_t value, uint16_t index,
                                            uint32_t length, uint8_t* data) {
  return ForwardB(handle,
                  [&](ZLVBASE& cam) { return cam.VendRequestRead(handle, request, value, index, length, data); });
}

// Looks neither at the record's status nor at its open state: the caller
// passes the handle of an open camera. It does not take the camera's I/O
// lock, so the host must not overlap it with the camera's streaming or frame
// reads.
ZELVIC_EXPORT int32_t ZELVICReadUSB_SYNC(void* handle, uint8_t endpoint, uint32_t length, uint8_t* data,
                                         uint32_t timeout) {
  CameraGuard g(handle);
  ZLVBASE* cam = g.anyCamera();
  if (cam == nullptr || cam->usbtype != 3) return 0;
  if (length > static_cast<uint32_t>(INT_MAX) || (length > 0 && data == nullptr)) {
    RefuseArguments("ZELVICReadUSB_SYNC", length > static_cast<uint32_t>(INT_MAX) ? "length" : "null data");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  int transferred = 0;
  const int rc = libusb_bulk_transfer(static_cast<libusb_device_handle*>(handle), endpoint, data,
                                      static_cast<int>(length), &transferred, timeout);
  if (rc != 0 || static_cast<uint32_t>(transferred) != length) {
    ZlvLog(4, "ZELVIC", "ZELVICReadUSB_SYNC", "ZELVICReadUSB_SYNC: retVal: %d, requested/transferred bytes: %d / %d \n",
           rc, static_cast<int>(length), transferred);
  }
  return rc;
}

// --- the I2C bridge ---

ZELVIC_EXPORT int32_t ZELVICI2CTwoWrite(void* handle, uint16_t reg, uint16_t value) {
  return ForwardA(handle, [&](ZLVBASE& cam) { return cam.I2CTwoWrite(handle, reg, value); });
}

ZELVIC_EXPORT uint16_t ZELVICI2CTwoRead(void* handle, uint16_t reg) {
  return static_cast<uint16_t>(ForwardB(handle, [&](ZLVBASE& cam) { return cam.I2CTwoRead(handle, reg); }));
}

ZELVIC_EXPORT int32_t ZELVICI2C_Write(void* handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* data, uint16_t length) {
  return ForwardA(handle, [&](ZLVBASE& cam) {
    if (length > 0 && data == nullptr) return RefuseArguments("ZELVICI2C_Write", "null data");
    return cam.I2C_Write(handle, a, b, c, data, length);
  });
}

ZELVIC_EXPORT int32_t ZELVICI2C_Read(void* handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* data, uint16_t length) {
  return ForwardB(handle, [&](ZLVBASE& cam) {
    if (length > 0 && data == nullptr) return RefuseArguments("ZELVICI2C_Read", "null data");
    return cam.I2C_Read(handle, a, b, c, data, length);
  });
}

// --- the GPS unit ---

ZELVIC_EXPORT int32_t SetZELVICGPSMasterSlave(void* handle, uint8_t mode) {
  uint8_t data[1] = {0};
  return ZELVICVendRequestWrite(handle, 0xD8, mode, 0, sizeof data, data);
}

ZELVIC_EXPORT int32_t SetZELVICGPSLedCalMode(void* handle, uint8_t mode) {
  uint8_t data[1] = {0};
  return ZELVICVendRequestWrite(handle, 0xD9, mode, 0, sizeof data, data);
}

ZELVIC_EXPORT int32_t SetZELVICGPSLedCal(void* handle, uint32_t position, uint8_t value) {
  uint8_t data[8] = {0};
  PutBigEndian(data + 4, position, 4);
  return ZELVICVendRequestWrite(handle, 0xDA, value, 0, sizeof data, data);
}

ZELVIC_EXPORT int32_t SetZELVICGPSVCOXFreq(void* handle, uint16_t frequency) {
  const uint16_t f = frequency & 0xFFF;
  uint8_t data[2] = {MSB(f), LSB(f)};
  return ZELVICVendRequestWrite(handle, 0xDD, 0, 0, sizeof data, data);
}

ZELVIC_EXPORT int32_t SetZELVICGPSSlaveModeParameter(void* handle, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                                                     uint32_t p5) {
  uint8_t first[13];
  PutBigEndian(first, p1, 4);
  PutBigEndian(first + 4, p2, 3);
  PutBigEndian(first + 7, p3, 3);
  PutBigEndian(first + 10, p4, 3);
  ZELVICVendRequestWrite(handle, 0xDC, 0, 0, sizeof first, first);
  uint8_t second[8];
  PutBigEndian(second, 100, 4);
  PutBigEndian(second + 4, p5, 4);
  return ZELVICVendRequestWrite(handle, 0xDB, 0, 0, sizeof second, second);
}

}  // extern "C"

namespace {
// The two position requests differ in which calibration mode each of their
// two modes selects. Any other mode sends nothing and is refused.
int32_t SetGPSPosition(void* handle, const char* function, uint8_t mode, const uint8_t calModes[2], uint32_t position,
                       uint8_t value) {
  if (mode > 1) {
    ZlvLog(4, "ZELVIC", function, "mode %d refused", mode);
    return kRefusedB;
  }
  SetZELVICGPSLedCalMode(handle, calModes[mode]);
  return SetZELVICGPSLedCal(handle, position, value);
}
}  // namespace

extern "C" {

ZELVIC_EXPORT int32_t SetZELVICGPSPOSA(void* handle, uint8_t mode, uint32_t position, uint8_t value) {
  static const uint8_t kCalModes[2] = {2, 1};
  return SetGPSPosition(handle, "SetZELVICGPSPOSA", mode, kCalModes, position, value);
}

ZELVIC_EXPORT int32_t SetZELVICGPSPOSB(void* handle, uint8_t mode, uint32_t position, uint8_t value) {
  static const uint8_t kCalModes[2] = {1, 2};
  return SetGPSPosition(handle, "SetZELVICGPSPOSB", mode, kCalModes, position, value);
}

}  // extern "C"
