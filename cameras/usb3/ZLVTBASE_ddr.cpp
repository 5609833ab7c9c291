// The camera DDR frame memory of the USB3 line: its fill counts and the one
// reader of its frames (ZLVTBASE_ddr.h), and the line's single-frame reader,
// the plan with its default values.
#include <libusb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "ZELVICSDK.h"
#include "ZLVBASE.h"
#include "ZLVRECORD.h"
#include "ZLVTBASE.h"
#include "ZLVTBASE_ddr.h"
#include "ZLVTIME.h"

namespace {

int Int(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, 0x7FFFFFFF)); }
int Int(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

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

uint32_t FillCount(ZLVTBASE& cam, void* handle, CountForm form, int32_t* result) {
  uint8_t b[4] = {0, 0, 0, 0};
  const bool three = form == CountForm::Units24 || form == CountForm::Bytes512;
  const int32_t r = cam.vendRXD_Ex(handle, 0xBC, 0, 4, b, three ? 3 : 4);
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
    case CountForm::Bytes512:
      return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(le & 0xFFFFFF) * 512, UINT32_MAX));
  }
  return 0;
}

constexpr uint8_t kMemoryEp = 0x81;

void MemoryRead::StartPhase(double extraMs) { deadline_ = zlvtime::NowMs() + plan_.limitMs + extraMs; }

bool MemoryRead::Failed() {
  const bool gone = ZlvRecordRemoved(handle_);
  if (gone && plan_.goneIsLost) lost_ = true;
  return lost_ || cam_.flagquit != 0 || gone;
}

bool MemoryRead::Going() { return !Failed() && !dry_ && (plan_.limitMs <= 0 || zlvtime::NowMs() < deadline_); }

uint32_t MemoryRead::Count() {
  if (lost_) return cam_.ddrbuffercap;
  int32_t r = 0;
  const uint32_t c = FillCount(cam_, handle_, plan_.form, &r);
  Outcome(r == 0);
  cam_.ddrbuffercap = c;
  return c;
}

bool MemoryRead::Block(uint8_t* block, uint32_t length, uint32_t timeoutMs, uint32_t* got) {
  if (plan_.clockedTimeouts) timeoutMs = std::max<uint32_t>(1, timeoutMs / std::max(1u, zlvtime::GetScale()));
  switch (ReadBlock(handle_, kMemoryEp, block, length, timeoutMs, got)) {
    case Read::Ok:
      Outcome(true);
      return true;
    case Read::Dry:
      dry_ = true;
      return *got > 0;
    case Read::Gone:
      lost_ = true;
      return false;
    case Read::Failed:
      Outcome(false);
      return false;
  }
  return false;
}

void MemoryRead::Outcome(bool ok) {
  fails_ = ok ? 0 : fails_ + 1;
  if (plan_.lostAfter > 0 && fails_ >= plan_.lostAfter) lost_ = true;
}

