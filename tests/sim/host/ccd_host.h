// The host side of the CCD camera tests: one camera class through the C
// interface against the simulated CCD camera (models/ccd_model.h), the
// buffers the host reads into, frames checked pixel by pixel, the register
// blocks the camera decoded as tables of cases, and the cooler, areas,
// sensor, capability and log checks the CCD classes share.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"
#include "host/camera_host.h"
#include "models/ccd_model.h"
#include "models/usb3_model.h"

namespace ccdhost {

using ccdsim::Block;
using ccdsim::CcdCamera;

// A window of a frame, as the host asks for it or receives it.
struct Window {
  uint32_t x, y, w, h;
};

// The sample the camera sends at (row, column) of its transfer.
using Samples = std::function<uint16_t(uint32_t row, uint32_t column)>;
inline uint16_t Scene(uint32_t row, uint32_t column) { return usb3sim::Raw16(0, column, row); }
// A quarter of the scene: four of its samples add without saturating.
inline uint16_t Quarter(uint32_t row, uint32_t column) { return Scene(row, column) >> 2; }

class CcdHostTest : public host::CameraHostTest<CcdCamera> {
 protected:
  // Plugs a CCD camera of `vid`:`pid` in at address 7, sending `samples`
  // when given (else the model's own).
  void PlugCcd(uint16_t vid, uint16_t pid, const Samples& samples = nullptr) {
    model_ = std::make_shared<CcdCamera>();
    if (samples) SetSamples(samples);
    device_ = bus->Add(ccdsim::CcdSpec(vid, pid, 7, model_));
  }
  void SetSamples(const Samples& s) {
    model_->SetSample([s](uint64_t, uint32_t row, uint32_t column) { return s(row, column); });
  }
  // The camera's largest frame and a byte past it, all 0xEE.
  std::vector<uint8_t> HostBuffer(void* handle) { return std::vector<uint8_t>(GetZELVICMemLength(handle) + 1u, 0xEE); }
  // A single-frame read into `buf` on a thread of its own, its answer into
  // `result`; the caller joins it.
  static std::thread ReadOnThread(void* h, std::vector<uint8_t>& buf, int32_t& result) {
    return std::thread([h, &buf, &result] {
      uint32_t w, hh, bpp, ch;
      result = GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data());
    });
  }
};

