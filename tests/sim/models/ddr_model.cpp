/*
 * Simulates a camera memory that fills as the host polls its count and empties as the host reads.
 * Nothing is stored: Held derives the bytes present from fillStep_, and Contents computes any byte
 * from its position. Each count request advances fillStep_ and reports what lies between drained_
 * and Held. Bulk reads and the stream both go through Send, which moves drained_ forward.
 * StartExposure resets this progress, and the private helpers expect the caller to handle locking.
 */
#include "ddr_model.h"

#include <algorithm>

#include "ZLVTIME.h"

namespace ddrsim {

namespace {
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kMarker[4] = {0xEE, 0x11, 0xDD, 0x22};
// The bits of a Velm word that are not the count.
constexpr uint32_t kVelmNoise = 0x2Au | (0x15u << 27);
}  // namespace

// Values stay below 0xE0, so they never equal a lead byte. The at * 7 term alone repeats every 32
// bytes; the shifted term changes the pattern every 2 KiB. For frame 0, byte 0 is 1 and byte 2048
// is 4.
uint8_t FrameByte(uint32_t n, uint64_t at) {
  // Changes with the position inside and across 16 KiB blocks and with the frame.
  return static_cast<uint8_t>((at * 7 + (at >> 11) * 3 + n * 29 + 1) % 0xE0);
}

uint8_t LeadByte(uint64_t at) { return static_cast<uint8_t>(0xE1 + at % 13); }  // 0xE1..0xED

std::vector<uint8_t> FrameBytes(uint32_t n, uint64_t length) {
  std::vector<uint8_t> v(static_cast<size_t>(length));
  for (uint64_t i = 0; i < length; i++) v[static_cast<size_t>(i)] = FrameByte(n, i);
  return v;
}

usb3sim::Usb3Camera::Options StreamingCamera(bool colour) {
  usb3sim::Usb3Camera::Options o;
  o.streamsWithoutStart = true;
  o.headCopy = true;
  o.colour = colour;
  return o;
}

uint64_t DdrCamera::All() const {
  return layout_.lead + static_cast<uint64_t>(layout_.frames) * Span();
}

// Distance from one head block to the next. A 512-byte head and a 1000-byte frame with align 1024
// take 2048 bytes; align 0 means no rounding.
uint64_t DdrCamera::Span() const {
  const uint64_t span = static_cast<uint64_t>(layout_.headBlock) + layout_.frameBytes;
  const uint64_t a = layout_.align;
  return a == 0 ? span : (span + a - 1) / a * a;
}

uint64_t DdrCamera::Content() const {
  auto lk = Lock();
  return All();
}

uint64_t DdrCamera::Held() const {
  if (!exposed_) return 0;
  const uint64_t all = All();
  if (layout_.pauseReads == 0) {
    if (layout_.fillReads == 0 || fillStep_ >= layout_.fillReads) return all;
    // Dividing first drops the remainder until the last step: 1000 bytes over 3 reads show 333,
    // 666, then 1000.
    return all / layout_.fillReads * fillStep_;
  }
  const uint64_t per = Span();
  const uint32_t fill = std::max<uint32_t>(layout_.fillReads, 1);
  const uint32_t cycle = fill + layout_.pauseReads;
  // Each frame grows for `fill` steps, then rests for pauseReads. With fill 2, pause 1, no lead
  // and a span of 1000, steps 1 to 4 hold 500, 1000, 1000 and 1500 bytes. The lead is present from
  // step 0.
  const uint64_t held = layout_.lead + fillStep_ / cycle * per + per / fill * std::min(fillStep_ % cycle, fill);
  return std::min(held, all);
}

// The step at which everything is held; OnControl stops advancing fillStep_ here.
uint32_t DdrCamera::FullStep() const {
  if (layout_.pauseReads == 0) return layout_.fillReads;
  return layout_.frames * (std::max<uint32_t>(layout_.fillReads, 1) + layout_.pauseReads);
}

void DdrCamera::Contents(uint64_t from, uint8_t* out, size_t n) const {
  const uint64_t per = Span();
  // Every branch advances i itself, so a read may start and end anywhere, even inside a head block
  // or padding.
  for (size_t i = 0; i < n;) {
    const uint64_t p = from + i;
    if (p < layout_.lead) {
      out[i++] = LeadByte(p);
      continue;
    }
    const uint64_t q = p - layout_.lead;
    const uint32_t frame = static_cast<uint32_t>(per != 0 ? q / per : 0);
    const uint64_t in = per != 0 ? q % per : 0;
    if (in < layout_.headBlock) {
      const uint64_t fromEnd = layout_.headBlock - in;
      // The marker fills the last four bytes of the head block: fromEnd 4 picks its first byte, 1
      // its last.
      out[i++] = fromEnd <= 4 ? kMarker[4 - fromEnd] : 0x5A;
      continue;
    }
    // A run of frame bytes at once.
    const uint64_t at = in - layout_.headBlock;
    if (at >= layout_.frameBytes) {
      out[i++] = 0;  // the padding up to the next head block
      continue;
    }
    // The run stops at the frame's end, so a content callback never crosses into another frame. It
    // may be called several times per frame, with `at` counted from the frame's start.
    const size_t run = static_cast<size_t>(std::min<uint64_t>(n - i, layout_.frameBytes - at));
    if (layout_.content) {
      layout_.content(frame, at, out + i, run);
    } else {
      for (size_t k = 0; k < run; k++) out[i + k] = FrameByte(frame, at + k);
    }
    i += run;
  }
}

sim::Reply DdrCamera::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  if (s.bmRequestType == kVendorIn && s.bRequest == 0xBC) {
    if (s.wValue != 0 || s.wIndex != 4) return sim::Reply::Stall();
    counts_++;
    countTimes_.push_back(zlvtime::NowMs());
    // Advances before counting, so the first poll after an exposure already sees one step of
    // filling.
    if (exposed_ && fillStep_ < FullStep()) fillStep_++;
    // A partial unit is not counted: 2050 bytes in units of 512 report 4. A negative bias then
    // lowers that, but not below zero.
    const uint64_t units = (Held() - drained_) / (layout_.form == CountForm::Marvo ? 4 : layout_.unit);
    const uint64_t count = static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(units) + layout_.countBias));
    sim::Bytes b(s.wLength, 0);
    if (layout_.form == CountForm::Units) {
      const uint32_t c = static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFF));
      // Three bytes, high byte first, unlike the little-endian forms below. A shorter request gets
      // zeros.
      if (b.size() >= 3) b[0] = static_cast<uint8_t>(c >> 16), b[1] = static_cast<uint8_t>(c >> 8), b[2] = static_cast<uint8_t>(c);
    } else {
      uint32_t v = static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFF));
      // The count sits in bits 6 to 26 and the noise sets bits on both sides, so a host must mask
      // and shift. A count of 3 becomes 0xA80000EA.
      if (layout_.form == CountForm::Velm) v = (std::min<uint32_t>(v, 0x1FFFFF) << 6) | kVelmNoise;
      if (layout_.form == CountForm::Bytes512) v = std::min<uint32_t>(v, 0xFFFFFF);
      for (size_t i = 0; i < 4 && i < b.size(); i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    if (hook_) hook_({Event::Kind::Count, counts_, drained_});
    return sim::Reply::Data(b);
  }
  if (s.bmRequestType == kVendorOut && s.bRequest == 0xB9) {
    // Both flags are updated before the tests below use them. The write still goes on to the base
    // class.
    if (s.wIndex == 36) lock_ = s.wValue == 1;
    if (s.wIndex == 35) running_ = s.wValue == 1;
    if (s.wIndex == 1 && s.wValue == 1) {
      exposed_ = false;
      drained_ = 0;
      // A running camera goes on filling the memory it was told to empty.
      if (layout_.shared && running_ && lock_) StartExposure();
    } else if (s.wIndex == 35 && s.wValue == 1 && layout_.engineExposes && (!layout_.shared || lock_)) {
      // With a shared layout, register 36 must be set before register 35 for this start to happen.
      StartExposure();
    }
  }
  return CooledCamera::OnControl(s, out);
}

