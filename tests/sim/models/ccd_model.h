// A first-generation CCD camera on the command channels of cmdsim::CommandCamera
// (its interrupt decode, thermal model and status block, here 64 bytes with
// the filter-wheel slot in byte 9).
//
// Register block: every 0xB5 packet is decoded, in the camera's old or new
// layout, into a record shaped like the library's ccdreg block. Exposure:
// 0xB3 starts one; EXPTIME ms of the library clock (zlvtime) later the camera
// answers bulk reads on 0x82 with the frame: SKIP_PIX lead samples, then
// LineSize x VericalSize samples (high byte first in the old layout, low byte
// first in the new one), then the padding the packet announced, so that the
// host's blocks are filled exactly. Each sample comes from a settable
// function of (exposure, row, column), by default usb3sim::Raw16.
//
// Second generation (Framing::Stream): after 0xB3 the camera sends one frame
// of the block's geometry as its stream does: LineSize x VericalSize samples
// high byte first, padded to 512 KiB and closed by the AA 11 CC EE marker and
// a trailer byte (sim::StreamSource, Usb2Format), in packets of at most the
// host's transfer length. Its EEPROM answers 0xCA (wIndex 0x40, 0x80, 0xC0,
// 64 bytes each); the status block also carries the cooler drive (byte 3),
// the shutter (11) and the humidity word (12-13); a target packet 02 lo hi
// (thermistor units) makes the camera regulate: at each status read it moves
// its drive towards the target and reports (255 - drive) / 2 in byte 3. The
// wheel also moves by 0xD0 with an ASCII slot; serial data goes out on 0x08
// and comes back from 0x86 in 512-byte packets (length high byte first);
// 0xBB wValue 0x78 switches the display.
//
// New layout: frames also on 0x86, rows counted from SKIP_TOP, and the
// padding field checked against the host's blocks (PatchMismatches).
//
// Filter wheel: 0xC1 carries a slot number (0-8), after a 0x5A prefix in the
// new layout's two-byte order; the status block reports
// slot + 1 in byte 9. Cancel (00 00, FF 00) and trigger (FE on) commands on
// the interrupt OUT endpoint are logged. A read can be held at a byte of the
// frame (the camera stops sending) and released, and the camera can unplug at
// a byte; other failures through FailNext. A read is answered whole or not
// at all: the camera never ends one short by itself.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ccd_frame_camera.h"
#include "command_model.h"
#include "sim.h"
#include "stream_model.h"

namespace ccdsim {

// The register block as the camera decoded it.
struct Block {
  uint8_t GAIN = 0, OFFSET = 0;
  uint32_t EXPTIME = 0;
  uint8_t HBIN = 0, VBIN = 0;
  uint16_t LineSize = 0, VericalSize = 0, SKIP_TOP = 0, SKIP_BOTTOM = 0, PKT15 = 0, PKT19 = 0;
  uint8_t PKT22 = 0, PKT32 = 0, SPEED = 0, PKT35 = 0, PKT36 = 0, PKT37 = 0, PKT38 = 0, PKT42 = 0, PKT46 = 0;
  uint16_t SKIP_PIX = 0;
  uint8_t SHUTTER = 0, PKT52 = 0, PKT58 = 0;
  uint16_t PKT29 = 0;
  uint8_t PKT63 = 0, PKT53L = 0, PKT53H = 0, PKT57 = 0;
  uint32_t patch = 0;  // the padding field as sent
  sim::Bytes raw;

