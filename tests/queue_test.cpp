// The frame queue: sizing, the ring positions across wraps, refusals of an
// empty or broken queue, and one producer with one consumer moving frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "UNLOCKIMAGEQUEUE.h"
#include "ZELVICSDK.h"

namespace {

class QueueTest : public testing::Test {
 protected:
  // Every Put and Get logs a line; only the test of the lines wants them.
  void SetUp() override { EnableZELVICMessage(0); }
  void TearDown() override { EnableZELVICMessage(1); }
};

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

TEST_F(QueueTest, InitializeRoundsUpToAPowerOfTwo) {
  struct Case {
    int32_t n;
    uint32_t size;
  };
  const Case cases[] = {{4096, 4096}, {5000, 8192}, {1, 1},       {3, 4},
                        {0, 0},       {-1, 0},      {-4096, 0},   {std::numeric_limits<int32_t>::min(), 0},
                        {65537, 131072}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    UnlockImageQueue q;
    q.in = 7;
    q.out = 3;
    EXPECT_TRUE(q.Initialize(c.n));
    EXPECT_EQ(q.size, c.size);
    EXPECT_EQ(q.in.load(), 0u);
    EXPECT_EQ(q.out.load(), 0u);
    if (c.size != 0) {
      EXPECT_NE(q.buffer, nullptr);
    }
  }
}

TEST_F(QueueTest, QueueWithoutStorageCopiesNothing) {
  // Never initialised, initialised to size 0, and torn down after use.
  UnlockImageQueue fresh;
  UnlockImageQueue empty;
  ASSERT_TRUE(empty.Initialize(0));
  UnlockImageQueue torn;
  ASSERT_TRUE(torn.Initialize(64));
  std::vector<uint8_t> data = Bytes(16, 1);
  ASSERT_EQ(torn.Put(data.data(), 16), 16u);
  torn.DeInitialize();
  EXPECT_EQ(torn.buffer, nullptr);
  EXPECT_EQ(torn.size, 0u);
  EXPECT_EQ(torn.Held(), 0u);

  for (UnlockImageQueue* q : {&fresh, &empty, &torn}) {
    std::vector<uint8_t> out(16, 0xEE);
    EXPECT_EQ(q->Put(data.data(), 16), 0u);
    EXPECT_EQ(q->Get(out.data(), 16), 0u);
    EXPECT_EQ(q->in.load(), 0u);
    EXPECT_EQ(q->out.load(), 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
  }
}

TEST_F(QueueTest, NullDataOrDestinationCopiesNothing) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  EXPECT_EQ(q.Put(nullptr, 8), 0u);
  EXPECT_EQ(q.in.load(), 0u);
  std::vector<uint8_t> data = Bytes(8, 1);
  ASSERT_EQ(q.Put(data.data(), 8), 8u);
  EXPECT_EQ(q.Get(nullptr, 8), 0u);
  EXPECT_EQ(q.out.load(), 0u);
}

TEST_F(QueueTest, PutAcrossTheRingEndSplitsTheCopy) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  memset(q.buffer, 0, 16);
  q.in = 12;
  q.out = 8;
  std::vector<uint8_t> data = Bytes(10, 0xA0);
  EXPECT_EQ(q.Put(data.data(), 10), 10u);
  EXPECT_EQ(q.in.load(), 22u);
  EXPECT_EQ(q.out.load(), 8u);
  // First 4 bytes at offsets 12-15, the other 6 at 0-5; 6-11 untouched.
  EXPECT_EQ(0, memcmp(q.buffer + 12, data.data(), 4));
  EXPECT_EQ(0, memcmp(q.buffer, data.data() + 4, 6));
  EXPECT_EQ(std::vector<uint8_t>(q.buffer + 6, q.buffer + 12), std::vector<uint8_t>(6, 0));
}

TEST_F(QueueTest, PutAndGetCopyOnlyWhatFitsOrIsHeld) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  std::vector<uint8_t> data = Bytes(32, 1);
  EXPECT_EQ(q.Put(data.data(), 10), 10u);
  EXPECT_EQ(q.Put(data.data() + 10, 10), 6u);  // full
  EXPECT_EQ(q.Put(data.data(), 1), 0u);
  EXPECT_EQ(q.Held(), 16u);
  std::vector<uint8_t> out(32, 0);
  EXPECT_EQ(q.Get(out.data(), 5), 5u);
  EXPECT_EQ(q.Get(out.data() + 5, 32), 11u);
  EXPECT_EQ(0, memcmp(out.data(), data.data(), 16));
  EXPECT_EQ(q.Held(), 0u);
}

