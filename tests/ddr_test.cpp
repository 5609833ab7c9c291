// The DDR frame reader of the USB3 line: fill counts, the waits for an
// exposure, the 16 KiB and 2 KiB reads with their head-marker restarts and
// search, and how the read ends on a cancel, a camera that holds more than
// the buffer or less than it claims, and an unplug; over the real libusb
// against a simulated camera with a DDR frame memory.
#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZLVTBASE_ddr.h"
#include "host/ddr_reader.h"
#include "models/ddr_model.h"

namespace {

using ddrsim::CountForm;
using ddrsim::DdrCamera;
using ddrsim::Layout;

using ddrhost::kFill;
using ddrhost::Reader;

// The arguments of one read.
struct Args {
  uint32_t x = 0, y = 0, bits = 16, frames = 1;
  int32_t KP1 = 0, KP2 = 0;
  uint32_t unit = 2048, frameEnd = 0, velm = 0;
};

template <class Model>
class ReaderTest : public ddrhost::ReaderTest<Model> {
 protected:
  int32_t Read(const Args& a) {
    Reader& r = this->lib();
    return r.ReadImageInDDR_Orbin(this->h(), a.x, a.y, a.bits, a.frames, a.KP1, a.KP2, a.unit, a.frameEnd,
                                  r.rawarray, a.velm);
  }
};

// ---------------------------------------------------------------------------
// Fill counts

// Answers the fill-count request with fixed bytes.
class CountCamera : public sim::CameraModel {
 public:
  sim::Reply OnControl(const sim::Setup& s, const sim::Bytes&) override {
    if (s.bRequest != 0xBC || !s.in()) return sim::Reply::Stall();
    return sim::Reply::Data(sim::Bytes(answer.begin(), answer.begin() + std::min<size_t>(s.wLength, 4)));
  }
  sim::Bytes answer = sim::Bytes(4, 0);
};

using CountTest = ReaderTest<CountCamera>;

TEST_F(CountTest, ThreeForms) {
  struct Case {
    sim::Bytes bytes;
    uint32_t num, marvo, velm;
  };
  const Case cases[] = {{{1, 2, 3, 4}, 66051, 67305985, 1051656},
                        {{0, 0, 0, 1}, 0, 16777216, 262144},
                        {{0x40, 0, 0, 0}, 4194304, 64, 1},
                        {{0xFF, 0xFF, 0xFF, 0xFF}, 16777215, 4294967295u, 2097151},
                        {{0x2A, 0x80, 0x91, 0xA0}, 2785425, 2693890090u, 148992}};
  for (const Case& c : cases) {
    {
      auto lk = model().Lock();
      model().answer = c.bytes;
    }
    model().ClearLog();
    EXPECT_EQ(lib().readDDRNum(h()), c.num);
    EXPECT_EQ(lib().readDDRNumMARVO(h()), c.marvo);
    EXPECT_EQ(lib().readDDRNumVelm(h()), c.velm);
    const auto log = model().Log(sim::Match::ControlIn(0xBC));
    ASSERT_EQ(log.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
      EXPECT_EQ(log[i].setup.wValue, 0);
      EXPECT_EQ(log[i].setup.wIndex, 4);
      EXPECT_EQ(log[i].setup.wLength, i == 0 ? 3 : 4);
    }
  }
  // A failed read counts 0.
  model().FailNext(sim::Match::ControlIn(0xBC), sim::Fault::Stall(), 3);
  EXPECT_EQ(lib().readDDRNum(h()), 0u);
  EXPECT_EQ(lib().readDDRNumMARVO(h()), 0u);
  EXPECT_EQ(lib().readDDRNumVelm(h()), 0u);
}

// ---------------------------------------------------------------------------
// Whole reads

class DdrTest : public ReaderTest<DdrCamera> {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    if (HasFatalFailure()) return;
    Buffers(2u << 20);
  }
  bool Idled() {
    const auto w = model().Writes(0xB9);
    return !w.empty() && w.back().index == 35 && w.back().value == 0;
  }
};

