// Cypress EZ-USB FX3 boot-image download: the image's sections go into the
// controller's RAM through the boot loader's vendor request 0xA0, then the
// controller jumps to the image's entry point.
#pragma once
#include <libusb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#define FX3_MAX_IMAGE_SIZE 524288

// The header field that an image fails first.
enum class Fx3Header { kOk, kNoSignature, kNotExecutable, kNoChecksum };

struct Fx3Section {
  size_t offset;  // of the first data byte in the image
  uint32_t words;
  uint32_t address;
};

// Where an image's sections lie, found before anything is written.
struct Fx3Layout {
  std::vector<Fx3Section> sections;
  bool terminated = false;  // a zero-length section ends the image
  uint32_t entry = 0;
  uint32_t checksum = 0;  // stored after the terminating section
  uint32_t sum = 0;       // of every data word of every section
};

// Checks the header bytes that the first `length` bytes hold; bytes beyond
// `length` are not looked at.
Fx3Header Fx3CheckHeader(const uint8_t* image, size_t length);
// Walks the sections from offset 4; false when a section (its length and
// address, its data or the checksum after the terminating one) runs past
// `length`.
bool Fx3ParseSections(const uint8_t* image, size_t length, Fx3Layout* layout);

// The handle must be open with interface 0 claimed; neither closes it.
int fx3_usbboot_download(libusb_device_handle* handle, const char* filename);
int fx3_usbboot_download_Array(libusb_device_handle* handle, const unsigned char* image, int length);
