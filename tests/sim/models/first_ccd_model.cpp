/*
 * Answers the requests of three camera protocols and sends the resulting frames on a bulk
 * endpoint. OnControl records what the host sets and, for two of the protocols, arms a frame
 * through StartFrame; for the live one NextStreamChunk arms frames itself while video is on. One
 * frame is current at a time, held as a few numbers, and FrameByte computes each byte from its
 * offset, so no frame is stored. Settings must arrive before the request that starts an exposure,
 * because the frame is fixed at that moment.
 */
#include "first_ccd_model.h"

#include <algorithm>

#include "ZLVTIME.h"
#include "usb3_model.h"

namespace firstccd {

namespace {
constexpr uint8_t kVendorOut = 0x40, kVendorIn = 0xC0;
constexpr uint8_t kGuide = 0x10;
constexpr uint8_t kSensorPacket = 0x13, kExposure = 0x12;
constexpr uint8_t kRegisterBlock = 0xB5, kWordRegister = 0xB6, kGainRegister = 0xB4, kFineTone = 0x14;
constexpr uint8_t kBeginVideo = 0xB3;
constexpr uint16_t kByteValue = 2, kWordValue = 3, kDevice = 0x78;
constexpr uint8_t kStartRegister = 0x00, kExposureHigh = 0x18, kExposureLow = 0x19;
constexpr uint32_t kGuideMargin = 244;
constexpr uint64_t kWholeFrame = 597ull * 27648, kBinnedFrame = 2776576;
constexpr uint8_t kLead = 0x5A;
constexpr size_t kGuidePacket = 18, kBlock = 64;

uint16_t Be16(const sim::Bytes& p, size_t at) { return static_cast<uint16_t>((p[at] << 8) | p[at + 1]); }
}  // namespace

// Both frame endpoints get a stream whatever the protocol; NextStreamChunk leaves the one the
// protocol does not use without data.
FirstCcdCamera::FirstCcdCamera(Protocol protocol) : protocol_(protocol) {
  StartStream(kGuideFrameEp);
  StartStream(kFrameEp);
}

// Stopped here, while this class's members and overrides still exist; a base destructor would run
// after they are gone.
FirstCcdCamera::~FirstCcdCamera() { StopStreams(); }

// The frame length comes from the setup packet, not the data: wValue 0x5678 with wIndex 0x0012
// gives 0x00125678. A packet that is not 18 bytes long keeps its length and raw bytes, with every
// word left 0.
GuidePacket FirstCcdCamera::DecodeGuide(const sim::Setup& s, const sim::Bytes& p) {
  GuidePacket g;
  g.raw = p;
  g.framebytes = s.wValue | (static_cast<uint32_t>(s.wIndex) << 16);
  if (p.size() != kGuidePacket) return g;
  for (size_t i = 0; i < 4; i++) g.gain[i] = Be16(p, 2 * i);
  g.word8 = Be16(p, 8);
  g.word10 = Be16(p, 10);
  g.lastRow = Be16(p, 12);
  g.lastColumn = Be16(p, 14);
  g.rows = Be16(p, 16);
  return g;
}

// A block under 64 bytes decodes to all zeros, and OnControl still records it as the latest.
LiveBlock FirstCcdCamera::DecodeLive(const sim::Bytes& p) {
  LiveBlock b;
  if (p.size() < kBlock) return b;
  b.lineSize = Be16(p, 7);
  b.patch = Be16(p, 17);
  b.pkt32 = p[32];
  b.speed = p[33];
  b.pkt36 = p[36];
  b.pkt42 = p[42];
  b.pkt58 = p[58];
  b.pkt59 = p[59];
  b.pkt60 = p[60];
  b.pkt61 = p[61];
  return b;
}

// Replaces the current frame even when it is only partly sent. The count goes up here, so
// FrameByte numbers exposures from 0 with exposures_ - 1.
void FirstCcdCamera::StartFrame(uint64_t bytes, uint32_t width, uint32_t rows, uint32_t stride, uint64_t lead,
                                bool wide, double delayMs) {
  armed_ = true;
  total_ = bytes;
  sent_ = 0;
  width_ = width;
  rows_ = rows;
  stride_ = stride;
  lead_ = lead;
  wide_ = wide;
  readyMs_ = zlvtime::NowMs() + delayMs;
  exposures_++;
}

// Maps an offset to lead, image or padding. With width 100 and stride 344 in 8 bits, offset 400 is
// row 1, column 56, while offset 300 is column 300 of row 0 and so padding. In 16 bits with a lead
// of 20, offset 23 is the high byte of sample 1.
uint8_t FirstCcdCamera::FrameByte(uint64_t o) const {
  if (o < lead_) return kLead;
  o -= lead_;
  const uint64_t bytesPer = wide_ ? 2 : 1;
  const uint64_t sample = o / bytesPer;
  const uint64_t row = sample / stride_, column = sample % stride_;
  if (column >= width_ || row >= rows_) return kPadding;
  const uint16_t v = sample_(exposures_ - 1, static_cast<uint32_t>(row), static_cast<uint32_t>(column));
  if (!wide_) return static_cast<uint8_t>(v >> 8);
  return static_cast<uint8_t>(o % 2 == 0 ? v : v >> 8);
}

sim::Reply FirstCcdCamera::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  // The end of a guide pulse: a read without data.
  if (s.bmRequestType == kVendorIn && s.bRequest == kGuide) return sim::Reply::Data({});
  // Each protocol acknowledges every vendor OUT request, also those it ignores, so none of them
  // reaches CommandCamera::OnControl.
  if (s.bmRequestType == kVendorOut) {
    switch (protocol_) {
      case Protocol::Guide:
        if (s.bRequest == kSensorPacket) guide_.push_back(DecodeGuide(s, out));
        // Uses the latest sensor packet; before the first one the request is acknowledged but
        // starts nothing.
        if (s.bRequest == kExposure && !guide_.empty()) {
          const GuidePacket& g = guide_.back();
          const uint32_t width = g.lastColumn + 1u;
          StartFrame(g.framebytes, width, g.lastRow + 1u, width + kGuideMargin, 0, false, s.wValue);
        }
        return sim::Reply::Ack();
      case Protocol::Live:
        if (s.bRequest == kRegisterBlock) live_.push_back(DecodeLive(out));
        if (s.bRequest == kBeginVideo) live_on_ = true;
        return sim::Reply::Ack();
      case Protocol::RegisterFile:
        if (s.bRequest == kRegisterBlock && s.wValue == kByteValue && s.wIndex == kDevice && out.size() == 2) {
          writes_.push_back({RegisterWrite::Kind::Byte, out[0], out[1]});
          registers_[out[0]] = out[1];
          // One 0xB3 allows one exposure: the flag is cleared here, and further writes of this
          // register are only recorded. The time is taken from the registers as they stand, so
          // they must be written first: 0x01 and 0xF4 give 500 ms. One never written counts as 0
          // and gains an entry in the map.
          if (out[0] == kStartRegister && started_) {
            started_ = false;
            const double ms = (registers_[kExposureHigh] << 8) | registers_[kExposureLow];
            const uint64_t bytes = out[1] == 0 ? kWholeFrame : kBinnedFrame;
            // Rows are rounded up because the sizes are not whole rows: 16505856 / 4960 is 3327
            // rows and 3936 samples, so 3328. Rounded down, those last samples would turn into
            // padding.
            StartFrame(bytes, kFileWidth, static_cast<uint32_t>((bytes + kFileWidth - 1) / kFileWidth), kFileWidth, 0,
                       false, ms);
          }
        } else if (s.bRequest == kWordRegister && s.wValue == kWordValue && s.wIndex == kDevice && out.size() == 3) {
          const uint16_t v = static_cast<uint16_t>((out[1] << 8) | out[2]);
          writes_.push_back({RegisterWrite::Kind::Word, out[0], v});
          registers_[out[0]] = v;
        } else if (s.bRequest == kGainRegister && out.size() == 2) {
          writes_.push_back({RegisterWrite::Kind::Gain, out[0], out[1]});
          gains_[out[0]] = out[1];
        } else if (s.bRequest == kFineTone) {
          fineTones_.push_back(out);
        } else if (s.bRequest == kBeginVideo) {
          started_ = true;
        }
        return sim::Reply::Ack();
    }
  }
  return CommandCamera::OnControl(s, out);
}

