#include "UNLOCKIMAGEQUEUE.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ZLVLOG.h"

UnlockImageQueue::~UnlockImageQueue() { free(buffer); }

bool UnlockImageQueue::Initialize(int32_t n) {
  free(buffer);
  buffer = nullptr;
  size = 0;
  in.store(0);
  out.store(0);
  if (n <= 0) return true;
  uint64_t s = 1;
  while (s < static_cast<uint64_t>(n)) s <<= 1;
  buffer = static_cast<uint8_t*>(malloc(s));
  if (buffer == nullptr) return false;
  size = static_cast<uint32_t>(s);
  return true;
}

void UnlockImageQueue::DeInitialize() {
  free(buffer);
  buffer = nullptr;
  size = 0;
  in.store(0);
  out.store(0);
}

uint32_t UnlockImageQueue::Room() const {
  if (buffer == nullptr || size == 0) return 0;
  const uint32_t held = in.load(std::memory_order_relaxed) - out.load(std::memory_order_acquire);
  // Counts reset under a running side can claim more than the ring holds;
  // there is no room then rather than room past the buffer.
  return held <= size ? size - held : 0;
}

void UnlockImageQueue::WriteAhead(uint32_t at, const uint8_t* data, uint32_t n) {
  if (buffer == nullptr || size == 0 || data == nullptr || n == 0) return;
  const uint32_t offset = (in.load(std::memory_order_relaxed) + at) & (size - 1);
  const uint32_t first = std::min(n, size - offset);
  memcpy(buffer + offset, data, first);
  memcpy(buffer, data + first, n - first);
}

uint32_t UnlockImageQueue::Commit(uint32_t length) {
  const uint32_t n = std::min(length, Room());
  in.store(in.load(std::memory_order_relaxed) + n, std::memory_order_release);
  ZlvLog(4, "UNLOCKIMAGEQUEUE", "Put", " len %x", n);
  return n;
}

uint32_t UnlockImageQueue::Put(const uint8_t* data, uint32_t length) {
  if (data == nullptr) {
    ZlvLog(4, "UNLOCKIMAGEQUEUE", "Put", " len %x", 0);
    return 0;
  }
  const uint32_t n = std::min(length, Room());
  WriteAhead(0, data, n);
  return Commit(n);
}

bool UnlockImageQueue::Take(uint32_t length, Span* span) {
  bool taken = false;
  if (buffer != nullptr && size != 0 && span != nullptr) {
    const uint32_t cout = out.load(std::memory_order_relaxed);
    const uint32_t held = in.load(std::memory_order_acquire) - cout;
    taken = held <= size && held >= length;
    if (taken) {
      const uint32_t offset = cout & (size - 1);
      *span = Span{buffer + offset, std::min(length, size - offset), buffer, length};
    }
  }
  ZlvLog(4, "UNLOCKIMAGEQUEUE", "Put", "Get len %x", taken ? length : 0);
  return taken;
}

void UnlockImageQueue::Release(uint32_t length) {
  if (buffer == nullptr || size == 0) return;
  const uint32_t cout = out.load(std::memory_order_relaxed);
  const uint32_t held = in.load(std::memory_order_acquire) - cout;
  out.store(cout + (held <= size ? std::min(length, held) : 0), std::memory_order_release);
}

uint32_t UnlockImageQueue::Get(uint8_t* destination, uint32_t length) {
  uint32_t n = 0;
  if (buffer != nullptr && size != 0 && destination != nullptr) {
    uint32_t cout = out.load(std::memory_order_relaxed);
    uint32_t held = in.load(std::memory_order_acquire) - cout;
    n = held <= size ? std::min(length, held) : 0;
    uint32_t offset = cout & (size - 1);
    uint32_t first = std::min(n, size - offset);
    memcpy(destination, buffer + offset, first);
    memcpy(destination + first, buffer, n - first);
    out.store(cout + n, std::memory_order_release);
  }
  ZlvLog(4, "UNLOCKIMAGEQUEUE", "Put", "Get len %x", n);
  return n;
}

void UnlockImageQueue::Discard() { out.store(in.load(std::memory_order_acquire), std::memory_order_release); }
