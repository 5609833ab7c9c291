// The rows of the cooled sensors that sleep their SPI link. For exposures
// longer than one frame the FPGA takes the sensor's SPI link: it keeps the
// sensor asleep for whole frames and then replays its SPI-sleep list (FPGA
// registers 160 to 199) to the sensor. Every sensor write that must outlive
// such an exposure therefore also goes into that list. The shared body is
// ZLVTCOOLBASE's (ZLVTCOOLBASE_spi.cpp); each sensor gives its constants.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// FPGA registers of the SPI-sleep list that hold the offset, the shutter and
// the crop (first line, then the line count) pairs of every such sensor.
constexpr uint16_t kZlvtSpiListOffset = 166, kZlvtSpiListShutter = 186, kZlvtSpiListCrop = 190;

// A register and the value written to it.
struct ZlvtSpiReg {
  uint16_t reg;
  uint16_t value;
};

// One burst of a sensor's start-up table: the first register, then the
// values of it and of the registers that follow it.
struct ZlvtSpiBurst {
  uint8_t first;
  std::vector<uint8_t> values;
};

// The constants of one such sensor.
struct ZlvtSpiSensor {
  uint8_t chip;            // its SPI chip: wValue of the register writes (0xB8), first byte of the bursts (0xBA)
  uint16_t shutterReg;     // low byte of the 16-bit shutter register; the high byte follows
  uint16_t cropReg;        // the crop's first line (16 bits), then its line count (16 bits)
  uint8_t frameMode;       // register 0 for an exposure within one frame
  uint16_t sleepShutter;   // the shutter while the FPGA sleeps the sensor
  bool idleBeforeFrame;    // the frame engine goes idle before a one-frame exposure is set, else after it
  uint8_t standby;         // register 1 after the start-up settings
  uint16_t sleepEnd;       // the line at which the FPGA's sleep window ends
  const ZlvtSpiReg* sleepList;  // the FPGA's SPI-sleep list set-up, in order
  size_t sleepListLength;
};

// The ranges a sensor gives itself (step 1, offset and traffic from 0).
struct ZlvtSpiRanges {
  double wbMin, wbMax;
  double gainMin, gainMax;
  double offsetMax;
  double trafficMax;
};

inline uint8_t ZlvtLo(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
inline uint8_t ZlvtHi(uint32_t v) { return static_cast<uint8_t>(v >> 8 & 0xFF); }
