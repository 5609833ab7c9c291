// Gain search of the 1280 x 960 sensor: a requested gain becomes one of the
// sensor's eight analog steps (column gain and analog register codes) and a
// digital gain word of a coarse part 1..3 and a fine part in 1/32 steps, the
// combination closest to the wanted total factor.
#pragma once
#include <cstdint>

namespace zlvugain {

// One analog step: its factor, the column-gain code (bits 5:4 of 0x30B0) and
// the analog-gain register value (0x3EE4).
struct AnalogStep {
  double factor;
  uint16_t columnCode;
  uint16_t analogCode;
};

constexpr int kSteps = 8;
// The steps in the order they are tried: larger analog factors first, so a tie
// keeps the one with less digital gain.
extern const AnalogStep kAnalogSteps[kSteps];

// The step chosen for a gain and the codes that select it.
struct Choice {
  int index;            // into kAnalogSteps
  uint16_t columnCode;  // bits 5:4 of 0x30B0
  uint16_t analogCode;  // 0x3EE4
  uint32_t coarse;      // 1..3
  uint32_t fine;        // 0..31
  uint16_t digital;     // coarse x 32 + fine: 32 stands for 1.0
  double wanted;        // the total factor aimed at
  double achieved;      // analog factor x digital gain
};

// The total factor a gain stands for.
double WantedFactor(double gain);

// The step whose achieved factor is nearest the gain's, the first such in
// table order, except that the last step (factor 1) must be strictly nearer.
// A factor no step reaches takes the nearest end: the largest step with the
// largest digital gain, or the smallest with digital gain 1.0.
Choice Search(double gain);

// A channel gain scaled by a white-balance value (50..200 for 1.0..2.5 with
// the colour cameras' ranges), truncated to a register value.
uint16_t Balanced(double balance, uint16_t digital);

}  // namespace zlvugain
