// FX3 boot-image parser: whatever the bytes, the layout it accepts lies
// inside the image.
#include <cstddef>
#include <cstdint>

#include "DOWNLOAD_FX3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fx3CheckHeader(data, size);
  Fx3Layout layout;
  if (!Fx3ParseSections(data, size, &layout)) return 0;
  uint32_t sum = 0;
  for (const Fx3Section& s : layout.sections) {
    uint64_t end = s.offset + static_cast<uint64_t>(s.words) * 4;
    if (s.words == 0 || s.offset < 12 || end > size) __builtin_trap();
    // Reads every data byte, so that the sanitizer sees any stray one.
    for (uint64_t i = s.offset; i < end; i += 4) {
      sum += static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
             static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
    }
  }
  if (sum != layout.sum) __builtin_trap();
  return 0;
}
