// The frame-memory reader of the new-generation classes, one row of
// parameters per class against one simulated camera with a DDR memory: the
// fill target, the 16 KiB reads but the last, the 2 KiB tail, the restart at
// the frame-head marker with its clear threshold, a camera that holds more
// than the buffer, cancels in each wait and loop, reads that keep failing, a
// memory that never fills and an unplug.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZELVIC.h"
#include "ZELVICSDK.h"
#include "ZLVTBASE.h"
#include "ZLVTBASE_ddr.h"
#include "host/ddr_reader.h"
#include "models/ddr_model.h"

namespace {

using ddrsim::CountForm;
using ddrsim::DdrCamera;
using ddrsim::Layout;
using ddrhost::kFill;

// A class's row and what it makes of frames, written from the camera's side.
struct Target {
  uint32_t width, height;
  uint64_t approx, target;
};
struct Row {
  const char* name;
  const zlvtddr::ClassReader* reader;
  std::vector<Target> targets;
  uint64_t clearBelow;  // a restart at a marker whose last byte comes before this clears
  CountForm form = CountForm::Units;  // how the class's camera answers the fill count
  size_t fpgaWrites = 0;              // FPGA writes of a read (request 0xB9)
  // Reads 10748 of every 10766 big blocks of the count less one (ZLVN02).
  bool sharesBlocks = false;
};
const Row kRows[] = {
    {"ZLVN05",
     &zlvtddr::kZlvn05Reader,
     {{7936, 6134, 47538, 47428}, {320, 352, 110, 10}, {64, 1776, 111, 1}, {100, 10, 0, 10}, {1024, 1024, 1024, 914}},
     819200},
    {"ZLVN07", &zlvtddr::kZlvn07Reader, {{2112, 2048, 4224, 4114}, {320, 352, 110, 10}, {100, 10, 0, 10}}, 819200},
    // A full frame with its 92 top rows, a 300-row frame at full width.
    {"ZLVN03",
     &zlvtddr::kZlvn03Reader,
     {{14304, 10840, 151421, 151311}, {14304, 300, 4190, 4080}, {100, 10, 0, 10}},
     819200,
     CountForm::Velm,
     1},
    // Counted in 4-byte units, a target 56320 units below the frame or 5120.
    {"ZLVN02",
     &zlvtddr::kZlvn02Reader,
     {{1024, 1024, 524288, 467968}, {640, 480, 153600, 97280}, {100, 10, 500, 5120}},
     16384000,
     CountForm::Marvo,
     1,
     true},
};

class ClassDdrTest : public ddrhost::ReaderTest<DdrCamera> {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    if (HasFatalFailure()) return;
    // The rows' block time-outs run on the library's clock: at the line
    // tests' speed a bulk read slowed by a loaded machine would end a read.
    zlvtime::SetScale(20);
    Buffers(2u << 20);
  }
  // One read of a width x height frame; a restart clears `area` bytes.
  zlvtddr::Outcome Read(const Row& row, uint32_t width, uint32_t height, uint64_t area) {
    lib().flagquit = 0;
    const zlvtddr::Fill fill = zlvtddr::ClassFill(*row.reader, width, height);
    return zlvtddr::ReadClassFrame(lib(), h(), *row.reader, fill, area, 0);
  }
  void Expose(const Layout& l) {
    model().SetLayout(l);
    model().Expose();
    model().ClearLog();
    model().ClearWrites();
  }
};

std::vector<size_t> Reads(size_t big, size_t small) {
  std::vector<size_t> v(big, 16384);
  v.insert(v.end(), small, 2048);
  return v;
}

// The fill of a 16-bit frame in 2 KiB units, and the target below it.
TEST(ClassFill, TargetsOfEachRow) {
  for (const Row& row : kRows) {
    for (const Target& t : row.targets) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(t.width) + "x" + std::to_string(t.height));
      const zlvtddr::Fill f = zlvtddr::ClassFill(*row.reader, t.width, t.height);
      EXPECT_EQ(f.approx, t.approx);
      EXPECT_EQ(f.target, t.target);
    }
  }
}

