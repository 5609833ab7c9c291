// A camera that tells the host who it is: vendor request 0xCA answers the
// model block of the USB3 line (wValue 0, wIndex 8), the model block of the
// USB2 line (wValue 0, wIndex 0x10), the serial block (wValue 0x10, wIndex
// 0x10) and the alignment camera's block (wValue 0x10, wIndex 0), 16 bytes
// each; request 0xC2 answers the 10-byte firmware
// date. Each answer can be cut short or refused. Other vendor requests stall.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sim.h"

namespace sim {

// What the camera answers about itself.
struct CameraIdentity {
  uint8_t subtype = 0;
  uint8_t colour = 0;
  std::array<uint8_t, 16> serial{};
  std::array<uint8_t, 10> firmware{};
  // The block of wValue 0x10, wIndex 0 (bytes 1..4: an alignment camera's
  // signature).
  std::array<uint8_t, 16> alignment{};
};

class IdentityCamera : public CameraModel {
 public:
  enum class Answer { Full, Short, Stall };
  using Identity = CameraIdentity;

  explicit IdentityCamera(Identity id = Identity());

  // Test side; each takes the model's lock.
  void SetIdentity(const Identity& id);
  Identity identity() const;
  void SetModelAnswer(Answer a);   // the model blocks and the alignment block
  void SetSerialAnswer(Answer a);

  Reply OnControl(const Setup& setup, const Bytes& out) override;

 private:
  Identity id_;
  Answer model_ = Answer::Full;
  Answer serial_ = Answer::Full;
};

// A serial block whose suffix (the id's serial part) is `digits` (15 hex
// digits) followed by the hex form of `last`: 16 characters for a last byte
// below 0x10, 17 from 0x10 on.
std::array<uint8_t, 16> SerialBlock(uint64_t digits, uint8_t last);
// The suffix the host derives from that block.
std::string SerialSuffixOf(uint64_t digits, uint8_t last);

// Plugs an IdentityCamera in at `address` (its own root-hub port of the same
// number) with the given ids; `speed` in Mbit/s.
struct PluggedCamera {
  std::shared_ptr<IdentityCamera> model;
  Device* device = nullptr;
};
PluggedCamera PlugIdentityCamera(Bus& bus, uint16_t idProduct, uint8_t address, const IdentityCamera::Identity& id,
                                 uint16_t idVendor = 0x1618, int speed = 480);
// Plugs the same camera in again at a new address (and port).
Device* Replug(Bus& bus, PluggedCamera& cam, uint8_t address);

}  // namespace sim
