#include "DOWNLOAD_FX2.h"

#include <cstring>

#include "ZLVFIRMWARE.h"
#include "ZLVLOG.h"
#include "ZLVTIME.h"

namespace {
constexpr unsigned kTimeoutMs = 5000;
constexpr uint16_t kCpucs = 0xE600;
constexpr uint16_t kInternalTop = 0x3FFF;
constexpr int kVendaxMaxLines = 231;
constexpr double kResetPauseMs = 1000;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two hex digits at `p`; -1 when either is not one.
int HexByte(const char* p) {
  int hi = HexDigit(p[0]);
  int lo = HexDigit(p[1]);
  return (hi < 0 || lo < 0) ? -1 : hi << 4 | lo;
}

// The helper firmware's lines, or NULL when the build has none.
const char* const* VendaxLines() {
  const ZlvFirmwareImage* img = ZlvFindFirmware(FX2_VENDAX_IMAGE);
  return img != nullptr ? img->lines : nullptr;
}

int WriteRecord(libusb_device_handle* handle, uint8_t request, Fx2Record& r) {
  if (handle == nullptr) return -1;
  int n = libusb_control_transfer(handle, 0x40, request, r.address, 0, r.data, r.length, kTimeoutMs);
  return n == r.length ? 0 : -1;
}

enum PassResult { kPassDone = 0, kPassWriteFailed, kPassMalformed };

// Walks the records up to the end record (or the last line); `each` gets
// every data record and returns false when its write failed.
template <typename Each>
PassResult ForEachRecord(Fx2Lines& lines, Each each) {
  const char* line = nullptr;
  size_t length = 0;
  Fx2Record r;
  int k;
  while ((k = lines.Next(&line, &length)) != 0) {
    if (k < 0 || !Fx2ParseLine(line, length, &r)) return kPassMalformed;
    if (r.IsEnd()) break;
    if (!each(r)) return kPassWriteFailed;
  }
  return kPassDone;
}

// One pass: the records of one side of the 0x3FFF split, each with its request.
PassResult RunPass(libusb_device_handle* handle, Fx2Lines& lines, bool external) {
  return ForEachRecord(lines, [&](Fx2Record& r) {
    if ((r.address > kInternalTop) != external) return true;
    return WriteRecord(handle, external ? 0xA3 : 0xA0, r) == 0;
  });
}

// Both forms; `verbose` adds the messages of the file form. The image is
// checked whole before the device is touched, so a malformed one leaves the
// controller as it was.
int Download(libusb_device_handle* handle, Fx2Lines& lines, uint8_t twostage, bool verbose) {
  const char* fn = verbose ? "fx2_ram_download" : "fx2_ram_download_Array";
  bool ok = Fx2CheckLines(lines);
  lines.Rewind();
  if (!ok) {
    ZlvLog(4, "DOWNLOAD_FX2", fn, "Error: Malformed record in firmware image\n");
    return -3;
  }
  if (twostage && VendaxLines() == nullptr) {
    ZlvLog(4, "DOWNLOAD_FX2", fn, "Error: No Vend_Ax firmware image built in\n");
    return -2;
  }
  if (fx2_reset(handle, 1) != 0) {
    if (verbose) ZlvLog(4, "DOWNLOAD_FX2", "fx2_ram_download", "Error: Failed to force FX2 into reset\n");
    return -1;
  }
  zlvtime::SleepMs(kResetPauseMs);
  bool external = twostage != 0;
  if (external && fx2_load_vendax(handle) != 0) {
    if (verbose) {
      ZlvLog(4, "DOWNLOAD_FX2", "fx2_ram_download", "Failed to download Vend_Ax firmware to aid programming\n");
    }
    return -2;
  }
  for (;;) {
    PassResult p = RunPass(handle, lines, external);
    if (p == kPassMalformed) {
      // The lines changed since they were checked (a file rewritten meanwhile).
      ZlvLog(4, "DOWNLOAD_FX2", fn, "Error: Malformed record in firmware image\n");
      return -3;
    }
    if (p == kPassWriteFailed) {
      if (verbose) ZlvLog(4, "DOWNLOAD_FX2", "fx2_ram_download", "Vendor write to RAM failed\n");
      return -3;
    }
    if (!external) break;
    if (verbose) ZlvLog(4, "DOWNLOAD_FX2", "fx2_ram_download", "Info: Forcing FX2 CPU into reset");
    if (fx2_reset(handle, 1) != 0) {
      if (verbose) ZlvLog(4, "DOWNLOAD_FX2", "fx2_ram_download", "Error: Failed to halt FX2 CPU");
      return -4;
    }
    lines.Rewind();
    zlvtime::SleepMs(kResetPauseMs);
    external = false;
  }
  if (verbose) ZlvLog(4, "DOWNLOAD_FX2", "fx2_ram_download", "Info: Releasing FX2 CPU from reset");
  if (fx2_reset(handle, 0) != 0) {
    if (verbose) ZlvLog(4, "DOWNLOAD_FX2", "fx2_ram_download", "Error: Failed to release FX2 from reset");
    return -5;
  }
  return 0;
}
}  // namespace

