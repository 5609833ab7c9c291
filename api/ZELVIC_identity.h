// Camera recognition: accepted ids, camera types and the id's serial suffix.
#pragma once
#include <libusb.h>

#include <cstdint>
#include <utility>
#include <vector>

bool IsAcceptedCamera(uint16_t vid, uint16_t pid);
// The recognition tables as (vendor, product) pairs, for the check of the
// udev rules made from them: the accepted-id table in its order, and every
// loader product id under each vendor the firmware loaders serve (the latter
// in ZELVIC_firmware.cpp).
std::vector<std::pair<uint16_t, uint16_t>> AcceptedCameraIds();
std::vector<std::pair<uint16_t, uint16_t>> LoaderIds();
// Reads a 16-byte identity block (request 0xCA); true only when all 16 bytes came.
bool ReadIdentityBlock(void* handle, uint16_t value, uint16_t index, unsigned timeout, uint8_t block[16]);
// Camera type of the USB3 line from its line code and model block bytes.
int32_t ZLVTSeriesMatchRule(int mainseries, uint8_t subtype, uint8_t color);
int32_t ZLVTSeriesMatch(void* handle, int mainseries);
int32_t ZELVICSeriesMatch(int index, void* handle);
// Suffixes of the id string: from the serial block, or from bus and ports.
void SerialSuffix(const uint8_t block[16], char out[18]);
void TopologySuffix(libusb_device* dev, char out[32]);
int32_t GetIdFromUSBCam(void* handle, char* id);
