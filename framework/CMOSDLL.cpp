#include "CMOSDLL.h"

#include <pthread.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ZLVBASE.h"
#include "ZLVLOG.h"
#include "ZLVRECORD.h"
#include "ZLVTIME.h"

std::atomic<uint32_t> OVERLAPS{512};

namespace {

constexpr uint8_t kMarkerUsb2[4] = {0xAA, 0x11, 0xCC, 0xEE};
constexpr uint8_t kMarkerLong[5] = {0x55, 0x44, 0x33, 0x22, 0x11};
constexpr uint8_t kMarkerUsb3[4] = {0xEE, 0x11, 0xDD, 0x22};
constexpr uint8_t PCIEPicHead[8] = {0x44, 0x44, 0x55, 0x55, 0x22, 0xDD, 0x11, 0xEE};
constexpr uint8_t PCIEPicTail[8] = {0x22, 0xDD, 0x11, 0xEE, 0x77, 0x77, 0x66, 0x66};

struct PidCode {
  uint16_t pid;
  int16_t code;
};
constexpr PidCode kStreamTypes[] = {
    {0x1623, 200}, {0x8311, 201}, {0x8323, 202}, {0x2951, 203}, {0x1671, 204}, {0xA815, 205}, {0x1633, 206},
    {0x1651, 207}, {0x9001, 208}, {0x6953, 299}, {0x0921, 355}, {0x0951, 355}, {0x0941, 359}, {0x0931, 359},
    {0x0175, 900}, {0xC175, 900}, {0x0179, 910}, {0xC179, 910}, {0x0225, 920}, {0xC225, 920}, {0x0186, 931},
    {0x0205, 933}, {0xC401, 933}, {0x4201, 933}, {0x4041, 933}, {0x2021, 933}, {0xC551, 933}, {0x4203, 933},
    {0x6061, 933}, {0xC601, 933}, {0xC412, 933}, {0xC414, 933}, {0xC269, 933}, {0x0411, 933}, {0x0433, 933},
    {0x0343, 933}, {0x0291, 934}, {0xC291, 934}, {0xC164, 934}, {0xC166, 936}, {0xC368, 937}, {0x5301, 937},
    {0xC295, 937}, {0xC248, 937}, {0xC168, 937}, {0xC129, 937}, {0xC36A, 937}, {0xC184, 938},
};
// Cameras of the other stream types whose frames carry no marker copy in front.
constexpr uint16_t kNoMarkerCopy[] = {0x5301, 0x0205, 0xC551, 0xC166, 0x2021, 0x4041, 0x4203, 0x6061,
                                      0xC601, 0xC412, 0xC414, 0x0411, 0x0433, 0x0343, 0xC36A, 0xC368};

bool Padded(int32_t streamtype) { return streamtype >= 200 && streamtype <= 299; }

constexpr int kMaxDevices = ZELVIC_MAX_DEVICES;

// Per-record coordination that the record's polled words cannot give.
struct StreamSync {
  // Held by InitAsyZCamLive, BeginAsyZCamLive and StopAsyZCamLive, so that
  // two host threads never rebuild one stream at once.
  std::mutex control;
  // Guards the transfer slots, and orders each resubmission against the
  // cancel pass of a stop: a transfer is either resubmitted before the pass
  // (and cancelled by it) or sees the stream stopped.
  std::mutex slots;
  // Consumer side of the queue against its re-initialisation.
  std::mutex reader;
  // Capacity of RawData and number of transfers the pool was made for.
  uint64_t rawcap = 0;
  uint32_t poolcount = 0;
  // The frame being assembled writes its image straight into the queue's
  // free room: decided as its image begins (event thread only).
  bool intoqueue = false;
};
StreamSync g_sync[kMaxDevices];

// The transfer's record and slot travel in its user data.
void* TransferTag(int index, uint32_t slot) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(slot) * kMaxDevices + static_cast<uintptr_t>(index));
}
int TagIndex(const libusb_transfer* t) {
  return static_cast<int>(reinterpret_cast<uintptr_t>(t->user_data) % kMaxDevices);
}
uint32_t TagSlot(const libusb_transfer* t) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t->user_data) / kMaxDevices);
}

