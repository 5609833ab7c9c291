/*
 * Simulates a streaming USB3 camera and computes the bytes a host should deliver from it. Control
 * requests and the setters change the state under the model's lock, and that state decides whether
 * a frame may start and in which geometry. A frame is rendered whole into a buffer when it starts,
 * then handed out in chunks whose packet framing comes from a stream source, so a change made in
 * mid-frame shows only in the next one. Wire image and expected output both derive from one sample
 * formula, which lets a test compare them without storing any picture.
 */
#include "usb3_model.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "ZLVTIME.h"

namespace usb3sim {

namespace {
// The whole bmRequestType byte is compared with these two, so a class request, or a vendor request
// to an interface or endpoint, gets a stall.
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
}  // namespace

// For n = 0, (0, 0) gives 0x015A and (1, 0) gives 0x0461. The coordinates are those of the
// transferred frame, not of a window cut from it.
uint16_t Raw16(uint64_t n, uint32_t x, uint32_t y) {
  // The high byte stays below 64 so that sums of binned blocks rarely saturate.
  const uint32_t hi = static_cast<uint32_t>((x * 3u + y * 5u + n * 11u + 1u) & 0x3F);
  const uint32_t lo = static_cast<uint32_t>((x * 7u + y * 13u + n * 3u + 0x5Au) & 0xFF);
  return static_cast<uint16_t>((hi << 8) | lo);
}

uint16_t Sample(uint64_t n, uint32_t x, uint32_t y, uint32_t bits, uint32_t lift) {
  const uint16_t v = static_cast<uint16_t>(std::min<uint64_t>(Raw16(n, x, y) + (static_cast<uint64_t>(lift) << 8), 0xFFFF));
  if (bits <= 8) return static_cast<uint16_t>(v >> 8);
  if (bits >= 16) return v;
  // For 12 bits the mask clears the low 4 bits: 0x015A becomes 0x0150.
  return static_cast<uint16_t>(v & ~((1u << (16 - bits)) - 1));
}

// The caller provides FrameBytes() bytes at out. Pixels are written first and the header then
// replaces the start of the image, so the frame's length is the same with and without it.
void Usb3Camera::WireImage(uint64_t n, const Geometry& g, const GpsHeader& gps, uint8_t* out) {
  const uint32_t bytes = g.SampleBytes();
  uint8_t* p = out;
  for (uint32_t y = 0; y < g.height; y++) {
    for (uint32_t x = 0; x < g.width; x++) {
      const uint16_t v = Sample(n, x, y, g.bits);
      if (bytes == 1) {
        *p++ = static_cast<uint8_t>(v);
      } else {
        *p++ = static_cast<uint8_t>(v >> 8);
        *p++ = static_cast<uint8_t>(v);
      }
    }
  }
  if (!gps.on) return;
  const uint64_t frame = g.FrameBytes();
  // The header takes width * 11 bytes whatever the sample size, cut to the frame when that is
  // smaller. Bytes without a field are sent as 0, not as pixels.
  const uint64_t rows = std::min<uint64_t>(static_cast<uint64_t>(g.width) * 11, frame);
  std::vector<uint8_t> h(rows, 0);
  // Writes the low len bytes of v, high byte first: 640 in two bytes is 02 80. Bytes beyond the
  // header are dropped, so a tiny frame or a large rawAt cannot write outside h.
  auto be = [&h](size_t at, uint64_t v, size_t len) {
    for (size_t i = 0; i < len; i++)
      if (at + i < h.size()) h[at + i] = static_cast<uint8_t>(v >> (8 * (len - 1 - i)));
  };
  be(0, n, 4);
  be(4, 21, 1);
  be(5, g.width, 2);
  be(7, g.height, 2);
  be(9, 31234567, 4);
  be(13, 121456789, 4);
  be(17, 1, 1);
  be(18, 1700000000 + n, 4);
  be(22, 123456, 3);
  be(25, 1, 1);
  be(26, 1700000001 + n, 4);
  be(30, 654321, 3);
  be(33, 1, 1);
  be(34, 1700000002 + n, 4);
  be(38, 1000, 3);
  static const uint8_t kMarker[4] = {0x11, 0x22, 0x33, 0x66};
  for (size_t i = 0; i < 4; i++)
    if (gps.rawAt + i < h.size()) h[gps.rawAt + i] = kMarker[i];
  // A claimed length changes this field only; the text below is still written with its real size.
  be(gps.rawAt + 4, gps.claimedLength.value_or(static_cast<uint32_t>(gps.text.size())), 4);
  for (size_t i = 0; i < gps.text.size(); i++)
    if (gps.rawAt + 8 + i < h.size()) h[gps.rawAt + 8 + i] = static_cast<uint8_t>(gps.text[i]);
  memcpy(out, h.data(), h.size());
}

Usb3Camera::Usb3Camera() : Usb3Camera(Options{}) {}

Usb3Camera::Usb3Camera(const Options& options) : options_(options), output_(options.streamsWithoutStart) {}

// The sending thread uses this object's members, so it has to end before they are destroyed.
Usb3Camera::~Usb3Camera() { StopStreams(); }

void Usb3Camera::Run() { StartStream(kStreamEp); }

// With followFpga set, a later write to one of the geometry registers can replace what is set
// here.
void Usb3Camera::SetGeometry(const Geometry& g) {
  auto lk = Lock();
  next_ = g;
}

Geometry Usb3Camera::CurrentGeometry() const {
  auto lk = Lock();
  return next_;
}

void Usb3Camera::SetFps(double fps) {
  auto lk = Lock();
  // 30 frames per second gives 33333 microseconds. Zero or a negative rate gives 0, which turns
  // pacing off.
  interval_ = std::chrono::microseconds(fps > 0 ? static_cast<int64_t>(1e6 / fps) : 0);
  // Restarts the schedule at the present, so the new rate does not wait for a deadline of the old
  // one.
  nextFrame_ = sim::Clock::now();
}

void Usb3Camera::SetGps(const GpsHeader& gps) {
  auto lk = Lock();
  gps_ = gps;
}

uint64_t Usb3Camera::FramesSent() const {
  auto lk = Lock();
  return sent_;
}

bool Usb3Camera::Sending() const {
  auto lk = Lock();
  return output_ && !idle_;
}

std::map<uint16_t, uint16_t> Usb3Camera::Fpga() const {
  auto lk = Lock();
  return fpga_;
}

std::map<uint16_t, uint16_t> Usb3Camera::Fpga2() const {
  auto lk = Lock();
  return fpga2_;
}

std::optional<uint32_t> Usb3Camera::Decode(const Field& field) const {
  auto lk = Lock();
  uint32_t v = 0;
  for (uint16_t reg : field) {
    auto it = fpga_.find(reg);
    if (it == fpga_.end()) return std::nullopt;
    // Only the low byte of each register counts: 0x07 and 0x80 in registers 47 and 48 decode to
    // 1920.
    v = (v << 8) | (it->second & 0xFF);
  }
  return v;
}

std::map<uint16_t, sim::Bytes> Usb3Camera::Sensor() const {
  auto lk = Lock();
  return sensor_;
}

std::vector<Write> Usb3Camera::Writes() const {
  auto lk = Lock();
  return writes_;
}

std::vector<Write> Usb3Camera::Writes(uint8_t request) const {
  auto lk = Lock();
  std::vector<Write> w;
  for (const Write& e : writes_)
    if (e.request == request) w.push_back(e);
  return w;
}

void Usb3Camera::ClearWrites() {
  auto lk = Lock();
  writes_.clear();
}

std::map<uint8_t, uint8_t> Usb3Camera::LastByte() const {
  auto lk = Lock();
  return last_;
}

// Runs inside OnControl with the lock already held. Registers arrive one at a time, so next_ may
// pass through half-written sizes; a frame picks up whichever is current when it starts.
void Usb3Camera::FollowFpga() {
  auto reg = [this](uint16_t r) {
    auto it = fpga_.find(r);
    return it == fpga_.end() ? 0u : static_cast<uint32_t>(it->second & 0xFF);
  };
  Geometry g;
  g.width = reg(47) << 8 | reg(48);
  g.height = reg(45) << 8 | reg(46);
  g.bits = fpga_.count(2) != 0 && fpga_[2] == 0 ? 8 : options_.fpgaBits;
  // An unwritten register reads as 0, so the previous geometry stays until both width and height
  // are non-zero.
  if (g.width != 0 && g.height != 0) next_ = g;
}

// The bench calls this with the model's lock held, and that mutex is not recursive, so members are
// used directly and the locking accessors must not be called here.
sim::Reply Usb3Camera::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  if (s.bmRequestType == kVendorOut) {
    // Recorded before the request is examined, so OUT requests that end in a stall appear in the
    // list too.
    writes_.push_back({s.bRequest, s.wValue, s.wIndex, out, sim::Clock::now(), zlvtime::NowMs()});
    const uint8_t first = out.empty() ? 0 : out[0];
    switch (s.bRequest) {
      case 0xB9:
        fpga_[s.wIndex] = s.wValue;
        // Idle is separate from the output switch: frames flow only with the output on and idle
        // off.
        if (s.wIndex == 35) idle_ = s.wValue == 0;
        if (options_.followFpga && (s.wIndex == 2 || (s.wIndex >= 45 && s.wIndex <= 48))) FollowFpga();
        return sim::Reply::Ack();
      case 0xBD:
        fpga2_[s.wIndex] = s.wValue;
        return sim::Reply::Ack();
      case 0xB8:
        sensor_[s.wIndex] = out;
        return sim::Reply::Ack();
      case 0xD0:
        // Only a first data byte of exactly 1 turns the output on; no data counts as 0 and turns
        // it off.
        output_ = first == 1;
        return sim::Reply::Ack();
      case 0xD1:
      case 0xF5:
      case 0xF6:
      case 0xF7:
      case 0xF8:
        last_[s.bRequest] = first;
        return sim::Reply::Ack();
      case 0xBA:
      case 0xC0:
      case 0xC1:
      case 0xC8:
      case 0xF0:
      case 0xF1:
        return sim::Reply::Ack();
      default:
        return sim::Reply::Stall();
    }
  }
  if (s.bmRequestType == kVendorIn) {
    switch (s.bRequest) {
      case 0xC2:
        return sim::Reply::Data(sim::Bytes(options_.firmware, options_.firmware + 10));
      case 0xCA:
        if (s.wValue == 0x10 && s.wIndex == 0x10) return sim::Reply::Data(sim::Bytes(options_.serial, options_.serial + 16));
        if (s.wValue == 0 && s.wIndex == 8) {
          sim::Bytes block(16, 0);
          block[0] = options_.subtype;
          block[1] = options_.colour ? 1 : 0;
          return sim::Reply::Data(block);
        }
        return sim::Reply::Data(sim::Bytes(16, 0));
      case 0xBC:
        return sim::Reply::Data(sim::Bytes(s.wLength, 0));
      default:
        return sim::Reply::Stall();
    }
  }
  return sim::Reply::Stall();
}