TEST_F(QueueTest, GetOnAnEmptyRingChangesNothing) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  q.in = 5;
  q.out = 5;
  std::vector<uint8_t> out(8, 0xEE);
  EXPECT_EQ(q.Get(out.data(), 8), 0u);
  EXPECT_EQ(q.in.load(), 5u);
  EXPECT_EQ(q.out.load(), 5u);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
}

TEST_F(QueueTest, CountsKeepWorkingAcrossThe32BitWrap) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(64));
  const uint32_t top = 0xFFFFFFFFu;
  q.in = top - 15;  // 16 below 2^32
  q.out = top - 31;  // 32 below 2^32
  EXPECT_EQ(q.Held(), 16u);

  // Fill to the brim across the wrap of `in`, then drain across the wrap of `out`.
  std::vector<uint8_t> a = Bytes(48, 0x10);
  EXPECT_EQ(q.Put(a.data(), 100), 48u);
  EXPECT_EQ(q.in.load(), 32u);
  EXPECT_EQ(q.Held(), 64u);
  std::vector<uint8_t> out(64);
  EXPECT_EQ(q.Get(out.data(), 16), 16u);  // the 16 bytes held before
  EXPECT_EQ(q.Get(out.data(), 64), 48u);
  EXPECT_EQ(q.out.load(), 32u);
  EXPECT_EQ(0, memcmp(out.data(), a.data(), 48));
}

TEST_F(QueueTest, CountsThatClaimMoreThanTheRingCopyNothing) {
  // Counts reset by someone else while the other side ran: `in - out` no
  // longer describes the ring, and no copy may leave the buffer.
  struct Case {
    uint32_t in, out;
  };
  const Case cases[] = {{64, 0}, {0, 100}, {17, 0}, {0x80000000u, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " " << c.out);
    UnlockImageQueue q;
    ASSERT_TRUE(q.Initialize(16));
    q.in = c.in;
    q.out = c.out;
    std::vector<uint8_t> data(64, 1);
    std::vector<uint8_t> out(64, 0);
    EXPECT_EQ(q.Put(data.data(), 64), 0u);
    EXPECT_EQ(q.Get(out.data(), 64), 0u);
    EXPECT_EQ(q.in.load(), c.in);
    EXPECT_EQ(q.out.load(), c.out);
    // The consumer recovers by moving its own position.
    q.Discard();
    EXPECT_EQ(q.Put(data.data(), 64), 16u);
  }
}

TEST_F(QueueTest, PutAndGetLogTheBytesCopied) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  std::vector<uint8_t> data = Bytes(26, 1);
  EnableZELVICMessage(1);
  testing::internal::CaptureStderr();
  q.Put(data.data(), 26);
  q.Get(data.data(), 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZELVIC|UNLOCKIMAGEQUEUE|Put| len 10\n"
            "ZELVIC|UNLOCKIMAGEQUEUE|Put|Get len a\n");
}

// Frame layout of the threaded tests: length, sequence number, payload, sum.
constexpr size_t kHeader = 8;
constexpr size_t kTrailer = 4;

uint32_t Checksum(const uint8_t* p, size_t n) {
  uint32_t s = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < n; ++i) s = (s ^ p[i]) * 16777619u;
  return s;
}

std::vector<uint8_t> MakeFrame(uint32_t seq, size_t payload, std::mt19937& rng) {
  std::vector<uint8_t> f(kHeader + payload + kTrailer);
  uint32_t len = static_cast<uint32_t>(f.size());
  memcpy(f.data(), &len, 4);
  memcpy(f.data() + 4, &seq, 4);
  for (size_t i = 0; i < payload; i += 4) {
    uint32_t r = rng();
    memcpy(f.data() + kHeader + i, &r, std::min<size_t>(4, payload - i));
  }
  uint32_t sum = Checksum(f.data(), kHeader + payload);
  memcpy(f.data() + kHeader + payload, &sum, 4);
  return f;
}

// Runs `produce` on its own thread and `consume` on this one. Either side
// gives up when the other has failed, so a fault ends the test instead of
// hanging it; each returns an empty string or what went wrong.
template <typename P, typename C>
void RunPair(P produce, C consume) {
  std::atomic<bool> failed{false};
  std::string producer_error;
  std::thread producer([&] {
    producer_error = produce(failed);
    if (!producer_error.empty()) failed = true;
  });
  std::string consumer_error = consume(failed);
  if (!consumer_error.empty()) failed = true;
  producer.join();
  EXPECT_EQ(producer_error, "");
  EXPECT_EQ(consumer_error, "");
}