// A transfer leaves the stream: its slot is cleared, it is freed and only
// then uncounted, so that a zero count means every transfer is gone.
void EndTransfer(libusb_transfer* t) {
  const int index = TagIndex(t);
  const uint32_t slot = TagSlot(t);
  StreamRecord& r = *ZlvStreamAt(index);
  {
    std::lock_guard<std::mutex> lock(g_sync[index].slots);
    if (slot < ZELVIC_MAX_OVERLAPS && r.transfers[slot] == t) r.transfers[slot] = nullptr;
  }
  libusb_free_transfer(t);
  r.evtnumflag.fetch_sub(1, std::memory_order_acq_rel);
}

// The log's name of a transfer's end other than completion.
const char* StatusName(libusb_transfer_status status) {
  static constexpr struct {
    libusb_transfer_status status;
    const char* name;
  } kNames[] = {{LIBUSB_TRANSFER_TIMED_OUT, "LIBUSB_TRANSFER_TIMED_OUT"},
                {LIBUSB_TRANSFER_ERROR, "LIBUSB_TRANSFER_ERROR"},
                {LIBUSB_TRANSFER_STALL, "LIBUSB_TRANSFER_STALL"},
                {LIBUSB_TRANSFER_NO_DEVICE, "LIBUSB_TRANSFER_NO_DEVICE"},
                {LIBUSB_TRANSFER_OVERFLOW, "LIBUSB_TRANSFER_OVERFLOW"}};
  for (const auto& n : kNames) {
    if (n.status == status) return n.name;
  }
  return "LIBUSB_OTHER_STATUS";
}

// True when the transfer is in flight again.
bool ResubmitIfLive(libusb_transfer* t) {
  const int index = TagIndex(t);
  std::lock_guard<std::mutex> lock(g_sync[index].slots);
  if (!ZlvStreamAt(index)->Live.load(std::memory_order_acquire)) return false;
  const int rc = libusb_submit_transfer(t);
  if (rc == 0) return true;
  ZlvLog(4, "CMOSDLL", "asyImageDataCallBack", "libusb submit transfer failed");
  if (rc == LIBUSB_ERROR_NO_DEVICE) ZlvStreamFoundGone(index);
  return false;
}

// Wait for the record's event thread to finish its drain. False when it did
// not end in time; it then finishes on its own and frees the pool itself.
bool WaitEventThread(StreamRecord& r) {
  const double deadline = zlvtime::NowMs() + 10000.0;
  while (r.iothreadalive.load(std::memory_order_acquire) != 0) {
    if (zlvtime::NowMs() > deadline) return false;
    zlvtime::SleepMs(10);
  }
  return true;
}

// Ends the transport of a running stream: no more resubmissions, every
// transfer cancelled, and the event thread handles events until none is in
// flight, frees the transfer pool and ends. Queue, assembly buffer and frame
// geometry stay as they are. False when the drain did not finish in time.
bool HaltStream(int index) {
  StreamRecord& r = *ZlvStreamAt(index);
  r.Live.store(0, std::memory_order_release);
  if (r.asymode == 3) {
    {
      std::lock_guard<std::mutex> lock(g_sync[index].slots);
      for (libusb_transfer* t : r.transfers) {
        if (t != nullptr) libusb_cancel_transfer(t);
      }
    }
    // With nothing in flight the event thread would sleep out its time-out.
    libusb_interrupt_event_handler(nullptr);
  }
  if (WaitEventThread(r)) return true;
  ZlvLog(4, "CMOSDLL", "StopAsyZCamLive", "transfers still pending %d", r.evtnumflag.load(std::memory_order_relaxed));
  return false;
}