// Needs the lock. A geometry of zero size is never due, so no empty frame is started.
bool Usb3Camera::Due() const {
  if (!output_ || idle_ || next_.FrameBytes() == 0) return false;
  return interval_.count() == 0 || sim::Clock::now() >= nextFrame_;
}

void Usb3Camera::StartFrame() {
  // The stream source and buffer are kept while the geometry stays the same, and rebuilt together
  // when it changes, so their sizes agree.
  if (!source_ || !(next_ == geometry_)) {
    geometry_ = next_;
    source_ = std::make_unique<sim::StreamSource>(sim::Usb3Format(static_cast<uint32_t>(geometry_.FrameBytes()), options_.headCopy));
    image_.assign(static_cast<size_t>(geometry_.FrameBytes()), 0);
  }
  // Keeps the deadline at most one interval behind the present. With 10 ms, a deadline at 0 and a
  // start at 100 ms, the next is 90 rather than 10, so a host that paused does not get a long
  // burst of overdue frames.
  if (interval_.count() != 0) nextFrame_ = std::max(nextFrame_ + interval_, sim::Clock::now() - interval_);
  WireImage(frame_, geometry_, gps_, image_.data());
  // Comes after the header is in place, so a derived camera's reordering moves the header bytes as
  // well.
  OrderAsSent(frame_, geometry_, image_.data());
  inFrame_ = true;
}

