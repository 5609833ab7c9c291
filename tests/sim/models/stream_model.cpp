/*
 * Computes a simulated camera's byte stream and hands it to the bus packet by packet. StreamSource
 * stores no frames: it derives each byte from the frame number and the position, and FaultAt
 * entries alter single frames. StreamCamera wraps one source; NextStreamChunk asks Due whether the
 * pace and the frame limit allow a packet, then lets Next fill it and move the source on. A
 * plugged camera sends nothing by this code until Start is called.
 */
#include "stream_model.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace sim {

namespace {
constexpr uint8_t kExtraByte = 0xA5;
}

StreamFormat Usb2Format(uint32_t imageLen, bool padded) {
  StreamFormat f;
  f.marker = {0xAA, 0x11, 0xCC, 0xEE};
  f.trailer = 1;
  f.imageLen = imageLen;
  f.padTo = padded ? 524288 : 0;
  return f;
}

StreamFormat Usb3Format(uint32_t imageLen, bool headCopy) {
  StreamFormat f;
  f.marker = {0xEE, 0x11, 0xDD, 0x22};
  f.headCopy = headCopy;
  f.imageLen = imageLen;
  return f;
}

StreamSource::StreamSource(StreamFormat format) : format_(std::move(format)) {
  // Frame n's image is this pattern shifted by n, so that frames differ and
  // a frame made of two others shows.
  pattern_.resize(static_cast<size_t>(PaddedLen()) + 256);
  // i * 7 alone repeats every 256 bytes; the i >> 9 term changes it from one 512-byte block to the
  // next. The 256 spare bytes keep reads shifted by up to 255 inside the vector.
  for (size_t i = 0; i < pattern_.size(); i++) pattern_[i] = static_cast<uint8_t>(i * 7 + (i >> 9) + 1);
}

uint32_t StreamSource::PaddedLen() const {
  const uint64_t u = format_.padTo;
  // Rounds up to whole units: 1000000 image bytes with padTo 524288 take 2 units, 1048576 bytes.
  // The sum is 64-bit, so it cannot wrap before the division.
  const uint64_t n = u == 0 ? format_.imageLen : (format_.imageLen + u - 1) / u * u;
  return static_cast<uint32_t>(n);
}

StreamSource::Fault StreamSource::FaultOf(uint64_t n) const {
  auto it = faults_.find(n);
  return it == faults_.end() ? Fault{StreamFault::None, 0} : it->second;
}

uint64_t StreamSource::WireLen(uint64_t n) const {
  const Fault f = FaultOf(n);
  // The trailer counts even when the marker is left out. A USB2 frame of 1000 unpadded bytes is
  // 1005 on the wire, or 1001 with NoMarker.
  uint64_t len = (format_.headCopy ? format_.marker.size() : 0) + PaddedLen() + format_.trailer;
  if (f.kind != StreamFault::NoMarker) len += format_.marker.size();
  if (f.kind == StreamFault::Longer) len += f.amount;
  return len;
}

// A frame holds one fault; a second call for the same frame replaces the first.
void StreamSource::FaultAt(uint64_t frame, StreamFault fault, uint32_t amount) { faults_[frame] = {fault, amount}; }

// `out` must hold PaddedLen() bytes. Faults are not applied here, so this is the image of an
// undisturbed frame.
void StreamSource::Expected(uint64_t n, uint8_t* out) const {
  memcpy(out, pattern_.data() + (n & 255), format_.imageLen);
  memset(out + format_.imageLen, 0, PaddedLen() - format_.imageLen);
  const uint32_t number = static_cast<uint32_t>(n);
  // The number overwrites the first image bytes in the machine's byte order, the order FrameNumber
  // reads back. It wraps after 2^32 frames.
  memcpy(out, &number, std::min<size_t>(4, format_.imageLen));
}

uint32_t StreamSource::FrameNumber(const uint8_t* frame) {
  uint32_t n;
  memcpy(&n, frame, 4);
  return n;
}

// The caller keeps pos + len within WireLen(n): the segment search below has no other stop.
void StreamSource::Fill(uint64_t n, uint64_t pos, uint8_t* out, size_t len) const {
  const Fault f = FaultOf(n);
  const uint64_t head = format_.headCopy ? format_.marker.size() : 0;
  const uint64_t image = format_.imageLen;
  const uint64_t padded = PaddedLen();
  const uint64_t extra = f.kind == StreamFault::Longer ? f.amount : 0;
  const uint64_t tail = f.kind == StreamFault::NoMarker ? 0 : format_.marker.size();
  // Segments of the wire form, in order: head copy, image, padding, extra
  // bytes, marker, trailer.
  const uint64_t ends[] = {head, head + image, head + padded, head + padded + extra, head + padded + extra + tail,
                           WireLen(n)};
  while (len > 0) {
    // Empty segments are passed over because their end equals the one before. Without a head copy
    // ends[0] is 0, so position 0 already falls into the image.
    int seg = 0;
    while (pos >= ends[seg]) seg++;
    const uint64_t start = seg == 0 ? 0 : ends[seg - 1];
    const size_t run = static_cast<size_t>(std::min<uint64_t>(len, ends[seg] - pos));
    const uint64_t at = pos - start;
    switch (seg) {
      case 0:
      case 4:
        memcpy(out, format_.marker.data() + at, run);
        break;
      case 1: {
        memcpy(out, pattern_.data() + (n & 255) + at, run);
        const uint32_t number = static_cast<uint32_t>(n);
        // Lays the number over the part of the first four image bytes that this run covers. A run
        // starting at image byte 2 gets number bytes 2 and 3 in out[0] and out[1].
        for (uint64_t i = at; i < 4 && i < at + run; i++) out[i - at] = reinterpret_cast<const uint8_t*>(&number)[i];
        break;
      }
      case 2:
        memset(out, 0, run);
        break;
      case 3:
        memset(out, kExtraByte, run);
        break;
      default:
        memset(out, format_.trailerByte, run);
        break;
    }
    out += run;
    pos += run;
    len -= run;
  }
}