// Starts the event thread and the transfers of a prepared record.
int32_t StartStream(int index) {
  StreamRecord& r = *ZlvStreamAt(index);
  if (r.frameLen == 0 || r.RawData == nullptr || r.imagequeue.buffer == nullptr || r.streamtype == -1) {
    ZlvLog(4, "CMOSDLL", "BeginAsyZCamLive", "stream not prepared");
    return 0;
  }
  // A thread still draining an earlier stream owns the transfer pool.
  if (!WaitEventThread(r)) return 0;
  r.RawDataLen = Padded(r.streamtype) ? 0 : -1;
  r.picheadfound = 0;
  r.pictailfound = 0;
  {
    std::lock_guard<std::mutex> lock(g_sync[index].reader);
    r.imagequeue.in.store(0);
    r.imagequeue.out.store(0);
  }
  r.Live.store(1, std::memory_order_release);
  // Set before the thread runs, so a stop never misses it.
  r.iothreadalive.store(1, std::memory_order_release);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, IoThread, &r) != 0) {
    r.iothreadalive.store(0, std::memory_order_release);
    r.Live.store(0, std::memory_order_release);
    return 0;
  }
  r.iothread = thread;
  if (r.asymode == 3 && alloc_transfers(r.Handle()) != 0) {
    // Take back what was submitted so that the next begin starts clean.
    HaltStream(index);
    return 0;
  }
  return 1;
}

int RecordOf(void* handle) { return zelvic_handle2index(handle); }

// Whole frames only, and at most two waiting. Held bytes only shrink under a
// running producer, so a frame that fits as its image begins still fits when
// it ends.
bool FrameFits(const UnlockImageQueue& q, uint32_t L) {
  const uint32_t held = q.Held();
  return !(static_cast<uint64_t>(held) >= 2ull * L || held > q.size || q.size - held < L);
}

// Stores `length` bytes of the frame being assembled at frame offset `at`.
// The image [from, from + L) goes straight into the queue's free room when
// the frame fits there as its image begins, so it is written once; the rest,
// and the image of a frame that did not fit then, goes into RawData. Bytes
// beyond RawData are counted, not stored: the length checks then drop the
// frame.
void StoreFrameBytes(int index, const uint8_t* data, uint32_t length, uint64_t at, uint64_t from) {
  StreamRecord& r = *ZlvStreamAt(index);
  StreamSync& s = g_sync[index];
  const uint32_t L = r.frameLen;
  const uint64_t end = at + length;
  if (at <= from && from < end) s.intoqueue = r.imagequeue.buffer != nullptr && FrameFits(r.imagequeue, L);
  auto raw = [&](uint64_t b, uint64_t e) {
    if (b < e && b < s.rawcap) memcpy(r.RawData + b, data + (b - at), static_cast<size_t>(std::min(e, s.rawcap) - b));
  };
  const uint64_t ib = std::max(at, from), ie = std::min(end, from + L);
  if (s.intoqueue && ib < ie) {
    raw(at, ib);
    r.imagequeue.WriteAhead(static_cast<uint32_t>(ib - from), data + (ib - at), static_cast<uint32_t>(ie - ib));
    raw(ie, end);
  } else {
    raw(at, end);
  }
}

// The first image byte of a frame of this stream.
uint32_t ImageStart(const StreamRecord& r, uint32_t siglen) {
  return r.headerLen + (AsyFrameHasMarkerCopy(r.streamtype, r.pid) ? siglen : 0);
}

// The reader's side of one held frame: `take` runs with the queue's reader
// lock held once a whole frame is there.
template <typename Take>
uint32_t ReadHeldFrame(void* handle, bool ready, Take take) {
  const int index = RecordOf(handle);
  if (index < 0) return 0xFFFFFFFFu;
  StreamRecord& r = *ZlvStreamAt(index);
  if (!r.Live.load(std::memory_order_acquire)) {
    ZlvLog(4, "CMOSDLL", "ReadAsyZCamLiveFrame", " cydev[index].Live=false");
    return 0xFFFFFFFFu;
  }
  std::lock_guard<std::mutex> lock(g_sync[index].reader);
  const uint32_t L = r.frameLen;
  if (!ready || L == 0 || r.imagequeue.Held() < L) return 0xFFFFFFFFu;
  ZlvLog(4, "CMOSDLL", "ReadAsyZCamLiveFrame", " END  SUCCESS");
  return take(r.imagequeue, L);
}

}  // namespace

int32_t AsyStreamType(uint16_t vid, uint16_t pid) {
  if (vid != 0x1618) return -1;
  for (const PidCode& p : kStreamTypes) {
    if (p.pid == pid) return p.code;
  }
  return -1;
}

