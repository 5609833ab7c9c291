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

uint32_t UnlockImageQueue::Put(const uint8_t* data, uint32_t length) {
  uint32_t n = 0;
  if (buffer != nullptr && size != 0 && data != nullptr) {
    uint32_t cin = in.load(std::memory_order_relaxed);
    uint32_t held = cin - out.load(std::memory_order_acquire);
    // Counts reset under a running side can claim more than the ring holds;
    // copy nothing then rather than run past the buffer.
    n = held <= size ? std::min(length, size - held) : 0;
    uint32_t offset = cin & (size - 1);
    uint32_t first = std::min(n, size - offset);
    memcpy(buffer + offset, data, first);
    memcpy(buffer, data + first, n - first);
    in.store(cin + n, std::memory_order_release);
  }
  ZlvLog(4, "UNLOCKIMAGEQUEUE", "Put", " len %x", n);
  return n;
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
