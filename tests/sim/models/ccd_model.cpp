/*
 * Plays a CCD camera towards the host: it records the register blocks and commands it receives and
 * sends back frames, status and serial data. The begin-video request copies the latest block, from
 * which the frame's length, layout and ready time follow, so a block has to be written before it.
 * Frame reads are left pending by OnIn, and the stream threads started in the constructor fill
 * them through NextStreamChunk once the exposure time has passed. The handlers run under the
 * model's lock and share their state freely, while the test-side accessors take that lock and
 * return copies.
 */
#include "ccd_model.h"

#include <algorithm>

#include "ZLVTIME.h"
#include "usb3_model.h"

namespace ccdsim {

namespace {
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kRegisterBlock = 0xB5;
constexpr uint8_t kBeginVideo = 0xB3;
constexpr uint8_t kWheel = 0xC1;
constexpr uint8_t kWheelAscii = 0xD0;
constexpr uint8_t kEeprom = 0xCA;
constexpr uint8_t kDisplay = 0xBB;
constexpr uint8_t kGuide = 0xC9;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kSerialOut = 0x08, kSerialIn = 0x86;
constexpr size_t kSerialPacket = 512;
// Drive change per status read while regulating: from 0 it takes 16 reads to reach the full 255.
constexpr uint8_t kRegulatorStep = 16;
constexpr size_t kPacket = 64;
constexpr size_t kStatusBlock = 64;
constexpr size_t kWheelByte = 9;
constexpr uint8_t kWheelPrefix = 0x5A;

// High byte first: 0x01, 0x02 gives 258. There is no bounds check, so callers make sure that at +
// 1 lies inside the data.
uint16_t Be16(const sim::Bytes& p, size_t at) { return static_cast<uint16_t>((p[at] << 8) | p[at + 1]); }
}  // namespace

CcdCamera::CcdCamera(Layout layout, Framing framing) : layout_(layout), framing_(framing) {
  SetStatusLength(kStatusBlock);
  // Frame reads wait until the camera has data, whether the host reads block
  // by block or keeps a stream of transfers in flight.
  StartStream(kFrameEp);
  // 0x86 carries the new layout's frames; the second generation's serial
  // data comes back on it.
  if (layout_ == Layout::New) StartStream(kNewFrameEp);
}

// The stream threads call this class's NextStreamChunk and use its members, so they must end
// before those are destroyed; the base destructor would be too late.
CcdCamera::~CcdCamera() { StopStreams(); }

Block CcdCamera::Decode(const sim::Bytes& p, Layout layout) {
  Block b;
  b.raw = p;
  // A short block keeps its raw bytes only, with the other fields at their defaults, so no read
  // below goes past its end.
  if (p.size() < kPacket) return b;
  b.GAIN = p[0];
  b.OFFSET = p[1];
  // 24 bits, high byte first, used as milliseconds when the exposure starts: 0x00, 0x03, 0xE8 is
  // 1000 ms.
  b.EXPTIME = (static_cast<uint32_t>(p[2]) << 16) | (p[3] << 8) | p[4];
  b.HBIN = p[5];
  b.VBIN = p[6];
  b.LineSize = Be16(p, 7);
  b.VericalSize = Be16(p, 9);
  b.SKIP_TOP = Be16(p, 11);
  b.SKIP_BOTTOM = Be16(p, 13);
  b.PKT15 = Be16(p, 15);
  b.PKT19 = Be16(p, 19);
  b.PKT22 = p[22];
  b.PKT29 = Be16(p, 29);
  b.PKT32 = p[32];
  b.SPEED = p[33];
  b.PKT35 = p[35];
  b.PKT36 = p[36];
  b.PKT37 = p[37];
  b.PKT38 = p[38];
  b.PKT42 = p[42];
  b.PKT46 = p[46];
  b.SKIP_PIX = Be16(p, 47);
  b.SHUTTER = p[51];
  b.PKT52 = p[52];
  // One byte holds two fields: 0x2A gives 10 here and 2 in PKT53H.
  b.PKT53L = p[53] & 15;
  b.PKT53H = p[53] >> 4;
  b.PKT57 = p[57];
  b.PKT58 = p[58];
  b.PKT63 = p[63];
  b.patch = Be16(p, 17);
  // The old layout has a 32-bit padding count with its upper half stored apart: byte 60 at 1 and
  // the others at 0 mean 65536.
  if (layout == Layout::Old) b.patch |= (static_cast<uint32_t>(p[59]) << 24) | (static_cast<uint32_t>(p[60]) << 16);
  return b;
}

uint64_t CcdCamera::WireBytes(const Block& b, Layout layout) {
  // Old layout: the padding in bytes; new layout: half of it plus 16.
  const uint64_t padding = layout == Layout::Old ? b.patch : (b.patch >= 16 ? (b.patch - 16) * 2ull : 0);
  // In the new layout a patch of 116 means 200 bytes. Values below 16 count as no padding, as the
  // unsigned subtraction would otherwise wrap round to a huge length.
  return b.ImageBytes() + padding;
}

sim::Reply CcdCamera::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  if (s.bmRequestType == kVendorOut) {
    if (s.bRequest == kRegisterBlock) {
      blocks_.push_back(Decode(out, layout_));
    } else if (s.bRequest == kBeginVideo) {
      // A copy, so blocks written while this frame is being sent affect only the next exposure.
      frame_ = blocks_.empty() ? Block{} : blocks_.back();
      if (framing_ == Framing::Stream) {
        source_ = std::make_unique<sim::StreamSource>(
            sim::Usb2Format(static_cast<uint32_t>(frame_.ImageBytes()), true));
        frameTotal_ = source_->WireLen(0);
      } else {
        frameTotal_ = WireBytes(frame_, layout_);
      }
      // Counted at the start, so the frame being sent has the number exposures_ - 1, which is what
      // the sample function receives.
      exposures_++;
      armed_ = true;
      sent_ = 0;
      patchChecked_ = false;
      readyMs_ = zlvtime::NowMs() + frame_.EXPTIME;
    } else if (s.bRequest == kWheel && !out.empty()) {
      // The new-layout wheel order carries its slot after a 0x5A prefix.
      const uint8_t slot = out.size() == 2 && out[0] == kWheelPrefix ? out[1] : out[0];
      orders_.push_back(slot);
      wheelRequests_.push_back(out);
      // The status reports one more than the slot ordered: order 0 reads back as 1.
      wheelSlot_ = static_cast<uint8_t>(slot + 1);
    } else if (s.bRequest == kWheelAscii && out.size() == 1) {
      orders_.push_back(out[0]);
      // The character itself is recorded in orders_, even one outside '0' to '8', but only those
      // move the wheel: '3' reads back as 4.
      if (out[0] >= '0' && out[0] <= '8') wheelSlot_ = static_cast<uint8_t>(out[0] - '0' + 1);
    } else if (s.bRequest == kGuide) {
      guides_.push_back(out);
    } else if (s.bRequest == kDisplay && s.wValue == 0x78 && out.size() == 1) {
      display_.push_back(out[0]);
      return sim::Reply::Ack();
    }
  }
  if (s.bmRequestType == kVendorIn && s.bRequest == kEeprom) {
    if (s.wIndex >= eeprom_.size()) return sim::Reply::Stall();
    // A read that runs over the end is cut: with 256 bytes held, 16 bytes from index 250 return 6.
    const size_t n = std::min<size_t>(s.wLength, eeprom_.size() - s.wIndex);
    return sim::Reply::Data(sim::Bytes(eeprom_.begin() + s.wIndex, eeprom_.begin() + s.wIndex + n));
  }
  return CommandCamera::OnControl(s, out);
}