// One exposure read whole in the forms and block plans the callers use. The
// camera's memory holds a head block (or none) and the frame; the reads are
// the fill count's 16 KiB blocks less KP1, one more 16 KiB read, then the
// remaining count's 2 KiB blocks less KP2.
TEST_F(DdrTest, WholeFrames) {
  struct Case {
    const char* name;
    Args args;
    Layout layout;
    std::vector<size_t> reads;  // bulk read lengths: 16384 x n, then 2048 x m
    uint64_t copied;            // frame bytes the reads bring
  };
  auto plan = [](size_t big, size_t small) {
    std::vector<size_t> v(big, 16384);
    v.insert(v.end(), small, 2048);
    return v;
  };
  const Case cases[] = {
      {"head block, whole 16 KiB blocks", {640, 480}, {CountForm::Units, 2048, 0, 16384, 614400}, plan(39, 0), 614400},
      {"no head block", {640, 480}, {CountForm::Units, 2048, 0, 0, 614400}, plan(38, 0), 614400},
      {"held back one block each", {640, 480, 16, 1, 1, 1, 2048, 0, 1},
       {CountForm::Velm, 2048, 0, 16384, 614400}, plan(38, 3), 612352},
      {"1024-byte units, 8 bits, 2 KiB tail", {808, 256, 8, 1, 1, 0, 1024},
       {CountForm::Units, 1024, 0, 16384, 206848}, plan(13, 5), 206848},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memset(lib().rawarray, kFill, lib().memlength);
    model().SetLayout(c.layout);
    model().Expose();
    model().ClearLog();
    model().ClearWrites();
    EXPECT_EQ(Read(c.args), 0);
    EXPECT_EQ(ReadLengths(), c.reads);
    ExpectFrameBytes(0, c.copied);
    // What the reads did not bring of the frame area was cleared at the
    // head marker (or never written, without one).
    const uint64_t area = static_cast<uint64_t>(c.args.x) * c.args.y * (c.args.bits / 8);
    ExpectFilled(c.copied, area - c.copied, c.layout.headBlock != 0 ? 0 : kFill);
    EXPECT_EQ(lib().exposurestate.load(), 4);
    EXPECT_TRUE(Idled());
    EXPECT_EQ(model().Count(sim::Match::ControlIn(0xC2)), 1u);
    const uint64_t left = model().Content() - model().Drained();
    EXPECT_EQ(left, area - c.copied);
    EXPECT_EQ(lib().ddrbuffercap.load(), left / c.layout.unit);
  }
}

// A marker whose block does not end a read is found by the search of the
// data: the frame is what follows the last marker, and nothing of the data
// before it stays behind the frame.
TEST_F(DdrTest, MarkerInMidDataIsFoundBySearch) {
  struct Case {
    uint64_t lead;
    uint32_t headBlock;
  };
  const Case cases[] = {{5000, 2048}, {0, 3000}, {40000, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead);
    memset(lib().rawarray, kFill, lib().memlength);
    model().SetLayout({CountForm::Units, 2048, c.lead, c.headBlock, 100000});
    model().Expose();
    EXPECT_EQ(Read({250, 200}), 0);
    const uint64_t read = model().Drained();
    const uint64_t before = c.lead + c.headBlock;
    ASSERT_GT(read, before);
    ExpectFrameBytes(0, read - before);
    ExpectFilled(read - before, before, 0);
    ExpectFilled(read, 4096, kFill);
  }
}

// A block that ends with the head marker restarts the copy; the frame area
// is cleared first unless the restart comes late with the frame-end flag.
TEST_F(DdrTest, HeadMarkerRestartClearsOrKeeps) {
  struct Case {
    uint64_t lead;  // whole 16 KiB blocks before the head block
    uint32_t frameEnd;
    bool cleared;
  };
  const Case cases[] = {{32768, 0, true},   {32768, 1, true},     {491520, 1, true},
                        {999424, 1, false}, {999424, 0, true}};
  // The camera sends less than the frame area, so what the restart left shows.
  const uint64_t sent = 90000, area = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lead) + (c.frameEnd ? " frame end" : ""));
    memset(lib().rawarray, kFill, lib().memlength);
    model().SetLayout({CountForm::Units, 2048, c.lead, 16384, sent});
    model().Expose();
    EXPECT_EQ(Read({250, 200, 16, 1, 0, 0, 2048, c.frameEnd}), 0);
    ExpectFrameBytes(0, sent);
    if (c.cleared) {
      ExpectFilled(sent, area - sent, 0);
    } else {
      for (uint64_t i = sent; i < area; i++) ASSERT_EQ(lib().rawarray[i], ddrsim::LeadByte(i)) << i;
    }
  }
}

