// A new-generation camera on the simulated bus: a cooled camera of the USB3
// line with a DDR frame memory (ddr_model.h) that is driven by the 16-byte
// command packets of request 0xD1 (32 bytes for the extended gain packet):
//
//   A0 mode       read-out mode: the profile's live mode streams 8-bit frames
//                 on 0x81 at once (no 0xD0), any other mode stops the stream
//                 and keeps single frames for the memory (16 bits)
//   A2 rows       the rows the camera sends (field d), unless the profile
//                 sends a fixed number of rows
//   A7 depth      0: 8 bits, 1: 16 bits (big-endian)
//   A6            one exposure into the memory, of the geometry in effect
//                 (FPGA register `exposeReg` := 1 in its place where the
//                 profile says so)
//
// Every packet is recorded with the library's clock; the other requests
// (FPGA 0xB9, sensor 0xB8, cooler, wheel, identity 0xCA) are the line's.
// The frames, streamed or in the memory, hold the usb3sim::Sample image of
// the frame's number (streamed: counted per stream; memory: per exposure,
// from 0), so a host's frame is checked with usb3sim::Expected.
//
// A camera class joins the bench by a row of kProfiles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ddr_model.h"
#include "realign_scrambler.h"

namespace newgensim {

// What tells one class's camera from another's on the bench.
struct Profile {
  const char* name;        // the class the camera is for
  uint16_t pid;            // product id
  bool colour;             // colour byte of the model block (0xCA, 0, 8)
  uint32_t width;          // samples of every row the sensor sends
  uint32_t rows;           // rows of every frame; 0: the rows A2 asks for
  uint8_t liveMode;        // the A0 mode that streams
  ddrsim::CountForm form;  // how the memory's fill count is answered
  // The order in which the sensor's outputs send the pixels, streamed and
  // into the memory, frame number in bytes 0 to 3; null: in pixel order.
  const scramble::Layout* order = nullptr;
  bool headCopy = false;     // stream frames carry the marker copy in front
  uint32_t header = 0;       // bytes in front of each memory frame
  bool rowPairs = false;     // rows 1-2, 3-4, ... sent exchanged
  bool fillsOnClear = false;  // FPGA 57 := 3 then 2 also puts a frame in the memory
  uint32_t unit = 2048;      // bytes per count unit
  uint32_t memoryRows = 0;   // rows of a memory frame; 0: as streamed
  // Read modes chosen by an FPGA register (0: none): by the register's
  // value, the row width and the order of the sensor's outputs; a value
  // past the list is mode 0.
  struct ReadMode {
    uint32_t width;
    const scramble::Layout* order;
  };
  uint16_t modeRegister = 0;
  const ReadMode* modes = nullptr;
  size_t modeCount = 0;
  uint16_t exposeReg = 0;   // FPGA register whose 1 exposes in place of A6; 0: A6
  // Units the camera sends after each frame from the memory, beyond its fill
  // count (SetPadding turns them off).
  uint32_t padUnits = 0;
  // Read modes chosen by the A0 mode (null: none): the A0 modes that stream
  // and those that fill the memory, each with its row width and the order of
  // the sensor's outputs; any other A0 mode is the first's.
  struct ReadOut {
    uint8_t mode;
    bool live;
    uint32_t width;
    const scramble::Layout* order;
  };
  const ReadOut* readOuts = nullptr;
  size_t readOutCount = 0;
};
extern const Profile kProfiles[];
extern const size_t kProfileCount;
// The row of class `name`; aborts the test program when there is none.
const Profile& ProfileOf(const std::string& name);

// One command packet as the camera took it.
struct Packet {
  sim::Bytes bytes;  // the packet, opcode first
  double ms = 0;     // the library's clock when it came
  uint8_t op() const { return bytes.empty() ? 0 : bytes[0]; }
  // The big-endian field of `len` bytes at byte `at` (0 past the end).
  uint32_t Be(size_t at, size_t len) const;
  // The 16-bit words that follow the opcode (A4, A4_EX, A8).
  std::vector<uint16_t> Words(size_t count) const;
};

class NewgenCamera : public ddrsim::DdrCamera {
 public:
  explicit NewgenCamera(const Profile& profile);

  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;
  // In the live mode the stream (Run()) answers the reads of 0x81; in the
  // others the memory does.
  sim::Reply OnIn(uint8_t ep, size_t maxlen) override;
  void OrderAsSent(uint64_t n, const usb3sim::Geometry& g, uint8_t* image) override;

  // --- test side; each takes the model's lock ---
  const Profile& profile() const { return profile_; }
  std::vector<Packet> Packets() const;
  std::vector<Packet> Packets(uint8_t op) const;
  void ClearPackets();
  // The geometry of the frames sent now (streamed, or exposed on A6).
  usb3sim::Geometry FrameGeometry() const;
  // Exposures taken on A6.
  size_t Exposures() const;
  // With false the next exposures send nothing beyond the fill count.
  void SetPadding(bool present);

  // Byte `at` of the memory frame `n` of geometry `g`: the sample image, high
  // byte first.
  static void ImageBytes(uint64_t n, const usb3sim::Geometry& g, uint64_t at, uint8_t* out, size_t count,
                         bool rowPairs = false);
  // The image row sent as row y of `height` with the row pairs exchanged.
  static uint32_t PairedRow(uint32_t y, uint32_t height);

 private:
  void TakePacket(const sim::Bytes& p);
  void ExposeLocked();
  usb3sim::Geometry GeometryLocked() const;
  const scramble::Layout* OrderLocked() const;
  // Whether the A0 mode in effect streams; its read-out row, if any.
  bool LiveLocked() const;
  const Profile::ReadOut* ReadOutLocked() const;

  Profile profile_;
  std::vector<Packet> packets_;
  uint8_t mode_ = 0xFF;    // last A0 mode; none yet
  uint32_t rows_ = 0;      // rows last asked by A2
  uint16_t readMode_ = 0;  // the mode register's value
  int depth_ = -1;         // last A7 value since the last A0; -1: the mode's own
  size_t exposures_ = 0;
  bool padding_ = true;
  uint16_t last57_ = 0;  // the last value of FPGA register 57
  usb3sim::Geometry exposed_;  // of the frame in the memory
  std::unique_ptr<scramble::Source> sent_;  // the memory frame as sent, with `order`
};

}  // namespace newgensim
