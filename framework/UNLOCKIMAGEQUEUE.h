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
  // Consumer side: copies up to length held bytes, returns the bytes copied.
  uint32_t Get(uint8_t* destination, uint32_t length);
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