bool AsyMarkerKind(int32_t streamtype, uint32_t asymode, uint32_t frameLen, StreamMarkerKind* kind) {
  StreamMarkerKind k{};
  if ((streamtype >= 200 && streamtype <= 299) || (streamtype >= 350 && streamtype <= 400)) {
    memcpy(k.sigMarker, kMarkerUsb2, 4);
    k.sigLen = 4;
    k.endinglen = 5;
  } else if (streamtype >= 520 && streamtype <= 690) {
    memcpy(k.sigMarker, kMarkerLong, 5);
    k.sigLen = 5;
    k.endinglen = 5;
    k.headerLen = static_cast<uint32_t>(((static_cast<uint64_t>(frameLen) + 511) / 512) * 512 - frameLen);
  } else if (streamtype >= 900 && streamtype <= 999 && (asymode == 1 || asymode == 3)) {
    memcpy(k.sigMarker, kMarkerUsb3, 4);
    k.sigLen = 4;
    k.endinglen = 4;
  } else if (streamtype >= 900 && streamtype <= 999 && asymode == 5) {
    memcpy(k.sigMarker, PCIEPicHead, 8);
    memcpy(k.sigMarker2, PCIEPicTail, 8);
    k.sigLen = 8;
    k.endinglen = 16;
  } else {
    return false;
  }
  *kind = k;
  return true;
}

uint32_t AsyFrameLength(int32_t streamtype, int64_t x, int64_t y, int64_t depth) {
  if (x <= 0 || y <= 0 || depth <= 0) return 0;
  uint64_t len = static_cast<uint64_t>(x) * static_cast<uint64_t>(y) * static_cast<uint64_t>(depth) / 8;
  if (Padded(streamtype)) len = (len + ZELVIC_PAD_UNIT - 1) / ZELVIC_PAD_UNIT * ZELVIC_PAD_UNIT;
  return len <= 0xFFFFFFFFull ? static_cast<uint32_t>(len) : 0;
}

bool AsyFrameHasMarkerCopy(int32_t streamtype, uint16_t pid) {
  if (streamtype >= 200 && streamtype <= 400) return false;
  return std::find(std::begin(kNoMarkerCopy), std::end(kNoMarkerCopy), pid) == std::end(kNoMarkerCopy);
}

int32_t PrepareAsyStream(int index, uint32_t chipmemlength, int32_t x, int32_t y, int32_t depth,
                         int32_t framesize) {
  if (index < 0 || index >= kMaxDevices) return -1;
  StreamRecord& r = *ZlvStreamAt(index);
  StreamSync& s = g_sync[index];
  const int32_t type = AsyStreamType(r.vid, r.pid);
  const uint32_t frameLen = AsyFrameLength(type, x, y, depth);
  StreamMarkerKind kind{};
  const bool newKind = AsyMarkerKind(type, r.asymode, frameLen, &kind);
  const uint32_t headerLen = newKind ? kind.headerLen : r.headerLen;
  const uint32_t endinglen = newKind ? kind.endinglen : r.endinglen;
  // A whole frame as assembled: header, image, ending and the 4 bytes a
  // camera may add; more is counted but never stored.
  const uint64_t need = static_cast<uint64_t>(headerLen) + endinglen + frameLen + 4;
  const uint64_t cap = std::max<uint64_t>(chipmemlength, need);
  // A geometry that gives no frame is refused before anything changes.
  if (type != -1 && frameLen == 0) {
    ZlvLog(4, "CMOSDLL", "InitAsyZCamLive", "ERROR");
    return -1;
  }

  // Another host thread may be reading frames: rebuild under the reader lock.
  std::lock_guard<std::mutex> lock(s.reader);
  if (r.RawData == nullptr || s.rawcap < cap) {
    free(r.RawData);
    r.RawData = cap <= SIZE_MAX ? static_cast<uint8_t*>(malloc(static_cast<size_t>(cap))) : nullptr;
    s.rawcap = r.RawData != nullptr ? cap : 0;
  }
  r.chipmemlength = chipmemlength;
  // Room for two whole frames, the most the queue ever holds, so that a
  // frame is never put in part. Not the camera's whole memory: the event
  // thread writes every frame into the ring, and a ring sized for the sensor
  // (128 MiB for a window of a few MiB) makes it fault in fresh pages and
  // miss the cache on almost every packet, which slows the resubmission of
  // transfers and so the stream itself. A stream without frames keeps the
  // memory's size, as it is only checked.
  const uint64_t ring = std::min<uint64_t>(frameLen != 0 ? 2ull * frameLen : chipmemlength, 0x7FFFFFFFu);
  if (r.RawData == nullptr || !r.imagequeue.Initialize(static_cast<int32_t>(ring)) || ring == 0) {
    ZlvLog(4, "CMOSDLL", "InitAsyZCamLive", "ERROR");
    return -1;
  }
  ZlvLog(4, "CMOSDLL", "InitAsyZCamLive", "InitAsyZCamLive x = %d y = %d depth = %d framesize = %d", x, y, depth,
         framesize);
  r.streamtype = type;
  if (type == -1) return -1;
  if (static_cast<uint32_t>(x) != r.framex || static_cast<uint32_t>(y) != r.framey ||
      static_cast<uint32_t>(depth) != r.framedepth) {
    ZlvLog(4, "CMOSDLL", "InitAsyZCamLive", "InitAsyZCamLive %d", depth);
    r.framex = static_cast<uint32_t>(x);
    r.framey = static_cast<uint32_t>(y);
    r.framedepth = static_cast<uint32_t>(depth);
  }
  r.frameLen = frameLen;
  if (newKind) {
    memcpy(r.sigMarker, kind.sigMarker, sizeof r.sigMarker);
    memcpy(r.sigMarker2, kind.sigMarker2, sizeof r.sigMarker2);
    r.sigLen = kind.sigLen;
    r.endinglen = kind.endinglen;
    r.headerLen = kind.headerLen;
  }
  ZlvLog(4, "CMOSDLL", "InitAsyZCamLive", "InitAsyZCamLive return 0");
  return 0;
}

