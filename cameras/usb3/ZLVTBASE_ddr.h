// The readers of a camera's DDR frame memory. One reader serves every camera
// class that reads the memory: it waits until the memory holds about the
// exposure and its fill count stands still, reads big bulk blocks with the
// restarts at the frame-head marker, then the tail in small blocks, and
// searches the data for a frame head when no block ended with one. What a
// class does its own way is a row of constants, a `Plan`: the unit of the
// fill count, the blocks held back or read beyond the count, the time-outs,
// the limits, the tail rules, its log texts, and a hook for its own step at
// the end of the transfer. The line's `ZLVTBASE::ReadImageInDDR_Orbin` is the
// plan with its default values.
#pragma once
#include <cstdint>

class ZLVTBASE;

namespace zlvtddr {

// The four bytes that end the block in front of every frame in the memory.
extern const uint8_t kHeadMarker[4];

// A frame assembled at the start of a buffer. The position counts every byte
// the camera sent since the last restart; bytes beyond the capacity are
// counted and dropped, so a camera that sends more than the buffer holds
// never makes the assembly write past it.
class FrameAssembly {
 public:
  // `frameBytes`: the frame area a restart may clear (cut to the capacity).
  FrameAssembly(uint8_t* buffer, uint64_t capacity, uint64_t frameBytes);

  static bool EndsWithHead(const uint8_t* block, uint64_t n);
  void Append(const uint8_t* block, uint64_t n);
  // The copy starts again at 0; `clear` first zeroes the frame area.
  void Restart(bool clear);
  // First head marker at or after `from` that has at least one byte after it
  // in the stored data; false when there is none.
  bool FindHead(uint64_t from, uint64_t* at) const;
  // Drops the bytes before `from`: the rest moves to the start, the position
  // shrinks by `from` and the bytes left behind are zeroed.
  void DropBefore(uint64_t from);

  uint64_t position() const { return pos_; }
  uint64_t stored() const { return pos_ < cap_ ? pos_ : cap_; }

