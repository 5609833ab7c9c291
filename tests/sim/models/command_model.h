// A camera that takes the command channels every camera family shares: the
// register-block and low-level command requests, single register writes and
// reads, and the interrupt channel with its cooler status block. Its sensor
// temperature follows a first-order thermal model driven by the cooler PWM
// the host sends, so a regulation loop can be run against it.
#pragma once
#include <libusb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "sim.h"

namespace cmdsim {

// Sensor temperature under a thermo-electric cooler: every status read is one
// time step in which the temperature moves by `rate` of the way towards
// ambient - `degreesPerPwm` x PWM.
struct ThermalModel {
  double ambient = 20.0;
  double degreesPerPwm = 0.2;
  double rate = 0.1;
  double temperature = 20.0;

  void Step(uint8_t pwm) { temperature += rate * (ambient - degreesPerPwm * pwm - temperature); }
  // Thermistor voltage (mV) of the camera's divider at `celsius`.
  static double Millivolts(double celsius);
  // The status value the camera reports: millivolts / 1.024, rounded.
  static int16_t Reading(double celsius);
  // The temperature of a status value (the inverse of Reading, unrounded).
  static double CelsiusOf(double reading);
};

// One command decoded from the interrupt OUT endpoint.
struct InterruptCommand {
  enum class Kind {
    ForceStop, Cooler, Gain, Exposure, LiveRows, DigitalGain, DisableGuider, Unknown,
    ColourGains,    // {3, R, G, G, B}: value = R << 24 | G << 16 | G << 8 | B
    WindowReadout,  // {4, 10, p, q, r}: value = p << 16 | q << 8 | r
  };
  Kind kind = Kind::Unknown;
  uint32_t value = 0;  // PWM, gain, exposure count, rows
  bool fan = false;    // cooler only
  bool drive = false;  // cooler only: the "PWM on" flag
  sim::Bytes raw;
};

class CommandCamera : public sim::CameraModel {
 public:
  static constexpr uint8_t kIntIn = 0x81;
  static constexpr uint8_t kIntOut = 0x01;

  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;
  sim::Reply OnOut(uint8_t ep, const sim::Bytes& data) override;
  sim::Reply OnIn(uint8_t ep, size_t maxlen) override;

  // Test side; each takes the model's lock.
  void SetStatusLength(size_t n);  // bytes of a status block (default 4)
  void SetThermal(const ThermalModel& m);
  ThermalModel Thermal() const;
  uint8_t Pwm() const;             // drive last received (0 before any)
  std::vector<InterruptCommand> Commands() const;
  size_t CommandCount() const;
  InterruptCommand LastCommand() const;  // Unknown before any
  void SetI2CTwo(uint16_t reg, uint16_t value);
  std::map<uint16_t, uint16_t> I2CTwo() const;
  std::map<uint16_t, uint16_t> Fpga() const;
  std::map<uint16_t, uint8_t> Sensor() const;
  size_t StatusReads() const;

  static InterruptCommand Decode(const sim::Bytes& data);

 protected:
  // The sensor registers, for a derived model's handlers (they run with the
  // model's lock held).
  const std::map<uint16_t, uint16_t>& I2CTwoLocked() const { return i2c2_; }
  // A camera that regulates itself drives its cooler (model lock held).
  void SetDrive(uint8_t pwm) { pwm_ = pwm; }
  // The thermal model, for a camera that regulates itself (model lock held).
  ThermalModel& ThermalLocked() { return thermal_; }
  const ThermalModel& ThermalLocked() const { return thermal_; }

 private:
  ThermalModel thermal_;
  size_t statusLength_ = 4;
  uint8_t pwm_ = 0;
  size_t statusReads_ = 0;
  std::vector<InterruptCommand> commands_;
  std::map<uint16_t, uint16_t> i2c2_;
  std::map<uint16_t, uint16_t> fpga_;
  std::map<uint16_t, uint8_t> sensor_;
};

// Plugs a CommandCamera into the bus and opens it through libusb's default
// context (initialised here): device list, open, claim interface 0.
struct OpenedCamera {
  std::shared_ptr<CommandCamera> model;
  sim::Device* device = nullptr;
  libusb_device_handle* handle = nullptr;
};
OpenedCamera PlugAndOpen(sim::Bus& bus, uint16_t idVendor = 0x1618, uint16_t idProduct = 0x0921);
// Releases, closes and ends libusb's default context.
void CloseAndExit(OpenedCamera& cam);

}  // namespace cmdsim