sim::Reply CcdCamera::OnOut(uint8_t ep, const sim::Bytes& data) {
  if (ep == kSerialOut) {
    serialOut_.push_back(data);
    return sim::Reply::Ack();
  }
  // The first generation's cancels carry a second byte, the second's do not.
  const bool cancelLength = data.size() == 2 ? data[1] == 0x00 : data.size() == 1;
  // cancelLength is false for empty data, so data[0] is not read then.
  if (ep == kIntOut && cancelLength && data[0] == 0x00) commands_.push_back({Command::Kind::Cancel, 0});
  if (ep == kIntOut && cancelLength && data[0] == 0xFF) commands_.push_back({Command::Kind::CancelReadout, 0});
  if (ep == kIntOut && data.size() == 2 && data[0] == 0xFE) commands_.push_back({Command::Kind::Trigger, data[1]});
  if (ep == kIntOut && data.size() == 3 && data[0] == 0x02) {
    // Low byte first and signed: 0x18, 0xFC is -1000.
    target_ = static_cast<int16_t>(data[1] | (data[2] << 8));
    targets_.push_back(*target_);
  }
  // A manual drive ends the camera's own regulation.
  if (ep == kIntOut && data.size() == 3 && data[0] == 0x01) target_.reset();
  return CommandCamera::OnOut(ep, data);
}

// Needs target_ to be set. A reading equal to the target lowers the drive as a colder one does, so
// the drive keeps stepping around it. The returned byte runs the other way at half scale: drive 0
// gives 127, 16 gives 119 and 255 gives 0.
uint8_t CcdCamera::RegulatedDrive(int16_t reading) {
  // Warmer than the target (a higher reading): more drive, for the next step.
  regDrive_ = reading > *target_ ? static_cast<uint8_t>(std::min(255, regDrive_ + kRegulatorStep))
                                 : static_cast<uint8_t>(std::max(0, regDrive_ - kRegulatorStep));
  SetDrive(regDrive_);
  return static_cast<uint8_t>((255 - regDrive_) / 2);
}

