/*
 * Simulates a USB2 camera whose pictures follow from the registers the host has written. OnControl
 * logs vendor writes, keeps the depth byte, the video start and the wheel position, and passes
 * most other requests to CommandCamera. When a stream request finds no frame under way, StartFrame
 * has the Decoder turn registers and depth into a window and WireImage render it; a StreamSource
 * then supplies packet lengths, marker and trailer. Registers that do not decode yield no frame,
 * only zero-length packets. On a cooled camera OnIn and OnOut also run a cooler regulator and fill
 * in status bytes.
 */
#include "usb2_model.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "ZLVTIME.h"

namespace usb2sim {

namespace {
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;

// A register missing from the map gives nullopt rather than 0, so a decoder can refuse a window
// that was never set in full.
std::optional<uint16_t> Reg(const Registers& regs, uint16_t r) {
  auto it = regs.find(r);
  if (it == regs.end()) return std::nullopt;
  return it->second;
}
}  // namespace

Decoder Sensor1280x1024() {
  return [](const Registers& regs, std::optional<uint8_t> depth) -> std::optional<Frame> {
    const auto row = Reg(regs, 0x01), column = Reg(regs, 0x02), height = Reg(regs, 0x03), width = Reg(regs, 0x04);
    // An empty optional never equals 0, so no frame comes before a depth byte has been sent.
    if (!row || !column || !height || !width || depth != uint8_t{0}) return std::nullopt;
    // The origin stays in raw sensor coordinates, with the margins not taken off: row 8, column
    // 16, height 1023 and width 1279 give a 1280 x 1024 frame at (16, 8).
    return Frame{*column, *row, *width + 1u, *height + 1u, 8};
  };
}

Decoder Sensor1280x960() {
  return [](const Registers& regs, std::optional<uint8_t> depth) -> std::optional<Frame> {
    const auto r0 = Reg(regs, 0x3002), c0 = Reg(regs, 0x3004), r1 = Reg(regs, 0x3006), c1 = Reg(regs, 0x3008);
    const auto control = Reg(regs, 0x301A), rows = Reg(regs, 0x3012);
    if (!r0 || !c0 || !r1 || !c1 || !depth || *depth > 1 || control != uint16_t{4316} || !rows || *rows == 0)
      return std::nullopt;
    // The image lies on rows 4 to 963 and columns 4 to 1283. These checks must come before the
    // subtractions below, which are unsigned and would wrap.
    if (*r0 < 4 || *c0 < 4 || *r1 < *r0 || *c1 < *c0 || *r1 > 963 || *c1 > 1283) return std::nullopt;
    const Frame f{*c0 - 4u, *r0 - 4u, *c1 - *c0 + 1u, *r1 - *r0 + 1u, *depth == 0 ? 8u : 12u};
    // Both sides must fit a step: 640 x 480 takes 65, 648 x 480 takes 57, and the full 1280 x 960
    // takes 42.
    const uint16_t multiplier = f.width <= 640 && f.height <= 480 ? 65 : f.width <= 800 && f.height <= 600 ? 57 : 42;
    if (Reg(regs, 0x302A) != uint16_t{14} || Reg(regs, 0x302C) != uint16_t{1} || Reg(regs, 0x302E) != uint16_t{3} ||
        Reg(regs, 0x3030) != multiplier)
      return std::nullopt;
    return f;
  };
}

Decoder Sensor728x512() {
  struct Window {
    uint32_t w, h;
    uint16_t frameLines, reg3012;
  };
  static constexpr Window kWindows[] = {{320, 240, 269, 90}, {640, 480, 509, 56}, {728, 512, 541, 51}};
  return [](const Registers& regs, std::optional<uint8_t> depth) -> std::optional<Frame> {
    const auto r0 = Reg(regs, 0x3002), c0 = Reg(regs, 0x3004), r1 = Reg(regs, 0x3006), c1 = Reg(regs, 0x3008);
    if (!r0 || !c0 || !r1 || !c1 || !depth || *depth > 1 || Reg(regs, 0x301A) != uint16_t{0x10D4}) return std::nullopt;
    if (*r1 < *r0 || *c1 < *c0 || *r1 > 511 || *c1 > 727) return std::nullopt;
    const Frame f{*c0, *r0, *c1 - *c0 + 1u, *r1 - *r0 + 1u, *depth == 0 ? 8u : 12u};
    // The window may lie anywhere on the sensor, but its size must be in the table and both timing
    // registers must match that row: 640 x 480 needs 509 in 0x300A and 56 in 0x3012.
    for (const Window& w : kWindows)
      if (f.width == w.w && f.height == w.h)
        return Reg(regs, 0x300A) == w.frameLines && Reg(regs, 0x3012) == w.reg3012 ? std::optional<Frame>(f)
                                                                                   : std::nullopt;
    return std::nullopt;
  };
}

Decoder SensorByteAddressed(uint32_t width, uint32_t height, uint32_t rowMargin, uint32_t columnMargin,
                            bool twelveBits) {
  // Captures by value, because the returned decoder outlives these parameters.
  return [=](const Registers& regs, std::optional<uint8_t> depth) -> std::optional<Frame> {
    const auto row = Reg(regs, 0x01), column = Reg(regs, 0x02), h = Reg(regs, 0x03), w = Reg(regs, 0x04);
    if (!row || !column || !h || !w || !depth || *depth > (twelveBits ? 1 : 0)) return std::nullopt;
    // Keeps the unsigned subtraction of the margins from wrapping to a huge origin.
    if (*row < rowMargin || *column < columnMargin) return std::nullopt;
    const Frame f{*column - columnMargin, *row - rowMargin, *w + 1u, *h + 1u, *depth == 0 ? 8u : 12u};
    // For the 2592 x 1944 sensor, row 54, column 16, height 1943 and width 2591 just fit at (0,
    // 0); with column 17 the same size is refused.
    if (f.x0 + f.width > width || f.y0 + f.height > height) return std::nullopt;
    return f;
  };
}

Decoder Sensor2592x1944() { return SensorByteAddressed(2592, 1944, 54, 16, true); }
Decoder Sensor2048x1536() { return SensorByteAddressed(2048, 1536, 20, 28, false); }

// `out` is a reference and moves on by the bytes written, one up to 8 bits and two above, so that
// calls in a row pack samples without gaps.
void PutSample(uint64_t n, uint32_t x, uint32_t y, uint32_t bits, uint32_t lift, uint8_t*& out) {
  if (bits <= 8) {
    *out++ = static_cast<uint8_t>(usb3sim::Sample(n, x, y, 8, lift));
    return;
  }
  // 12-bit samples are also drawn at 16 bits and lose their lowest 4: 0xABCD goes out as 0xAB,
  // then a byte with 0xC in its low nibble.
  const uint16_t v = usb3sim::Sample(n, x, y, 16, lift);
  if (bits == 12) {
    // High 8 bits, then the low 4 in the low nibble; the nibble above is noise.
    const uint8_t noise = static_cast<uint8_t>((x * 5u + y * 3u + n) & 0xF);
    *out++ = static_cast<uint8_t>(v >> 8);
    *out++ = static_cast<uint8_t>(noise << 4 | ((v >> 4) & 0xF));
    return;
  }
  *out++ = static_cast<uint8_t>(v >> 8);
  *out++ = static_cast<uint8_t>(v);
}

// Byte 0 is ignored and bytes 1 to 3 are high byte first: 0x00, 0x01, 0x2C give 300. Data of
// another length gives 0, which looks the same as a real remainder of 0.
uint32_t RemainderOf(const sim::Bytes& d) {
  if (d.size() != 4) return 0;
  return static_cast<uint32_t>(d[1]) << 16 | static_cast<uint32_t>(d[2]) << 8 | d[3];
}

Usb2Camera::Options::Options() { identity.subtype = 1; }

Usb2Camera::Usb2Camera() : Usb2Camera(Options{}) {}

// identity_ is built from options_, not from the parameter, which has been moved from by then;
// this relies on options_ being declared first.
Usb2Camera::Usb2Camera(Options options) : options_(std::move(options)), identity_(options_.identity) {
  if (options_.cooled) {
    SetStatusLength(64);
    wheel_.slots = 9;
    wheel_.position = '0';
  }
}

Usb2Camera::Options Usb2Camera::Cooled1280x960(uint8_t subtype, uint8_t colour) {
  Options o;
  o.sensor = Sensor1280x960();
  o.identity.subtype = subtype;
  o.identity.colour = colour;
  o.cooled = true;
  return o;
}

// The scale runs backwards and is halved, dropping the fraction: drive 0 reports 127, 100 reports
// 77 and 255 reports 0.
uint8_t Usb2Camera::RegulatedReport(double drive) {
  const double d = std::clamp(drive, 0.0, 255.0);
  return static_cast<uint8_t>((255 - static_cast<int>(d)) / 2);
}

coolsim::Cooler Usb2Camera::CoolerState() const {
  auto lk = Lock();
  coolsim::Cooler c = cooler_;
  // The thermal model is kept by the base class, so it is put into the returned copy only.
  c.thermal = ThermalLocked();
  return c;
}

void Usb2Camera::SetRegulatorGain(double gain) {
  auto lk = Lock();
  cooler_.gain = gain;
}

std::vector<int16_t> Usb2Camera::Targets() const {
  auto lk = Lock();
  return targets_;
}

coolsim::Wheel Usb2Camera::WheelState() const {
  auto lk = Lock();
  return wheel_;
}

void Usb2Camera::SetWheel(const coolsim::Wheel& w) {
  auto lk = Lock();
  wheel_ = w;
}

// Ends the sending before image_ and source_, which NextStreamChunk uses, are destroyed.
Usb2Camera::~Usb2Camera() { StopStreams(); }

void Usb2Camera::Run() { StartStream(kStreamEp); }

void Usb2Camera::SetFps(double fps) {
  auto lk = Lock();
  interval_ = std::chrono::microseconds(fps > 0 ? static_cast<int64_t>(1e6 / fps) : 0);
  // Makes the next frame due at once instead of waiting out a time planned at the old rate.
  nextFrame_ = sim::Clock::now();
}

void Usb2Camera::SetLift(uint32_t lift) {
  auto lk = Lock();
  lift_ = lift;
}

uint64_t Usb2Camera::FramesSent() const {
  auto lk = Lock();
  return sent_;
}

bool Usb2Camera::Streaming() const {
  auto lk = Lock();
  return streaming_;
}

std::vector<usb3sim::Write> Usb2Camera::Writes() const {
  auto lk = Lock();
  return writes_;
}

std::vector<usb3sim::Write> Usb2Camera::Writes(uint8_t request) const {
  auto lk = Lock();
  std::vector<usb3sim::Write> w;
  for (const usb3sim::Write& e : writes_)
    if (e.request == request) w.push_back(e);
  return w;
}

void Usb2Camera::ClearWrites() {
  auto lk = Lock();
  writes_.clear();
}

void Usb2Camera::SetReadBack(uint16_t reg, uint16_t value) {
  auto lk = Lock();
  readBack_[reg] = value;
}

void Usb2Camera::ZeroReads(uint16_t reg, uint32_t count) {
  auto lk = Lock();
  zeroReads_[reg] = count;
}

std::optional<uint8_t> Usb2Camera::Depth() const {
  auto lk = Lock();
  return depth_;
}

std::map<uint8_t, uint8_t> Usb2Camera::SensorPackets() const {
  auto lk = Lock();
  return packets_;
}

std::optional<WindowBlock> Usb2Camera::LastWindowBlock() const {
  auto lk = Lock();
  return block_;
}

std::optional<Frame> Usb2Camera::NextFrame() const {
  auto lk = Lock();
  // The same decoding that StartFrame does, so the answer holds only until the host changes a
  // register or the depth.
  return options_.sensor(I2CTwoLocked(), depth_);
}

sim::Reply Usb2Camera::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  if (s.bmRequestType == kVendorOut) {
    // Logged before the request is handled, so the list holds every vendor write whatever its
    // answer.
    writes_.push_back({s.bRequest, s.wValue, s.wIndex, out, sim::Clock::now(), zlvtime::NowMs()});
    switch (s.bRequest) {
      case 0xB3:
        // Nothing in this class clears the flag again; from here on Due depends on the frame
        // interval alone.
        streaming_ = true;
        return sim::Reply::Ack();
      case 0xCD:
        if (!out.empty()) depth_ = out[0];
        return sim::Reply::Ack();
      case 0xB8:
        if (out.size() != 19) return CommandCamera::OnControl(s, out);
        packets_[out[1]] = out[2];
        return sim::Reply::Ack();
      case 0xB5:
        // Only a 64-byte block is decoded, yet data of any length goes on to the base class. Bytes
        // 1 and 2 of 0x04, 0xFF make a first column of 1279.
        if (out.size() == 64) {
          auto be = [&out](size_t at) { return static_cast<uint16_t>(out[at] << 8 | out[at + 1]); };
          WindowBlock b{be(1), be(3), be(5), be(7), out[0] == 0};
          for (size_t i = 9; i < out.size(); i++) b.restZero = b.restZero && out[i] == 0;
          block_ = b;
        }
        return CommandCamera::OnControl(s, out);
      case 0xD0:  // filter wheel
        if (options_.cooled) {
          const std::string text(out.begin(), out.end());
          // The text is kept even if it moves nothing. The wheel turns only when plugged and given
          // a single character within its slots, '0' to '8' for nine.
          wheel_.received.push_back(text);
          if (wheel_.plugged && text.size() == 1 && text[0] >= '0' &&
              text[0] < static_cast<char>('0' + wheel_.slots))
            wheel_.position = text[0];
        }
        return sim::Reply::Ack();
      case 0xC0:  // guide port
      case 0xC1:  // exposure remainder
      case 0xC8:  // speed
        return sim::Reply::Ack();
      default:
        return CommandCamera::OnControl(s, out);
    }
  }
  if (s.bmRequestType == kVendorIn && s.bRequest == 0xB7) {
    auto zero = zeroReads_.find(s.wIndex);
    auto back = readBack_.find(s.wIndex);
    // Pending zero answers come before a fixed value, and both before the base class. After
    // ZeroReads(reg, 2) and SetReadBack(reg, 7) the reads give 0, 0, 7, 7.
    if ((zero != zeroReads_.end() && zero->second > 0) || back != readBack_.end()) {
      const uint16_t v = zero != zeroReads_.end() && zero->second > 0 ? 0 : back->second;
      if (zero != zeroReads_.end() && zero->second > 0) zero->second--;
      sim::Bytes reply = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
      if (reply.size() > s.wLength) reply.resize(s.wLength);
      return sim::Reply::Data(reply);
    }
    return CommandCamera::OnControl(s, out);
  }
  if (s.bmRequestType == kVendorIn && (s.bRequest == 0xCA || s.bRequest == 0xC2)) return identity_.OnControl(s, out);
  return CommandCamera::OnControl(s, out);
}