sim::Reply FirstCcdCamera::OnOut(uint8_t ep, const sim::Bytes& data) {
  // The live camera stops on FF; a frame being sent ends with it.
  if (protocol_ == Protocol::Live && ep == kIntOut && data.size() == 1 && data[0] == 0xFF) {
    live_on_ = false;
    armed_ = false;
  }
  return CommandCamera::OnOut(ep, data);
}

// Never returns frame data, which leaves through NextStreamChunk alone; a read here can only meet
// the unplug point or stay pending.
sim::Reply FirstCcdCamera::OnIn(uint8_t ep, size_t maxlen) {
  if (ep != kGuideFrameEp && ep != kFrameEp) return CommandCamera::OnIn(ep, maxlen);
  if (armed_ && sent_ < total_ && PassesUnplug(std::min<uint64_t>(total_, sent_ + maxlen))) {
    return sim::Reply::Unplug();
  }
  return sim::Reply::Pending();
}

std::optional<size_t> FirstCcdCamera::NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) {
  const uint8_t frameEp = protocol_ == Protocol::Guide ? kGuideFrameEp : kFrameEp;
  if (ep != frameEp) return std::nullopt;
  // The next live frame starts only once the last one is sent whole, with the newest register
  // block. Without a block the lead is 0 and samples are 16-bit, 697536 bytes in all.
  if (protocol_ == Protocol::Live && live_on_ && (!armed_ || sent_ >= total_)) {
    const LiveBlock b = live_.empty() ? LiveBlock{} : live_.back();
    const bool wide = b.pkt42 != 1;
    StartFrame(2ull * b.patch + uint64_t{kLiveWidth} * kLiveHeight * (wide ? 2 : 1), kLiveWidth, kLiveHeight,
               kLiveWidth, 2ull * b.patch, wide, 0);
  }
  if (!armed_ || zlvtime::NowMs() < readyMs_ || sent_ >= total_) return std::nullopt;
  const uint64_t end = std::min<uint64_t>(total_, sent_ + maxlen);
  // Both checks look at the end of the chunk before a byte is copied, so a chunk that is held back
  // leaves sent_ where it was and can be tried again.
  if (PassesUnplug(end)) {
    Unplug();
    return std::nullopt;
  }
  if (PassesHold(end)) return std::nullopt;
  for (uint64_t o = sent_; o < end; o++) buf[o - sent_] = FrameByte(o);
  const size_t n = static_cast<size_t>(end - sent_);
  sent_ = end;
  // Only the last byte counts a frame, so one that is stopped or replaced midway is not included.
  if (sent_ == total_) framesSent_++;
  return n;
}

