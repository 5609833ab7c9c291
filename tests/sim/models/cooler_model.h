// A cooled camera of the USB3 line: a camera of the line (usb3_model.h) with
// a cooler and a colour filter wheel.
//
// Cooler: status 0xF2 IN (byte 0 sign, bytes 1-2 temperature x 10 big-endian,
// byte 3 drive), target 0xF3 OUT ({below 0.7 °C, |target - 0.7| x 10 big-
// endian}), 0xF4 OUT {0, drive / 2} for a manual drive or {1, 0} for the
// camera's own regulation. The sensor temperature follows the bench's thermal
// model, one step per status read; the regulator moves the drive by `gain`
// per degree above the target at every step.
//
// Filter wheel, on the camera's serial channel: 0xC1 OUT carries a query
// ("VRS", "NOW", "MXP") or a one-character position order, 0xC3 IN the answer
// to the last query (8 bytes of version, byte 0 '2' when plugged; the position
// character; the slot count as a digit). An unplugged wheel answers the
// version with '0' and nothing else; orders for slots it lacks are ignored.
// Failures: FailNext on ControlOut(0xC1) or ControlIn(0xC3).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_model.h"  // ThermalModel
#include "usb3_model.h"

namespace coolsim {

struct Cooler {
  cmdsim::ThermalModel thermal;
  double gain = 8;          // regulator: drive per degree of error per step
  bool regulating = false;  // the camera's regulator owns the drive
  std::optional<double> target;  // last target received (decoded)
  double drive = 0;         // 0..255
  size_t statusReads = 0;
};

struct Wheel {
  bool plugged = true;
  uint32_t slots = 7;
  char position = '1';
  std::string version = "2.10.3";
  std::string query;                   // last query received
  std::vector<std::string> received;   // every text received, in order
};

class CooledCamera : public usb3sim::Usb3Camera {
 public:
  CooledCamera() = default;
  explicit CooledCamera(const Options& options) : Usb3Camera(options) {}

  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;

  // --- test side; each takes the model's lock ---
  void SetCooler(const Cooler& c);
  Cooler CoolerState() const;
  void SetWheel(const Wheel& w);
  Wheel WheelState() const;

  // The status bytes the camera reports at `celsius` with `drive`.
  static sim::Bytes Status(double celsius, uint8_t drive);
  // The target that 0xF3 bytes carry.
  static double Target(const sim::Bytes& f3);

 private:
  std::optional<sim::Reply> CoolerRequest(const sim::Setup& s, const sim::Bytes& out);
  std::optional<sim::Reply> WheelRequest(const sim::Setup& s, const sim::Bytes& out);

  Cooler cooler_;
  Wheel wheel_;
};

}  // namespace coolsim
