// Cypress EZ-USB FX2 RAM download: Intel-hex records go into the controller's
// RAM through the boot loader's vendor request 0xA0 while the 8051 core is
// held in reset (CPUCS at 0xE600). Records for external RAM (above 0x3FFF)
// need the Vend_Ax helper firmware and its request 0xA3 first.
#pragma once
#include <libusb.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Longest line read; longer ones are malformed (a 255-byte record takes 521 characters).
#define FX2_MAX_LINE 1024
#define FX2_VENDAX_IMAGE "/Vend_Ax.hex"

struct Fx2Record {
  uint8_t length;
  uint16_t address;
  uint8_t type;
  uint8_t data[255];
  // The type's second digit '1' ends the image.
  bool IsEnd() const { return (type & 0x0F) == 1; }
};

// Decodes ":LLAAAATT" and the LL data bytes of one line (the line end may be
// included); false for a short line, a missing colon, a non-hex digit or a
// length that does not fit the line. The record checksum is not checked.
bool Fx2ParseLine(const char* line, size_t length, Fx2Record* record);

// A sequence of Intel-hex lines that can be read again from the start.
class Fx2Lines {
 public:
  virtual ~Fx2Lines() = default;
  // 1 with the next line, 0 at the end, -1 for a line longer than FX2_MAX_LINE.
  virtual int Next(const char** line, size_t* length) = 0;
  virtual void Rewind() = 0;
};

class Fx2FileLines : public Fx2Lines {
 public:
  explicit Fx2FileLines(FILE* file) : file_(file) {}
  int Next(const char** line, size_t* length) override;
  void Rewind() override { rewind(file_); }

 private:
  FILE* file_;
  char buffer_[FX2_MAX_LINE + 2];
};

class Fx2ArrayLines : public Fx2Lines {
 public:
  explicit Fx2ArrayLines(const char* const* lines) : lines_(lines) {}
  int Next(const char** line, size_t* length) override;
  void Rewind() override { next_ = 0; }

 private:
  const char* const* lines_;
  size_t next_ = 0;
};

// True when every line up to the end record (or the last line) is well formed.
bool Fx2CheckLines(Fx2Lines& lines);

// CPUCS write: 1 holds the core in reset, 0 releases it. 0 done, -1 failed.
int fx2_reset(libusb_device_handle* handle, uint8_t hold);
// The handle must be open with interface 0 claimed; none of these closes it.
int fx2_load_vendax(libusb_device_handle* handle);
int fx2_ram_download(libusb_device_handle* handle, const char* filename, uint8_t twostage);
int fx2_ram_download_Array(libusb_device_handle* handle, const char* const* lines, uint8_t twostage);
