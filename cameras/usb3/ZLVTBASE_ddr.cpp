// The camera DDR frame memory of the USB3 line: its fill counters and the
// single-frame reader that waits for an exposure to fill the memory and
// copies it out in 16 KiB and 2 KiB bulk blocks.
#include <libusb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVTBASE.h"
#include "ZLVTBASE_ddr.h"
#include "ZLVTIME.h"

namespace zlvtddr {

const uint8_t kHeadMarker[4] = {0xEE, 0x11, 0xDD, 0x22};

FrameAssembly::FrameAssembly(uint8_t* buffer, uint64_t capacity, uint64_t frameBytes)
    : buf_(buffer), cap_(buffer != nullptr ? capacity : 0), frame_(std::min(frameBytes, cap_)) {}

bool FrameAssembly::EndsWithHead(const uint8_t* block, uint64_t n) {
  return n >= 4 && memcmp(block + n - 4, kHeadMarker, 4) == 0;
}

void FrameAssembly::Append(const uint8_t* block, uint64_t n) {
  if (pos_ < cap_) memcpy(buf_ + pos_, block, static_cast<size_t>(std::min(n, cap_ - pos_)));
  pos_ += n;
}

void FrameAssembly::Restart(bool clear) {
  if (clear && frame_ > 0) memset(buf_, 0, static_cast<size_t>(frame_));
  pos_ = 0;
}

bool FrameAssembly::FindHead(uint64_t from, uint64_t* at) const {
  const uint64_t end = stored();
  // The marker must be followed by data.
  for (uint64_t m = from; m + 4 < end;) {
    const void* p = memchr(buf_ + m, kHeadMarker[0], static_cast<size_t>(end - 4 - m));
    if (p == nullptr) return false;
    m = static_cast<uint64_t>(static_cast<const uint8_t*>(p) - buf_);
    if (memcmp(buf_ + m, kHeadMarker, 4) == 0) {
      *at = m;
      return true;
    }
    m++;
  }
  return false;
}

void FrameAssembly::DropBefore(uint64_t from) {
  const uint64_t end = stored();
  if (from == 0 || from > end) return;
  const uint64_t rest = end - from;
  memmove(buf_, buf_ + from, static_cast<size_t>(rest));
  memset(buf_ + rest, 0, static_cast<size_t>(from));
  pos_ -= from;
}

Read ReadBlock(void* handle, uint8_t endpoint, uint8_t* block, uint32_t length, uint32_t timeoutMs, uint32_t* got) {
  int32_t n = 0;
  const int32_t r = ZELVICLibusbBulkTransfer(handle, endpoint, block, static_cast<int32_t>(length), &n, timeoutMs);
  *got = n > 0 ? std::min(static_cast<uint32_t>(n), length) : 0;
  if (r == 0) return Read::Ok;
  if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_NOT_FOUND) return Read::Gone;
  if (r == LIBUSB_ERROR_TIMEOUT) return Read::Dry;
  return Read::Failed;
}

bool CameraGone(void* handle) {
  const int idx = zelvic_handle2index(handle);
  return idx >= 0 && cydev[idx].status.load() == ZELVIC_CAMERA_REMOVED;
}

}  // namespace zlvtddr

namespace {

constexpr const char* kFile = "ZLVTBASE";
constexpr const char* kFn = "ReadImageInDDR_Orbin";
constexpr uint8_t kMemoryEp = 0x81;
constexpr uint32_t kBigBlock = 16384;
constexpr uint32_t kSmallBlock = 2048;
constexpr uint32_t kReadTimeoutMs = 1000;
// A restart at a head marker found this far into the data keeps the frame area.
constexpr uint64_t kClearBelow = 819200;
// Failed requests in a row after which the camera is taken as lost.
constexpr int kLostAfter = 50;

enum class CountForm { Units24, Marvo, Velm };

// Fill count by request 0xBC; the buffer starts at 0, so a failed read
// counts 0. `result` gets the request's result.
uint32_t FillCount(ZLVTBASE& cam, void* handle, CountForm form, int32_t* result) {
  uint8_t b[4] = {0, 0, 0, 0};
  const int32_t r = cam.vendRXD_Ex(handle, 0xBC, 0, 4, b, form == CountForm::Units24 ? 3 : 4);
  if (result != nullptr) *result = r;
  const uint32_t le = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                      static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  switch (form) {
    case CountForm::Units24:
      return static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
    case CountForm::Marvo:
      return le;
    case CountForm::Velm:
      return (le << 5) >> 11;  // bits 6 to 26
  }
  return 0;
}

// The requests of one frame read: every count is stored for the host, and
// the read keeps track of how it may go on.
class MemoryRead {
 public:
  MemoryRead(ZLVTBASE& cam, void* handle, CountForm form) : cam_(cam), handle_(handle), form_(form) {}

