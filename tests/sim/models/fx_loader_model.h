// Cameras in their controller's loader state, and the synthetic firmware
// images the tests give them.
//
// Fx3Loader: the FX3 boot loader. Vendor request 0xA0 OUT writes its data
// into RAM at (wIndex << 16 | wValue); the same request without data is the
// jump to that address.
// Fx2Loader: the FX2 boot loader. 0xA0 OUT writes internal RAM (up to
// 0x3FFF) and CPUCS (0xE600: 1 holds the 8051 in reset, 0 releases it; the
// core starts in reset). 0xA3 OUT writes any RAM, but only while the helper
// firmware runs: the core was released after 0xA0 writes loaded it.
// Both record every write they accepted, in order; a write they refuse
// stalls. Faults at any write come from the bench (FailNext).
#pragma once
#include <libusb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim.h"

namespace fxsim {

constexpr uint16_t kVendor = 0x1618;

// One write a loader accepted.
struct LoaderWrite {
  uint8_t request;
  uint16_t value;
  uint16_t index;
  sim::Bytes data;
  bool operator==(const LoaderWrite& o) const {
    return request == o.request && value == o.value && index == o.index && data == o.data;
  }
};
std::ostream& operator<<(std::ostream& os, const LoaderWrite& w);

class LoaderModel : public sim::CameraModel {
 public:
  std::vector<LoaderWrite> Writes() const;  // takes the model's lock

 protected:
  std::vector<LoaderWrite> writes_;
};

class Fx3Loader : public LoaderModel {
 public:
  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;
  // RAM contents after the writes so far (zero where nothing was written).
  sim::Bytes Ram(uint32_t address, size_t length) const;
  std::optional<uint32_t> Entry() const;  // the jump target, once jumped
};

class Fx2Loader : public LoaderModel {
 public:
  static constexpr uint16_t kCpucs = 0xE600;
  sim::Reply OnControl(const sim::Setup& setup, const sim::Bytes& out) override;
  bool InReset() const;
  sim::Bytes Ram(uint16_t address, size_t length) const;

 private:
  bool reset_ = true;
  bool loaded_ = false;  // RAM written since the core was last held
  bool helper_ = false;  // the helper firmware runs: 0xA3 is served
  std::vector<uint8_t> ram_ = std::vector<uint8_t>(0x10000, 0);
};

// Plugs a loader-state device (bus 1).
sim::Device* PlugLoader(sim::Bus& bus, std::shared_ptr<sim::CameraModel> model, uint16_t idProduct,
                        uint8_t address = 2, uint16_t idVendor = kVendor);
// Opens it through libusb's default context (initialised by the caller) and
// claims interface 0; NULL when it cannot.
libusb_device_handle* OpenLoader(const sim::Device* device);
// A CPUCS write as the loader records it.
inline LoaderWrite Cpucs(uint8_t v) { return {0xA0, Fx2Loader::kCpucs, 0, {v}}; }

// `n` bytes that differ from position to position (and from seed to seed).
std::vector<uint8_t> Pattern(size_t n, uint8_t seed);

// Builds an FX3 boot image section by section.
class Fx3Builder {
 public:
  Fx3Builder();
  // One section; `data` is padded with zeros to whole words.
  Fx3Builder& Section(uint32_t address, std::vector<uint8_t> data);
  // A raw section header (word count and address) with no data after it.
  Fx3Builder& RawHeader(uint32_t words, uint32_t address);
  // Terminating section with the correct checksum, or the one given.
  Fx3Builder& End(uint32_t entry);
  Fx3Builder& End(uint32_t entry, uint32_t checksum);
  Fx3Builder& Byte(size_t at, uint8_t value);
  Fx3Builder& Truncate(size_t length);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t sum() const { return sum_; }

 private:
  void Word(uint32_t w);
  std::vector<uint8_t> bytes_;
  uint32_t sum_ = 0;
};

// One Intel-hex line ":LLAAAATT<data>CC" with a correct checksum.
std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data, uint8_t type = 0);
inline std::string HexEnd() { return ":00000001FF"; }

// Lines of an Intel-hex image, as text and as a table of lines ended by NULL.
class HexImage {
 public:
  HexImage() = default;
  HexImage(std::initializer_list<std::string> lines) : lines_(lines) {}
  HexImage(const HexImage& o) : lines_(o.lines_) {}
  HexImage& operator=(const HexImage& o) {
    lines_ = o.lines_;
    return *this;
  }
  HexImage& Add(std::string line) {
    lines_.push_back(std::move(line));
    return *this;
  }
  std::string Text() const;
  const char* const* Table();

 private:
  std::vector<std::string> lines_;
  std::vector<const char*> table_;
};

// The two forms of each download: an image in memory, or a file.
enum class Form { kMemory, kFile };
constexpr Form kForms[] = {Form::kMemory, Form::kFile};
inline const char* FormName(Form f) { return f == Form::kMemory ? "memory" : "file"; }

// A directory of this test process, removed when the process ends.
const std::string& TempDir();
// Writes a file of that name (a leading "/" is optional) into TempDir(); returns its path.
std::string WriteTempFile(const std::string& name, const void* bytes, size_t length);
inline std::string WriteTempFile(const std::string& name, const std::string& text) {
  return WriteTempFile(name, text.data(), text.size());
}
inline std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  return WriteTempFile(name, bytes.data(), bytes.size());
}

}  // namespace fxsim
