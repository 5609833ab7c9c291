// The alignment camera on the 1280 x 960 sensor: it shares its product id's
// firmware with no other model, is accepted only when its identity block
// carries the model's signature, and runs at a fixed speed and USB traffic.
#pragma once
#include <cstdint>

#include "ZLVU01BASE.h"

class ZLVU09 : public ZLVU01BASE {
 public:
  ZLVU09();

  int32_t ConnectCamera(libusb_device* device, void** handle) override;
  int32_t SetChipUSBTraffic(void* handle, uint32_t traffic) override;
  int32_t SetChipSpeed(void* handle, uint32_t speed) override;

  // Bytes 1..4 of the identity block (request 0xCA, value 0x10, index 0)
  // of an alignment camera.
  static constexpr uint8_t kSignature[4] = {0x5A, 0x41, 0x30, 0x39};
  static constexpr uint8_t kIdentityRequest = 0xCA;
  static constexpr uint16_t kIdentityValue = 0x10, kIdentityIndex = 0;
  // The traffic of live mode.
  static constexpr uint32_t kLiveTraffic = 100;
};