// Every pixel of `win` in `buf` (8 bits: the high byte of the 16-bit value)
// against `want16(x, y)`, the 16-bit value at (x, y) of the window; the first
// five wrong ones are named.
inline void ExpectWindowPixels(const std::vector<uint8_t>& buf, const Window& win, uint32_t bits,
                               const std::function<uint32_t(uint32_t x, uint32_t y)>& want16) {
  size_t wrong = 0;
  for (uint32_t y = 0; y < win.h; y++) {
    for (uint32_t x = 0; x < win.w; x++) {
      const size_t i = static_cast<size_t>(y) * win.w + x;
      const uint32_t w16 = want16(x, y);
      const uint32_t want = bits == 8 ? w16 >> 8 : w16;
      const uint32_t got = bits == 8 ? buf[i] : buf[2 * i] | (buf[2 * i + 1] << 8);
      if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << got << " not " << want;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Nothing written past a frame of `win` at 16 bits a pixel (8-bit frames are
// reduced in the host's buffer from their 16-bit copy).
inline void ExpectNothingPast(const std::vector<uint8_t>& buf, const Window& win) {
  EXPECT_EQ(buf[2ull * win.w * win.h], 0xEE) << "written past the frame";
}

// Whether the host's buffer is as it was filled: no frame delivered.
inline bool Untouched(const std::vector<uint8_t>& buf) {
  return std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xEE; });
}

// An exposure and its read, whatever they answer (for what they log).
inline void ReadOneFrame(void* h) {
  std::vector<uint8_t> buf(GetZELVICMemLength(h));
  uint32_t w, hh, bpp, ch;
  ExpZELVICSingleFrame(h);
  GetZELVICSingleFrame(h, &w, &hh, &bpp, &ch, buf.data());
}

// --- the register block, as the camera decoded it ---

// A call on the handle, its answer, and the block the camera decoded after
// it: from the call itself (`sentAtOnce`: the sender sends each block twice)
// or from the next exposure.
struct BlockCase {
  const char* label;
  std::function<int32_t(void*)> act;
  int32_t result;
  bool sentAtOnce;
  std::function<void(const Block&)> check;
};

inline void RunBlockCases(void* h, CcdCamera& model, const std::vector<BlockCase>& cases) {
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t before = model.Blocks().size();
    EXPECT_EQ(c.act(h), c.result);
    EXPECT_EQ(model.Blocks().size(), before + (c.sentAtOnce ? 2 : 0));
    if (!c.sentAtOnce) { ASSERT_EQ(ExpZELVICSingleFrame(h), 0); }
    c.check(model.LastBlock());
  }
}

inline auto Bin(uint32_t b) {
  return [b](void* h) { return SetZELVICBinMode(h, b, b); };
}
inline auto Res(uint32_t x, uint32_t y, uint32_t w, uint32_t hh) {
  return [=](void* h) { return SetZELVICResolution(h, x, y, w, hh); };
}
inline auto Focus(uint32_t y) {
  return [y](void* h) { return SetZELVICFocusSetting(h, 0, y); };
}
inline auto Param(CONTROL_ID id, double v) {
  return [=](void* h) { return SetZELVICParam(h, id, v); };
}

// The bytes an old-layout camera sends for the block: whole blocks.
inline uint64_t Wire(const Block& b) { return CcdCamera::WireBytes(b, ccdsim::Layout::Old); }

inline auto Skips(uint16_t top, uint16_t bottom) {
  return [=](const Block& b) {
    EXPECT_EQ(b.SKIP_TOP, top);
    EXPECT_EQ(b.SKIP_BOTTOM, bottom);
  };
}
inline auto Lines(uint16_t line, uint16_t lines, uint8_t hbin, uint8_t vbin, uint16_t skip) {
  return [=](const Block& b) {
    EXPECT_EQ(b.LineSize, line);
    EXPECT_EQ(b.VericalSize, lines);
    EXPECT_EQ(b.HBIN, hbin);
    EXPECT_EQ(b.VBIN, vbin);
    EXPECT_EQ(b.SKIP_PIX, skip);
  };
}
// The same, and the bytes the camera sends for it.
inline auto Lines(uint16_t line, uint16_t lines, uint8_t hbin, uint8_t vbin, uint16_t skip, uint64_t wire) {
  return [=](const Block& b) {
    Lines(line, lines, hbin, vbin, skip)(b);
    EXPECT_EQ(Wire(b), wire);
  };
}
inline auto Both(std::function<void(const Block&)> a, std::function<void(const Block&)> b) {
  return [=](const Block& x) {
    a(x);
    b(x);
  };
}

// --- cooler ---

inline std::vector<cmdsim::InterruptCommand> CoolerCommands(const CcdCamera& m) {
  std::vector<cmdsim::InterruptCommand> out;
  for (const auto& c : m.Commands())
    if (c.kind == cmdsim::InterruptCommand::Kind::Cooler) out.push_back(c);
  return out;
}

// The transfers on the cooler's endpoints (status in, command out) in the
// camera's log.
inline size_t CoolerTransfers(const CcdCamera& m) {
  return m.Count(sim::Match::Endpoint(0x81)) + m.Count(sim::Match::Endpoint(0x01));
}

// The sensor and its surroundings at `degrees`, settled.
inline void SetColdAt(CcdCamera& m, double degrees) {
  cmdsim::ThermalModel cold;
  cold.ambient = cold.temperature = degrees;
  m.SetThermal(cold);
}

// What the regulation ticks of a row each do on the camera.
struct Tick {
  size_t commands, reads;
};
// From construction: a PID step, a reading, nothing, a reading, a step.
inline const std::vector<Tick> kStepReadNothingReadStep = {{1, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 0}};

// One regulation tick towards `target` per row of `want`, each with the
// cooler commands it sent and the status reads it made.
inline void ExpectTicks(void* h, const CcdCamera& m, double target, const std::vector<Tick>& want) {
  for (const Tick& t : want) {
    const size_t c0 = CoolerCommands(m).size(), r0 = m.StatusReads();
    EXPECT_EQ(ControlZELVICTemp(h, target), 0);
    EXPECT_EQ(CoolerCommands(m).size() - c0, t.commands);
    EXPECT_EQ(m.StatusReads() - r0, t.reads);
  }
}

// --- what the host is told of the sensor, its controls and its areas ---

// IsZELVICControlAvailable for the ids 0..last: 0 for the ids in `has`, -1
// for the others; CAM_BAYERPATTERN answers `bayer` where that is not negative.
inline void ExpectControls(void* h, const std::vector<int>& has, int last, int bayer = -1) {
  for (int id = 0; id <= last; id++) {
    const bool on = std::find(has.begin(), has.end(), id) != has.end();
    const int want = id == CAM_BAYERPATTERN && bayer >= 0 ? bayer : on ? 0 : -1;
    EXPECT_EQ(IsZELVICControlAvailable(h, static_cast<CONTROL_ID>(id)), want) << id;
  }
}

// The sensor as reported (square pixels, 16 bits), and the offset of 140
// the CCD classes start with.
inline void ExpectChip(void* h, double chipw, double chiph, double pixel, uint32_t w, uint32_t hh) {
  double cw = 0, ch = 0, pw = 0, ph = 0;
  uint32_t gw = 0, gh = 0, bpp = 0;
  ASSERT_EQ(GetZELVICChipInfo(h, &cw, &ch, &gw, &gh, &pw, &ph, &bpp), 0);
  EXPECT_DOUBLE_EQ(cw, chipw);
  EXPECT_DOUBLE_EQ(ch, chiph);
  EXPECT_DOUBLE_EQ(pw, pixel);
  EXPECT_DOUBLE_EQ(ph, pixel);
  EXPECT_EQ(gw, w);
  EXPECT_EQ(gh, hh);
  EXPECT_EQ(bpp, 16u);
  EXPECT_EQ(GetZELVICParam(h, CONTROL_OFFSET), 140.0);
}

struct Area {
  uint32_t x, y, w, h;
  bool operator==(const Area& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
inline std::ostream& operator<<(std::ostream& os, const Area& a) {
  return os << "(" << a.x << ", " << a.y << ", " << a.w << ", " << a.h << ")";
}

// The effective and overscan areas of a camera after bin mode `bin` (0: as
// opened, before any bin mode).
template <class Camera>
struct AreaCase {
  const char* label;
  Camera cam;
  uint32_t bin;
  Area effective, overscan;
};
template <class Camera>
void PrintTo(const AreaCase<Camera>& c, std::ostream* os) {
  *os << c.label;
}

// The areas reported after bin mode `bin` (0: none set).
inline void ExpectAreas(void* h, uint32_t bin, const Area& effective, const Area& overscan) {
  if (bin != 0) {
    ASSERT_EQ(SetZELVICBinMode(h, bin, bin), 0);
  }
  Area e{}, o{};
  ASSERT_EQ(GetZELVICEffectiveArea(h, &e.x, &e.y, &e.w, &e.h), 0);
  ASSERT_EQ(GetZELVICOverScanArea(h, &o.x, &o.y, &o.w, &o.h), 0);
  EXPECT_EQ(e, effective);
  EXPECT_EQ(o, overscan);
}

// Names a parameterized test by its case's label.
struct ByLabel {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& i) const {
    return std::string(i.param.label);
  }
};
// Names a parameterized test by its camera's name.
struct ByName {
  template <class Camera>
  std::string operator()(const testing::TestParamInfo<Camera>& i) const {
    return std::string(i.param.name);
  }
};

// --- log lines ---

// What `act` writes to standard output (`toStdout`) or to standard error,
// with the library's messages on or off (`messages`) meanwhile; they are off
// after.
inline std::string OutputOf(bool toStdout, bool messages, const std::function<void()>& act) {
  EnableZELVICMessage(messages ? 1 : 0);
  if (toStdout) {
    testing::internal::CaptureStdout();
  } else {
    testing::internal::CaptureStderr();
  }
  act();
  const std::string out = toStdout ? testing::internal::GetCapturedStdout() : testing::internal::GetCapturedStderr();
  EnableZELVICMessage(0);
  return out;
}

}  // namespace ccdhost