sim::Reply Usb2Camera::OnIn(uint8_t ep, size_t maxlen) {
  // The stream endpoint is filled by the sending thread.
  if (ep == kStreamEp) return sim::Reply::Pending();
  if (!options_.cooled || ep != kIntIn) return CommandCamera::OnIn(ep, maxlen);
  // The regulator moves the drive before the thermal model's step.
  cooler_.statusReads++;
  // One step per status read, so the host's polling rate sets how fast the drive moves. With gain
  // 2 and 5 degrees above the target it rises by 10. cooler_.drive keeps the fraction that
  // SetDrive loses, so that small errors still add up.
  if (cooler_.regulating && cooler_.target) {
    const double error = ThermalLocked().temperature - *cooler_.target;
    cooler_.drive = std::clamp(cooler_.drive + cooler_.gain * error, 0.0, 255.0);
    SetDrive(static_cast<uint8_t>(cooler_.drive));
  }
  sim::Reply r = CommandCamera::OnIn(ep, maxlen);
  if (r.data.size() > 3 && cooler_.regulating) r.data[3] = RegulatedReport(cooler_.drive);
  // Reports the slot counted from 1, so position '3' gives 4 and 0 is left to mean an unplugged
  // wheel.
  if (r.data.size() > 9)
    r.data[9] = wheel_.plugged ? static_cast<uint8_t>(wheel_.position - '0' + 1) : 0;
  return r;
}

