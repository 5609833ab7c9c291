// Pieces of the readers of a camera's DDR frame memory: the frame assembled
// from the memory's bulk blocks inside a buffer of fixed capacity, with the
// restarts and the search on the frame-head marker, and one bulk read with
// its outcome sorted out. The line's reader `ZLVTBASE::ReadImageInDDR_Orbin`
// is built from them, and so are the readers of other camera classes that
// read the same memory with other constants.
#pragma once
#include <cstdint>

namespace zlvtddr {

// The four bytes that end the block in front of every frame in the memory.
extern const uint8_t kHeadMarker[4];

// A frame assembled at the start of a buffer. The position counts every byte
// the camera sent since the last restart; bytes beyond the capacity are
// counted and dropped, so a camera that sends more than the buffer holds
// never makes the assembly write past it.
class FrameAssembly {
 public:
  // `frameBytes`: the frame area a restart may clear (cut to the capacity).
  FrameAssembly(uint8_t* buffer, uint64_t capacity, uint64_t frameBytes);

  static bool EndsWithHead(const uint8_t* block, uint64_t n);
  void Append(const uint8_t* block, uint64_t n);
  // The copy starts again at 0; `clear` first zeroes the frame area.
  void Restart(bool clear);
  // First head marker at or after `from` that has at least one byte after it
  // in the stored data; false when there is none.
  bool FindHead(uint64_t from, uint64_t* at) const;
  // Drops the bytes before `from`: the rest moves to the start, the position
  // shrinks by `from` and the bytes left behind are zeroed.
  void DropBefore(uint64_t from);

  uint64_t position() const { return pos_; }
  uint64_t stored() const { return pos_ < cap_ ? pos_ : cap_; }

 private:
  uint8_t* buf_;
  uint64_t cap_;
  uint64_t frame_;
  uint64_t pos_ = 0;
};

// Outcome of one bulk read from the memory.
enum class Read {
  Ok,      // `got` bytes came (possibly fewer than asked)
  Failed,  // nothing usable came; the read may be tried again
  Dry,     // the time-out passed: the memory has nothing more (`got` bytes came before it)
  Gone,    // the camera is gone
};
// One bulk read through the SDK's bulk transfer (which resets a camera whose
// transfer failed, where the SDK does that).
Read ReadBlock(void* handle, uint8_t endpoint, uint8_t* block, uint32_t length, uint32_t timeoutMs, uint32_t* got);

// The camera's device record is marked removed.
bool CameraGone(void* handle);

}  // namespace zlvtddr