// The camera holds more than the frame buffer: the copy stops at its end and
// the rest is read out and dropped (AddressSanitizer watches the buffer).
TEST_F(DdrTest, MoreThanTheBufferHolds) {
  for (uint32_t head : {16384u, 0u}) {
    SCOPED_TRACE(head);
    Buffers(300000);
    model().SetLayout({CountForm::Units, 2048, 0, head, 1000000});
    model().Expose();
    EXPECT_EQ(Read({1000, 500}), 0);
    ExpectFrameBytes(0, 300000);
    EXPECT_EQ(model().Drained(), model().Content());
  }
}

// A count that claims more than the memory holds, and a tail plan that reads
// past the count: the read that finds the memory empty ends the reading
// with the frame whole.
TEST_F(DdrTest, ReadsPastTheContentEndTheRead) {
  struct Case {
    const char* name;
    int64_t bias;
    int32_t KP2;
  };
  const Case cases[] = {{"count too large", 40, 0}, {"30 extra tail reads", 0, -30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memset(lib().rawarray, kFill, lib().memlength);
    Layout l{CountForm::Units, 2048, 0, 16384, 614400 + 4096};
    l.countBias = c.bias;
    model().SetLayout(l);
    model().Expose();
    model().ClearLog();
    EXPECT_EQ(Read({640, 480, 16, 1, 1, c.KP2}), 0);
    ExpectFrameBytes(0, 614400);
    EXPECT_EQ(model().Drained(), model().Content());
    // One read more than the data took, the one that timed out.
    const auto reads = model().Log(sim::Match::Endpoint(0x81));
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().outcome, sim::Outcome::Cancelled);
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                            [](const sim::Request& r) { return r.outcome != sim::Outcome::Completed; }),
              1);
  }
}

// A cancel in the fill wait, the stable wait or the block reads ends the read
// at its next test, idles the frame engine, and is no frame.
TEST_F(DdrTest, CancelIsAFailureNotAFrame) {
  struct Case {
    const char* name;
    ddrsim::Event::Kind at;
    size_t index;
    size_t reads;  // bulk reads made
  };
  using K = ddrsim::Event::Kind;
  const Case cases[] = {{"fill wait", K::Count, 1, 0},
                        {"stable wait", K::Count, 3, 0},
                        {"first block", K::Block, 1, 1},
                        {"block reads", K::Block, 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout l{CountForm::Units, 2048, 0, 16384, 614400};
    l.fillReads = 2;
    model().SetLayout(l);
    lib().flagquit = 0;
    model().SetHook([this, c](const ddrsim::Event& e) {
      if (e.kind == c.at && e.index == c.index) lib().CancelExposing(h());
    });
    model().Expose();
    model().ClearLog();
    model().ClearWrites();
    EXPECT_EQ(Read({640, 480}), -1);
    EXPECT_EQ(BulkReads(), c.reads);
    EXPECT_TRUE(Idled());
    EXPECT_EQ(lib().exposurestate.load(), 4);
    model().SetHook(nullptr);
  }
}

// An unplug during the block reads or the fill wait ends the read (one case
// per test: an unplugged camera stays gone).
TEST_F(DdrTest, UnplugInTheBlockReadsEndsTheRead) {
  model().SetLayout({CountForm::Units, 2048, 0, 16384, 614400});
  model().Expose();
  model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::Unplug(), 1, 5);
  EXPECT_EQ(Read({640, 480}), -1);
  EXPECT_EQ(BulkReads(), 6u);
  EXPECT_EQ(lib().exposurestate.load(), 4);
  EXPECT_FALSE(device_->present());
}

TEST_F(DdrTest, UnplugInTheFillWaitEndsTheRead) {
  Layout l{CountForm::Units, 2048, 0, 16384, 614400};
  l.fillReads = 1000;
  model().SetLayout(l);
  model().Expose();
  model().FailNext(sim::Match::ControlIn(0xBC), sim::Fault::Unplug(), 1, 3);
  EXPECT_EQ(Read({640, 480}), -1);
  EXPECT_EQ(BulkReads(), 0u);
  EXPECT_FALSE(device_->present());
}

