#include "ZLVU09.h"

#include <cstring>

#include "CMOSDLL.h"
#include "ZLVLOG.h"

namespace {
constexpr const char* kFile = "ZLVU09";
}

constexpr uint8_t ZLVU09::kSignature[4];

ZLVU09::ZLVU09() {
  usbtraffic = 0;
  zelvicspeed = 1;
  streammode = 1;
}

int32_t ZLVU09::ConnectCamera(libusb_device* device, void** handle) {
  if (isconnected) return 0;
  if (usbtype != 3) return 0;
  if (openCamera(device, handle) != 0) return -1;
  uint8_t block[16] = {};
  const int32_t r = vendRXD_Ex(*handle, kIdentityRequest, kIdentityValue, kIdentityIndex, block, sizeof block);
  if (r != 0 || memcmp(block + 1, kSignature, sizeof kSignature) != 0) {
    // Another model, or none that answers: the device is given back, so
    // that a later scan or open can take it.
    closeCamera(*handle);
    *handle = nullptr;
    return -1;
  }
  SetChipExposeTime(*handle, 2000.0);
  ZlvLog(4, kFile, "ConnectCamera", "ConnectCamera");
  isconnected = 1;
  return 0;
}

int32_t ZLVU09::SetChipSpeed(void* handle, uint32_t s) {
  ZlvLog(4, kFile, "SetChipSpeed", "SetChipSpeed %d", s);
  zelvicspeed = 0;
  uint8_t zero = 0;
  vendTXD(handle, 0xC8, &zero, 1);
  return SetChipExposeTime(handle, camtime);
}

int32_t ZLVU09::SetChipUSBTraffic(void* handle, uint32_t u) {
  ZlvLog(4, kFile, "SetChipUSBTraffic", "SetChipUSBTraffic %d", u);
  const uint32_t base = chipoutputsizex == kWidth ? 1650 : 1388;
  uint16_t value;
  if (streammode == 1) {
    usbtraffic = kLiveTraffic;
    ZlvLog(4, kFile, "SetChipUSBTraffic", "usbtraffic=%d", usbtraffic);
    value = static_cast<uint16_t>(kLiveTraffic * 50 + base);
  } else {
    usbtraffic = 0;
    value = static_cast<uint16_t>(base);
  }
  // Straight to the sensor; the register set of the next full update
  // brings back the row length of its shadow.
  const int32_t r = I2CTwoWrite(handle, RegisterOf(kRowLength), value);
  SetChipExposeTime(handle, camtime);
  return r;
}