  // The read stops at a cancel, a stop or a device loss.
  bool Stop() const { return lost_ || cam_.flagquit != 0 || zlvtddr::CameraGone(handle_); }
  bool lost() const { return lost_; }
  // The memory had nothing more to give.
  bool dry() const { return dry_; }

  uint32_t Count() {
    if (lost_) return cam_.ddrbuffercap;
    int32_t r = 0;
    const uint32_t c = FillCount(cam_, handle_, form_, &r);
    Outcome(r == 0);
    cam_.ddrbuffercap = c;
    return c;
  }

  // True when `got` bytes came.
  bool Block(uint8_t* block, uint32_t length, uint32_t* got) {
    const zlvtddr::Read r = zlvtddr::ReadBlock(handle_, kMemoryEp, block, length, kReadTimeoutMs, got);
    switch (r) {
      case zlvtddr::Read::Ok:
        Outcome(true);
        return true;
      case zlvtddr::Read::Dry:
        dry_ = true;
        return *got > 0;
      case zlvtddr::Read::Gone:
        lost_ = true;
        return false;
      case zlvtddr::Read::Failed:
        Outcome(false);
        return false;
    }
    return false;
  }

 private:
  void Outcome(bool ok) {
    fails_ = ok ? 0 : fails_ + 1;
    if (fails_ >= kLostAfter) lost_ = true;
  }