sim::Reply CcdCamera::OnIn(uint8_t ep, size_t maxlen) {
  // Serial reads are answered at once, with an all-zero packet if nothing is queued. Otherwise the
  // packet starts with the data's length, high byte first, so 5 bytes of data begin with 0, 5.
  if (ep == kSerialIn && layout_ != Layout::New) {
    sim::Bytes packet(kSerialPacket, 0);
    if (!serialIn_.empty()) {
      const std::vector<uint8_t> d = serialIn_.front();
      serialIn_.erase(serialIn_.begin());
      packet[0] = static_cast<uint8_t>(d.size() >> 8);
      packet[1] = static_cast<uint8_t>(d.size());
      std::copy(d.begin(), d.begin() + std::min(d.size(), kSerialPacket - 2), packet.begin() + 2);
    }
    if (packet.size() > maxlen) packet.resize(maxlen);
    return sim::Reply::Data(packet);
  }
  if (ep == kIntIn) {
    sim::Reply r = CommandCamera::OnIn(ep, maxlen);
    if (r.data.size() > kWheelByte) r.data[kWheelByte] = wheelSlot_;
    if (framing_ == Framing::Stream && r.data.size() >= 14) {
      // Each status read moves the regulation one step, so its speed follows how often the host
      // polls. A byte from SetDriveByte then replaces the reported value only; the regulation goes
      // on underneath.
      if (target_) r.data[3] = RegulatedDrive(static_cast<int16_t>(Be16(r.data, 1)));
      if (driveByte_) r.data[3] = *driveByte_;
      r.data[11] = shutter_;
      r.data[12] = static_cast<uint8_t>(humidity_ >> 8);
      r.data[13] = static_cast<uint8_t>(humidity_);
    }
    if (r.data.size() > maxlen) r.data.resize(maxlen);
    return r;
  }
  if (ep != kFrameEp && ep != kNewFrameEp) return sim::Reply::Stall();
  // A read that reaches past the unplug byte unplugs the camera; every other
  // one waits for the frame (NextStreamChunk).
  if (armed_ && sent_ < frameTotal_ && PassesUnplug(std::min<uint64_t>(frameTotal_, sent_ + maxlen))) {
    return sim::Reply::Unplug();
  }
  return sim::Reply::Pending();
}

std::optional<size_t> CcdCamera::NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) {
  // Nothing to send (no exposure, still exposing, all sent), or a read that
  // reaches past the hold: the read waits.
  if ((ep != kFrameEp && ep != kNewFrameEp) || !armed_ || zlvtime::NowMs() < readyMs_ || sent_ >= frameTotal_) return std::nullopt;
  const uint64_t end = std::min(frameTotal_, sent_ + maxlen);
  // Requests already waiting reach the unplug byte here: a stream keeps
  // hundreds in flight, so the frame may pass it before any is submitted again.
  if (PassesUnplug(end)) {
    Unplug();
    return std::nullopt;
  }
  // The read waits as a whole instead of getting the bytes before the hold: held at 1000 with 900
  // sent, a 100-byte read is served and a 512-byte one waits.
  if (PassesHold(end)) return std::nullopt;
  if (framing_ == Framing::Stream) {
    // The stream's packet (padding, marker), with the samples in its image part.
    const uint64_t from = sent_;
    const size_t n = source_->Next(buf, static_cast<size_t>(end - sent_));
    const uint64_t image = frame_.ImageBytes();
    // Works from the byte offset in the frame, so a chunk may start or end in the middle of a
    // sample. Bytes from `image` on stay as the source wrote them.
    for (uint64_t o = from; o < from + n && o < image; o++) {
      const uint64_t i = o / 2;
      const uint16_t v = sample_(exposures_ - 1, static_cast<uint32_t>(i / frame_.LineSize),
                                 static_cast<uint32_t>(i % frame_.LineSize));
      buf[o - from] = static_cast<uint8_t>((o & 1) == 0 ? v >> 8 : v);
    }
    sent_ += n;
    return n;
  }
  if (layout_ == Layout::New && !patchChecked_ && sent_ == 0) {
    // The padding must fill the host's last block exactly: (blocks x size - image) / 2 + 16.
    patchChecked_ = true;
    const uint64_t image = frame_.ImageBytes();
    const uint64_t blocks = (image + maxlen - 1) / maxlen;
    // Checked on the first chunk only, where maxlen is taken as the host's block size. An image of
    // 1000 bytes in 512-byte blocks needs 2 blocks, so the patch must be 24 / 2 + 16 = 28, which
    // WireBytes turns back into 24 bytes.
    if (frame_.patch != (blocks * maxlen - image) / 2 + 16) patchMismatches_++;
  }
  // The lead samples are part of ImageBytes, not added to it, so they push the same number of
  // samples off the image's end.
  const uint64_t lead = frame_.SKIP_PIX * 2ull;
  const uint64_t image = frame_.ImageBytes();
  const bool msbFirst = layout_ == Layout::Old;
  uint8_t* p = buf;
  for (uint64_t o = sent_; o < end; o++, p++) {
    if (o >= image) {
      *p = kPadding;
      continue;
    }
    uint16_t v;
    if (o < lead) {
      v = kLeadSample;
    } else {
      const uint64_t i = (o - lead) / 2;
      // New layout: rows are the sensor's, counted from the first line read.
      const uint32_t top = layout_ == Layout::New ? frame_.SKIP_TOP : 0;
      // With a LineSize of 100, sample 250 is row 2, column 50; a SKIP_TOP of 10 makes it row 12
      // in the new layout.
      v = sample_(exposures_ - 1, top + static_cast<uint32_t>(i / frame_.LineSize),
                  static_cast<uint32_t>(i % frame_.LineSize));
    }
    // The byte order depends on the layout: 0x1234 goes out as 12 34 in the old one and as 34 12
    // in the new.
    const bool first = (o & 1) == 0;  // lead is a whole number of samples
    *p = static_cast<uint8_t>(first == msbFirst ? v >> 8 : v);
  }
  const size_t n = static_cast<size_t>(end - sent_);
  sent_ = end;
  return n;
}