namespace {

// A count as the %d of a log line shows it.
int Shown(uint32_t v) { return static_cast<int>(v); }

// A line of the plan's texts; nothing for a null text.
template <typename... V>
void Say(const Plan& p, const char* text, V... v) {
  if (text == nullptr) return;
  if constexpr (sizeof...(V) == 0) {
    if (p.head != nullptr) {
      ZlvLogAs(4, p.head, "%s", text);
    } else {
      ZlvLog(4, p.file, p.function, "%s", text);
    }
  } else if (p.head != nullptr) {
    ZlvLogAs(4, p.head, text, v...);
  } else {
    ZlvLog(4, p.file, p.function, text, v...);
  }
}

// Waits until the memory holds about `target` units, then until its count
// stops moving; the settled count.
uint32_t WaitForFill(MemoryRead& rd, const Plan& p, uint64_t target) {
  const double pollMs = target > p.slowPollAbove ? 300 : 100;
  uint32_t c = rd.Count(), prev = 0;
  if (p.texts.first != nullptr) {
    Say(p, p.texts.first, Shown(c));
  } else if (p.texts.fillFirst) {
    Say(p, p.texts.fill, Shown(c));
  }
  bool paired = false;
  while (c < target && rd.Going()) {
    prev = c;
    c = rd.Count();
    paired = true;
    Say(p, p.texts.fill, Shown(c));
    zlvtime::SleepMs(pollMs);
  }
  if (paired && prev == c) return c;
  while (rd.Going()) {
    if (p.sleepBeforePoll) zlvtime::SleepMs(pollMs);
    prev = c;
    c = rd.Count();
    Say(p, p.texts.stable, Shown(c));
    if (!p.sleepBeforePoll) zlvtime::SleepMs(pollMs);
    if (c == prev) break;
  }
  return c;
}

// Blocks of the count in blocks of `blockBytes`, less those held back.
int64_t Blocks(const Plan& p, uint32_t count, uint32_t blockBytes, int32_t held) {
  return static_cast<int64_t>(static_cast<uint64_t>(p.unitBytes) * count / blockBytes) - held;
}

// The big blocks to read of a count: the plan's share, less those held.
int64_t BigBlocks(const Plan& p, uint32_t count) {
  const Plan::Share& s = p.bigShare;
  const uint32_t den = std::max(1u, s.den);
  // 64 bits: unitBytes x count x num stays below 2^57.
  if (s.ofCount) {
    return static_cast<int64_t>(static_cast<uint64_t>(p.unitBytes) * count * s.num / (uint64_t{kZlvtDdrBigBlock} * den)) -
           p.bigHeld;
  }
  return Blocks(p, count, kZlvtDdrBigBlock, p.bigHeld) * s.num / den;
}

}  // namespace

