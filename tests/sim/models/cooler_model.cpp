/*
 * Answers the cooler and filter-wheel control requests before the base camera sees them. OnControl
 * offers each request to CoolerRequest, then to WheelRequest; an empty optional means "not mine",
 * while any reply, a stall included, ends the search. Cooler time advances only on status reads,
 * and a wheel answer depends on the last query stored.
 */
#include "cooler_model.h"

#include <algorithm>
#include <cmath>

namespace coolsim {

namespace {
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;

// Pads with zeros or cuts, so the reply has exactly the requested length.
sim::Bytes Fit(sim::Bytes b, uint16_t length) {
  b.resize(length, 0);
  return b;
}
}  // namespace

sim::Bytes CooledCamera::Status(double celsius, uint8_t drive) {
  // Sign and magnitude in tenths: -12.3 °C gives {1, 0, 123, drive}. A value that rounds to zero
  // tenths is sent without the sign.
  const long tenths = std::lround(std::fabs(celsius) * 10);
  const uint16_t v = static_cast<uint16_t>(std::min<long>(tenths, 0xFFFF));
  return {static_cast<uint8_t>(celsius < 0 && tenths != 0 ? 1 : 0), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v & 0xFF), drive};
}

double CooledCamera::Target(const sim::Bytes& f3) {
  if (f3.size() != 3) return NAN;
  // {1, 0, 107} is 10.7 below 0.7, so the target is -10 °C.
  const double tenths = (f3[1] << 8 | f3[2]) / 10.0;
  return f3[0] != 0 ? 0.7 - tenths : 0.7 + tenths;
}

std::optional<sim::Reply> CooledCamera::CoolerRequest(const sim::Setup& s, const sim::Bytes& out) {
  if (s.bmRequestType == kVendorIn && s.bRequest == 0xF2) {
    cooler_.statusReads++;
    if (cooler_.regulating && cooler_.target) {
      // The error uses the temperature before this step, and the correction adds to the previous
      // drive. At 20 °C with target 10, gain 8 and drive 0, the drive becomes 80 and the default
      // thermal model then reports 18.4 °C.
      const double error = cooler_.thermal.temperature - *cooler_.target;
      cooler_.drive = std::clamp(cooler_.drive + cooler_.gain * error, 0.0, 255.0);
    }
    const uint8_t drive = static_cast<uint8_t>(cooler_.drive);
    cooler_.thermal.Step(drive);
    return sim::Reply::Data(Fit(Status(cooler_.thermal.temperature, drive), s.wLength));
  }
  if (s.bmRequestType != kVendorOut) return std::nullopt;
  if (s.bRequest == 0xF3) {
    if (out.size() != 3) return sim::Reply::Stall();
    cooler_.target = Target(out);
    return sim::Reply::Ack();
  }
  if (s.bRequest == 0xF4) {
    if (out.size() != 2) return sim::Reply::Stall();
    // Entering regulation keeps the present drive as the starting point and ignores the second
    // byte.
    cooler_.regulating = out[0] == 1;
    if (!cooler_.regulating) cooler_.drive = out[1] * 2.0;
    return sim::Reply::Ack();
  }
  return std::nullopt;
}

std::optional<sim::Reply> CooledCamera::WheelRequest(const sim::Setup& s, const sim::Bytes& out) {
  if (s.bmRequestType == kVendorOut && s.bRequest == 0xC1) {
    const std::string text(out.begin(), out.end());
    wheel_.received.push_back(text);
    if (text.size() == 1) {
      const char c = text[0];
      // With 7 slots, '1' to '7' are accepted. Other characters are still logged and acknowledged.
      if (wheel_.plugged && c >= '1' && c < static_cast<char>('1' + wheel_.slots)) wheel_.position = c;
    } else {
      wheel_.query = text;
    }
    return sim::Reply::Ack();
  }
  if (s.bmRequestType == kVendorIn && s.bRequest == 0xC3) {
    // Tested before the plugged check because an absent wheel still answers this query.
    if (wheel_.query == "VRS") {
      const std::string v = wheel_.plugged ? wheel_.version : std::string("0");
      return sim::Reply::Data(Fit(sim::Bytes(v.begin(), v.end()), s.wLength));
    }
    if (!wheel_.plugged) return sim::Reply::Stall();
    if (wheel_.query == "NOW") return sim::Reply::Data(Fit({static_cast<uint8_t>(wheel_.position)}, s.wLength));
    if (wheel_.query == "MXP") return sim::Reply::Data(Fit({static_cast<uint8_t>('0' + wheel_.slots)}, s.wLength));
    return sim::Reply::Stall();
  }
  return std::nullopt;
}

sim::Reply CooledCamera::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  if (auto r = CoolerRequest(s, out)) return *r;
  if (auto r = WheelRequest(s, out)) return *r;
  return Usb3Camera::OnControl(s, out);
}

void CooledCamera::SetCooler(const Cooler& c) {
  auto lk = Lock();
  cooler_ = c;
}

Cooler CooledCamera::CoolerState() const {
  auto lk = Lock();
  return cooler_;
}

void CooledCamera::SetWheel(const Wheel& w) {
  auto lk = Lock();
  wheel_ = w;
}

Wheel CooledCamera::WheelState() const {
  auto lk = Lock();
  return wheel_;
}

}  // namespace coolsim
