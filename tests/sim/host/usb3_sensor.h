// A stand-in sensor base of the USB3 line for tests: built on ZLVTBASE as the
// line's sensor bases are, it gives the line's frame delivery a sensor to
// deliver from. Test code only.
#pragma once
#include <set>

#include "ZLVTBASE.h"

namespace usb3sim {

// A sensor base as the line builds them: its setters store the
// value, flag the change and write a sensor register; it transfers a frame
// larger than the window (a margin around it), programs the FPGA crop and
// output width for it, and sends `wideBits` samples unless 8 bits are asked
// for and `narrowBy8` is off.
class TestSensor : public ZLVTBASE {
 public:
  TestSensor() {
    camx = ccdimagew = 640;
    camy = ccdimageh = 480;
    chipoutputbits = 16;
    skipframes = 1;
    flagquit = 1;
    bayerpattern = 1;
    controls = {CONTROL_GAIN,     CONTROL_OFFSET,     CONTROL_EXPOSETIME, CONTROL_SPEED,  CONTROL_BITSMODE,
                CONTROL_USBTRAFFIC, CONTROL_WBRED,    CONTROL_WBGREEN,    CONTROL_WBBLUE, CONTROL_GUIDEPORT,
                CAM_BIN1X1MODE,   CAM_BIN2X2MODE,     CAM_BIN4X4MODE};
  }
  int32_t IsChipHasFunction(CONTROL_ID id) override {
    if (id == CAM_BAYERPATTERN) return static_cast<int32_t>(bayerpattern);
    return controls.count(id) != 0 ? 0 : -1;
  }
  int32_t SetChipExposeTime(void* h, double us) override {
    camtime = us;
    isexposureupdate = 1;
    WriteOrbinCMOS(h, 0x3012, static_cast<uint16_t>(us / 100));
    return 0;
  }
  int32_t SetChipGain(void* h, double gain) override {
    camgain = gain;
    isgainupdate = 1;
    WriteOrbinCMOS(h, 0x305E, static_cast<uint16_t>(gain));
    return 0;
  }
  int32_t SetChipOffset(void* h, double offset) override {
    camoffset = offset;
    isoffsetupdate = 1;
    WriteOrbinCMOS(h, 0x3040, static_cast<uint16_t>(offset));
    return 0;
  }
  int32_t SetChipBitsMode(void* h, uint32_t bits) override {
    cambits = bits == 8 ? 8 : 16;
    chipoutputbits = cambits == 8 && !narrowBy8 ? 8 : wideBits;
    return SetChipResolution(h, winx, winy, winxsize != 0 ? winxsize : camx, winysize != 0 ? winysize : camy);
  }
  int32_t SetChipResolution(void* h, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize) override {
    const int32_t r = ApplyWholeFrame("TESTSENSOR", x, y, xsize, ysize);
    if (r != 0) return r;
    roixstart = margin;
    roiystart = margin / 2;
    chipoutputsizex += 2 * margin;
    chipoutputsizey += margin;
    SetFPGACrop(h, chipoutputsizex, chipoutputsizey);
    SetFPGAOutputBits(h, chipoutputbits);
    return 0;
  }
  std::set<int> controls;
  uint32_t wideBits = 16;
  bool narrowBy8 = false;
  uint32_t margin = 0;
};

}  // namespace usb3sim