// A whole frame after its head block: the settled count's 16 KiB blocks less
// one, then the count left in 2 KiB reads; the frame engine is not idled.
TEST_F(ClassDdrTest, WholeFrames) {
  struct Case {
    const char* name;
    uint32_t width, height, head;
    std::vector<size_t> reads;
    // Of a row that shares its blocks: 38 or 37 blocks of the count keep
    // 36 or 35, the rest comes in 2 KiB reads.
    std::vector<size_t> sharedReads;
  };
  const Case cases[] = {
      {"head block and frame", 640, 480, 16384, Reads(37, 12), Reads(36, 20)},
      {"no head block", 640, 480, 0, Reads(36, 12), Reads(35, 20)},
      // A count below 16 leaves no big blocks: all comes through the tail.
      {"count of 8", 64, 128, 0, Reads(0, 8), Reads(0, 8)},
      {"count of 15", 120, 128, 0, Reads(0, 15), Reads(0, 15)},
  };
  for (const Row& row : kRows) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(row.name) + ", " + c.name);
      memset(lib().rawarray, kFill, lib().memlength);
      const uint64_t bytes = uint64_t{c.width} * c.height * 2;
      Expose({row.form, 2048, 0, c.head, bytes});
      const zlvtddr::Outcome out = Read(row, c.width, c.height, bytes);
      EXPECT_TRUE(out.frame);
      EXPECT_EQ(ReadLengths(), row.sharesBlocks ? c.sharedReads : c.reads);
      ExpectFrameBytes(0, bytes);
      ExpectFilled(bytes, 4096, kFill);
      EXPECT_EQ(model().Drained(), model().Content());
      EXPECT_EQ(lib().exposurestate.load(), 4);
      EXPECT_EQ(lib().ddrbuffercap.load(), 0u);
      EXPECT_EQ(model().Writes(0xB9).size(), row.fpgaWrites);
    }
  }
}

// ZLVN05's lines of a whole read, in order (the waits' lines between them
// depend on how the memory fills).
TEST_F(ClassDdrTest, Zlvn05Lines) {
  Expose({CountForm::Units, 2048, 0, 16384, 614400});
  EnableZELVICMessage(1);
  testing::internal::CaptureStderr();
  const bool frame = Read(kRows[0], 640, 480, 614400).frame;
  const std::string log = testing::internal::GetCapturedStderr();
  EnableZELVICMessage(0);
  EXPECT_TRUE(frame);
  const std::string head = "ZELVIC | ZLVN05 | GetSingleFrame |";
  std::vector<std::string> want = {" Approx DDR 300 ",
                                   " Approx DDR Target 190 ",
                                   " Begin Trasnfer Data From DDR to computer  DDR  308",
                                   " TotalRead  37",
                                   " TotalRead  37  l=16384",
                                   " start_position  16383",
                                   " TotalRead  1  l=16384",
                                   "  DDR Data Remain  12",
                                   " Finished BIG PACKAGE Read. TotalReadBytes 589824",
                                   " DDR Data Remain  12",
                                   " DDR Data Remain read : total  12",
                                   " DDR Data Remain read : total  11",
                                   " DDR Data Remain read : total  0",
                                   " DDR Data Remain 2  0",
                                   " Finished All Read. TotalReadBytes 614400",
                                   " DDR remain after usb read 0"};
  size_t at = 0, next = 0;
  for (size_t end; (end = log.find('\n', at)) != std::string::npos && next < want.size(); at = end + 1) {
    const std::string line = log.substr(at, end - at);
    if (line.find("ZLVN05") == std::string::npos) continue;
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    if (line == head + want[next]) next++;
  }
  EXPECT_EQ(next, want.size()) << "missing: " << (next < want.size() ? want[next] : "") << "\n" << log;
}

// A marker block restarts the copy at 0; found before the row's threshold
// the frame area is cleared first, from there on it is kept.
TEST_F(ClassDdrTest, HeadMarkerRestartClearsBelowTheThreshold) {
  // The camera counts whole 2 KiB units; it sends less than the frame area,
  // so what the restart left shows.
  const uint64_t sent = 90112, area = 100000;
  for (const Row& row : kRows) {
    // Whole 16 KiB blocks in front of the head block, whose last byte then
    // comes at lead + 16383.
    for (uint64_t lead : {uint64_t{32768}, row.clearBelow - 16384, row.clearBelow}) {
      SCOPED_TRACE(std::string(row.name) + ", lead " + std::to_string(lead));
      memset(lib().rawarray, kFill, lib().memlength);
      Expose({row.form, 2048, lead, 16384, sent});
      EXPECT_TRUE(Read(row, 250, 200, area).frame);
      ExpectFrameBytes(0, sent);
      if (lead + 16383 < row.clearBelow) {
        ExpectFilled(sent, area - sent, 0);
      } else {
        for (uint64_t i = sent; i < area; i++) ASSERT_EQ(lib().rawarray[i], ddrsim::LeadByte(i)) << i;
      }
    }
  }
}