int32_t InitAsyZCamLive(void* handle, int32_t x, int32_t y, int32_t depth, int32_t framesize) {
  const int index = RecordOf(handle);
  if (index < 0) return -1;
  StreamRecord& r = *ZlvStreamAt(index);
  ZLVBASE* cam = r.camera;
  if (cam == nullptr) {
    ZlvLog(4, "CMOSDLL", "InitAsyZCamLive", "ERROR");
    return -1;
  }
  std::lock_guard<std::mutex> control(g_sync[index].control);
  const uint32_t chipmem = cam->GetChipMemoryLength();
  const bool running = r.Live.load(std::memory_order_acquire) != 0;
  if (running) {
    // The same stream again: leave it running.
    if (static_cast<uint32_t>(x) == r.framex && static_cast<uint32_t>(y) == r.framey &&
        static_cast<uint32_t>(depth) == r.framedepth && chipmem == r.chipmemlength &&
        r.streamtype == AsyStreamType(r.vid, r.pid)) {
      return 0;
    }
    // New geometry: the queue and the assembly buffer are rebuilt only with
    // the transport stopped, then the stream starts again.
    if (!HaltStream(index)) return -1;
  }
  int32_t result = PrepareAsyStream(index, chipmem, x, y, depth, framesize);
  if (result == 0 && running && StartStream(index) != 1) result = -1;
  return result;
}

int32_t BeginAsyZCamLive(void* handle) {
  ZlvLog(4, "CMOSDLL", "BeginAsyZCamLive", " START");
  const int index = RecordOf(handle);
  if (index < 0) return 0;
  std::lock_guard<std::mutex> control(g_sync[index].control);
  if (ZlvStreamAt(index)->Live.load(std::memory_order_acquire)) return 1;
  if (StartStream(index) != 1) return 0;
  ZlvLog(4, "CMOSDLL", "BeginAsyZCamLive", " END");
  return 1;
}

