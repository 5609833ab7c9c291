// Reads a frame of the simulated development device back from a FITS file,
// checks every pixel against what the simulated camera sent, and checks the
// header keys the sample writes.
//   zelvic_fits_check file.fits width height [KEY=value | KEY~regex | !KEY]...
// KEY=value: the key holds the value (numbers compared as numbers); KEY~regex:
// its value matches; !KEY: the key is absent.
#include <fitsio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "models/usb3_model.h"

namespace {

// The key's value as text (quotes of a string removed); false when absent.
bool ReadKey(fitsfile* fits, const std::string& key, std::string& value) {
  char text[FLEN_VALUE] = {0};
  int status = 0;
  if (fits_read_keyword(fits, key.c_str(), text, nullptr, &status) != 0) return false;
  char plain[FLEN_VALUE] = {0};
  status = 0;
  if (text[0] == '\'') {
    fits_read_key(fits, TSTRING, key.c_str(), plain, nullptr, &status);
    value = plain;
  } else {
    value = text;
  }
  return true;
}

bool SameValue(const std::string& got, const std::string& want) {
  char* e1 = nullptr;
  char* e2 = nullptr;
  const double a = std::strtod(got.c_str(), &e1), b = std::strtod(want.c_str(), &e2);
  if (!got.empty() && !want.empty() && *e1 == 0 && *e2 == 0) return std::fabs(a - b) <= 1e-9 * std::fmax(1, std::fabs(b));
  return got == want;
}

// Checks one key condition; prints what is wrong.
bool CheckKey(fitsfile* fits, const char* file, const std::string& cond) {
  std::string value;
  if (cond[0] == '!') {
    if (!ReadKey(fits, cond.substr(1), value)) return true;
    std::fprintf(stderr, "%s: %s is there (%s) but should not be\n", file, cond.c_str() + 1, value.c_str());
    return false;
  }
  const size_t at = cond.find_first_of("=~");
  if (at == std::string::npos) {
    std::fprintf(stderr, "bad key condition %s\n", cond.c_str());
    return false;
  }
  const std::string key = cond.substr(0, at), want = cond.substr(at + 1);
  if (!ReadKey(fits, key, value)) {
    std::fprintf(stderr, "%s: no %s\n", file, key.c_str());
    return false;
  }
  const bool ok = cond[at] == '=' ? SameValue(value, want) : std::regex_match(value, std::regex(want));
  if (!ok) std::fprintf(stderr, "%s: %s is %s, not %s%s\n", file, key.c_str(), value.c_str(), cond[at] == '~' ? "like " : "", want.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s file.fits width height [KEY=value | KEY~regex | !KEY]...\n", argv[0]);
    return 2;
  }
  const long width = std::atol(argv[2]), height = std::atol(argv[3]);
  fitsfile* fits = nullptr;
  int status = 0, bitpix = 0, naxis = 0;
  long axes[3] = {0, 0, 0};
  fits_open_file(&fits, argv[1], READONLY, &status);
  fits_get_img_equivtype(fits, &bitpix, &status);  // unsigned 16 bits are stored with an offset
  fits_get_img_dim(fits, &naxis, &status);
  fits_get_img_size(fits, 3, axes, &status);
  if (status != 0 || naxis != 2 || axes[0] != width || axes[1] != height || bitpix != USHORT_IMG) {
    int ignored = 0;
    fits_close_file(fits, &ignored);
    std::fprintf(stderr, "%s: not a %ld x %ld 16-bit image (status %d, bitpix %d, %ld x %ld)\n", argv[1], width,
                 height, status, bitpix, axes[0], axes[1]);
    return 1;
  }
  bool keysOk = true;
  for (int i = 4; i < argc; i++) keysOk = CheckKey(fits, argv[1], argv[i]) && keysOk;
  std::vector<uint16_t> pixels(static_cast<size_t>(width * height));
  long first[2] = {1, 1};
  fits_read_pix(fits, TUSHORT, first, width * height, nullptr, pixels.data(), nullptr, &status);
  fits_close_file(fits, &status);
  if (status != 0) {
    fits_report_error(stderr, status);
    return 1;
  }
  if (!keysOk) return 1;
  // The frame number, from the low byte of the first pixel (frames repeat
  // after 256).
  const uint32_t n = static_cast<uint32_t>(((pixels[0] & 0xFF) - 0x5A) * 171u) & 0xFF;
  for (long y = 0; y < height; y++) {
    for (long x = 0; x < width; x++) {
      const uint16_t want = usb3sim::Sample(n, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 16);
      if (pixels[static_cast<size_t>(y * width + x)] != want) {
        std::fprintf(stderr, "pixel (%ld, %ld) is %u, the camera sent %u\n", x, y,
                     pixels[static_cast<size_t>(y * width + x)], want);
        return 1;
      }
    }
  }
  std::printf("%s holds frame %u of the simulated camera, %ld x %ld, every pixel as sent, and %d header key(s) as expected\n",
              argv[1], n, width, height, argc - 4);
  return 0;
}