Outcome ReadFrame(ZLVTBASE& cam, void* handle, const Plan& p, uint64_t target, uint64_t frameBytes,
                  double waitExtraMs) {
  const ReadTexts& t = p.texts;
  MemoryRead rd(cam, handle, p);
  rd.StartPhase(waitExtraMs);
  const uint32_t c = WaitForFill(rd, p, target);
  if (p.endAfterFailedWait && rd.Failed()) {
    Outcome out;
    out.lost = rd.lost();
    out.why = out.lost ? "the camera is lost" : "cancelled";
    return out;
  }

  rd.StartPhase();
  Say(p, t.begin, Shown(c));
  int64_t left = BigBlocks(p, c);
  if (t.totalWithCount) {
    Say(p, t.total, Int(left), Shown(c));
  } else {
    Say(p, t.total, Int(left));
  }
  Say(p, t.held, p.bigHeld);
  if (t.beginCount != nullptr) Say(p, t.beginCount, Shown(rd.Count()));
  // A class's own steps may touch its settings: they run under the camera's
  // lock, which the wait and the transfer do without.
  if (p.begin != nullptr && !rd.lost()) {
    const std::lock_guard<std::recursive_mutex> state(cam.statemutex);
    p.begin(cam, handle);
  }
  cam.exposurestate = 3;
  if (p.holdStatus) cam.ddrreading = 1;
  FrameAssembly frame(cam.rawarray, cam.GetChipMemoryLength(), frameBytes);
  uint8_t block[kZlvtDdrBigBlock];
  bool head = false;
  uint32_t got = 0;
  for (uint32_t n = 1; left > 0 && rd.Going(); n++) {
    if (rd.Block(block, kZlvtDdrBigBlock, p.bigTimeoutMs, &got)) {
      Say(p, t.blockGot, Int(left), Shown(got));
      left--;
      Say(p, t.block, Int(left));
      // Blocks of three bytes or fewer are dropped.
      if (got > 3 && FrameAssembly::EndsWithHead(block, got)) {
        const uint64_t at = frame.position() + got - 1;
        Say(p, t.head, Int(at));
        head = true;
        frame.Restart(at < p.clearBelow);
      } else if (got > 3) {
        frame.Append(block, got);
      }
    } else {
      Say(p, t.failure);
    }
    if (n >= p.recountFirst && (n - p.recountFirst) % 100 == 0 && (p.recountOnLast || (left > 0 && rd.Going()))) {
      const uint32_t again = rd.Count();
      Say(p, t.recount, Shown(again));
    }
  }
  if (t.bigRemainFirst) Say(p, t.bigRemain, Shown(rd.Count()));
  if (p.extraRead && (c > 0 || !p.extraNeedsCount) && rd.Going() && rd.Block(block, kZlvtDdrBigBlock, p.extraTimeoutMs, &got)) {
    Say(p, t.extra, Shown(got));
    frame.Append(block, got);
  }
  if (t.bigRemain != nullptr && !t.bigRemainFirst) Say(p, t.bigRemain, Shown(rd.Count()));
  Say(p, t.bigDone, Int(frame.position()));

  const uint32_t remain = p.remainWhileReading && !rd.Going() ? 0 : rd.Count();
  Say(p, t.remain, Shown(remain));
  left = Blocks(p, remain, kZlvtDdrSmallBlock, remain < p.smallHeldFrom ? p.smallHeldBelow : p.smallHeld);
  Say(p, t.tailTotal, Int(left));
  Say(p, t.tailHeld, p.smallHeld);
  while (left > 0 && rd.Going()) {
    if (rd.Block(block, kZlvtDdrSmallBlock, p.smallTimeoutMs, &got)) {
      left--;
      Say(p, t.tailBlock, Int(left));
      frame.Append(block, got);
    } else {
      Say(p, t.tailFailure);
    }
  }

  if (t.tailDone != nullptr) Say(p, t.tailDone, Shown(rd.Count()));
  Say(p, " Finished All Read. TotalReadBytes %d", Int(frame.position()));
  cam.exposurestate = 4;
  if (p.end != nullptr) {
    const std::lock_guard<std::recursive_mutex> state(cam.statemutex);
    p.end(cam, handle, rd.lost());
  } else {
    Say(p, t.after, Shown(rd.Count()));
  }
  if (p.idle && !rd.lost()) cam.SetIDLE(handle);
  if (p.holdStatus) cam.ddrreading = 0;

  const HeadSearch& s = p.search;
  if (!head && !s.none && (!s.onlyWithData || frame.position() > 0)) {
    Plan named = p;
    if (s.file != nullptr) {
      named.head = nullptr;
      named.file = s.file;
      named.function = s.function;
    }
    Say(named, s.begin);
    const StreamRecord* record = ZlvStreamOf(handle);
    Say(named, s.length, s.recordLength ? Shown(record != nullptr ? record->rawarraylen : 0) : Int(frame.stored()));
    // Each marker found drops what came before it.
    uint64_t m = 0, start = 0;
    while (frame.FindHead(start, &m)) {
      Say(named, s.found, Int(m));
      start = m + 4;
      if (s.lengthOnly) {
        Say(named, s.recovered, Int(frame.stored() - start));
      } else {
        Say(named, s.recovered, Int(start), Int(frame.stored() - start));
      }
    }
    frame.DropBefore(start);
  }
  // The header goes; a frame shorter than it leaves nothing.
  if (p.headerBytes > 0) frame.DropBefore(std::min<uint64_t>(p.headerBytes, frame.stored()));

  // A cancelled, stopped or lost read, or one that brought nothing, is no frame.
  Outcome out;
  const bool failed = rd.Failed();
  out.lost = rd.lost();
  out.frame = !failed && frame.position() > 0;
  if (!out.frame) out.why = out.lost ? "the camera is lost" : failed ? "cancelled" : "no data";
  return out;
}