 private:
  uint8_t* buf_;
  uint64_t cap_;
  uint64_t frame_;
  uint64_t pos_ = 0;
};

// Outcome of one bulk read from the memory.
enum class Read {
  Ok,      // `got` bytes came (possibly fewer than asked)
  Failed,  // nothing usable came; the read may be tried again
  Dry,     // the time-out passed: the memory has nothing more (`got` bytes came before it)
  Gone,    // the camera is gone
};
// One bulk read through the SDK's bulk transfer (which resets a camera whose
// transfer failed, where the SDK does that).
Read ReadBlock(void* handle, uint8_t endpoint, uint8_t* block, uint32_t length, uint32_t timeoutMs, uint32_t* got);

// How the camera answers the fill-count request 0xBC: 3 bytes big-endian;
// 4 bytes little-endian; bits 6 to 26 of the 4 bytes read as a little-endian
// word; 3 bytes little-endian in 512-byte units, as bytes (saturated).
enum class CountForm { Units24, Marvo, Velm, Bytes512 };
// The fill count; the answer starts at 0, so a failed request counts 0.
// `result` (may be null) gets the request's result.
uint32_t FillCount(ZLVTBASE& cam, void* handle, CountForm form, int32_t* result);

// The log lines of a frame read, each with the one value its comment names;
// a null text is not logged.
struct ReadTexts {
  const char* fill = " Data In DDR %d ";                  // the count, each poll of the fill wait
  bool fillFirst = false;                                 // `fill` also shows the first count
  const char* first = nullptr;                            // the first count, in place of `fill`
  const char* stable = " wait ddr data stable %d ";       // the count, each poll of the stable wait
  const char* begin = " Begin Transfer Data From DDR to computer  DDR  %d";  // the settled count
  const char* total = " Read Cycle 1. TotalRead\t%d";     // big blocks to read
  bool totalWithCount = false;                            // `total` also shows the settled count
  const char* beginCount = nullptr;                       // a count asked before the big reads
  const char* recount = nullptr;                          // a count asked between the big reads
  const char* held = " Read Cycle 1. Reserved Packet  %d";  // big blocks held back
  const char* block = nullptr;                            // big blocks left, after each one that came
  const char* blockGot = nullptr;  // big blocks left before one that came, and its bytes
  const char* head = " start_position  %d";               // the position of a head marker's last byte
  const char* failure = " readusb failure";               // (no value) a big read that brought nothing
  const char* extra = " Read Cycle 2. l =\t%d";           // bytes of the big read after the blocks
  const char* bigRemain = nullptr;                        // a count asked before `bigDone`
  bool bigRemainFirst = false;  // `bigRemain` asked before the big read after the blocks
  const char* bigDone = nullptr;                          // bytes read so far
  const char* remain = " Read Cycle 3.DDR Data Remain  %d";  // the count after the big reads
  const char* tailTotal = " Read Cycle 3.Todal Read\t%d";  // small blocks to read
  const char* tailHeld = " Read Cycle 3.Reserved Packet  %d";  // small blocks held back
  const char* tailBlock = nullptr;                        // small blocks left, after each one that came
  const char* tailFailure = nullptr;                      // (no value) a small read that brought nothing
  const char* tailDone = nullptr;                         // a count asked after the small reads
  const char* after = " DDR Data Remain\t%d";             // the count after the read
};

// The search of the data for a frame head when no block ended with one: the
// frame starts after the last marker found.
struct HeadSearch {
  const char* begin =  // (no value)
      " Image Head Detector: No image head found, now try to do global search for rawarray to seek image head";
  const char* length = " Image Head Detecto: raw array length %d";  // see `recordLength`
  const char* found = " Image Head Detecto: Find image head position = %d";  // where a marker starts
  // Where the frame then starts and its length; only its length with `lengthOnly`.
  const char* recovered = " Image Head Detecto: Successfully recovered copy data | start %d length %d";
  bool lengthOnly = false;
  // `length` shows the device record's raw array length, else the bytes read.
  bool recordLength = true;
  // No search at all when nothing was read.
  bool onlyWithData = false;
  // No search at all: the class's frames start where the read restarted.
  bool none = false;
  // The search's lines under these names, in place of the plan's.
  const char* file = nullptr;
  const char* function = nullptr;
};

// One camera class's way of reading a frame from the memory. The defaults
// are the line's reader.
struct Plan {
  const char* file = "ZLVTBASE";  // log names
  const char* function = "ReadImageInDDR_Orbin";
  // The whole front of the lines in place of "ZELVIC|file|function|",
  // for texts with blanks around the bars; null: the names.
  const char* head = nullptr;
  CountForm form = CountForm::Units24;
  // Bytes one count unit stands for: the count gives unitBytes x count /
  // 16384 big blocks and, after them, unitBytes x count / 2048 small ones.
  uint32_t unitBytes = 2048;
  // Blocks of those not read; a negative number reads that many more.
  int32_t bigHeld = 0;
  int32_t smallHeld = 0;
  // The waits poll every 300 ms for a target above this, else every 100 ms.
  uint64_t slowPollAbove = 2000;
  // The share of the big blocks that is read, `num` of every `den`: of the
  // count's blocks before those held (`ofCount`), or of those left after them.
  struct Share {
    uint32_t num = 1, den = 1;
    bool ofCount = false;
  };
  Share bigShare;
  // A remaining count below `smallHeldFrom` holds back `smallHeldBelow` small blocks instead.
  uint64_t smallHeldFrom = 0;
  int32_t smallHeldBelow = 0;
  // Bytes in front of the frame in the memory (a header), dropped after the head search.
  uint32_t headerBytes = 0;
  // Time-outs of the big reads, of the one big read after them, and of the
  // small reads.
  uint32_t bigTimeoutMs = 1000, extraTimeoutMs = 1000, smallTimeoutMs = 1000;
  // The waits and the transfer each end after this long; 0: no limit. A
  // wait that ran out still reads what the memory holds.
  double limitMs = 0;
  // Failed requests in a row after which the camera is taken as lost; 0: never.
  int lostAfter = 50;
  // A record marked removed is a lost camera (nothing more is asked of it),
  // else it only ends the read like a cancel.
  bool goneIsLost = false;
  // A read whose wait was cancelled or lost ends there, asking nothing more.
  bool endAfterFailedWait = false;
  // The stable wait sleeps before each of its polls, else after it.
  bool sleepBeforePoll = false;
  // The fill count is read again after big read number `recountFirst` and
  // every 100th after it; with `recountOnLast` also after the last one.
  uint32_t recountFirst = 99;
  bool recountOnLast = true;
  // A restart at a head marker clears the frame area when the marker's last
  // byte comes before this position.
  uint64_t clearBelow = UINT64_MAX;
  // The big read after the blocks is made only when the count was not 0;
  // none at all without `extraRead`.
  bool extraNeedsCount = false;
  bool extraRead = true;
  // The count after the big reads is asked only while the read goes on (0
  // otherwise); else always, unless the camera is lost.
  bool remainWhileReading = false;
  // The camera's status is not asked during the transfer (`ddrreading`).
  bool holdStatus = false;
  // The frame engine is set idle after the transfer (`SetIDLE`).
  bool idle = true;
  // The bulk time-outs run on the library's clock (a scaled clock shortens
  // them), else they are libusb's own.
  bool clockedTimeouts = false;
  ReadTexts texts;
  HeadSearch search;
  // The class's own step at the end of the transfer, in place of the count
  // logged as `texts.after`; `lost`: the camera may not be asked.
  void (*end)(ZLVTBASE& cam, void* handle, bool lost) = nullptr;
  // The class's own step before the first big read.
  void (*begin)(ZLVTBASE& cam, void* handle) = nullptr;
};

// What a read brought.
struct Outcome {
  bool frame = false;         // a frame came: not cancelled, lost or gone, and not empty
  bool lost = false;          // the camera is lost: nothing more may be asked of it
  const char* why = nullptr;  // without a frame: "the camera is lost", "cancelled" or "no data"
};

// The requests of one frame read by a plan: every count is stored for the
// host (`ddrbuffercap`), and the read keeps track of how it may go on.
class MemoryRead {
 public:
  MemoryRead(ZLVTBASE& cam, void* handle, const Plan& plan) : cam_(cam), handle_(handle), plan_(plan) {}

