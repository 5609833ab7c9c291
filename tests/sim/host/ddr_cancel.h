// Single frames from a camera's frame memory that are cancelled, or whose
// camera goes, during the read: through the C interface each is no frame and
// nothing is written to the host's buffer.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVBASE.h"
#include "ZLVRECORD.h"
#include "models/ddr_model.h"

namespace host {

// Where the cancel comes: at the memory's count read or bulk read `index`.
struct CancelAt {
  const char* name;
  ddrsim::Event::Kind at;
  size_t index;
};

// Exposes and reads one frame of `bytes` whose camera is unplugged at the
// 21st bulk read: no frame, nothing written to the host's buffer.
inline void ExpectUnplugGivesNoFrame(ddrsim::DdrCamera& model, void* h, size_t bytes) {
  model.FailNext(sim::Match::Endpoint(0x81), sim::Fault::Unplug(), 1, 20);
  ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
  std::vector<uint8_t> buf(bytes + 1, 0xEE);
  uint32_t w, hh, bpp, ch;
  EXPECT_EQ(GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
  EXPECT_EQ(buf[0], 0xEE);
}

// Exposes and reads one frame of `bytes` per case, the camera's quit flag
// raised at the case's point; with `unplug` last, one whose camera is
// unplugged at the 21st bulk read.
inline void ExpectCancelsGiveNoFrame(ddrsim::DdrCamera& model, void* h, const std::vector<CancelAt>& cases,
                                     size_t bytes, bool unplug) {
  std::vector<uint8_t> buf(bytes + 1, 0xEE);
  uint32_t w, hh, bpp, ch;
  ZLVBASE* cam = ZlvCameraOf(h);
  ASSERT_NE(cam, nullptr);
  for (const CancelAt& c : cases) {
    SCOPED_TRACE(c.name);
    model.SetHook([cam, c](const ddrsim::Event& e) {
      if (e.kind == c.at && e.index == c.index) cam->flagquit = 1;
    });
    ASSERT_EQ(ExpZELVICSingleFrame(h), 0);
    EXPECT_EQ(GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()), -1);
    model.SetHook(nullptr);
  }
  EXPECT_EQ(buf[0], 0xEE);
  if (unplug) ExpectUnplugGivesNoFrame(model, h, bytes);
}

}  // namespace host
