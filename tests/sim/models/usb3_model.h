// A camera of the USB3 CMOS line on the simulated bus: an FPGA register file
// (request 0xB9, and the second set 0xBD) and a sensor register file (0xB8,
// 0xBA) that record and decode what the host writes, the white-balance,
// guide-port and transfer-depth requests, the frame output switch 0xD0, the
// identity (0xCA) and firmware-date (0xC2) answers, and frames streamed on the
// bulk endpoint 0x81 with the line's framing (tail marker EE 11 DD 22, cut
// into packets by sim::StreamSource).
//
// Every sample encodes its position and the frame number (Sample below), so
// a test can check crop, byte order, narrowing, debayer and binning of a
// delivered frame pixel by pixel.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim.h"
#include "stream_model.h"

namespace usb3sim {

// The 16-bit value the simulated sensor reads at (x, y) in frame n. The high
// and the low byte both change with x, y and n, so a swapped, shifted or
// stale sample shows.
uint16_t Raw16(uint64_t n, uint32_t x, uint32_t y);
// The sample as the camera transfers it at `bits` significant bits: 8 gives
// the high byte in one byte; 12, 14 and 16 are left-aligned in 16 bits.
// `lift` brightens the scene: it is added to the high byte of Raw16,
// saturating, so that sums of bright blocks reach the top of the range.
uint16_t Sample(uint64_t n, uint32_t x, uint32_t y, uint32_t bits, uint32_t lift = 0);

// What the camera sends per frame.
struct Geometry {
  uint32_t width = 0, height = 0;
  uint32_t bits = 16;  // 8: one byte per sample; 12, 14, 16: two bytes, high byte first
  uint32_t lift = 0;   // the scene's brightening (Sample)
  uint32_t SampleBytes() const { return bits > 8 ? 2 : 1; }
  uint64_t FrameBytes() const { return static_cast<uint64_t>(width) * height * SampleBytes(); }
  bool operator==(const Geometry& o) const { return width == o.width && height == o.height && bits == o.bits; }
};

// The GPS header a time-stamping camera writes over the first 11 rows' bytes
// of every frame: the fixed fields, then a raw-data block (marker 11 22 33 66,
// 4-byte length, text) at `rawAt`.
struct GpsHeader {
  bool on = false;
  uint32_t rawAt = 100;
  std::string text = "$GPGGA,fix";
  std::optional<uint32_t> claimedLength;  // a length field that lies
};

// A multi-byte FPGA value: its registers, most significant byte first.
using Field = std::vector<uint16_t>;
namespace fpga {
const Field kDdrSize{31, 32, 33};
const Field kVmax{22, 23, 24, 25};
const Field kHmax{26, 27, 28, 29};
const Field kAmpvStart{16, 17, 14, 15};
const Field kAmpvEnd{12, 13, 9, 10};
const Field kLockFrames{37, 38};
const Field kPatchV{41, 42, 43, 44};
const Field kCropColumns{47, 48};
const Field kCropLines{45, 46};
const Field kSleepStart{50, 51};
const Field kSleepEnd{52, 53};
const Field kSleepFrames{56, 57};
}  // namespace fpga

// One vendor OUT request the camera took, in order.
struct Write {
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  sim::Bytes data;
  sim::Clock::time_point time;
  double ms = 0;  // the library's clock (zlvtime::NowMs) when it came
};

class Usb3Camera : public sim::CameraModel {
 public:
  static constexpr uint8_t kStreamEp = 0x81;

  struct Options {
    // The development device streams from power-up; the others wait for 0xD0.
    bool streamsWithoutStart = false;
    // Frame geometry from the FPGA registers: columns and lines of the crop,
    // register 2 for one or two bytes per sample (with `bits` significant).
    bool followFpga = false;
    uint32_t fpgaBits = 16;
    // Frames carry a copy of the marker in front of the image, as the
    // cameras whose product id is not among the marker-less ones do.
    bool headCopy = false;
    // The model block (0xCA at index 8) says colour (byte 1), which makes
    // the scan take the camera for the colour model of its series.
    bool colour = false;
    // The model block's subtype (byte 0), which tells some series' models apart.
    uint8_t subtype = 0;
    uint8_t serial[16] = {0x13, 0x57, 0x9B, 0xDF, 0x12, 0x34, 0x56, 0x78,
                          0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44};
    uint8_t firmware[10] = {0x16, 0x0C, 0x1F, 0, 0, 0, 0, 0, 0, 0};
  };
  Usb3Camera();
  explicit Usb3Camera(const Options& options);
  ~Usb3Camera() override;

  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;
  std::optional<size_t> NextStreamChunk(uint8_t ep, uint8_t* buf, size_t maxlen) override;