std::vector<Block> CcdCamera::Blocks() const {
  auto l = Lock();
  return blocks_;
}

Block CcdCamera::LastBlock() const {
  auto l = Lock();
  return blocks_.empty() ? Block{} : blocks_.back();
}

std::vector<uint8_t> CcdCamera::WheelOrders() const {
  auto l = Lock();
  return orders_;
}

void CcdCamera::SetWheelSlot(uint8_t slot) {
  auto l = Lock();
  wheelSlot_ = slot;
}

std::vector<Command> CcdCamera::CcdCommands() const {
  auto l = Lock();
  return commands_;
}

uint64_t CcdCamera::StreamBytes(const Block& b) {
  // Uses a source of its own, built as begin-video builds one, so a test can get the expected
  // length without starting an exposure.
  return sim::StreamSource(sim::Usb2Format(static_cast<uint32_t>(b.ImageBytes()), true)).WireLen(0);
}

void CcdCamera::SetEeprom(const std::vector<uint8_t>& bytes) {
  auto l = Lock();
  // The content is 256 bytes whatever is passed: the rest reads 0xFF, and bytes beyond 256 are
  // dropped.
  eeprom_.assign(256, 0xFF);
  std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 256), eeprom_.begin());
}

void CcdCamera::SetShutter(uint8_t state) {
  auto l = Lock();
  shutter_ = state;
}

void CcdCamera::SetHumidity(uint16_t word) {
  auto l = Lock();
  humidity_ = word;
}

void CcdCamera::SetDriveByte(std::optional<uint8_t> byte) {
  auto l = Lock();
  driveByte_ = byte;
}

std::vector<int16_t> CcdCamera::Targets() const {
  auto l = Lock();
  return targets_;
}

std::vector<sim::Bytes> CcdCamera::SerialOut() const {
  auto l = Lock();
  return serialOut_;
}

void CcdCamera::QueueSerial(const std::vector<uint8_t>& data) {
  auto l = Lock();
  // Each call queues one entry, and OnIn sends one entry per serial read, in order.
  serialIn_.push_back(data);
}

std::vector<uint8_t> CcdCamera::Display() const {
  auto l = Lock();
  return display_;
}

std::vector<sim::Bytes> CcdCamera::WheelRequests() const {
  auto l = Lock();
  return wheelRequests_;
}

uint64_t CcdCamera::PatchMismatches() const {
  auto l = Lock();
  return patchMismatches_;
}

std::vector<sim::Bytes> CcdCamera::GuidePulses() const {
  auto l = Lock();
  return guides_;
}

sim::DeviceSpec CcdSpec(uint16_t vid, uint16_t pid, uint8_t address, std::shared_ptr<CcdCamera> model) {
  sim::DeviceSpec spec = CcdBusSpec(vid, pid, address, std::move(model));
  spec.endpoints.push_back({kSerialOut, sim::kBulk, 0, 0});
  spec.endpoints.push_back({kSerialIn, sim::kBulk, 0, 0});  // also the new layout's frames (kNewFrameEp)
  return spec;
}

}  // namespace ccdsim