sim::Reply Usb2Camera::OnOut(uint8_t ep, const sim::Bytes& data) {
  if (options_.cooled && ep == kIntOut && data.size() == 3 && (data[0] == 0x01 || data[0] == 0x02)) {
    if (data[0] == 0x02) {
      // Low byte first and signed: 0x9C, 0xFF make 0xFF9C, which is -100.
      const int16_t target = static_cast<int16_t>(static_cast<uint16_t>(data[2] << 8 | data[1]));
      targets_.push_back(target);
      cooler_.target = cmdsim::ThermalModel::CelsiusOf(target);
      cooler_.regulating = true;
    } else {
      cooler_.regulating = false;
      // A regulation started later continues from this drive.
      cooler_.drive = data[1];
    }
  }
  // The base class gets the cooler commands too, after the regulator's state has been updated.
  return CommandCamera::OnOut(ep, data);
}

// `out` must hold f.Bytes() bytes. Samples depend on the sensor position, so a moved window shows
// another part of the same scene.
void Usb2Camera::WireImage(uint64_t n, const Frame& f, uint8_t* out, uint32_t lift) {
  uint8_t* p = out;
  for (uint32_t y = 0; y < f.height; y++)
    for (uint32_t x = 0; x < f.width; x++) PutSample(n, f.x0 + x, f.y0 + y, f.bits, lift, p);
}