namespace {

// ZLVN05: 16 KiB reads but the last of the count, the tail of what is left
// in 2 KiB reads, a restart near the start clearing the frame, and no head
// search. Mended where the camera could hold the caller for ever: the waits
// and the transfer end at the SDK's frame limit, a camera that fails 50
// requests in a row or is unplugged is lost, and a cancelled or lost read is
// no frame. ZLVN07 reads the same way under its own name.
ClassReader Zlvn05Row(const char* file, const char* head) {
  ClassReader r;
  Plan& p = r.plan;
  p.file = file;
  p.function = "GetSingleFrame";
  p.head = head;
  p.bigHeld = 1;
  p.bigTimeoutMs = p.smallTimeoutMs = 100000;
  p.limitMs = kZlvFrameLimitMs;
  p.goneIsLost = true;
  p.endAfterFailedWait = true;
  p.clearBelow = 819200;
  p.extraRead = false;
  p.idle = false;
  p.clockedTimeouts = true;
  ReadTexts& t = p.texts;
  t.fill = " Data In DDR %d ";
  t.fillFirst = true;
  t.stable = "wait stable %d ";
  t.begin = " Begin Trasnfer Data From DDR to computer  DDR  %d";
  t.total = " TotalRead  %d";
  t.held = nullptr;
  t.blockGot = " TotalRead  %d  l=%d";
  t.head = " start_position  %d";
  t.failure = " readusb failur";
  t.extra = nullptr;
  t.bigRemain = "  DDR Data Remain  %d";
  t.bigDone = " Finished BIG PACKAGE Read. TotalReadBytes %d";
  t.remain = " DDR Data Remain  %d";
  t.tailTotal = t.tailBlock = " DDR Data Remain read : total  %d";
  t.tailHeld = nullptr;
  t.tailFailure = " readusb failure";
  t.tailDone = " DDR Data Remain 2  %d";
  t.after = " DDR remain after usb read %d";
  p.search.none = true;
  r.margin = 110;
  r.floor = 10;
  r.approx = " Approx DDR %d ";
  r.approxTarget = " Approx DDR Target %d ";
  return r;
}

// ZLVN03: ZLVN05's reader on the other fill count, with 10 s big reads, a
// tail of 1 s reads, and FPGA register 98 cleared before the transfer.
ClassReader Zlvn03Row() {
  ClassReader r = Zlvn05Row("ZLVN03", "ZELVIC | ZLVN03 | GetSingleFrame |");
  Plan& p = r.plan;
  p.form = CountForm::Velm;
  p.bigTimeoutMs = 10000;
  p.smallTimeoutMs = 1000;
  p.begin = [](ZLVTBASE& cam, void* handle) { cam.WriteFPGA(handle, 98, 0); };
  return r;
}

// ZLVN02: ZLVN03's reader (its time-outs, FPGA register 98 cleared) on a
// count in 4-byte units of which only 10748 of every 10766 big blocks are
// read, a restart clearing the frame below 16,384,000 bytes, and the line's
// search for a head when no block ended with one.
ClassReader Zlvn02Row() {
  ClassReader r = Zlvn03Row();
  Plan& p = r.plan;
  p.file = "ZLVN02";
  p.head = "ZELVIC | ZLVN02 | GetSingleFrame |";
  p.form = CountForm::Marvo;
  p.unitBytes = 4;
  p.bigShare = {10748, 10766, false};
  p.slowPollAbove = 1024000;
  p.clearBelow = 16384000;
  ReadTexts& t = p.texts;
  t.blockGot = nullptr;
  t.bigDone = nullptr;
  t.tailDone = " DDR Data Remain 2 (UNIT:4BYTE)  %d";
  t.after = " DDR remain after usb read (UNIT:4BYTE) %d ";
  p.search = HeadSearch();
  p.search.recovered = " Image Head Detecto: Successfully recovered copy data %d";
  p.search.lengthOnly = true;
  p.search.file = "ZLVTBASE";
  p.search.function = "ReadImageInDDR_Orbin";
  r.margin = 56320;
  r.floor = 5120;
  return r;
}

// ZLVN09: the 3-byte count, 1 s big reads, and a tail of the count and 30
// units more in reads of up to 100 s that the first time-out ends.
ClassReader Zlvn09Row() {
  ClassReader r = Zlvn05Row("ZLVN09", "ZELVIC | ZLVN09 | GetSingleFrame |");
  Plan& p = r.plan;
  p.bigTimeoutMs = 1000;
  p.smallTimeoutMs = 100000;
  p.smallHeld = -30;
  p.texts.blockGot = nullptr;
  return r;
}

}  // namespace