int32_t alloc_transfers(void* handle) {
  const int index = RecordOf(handle);
  if (index < 0) return -1;
  StreamRecord& r = *ZlvStreamAt(index);
  StreamSync& s = g_sync[index];
  uint32_t count = std::clamp<uint32_t>(OVERLAPS.load(), 1, ZELVIC_MAX_OVERLAPS);
  if (r.transferpool == nullptr) {
    r.transferpool = static_cast<uint8_t*>(malloc(static_cast<size_t>(count) * ZELVIC_TRANSFER_SIZE));
    s.poolcount = r.transferpool != nullptr ? count : 0;
  }
  count = std::min(count, s.poolcount);
  if (count == 0) {
    ZlvLog(4, "CMOSDLL", "alloc_transfers", "alloc transfer failed");
    return -1;
  }
  // The USB3 line streams on the interrupt-numbered bulk endpoint. The
  // factory stored the camera type in the object; without one it is
  // derived from the product id as the scan does.
  const int32_t camtype =
      r.camera != nullptr ? static_cast<int32_t>(r.camera->camtype) : ZlvCameraType(handle);
  const unsigned char endpoint = (camtype >= 4000 && camtype <= 4999) ? 0x81 : 0x82;
  for (uint32_t i = 0; i < count; i++) {
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (t == nullptr) {
      ZlvLog(4, "CMOSDLL", "alloc_transfers", "alloc transfer failed");
      return -1;
    }
    libusb_fill_bulk_transfer(t, static_cast<libusb_device_handle*>(handle), endpoint,
                              r.transferpool + static_cast<size_t>(i) * ZELVIC_TRANSFER_SIZE, ZELVIC_TRANSFER_SIZE,
                              asyImageDataCallBack, TransferTag(index, i), 0);
    ZlvLog(4, "CMOSDLL", "alloc_transfers", "libusb_submit_transfer");
    // Counted before it can complete, so the count never reaches 0 early.
    r.evtnumflag.fetch_add(1, std::memory_order_acq_rel);
    int rc;
    {
      std::lock_guard<std::mutex> lock(s.slots);
      r.transfers[i] = t;
      rc = libusb_submit_transfer(t);
      if (rc != 0) r.transfers[i] = nullptr;
    }
    if (rc != 0) {
      libusb_free_transfer(t);
      r.evtnumflag.fetch_sub(1, std::memory_order_acq_rel);
      ZlvLog(4, "CMOSDLL", "alloc_transfers", "init libusb_submit_transfer failed!!! %d %d", rc, static_cast<int>(i));
      return -1;
    }
  }
  return 0;
}

void* IoThread(void* record) {
  pthread_detach(pthread_self());
  StreamRecord& r = *static_cast<StreamRecord*>(record);
  if (r.asymode == 3) {
    r.iostarttime = zlvtime::NowMs();
    // After a stop the thread stays until every cancelled transfer has
    // ended: their buffers live in the pool that it frees.
    while (r.Live.load(std::memory_order_acquire) || r.evtnumflag.load(std::memory_order_acquire) > 0) {
      timeval tv{1, 0};
      int rc = libusb_handle_events_timeout_completed(nullptr, &tv, nullptr);
      if (rc < 0) {
        ZlvLog(4, "CMOSDLL", "IoThread", "evtnumflag=%d r = %d", r.evtnumflag.load(std::memory_order_relaxed), rc);
        zlvtime::SleepMs(1);
      }
    }
    free(r.transferpool);
    r.transferpool = nullptr;
    OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|IoThread|#2");
  }
  OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|IoThread|#3");
  OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|IoThread|IoThread exit");
  r.iothreadalive.store(0, std::memory_order_release);
  return nullptr;
}

void LIBUSB_CALL asyImageDataCallBack(libusb_transfer* transfer) {
  StreamRecord& r = *ZlvStreamAt(TagIndex(transfer));
  const libusb_transfer_status status = transfer->status;
  if (status == LIBUSB_TRANSFER_COMPLETED) {
    // Parsed before it goes back: once resubmitted, a transport that
    // writes into the buffer as data arrives may overwrite the packet.
    // With hundreds of transfers in flight the short delay costs nothing.
    if (transfer->actual_length > 0 && r.Live.load(std::memory_order_acquire)) {
      ZCamImageParsing(TagIndex(transfer), transfer->buffer, static_cast<uint32_t>(transfer->actual_length));
    }
  } else {
    ZlvLog(4, "CMOSDLL", "asyImageDataCallBack", "%s", StatusName(status));
    if (status == LIBUSB_TRANSFER_NO_DEVICE) ZlvStreamFoundGone(TagIndex(transfer));
  }
  // A completed or timed-out transfer goes back while the stream runs; any
  // other end takes it out of the stream.
  const bool again = status == LIBUSB_TRANSFER_COMPLETED || status == LIBUSB_TRANSFER_TIMED_OUT;
  if (!again || !ResubmitIfLive(transfer)) EndTransfer(transfer);
}

