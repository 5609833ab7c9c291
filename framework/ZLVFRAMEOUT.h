// What one frame read writes into the host's buffer, shared by the camera
// lines that cut, debayer or bin a transferred frame: the output is checked
// against the frame buffers and the host's buffer before anything is written,
// and the geometry reported is the geometry written.
#pragma once
#include <cstdint>
#include <cstring>

#include "ZLVBASE.h"
#include "ZLVLOG.h"

// The window, binned, or whole in three channels when debayered.
struct ZlvFrameOutput {
  uint32_t w = 0, h = 0, channels = 1;
  uint64_t bytes = 0;
};

// The output of `cam`'s current window for a transferred frame of
// `frameBytes`; false (with its log line under `file`/`function`) when the
// raw frame or the window does not fit the frame buffers, the output does not
// fit the host's, or a buffer is missing.
inline bool ZlvFitFrameOutput(ZLVBASE& cam, const char* file, const char* function, const uint8_t* buffer,
                              uint64_t frameBytes, ZlvFrameOutput* out) {
  const uint32_t bx = cam.camxbin != 0 ? cam.camxbin : 1, by = cam.camybin != 0 ? cam.camybin : 1;
  const uint32_t samplebytes = (cam.cambits + 7) / 8;
  // Debayering works on the whole window: the reported size is the size
  // written.
  *out = cam.debayeronoff ? ZlvFrameOutput{cam.roixsize, cam.roiysize, 3, 0}
                          : ZlvFrameOutput{cam.roixsize / bx, cam.roiysize / by, 1, 0};
  out->bytes = static_cast<uint64_t>(out->w) * out->h * out->channels * samplebytes;
  uint64_t capacity, hostBytes;
  {
    ZlvLogMute quiet;
    capacity = cam.GetChipMemoryLength();
    hostBytes = cam.GetHostFrameLength();
  }
  const uint64_t window = static_cast<uint64_t>(cam.roixsize) * cam.roiysize * samplebytes;
  if (cam.rawarray == nullptr || cam.roiarray == nullptr || buffer == nullptr || frameBytes == 0 ||
      frameBytes > capacity || window > capacity || out->bytes > hostBytes ||
      (cam.cambits != 8 && cam.cambits != 16)) {
    ZlvLog(4, file, function, "the frame %dx%d (window %dx%d, %d bits) does not fit the frame buffers of %llu bytes",
           cam.chipoutputsizex, cam.chipoutputsizey, cam.roixsize, cam.roiysize, cam.cambits,
           static_cast<unsigned long long>(capacity));
    return false;
  }
  return true;
}

// The window of `rawarray` through `roiarray` into the host's buffer:
// debayered, binned or copied.
inline void ZlvShapeFrame(ZLVBASE& cam, uint8_t* buffer, const ZlvFrameOutput& out) {
  if (cam.debayeronoff) {
    cam.ZELVICDemosaic(cam.roiarray, cam.roixsize, cam.roiysize, cam.cambits, buffer,
                       static_cast<uint8_t>(cam.bayerpattern));
  } else if (cam.camxbin > 1 || cam.camybin > 1) {
    cam.PixelsDataSoftBin(cam.roiarray, buffer, cam.roixsize, cam.roiysize, cam.cambits,
                          cam.camxbin != 0 ? cam.camxbin : 1, cam.camybin != 0 ? cam.camybin : 1);
  } else {
    memcpy(buffer, cam.roiarray, static_cast<size_t>(out.bytes));
  }
}
