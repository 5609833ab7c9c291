// Register writes of the USB3 line's cameras as tables of cases compare them:
// what the simulated camera took (usb3sim::Write) in one of two forms, and a
// runner for tables of "this call writes exactly these".
//   Op: (request, register, value) - FPGA writes 0xB9 carry the value in
//       wValue and one data byte, sensor writes 0xB8 carry wValue 2 and the
//       value as their one data byte (F and S make them).
//   W:  (request, wValue, wIndex, first data byte) - for cameras whose sensor
//       writes carry wValue 0x81 (Fpga and Sensor make them).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "host/line_fixture.h"
#include "models/usb3_model.h"

namespace regcase {

struct Op {
  uint8_t req;
  uint16_t reg;
  uint16_t value;
  bool operator==(const Op& o) const { return req == o.req && reg == o.reg && value == o.value; }
};
inline std::ostream& operator<<(std::ostream& os, const Op& o) {
  return os << (o.req == 0xB8 ? "S" : o.req == 0xB9 ? "F" : "?") << o.reg << "=" << o.value;
}
inline Op F(uint16_t reg, uint16_t value) { return {0xB9, reg, value}; }
inline Op S(uint16_t reg, uint16_t value) { return {0xB8, reg, value}; }

// The register writes among `writes`, in order; each must have the form above.
inline std::vector<Op> Ops(const std::vector<usb3sim::Write>& writes) {
  std::vector<Op> v;
  for (const usb3sim::Write& w : writes) {
    if (w.request == 0xB9) {
      EXPECT_EQ(w.data.size(), 1u) << "FPGA write to " << w.index;
      v.push_back(F(w.index, w.value));
    }
    if (w.request == 0xB8) {
      EXPECT_EQ(w.value, 2) << "sensor write to " << w.index;
      EXPECT_EQ(w.data.size(), 1u) << "sensor write to " << w.index;
      v.push_back(S(w.index, w.data.empty() ? 0 : w.data[0]));
    }
  }
  return v;
}

struct W {
  uint8_t request;
  uint16_t value, index;
  uint8_t data;  // 0xEE: none
  bool operator==(const W& o) const {
    return request == o.request && value == o.value && index == o.index && data == o.data;
  }
};
inline std::ostream& operator<<(std::ostream& os, const W& w) {
  return os << "{0x" << std::hex << int(w.request) << ", value 0x" << w.value << ", index " << std::dec << w.index
            << ", data 0x" << std::hex << int(w.data) << std::dec << "}";
}
inline W Sensor(uint16_t reg, uint8_t v) { return {0xB8, 0x81, reg, v}; }
inline W Fpga(uint16_t reg, uint16_t v) { return {0xB9, v, reg, 0}; }

// Every write among `writes`, in order.
inline std::vector<W> Ws(const std::vector<usb3sim::Write>& writes) {
  std::vector<W> v;
  for (const usb3sim::Write& w : writes) v.push_back({w.request, w.value, w.index, w.data.empty() ? uint8_t{0xEE} : w.data[0]});
  return v;
}

// A value over consecutive sensor registers, least significant byte first,
// each last written as one byte (0 and a failure when one was not).
inline uint32_t SensorValue(const usb3sim::Usb3Camera& model, uint16_t reg, int bytes) {
  const auto regs = model.Sensor();
  uint32_t v = 0;
  for (int i = bytes; i-- > 0;) {
    const auto it = regs.find(static_cast<uint16_t>(reg + i));
    if (it == regs.end() || it->second.size() != 1) {
      ADD_FAILURE() << "register 0x" << std::hex << reg + i << " not written as one byte";
      return 0;
    }
    v = v << 8 | it->second[0];
  }
  return v;
}

// For sensors whose registers sit in banks chosen by wValue: a value over
// consecutive registers of bank `chip`, least significant byte first, each
// last written there as one byte (0 and a failure when one was not).
inline uint32_t BankValue(const std::vector<usb3sim::Write>& writes, uint16_t chip, uint16_t reg, int bytes) {
  uint32_t v = 0;
  for (int i = bytes; i-- > 0;) {
    const usb3sim::Write* last = nullptr;
    for (const usb3sim::Write& w : writes)
      if (w.request == 0xB8 && w.value == chip && w.index == reg + i) last = &w;
    if (last == nullptr || last->data.size() != 1) {
      ADD_FAILURE() << "register 0x" << std::hex << reg + i << " of bank " << chip << " not written as one byte";
      return 0;
    }
    v = v << 8 | last->data[0];
  }
  return v;
}

// A request other than a sensor write, as (request, index, data).
struct Req {
  uint8_t request;
  uint16_t index;
  sim::Bytes data;
  bool operator==(const Req& o) const { return request == o.request && index == o.index && data == o.data; }
};
// The requests among `writes` that are not sensor writes, in order; each
// carries wValue 0.
inline std::vector<Req> Others(const std::vector<usb3sim::Write>& writes) {
  std::vector<Req> v;
  for (const usb3sim::Write& w : writes) {
    if (w.request == 0xB8) continue;
    EXPECT_EQ(w.value, 0) << "request 0x" << std::hex << int(w.request);
    v.push_back({w.request, w.index, w.data});
  }
  return v;
}

inline void Read(const std::vector<usb3sim::Write>& writes, std::vector<Op>& out) { out = Ops(writes); }
inline void Read(const std::vector<usb3sim::Write>& writes, std::vector<W>& out) { out = Ws(writes); }

// A routine of camera class Cam and the writes (Op or W) it makes.
template <class Cam, class Want>
struct Case {
  const char* name;
  std::function<void(Cam&, void*)> call;
  std::vector<Want> writes;
};

// Runs every case on `cam` over the open handle `h`, one after another: the
// camera `model` must have taken exactly the case's writes.
template <class Cam, class Want, size_t N, class Model>
void RunCases(const Case<Cam, Want> (&cases)[N], Cam& cam, void* h, Model& model) {
  for (const Case<Cam, Want>& c : cases) {
    SCOPED_TRACE(c.name);
    model.ClearWrites();
    c.call(cam, h);
    std::vector<Want> got;
    Read(model.Writes(), got);
    EXPECT_EQ(got, c.writes);
  }
}

// A window of the sensor family's cameras (SetChipResolution in binned
// pixels) and what the sensor and the host frame take from it.
struct SensorWindowCase {
  const char* name;
  int streammode, superspeed;
  uint32_t bin, bits, x, y, xsize, ysize;
  uint32_t xs, ys, ww, wh;  // sensor window
  uint32_t outx, outy, roix, roiy, camx, camy, hmax_ref, vmax_ref;
};
// Runs every case on `cam` over `h`: the window is taken with nine register
// writes, which `registers` checks; the output, ROI, camx x camy and the
// line and frame references follow; the same window again writes nothing.
template <class Cam, class Model>
void CheckSensorWindows(Cam& cam, void* h, Model& model, const std::vector<SensorWindowCase>& cases,
                        const std::function<void(const SensorWindowCase&)>& registers) {
  for (const SensorWindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    cam.streammode = c.streammode;
    cam.is_superspeed = c.superspeed;
    cam.camxbin = cam.camybin = c.bin;
    cam.cambits = c.bits;
    model.ClearWrites();
    ASSERT_EQ(cam.SetChipResolution(h, c.x, c.y, c.xsize, c.ysize), 0);
    registers(c);
    EXPECT_EQ(model.Writes().size(), 9u) << "only the window";
    EXPECT_EQ(cam.chipoutputsizex, c.outx);
    EXPECT_EQ(cam.chipoutputsizey, c.outy);
    EXPECT_EQ(cam.roixstart, c.roix);
    EXPECT_EQ(cam.roiystart, c.roiy);
    EXPECT_EQ(cam.roixsize, c.bin * c.xsize);
    EXPECT_EQ(cam.roiysize, c.bin * c.ysize);
    EXPECT_EQ(cam.camx, c.camx);
    EXPECT_EQ(cam.camy, c.camy);
    EXPECT_EQ(cam.hmax_ref, c.hmax_ref);
    EXPECT_EQ(cam.vmax_ref, c.vmax_ref);
    model.ClearWrites();
    EXPECT_EQ(cam.SetChipResolution(h, c.x, c.y, c.xsize, c.ysize), 0);
    EXPECT_TRUE(model.Writes().empty()) << "the same window writes nothing";
  }
}

// A line-camera test (coolsim::LineCameraTest) with the register readers.
template <class Lib, class Model>
class RegisterTest : public coolsim::LineCameraTest<Lib, Model> {
 protected:
  // The register writes since the last clear.
  std::vector<Op> Ops() { return regcase::Ops(this->model().Writes()); }
  // The register writes of `f` alone.
  std::vector<Op> Run(const std::function<void()>& f) {
    this->model().ClearWrites();
    f();
    return Ops();
  }
  // An FPGA field, 0xDEADBEEF while a register of it was never written.
  uint32_t Field(const usb3sim::Field& f) { return this->model().Decode(f).value_or(0xDEADBEEF); }
  // An FPGA register (0xFFFF: never written) and a sensor register's data
  // byte (0xEE: never written).
  uint16_t FpgaReg(uint16_t r) {
    const auto m = this->model().Fpga();
    const auto it = m.find(r);
    return it == m.end() ? 0xFFFF : it->second;
  }
  uint8_t SensorReg(uint16_t r) {
    const auto m = this->model().Sensor();
    const auto it = m.find(r);
    return it == m.end() || it->second.empty() ? 0xEE : it->second[0];
  }
};

}  // namespace regcase
