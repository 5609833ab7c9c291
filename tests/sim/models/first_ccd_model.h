// CCD cameras of three protocols of their own, on the command channels of
// cmdsim::CommandCamera (which decodes the interrupt commands 0x02, 0x04,
// 0x05, 0x06 and the 00/FF stops).
//
// Guide (ZLVL01): request 0x13 carries the sensor packet (18 bytes, words
// big-endian: gain code x4, 12, 20, h4 - 1, width - 1, h4 + 25) with the
// frame length in wValue (low) and wIndex (high); 0x14 and 0x16 follow it.
// Request 0x12 (wValue: exposure ms) starts an exposure: that many ms of the
// library clock later the camera sends one block on 0x82 of framebytes
// bytes, rows of (width + 244) 8-bit samples, the image in the first
// `width` columns of the first h4 rows, the rest padding.
//
// Live (ZLVL16): the 0xB5 block is decoded as the small register set (words
// at bytes 7 and 17, bytes 32, 33, 36, 42, 58-61). After the interrupt
// command FF and 0xB3 the camera sends a frame on 0x86 whenever one is read:
// 2 x (word 17) lead bytes, then 692 x 504 samples, 8-bit when byte 42 is 1,
// else 16-bit low byte first; FF again stops it.
//
// Register file (ZLVS05, ZLVS08): 0xB5 wValue 2 / 0xB6 wValue 3, wIndex
// 0x78, write a byte / a big-endian word register; 0xB4 writes the gain
// registers (register, value); 0x14 is the fine-tone packet. A write of
// register 0x00 after 0xB3 starts an exposure of (0x18 << 8 | 0x19) ms: 0
// the whole frame, 597 blocks of 27648 8-bit samples of a 4960-wide
// frame; 1 the binned one, 2776576 samples.
//
// Guide pulses (0x10 OUT, and for the live camera 0x10 IN without data) are
// in the request log. Samples come from a settable function of (exposure, row, column), by
// default the high byte (8 bits) or all of usb3sim::Raw16. A frame can be
// held at a byte (the camera stops sending; HoldAt(0): a silent camera) and
// the camera can unplug at a byte of it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ccd_frame_camera.h"
#include "command_model.h"
#include "sim.h"

namespace firstccd {

enum class Protocol { Guide, Live, RegisterFile };

struct GuidePacket {
  uint16_t gain[4] = {};
  uint16_t word8 = 0, word10 = 0, lastRow = 0, lastColumn = 0, rows = 0;
  uint32_t framebytes = 0;  // wValue | wIndex << 16
  sim::Bytes raw;
};

struct LiveBlock {
  uint16_t lineSize = 0, patch = 0;
  uint8_t pkt32 = 0, speed = 0, pkt36 = 0, pkt42 = 0, pkt58 = 0, pkt59 = 0, pkt60 = 0, pkt61 = 0;
};

// A register-file or gain write as the camera took it.
struct RegisterWrite {
  enum class Kind { Byte, Word, Gain } kind = Kind::Byte;
  uint8_t reg = 0;
  uint16_t value = 0;
  bool operator==(const RegisterWrite& o) const { return kind == o.kind && reg == o.reg && value == o.value; }
};

// The samples, exposures (frames started), hold and unplug of its frames are
// ccdsim::CcdFrameCamera's.
class FirstCcdCamera : public ccdsim::CcdFrameCamera {
 public:
  static constexpr uint8_t kGuideFrameEp = 0x82;
  static constexpr uint8_t kFrameEp = 0x86;
  static constexpr uint32_t kLiveWidth = 692, kLiveHeight = 504;
  static constexpr uint32_t kFileWidth = 4960;
  static constexpr uint8_t kPadding = 0xEE;

  explicit FirstCcdCamera(Protocol protocol);
  ~FirstCcdCamera() override;

  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;
  sim::Reply OnOut(uint8_t ep, const sim::Bytes& data) override;
  sim::Reply OnIn(uint8_t ep, size_t maxlen) override;
  std::optional<size_t> NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) override;

  static GuidePacket DecodeGuide(const sim::Setup& s, const sim::Bytes& p);
  static LiveBlock DecodeLive(const sim::Bytes& p);

  // --- test side; each takes the model's lock ---
  std::vector<GuidePacket> GuidePackets() const;
  std::vector<LiveBlock> LiveBlocks() const;
  std::vector<RegisterWrite> Writes() const;
  std::map<uint8_t, uint16_t> Registers() const;  // byte and word registers
  std::map<uint8_t, uint8_t> GainRegisters() const;
  std::vector<sim::Bytes> FineTones() const;
  uint64_t FramesSent() const;  // sent whole
  bool Live() const;

 private:
  void StartFrame(uint64_t bytes, uint32_t width, uint32_t rows, uint32_t stride, uint64_t lead, bool wide,
                  double delayMs);
  uint8_t FrameByte(uint64_t o) const;

  Protocol protocol_;
  std::vector<GuidePacket> guide_;
  std::vector<LiveBlock> live_;
  std::vector<RegisterWrite> writes_;
  std::map<uint8_t, uint16_t> registers_;
  std::map<uint8_t, uint8_t> gains_;
  std::vector<sim::Bytes> fineTones_;
  bool started_ = false;  // 0xB3 taken
  bool liveArmed_ = false, live_on_ = false;
  // The current frame.
  bool armed_ = false;
  double readyMs_ = 0;
  uint64_t total_ = 0, lead_ = 0;
  uint32_t width_ = 0, rows_ = 0, stride_ = 0;
  bool wide_ = false;
  uint64_t framesSent_ = 0;
};

// The camera on the bus at `address`, with its frame endpoints.
sim::DeviceSpec FirstCcdSpec(uint16_t vid, uint16_t pid, uint8_t address, std::shared_ptr<FirstCcdCamera> model);

}  // namespace firstccd