bool Usb2Camera::Due() const {
  if (!streaming_) return false;
  return interval_.count() == 0 || sim::Clock::now() >= nextFrame_;
}

void Usb2Camera::StartFrame() {
  // The window of this frame, from the registers as they are now (the lock is held).
  const std::optional<Frame> f = options_.sensor(I2CTwoLocked(), depth_);
  // inFrame_ stays false, so the caller answers with an empty packet and the registers are decoded
  // again on a later request.
  if (!f || f->Bytes() == 0) return;
  // Rebuilt only between frames and only for a changed window. The new source counts its frames
  // from 0 again, which is why number_ is kept apart.
  if (!source_ || !(*f == frame_)) {
    frame_ = *f;
    source_ = std::make_unique<sim::StreamSource>(sim::Usb2Format(static_cast<uint32_t>(frame_.Bytes()), false));
    image_.assign(static_cast<size_t>(frame_.Bytes()), 0);
  }
  if (interval_.count() != 0) nextFrame_ = std::max(nextFrame_ + interval_, sim::Clock::now() - interval_);
  // The whole image is drawn before its first packet, so changes of registers or lift during a
  // frame show only in the next one.
  WireImage(number_, frame_, image_.data(), lift_);
  inFrame_ = true;
}

std::optional<size_t> Usb2Camera::NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) {
  if (ep != kStreamEp) return std::nullopt;
  if (!inFrame_) {
    if (Due()) StartFrame();
    if (!inFrame_) {
      // Idle: a zero-length packet after a moment, so that a cancel finds
      // every request waiting or done.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      return 0;
    }
  }
  // Taken before Next, which moves the offset past this packet.
  const uint64_t at = source_->offset();
  const size_t n = source_->Next(buf, maxlen);
  // Next has filled in its own pattern; the image part is replaced and marker and trailer stay.
  // With 20000 image bytes the second packet has 3621 bytes, of which the first 3616 are replaced.
  if (at < image_.size())
    memcpy(buf, image_.data() + at, static_cast<size_t>(std::min<uint64_t>(n, image_.size() - at)));
  // Next sets the offset back to 0 when a frame is complete, so the following request looks for a
  // new window.
  if (source_->offset() == 0) {
    inFrame_ = false;
    number_++;
    sent_++;
  }
  return n;
}

sim::DeviceSpec Usb2Spec(uint16_t pid, uint8_t address, std::shared_ptr<sim::CameraModel> model) {
  // The line's ids and ports, at high speed with the interrupt endpoint.
  sim::DeviceSpec spec = usb3sim::Usb3Spec(pid, address, nullptr);
  // Replaces the speed and endpoints that Usb3Spec filled in; its other fields are kept.
  spec.speed = 480;
  spec.endpoints = {{0x81, sim::kInterrupt, 0, 1}, {0x82, sim::kBulk, 0, 0}, {0x01, sim::kBulk, 0, 0}};
  spec.model = std::move(model);
  return spec;
}

sim::DeviceSpec Usb2SpecWithVideo(uint16_t pid, uint8_t address, std::shared_ptr<sim::CameraModel> model) {
  sim::DeviceSpec spec = Usb2Spec(pid, address, std::move(model));
  // NextStreamChunk answers nullopt for this endpoint, so no frame data comes through it.
  spec.endpoints.push_back({0x86, sim::kBulk, 0, 0});
  return spec;
}

}  // namespace usb2sim
