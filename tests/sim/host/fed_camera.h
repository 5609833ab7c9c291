// A USB3 camera object whose stream is fed from memory instead of the bus:
// the frame reader's whole path (queue, byte swap, narrowing, window, table,
// binning or debayer, copy to the host's buffer) without a device, for the
// delivery tests and the delivery benchmark. The camera is never opened; its
// record streams frames of the camera's transfer geometry and the caller puts
// each frame into the record's queue.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CMOSDLL.h"
#include "ZELVIC.h"
#include "ZLVTBASE.h"

// The camera's frame as the reader sees it: transfer geometry, delivered
// depth, window and what follows the cut.
struct FedShape {
  uint32_t w, h;
  uint32_t chipbits;  // transferred (12, 14 and 16 are swapped on delivery)
  uint32_t cambits;   // delivered, 8 or 16
  bool color = false;
};

class FedCamera {
 public:
  explicit FedCamera(const FedShape& s, int index = 0) : index_(index) {
    ResetDeviceRecord(index_);
    DeviceRecord& r = cydev[index_];
    r.handle = &token_;
    r.vid = 0x1618;
    r.pid = 0xC601;  // a USB3 stream type
    r.asymode = 1;   // no transfers: the caller feeds the queue
    cam.ccdimagew = s.w;
    cam.ccdimageh = s.h;
    cam.IsColor = s.color ? 1 : 0;
    cam.chipoutputsizex = s.w;
    cam.chipoutputsizey = s.h;
    cam.chipoutputbits = s.chipbits;
    cam.cambits = s.cambits;
    Window(0, 0, s.w, s.h);
    cam.InitRawRoiArray(0);
    const uint32_t bits = (s.chipbits + 7) / 8 * 8;  // the transfer depth
    frameBytes_ = static_cast<uint32_t>(static_cast<uint64_t>(s.w) * s.h * bits / 8);
    ready_ = PrepareAsyStream(index_, cam.GetChipMemoryLength(), static_cast<int32_t>(s.w),
                              static_cast<int32_t>(s.h), static_cast<int32_t>(bits),
                              static_cast<int32_t>(frameBytes_)) == 0 &&
             BeginAsyZCamLive(&token_) == 1;
  }
  ~FedCamera() {
    StopAsyZCamLive(&token_);
    free(cydev[index_].RawData);
    ResetDeviceRecord(index_);
  }
  FedCamera(const FedCamera&) = delete;
  FedCamera& operator=(const FedCamera&) = delete;

  bool ready() const { return ready_; }
  void* handle() { return &token_; }
  uint32_t frameBytes() const { return frameBytes_; }
  UnlockImageQueue& queue() { return cydev[index_].imagequeue; }

  void Window(uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) {
    cam.roixstart = x;
    cam.roiystart = y;
    cam.roixsize = xsize;
    cam.roiysize = ysize;
  }
  // Puts one frame of frameBytes() into the queue, starting `at` bytes into
  // the ring (so that a frame can be made to cross the ring's end).
  bool Feed(const uint8_t* frame, uint32_t at = 0) {
    UnlockImageQueue& q = queue();
    if (q.Held() == 0) q.in = q.out = at;
    return q.Put(frame, frameBytes_) == frameBytes_;
  }

  ZLVTBASE cam;

 private:
  int index_;
  int token_ = 0;
  uint32_t frameBytes_ = 0;
  bool ready_ = false;
};
