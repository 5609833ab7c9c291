// A camera of the USB2 CMOS line on the simulated bus: the command channels
// of cmdsim::CommandCamera (sensor registers written with 0xBB and read back
// with 0xB7, the interrupt channel), the identity blocks of
// sim::IdentityCamera (0xCA, 0xC2), and from the video start (0xB3) on a
// stream of frames on the bulk endpoint 0x82 with the line's framing
// (sim::Usb2Format: tail marker AA 11 CC EE and a temperature byte).
//
// The frame the camera sends is the window that its sensor's registers and
// the last transfer depth (0xCD) name, decoded by the sensor's profile: a
// wrong register gives a frame of another size, which the host drops, or
// other pixels. Each sample is usb3sim::Sample of its sensor position and the
// frame number, so crop, byte order, binning and debayering show pixel by
// pixel. 12-bit samples go as the line packs them: the high 8 bits, then the
// low 4 in the low nibble with noise above.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "command_model.h"
#include "cooler_model.h"
#include "identity_model.h"
#include "sim.h"
#include "stream_model.h"
#include "usb3_model.h"

namespace usb2sim {

// The window a frame carries: first sensor column and row, size, and bits
// per sample (8: one byte; 12: the line's packing; 16: high byte first).
struct Frame {
  uint32_t x0 = 0, y0 = 0, width = 0, height = 0;
  uint32_t bits = 8;
  uint32_t SampleBytes() const { return bits > 8 ? 2 : 1; }
  uint64_t Bytes() const { return static_cast<uint64_t>(width) * height * SampleBytes(); }
  bool operator==(const Frame& o) const {
    return x0 == o.x0 && y0 == o.y0 && width == o.width && height == o.height && bits == o.bits;
  }
};

using Registers = std::map<uint16_t, uint16_t>;
// How a sensor of the line names its window from its registers and the last
// depth byte of 0xCD (nullopt before one was sent); nullopt: no frame.
using Decoder = std::function<std::optional<Frame>(const Registers& regs, std::optional<uint8_t> depth)>;

// The 1280 x 1024 mono sensor: rows from register 0x01 (8 rows above the
// image), columns from 0x02 (16 columns left of it), height and width - 1 in
// 0x03 and 0x04; 8-bit transfers (depth byte 0) only.
Decoder Sensor1280x1024();

// The 1280 x 960 sensor: first and last row and column in 0x3002, 0x3004,
// 0x3006 and 0x3008 (4 rows and 4 columns above and left of the image), the
// control word 0x301A at its streaming value, an exposure in 0x3012, and
// the PLL set for the window's size (multiplier 0x3030: 65 up to 640 x 480,
// 57 up to 800 x 600, 42 above); depth byte 0 sends 8 bits, 1 sends 12.
Decoder Sensor1280x960();

// The 728 x 512 colour sensor: first row and column in 0x3002 and 0x3004,
// last ones in 0x3006 and 0x3008, a window of 320 x 240, 640 x 480 or
// 728 x 512 with its frame lines (0x300A) and 0x3012 value, and the update
// sequence ended (0x301A = 0x10D4); depth byte 0 sends 8 bits, 1 sends 12.
Decoder Sensor728x512();

// The window block of request 0xB5 (64 bytes): first and last column and
// row, big-endian in bytes 1..8.
struct WindowBlock {
  uint16_t firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
  bool restZero = false;  // byte 0 and bytes 9..63 are 0
};
// The sensors with 8-bit register addresses: first row and column in 0x01
// and 0x02 (`rowMargin` rows and `columnMargin` columns above and left of
// the image), height and width - 1 in 0x03 and 0x04, inside a `width` x
// `height` image; depth byte 0 sends 8 bits, 1 sends 12 where `twelveBits`.
Decoder SensorByteAddressed(uint32_t width, uint32_t height, uint32_t rowMargin, uint32_t columnMargin,
                            bool twelveBits);
// The 2592 x 1944 sensor (54 rows, 16 columns of margin; 8 and 12 bits) and
// the 2048 x 1536 one (20 rows, 28 columns; 8 bits only).
Decoder Sensor2592x1944();
Decoder Sensor2048x1536();

// The bytes of sample (x, y) of frame n as the camera sends it at `bits`,
// the scene brightened by `lift` (usb3sim::Sample).
void PutSample(uint64_t n, uint32_t x, uint32_t y, uint32_t bits, uint32_t lift, uint8_t*& out);

// One exposure remainder sent with 0xC1: whole milliseconds.
uint32_t RemainderOf(const sim::Bytes& data);

class Usb2Camera : public cmdsim::CommandCamera {
 public:
  static constexpr uint8_t kStreamEp = 0x82;