// Returns 0 when nothing is waiting, leaving the counters alone. The hook runs after drained_ has
// moved, so its event includes this block.
size_t DdrCamera::Send(uint8_t* out, size_t maxlen) {
  const uint64_t held = Held();
  if (drained_ >= held) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(maxlen, held - drained_));
  Contents(drained_, out, n);
  drained_ += n;
  blocks_++;
  if (hook_) hook_({Event::Kind::Block, blocks_, drained_});
  return n;
}

sim::Reply DdrCamera::OnIn(uint8_t ep, size_t maxlen) {
  if (ep != kMemoryEp) return sim::Reply::Stall();
  // Behind the requests already waiting, which the stream thread answers.
  if (layout_.shared && PendingCount(ep) != 0) return sim::Reply::Pending();
  const uint64_t held = Held();
  // Sized to what is held now, so a reply can be shorter than the host asked for.
  sim::Bytes b(static_cast<size_t>(std::min<uint64_t>(maxlen, held > drained_ ? held - drained_ : 0)));
  if (b.empty()) return layout_.shared ? sim::Reply::Pending() : sim::Reply::Never();
  b.resize(Send(b.data(), b.size()));
  return sim::Reply::Data(std::move(b));
}

std::optional<size_t> DdrCamera::NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) {
  if (!layout_.shared || ep != kMemoryEp) return Usb3Camera::NextStreamChunk(ep, buf, maxlen);
  // Memory goes first; the ordinary stream continues only once it is drained and the lock is off.
  if (const size_t n = Send(buf, maxlen)) return n;
  // With the lock on the endpoint sends the memory only.
  if (lock_) return std::nullopt;
  return Usb3Camera::NextStreamChunk(ep, buf, maxlen);
}

void DdrCamera::SetLayout(const Layout& layout) {
  auto lk = Lock();
  // Leaves the exposure's progress untouched, so set the layout before calling Expose.
  layout_ = layout;
}

void DdrCamera::Expose() {
  auto lk = Lock();
  StartExposure();
}

// Takes no lock because Expose already holds it and OnControl calls it too. Block and count
// numbers restart, so hook events are numbered per exposure.
void DdrCamera::StartExposure() {
  exposed_ = true;
  fillStep_ = 0;
  drained_ = 0;
  counts_ = blocks_ = 0;
  countTimes_.clear();
}

void DdrCamera::SetHook(std::function<void(const Event&)> hook) {
  auto lk = Lock();
  hook_ = std::move(hook);
}

uint64_t DdrCamera::Drained() const {
  auto lk = Lock();
  return drained_;
}

size_t DdrCamera::CountReads() const {
  auto lk = Lock();
  return counts_;
}

std::vector<double> DdrCamera::CountTimes() const {
  auto lk = Lock();
  return countTimes_;
}

}  // namespace ddrsim
