// Lock-free single-producer, single-consumer byte ring carrying assembled
// frames from a device's streaming thread to its frame reader.
#pragma once
#include <atomic>
#include <cstdint>

class UnlockImageQueue {
 public:
  UnlockImageQueue() = default;
  virtual ~UnlockImageQueue();
  UnlockImageQueue(const UnlockImageQueue&) = delete;
  UnlockImageQueue& operator=(const UnlockImageQueue&) = delete;

  // Allocates a ring of n bytes rounded up to a power of two (0 for n <= 0).
  bool Initialize(int32_t n);
  void DeInitialize();
  // Producer side: copies as much as fits, returns the bytes copied.
  uint32_t Put(const uint8_t* data, uint32_t length);
  // Producer side, the form without a copy: writes n bytes `at` bytes past
  // the write position, into room no reader sees yet; the caller keeps at + n
  // within Room() as it stood before. Commit then hands over the first
  // `length` bytes written (up to the room, which only grows meanwhile), and
  // returns the bytes handed over, as Put does.
  uint32_t Room() const;
  void WriteAhead(uint32_t at, const uint8_t* data, uint32_t n);
  uint32_t Commit(uint32_t length);
  // Consumer side: copies up to length held bytes, returns the bytes copied.
  uint32_t Get(uint8_t* destination, uint32_t length);
  // Consumer side, the form without a copy: the next length held bytes in
  // place, as the ring holds them: `first` bytes at `a`, the rest at `b` (the
  // start of the ring) when they wrap. False, with nothing taken, when fewer
  // are held; logs as Get does. The bytes stay the consumer's, and the
  // producer keeps off them, until Release(length) hands them back.
  struct Span {
    const uint8_t* a = nullptr;
    uint32_t first = 0;
    const uint8_t* b = nullptr;
    uint32_t length = 0;
  };
  bool Take(uint32_t length, Span* span);
  void Release(uint32_t length);
  // Consumer side: drops everything held by moving the read position up to
  // the write position, so the producer may keep running.
  void Discard();
  // Bytes held (in - out, wrapping).
  uint32_t Held() const {
    return in.load(std::memory_order_acquire) - out.load(std::memory_order_acquire);
  }

  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  // Free-running counts; each side advances only its own.
  std::atomic<uint32_t> in{0};
  std::atomic<uint32_t> out{0};
};