// A fill count beyond the buffer: the copy stops at its end and the rest is
// read and dropped (AddressSanitizer watches the buffer's end).
TEST_F(ClassDdrTest, MoreThanTheBufferHolds) {
  for (const Row& row : kRows) {
    for (uint32_t head : {16384u, 0u}) {
      SCOPED_TRACE(std::string(row.name) + ", head " + std::to_string(head));
      Buffers(300000);
      Expose({row.form, 2048, 0, head, 1024000});
      EXPECT_TRUE(Read(row, 1000, 512, 1024000).frame);
      ExpectFrameBytes(0, 300000);
      EXPECT_EQ(model().Drained(), model().Content());
    }
  }
}

// A cancel in either wait ends the read there; in the block or tail reads
// it ends them. Either way no frame.
TEST_F(ClassDdrTest, CancelInEachWaitAndLoop) {
  using K = ddrsim::Event::Kind;
  struct Case {
    const char* name;
    K at;
    size_t index;
    size_t reads;  // bulk reads made
    int state;     // exposurestate after
  };
  // 640 x 480: 37 big blocks then 12 small ones.
  const Case cases[] = {{"fill wait", K::Count, 1, 0, 2},
                        {"stable wait", K::Count, 3, 0, 2},
                        {"first block", K::Block, 1, 1, 4},
                        {"block reads", K::Block, 7, 7, 4},
                        {"tail reads", K::Block, 40, 40, 4}};
  for (const Row& row : kRows) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(row.name) + ", " + c.name);
      model().SetHook([this, c](const ddrsim::Event& e) {
        if (e.kind == c.at && e.index == c.index) lib().CancelExposing(h());
      });
      Expose({row.form, 2048, 0, 16384, 614400});
      const size_t before = model().CountReads();
      const zlvtddr::Outcome out = Read(row, 640, 480, 614400);
      EXPECT_FALSE(out.frame);
      EXPECT_FALSE(out.lost);
      EXPECT_EQ(BulkReads(), c.reads);
      EXPECT_EQ(lib().exposurestate.load(), c.state);
      if (c.at == K::Count) {
        // Nothing more is asked once a wait was cancelled.
        EXPECT_EQ(model().CountReads() - before, c.index);
      }
      model().SetHook(nullptr);
    }
  }
}

// Bulk reads that keep failing end the read: the camera is taken as lost.
TEST_F(ClassDdrTest, ReadsThatKeepFailing) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Expose({row.form, 2048, 0, 16384, 614400});
    model().FailAlways(sim::Match::Endpoint(0x81), sim::Fault::Stall());
    const zlvtddr::Outcome out = Read(row, 640, 480, 614400);
    EXPECT_FALSE(out.frame);
    EXPECT_TRUE(out.lost);
    EXPECT_EQ(BulkReads(), 50u);
    model().ClearFaults();
  }
}

// A memory that never fills: the wait ends at the frame limit (on the
// library's clock), the read finds nothing, and that is no frame.
TEST_F(ClassDdrTest, AMemoryThatNeverFills) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Layout l{row.form, 2048, 0, 0, 0};
    l.countBias = 5;
    l.fillReads = 0;
    Expose(l);
    const zlvtddr::Outcome out = Read(row, 640, 480, 614400);
    EXPECT_FALSE(out.frame);
    const std::vector<double> t = model().CountTimes();
    ASSERT_GE(t.size(), 2u);
    EXPECT_GE(t.back() - t.front(), kZlvFrameLimitMs - 400);
    EXPECT_LT(t.back() - t.front(), 2 * kZlvFrameLimitMs);
  }
}

// An unplug in the block reads (one per test: the camera stays gone).
TEST_F(ClassDdrTest, UnplugMidRead) {
  const Row& row = kRows[0];
  Expose({CountForm::Units, 2048, 0, 16384, 614400});
  model().FailNext(sim::Match::Endpoint(0x81), sim::Fault::Unplug(), 1, 5);
  const zlvtddr::Outcome out = Read(row, 640, 480, 614400);
  EXPECT_FALSE(out.frame);
  EXPECT_TRUE(out.lost);
  EXPECT_EQ(BulkReads(), 6u);
  EXPECT_FALSE(device_->present());
}

}  // namespace
