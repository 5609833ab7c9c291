#include "DOWNLOAD_FX3.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "ZLVLOG.h"

namespace {
constexpr unsigned kTimeoutMs = 5000;
constexpr size_t kPieceSize = 2048;
const char kPastEnd[] = "Error: Firmware image section runs past the end of the image\n";

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// One boot-loader request: wValue and wIndex carry the low and high half of the address.
int RamWrite(libusb_device_handle* handle, uint32_t address, uint8_t* data, uint16_t length) {
  if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  return libusb_control_transfer(handle, 0x40, 0xA0, static_cast<uint16_t>(address & 0xFFFF),
                                 static_cast<uint16_t>(address >> 16), data, length, kTimeoutMs);
}

// Writes every section, then starts the controller if the checksum holds.
// 0 done, -3 a write failed, -4 checksum mismatch (the sections stay in RAM).
int TransferSections(libusb_device_handle* handle, const uint8_t* image, const Fx3Layout& layout,
                     const char* function) {
  uint8_t piece[kPieceSize];
  for (const Fx3Section& s : layout.sections) {
    uint32_t address = s.address;
    size_t pos = s.offset;
    size_t remain = static_cast<size_t>(s.words) * 4;
    while (remain > 0) {
      size_t n = remain < kPieceSize ? remain : kPieceSize;
      memcpy(piece, image + pos, n);
      if (RamWrite(handle, address, piece, static_cast<uint16_t>(n)) != static_cast<int>(n)) {
        fputs("Error: Vendor write to FX3 RAM failed\n", stderr);
        return -3;
      }
      address += static_cast<uint32_t>(n);
      pos += n;
      remain -= n;
    }
  }
  if (!layout.terminated) return 0;
  if (layout.checksum != layout.sum) return -4;
  int r = RamWrite(handle, layout.entry, nullptr, 0);
  if (r != 0) ZlvLog(4, "DOWNLOAD_FX3", function, "Info: Ignored error in control transfer: %d\n", r);
  return 0;
}

// Reads the whole file, no more than the size measured first, and checks its
// header; false after the failure's message.
bool ReadImageFile(const char* path, uint8_t* buffer, size_t* length) {
  struct stat st;
  if (stat(path, &st) != 0) {
    fprintf(stderr, "Error: Failed to stat file %s\n", path);
    return false;
  }
  if (st.st_size > FX3_MAX_IMAGE_SIZE) {
    fputs("Error: File size exceeds maximum firmware image size\n", stderr);
    return false;
  }
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    fputs("Error: File not found\n", stderr);
    return false;
  }
  size_t want = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  size_t got = fread(buffer, 1, want, f);
  fclose(f);
  if (got != want) return false;
  // A missing header byte fails its own check, as reading it would.
  Fx3Header h = Fx3CheckHeader(buffer, got);
  if (h == Fx3Header::kOk && got < 4) {
    h = got < 2 ? Fx3Header::kNoSignature : got < 3 ? Fx3Header::kNotExecutable : Fx3Header::kNoChecksum;
  }
  switch (h) {
    case Fx3Header::kNoSignature:
      fputs("Error: Image does not have 'CY' at start.\n", stderr);
      return false;
    case Fx3Header::kNotExecutable:
      fputs("Error: Image does not contain executable code\n", stderr);
      return false;
    case Fx3Header::kNoChecksum:
      fputs("Error: Not a normal FW binary with checksum\n", stderr);
      return false;
    case Fx3Header::kOk:
      break;
  }
  *length = got;
  return true;
}
}  // namespace

Fx3Header Fx3CheckHeader(const uint8_t* image, size_t length) {
  if (image == nullptr) return Fx3Header::kOk;
  if (length >= 2 && (image[0] != 'C' || image[1] != 'Y')) return Fx3Header::kNoSignature;
  if (length >= 3 && (image[2] & 1) != 0) return Fx3Header::kNotExecutable;
  if (length >= 4 && image[3] != 0xB0) return Fx3Header::kNoChecksum;
  return Fx3Header::kOk;
}

bool Fx3ParseSections(const uint8_t* image, size_t length, Fx3Layout* layout) {
  *layout = Fx3Layout();
  if (image == nullptr) return length == 0;
  size_t off = 4;
  while (off < length) {
    if (length - off < 8) return false;
    uint32_t words = Le32(image + off);
    uint32_t address = Le32(image + off + 4);
    if (words == 0) {
      if (length - off < 12) return false;
      layout->terminated = true;
      layout->entry = address;
      layout->checksum = Le32(image + off + 8);
      return true;
    }
    // 64-bit, so that a huge word count cannot wrap round to a small size.
    uint64_t bytes = static_cast<uint64_t>(words) * 4;
    if (bytes > length - off - 8) return false;
    layout->sections.push_back({off + 8, words, address});
    for (uint64_t i = 0; i < bytes; i += 4) layout->sum += Le32(image + off + 8 + i);
    off += 8 + static_cast<size_t>(bytes);
  }
  return true;
}

int fx3_usbboot_download(libusb_device_handle* handle, const char* filename) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[FX3_MAX_IMAGE_SIZE]());
  if (!buffer) {
    fputs("Error: Failed to allocate buffer to store firmware binary\n", stderr);
    return -1;
  }
  const char* path = filename != nullptr ? filename : "";
  size_t length = 0;
  Fx3Layout layout;
  bool ok = ReadImageFile(path, buffer.get(), &length);
  if (ok && length <= 4) return 0;
  if (ok && !Fx3ParseSections(buffer.get(), length, &layout)) {
    fputs(kPastEnd, stderr);
    ok = false;
  }
  if (!ok) {
    fprintf(stderr, "Error: Failed to read firmware file %s\n", path);
    return -2;
  }
  int r = TransferSections(handle, buffer.get(), layout, "fx3_usbboot_download");
  if (r == -3) fputs("Error: Failed to download data to FX3 RAM\n", stderr);
  if (r == -4) fputs("Error: Checksum error in firmware binary\n", stderr);
  return r;
}

int fx3_usbboot_download_Array(libusb_device_handle* handle, const unsigned char* image, int length) {
  if (length > FX3_MAX_IMAGE_SIZE) return -2;
  size_t len = (image == nullptr || length < 0) ? 0 : static_cast<size_t>(length);
  switch (Fx3CheckHeader(image, len)) {
    case Fx3Header::kNoSignature:
      return -4;
    case Fx3Header::kNotExecutable:
      return -5;
    case Fx3Header::kNoChecksum:
      return -6;
    case Fx3Header::kOk:
      break;
  }
  if (len < 5) return 0;
  Fx3Layout layout;
  if (!Fx3ParseSections(image, len, &layout)) {
    fputs(kPastEnd, stderr);
    return -2;
  }
  return TransferSections(handle, image, layout, "fx3_usbboot_download_Array");
}