const ClassReader kZlvn05Reader = Zlvn05Row("ZLVN05", "ZELVIC | ZLVN05 | GetSingleFrame |");
const ClassReader kZlvn07Reader = Zlvn05Row("ZLVN07", "ZELVIC | ZLVN07 | GetSingleFrame |");
const ClassReader kZlvn03Reader = Zlvn03Row();
const ClassReader kZlvn02Reader = Zlvn02Row();
const ClassReader kZlvn09Reader = Zlvn09Row();

namespace {

// ZLVN08: the count in bytes, a fifth of it in 16 KiB reads less 3 and one
// more, the tail in 2 KiB reads less 50 (less 1 below 104448 bytes), a clear
// at every head marker, the head search, and a 32-byte header. Mended where
// the camera could hold the caller for ever or the copy leave its data: the
// waits and the transfer end at the SDK's frame limit, a camera that fails
// 50 requests in a row or is unplugged is lost, a cancelled or lost read is
// no frame, and the head search and header drop move only the bytes read.
ClassReader Zlvn08Row() {
  ClassReader r;
  Plan& p = r.plan;
  p.file = "ZLVN08";
  p.function = "GetSingleFrame";
  p.form = CountForm::Bytes512;
  p.unitBytes = 1;
  p.bigShare = {1, 5, true};
  p.bigHeld = 3;
  p.smallHeld = 50;
  p.smallHeldFrom = 104448;
  p.smallHeldBelow = 1;
  p.limitMs = kZlvFrameLimitMs;
  p.goneIsLost = true;
  p.endAfterFailedWait = true;
  p.recountOnLast = false;
  p.idle = false;
  p.clockedTimeouts = true;
  p.headerBytes = 32;
  ReadTexts& t = p.texts;
  t.first = "1 data_in_ddr = %d";
  t.fill = "2 data_in_ddr = %d";
  t.stable = "3 data_in_ddr = %d";
  t.begin = "data_in_ddr = %d";
  t.total = "totalRead = %d data_in_ddr = %d";
  t.totalWithCount = true;
  t.held = nullptr;
  t.beginCount = "GetSingleFrame:beginRead DDRNUM=%d";
  t.recount = " GetSingleFrame:beginRead DDRNUM=%d";
  t.head = "start_position  %d";
  t.failure = " readusb failure";
  t.extra = nullptr;
  t.bigRemain = "DDR Data Remain  %d";
  t.bigRemainFirst = true;
  t.bigDone = "Finished BIG PACKAGE Read. TotalReadBytes %d";
  t.remain = "DDR Data Remain  %d";
  t.tailTotal = "DDR Data Remain Read : total  %d";
  t.tailHeld = nullptr;
  t.tailFailure = "readusb failure";
  t.tailDone = " DDR Data Remain 2  %d";
  p.end = [](ZLVTBASE&, void*, bool) {};  // nothing asked after the tail
  HeadSearch& s = p.search;
  s.length = " Image Head Detector: raw array length %d";
  s.found = " Image Head Detector: Find image head position = %d";
  s.recovered = " Image Head Detector: Successfully recovered copy data %d";
  s.lengthOnly = true;
  s.recordLength = false;
  r.margin = 110;
  r.floor = 10;
  r.approx = "ApproxDDR = %d";
  r.approxTarget = "ApproxDDR_Target = %d";
  return r;
}

}  // namespace

const ClassReader kZlvn08Reader = Zlvn08Row();

Fill Zlvn08Fill(uint32_t width, uint32_t height, uint32_t bits) {
  // Signed, as the camera's own sum: a frame below the allowance waits for the floor.
  const int64_t approx = static_cast<int64_t>(width) * height * ((bits + 7) / 8 * 8) / 8 - 512000;
  Fill f;
  f.approx = static_cast<uint64_t>(std::max<int64_t>(approx, 0));
  f.target = approx > 110 ? static_cast<uint64_t>(approx - 100) : 10;
  return f;
}

Fill ClassFill(const ClassReader& row, uint32_t width, uint32_t height) {
  Fill f;
  const uint32_t unit = row.plan.unitBytes != 0 ? row.plan.unitBytes : 1;
  f.approx = static_cast<uint64_t>(width) * height * 2 / unit;
  f.target = f.approx > row.margin ? f.approx - row.margin : row.floor;
  return f;
}

