// Asynchronous bulk streaming: many bulk transfers kept in flight per camera,
// one event thread per streaming camera, and the frame assembler that cuts
// the byte stream into frames by the camera's sync marker and puts each whole
// frame into the device record's frame queue.
#pragma once
#include <libusb.h>

#include <atomic>
#include <cstdint>

#include "UNLOCKIMAGEQUEUE.h"

// Bulk transfers kept in flight per streaming camera (512..4096).
extern std::atomic<uint32_t> OVERLAPS;

#define ZELVIC_TRANSFER_SIZE 16384
// Frames of the padded stream types are sent in multiples of this.
#define ZELVIC_PAD_UNIT 524288u

// How a stream kind marks its frames.
struct StreamMarkerKind {
  uint8_t sigMarker[16];
  uint8_t sigMarker2[16];
  uint32_t sigLen;
  uint32_t endinglen;
  uint32_t headerLen;
};

// Stream type of a camera by its USB ids; -1 when it cannot stream.
int32_t AsyStreamType(uint16_t vid, uint16_t pid);
// Marker kind of a stream type; false when the kind leaves the marker as it was.
bool AsyMarkerKind(int32_t streamtype, uint32_t asymode, uint32_t frameLen, StreamMarkerKind* kind);
// Image bytes of one frame (padded for the types that pad); 0 when the
// geometry is not positive or the frame does not fit 32 bits.
uint32_t AsyFrameLength(int32_t streamtype, int64_t x, int64_t y, int64_t depth);
// True when the camera starts each frame with a copy of the marker, which the
// assembler skips.
bool AsyFrameHasMarkerCopy(int32_t streamtype, uint16_t pid);

int32_t InitAsyZCamLive(void* handle, int32_t x, int32_t y, int32_t depth, int32_t framesize);
// 1 on success or when already running, 0 on failure.
int32_t BeginAsyZCamLive(void* handle);
// Frame bytes copied, or 0xFFFFFFFF when no whole frame is held or the stream
// does not run.
uint32_t ReadAsyZCamLiveFrame(void* handle, uint8_t* buffer, int32_t* ignored);
// The same read without the copy: `use` gets the frame where the queue holds
// it (in one or two parts) and the frame is given back when it returns. The
// same result, and `use` is not called when no whole frame is held. `use`
// runs with the stream's reader side held: it must not start, stop, rebuild
// or read the stream.
using AsyFrameUse = void (*)(void* context, const UnlockImageQueue::Span& frame);
uint32_t ReadAsyZCamLiveFrameInPlace(void* handle, AsyFrameUse use, void* context);
void StopAsyZCamLive(void* handle);
// Drops every frame held for the camera, from the reader's side, so a running
// stream and a concurrent reader or rebuild are not disturbed.
void DiscardAsyZCamFrames(void* handle);

// The InitAsyZCamLive work for record `index` once the camera's frame-buffer
// length is known; also the entry for driving the assembler without a camera.
int32_t PrepareAsyStream(int index, uint32_t chipmemlength, int32_t x, int32_t y, int32_t depth, int32_t framesize);

// Internal pieces of the stream.
int32_t alloc_transfers(void* handle);
void* IoThread(void* record);
void LIBUSB_CALL asyImageDataCallBack(libusb_transfer* transfer);
// One packet of record `index`'s stream.
void ZCamImageParsing(int index, const uint8_t* data, uint32_t length);
