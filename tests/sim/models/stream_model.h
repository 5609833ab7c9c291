// What a streaming camera sends: frames of a given length, each closed by a
// tail marker (and, for some cameras, opened by a copy of it), the image
// padded where the camera pads, cut into bulk packets that never cross a
// frame. Usable alone to feed the frame assembler from memory, and by the
// simulated streaming cameras on the bus.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sim.h"

namespace sim {

struct StreamFormat {
  std::vector<uint8_t> marker;  // tail marker
  uint32_t trailer = 0;         // bytes after the marker (the USB2 cameras' temperature byte)
  uint8_t trailerByte = 0x1E;
  bool headCopy = false;        // a marker copy in front of the image
  uint32_t imageLen = 0;        // image bytes the host announced
  uint32_t padTo = 0;           // image padded up to a multiple of this; 0: no padding
  uint32_t packet = 16384;      // largest packet (the host's transfer length)
};

// The camera's kinds of marker.
StreamFormat Usb2Format(uint32_t imageLen, bool padded);   // AA 11 CC EE + temperature byte
StreamFormat Usb3Format(uint32_t imageLen, bool headCopy); // EE 11 DD 22

enum class StreamFault {
  None,
  NoMarker,     // the frame ends without its tail marker
  FalseMarker,  // a full packet inside the image ends with the marker
  Longer,       // `amount` bytes more than announced before the marker
};

class StreamSource {
 public:
  explicit StreamSource(StreamFormat format);

  const StreamFormat& format() const { return format_; }
  // Image bytes with padding: what the host gets per frame.
  uint32_t PaddedLen() const;
  // Bytes of frame n on the wire.
  uint64_t WireLen(uint64_t n) const;

  void FaultAt(uint64_t frame, StreamFault fault, uint32_t amount = 0);
  // Fills the next packet (at most `capacity` and `packet` bytes) and
  // returns its length; a packet never spans two frames.
  size_t Next(uint8_t* out, size_t capacity);
  // Frame whose bytes the next packet carries, and position within it.
  uint64_t frame() const { return frame_; }
  uint64_t offset() const { return offset_; }

  // The padded image of frame n as the host must receive it.
  void Expected(uint64_t n, uint8_t* out) const;
  // Frame number that the first bytes of a received frame carry.
  static uint32_t FrameNumber(const uint8_t* frame);

 private:
  struct Fault {
    StreamFault kind;
    uint32_t amount;
  };
  Fault FaultOf(uint64_t n) const;
  // Byte `pos` of frame n's wire form, for the parts outside the image.
  void Fill(uint64_t n, uint64_t pos, uint8_t* out, size_t len) const;

  StreamFormat format_;
  std::vector<uint8_t> pattern_;
  std::map<uint64_t, Fault> faults_;
  uint64_t frame_ = 0;
  uint64_t offset_ = 0;
};

// A streaming camera on the simulated bus: it fills every bulk IN request of
// its stream endpoint with the next packet of a StreamSource.
class StreamCamera : public CameraModel {
 public:
  explicit StreamCamera(StreamFormat format, uint8_t ep = 0x82);
  ~StreamCamera() override;

  uint8_t endpoint() const { return ep_; }
  // Starts and stops sending; frames per second, 0: as fast as the host reads.
  void Start(double fps = 0);
  void Stop();
  // The camera sends this many frames and then nothing (0: no end).
  void SetFrameLimit(uint64_t frames);
  // Unplugs itself in the middle of this frame.
  void UnplugInFrame(uint64_t frame);
  void FaultAt(uint64_t frame, StreamFault fault, uint32_t amount = 0);
  // Frames sent completely.
  uint64_t FramesSent() const { return sent_.load(); }
  // The source's padded frame length and expected frames (const, any thread).
  const StreamSource& source() const { return source_; }

  std::optional<size_t> NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) override;

 private:
  bool Due() const;  // a packet is to be sent now

  const uint8_t ep_;
  StreamSource source_;
  std::chrono::microseconds interval_{0};
  Clock::time_point next_frame_{};
  uint64_t limit_ = 0;
  std::optional<uint64_t> unplug_in_;
  std::atomic<uint64_t> sent_{0};
};

// A streaming camera that accepts every vendor request that writes; those
// that read stall (so its id gets the bus-and-port suffix).
class FrameStreamCamera : public StreamCamera {
 public:
  using StreamCamera::StreamCamera;
  Reply OnControl(const Setup& setup, const Bytes& out) override;
  // A reset finds the camera gone (it unplugs).
  bool OnReset() override { return !resetGone.load(); }
  std::atomic<bool> resetGone{false};
};

// Plugs one in at `address` (its own root-hub port of the same number),
// streaming on `ep`.
struct PluggedStream {
  std::shared_ptr<FrameStreamCamera> model;
  Device* device = nullptr;
};
PluggedStream PlugStreamCamera(Bus& bus, uint16_t idProduct, uint8_t address, const StreamFormat& format,
                               uint8_t ep = 0x82);

}  // namespace sim
