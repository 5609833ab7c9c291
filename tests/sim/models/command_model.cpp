/*
 * Stores what the host sends on the control and interrupt channels and answers status reads from a
 * simulated sensor temperature. A cooler command passes through OnOut and Decode into pwm_. The
 * next OnIn steps the thermal model with that drive and encodes the new temperature through
 * ThermalModel::Reading. Control writes land in register maps that the test-side getters copy out.
 * The request handlers take no lock themselves, while the getters and setters do. PlugAndOpen and
 * CloseAndExit bracket a test's use of libusb.
 */
#include "command_model.h"

#include <cmath>
#include <stdexcept>

namespace cmdsim {

namespace {
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;

// Steinhart-Hart of the camera's thermistor, R in kilo-ohms; solved for R by
// bisection (it falls with temperature), independent of the host's closed form.
double Celsius(double kOhm) {
  // 10 kilo-ohms gives about 25 °C, for which Millivolts returns about 25 mV and Reading 24.
  const double L = std::log(kOhm);
  return 1 / (0.002679 + 0.000291 * L + 4.28e-07 * L * L * L) - 273.15;
}
}  // namespace

double ThermalModel::Millivolts(double celsius) {
  double lo = 0.1, hi = 10000;
  // The midpoint is geometric because the bracket spans five decades of resistance. A mid that is
  // too hot means too little resistance, so lo rises. Temperatures beyond the bracket (roughly -97
  // to 226 °C) settle at its nearer end.
  for (int i = 0; i < 200; i++) {
    const double mid = std::sqrt(lo * hi);
    (Celsius(mid) > celsius ? lo : hi) = mid;
  }
  return 33000 / (lo + 10) - 1625;
}

int16_t ThermalModel::Reading(double celsius) {
  // Half values round away from zero. The bracket in Millivolts keeps results within about -1584
  // to 1604.
  const double v = std::round(Millivolts(celsius) / 1.024);
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

double ThermalModel::CelsiusOf(double reading) {
  // The voltage rises with the temperature.
  double lo = -100, hi = 150;
  // Compares unrounded voltages, so a whole-number reading maps to one temperature inside its
  // rounding step. Readings outside the -100 to 150 °C bracket converge to its ends.
  for (int i = 0; i < 100; i++) {
    const double mid = (lo + hi) / 2;
    (Millivolts(mid) / 1.024 < reading ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// The length is part of the match: a known first byte with the wrong size stays Unknown, with the
// bytes kept in raw.
InterruptCommand CommandCamera::Decode(const sim::Bytes& d) {
  using K = InterruptCommand::Kind;
  InterruptCommand c;
  c.raw = d;
  if (d.empty()) return c;
  // Big-endian value of n bytes. It does not check bounds, so each case tests the size before
  // calling it.
  auto be = [&d](size_t from, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++) v = (v << 8) | d[from + i];
    return v;
  };
  switch (d[0]) {
    case 0x00:
      if (d.size() == 1) c.kind = K::ForceStop;
      break;
    case 0x01:
      if (d.size() == 3) {
        c.kind = K::Cooler;
        // {0x01, 0x80, 0x81} decodes to value 128 with both drive and fan set.
        c.value = d[1];
        c.drive = (d[2] & 0x80) != 0;
        c.fan = (d[2] & 0x01) != 0;
      }
      break;
    case 0x02:
      if (d.size() == 3) c.kind = K::Gain, c.value = be(1, 2);
      break;
    case 0x03:
      if (d.size() == 5) c.kind = K::ColourGains, c.value = be(1, 4);
      break;
    case 0x04:
      // The length separates two commands sharing this first byte: {4, 0x00, 0x03, 0xE8} is an
      // exposure of 1000, while five bytes need a 10 in second place to be a window readout.
      if (d.size() == 4) c.kind = K::Exposure, c.value = be(1, 3);
      if (d.size() == 5 && d[1] == 10) c.kind = K::WindowReadout, c.value = be(2, 3);
      break;
    case 0x05:
      if (d.size() == 3) c.kind = K::LiveRows, c.value = be(1, 2);
      break;
    case 0x06:
      if (d.size() == 2) c.kind = K::DigitalGain, c.value = d[1];
      break;
    case 0xFD:
      if (d.size() == 1) c.kind = K::DisableGuider;
      break;
    default:
      break;
  }
  return c;
}

sim::Reply CommandCamera::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  // Unknown vendor OUT requests are acknowledged, but unknown IN requests stall, as do all other
  // request types.
  if (s.bmRequestType == kVendorOut) {
    switch (s.bRequest) {
      case 0xB9:
        fpga_[s.wIndex] = s.wValue;
        break;
      case 0xB8:
        if (!out.empty()) sensor_[s.wIndex] = out[0];
        break;
      case 0xBB:
        // Fills the same map that 0xB7 reads back and SetI2CTwo presets, high byte first in both
        // directions.
        if (out.size() >= 2) i2c2_[s.wIndex] = static_cast<uint16_t>((out[0] << 8) | out[1]);
        break;
      default:  // register blocks and command packets: the log keeps them
        break;
    }
    return sim::Reply::Ack();
  }
  if (s.bmRequestType == kVendorIn) {
    sim::Bytes reply;
    if (s.bRequest == 0xB7) {
      // The count test keeps a read from inserting an entry, so I2CTwo() lists only registers that
      // were written or preset.
      const uint16_t v = i2c2_.count(s.wIndex) ? i2c2_[s.wIndex] : 0;
      reply = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    } else if (s.bRequest == 0xD2 || s.bRequest == 0xD3) {
      reply.resize(64);
      // A ramp starting at the request code, so the two requests give different data and a shifted
      // read shows up.
      for (size_t i = 0; i < reply.size(); i++) reply[i] = static_cast<uint8_t>(s.bRequest + i);
    } else {
      return sim::Reply::Stall();
    }
    // Replies are cut to the requested length but never padded.
    if (reply.size() > s.wLength) reply.resize(s.wLength);
    return sim::Reply::Data(reply);
  }
  return sim::Reply::Stall();
}

sim::Reply CommandCamera::OnOut(uint8_t ep, const sim::Bytes& data) {
  if (ep == kIntOut) {
    InterruptCommand c = Decode(data);
    // Only a cooler command changes the drive, whatever its drive flag says; a ForceStop is just
    // logged.
    if (c.kind == InterruptCommand::Kind::Cooler) pwm_ = static_cast<uint8_t>(c.value);
    commands_.push_back(std::move(c));
  }
  return sim::Reply::Ack();
}

sim::Reply CommandCamera::OnIn(uint8_t ep, size_t /*maxlen*/) {
  if (ep != kIntIn) return sim::Reply::Stall();
  statusReads_++;
  // The step comes before the reading, so a block already shows the effect of the latest drive.
  // With the default model and PWM 100, the first read moves 20 °C to 18 °C.
  thermal_.Step(pwm_);
  const int16_t raw = ThermalModel::Reading(thermal_.temperature);
  sim::Bytes block(statusLength_, 0);
  // Going through uint16_t splits a negative reading as two's complement: -100 is sent as FF 9C.
  const uint8_t head[4] = {0, static_cast<uint8_t>(static_cast<uint16_t>(raw) >> 8), static_cast<uint8_t>(raw),
                           pwm_};
  for (size_t i = 0; i < 4 && i < block.size(); i++) block[i] = head[i];
  // Bytes past the cooler fields carry a pattern, so a host that reads them
  // as cooler values would notice.
  for (size_t i = 4; i < block.size(); i++) block[i] = static_cast<uint8_t>(0xC0 + i);
  return sim::Reply::Data(block);
}

void CommandCamera::SetStatusLength(size_t n) {
  auto l = Lock();
  // A length below 4 cuts the cooler fields short.
  statusLength_ = n;
}

void CommandCamera::SetThermal(const ThermalModel& m) {
  auto l = Lock();
  // Replaces the current temperature too; the next status read steps on from it.
  thermal_ = m;
}

ThermalModel CommandCamera::Thermal() const {
  auto l = Lock();
  return thermal_;
}

uint8_t CommandCamera::Pwm() const {
  auto l = Lock();
  return pwm_;
}

std::vector<InterruptCommand> CommandCamera::Commands() const {
  auto l = Lock();
  return commands_;
}

size_t CommandCamera::CommandCount() const {
  auto l = Lock();
  return commands_.size();
}

InterruptCommand CommandCamera::LastCommand() const {
  auto l = Lock();
  return commands_.empty() ? InterruptCommand{} : commands_.back();
}

void CommandCamera::SetI2CTwo(uint16_t reg, uint16_t value) {
  auto l = Lock();
  i2c2_[reg] = value;
}

std::map<uint16_t, uint16_t> CommandCamera::I2CTwo() const {
  auto l = Lock();
  return i2c2_;
}

std::map<uint16_t, uint16_t> CommandCamera::Fpga() const {
  auto l = Lock();
  return fpga_;
}

std::map<uint16_t, uint8_t> CommandCamera::Sensor() const {
  auto l = Lock();
  return sensor_;
}

size_t CommandCamera::StatusReads() const {
  auto l = Lock();
  return statusReads_;
}

OpenedCamera PlugAndOpen(sim::Bus& bus, uint16_t idVendor, uint16_t idProduct) {
  OpenedCamera cam;
  cam.model = std::make_shared<CommandCamera>();
  sim::DeviceSpec spec;
  spec.idVendor = idVendor;
  spec.idProduct = idProduct;
  spec.model = cam.model;
  cam.device = bus.Add(spec);
  if (libusb_init(nullptr) != 0) throw std::runtime_error("libusb_init failed");
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(nullptr, &list);
  for (ssize_t i = 0; i < n && cam.handle == nullptr; i++) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
    if (d.idVendor != idVendor || d.idProduct != idProduct) continue;
    // A failed open resets the handle so that the scan goes on to the next matching device.
    if (libusb_open(list[i], &cam.handle) != 0) cam.handle = nullptr;
  }
  // Drops the list's device references; the open handle holds its own.
  if (list != nullptr) libusb_free_device_list(list, 1);
  if (cam.handle == nullptr || libusb_claim_interface(cam.handle, 0) != 0)
    throw std::runtime_error("cannot open the simulated camera");
  return cam;
}

// The interface is released before the handle closes, and the context ends last. libusb_exit runs
// even without a handle, so call this once per successful PlugAndOpen.
void CloseAndExit(OpenedCamera& cam) {
  if (cam.handle != nullptr) {
    libusb_release_interface(cam.handle, 0);
    libusb_close(cam.handle);
    cam.handle = nullptr;
  }
  libusb_exit(nullptr);
}

}  // namespace cmdsim
