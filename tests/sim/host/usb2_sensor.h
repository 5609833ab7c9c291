// A stand-in camera of the USB2 CMOS line for tests: built on ZLVUBASE as
// the line's cameras are, it gives the line's set-up, exposure starts and
// frame path a sensor with every setting the set-up sends (offset and white
// balance too) and the transfers the line's cameras use: 8 bits, 12 bits in
// the line's packing, 16 bits, and 8 bits widened for single frames. Test
// code only.
#pragma once
#include <cstdint>
#include <optional>

#include "ZLVSAT.h"
#include "ZLVUBASE.h"
#include "models/usb2_model.h"

namespace usb2sim {

// Its registers: the window as the 1280 x 1024 sensor has it, without the
// dark margins, and one register per setting.
namespace testreg {
enum : uint16_t {
  kRow = 0x01,
  kColumn = 0x02,
  kHeight = 0x03,
  kWidth = 0x04,
  kGain = 0x10,
  kExposure = 0x11,
  kSpeed = 0x12,
  kTraffic = 0x13,
  kOffset = 0x14,
  kRed = 0x15,
  kGreen = 0x16,
  kBlue = 0x17,
};
// Depth bytes of 0xCD.
enum : uint8_t { kDepth8 = 0, kDepth12 = 1, kDepth16 = 2 };
}  // namespace testreg

// The frame the test sensor's registers name.
inline Decoder TestSensorDecoder() {
  return [](const Registers& regs, std::optional<uint8_t> depth) -> std::optional<Frame> {
    auto at = [&regs](uint16_t r) -> std::optional<uint16_t> {
      auto it = regs.find(r);
      if (it == regs.end()) return std::nullopt;
      return it->second;
    };
    const auto row = at(testreg::kRow), column = at(testreg::kColumn), height = at(testreg::kHeight),
               width = at(testreg::kWidth);
    if (!row || !column || !height || !width || !depth || *depth > testreg::kDepth16) return std::nullopt;
    const uint32_t bits = *depth == testreg::kDepth8 ? 8 : *depth == testreg::kDepth12 ? 12 : 16;
    return Frame{*column, *row, *width + 1u, *height + 1u, bits};
  };
}

// A 640 x 480 sensor; it transfers a margin around the window (cut by the
// frame path), 16 bits as `wideBits` samples, and when `widenSingle` is set,
// 16 bits asked for in single-frame mode as 8-bit samples widened by the
// frame path. It never restarts the stream itself: the frame path does when
// the transferred frame changed.
class TestUsb2Sensor : public ZLVUBASE {
 public:
  TestUsb2Sensor() {
    camx = ccdimagew = 640;
    camy = ccdimageh = 480;
    camtime = 20000;
    cambits = 8;
    chipoutputbits = 8;
    skipframes = 2;
    bayerpattern = 2;
    expand8to16 = 0;
  }
  // Each setting: stored, flagged and written to its register.
  int32_t SetChipExposeTime(void* h, double us) override {
    return Put(h, &camtime, us, isexposureupdate, testreg::kExposure, us / 1000);
  }
  int32_t SetChipGain(void* h, double v) override { return Put(h, &camgain, v, isgainupdate, testreg::kGain, v); }
  int32_t SetChipOffset(void* h, double v) override {
    return Put(h, &camoffset, v, isoffsetupdate, testreg::kOffset, v);
  }
  int32_t SetChipWBRed(void* h, double v) override { return Put(h, &camred2green, v, iswbupdate, testreg::kRed, v); }
  int32_t SetChipWBGreen(void* h, double v) override { return Put(h, &camgreen, v, iswbupdate, testreg::kGreen, v); }
  int32_t SetChipWBBlue(void* h, double v) override { return Put(h, &camblue2green, v, iswbupdate, testreg::kBlue, v); }
  int32_t SetChipSpeed(void* h, uint32_t v) override {
    zelvicspeed = v;
    return Put(h, nullptr, 0, isspeedupdate, testreg::kSpeed, v);
  }
  int32_t SetChipUSBTraffic(void* h, uint32_t v) override {
    usbtraffic = v;
    return Put(h, nullptr, 0, istrafficupdate, testreg::kTraffic, v);
  }
  int32_t SetChipBitsMode(void* h, uint32_t bits) override {
    isbitsupdate = 1;
    const bool widen = bits == 16 && widenSingle && streammode == 0;
    expand8to16 = widen ? 1 : 0;
    cambits = bits == 16 && !widen ? 16 : 8;
    chipoutputbits = cambits == 16 ? wideBits : 8;
    uint8_t depth = chipoutputbits == 8    ? testreg::kDepth8
                    : chipoutputbits == 12 ? testreg::kDepth12
                                           : testreg::kDepth16;
    const int32_t r = vendTXD_Ex(h, 0xCD, 0, 0, &depth, 1);
    if (r != 0) return r;
    return SetChipResolution(h, winx, winy, winxsize != 0 ? winxsize : camx, winysize != 0 ? winysize : camy);
  }
  int32_t SetChipResolution(void* h, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override {
    // The margin lies outside the image, as a sensor's dark columns do.
    if (xsize == 0 || ysize == 0 || (static_cast<uint64_t>(x) + xsize) * camxbin > ccdimagew ||
        (static_cast<uint64_t>(y) + ysize) * camybin > ccdimageh)
      return -1;
    winx = x, winy = y, winxsize = xsize, winysize = ysize;
    chipoutputsizex = xsize * camxbin + 2 * margin;
    chipoutputsizey = ysize * camybin + margin;
    chipoutputx = x * camxbin;
    chipoutputy = y * camybin;
    roixstart = margin;
    roiystart = margin / 2;
    roixsize = xsize * camxbin;
    roiysize = ysize * camybin;
    isresolutionupdate = 1;
    int32_t r = I2CTwoWrite(h, testreg::kRow, static_cast<uint16_t>(chipoutputy));
    r |= I2CTwoWrite(h, testreg::kColumn, static_cast<uint16_t>(chipoutputx));
    r |= I2CTwoWrite(h, testreg::kHeight, static_cast<uint16_t>(chipoutputsizey - 1));
    r |= I2CTwoWrite(h, testreg::kWidth, static_cast<uint16_t>(chipoutputsizex - 1));
    return r;
  }
  uint32_t wideBits = 12;
  bool widenSingle = false;
  uint32_t margin = 0;

 private:
  int32_t Put(void* h, double* member, double v, std::atomic<uint8_t>& changed, uint16_t reg, double written) {
    if (member != nullptr) *member = v;
    changed = 1;
    return I2CTwoWrite(h, reg, ZlvSaturate<uint16_t>(written));
  }
};

// The camera of the test sensor on the bus: its registers decoded, and the
// identity of the line's colour 1280 x 960 camera (type 3003), whose type
// has every setting of the set-up.
class TestSensorCamera : public Usb2Camera {
 public:
  TestSensorCamera() : Usb2Camera(TestOptions()) {}
  static Options TestOptions() {
    Options o;
    o.sensor = TestSensorDecoder();
    o.identity.subtype = 6;
    o.identity.colour = 1;
    return o;
  }
};

}  // namespace usb2sim