std::optional<size_t> Usb3Camera::NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) {
  if (ep != kStreamEp) return std::nullopt;
  if (!inFrame_) {
    if (!Due()) {
      // Idle: a zero-length packet after a moment, as the stream camera of
      // the bench does, so that a cancel finds every request waiting or done.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      // Asks again because the frame's time may have come during the sleep.
      if (!Due()) return 0;
    }
    StartFrame();
  }
  // Read before Next, which moves the offset on; it is the place of this chunk within the frame.
  const uint64_t at = source_->offset();
  const size_t n = source_->Next(buf, maxlen);
  // The source frames the packet; the image bytes are this camera's.
  if (!options_.headCopy) {
    // The copy stops at the end of the image, so the framing bytes the source wrote behind it stay
    // intact.
    if (at < image_.size()) memcpy(buf, image_.data() + at, static_cast<size_t>(std::min<uint64_t>(n, image_.size() - at)));
  } else {
    // The image follows the 4-byte marker copy.
    constexpr uint64_t kHead = 4;
    // Image byte i sits at stream offset i + 4. A first chunk of 1024 bytes keeps its 4 head bytes
    // and takes image bytes 0 to 1019; the next chunk starts at image byte 1020.
    const uint64_t from = std::max<uint64_t>(at, kHead);
    if (from < at + n && from - kHead < image_.size()) {
      memcpy(buf + (from - at), image_.data() + (from - kHead),
             static_cast<size_t>(std::min<uint64_t>(at + n - from, image_.size() - (from - kHead))));
    }
  }
  // An offset back at 0 means the chunk just written ended the frame; only then do the frame
  // number and the count advance.
  if (source_->offset() == 0) {
    inFrame_ = false;
    frame_++;
    sent_++;
  }
  return n;
}

