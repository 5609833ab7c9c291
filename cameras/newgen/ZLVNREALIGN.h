// Pixel re-alignment of the new-generation sensors. A sensor row (or row
// pair) arrives as G groups of N pixels, one pixel from each of N parallel
// outputs; in pixel order it is N segments of G pixels, and pixel b of group
// g belongs at position g of segment s(b). A class gives its scheme as a row
// of constants, a `Layout`; one engine re-orders every class's frames.
#pragma once
#include <cstdint>
#include <vector>

namespace zlvnrealign {

constexpr uint32_t kMaxOutputs = 16;

struct Layout {
  uint32_t outputs;               // N
  uint32_t groups;                // G: a unit re-orders N x G pixels
  uint8_t segment[kMaxOutputs];   // s(b) for b = 0 .. N - 1
  uint32_t rows;                  // rows in one unit: 1, or 2 for row pairs
  // Bytes 0 to 3 carry the camera's frame number: kept in place, and logged
  // under `file`/`function` (no log line when `file` is null).
  bool keepHead;
  const char* file;
  const char* function;
  // At 8 bits the first bytes, up to this many, are logged one by one
  // ("ZELVICBUFFER") after the frame number, before the frame is re-ordered.
  uint32_t shownBytes = 0;
};

// The engine holds its row buffer, so a camera that keeps one engine
// allocates only when its unit grows.
class Engine {
 public:
  // Re-orders `height` rows of `width` pixels in place; `bits` 8 is one byte
  // a pixel, any other value two. The frame must hold width x height pixels.
  // Each unit's first N x G pixels are re-ordered; a unit shorter than that
  // stays as it came, and with row pairs an odd last row stays too.
  void Apply(const Layout& layout, uint8_t* frame, int width, int height, int bits);

 private:
  std::vector<uint8_t> unit_;
};

// The scheme of each class.
extern const Layout kZlvn05Layout;
extern const Layout kZlvn07Layout;
extern const Layout kZlvn06Layouts[2];  // read mode 0; modes 1 and 2
extern const Layout kZlvn04Layout;
extern const Layout kZlvn10Layouts[2];  // HDR by rows, STD by row pairs

}  // namespace zlvnrealign