bool Fx2ParseLine(const char* line, size_t length, Fx2Record* record) {
  if (line == nullptr) return false;
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) length--;
  if (length < 9 || line[0] != ':') return false;
  int ll = HexByte(line + 1);
  int ah = HexByte(line + 3);
  int al = HexByte(line + 5);
  int tt = HexByte(line + 7);
  if (ll < 0 || ah < 0 || al < 0 || tt < 0) return false;
  record->length = static_cast<uint8_t>(ll);
  record->address = static_cast<uint16_t>(ah << 8 | al);
  record->type = static_cast<uint8_t>(tt);
  if (record->IsEnd()) return true;
  if (9 + 2 * static_cast<size_t>(ll) > length) return false;
  for (int i = 0; i < ll; i++) {
    int b = HexByte(line + 9 + 2 * i);
    if (b < 0) return false;
    record->data[i] = static_cast<uint8_t>(b);
  }
  return true;
}

int Fx2FileLines::Next(const char** line, size_t* length) {
  if (file_ == nullptr || fgets(buffer_, sizeof buffer_, file_) == nullptr) return 0;
  size_t n = strlen(buffer_);
  if (n == sizeof buffer_ - 1 && buffer_[n - 1] != '\n') {
    // Too long for any record: drop the rest of it.
    int c;
    while ((c = fgetc(file_)) != EOF && c != '\n') {
    }
    return -1;
  }
  *line = buffer_;
  *length = n;
  return 1;
}

int Fx2ArrayLines::Next(const char** line, size_t* length) {
  if (lines_ == nullptr || lines_[next_] == nullptr) return 0;
  const char* l = lines_[next_++];
  size_t n = strnlen(l, FX2_MAX_LINE + 1);
  if (n > FX2_MAX_LINE) return -1;
  *line = l;
  *length = n;
  return 1;
}

bool Fx2CheckLines(Fx2Lines& lines) {
  return ForEachRecord(lines, [](Fx2Record&) { return true; }) == kPassDone;
}

int fx2_reset(libusb_device_handle* handle, uint8_t hold) {
  uint8_t value = hold;
  int n = handle == nullptr ? LIBUSB_ERROR_INVALID_PARAM
                            : libusb_control_transfer(handle, 0x40, 0xA0, kCpucs, 0, &value, 1, kTimeoutMs);
  if (n == 1) return 0;
  ZlvLog(4, "DOWNLOAD_FX2", "fx2_reset", "ERROR: FX2 reset command failed\n");
  return -1;
}

int fx2_load_vendax(libusb_device_handle* handle) {
  ZlvLog(4, "DOWNLOAD_FX2", "fx2_load_vendax", "Info: Downloading Vend_ax hex into FX2 RAM\n");
  const char* const* vendax = VendaxLines();
  if (vendax == nullptr) {
    ZlvLog(4, "DOWNLOAD_FX2", "fx2_load_vendax", "Error: No Vend_Ax firmware image built in\n");
    return -2;
  }
  Fx2Record r;
  for (int i = 0; i < kVendaxMaxLines && vendax[i] != nullptr; i++) {
    const char* line = vendax[i];
    if (!Fx2ParseLine(line, strnlen(line, FX2_MAX_LINE + 1), &r)) {
      ZlvLog(4, "DOWNLOAD_FX2", "fx2_load_vendax", "Error: Malformed record in firmware image\n");
      return -2;
    }
    if ((r.type & 0x0F) != 0) break;
    if (WriteRecord(handle, 0xA0, r) != 0) {
      ZlvLog(4, "DOWNLOAD_FX2", "fx2_load_vendax", "Error in control_transfer\n");
      return -2;
    }
  }
  ZlvLog(4, "DOWNLOAD_FX2", "fx2_load_vendax", "Info: Releasing FX2 CPU from reset\n");
  if (fx2_reset(handle, 0) != 0) {
    ZlvLog(4, "DOWNLOAD_FX2", "fx2_load_vendax", "Error: Failed to get FX2 out of reset\n");
    return -3;
  }
  return 0;
}

int fx2_ram_download(libusb_device_handle* handle, const char* filename, uint8_t twostage) {
  FILE* f = filename != nullptr ? fopen(filename, "r") : nullptr;
  if (f == nullptr) {
    ZlvLog(4, "DOWNLOAD_FX2", "fx2_ram_download", "Error: File does not exist\n");
    return -1;
  }
  Fx2FileLines lines(f);
  int r = Download(handle, lines, twostage, true);
  fclose(f);
  return r;
}

int fx2_ram_download_Array(libusb_device_handle* handle, const char* const* lines, uint8_t twostage) {
  Fx2ArrayLines source(lines);
  return Download(handle, source, twostage, false);
}