std::vector<uint8_t> Expected(uint64_t n, const Geometry& g, const Delivery& d) {
  // The window's samples at the output depth.
  auto at = [&](uint32_t c, uint32_t r) -> uint32_t {
    const uint16_t v = Sample(n, d.x + c, d.y + r, g.bits, g.lift);
    return d.bits == 8 && g.bits > 8 ? v >> 8 : v;
  };
  const uint32_t bytes = d.bits > 8 ? 2 : 1;
  const uint32_t full = bytes == 2 ? 65535 : 255;
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    if (bytes == 2) out.push_back(static_cast<uint8_t>(v >> 8));
  };
  if (d.pattern >= 1 && d.pattern <= 4) {
    const bool greenFirst = d.pattern <= 2;
    // Index of the non-green colour on odd rows; even rows carry the other one, 2 - oddIdx.
    // Pattern 1 has index 0 on even rows and 2 on odd ones. Rows and columns count from the
    // window's corner, not the frame's.
    const uint32_t oddIdx = d.pattern == 1 || d.pattern == 3 ? 2 : 0;
    for (uint32_t r = 0; r < d.h; r++) {
      for (uint32_t c = 0; c < d.w; c++) {
        uint32_t s[3] = {0, 0, 0};
        if (r > 0 && c > 0 && r + 1 < d.h && c + 1 < d.w) {
          const bool green = (((r + c) & 1) == 0) == greenFirst;
          const uint32_t rowIdx = (r & 1) ? oddIdx : 2 - oddIdx;
          const uint32_t up = at(c, r - 1), down = at(c, r + 1), left = at(c - 1, r), right = at(c + 1, r);
          if (green) {
            s[1] = at(c, r);
            // Averages round halves up: 10 and 13 give 12. A green pixel has one colour beside it
            // and the other above and below.
            s[rowIdx] = (left + right + 1) >> 1;
            s[2 - rowIdx] = (up + down + 1) >> 1;
          } else {
            s[rowIdx] = at(c, r);
            s[1] = (up + down + left + right + 2) >> 2;
            s[2 - rowIdx] = (at(c - 1, r - 1) + at(c + 1, r - 1) + at(c - 1, r + 1) + at(c + 1, r + 1) + 2) >> 2;
          }
        }
        for (uint32_t v : s) put(v);
      }
    }
    return out;
  }
  const uint32_t bx = std::max<uint32_t>(d.binx, 1), by = std::max<uint32_t>(d.biny, 1);
  // Incomplete blocks at the right and bottom are dropped: 101 lines binned by 2 give 50 rows. A
  // bin factor of 0 counts as 1.
  for (uint32_t r = 0; r < d.h / by; r++) {
    for (uint32_t c = 0; c < d.w / bx; c++) {
      uint64_t sum = 0;
      for (uint32_t j = 0; j < by; j++)
        for (uint32_t i = 0; i < bx; i++) sum += at(c * bx + i, r * by + j);
      // The sum is clamped, not wrapped: nine 8-bit samples of 63 add up to 567 and come out as
      // 255.
      put(static_cast<uint32_t>(std::min<uint64_t>(sum, full)));
    }
  }
  return out;
}

sim::DeviceSpec Usb3Spec(uint16_t pid, uint8_t address, std::shared_ptr<Usb3Camera> model) {
  sim::DeviceSpec spec;
  spec.idVendor = 0x1618;
  spec.idProduct = pid;
  spec.address = address;
  // The address doubles as the port path, so cameras with different addresses on one bus do not
  // collide on a port either.
  spec.ports = {address};
  spec.speed = 5000;
  // Replaces the default endpoint list, in which 0x81 is an interrupt endpoint; here it is bulk,
  // for the frame stream.
  spec.endpoints = {{0x81, sim::kBulk, 0, 0}, {0x82, sim::kBulk, 0, 0}, {0x01, sim::kBulk, 0, 0}};
  spec.model = std::move(model);
  return spec;
}

}  // namespace usb3sim