  // --- test side; each takes the model's lock ---
  // Starts the camera's sending thread; call once it is plugged in.
  void Run();
  // Takes effect at the next frame boundary.
  void SetGeometry(const Geometry& g);
  Geometry CurrentGeometry() const;
  // Frames per second; 0: as fast as the host reads.
  void SetFps(double fps);
  void SetGps(const GpsHeader& gps);
  // Frames sent completely (numbered from 0 across geometry changes).
  uint64_t FramesSent() const;
  bool Sending() const;  // the frame output is on and the engine not idle

  std::map<uint16_t, uint16_t> Fpga() const;
  std::map<uint16_t, uint16_t> Fpga2() const;
  // The value of a multi-byte FPGA field; nullopt while one of its registers
  // was never written.
  std::optional<uint32_t> Decode(const Field& field) const;
  // Sensor registers (0xB8) by register number: the data bytes last written.
  std::map<uint16_t, sim::Bytes> Sensor() const;
  std::vector<Write> Writes() const;
  std::vector<Write> Writes(uint8_t request) const;
  void ClearWrites();
  // Last byte of each white-balance request (0xF5-0xF8) and of 0xD1.
  std::map<uint8_t, uint8_t> LastByte() const;

  // The image bytes of frame n as sent (header rows included when gps.on).
  static void WireImage(uint64_t n, const Geometry& g, const GpsHeader& gps, uint8_t* out);

 protected:
  // For the handlers of a derived camera (the lock held): the frame output
  // on or off, and the geometry of the next frame.
  void SetOutputLocked(bool on) { output_ = on; }
  void SetIdleLocked(bool idle) { idle_ = idle; }
  void SetGeometryLocked(const Geometry& g) { next_ = g; }
  Geometry NextGeometryLocked() const { return next_; }
  // A frame's image as the sensor sends it, from the image in pixel order
  // (the lock held); as it is by default.
  virtual void OrderAsSent(uint64_t /*n*/, const Geometry& /*g*/, uint8_t* /*image*/) {}

 private:
  void StartFrame();  // with the lock: picks the geometry and renders the frame
  bool Due() const;
  void FollowFpga();

  Options options_;
  Geometry geometry_{}, next_{};
  GpsHeader gps_;
  std::unique_ptr<sim::StreamSource> source_;
  std::vector<uint8_t> image_;
  uint64_t frame_ = 0;    // number of the frame being sent
  bool inFrame_ = false;
  uint64_t sent_ = 0;
  bool output_ = false, idle_ = false;
  std::chrono::microseconds interval_{0};
  sim::Clock::time_point nextFrame_{};
  std::map<uint16_t, uint16_t> fpga_, fpga2_;
  std::map<uint16_t, sim::Bytes> sensor_;
  std::vector<Write> writes_;
  std::map<uint8_t, uint8_t> last_;
};

// What a host must deliver from frame n of a transferred frame `g`: the
// window (x, y, w, h) of it at `bits` bits per output sample (8 keeps the high
// byte of wider samples), then either debayered with Bayer code `pattern`
// (1-4; three samples per pixel, the border 0) or summed over binx x biny
// blocks (saturating), as little-endian samples in packed rows.
struct Delivery {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  uint32_t bits = 16;
  uint32_t binx = 1, biny = 1;
  uint8_t pattern = 0;
};
std::vector<uint8_t> Expected(uint64_t n, const Geometry& g, const Delivery& d);

// A super-speed device spec for a camera of the line (vendor 0x1618).
sim::DeviceSpec Usb3Spec(uint16_t pid, uint8_t address, std::shared_ptr<Usb3Camera> model);

}  // namespace usb3sim