// Both sides as the stream uses them: the producer puts a frame only when it
// fits whole, the consumer takes one only when it is held whole. Every frame
// must arrive in order, intact, and with every copy complete.
TEST_F(QueueTest, OneProducerOneConsumerPassWholeFramesIntact) {
  constexpr uint32_t kFrames = 3000;
  constexpr size_t kMaxPayload = 30000;
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(65536));

  auto produce = [&](std::atomic<bool>& failed) -> std::string {
    std::mt19937 rng(1);
    for (uint32_t seq = 0; seq < kFrames; ++seq) {
      std::vector<uint8_t> f = MakeFrame(seq, rng() % kMaxPayload, rng);
      while (q.size - q.Held() < f.size()) {
        if (failed) return "";
        std::this_thread::yield();
      }
      if (q.Put(f.data(), static_cast<uint32_t>(f.size())) != f.size()) return "short put of frame " + std::to_string(seq);
    }
    return "";
  };

  auto consume = [&](std::atomic<bool>& failed) -> std::string {
    std::vector<uint8_t> f(kHeader + kMaxPayload + kTrailer);
    for (uint32_t seq = 0; seq < kFrames; ++seq) {
      std::string at = " at frame " + std::to_string(seq);
      while (q.Held() < kHeader) {
        if (failed) return "producer failed" + at;
        std::this_thread::yield();
      }
      if (q.Get(f.data(), kHeader) != kHeader) return "short header get" + at;
      uint32_t len = 0, got_seq = 0, sum = 0;
      memcpy(&len, f.data(), 4);
      memcpy(&got_seq, f.data() + 4, 4);
      if (len < kHeader + kTrailer || len > f.size()) return "bad length" + at;
      if (got_seq != seq) return "got frame " + std::to_string(got_seq) + at;
      // A frame is put in one piece, so its header shows only with all of it.
      if (q.Held() < len - kHeader) return "frame held in part" + at;
      if (q.Get(f.data() + kHeader, len - kHeader) != len - kHeader) return "short get" + at;
      memcpy(&sum, f.data() + len - kTrailer, 4);
      if (sum != Checksum(f.data(), len - kTrailer)) return "checksum" + at;
    }
    return q.Held() == 0 ? "" : "bytes left over";
  };
  RunPair(produce, consume);
}

// The same ring as a byte stream with copies cut short at every size: a
// pseudo-random byte sequence must come out exactly as it went in.
TEST_F(QueueTest, OneProducerOneConsumerStreamBytesInPieces) {
  constexpr size_t kTotal = 24u << 20;
  constexpr size_t kMaxChunk = 6000;
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(4096));
  auto byte_at = [](size_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); };

  auto produce = [&](std::atomic<bool>& failed) -> std::string {
    std::mt19937 rng(2);
    std::vector<uint8_t> chunk(kMaxChunk);
    size_t sent = 0;
    while (sent < kTotal) {
      size_t n = std::min<size_t>(rng() % kMaxChunk + 1, kTotal - sent);
      for (size_t i = 0; i < n; ++i) chunk[i] = byte_at(sent + i);
      for (size_t done = 0; done < n;) {
        uint32_t k = q.Put(chunk.data() + done, static_cast<uint32_t>(n - done));
        if (k > n - done) return "put more than asked";
        done += k;
        if (k == 0) {
          if (failed) return "";
          std::this_thread::yield();
        }
      }
      sent += n;
    }
    return "";
  };

  auto consume = [&](std::atomic<bool>& failed) -> std::string {
    std::mt19937 rng(3);
    std::vector<uint8_t> chunk(kMaxChunk);
    for (size_t got = 0; got < kTotal;) {
      uint32_t want = static_cast<uint32_t>(rng() % kMaxChunk + 1);
      uint32_t n = q.Get(chunk.data(), want);
      if (n > want) return "got more than asked";
      for (uint32_t i = 0; i < n; ++i)
        if (chunk[i] != byte_at(got + i)) return "wrong byte at " + std::to_string(got + i);
      got += n;
      if (n == 0) {
        if (failed) return "producer failed";
        std::this_thread::yield();
      }
    }
    return "";
  };
  RunPair(produce, consume);
}

}  // namespace