  struct Options {
    Decoder sensor = Sensor1280x1024();
    sim::CameraIdentity identity;  // subtype 1: the 1280 x 1024 mono camera
    // A cooled camera (product id 0x0931): its own cooler regulator and a
    // filter wheel, reported in a 64-byte status block (see below).
    bool cooled = false;
    Options();
  };
  // A cooled camera of the 1280 x 960 sensor with identity `subtype` /
  // `colour` (6/0 the mono, 6/1 the colour one, 7 the mono without guide port).
  static Options Cooled1280x960(uint8_t subtype, uint8_t colour);
  Usb2Camera();
  explicit Usb2Camera(Options options);
  ~Usb2Camera() override;

  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;
  sim::Reply OnIn(uint8_t ep, size_t maxlen) override;
  sim::Reply OnOut(uint8_t ep, const sim::Bytes& data) override;
  std::optional<size_t> NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) override;

  // --- test side; each takes the model's lock ---
  // Starts the camera's sending thread; call once it is plugged in.
  void Run();
  // Frames per second; 0: as fast as the host reads.
  void SetFps(double fps);
  // Brightens the scene from the next frame on (usb3sim::Sample).
  void SetLift(uint32_t lift);
  // Frames sent completely (numbered from 0 across window changes).
  uint64_t FramesSent() const;
  bool Streaming() const;  // the video start was received
  // The window the next frame will carry (nullopt: none).
  std::optional<Frame> NextFrame() const;
  // Vendor OUT requests in order, all or of one request.
  std::vector<usb3sim::Write> Writes() const;
  std::vector<usb3sim::Write> Writes(uint8_t request) const;
  void ClearWrites();
  std::optional<uint8_t> Depth() const;  // last 0xCD byte
  // Register reads (0xB7): `reg` answers `value` whatever was written (the
  // bin codes of 0x22 and 0x23, say); the next `count` reads of `reg`
  // answer 0. (A failing read: FailNext on sim::Match::ControlIn(0xB7).)
  void SetReadBack(uint16_t reg, uint16_t value);
  void ZeroReads(uint16_t reg, uint32_t count);
  // How the identity blocks answer (sim::IdentityCamera::SetModelAnswer).
  void SetModelAnswer(sim::IdentityCamera::Answer a) { identity_.SetModelAnswer(a); }

  // The 8-bit sensor register file of the 19-byte sensor packets of 0xB8
  // (byte 1 the register, byte 2 the value), and the last 0xB5 window block.
  std::map<uint8_t, uint8_t> SensorPackets() const;
  std::optional<WindowBlock> LastWindowBlock() const;
  // --- a cooled camera ---
  // Cooler: on the interrupt OUT endpoint 0x02 carries a target (signed,
  // low byte first, in the status block's thermistor units) that the camera
  // regulates towards, as coolsim::Cooler does (the drive moves by `gain`
  // per degree above the target at each status read, on the camera's
  // ThermalModel); 0x01 a manual drive, which ends the regulation. While it
  // regulates, status byte 3 reports (255 - drive) / 2.
  // Filter wheel (coolsim::Wheel, slots '0'..'8'): vendor request 0xD0 with
  // one position character moves it (failures: FailNext on ControlOut(0xD0));
  // status byte 9 is the position + 1 (0 while unplugged).
  coolsim::Cooler CoolerState() const;  // `thermal`: the camera's model
  void SetRegulatorGain(double gain);
  std::vector<int16_t> Targets() const;  // targets received, decoded
  coolsim::Wheel WheelState() const;
  void SetWheel(const coolsim::Wheel& w);
  // The status byte 3 of a regulating camera at `drive`.
  static uint8_t RegulatedReport(double drive);

  // The image bytes of frame n of window f.
  static void WireImage(uint64_t n, const Frame& f, uint8_t* out, uint32_t lift = 0);

 private:
  void StartFrame();  // with the lock
  bool Due() const;

  Options options_;
  sim::IdentityCamera identity_;
  std::optional<uint8_t> depth_;
  std::map<uint8_t, uint8_t> packets_;
  std::optional<WindowBlock> block_;
  std::vector<usb3sim::Write> writes_;
  std::map<uint16_t, uint16_t> readBack_;
  std::map<uint16_t, uint32_t> zeroReads_;
  bool streaming_ = false;
  Frame frame_{};
  std::unique_ptr<sim::StreamSource> source_;
  std::vector<uint8_t> image_;
  uint64_t number_ = 0;
  uint32_t lift_ = 0;
  bool inFrame_ = false;
  uint64_t sent_ = 0;
  std::chrono::microseconds interval_{0};
  sim::Clock::time_point nextFrame_{};
  coolsim::Cooler cooler_;
  std::vector<int16_t> targets_;
  coolsim::Wheel wheel_;
};

// A high-speed device spec for a camera of the line (vendor 0x1618):
// stream on 0x82, interrupt in 0x81 and out 0x01.
sim::DeviceSpec Usb2Spec(uint16_t pid, uint8_t address, std::shared_ptr<sim::CameraModel> model);
// The same with the video endpoint 0x86 of the camera with the 8-bit sensor
// packets (bulk in; nothing reads it).
sim::DeviceSpec Usb2SpecWithVideo(uint16_t pid, uint8_t address, std::shared_ptr<sim::CameraModel> model);

}  // namespace usb2sim
