// The re-alignment engine (ZLVNREALIGN.h) and the classes' layouts.
#include "ZLVNREALIGN.h"

#include <algorithm>
#include <cstring>

#include "ZLVLOG.h"

namespace zlvnrealign {

// The classes' layouts.
// ZLVN05: eight outputs of 992 pixels over the 7936-pixel row.
const Layout kZlvn05Layout = {8, 992, {7, 6, 3, 2, 0, 4, 5, 1}, 1, true, "ZLVN05", "GetLiveFrame"};
// ZLVN07: row pairs of 2 x 2112 pixels, even pixels of a group in the first
// row, four outputs of 528 pixels each; the frame number is not kept.
const Layout kZlvn07Layout = {8, 528, {0, 4, 1, 5, 2, 6, 3, 7}, 2, false, nullptr, nullptr};
// ZLVN06: outputs of 512 pixels in order, eight over the 4096-pixel rows of
// read mode 0, four over the 2048-pixel rows of modes 1 and 2.
const Layout kZlvn06Layouts[2] = {{8, 512, {0, 1, 2, 3, 4, 5, 6, 7}, 1, true, "ZLVN06", "GetLiveFrame"},
                                  {4, 512, {0, 1, 2, 3}, 1, true, "ZLVN06", "GetLiveFrame"}};
// ZLVN04: eight outputs of 512 pixels in order over rows of 4096 pixels.
const Layout kZlvn04Layout = {8, 512, {0, 1, 2, 3, 4, 5, 6, 7}, 1, true, " ZLVN04 ", "ZLVN04PixelReAlignment", 16};
// ZLVN10: sixteen outputs of 256 pixels, the first eight pixels of a group
// in the second half of the unit: a 4096-pixel row in HDR, a pair of
// 2048-pixel rows in STD (segments 0 to 7 the first row).
const Layout kZlvn10Layouts[2] = {
    {16, 256, {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}, 1, true, "ZLVN10", "GetLiveFrame"},
    {16, 256, {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}, 2, true, "ZLVN10", "GetLiveFrame"}};

namespace {

// One unit: `src` holds the unit as it came, `dst` gets it in pixel order,
// segment by segment, each written in order.
template <size_t Bytes>
void Reorder(const Layout& l, const uint8_t* src, uint8_t* dst) {
  const size_t stride = static_cast<size_t>(l.outputs) * Bytes;
  for (uint32_t b = 0; b < l.outputs; b++) {
    uint8_t* seg = dst + static_cast<size_t>(l.segment[b]) * l.groups * Bytes;
    const uint8_t* from = src + static_cast<size_t>(b) * Bytes;
    for (uint32_t g = 0; g < l.groups; g++, from += stride, seg += Bytes) memcpy(seg, from, Bytes);
  }
}

// A layout whose segments are not each used once would lose pixels.
bool Sound(const Layout& l) {
  if (l.outputs == 0 || l.outputs > kMaxOutputs || l.groups == 0 || l.rows == 0) return false;
  uint32_t seen = 0;
  for (uint32_t b = 0; b < l.outputs; b++) {
    if (l.segment[b] >= l.outputs || (seen & (1u << l.segment[b])) != 0) return false;
    seen |= 1u << l.segment[b];
  }
  return true;
}

}  // namespace

void Engine::Apply(const Layout& l, uint8_t* frame, int width, int height, int bits) {
  if (frame == nullptr || width <= 0 || height <= 0) return;
  const size_t bytes = bits == 8 ? 1 : 2;
  const bool keep = l.keepHead && static_cast<size_t>(width) * static_cast<size_t>(height) * bytes >= 4;
  uint8_t head[4] = {0, 0, 0, 0};
  if (keep) memcpy(head, frame, sizeof head);
  if (keep && l.file != nullptr) {
    ZlvLog(4, l.file, l.function, "Frame Number  %u %u %u %u", head[0], head[1], head[2], head[3]);
  }
  if (bytes == 1 && l.file != nullptr) {
    const uint64_t shown = std::min<uint64_t>(l.shownBytes, static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
    for (uint64_t i = 0; i < shown; i++) ZlvLog(4, l.file, l.function, "ZELVICBUFFER  %d", frame[i]);
  }
  const size_t unitBytes = static_cast<size_t>(width) * l.rows * bytes;
  const size_t orderedBytes = static_cast<size_t>(l.outputs) * l.groups * bytes;
  if (Sound(l) && orderedBytes <= unitBytes) {
    if (unit_.size() < orderedBytes) unit_.resize(orderedBytes);
    const size_t units = static_cast<size_t>(height) / l.rows;
    for (size_t u = 0; u < units; u++) {
      uint8_t* at = frame + u * unitBytes;
      memcpy(unit_.data(), at, orderedBytes);
      if (bytes == 1) {
        Reorder<1>(l, unit_.data(), at);
      } else {
        Reorder<2>(l, unit_.data(), at);
      }
    }
  }
  if (keep) memcpy(frame, head, sizeof head);
}

}  // namespace zlvnrealign
