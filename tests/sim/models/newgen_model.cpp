#include "newgen_model.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "ZLVTIME.h"

namespace newgensim {

namespace {
constexpr uint8_t kVendorOut = 0x40;
}  // namespace

// A row's width must keep the sample image free of the head marker: within a
// row the low byte steps by 7, so EE never precedes DD there, and across a
// row end only a width of 115 (mod 256) would let it.
const Profile::ReadMode kZlvn06Modes[] = {
    {4096, &scramble::kZlvn06Hdr}, {2048, &scramble::kZlvn06Std}, {2048, &scramble::kZlvn06Std}};

// ZLVN10's read-out modes: 3 and 2 HDR by rows, 1 and 0 STD by row pairs;
// the even ones stream.
const Profile::ReadOut kZlvn10ReadOuts[] = {{3, false, 4096, &scramble::kZlvn10Hdr},
                                            {2, true, 4096, &scramble::kZlvn10Hdr},
                                            {1, false, 2048, &scramble::kZlvn10Std},
                                            {0, true, 2048, &scramble::kZlvn10Std}};

const Profile kProfiles[] = {
    {"ZLVN01C", 0xC601, true, 9600, 0, 0, ddrsim::CountForm::Velm},
    {"ZLVN01M", 0xC601, false, 9600, 0, 0, ddrsim::CountForm::Velm},
    // The whole 7936 x 6134 frame, streamed after mode 0 at A7's depth.
    {"ZLVN05", 0x6061, false, 7936, 6134, 0, ddrsim::CountForm::Units, &scramble::kZlvn05},
    {"ZLVN03", 0xC414, false, 14304, 0, 0, ddrsim::CountForm::Velm},
    // The camera is told no window: its memory holds whole frames (40 rows on
    // the bench); exposures start on FPGA 57's pulse.
    {"ZLVN02", 0xC412, false, 14304, 40, 0, ddrsim::CountForm::Marvo, nullptr,
     false, 0, false, false, 4, 0, 0, nullptr, 0, 57},
    // Live frames of the rows A2 asks for, whole 2080-row frames into the
    // memory, 30 units after each beyond the count.
    {"ZLVN09", 0xC551, true, 2496, 0, 0, ddrsim::CountForm::Units, nullptr,
     false, 0, false, false, 2048, 2080, 0, nullptr, 0, 0, 30},
    // 4212-wide frames of A2's rows streamed after mode 0 behind the marker
    // copy; the whole 4212 x 2850 sensor into the memory behind a 32-byte
    // header, counted in bytes / 512; rows exchanged in pairs.
    {"ZLVN08", 0xC295, true, 4212, 0, 0, ddrsim::CountForm::Bytes512, nullptr, true, 32, true, true, 512, 2850},
    // Whole 2112 x 2048 frames, sent by row pairs.
    {"ZLVN07", 0x0205, false, 2112, 2048, 0, ddrsim::CountForm::Units, &scramble::kZlvn07},
    // HDR 4096 x 2048 through eight outputs, or 2048 x 2048 through four, by FPGA 96.
    {"ZLVN06", 0x2021, false, 4096, 2048, 0, ddrsim::CountForm::Units, &scramble::kZlvn06Hdr,
     false, 0, false, false, 2048, 0, 96, kZlvn06Modes, 3},
    // Whole 4096 x 4118 frames through eight outputs in order.
    {"ZLVN04", 0x4041, false, 4096, 4118, 0, ddrsim::CountForm::Units, &scramble::kZlvn06Hdr},
    // The width and order of the A0 mode, 30 units after each memory frame
    // beyond the count.
    {"ZLVN10", 0x4203, true, 4096, 2048, 2, ddrsim::CountForm::Units, &scramble::kZlvn10Hdr,
     false, 0, false, false, 2048, 0, 0, nullptr, 0, 0, 30, kZlvn10ReadOuts, 4},
};
const size_t kProfileCount = sizeof kProfiles / sizeof kProfiles[0];

const Profile& ProfileOf(const std::string& name) {
  for (const Profile& p : kProfiles)
    if (name == p.name) return p;
  fprintf(stderr, "no bench profile for %s\n", name.c_str());
  abort();
}

uint32_t Packet::Be(size_t at, size_t len) const {
  uint32_t v = 0;
  for (size_t i = 0; i < len; i++) v = (v << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
  return v;
}

std::vector<uint16_t> Packet::Words(size_t count) const {
  std::vector<uint16_t> w;
  for (size_t i = 0; i < count; i++) w.push_back(static_cast<uint16_t>(Be(1 + 2 * i, 2)));
  return w;
}

namespace {
usb3sim::Usb3Camera::Options OptionsOf(const Profile& p) {
  usb3sim::Usb3Camera::Options o;
  o.colour = p.colour;
  o.headCopy = p.headCopy;
  return o;
}
}  // namespace

NewgenCamera::NewgenCamera(const Profile& profile) : DdrCamera(OptionsOf(profile)), profile_(profile) {
  auto lk = Lock();
  ddrsim::Layout& l = LayoutLocked();
  l.form = profile.form;
  l.unit = profile.unit;
  l.engineExposes = false;
  l.content = [this](uint32_t frame, uint64_t at, uint8_t* out, size_t n) {
    // The header: a byte that is never the marker's first.
    const uint32_t head = profile_.header;
    for (; n > 0 && at < head; n--, at++) *out++ = 0x5A;
    if (n == 0) return;
    at -= head;
    if (sent_ && frame == 0) {
      sent_->Bytes(at, out, n);
    } else {
      ImageBytes(exposures_ - 1 + frame, exposed_, at, out, n, profile_.rowPairs);
    }
  };
  (void)lk;
}

uint32_t NewgenCamera::PairedRow(uint32_t y, uint32_t height) {
  if (y == 0) return 0;
  if (y % 2 == 1) return y + 1 < height ? y + 1 : y;
  return y - 1;
}

void NewgenCamera::ImageBytes(uint64_t n, const usb3sim::Geometry& g, uint64_t at, uint8_t* out, size_t count,
                              bool rowPairs) {
  const uint32_t bytes = g.SampleBytes();
  for (size_t i = 0; i < count; i++, at++) {
    const uint64_t pixel = at / bytes;
    uint32_t x = static_cast<uint32_t>(pixel % g.width), y = static_cast<uint32_t>(pixel / g.width);
    if (rowPairs) y = PairedRow(y, g.height);
    const uint16_t v = usb3sim::Sample(n, x, y, g.bits);
    out[i] = bytes == 1 ? static_cast<uint8_t>(v) : static_cast<uint8_t>(at % 2 == 0 ? v >> 8 : v);
  }
}

const Profile::ReadOut* NewgenCamera::ReadOutLocked() const {
  for (size_t i = 0; i < profile_.readOutCount; i++)
    if (profile_.readOuts[i].mode == mode_) return &profile_.readOuts[i];
  return profile_.readOutCount != 0 ? &profile_.readOuts[0] : nullptr;
}

bool NewgenCamera::LiveLocked() const {
  if (const Profile::ReadOut* r = ReadOutLocked()) return r->live && r->mode == mode_;
  return mode_ == profile_.liveMode;
}

usb3sim::Geometry NewgenCamera::GeometryLocked() const {
  usb3sim::Geometry g;
  g.width = profile_.width;
  if (profile_.modes != nullptr && readMode_ < profile_.modeCount) g.width = profile_.modes[readMode_].width;
  if (const Profile::ReadOut* r = ReadOutLocked()) g.width = r->width;
  const bool live = LiveLocked();
  g.height = !live && profile_.memoryRows != 0 ? profile_.memoryRows : profile_.rows != 0 ? profile_.rows : rows_;
  g.bits = depth_ < 0 ? (live ? 8 : 16) : (depth_ == 0 ? 8 : 16);
  return g;
}

const scramble::Layout* NewgenCamera::OrderLocked() const {
  if (const Profile::ReadOut* r = ReadOutLocked()) return r->order;
  if (profile_.modes != nullptr && readMode_ < profile_.modeCount) return profile_.modes[readMode_].order;
  return profile_.order;
}

void NewgenCamera::TakePacket(const sim::Bytes& p) {
  packets_.push_back({p, zlvtime::NowMs()});
  const Packet& k = packets_.back();
  switch (k.op()) {
    case 0xA0:
      mode_ = static_cast<uint8_t>(k.Be(1, 1));
      depth_ = -1;
      // A new read-out mode also wakes a frame engine left idle.
      SetIdleLocked(false);
      SetOutputLocked(LiveLocked());
      break;
    case 0xA2:
      rows_ = k.Be(6, 2);
      break;
    case 0xA7:
      depth_ = k.Be(1, 1) == 0 ? 0 : 1;
      break;
    case 0xA6:
      if (profile_.exposeReg == 0) ExposeLocked();
      break;
    default:
      break;
  }
  SetGeometryLocked(GeometryLocked());
}

void NewgenCamera::ExposeLocked() {
  exposures_++;
  ddrsim::Layout& l = LayoutLocked();
  exposed_ = GeometryLocked();
  if (profile_.memoryRows != 0) exposed_.height = profile_.memoryRows;
  const uint32_t pad = padding_ ? profile_.padUnits : 0;
  l.frameBytes = exposed_.FrameBytes() + profile_.header + uint64_t{pad} * profile_.unit;
  l.countBias = -static_cast<int64_t>(pad);
  sent_.reset();
  if (const scramble::Layout* order = OrderLocked()) {
    const uint64_t n = exposures_ - 1;
    const usb3sim::Geometry g = exposed_;
    sent_ = std::make_unique<scramble::Source>(
        *order, g.width, g.height, g.SampleBytes(), static_cast<uint32_t>(n),
        [n, g](uint64_t at, uint8_t* out, size_t count) { ImageBytes(n, g, at, out, count); });
  }
  TriggerExposure();
}

sim::Reply NewgenCamera::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  if (s.bmRequestType == kVendorOut && s.bRequest == 0xD1) TakePacket(out);
  if (s.bmRequestType == kVendorOut && s.bRequest == 0xB9 && profile_.exposeReg != 0 &&
      s.wIndex == profile_.exposeReg && s.wValue == 1) {
    ExposeLocked();
  }
  if (s.bmRequestType == kVendorOut && s.bRequest == 0xB9 && s.wIndex == 57) {
    if (profile_.fillsOnClear && last57_ == 3 && s.wValue == 2) ExposeLocked();
    last57_ = s.wValue;
  }
  if (s.bmRequestType == kVendorOut && s.bRequest == 0xB9 && profile_.modeRegister != 0 &&
      s.wIndex == profile_.modeRegister) {
    readMode_ = s.wValue < profile_.modeCount ? s.wValue : 0;
    SetGeometryLocked(GeometryLocked());
  }
  return DdrCamera::OnControl(s, out);
}

sim::Reply NewgenCamera::OnIn(uint8_t ep, size_t maxlen) {
  if (LiveLocked()) return sim::Reply::Pending();
  return DdrCamera::OnIn(ep, maxlen);
}

void NewgenCamera::OrderAsSent(uint64_t n, const usb3sim::Geometry& g, uint8_t* image) {
  if (profile_.rowPairs) {
    const size_t row = static_cast<size_t>(g.width) * g.SampleBytes();
    std::vector<uint8_t> keep(row);
    for (uint32_t y = 1; y + 1 < g.height; y += 2) {
      uint8_t* a = image + y * row;
      memcpy(keep.data(), a, row);
      memcpy(a, a + row, row);
      memcpy(a + row, keep.data(), row);
    }
  }
  if (const scramble::Layout* order = OrderLocked()) {
    scramble::ScrambleInPlace(*order, image, g.width, g.height, g.SampleBytes(), static_cast<uint32_t>(n));
  }
}

std::vector<Packet> NewgenCamera::Packets() const {
  auto lk = Lock();
  return packets_;
}

std::vector<Packet> NewgenCamera::Packets(uint8_t op) const {
  auto lk = Lock();
  std::vector<Packet> v;
  for (const Packet& p : packets_)
    if (p.op() == op) v.push_back(p);
  return v;
}

void NewgenCamera::ClearPackets() {
  auto lk = Lock();
  packets_.clear();
}

usb3sim::Geometry NewgenCamera::FrameGeometry() const {
  auto lk = Lock();
  return GeometryLocked();
}

void NewgenCamera::SetPadding(bool present) {
  auto lk = Lock();
  padding_ = present;
}

size_t NewgenCamera::Exposures() const {
  auto lk = Lock();
  return exposures_;
}

}  // namespace newgensim
