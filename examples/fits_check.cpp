// Reads a frame of the simulated development device back from a FITS file
// and checks every pixel against what the simulated camera sent.
//   zelvic_fits_check file.fits width height
#include <fitsio.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "models/usb3_model.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s file.fits width height\n", argv[0]);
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
  std::vector<uint16_t> pixels(static_cast<size_t>(width * height));
  long first[2] = {1, 1};
  fits_read_pix(fits, TUSHORT, first, width * height, nullptr, pixels.data(), nullptr, &status);
  fits_close_file(fits, &status);
  if (status != 0) {
    fits_report_error(stderr, status);
    return 1;
  }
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
  std::printf("%s holds frame %u of the simulated camera, %ld x %ld, every pixel as sent\n", argv[1], n, width,
              height);
  return 0;
}