// The fill target and the poll interval: the wait goes on while the count is
// one below the target and moves on at the target; polls are 300 ms apart
// for targets above 2000 units, else 100 ms (on the library's clock).
TEST_F(DdrTest, FillTargetAndPollInterval) {
  struct Case {
    uint32_t x, y;
    uint64_t target;
    double pollMs;
  };
  const Case cases[] = {{1920, 1080, 1925, 100}, {4096, 4096, 16284, 300}, {100, 100, 10, 100}, {2048, 1100, 2100, 300}};
  for (const Case& c : cases) {
    for (int64_t below : {1, 0}) {
      SCOPED_TRACE(std::to_string(c.x) + "x" + std::to_string(c.y) + (below ? " below" : " at") + " target");
      // Below: an empty memory that claims one unit less than the target.
      // At: a memory that holds the target, full at once.
      Layout l{CountForm::Units, 2048, 0, 0, below ? 0 : c.target * 2048};
      l.countBias = below ? static_cast<int64_t>(c.target) - 1 : 0;
      l.fillReads = 0;
      model().SetLayout(l);
      lib().flagquit = 0;
      // Cancelled on the 4th count read or the first block.
      model().SetHook([this](const ddrsim::Event& e) {
        if (e.kind == ddrsim::Event::Kind::Block || e.index == 4) lib().CancelExposing(h());
      });
      model().Expose();
      model().ClearLog();
      EXPECT_EQ(Read({c.x, c.y}), -1);
      // Both end with the count reads of the tail and of the end.
      if (below) {
        // Still waiting at the 4th read: the first two come at once, then one per poll.
        EXPECT_EQ(model().CountReads(), 4u + 2u);
        const std::vector<double> t = model().CountTimes();
        ASSERT_GE(t.size(), 4u);
        for (size_t i = 2; i < 4; i++) {
          EXPECT_GE(t[i] - t[i - 1], c.pollMs - 1) << i;
          EXPECT_LT(t[i] - t[i - 1], c.pollMs + 150) << i;
        }
        EXPECT_EQ(BulkReads(), 0u);
      } else {
        // The fill wait passed at once and the stable wait at its first read.
        EXPECT_EQ(model().CountReads(), 2u + 2u);
        EXPECT_EQ(BulkReads(), 1u);
      }
      model().SetHook(nullptr);
    }
  }
}

TEST_F(DdrTest, RefusesWhatItCannotRead) {
  model().SetLayout({CountForm::Units, 2048, 0, 16384, 614400});
  model().Expose();
  cydev[0].asymode = 1;
  EXPECT_EQ(Read({640, 480}), -1);
  cydev[0].asymode = 3;
  Args zero{640, 480};
  zero.unit = 0;
  EXPECT_EQ(Read(zero), -1);
  EXPECT_EQ(model().Log().size(), 0u);
}

// ---------------------------------------------------------------------------
// The assembly on its own: capacity, restarts and the search.

TEST(FrameAssembly, StopsAtTheCapacityAndSearchesWhatItHolds) {
  std::vector<uint8_t> buf(64, 0x11);
  zlvtddr::FrameAssembly a(buf.data(), 32, 40);
  std::vector<uint8_t> block(24, 0x22);
  a.Append(block.data(), block.size());
  a.Append(block.data(), block.size());
  EXPECT_EQ(a.position(), 48u);
  EXPECT_EQ(a.stored(), 32u);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 32, [](uint8_t b) { return b == 0x22; }));
  EXPECT_TRUE(std::all_of(buf.begin() + 32, buf.end(), [](uint8_t b) { return b == 0x11; }));
  a.Restart(true);  // clears the frame area as far as the capacity
  EXPECT_EQ(a.position(), 0u);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 32, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(buf[32], 0x11);

  // Two markers, one at the very end (nothing after it: not a frame head).
  const uint8_t data[] = {1, 0xEE, 0x11, 0xDD, 0x22, 2, 3, 0xEE, 0xEE, 0x11, 0xDD, 0x22, 4, 0xEE, 0x11, 0xDD, 0x22};
  a.Append(data, sizeof data);
  uint64_t at = 0;
  ASSERT_TRUE(a.FindHead(0, &at));
  EXPECT_EQ(at, 1u);
  ASSERT_TRUE(a.FindHead(at + 4, &at));
  EXPECT_EQ(at, 8u);
  EXPECT_FALSE(a.FindHead(at + 4, &at));
  a.DropBefore(12);
  EXPECT_EQ(a.position(), sizeof data - 12);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[1], 0xEE);
  EXPECT_TRUE(std::all_of(buf.begin() + 5, buf.begin() + sizeof data, [](uint8_t b) { return b == 0; }));
}

}  // namespace