  ZLVTBASE& cam_;
  void* handle_;
  CountForm form_;
  int fails_ = 0;
  bool lost_ = false;
  bool dry_ = false;
};

int Int(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, 0x7FFFFFFF)); }
int Int(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

uint32_t ZLVTBASE::readDDRNum(void* handle) { return FillCount(*this, handle, CountForm::Units24, nullptr); }
uint32_t ZLVTBASE::readDDRNumMARVO(void* handle) { return FillCount(*this, handle, CountForm::Marvo, nullptr); }
uint32_t ZLVTBASE::readDDRNumVelm(void* handle) { return FillCount(*this, handle, CountForm::Velm, nullptr); }

int32_t ZLVTBASE::ReadImageInDDR_Orbin(void* handle, uint32_t x, uint32_t y, uint32_t bits, uint32_t frames,
                                       int32_t KP1, int32_t KP2, uint32_t ddrUnit, uint32_t frameEnd,
                                       uint8_t* /*buffer: the frame is assembled in rawarray*/, uint32_t velm) {
  exposurestate = 2;
  // 64 bits: the products of large frames and counts do not fit 32.
  const uint64_t frameBytes = static_cast<uint64_t>(x) * y * (bits / 8);
  const uint64_t approx = ddrUnit != 0 ? frameBytes * frames / ddrUnit : 0;
  ZlvLog(4, kFile, kFn, " x y bit frames %d %d %d %d", x, y, bits, frames);
  ZlvLog(4, kFile, kFn, " KP1 KP2 %d %d", KP1, KP2);
  ZlvLog(4, kFile, kFn, " DDR UNIT %d", ddrUnit);
  ZlvLog(4, kFile, kFn, " FrameEnd Flag %d", frameEnd);
  ZlvLog(4, kFile, kFn, " ApporxDDR %d", Int(approx));
  const uint64_t target = approx > 110 ? approx - 100 : 10;
  ZlvLog(4, kFile, kFn, " ApproxDDR_Target:%d", Int(target));

  // Only the libusb transport can read the memory.
  const int idx = zelvic_handle2index(handle);
  const uint32_t asymode = idx >= 0 ? cydev[idx].asymode : 0;
  std::unique_ptr<uint8_t[]> block(asymode == 3 ? new (std::nothrow) uint8_t[kBigBlock] : nullptr);
  if (block == nullptr || ddrUnit == 0 || rawarray == nullptr) {
    ZlvLog(4, kFile, kFn, " the frame memory cannot be read (transport %d, unit %d)", asymode, ddrUnit);
    return -1;
  }
  MemoryRead rd(*this, handle, velm != 0 ? CountForm::Velm : CountForm::Units24);
  const double pollMs = target > 2000 ? 300 : 100;

  // Wait until the memory holds about the exposure, then until its count
  // stops moving.
  uint32_t c = rd.Count(), prev = 0;
  bool paired = false;
  while (c < target && !rd.Stop()) {
    prev = c;
    c = rd.Count();
    paired = true;
    ZlvLog(4, kFile, kFn, " Data In DDR %d ", c);
    zlvtime::SleepMs(pollMs);
  }
  if (!(paired && prev == c)) {
    while (!rd.Stop()) {
      prev = c;
      c = rd.Count();
      ZlvLog(4, kFile, kFn, " wait ddr data stable %d ", c);
      zlvtime::SleepMs(pollMs);
      if (c == prev) break;
    }
  }

  ZlvLog(4, kFile, kFn, " Begin Transfer Data From DDR to computer  DDR  %d", c);
  int64_t left = static_cast<int64_t>(static_cast<uint64_t>(ddrUnit) * c / kBigBlock) - KP1;
  ZlvLog(4, kFile, kFn, " Read Cycle 1. TotalRead\t%d", Int(left));
  ZlvLog(4, kFile, kFn, " Read Cycle 1. Reserved Packet  %d", KP1);
  exposurestate = 3;
  // The copy ends at the buffer's capacity; what the camera sends beyond it
  // is read and dropped.
  zlvtddr::FrameAssembly frame(rawarray, GetChipMemoryLength(), frameBytes);
  bool head = false;
  uint32_t got = 0;
  for (uint32_t attempt = 1; left > 0 && !rd.Stop() && !rd.dry();) {
    if (rd.Block(block.get(), kBigBlock, &got)) {
      left--;
      if (got > 3 && zlvtddr::FrameAssembly::EndsWithHead(block.get(), got)) {
        const uint64_t at = frame.position() + got - 1;
        ZlvLog(4, kFile, kFn, " start_position  %d", Int(at));
        head = true;
        frame.Restart(frameEnd == 0 || at < kClearBelow);
      } else if (got > 3) {
        frame.Append(block.get(), got);
      }
    } else {
      ZlvLog(4, kFile, kFn, " readusb failure");
    }
    if (++attempt == 100) {
      rd.Count();
      attempt = 0;
    }
  }

  if (!rd.Stop() && !rd.dry() && rd.Block(block.get(), kBigBlock, &got)) {
    ZlvLog(4, kFile, kFn, " Read Cycle 2. l =\t%d", got);
    frame.Append(block.get(), got);
  }

  const uint32_t remain = rd.Count();
  ZlvLog(4, kFile, kFn, " Read Cycle 3.DDR Data Remain  %d", remain);
  left = static_cast<int64_t>(static_cast<uint64_t>(ddrUnit) * remain / kSmallBlock) - KP2;
  ZlvLog(4, kFile, kFn, " Read Cycle 3.Todal Read\t%d", Int(left));
  ZlvLog(4, kFile, kFn, " Read Cycle 3.Reserved Packet  %d", KP2);
  while (left > 0 && !rd.Stop() && !rd.dry()) {
    if (rd.Block(block.get(), kSmallBlock, &got)) {
      frame.Append(block.get(), got);
      left--;
    }
  }

  ZlvLog(4, kFile, kFn, " Finished All Read. TotalReadBytes %d", Int(frame.position()));
  exposurestate = 4;
  const uint32_t after = rd.Count();
  ZlvLog(4, kFile, kFn, " DDR Data Remain\t%d", after);
  if (!rd.lost()) SetIDLE(handle);

  if (!head) {
    ZlvLog(4, kFile, kFn,
            " Image Head Detector: No image head found, now try to do global search for rawarray to seek image head");
    ZlvLog(4, kFile, kFn, " Image Head Detecto: raw array length %d", idx >= 0 ? cydev[idx].rawarraylen : 0);
    // The frame starts after the last head marker: each one found drops what
    // came before it.
    uint64_t m = 0, start = 0;
    while (frame.FindHead(start, &m)) {
      ZlvLog(4, kFile, kFn, " Image Head Detecto: Find image head position = %d", Int(m));
      start = m + 4;
      ZlvLog(4, kFile, kFn, " Image Head Detecto: Successfully recovered copy data | start %d length %d", Int(start),
              Int(frame.stored() - start));
    }
    frame.DropBefore(start);
  }

  // A cancelled, stopped or lost read, or one that brought nothing, is no frame.
  const bool ok = !rd.Stop() && frame.position() > 0;
  if (ok) {
    ZlvLog(4, kFile, kFn, " Get Image Success");
  } else {
    ZlvLog(4, kFile, kFn, " no image: %s", rd.lost() ? "the camera is lost" : rd.Stop() ? "cancelled" : "no data");
  }
  if (!rd.lost()) {
    uint8_t fw[10] = {};
    vendRXD(handle, 0xC2, fw, sizeof fw);
    ZlvLog(4, kFile, kFn, " ReadImageInDDR_Orbin|.........FW Version: %d %d %d", fw[0], fw[1], fw[2]);
  }
  return ok ? 0 : -1;
}