// Returns a copy made under the lock, so a test can keep it while the handlers go on appending.
std::vector<GuidePacket> FirstCcdCamera::GuidePackets() const {
  auto l = Lock();
  return guide_;
}

std::vector<LiveBlock> FirstCcdCamera::LiveBlocks() const {
  auto l = Lock();
  return live_;
}

std::vector<RegisterWrite> FirstCcdCamera::Writes() const {
  auto l = Lock();
  return writes_;
}

std::map<uint8_t, uint16_t> FirstCcdCamera::Registers() const {
  auto l = Lock();
  return registers_;
}

std::map<uint8_t, uint8_t> FirstCcdCamera::GainRegisters() const {
  auto l = Lock();
  return gains_;
}

std::vector<sim::Bytes> FirstCcdCamera::FineTones() const {
  auto l = Lock();
  return fineTones_;
}

uint64_t FirstCcdCamera::FramesSent() const {
  auto l = Lock();
  return framesSent_;
}

bool FirstCcdCamera::Live() const {
  auto l = Lock();
  return live_on_;
}

sim::DeviceSpec FirstCcdSpec(uint16_t vid, uint16_t pid, uint8_t address, std::shared_ptr<FirstCcdCamera> model) {
  sim::DeviceSpec spec = ccdsim::CcdBusSpec(vid, pid, address, std::move(model));
  spec.endpoints.push_back({FirstCcdCamera::kFrameEp, sim::kBulk, 0, 0});
  return spec;
}

}  // namespace firstccd