  // Bytes of lead samples and image.
  uint64_t ImageBytes() const { return (SKIP_PIX + static_cast<uint64_t>(LineSize) * VericalSize) * 2; }
};

enum class Layout { Old, New };
// How a frame travels: whole blocks read by the host, or the padded stream.
enum class Framing { Blocks, Stream };

// A cancel or trigger command of the interrupt OUT endpoint.
struct Command {
  enum class Kind { Cancel, CancelReadout, Trigger };
  Kind kind = Kind::Cancel;
  uint8_t value = 0;  // trigger: on
};

// The samples, exposures (0xB3 requests taken), hold and unplug of its
// frames are CcdFrameCamera's.
class CcdCamera : public CcdFrameCamera {
 public:
  static constexpr uint8_t kFrameEp = 0x82;
  static constexpr uint8_t kNewFrameEp = 0x86;  // the new-layout cameras' frame endpoint
  static constexpr uint16_t kLeadSample = 0xA5C3;  // what the camera sends ahead of the image
  static constexpr uint8_t kPadding = 0xEE;

  explicit CcdCamera(Layout layout = Layout::Old, Framing framing = Framing::Blocks);
  ~CcdCamera() override;

  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;
  sim::Reply OnOut(uint8_t ep, const sim::Bytes& data) override;
  sim::Reply OnIn(uint8_t ep, size_t maxlen) override;
  std::optional<size_t> NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) override;

  static Block Decode(const sim::Bytes& packet, Layout layout);
  // Bytes the camera sends for an exposure of `b`.
  static uint64_t WireBytes(const Block& b, Layout layout);

  // --- test side; each takes the model's lock ---
  std::vector<Block> Blocks() const;
  Block LastBlock() const;  // all zero before any
  std::vector<uint8_t> WheelOrders() const;
  std::vector<sim::Bytes> WheelRequests() const;  // the 0xC1 data as sent
  void SetWheelSlot(uint8_t slot);  // byte 9 of the status block
  std::vector<Command> CcdCommands() const;
  // Second generation.
  void SetEeprom(const std::vector<uint8_t>& bytes);  // bytes 0..255 (missing ones 0xFF)
  void SetShutter(uint8_t state);
  void SetHumidity(uint16_t word);
  void SetDriveByte(std::optional<uint8_t> byte);  // byte 3 as given, whatever the cooler does
  std::vector<int16_t> Targets() const;            // regulator targets received
  std::vector<sim::Bytes> SerialOut() const;       // packets on 0x08
  void QueueSerial(const std::vector<uint8_t>& data);  // one 0x86 packet holding `data`
  std::vector<uint8_t> Display() const;            // 0xBB data bytes
  // The frame bytes of an exposure in the stream: image, padding, marker.
  static uint64_t StreamBytes(const Block& b);
  // New layout: blocks whose padding field was not what the host's blocks of
  // the exposure leave over the image (first block read sets the block size).
  uint64_t PatchMismatches() const;
  // Guide camera: the 0xC9 requests' data (direction code, 10 ms units) as sent.
  std::vector<sim::Bytes> GuidePulses() const;

 private:
  uint8_t RegulatedDrive(int16_t reading);
  Layout layout_;
  Framing framing_;
  std::unique_ptr<sim::StreamSource> source_;
  std::vector<uint8_t> eeprom_ = std::vector<uint8_t>(256, 0xFF);
  uint8_t shutter_ = 0;
  uint16_t humidity_ = 0;
  std::optional<uint8_t> driveByte_;
  std::optional<int16_t> target_;
  uint8_t regDrive_ = 0;
  std::vector<int16_t> targets_;
  std::vector<sim::Bytes> serialOut_;
  std::vector<std::vector<uint8_t>> serialIn_;
  std::vector<uint8_t> display_;
  std::vector<Block> blocks_;
  bool armed_ = false;
  double readyMs_ = 0;
  Block frame_;
  uint64_t frameTotal_ = 0;
  uint8_t wheelSlot_ = 1;
  std::vector<uint8_t> orders_;
  std::vector<sim::Bytes> wheelRequests_;
  std::vector<Command> commands_;
  uint64_t patchMismatches_ = 0;
  bool patchChecked_ = false;
  std::vector<sim::Bytes> guides_;
};

// The camera on the bus at `address` (port `address`, high speed).
sim::DeviceSpec CcdSpec(uint16_t vid, uint16_t pid, uint8_t address, std::shared_ptr<CcdCamera> model);

}  // namespace ccdsim