void ZCamImageParsing(int index, const uint8_t* data, uint32_t length) {
  StreamRecord& r = *ZlvStreamAt(index);
  const uint32_t ending = r.endinglen;
  const uint32_t siglen = std::min<uint32_t>(r.sigLen, sizeof r.sigMarker);
  const bool sig = length >= ending && ending >= siglen && memcmp(data + length - ending, r.sigMarker, siglen) == 0;
  if (sig) {
    if (ending > 4) r.tailbyte.store(data[length - ending + 4], std::memory_order_relaxed);
    OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|ZCamImageParsing|sigDetected = true the usb pack length =%d",
                      static_cast<int>(length));
    if (r.RawDataLen == -1) r.RawDataLen = 0;
  }
  if (r.RawDataLen >= 0) {
    StoreFrameBytes(index, data, length, static_cast<uint64_t>(r.RawDataLen), ImageStart(r, siglen));
    r.RawDataLen += length;
    OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|ZCamImageParsing|RawDataLen = %d %d ",
                      static_cast<int>(r.RawDataLen & 0xFFFFFFFF), static_cast<int>(r.RawDataLen >> 32));
  }
  const int64_t h = static_cast<int64_t>(r.headerLen) + ending + r.frameLen;
  if (!sig) {
    if (r.RawDataLen >= h) {
      r.RawDataLen = -1;
      OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|ZCamImageParsing|no sigDetected loser\n");
    }
    return;
  }
  if (r.RawDataLen == h || r.RawDataLen == h + 4) {
    const uint32_t L = r.frameLen;
    UnlockImageQueue& q = r.imagequeue;
    if (!FrameFits(q, L)) {
      OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|ZCamImageParsing|no imagequeue loser\n");
    } else {
      if (g_sync[index].intoqueue)
        q.Commit(L);
      else
        q.Put(r.RawData + ImageStart(r, siglen), L);
      OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|ZCamImageParsing|put image data to imagequeue");
    }
  } else if (r.RawDataLen > h) {
    OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|ZCamImageParsing|ERROR:RawDataLen %d > headerLen+frameLen+endinglen %d",
                      static_cast<int>(r.RawDataLen), static_cast<int>(h));
    OutputDebugPrintf(4, "ZELVICRD|CMOSDLL|ZCamImageParsing|parse error loser\n");
  }
  r.RawDataLen = 0;
}

uint32_t ReadAsyZCamLiveFrame(void* handle, uint8_t* buffer, int32_t* /*ignored*/) {
  return ReadHeldFrame(handle, buffer != nullptr,
                       [&](UnlockImageQueue& q, uint32_t L) { return q.Get(buffer, L); });
}

uint32_t ReadAsyZCamLiveFrameInPlace(void* handle, AsyFrameUse use, void* context) {
  return ReadHeldFrame(handle, use != nullptr, [&](UnlockImageQueue& q, uint32_t L) -> uint32_t {
    UnlockImageQueue::Span frame;
    if (!q.Take(L, &frame)) return 0;
    use(context, frame);
    q.Release(L);
    return L;
  });
}

void DiscardAsyZCamFrames(void* handle) {
  const int index = RecordOf(handle);
  if (index < 0) return;
  std::lock_guard<std::mutex> lock(g_sync[index].reader);
  ZlvStreamAt(index)->imagequeue.Discard();
}

void StopAsyZCamLive(void* handle) {
  const int index = RecordOf(handle);
  if (index < 0) return;
  StreamRecord& r = *ZlvStreamAt(index);
  std::lock_guard<std::mutex> control(g_sync[index].control);
  if (!r.Live.load(std::memory_order_acquire)) return;
  const bool drained = HaltStream(index);
  ZlvLog(4, "CMOSDLL", "StopAsyZCamLive", "StopAsyZCamLive");
  // A transfer still ending no longer parses, but keep the buffers it
  // could have been parsing into until its thread is gone.
  if (!drained) return;
  std::lock_guard<std::mutex> lock(g_sync[index].reader);
  r.imagequeue.DeInitialize();
  r.framex = r.framey = r.framedepth = r.frameLen = 0;
  r.RawDataLen = -1;
}