Outcome ReadClassFrame(ZLVTBASE& cam, void* handle, const ClassReader& row, const Fill& fill, uint64_t frameBytes,
                       double extraWaitMs) {
  const Plan& p = row.plan;
  Say(p, row.approx, Int(fill.approx));
  Say(p, row.approxTarget, Int(fill.target));
  cam.exposurestate = 2;
  return ReadFrame(cam, handle, p, fill.target, frameBytes, extraWaitMs);
}

}  // namespace zlvtddr

using zlvtddr::CountForm;
uint32_t ZLVTBASE::readDDRNum(void* handle) { return zlvtddr::FillCount(*this, handle, CountForm::Units24, nullptr); }
uint32_t ZLVTBASE::readDDRNumMARVO(void* handle) {
  return zlvtddr::FillCount(*this, handle, CountForm::Marvo, nullptr);
}
uint32_t ZLVTBASE::readDDRNumVelm(void* handle) { return zlvtddr::FillCount(*this, handle, CountForm::Velm, nullptr); }

int32_t ZLVTBASE::ReadImageInDDR_Orbin(void* handle, uint32_t x, uint32_t y, uint32_t bits, uint32_t frames,
                                       int32_t KP1, int32_t KP2, uint32_t ddrUnit, uint32_t frameEnd,
                                       uint8_t* /*buffer: the frame is assembled in rawarray*/, uint32_t velm) {
  zlvtddr::Plan plan;
  const char* F = plan.function;
  exposurestate = 2;
  // 64 bits: the products of large frames and counts do not fit 32.
  const uint64_t frameBytes = static_cast<uint64_t>(x) * y * (bits / 8);
  const uint64_t approx = ddrUnit != 0 ? frameBytes * frames / ddrUnit : 0;
  ZlvLog(4, plan.file, F, " x y bit frames %d %d %d %d", x, y, bits, frames);
  ZlvLog(4, plan.file, F, " KP1 KP2 %d %d", KP1, KP2);
  ZlvLog(4, plan.file, F, " DDR UNIT %d", ddrUnit);
  ZlvLog(4, plan.file, F, " FrameEnd Flag %d", frameEnd);
  ZlvLog(4, plan.file, F, " ApporxDDR %d", Int(approx));
  const uint64_t target = approx > 110 ? approx - 100 : 10;
  ZlvLog(4, plan.file, F, " ApproxDDR_Target:%d", Int(target));

  // Only the libusb transport can read the memory.
  const StreamRecord* record = ZlvStreamOf(handle);
  const uint32_t asymode = record != nullptr ? record->asymode : 0;
  if (asymode != 3 || ddrUnit == 0 || rawarray == nullptr) {
    ZlvLog(4, plan.file, F, " the frame memory cannot be read (transport %d, unit %d)", asymode, ddrUnit);
    return -1;
  }
  plan.form = velm != 0 ? CountForm::Velm : CountForm::Units24;
  plan.unitBytes = ddrUnit;
  plan.bigHeld = KP1;
  plan.smallHeld = KP2;
  // With the frame-end flag a restart at a head marker found this far into
  // the data keeps the frame area.
  if (frameEnd != 0) plan.clearBelow = 819200;
  plan.limitMs = ddrlimitms;
  const zlvtddr::Outcome out = zlvtddr::ReadFrame(*this, handle, plan, target, frameBytes);
  if (out.frame) {
    ZlvLog(4, plan.file, F, " Get Image Success");
  } else {
    ZlvLog(4, plan.file, F, " no image: %s", out.why);
  }
  if (!out.lost) {
    uint8_t fw[10] = {};
    vendRXD(handle, 0xC2, fw, sizeof fw);
    ZlvLog(4, plan.file, F, " ReadImageInDDR_Orbin|.........FW Version: %d %d %d", fw[0], fw[1], fw[2]);
  }
  return out.frame ? 0 : -1;
}
