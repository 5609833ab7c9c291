/*
 * Sets up the three-mode camera and puts the pixels of its rows back in order. InitChipRegs
 * settles the mode and its frame size first, lets the design's common set-up run, then writes the
 * mode to its register. Both frame paths reach the re-alignment through the class row, which tells
 * the layout from the frame's width alone.
 */
#include "ZLVN06.h"

#include "ZLVNREALIGN.h"

namespace {

constexpr ZlvnReadMode kModes[] = {{"HDR MODE", 4096, 2048}, {"STD MODE LGC", 2048, 2048}, {"STD MODE HGC", 2048, 2048}};
constexpr uint32_t kModeCount = sizeof kModes / sizeof kModes[0];
constexpr uint16_t kModeRegister = 96;

constexpr ZlvtRange kRanges[] = {{CONTROL_GAIN, 0.0, 263.0, 1.0},
                                 {CONTROL_OFFSET, 0.0, 31.0, 1.0},
                                 {CONTROL_SPEED, 0.0, 4.0, 1.0},
                                 {CONTROL_USBTRAFFIC, 0.0, 255.0, 1.0}};

// The frame's width is that of the mode last set up: 4096 for HDR, 2048
// for both standard modes, which share their layout.
void RealignByWidth(unsigned char* buffer, int width, int height, int bits) {
  ZLVN06PixelReAlignment(buffer, width, height, bits, width == static_cast<int>(kModes[0].width) ? 0 : 1);
}

}  // namespace

const ZlvnClassRow kZlvn06Row = {
    "ZLVN06", "ZELVIC | ZLVN06 | GetSingleFrame |", "ZELIC | ZLVN06 | GetSingleFrame |",
    "ZELVIC | ZLVN06 | BeginSingleExposure |", 4096, 2048, 6.5, 0x82, 20000.0, kZlvn05Controls, kRanges,
    kZlvnTargetOnly,
    [](uint8_t* raw, uint32_t x, uint32_t y, uint32_t bits) { ZlvnRealignLive(kZlvn06Row, raw, x, y, bits); },
    RealignByWidth, nullptr, false, &ZLVTBASE::readDDRNum, 63, 2, 2, 13.3, 0, 0, kModes, kModeCount};

void ZLVN06PixelReAlignment(unsigned char* buffer, int width, int height, int bits, int readmode) {
  if (readmode < 0 || readmode > 2) return;
  // One engine per thread, so that frames re-aligned on two threads at once share no working
  // state.
  thread_local zlvnrealign::Engine engine;
  engine.Apply(zlvnrealign::kZlvn06Layouts[readmode == 0 ? 0 : 1], buffer, width, height, bits);
}

ZLVN06::ZLVN06() : ZLVN05(kZlvn06Row) {}

int32_t ZLVN06::InitChipRegs(void* handle) {
  // A mode outside the table is sent as 0: readmode 5 gives 4096 x 2048. Sizes are stored first so
  // the common set-up finds the new frame.
  const uint32_t mode = sentmode_ = ModeToSend();
  outputw_ = kModes[mode].width;
  outputh_ = kModes[mode].height;
  ZLVN05FAMILY::InitChipRegs(handle);
  WriteFPGA(handle, kModeRegister, static_cast<uint16_t>(mode));
  return 0;
}
