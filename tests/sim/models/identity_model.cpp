/*
 * Simulates a camera's vendor requests for its identity and puts such a camera on the test bus.
 * Tests choose the identity and how it is answered through setters that lock the model, and
 * OnControl builds each reply from those fields when the request arrives. The free functions make
 * serial data for tests and plug or replug a camera, handing back the model together with its bus
 * device.
 */
#include "identity_model.h"

#include <cstdio>

namespace sim {

IdentityCamera::IdentityCamera(Identity id) : id_(id) {}

void IdentityCamera::SetIdentity(const Identity& id) {
  auto lock = Lock();
  id_ = id;
}

IdentityCamera::Identity IdentityCamera::identity() const {
  auto lock = Lock();
  return id_;
}

void IdentityCamera::SetModelAnswer(Answer a) {
  auto lock = Lock();
  model_ = a;
}

void IdentityCamera::SetSerialAnswer(Answer a) {
  auto lock = Lock();
  serial_ = a;
}

Reply IdentityCamera::OnControl(const Setup& setup, const Bytes&) {
  if (!setup.in()) return Reply::Stall();
  // Halving comes before the wLength cap: a short 16-byte block is 8 bytes, and with wLength 4 it
  // is 4.
  auto answer = [&](Answer how, Bytes full) {
    if (how == Answer::Stall) return Reply::Stall();
    if (how == Answer::Short) full.resize(full.size() / 2);
    if (full.size() > setup.wLength) full.resize(setup.wLength);
    return Reply::Data(std::move(full));
  };
  // The firmware date is sent in full whatever SetModelAnswer and SetSerialAnswer chose; only
  // wLength can cut it.
  if (setup.bRequest == 0xC2) return answer(Answer::Full, Bytes(id_.firmware.begin(), id_.firmware.end()));
  if (setup.bRequest != 0xCA) return Reply::Stall();
  if (setup.wValue == 0x10 && setup.wIndex == 0x10) return answer(serial_, Bytes(id_.serial.begin(), id_.serial.end()));
  if (setup.wValue == 0x10 && setup.wIndex == 0)
    return answer(model_, Bytes(id_.alignment.begin(), id_.alignment.end()));
  // Both lines' model blocks carry the same bytes: subtype, colour, then 14 zeros.
  if (setup.wValue == 0 && (setup.wIndex == 8 || setup.wIndex == 0x10)) {
    Bytes block(16, 0);
    block[0] = id_.subtype;
    block[1] = id_.colour;
    return answer(model_, block);
  }
  return Reply::Stall();
}

std::array<uint8_t, 16> SerialBlock(uint64_t digits, uint8_t last) {
  // A byte below 0x10 contributes its only hex digit.
  std::array<uint8_t, 16> b{};
  // One hex digit per byte, highest first: digits 0x123 gives twelve zero bytes, then 1, 2, 3.
  for (int i = 0; i < 15; i++) b[i] = static_cast<uint8_t>((digits >> (4 * (14 - i))) & 0xF);
  b[15] = last;
  return b;
}

std::string SerialSuffixOf(uint64_t digits, uint8_t last) {
  char text[32];
  // Zero padding keeps the leading digits that the block holds as zero bytes: 0x123 with last 0x1F
  // gives 000000000000123 followed by 1f.
  snprintf(text, sizeof text, "%015llx%x", static_cast<unsigned long long>(digits & 0xFFFFFFFFFFFFFFFull), last);
  return text;
}

PluggedCamera PlugIdentityCamera(Bus& bus, uint16_t idProduct, uint8_t address, const IdentityCamera::Identity& id,
                                 uint16_t idVendor, int speed) {
  PluggedCamera cam;
  cam.model = std::make_shared<IdentityCamera>(id);
  DeviceSpec spec;
  spec.idVendor = idVendor;
  spec.idProduct = idProduct;
  spec.address = address;
  spec.ports = {address};
  spec.speed = speed;
  spec.model = cam.model;
  cam.device = bus.Add(spec);
  return cam;
}

Device* Replug(Bus& bus, PluggedCamera& cam, uint8_t address) {
  // The copied spec carries the same model pointer, so identity and answer settings survive the
  // replug. cam.device must already be set.
  DeviceSpec spec = cam.device->spec();
  spec.address = address;
  spec.ports = {address};
  cam.device = bus.Add(spec);
  return cam.device;
}

}  // namespace sim