  // The plan's limit starts again, `extraMs` longer.
  void StartPhase(double extraMs = 0);
  // Cancelled, stopped or lost: no frame.
  bool Failed();
  // The read may go on: not failed, the memory not found empty, the limit
  // not passed.
  bool Going();
  bool lost() const { return lost_; }
  // The fill count; the last one stored once the camera is lost.
  uint32_t Count();
  // One bulk read from the memory; true when `got` bytes came.
  bool Block(uint8_t* block, uint32_t length, uint32_t timeoutMs, uint32_t* got);

 private:
  void Outcome(bool ok);

  ZLVTBASE& cam_;
  void* handle_;
  const Plan& plan_;
  double deadline_ = 0;
  int fails_ = 0;
  bool lost_ = false;
  bool dry_ = false;
};

// Reads one frame into `cam.rawarray` by `plan`: waits for `target` units
// (`exposurestate` 2 is the caller's), transfers (`exposurestate` 3), ends the
// transfer (4, `SetIDLE` unless the camera is lost) and searches the head.
// `frameBytes`: the frame area a restart clears. The copy ends at the
// buffers' capacity; what comes beyond it is read and dropped.
// The waits may take `waitExtraMs` beyond the plan's limit.
Outcome ReadFrame(ZLVTBASE& cam, void* handle, const Plan& plan, uint64_t target, uint64_t frameBytes,
                  double waitExtraMs = 0);

// The single-frame reader of a new-generation class: the memory holds a
// 16-bit frame whatever the output depth, the read waits for that frame's
// fill less a margin, and the rest is the class's plan. A class joins with
// its row.
struct ClassReader {
  Plan plan;
  uint32_t margin;     // the target is the frame's fill less this, when the fill is above it,
  uint32_t floor;      // else this
  const char* approx;  // the frame's fill and the target, logged before the read
  const char* approxTarget;
};
extern const ClassReader kZlvn05Reader;
extern const ClassReader kZlvn07Reader;
extern const ClassReader kZlvn03Reader;
extern const ClassReader kZlvn02Reader;
extern const ClassReader kZlvn09Reader;

// The fill of a frame of width x height 16-bit pixels in units of the row's
// plan, and the count the read waits for.
struct Fill {
  uint64_t approx, target;
};
Fill ClassFill(const ClassReader& row, uint32_t width, uint32_t height);
// ZLVN08 counts in bytes; it waits for the whole sensor at the frame's depth
// less 512000 bytes.
extern const ClassReader kZlvn08Reader;
Fill Zlvn08Fill(uint32_t width, uint32_t height, uint32_t bits);

// Reads a frame of that fill into `cam.rawarray` by the class's row:
// `exposurestate` 2 while it waits, 3 while it transfers, 4 after; a restart
// clears `frameBytes`. The waits may take `extraWaitMs` (the exposure)
// beyond the row's limit.
Outcome ReadClassFrame(ZLVTBASE& cam, void* handle, const ClassReader& row, const Fill& fill, uint64_t frameBytes,
                       double extraWaitMs);

}  // namespace zlvtddr
