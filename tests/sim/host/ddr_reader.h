// The frame-memory readers' fixture: a library camera of the cooled line
// whose frame buffer has a size of the test's choice, driving a simulated
// camera (usually ddrsim::DdrCamera), and checks of what a read left in the
// buffer and asked of the camera.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZLVTCOOLBASE.h"
#include "host/line_fixture.h"
#include "models/ddr_model.h"

namespace ddrhost {

constexpr uint8_t kFill = 0xAB;  // what rawarray holds before a read

class Reader : public ZLVTCOOLBASE {
 public:
  uint32_t GetChipMemoryLength() override { return memlength; }
  uint32_t memlength = 2u << 20;
};

template <class Model>
class ReaderTest : public coolsim::LineCameraTest<Reader, Model> {
 protected:
  // Frame buffers of `memlength` bytes, filled with kFill.
  void Buffers(uint32_t memlength) {
    Reader& r = this->lib();
    free(r.rawarray);
    free(r.roiarray);
    r.rawarray = r.roiarray = nullptr;
    r.memlength = memlength;
    r.InitRawRoiArray(0);
    memset(r.rawarray, kFill, memlength);
  }
  size_t BulkReads() { return this->model().Count(sim::Match::Endpoint(0x81)); }
  // Lengths of the bulk reads the host made, in order.
  std::vector<size_t> ReadLengths() {
    std::vector<size_t> v;
    for (const sim::Request& r : this->model().Log(sim::Match::Endpoint(0x81))) v.push_back(r.length);
    return v;
  }
  // rawarray[from, from + n) holds bytes of frame `frame` from `at` on.
  void ExpectFrameBytes(uint64_t from, uint64_t n, uint32_t frame = 0, uint64_t at = 0) {
    const std::vector<uint8_t> want = ddrsim::FrameBytes(frame, at + n);
    EXPECT_EQ(memcmp(this->lib().rawarray + from, want.data() + at, n), 0) << "frame bytes at " << from;
  }
  void ExpectFilled(uint64_t from, uint64_t n, uint8_t value) {
    const uint8_t* raw = this->lib().rawarray;
    for (uint64_t i = 0; i < n; i++) {
      if (raw[from + i] != value) {
        ADD_FAILURE() << "byte " << from + i << " is " << int(raw[from + i]) << ", not " << int(value);
        return;
      }
    }
  }
};

}  // namespace ddrhost
