// A cooled camera of the USB3 line with a DDR frame memory (cooler_model.h
// plus the memory).
//
// An exposure (FPGA register 35 := 1, or Expose()) fills the memory: `lead`
// stale bytes, then for every frame a head block whose last four bytes are
// EE 11 DD 22 followed by the frame's bytes. The memory fills over
// `fillReads` reads of its fill count (request 0xBC IN, wValue 0, wIndex 4),
// so a host's waits see it grow and then stand still without any timing.
// The count is what the memory still holds, in `unit`-byte units, in the form
// the host asks: 3 bytes big-endian, or 4 bytes either little-endian (`Marvo`)
// or with the count in bits 6-26 of a little-endian word whose other bits
// carry noise (`Velm`). Bulk reads on 0x81 drain the memory; a read when it
// holds nothing is never answered, so the host's time-out ends it. FPGA
// register 1 := 1 empties the memory. Camera streams (Run()) are not used
// together with the memory, except with `shared`.
//
// `shared` makes the memory that of a running camera: an exposure fills it
// only while the frame lock is on (FPGA register 36 = 1), an emptying while
// the frame engine runs (35 = 1) starts the fill again, and it shares 0x81
// with the live stream (Run() then required): its bytes go to the oldest
// request waiting there, a stream transfer as much as a frame-memory read,
// and with the lock off the endpoint sends live frames instead.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cooler_model.h"

namespace ddrsim {

// Bytes512: 3 bytes little-endian of `unit`-byte units.
enum class CountForm { Units, Marvo, Velm, Bytes512 };

struct Layout {
  CountForm form = CountForm::Units;
  uint32_t unit = 2048;        // bytes per count unit
  uint64_t lead = 0;           // stale bytes before the first head block
  uint32_t headBlock = 16384;  // bytes of each head block; 0: none
  uint64_t frameBytes = 0;     // bytes of each frame
  uint32_t frames = 1;
  uint32_t fillReads = 2;      // count reads after the start until it is full; 0: full at once
  int64_t countBias = 0;       // units the count claims beyond what the memory holds
  // With pauses the memory fills frame by frame, each over `fillReads` count
  // reads (at least 1), and stands still for `pauseReads` reads after each
  // frame while the next one is exposed.
  uint32_t pauseReads = 0;
  bool shared = false;         // see above
  // Every head block starts a whole number of `align` bytes past the one
  // before (the frame between them padded with zeros): with 16384, each ends
  // a 16 KiB read, as a camera that locks several frames stores them; 0: no
  // padding.
  uint32_t align = 0;
  // The frame engine's start (FPGA register 35 := 1) exposes; a camera that
  // exposes on a command of its own sets this false and calls
  // TriggerExposure.
  bool engineExposes = true;
  // Bytes [at, at + n) of frame `frame` of the memory, in place of
  // FrameByte; must never hold the head marker.
  std::function<void(uint32_t frame, uint64_t at, uint8_t* out, size_t n)> content = nullptr;
};

// Byte `at` of frame n. Never 0xEE, so frame data never holds a head marker.
uint8_t FrameByte(uint32_t n, uint64_t at);
// Byte `at` of the stale data in front of the first head block (also no 0xEE).
uint8_t LeadByte(uint64_t at);
std::vector<uint8_t> FrameBytes(uint32_t n, uint64_t length);

// A camera of the line that streams from power-up with a copy of the marker
// in front of each frame, as the cooled cameras with a frame memory on 0x81
// (product ids 0xC164, 0xC184) do; colour by its model block.
usb3sim::Usb3Camera::Options StreamingCamera(bool colour);

// Where the memory is when a hook runs.
struct Event {
  enum class Kind { Count, Block } kind;
  size_t index;     // 1 for the first count read (or bulk read) since Expose
  uint64_t drained; // bytes read out so far
};

class DdrCamera : public coolsim::CooledCamera {
 public:
  static constexpr uint8_t kMemoryEp = 0x81;
  using CooledCamera::CooledCamera;

  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;
  sim::Reply OnIn(uint8_t ep, size_t maxlen) override;
  std::optional<size_t> NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) override;

  // --- test side; each takes the model's lock ---
  void SetLayout(const Layout& layout);
  void Expose();
  // Runs inside the camera's handlers (with its lock held): it may touch the
  // host's objects but not call this model's test-side functions.
  void SetHook(std::function<void(const Event&)> hook);
  uint64_t Content() const;  // bytes an exposure puts in the memory
  uint64_t Drained() const;  // bytes read out since the last exposure
  size_t CountReads() const;
  // The library's clock (zlvtime) at every count read since the last exposure.
  std::vector<double> CountTimes() const;

  // The bytes of the memory from `from` on, as the camera holds them.
  void Contents(uint64_t from, uint8_t* out, size_t n) const;

 protected:
  // An exposure from a handler of a derived camera (the lock held).
  void TriggerExposure() { StartExposure(); }
  Layout& LayoutLocked() { return layout_; }

 private:
  uint64_t Span() const;  // bytes from one head block to the next
  uint64_t All() const;   // bytes of a full memory
  uint64_t Held() const;  // bytes filled so far
  uint32_t FullStep() const;  // the count read at which the memory is full
  void StartExposure();
  // Up to `maxlen` bytes the memory holds and has not sent, into `out`.
  size_t Send(uint8_t* out, size_t maxlen);

  Layout layout_;
  bool exposed_ = false;
  uint32_t fillStep_ = 0;
  uint64_t drained_ = 0;
  bool lock_ = false, running_ = false;  // FPGA registers 36 and 35
  size_t counts_ = 0, blocks_ = 0;
  std::vector<double> countTimes_;
  std::function<void(const Event&)> hook_;
};

}  // namespace ddrsim