// The forms without a copy, raced as the stream uses them: the producer
// writes each frame ahead of the write position in packet-sized pieces and
// commits it whole (as the assembler does), the consumer reads each frame in
// place, where the ring holds it (split at the ring's end), and only then
// gives it back. A producer that wrote into bytes still being read, or a
// consumer that saw a frame before its commit, breaks a checksum.
TEST_F(QueueTest, WriteAheadAndInPlaceReadsPassWholeFramesIntact) {
  constexpr uint32_t kFrames = 3000;
  constexpr size_t kMaxPayload = 30000;
  constexpr uint32_t kPiece = 1000;
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(65536));

  auto produce = [&](std::atomic<bool>& failed) -> std::string {
    std::mt19937 rng(4);
    for (uint32_t seq = 0; seq < kFrames; ++seq) {
      std::vector<uint8_t> f = MakeFrame(seq, rng() % kMaxPayload, rng);
      const uint32_t n = static_cast<uint32_t>(f.size());
      while (q.Room() < n) {
        if (failed) return "";
        std::this_thread::yield();
      }
      for (uint32_t at = 0; at < n; at += kPiece) q.WriteAhead(at, f.data() + at, std::min(kPiece, n - at));
      if (q.Commit(n) != n) return "short commit of frame " + std::to_string(seq);
    }
    return "";
  };

  auto consume = [&](std::atomic<bool>& failed) -> std::string {
    std::vector<uint8_t> f(kHeader + kMaxPayload + kTrailer);
    uint32_t wrapped = 0;
    for (uint32_t seq = 0; seq < kFrames; ++seq) {
      const std::string at = " at frame " + std::to_string(seq);
      UnlockImageQueue::Span head;
      while (!q.Take(kHeader, &head)) {
        if (failed) return "producer failed" + at;
        std::this_thread::yield();
      }
      auto copy = [](const UnlockImageQueue::Span& s, uint8_t* to) {
        memcpy(to, s.a, s.first);
        memcpy(to + s.first, s.b, s.length - s.first);
      };
      copy(head, f.data());
      uint32_t len = 0, got_seq = 0, sum = 0;
      memcpy(&len, f.data(), 4);
      memcpy(&got_seq, f.data() + 4, 4);
      if (len < kHeader + kTrailer || len > f.size()) return "bad length" + at;
      if (got_seq != seq) return "got frame " + std::to_string(got_seq) + at;
      UnlockImageQueue::Span whole;
      if (!q.Take(len, &whole)) return "frame held in part" + at;
      if (whole.a != head.a) return "the frame moved" + at;
      copy(whole, f.data());
      if (whole.first < whole.length) ++wrapped;
      // Still in the ring: the producer must not have written over it.
      memcpy(&sum, f.data() + len - kTrailer, 4);
      if (sum != Checksum(f.data(), len - kTrailer)) return "checksum" + at;
      q.Release(len);
    }
    if (wrapped == 0) return "no frame crossed the ring's end";
    return q.Held() == 0 ? "" : "bytes left over";
  };
  RunPair(produce, consume);
}

// Take refuses what is not held whole and takes nothing then; Release gives
// back no more than is held; both forms log as Put and Get do.
TEST_F(QueueTest, TakeReleaseAndCommitCountAndLogAsGetAndPut) {
  UnlockImageQueue q;
  ASSERT_TRUE(q.Initialize(16));
  UnlockImageQueue::Span s;
  EnableZELVICMessage(1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(q.Take(1, &s));
  const std::vector<uint8_t> data = Bytes(12, 1);
  q.WriteAhead(0, data.data(), 12);
  EXPECT_EQ(q.Held(), 0u);  // written ahead, not handed over
  EXPECT_EQ(q.Commit(12), 12u);
  EXPECT_FALSE(q.Take(13, &s));
  ASSERT_TRUE(q.Take(10, &s));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZELVIC|UNLOCKIMAGEQUEUE|Put|Get len 0\n"
            "ZELVIC|UNLOCKIMAGEQUEUE|Put| len c\n"
            "ZELVIC|UNLOCKIMAGEQUEUE|Put|Get len 0\n"
            "ZELVIC|UNLOCKIMAGEQUEUE|Put|Get len a\n");
  EnableZELVICMessage(0);
  EXPECT_EQ(s.a, q.buffer);
  EXPECT_EQ(s.first, 10u);
  EXPECT_EQ(std::vector<uint8_t>(s.a, s.a + 10), Bytes(10, 1));
  EXPECT_EQ(q.Held(), 12u);  // taken, not yet given back
  q.Release(10);
  EXPECT_EQ(q.Held(), 2u);
  // 14 bytes of room: a commit of more hands over only what fits.
  EXPECT_EQ(q.Room(), 14u);
  q.WriteAhead(0, data.data(), 12);
  EXPECT_EQ(q.Commit(20), 14u);
  ASSERT_TRUE(q.Take(16, &s));
  EXPECT_EQ(s.a, q.buffer + 10);
  EXPECT_EQ(s.first, 6u);  // the rest wraps to the start
  EXPECT_EQ(s.b, q.buffer);
  q.Release(100);
  EXPECT_EQ(q.Held(), 0u);
}