size_t StreamSource::Next(uint8_t* out, size_t capacity) {
  const uint64_t wire = WireLen(frame_);
  // The last limit ends a packet at the frame's end: 40000 wire bytes go as 16384, 16384 and 7232.
  // A frame that fills its last packet exactly gets no empty packet after it.
  size_t len = static_cast<size_t>(std::min<uint64_t>({capacity, format_.packet, wire - offset_}));
  Fill(frame_, offset_, out, len);
  const Fault f = FaultOf(frame_);
  // The false marker sits at the end of the frame's first full packet.
  if (f.kind == StreamFault::FalseMarker && offset_ == 0 && len == format_.packet && wire > len) {
    // Replaces image bytes that Fill has just written, so that the packet ends as a real last one
    // does, with marker and trailer. In the USB2 format these are the last 5 bytes.
    const size_t m = format_.marker.size() + format_.trailer;
    memcpy(out + len - m, format_.marker.data(), format_.marker.size());
    memset(out + len - format_.trailer, format_.trailerByte, format_.trailer);
  }
  offset_ += len;
  if (offset_ >= wire) {
    frame_++;
    offset_ = 0;
  }
  return len;
}

StreamCamera::StreamCamera(StreamFormat format, uint8_t ep) : ep_(ep), source_(std::move(format)) {}

// Streaming has to end while source_ still exists, since NextStreamChunk reads it.
StreamCamera::~StreamCamera() { StopStreams(); }

void StreamCamera::Start(double fps) {
  {
    auto lk = Lock();
    // 30 frames per second become 33333 microseconds; an interval of 0 means no pacing.
    interval_ = std::chrono::microseconds(fps > 0 ? static_cast<int64_t>(1e6 / fps) : 0);
    next_frame_ = Clock::now();
  }
  StartStream(ep_);
}

void StreamCamera::Stop() { StopStream(ep_); }

void StreamCamera::SetFrameLimit(uint64_t frames) {
  auto lk = Lock();
  limit_ = frames;
}

void StreamCamera::UnplugInFrame(uint64_t frame) {
  auto lk = Lock();
  unplug_in_ = frame;
}

void StreamCamera::FaultAt(uint64_t frame, StreamFault fault, uint32_t amount) {
  auto lk = Lock();
  source_.FaultAt(frame, fault, amount);
}

bool StreamCamera::Due() const {
  // A frame once begun is always finished; limit and pace apply only between frames. A limit of 3
  // lets frames 0, 1 and 2 out.
  if (source_.offset() != 0) return true;
  if (limit_ != 0 && source_.frame() >= limit_) return false;
  return interval_.count() == 0 || Clock::now() >= next_frame_;
}

std::optional<size_t> StreamCamera::NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) {
  if (ep != ep_) return std::nullopt;
  if (!Due()) {
    // Idle: after a moment answer with a zero-length packet instead of
    // handing the request back, so that a cancel from the host always finds
    // it either waiting or completed.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    if (!Due()) return 0;
  }
  if (source_.offset() == 0 && interval_.count() != 0) {
    // Stepping from the planned time keeps the average rate, and the second term caps the backlog
    // at one interval. With 100 ms steps, a frame planned for 1000 but begun at 1350 sets the next
    // to 1250, not 1100.
    next_frame_ = std::max(next_frame_ + interval_, Clock::now() - interval_);
  }
  // Needs a packet of this frame to have gone out already, so a frame that fits into one packet
  // never triggers it.
  if (unplug_in_ && source_.frame() == *unplug_in_ && source_.offset() > 0) {
    unplug_in_.reset();
    Unplug();
    return std::nullopt;
  }
  const uint64_t frame = source_.frame();
  const size_t n = source_.Next(buf, maxlen);
  // The source's frame number changes only with a frame's last packet, so partly sent frames are
  // not counted.
  if (source_.frame() != frame) sent_.fetch_add(1);
  return n;
}

Reply FrameStreamCamera::OnControl(const Setup& setup, const Bytes&) {
  return setup.in() ? Reply::Stall() : Reply::Ack();
}

PluggedStream PlugStreamCamera(Bus& bus, uint16_t idProduct, uint8_t address, const StreamFormat& format,
                               uint8_t ep) {
  PluggedStream p;
  p.model = std::make_shared<FrameStreamCamera>(format, ep);
  DeviceSpec spec;
  spec.idVendor = 0x1618;
  spec.idProduct = idProduct;
  spec.address = address;
  spec.ports = {address};
  // The stream endpoint picks the link speed: 0x81 gives 5000, any other 480.
  spec.speed = ep == 0x81 ? 5000 : 480;
  spec.endpoints = {{0x81, kBulk, 0, 0}, {0x82, kBulk, 0, 0}, {0x01, kBulk, 0, 0}};
  spec.model = p.model;
  p.device = bus.Add(spec);
  return p;
}

}  // namespace sim
